#include "SegmentProcess.h"

#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>

#include <unistd.h>

void endSegmentHelperProcesses() {
  const QString pkill = QStandardPaths::findExecutable(QStringLiteral("pkill"));
  if (pkill.isEmpty()) return;
  QProcess::execute(pkill, {QStringLiteral("-KILL"), QStringLiteral("-x"), QStringLiteral("-U"),
                            QString::number(static_cast<qulonglong>(::getuid())), QStringLiteral("segment.exe")});
}

void startSegmentHelperProcess() {
  const QFileInfo program(QStringLiteral("./segment/segment.exe"));
  if (!program.exists()) return;
  QProcess::startDetached(program.absoluteFilePath(), {});
}
