#include "StartUp.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QResource>

#include <cstdio>

#include "ZorvBase.h"

void customMessageHandler(QtMsgType type, const QMessageLogContext&, const QString& message) {
  const QByteArray line = halvo::startup::messageLogLine(type, message).toLocal8Bit() + '\n';
  // One open, one write and one close per message: the worker thread logs
  // too, and whole lines never interleave.
  QFile log(QStringLiteral("application.log"));
  if (log.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text)) {
    log.write(line);
    log.close();
  }
  std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), stderr);
  std::fflush(stderr);
}

namespace halvo::startup {

QString messageLogLine(QtMsgType type, const QString& message) {
  switch (type) {
    case QtDebugMsg:
      return QStringLiteral("Debug: %1").arg(message);
    case QtWarningMsg:
      return QStringLiteral("Warning: %1").arg(message);
    case QtCriticalMsg:
      return QStringLiteral("Critical: %1").arg(message);
    case QtFatalMsg:
      return QStringLiteral("Fatal: %1").arg(message);
    case QtInfoMsg:
      return QStringLiteral("Info: %1").arg(message);
  }
  return QString();
}

void clearTempWorkFolder(const QString& folder) {
  QDir dir(folder);
  if (!dir.exists()) {
    QDir().mkpath(folder);
    return;
  }
  // Plain listings leave hidden names out, so a hidden file stays, except the
  // temporaries of saves killed midway (hidden names of the image library's
  // pattern, unlocked and untouched for a minute).
  f_QJ_ImgBase_RemoveStaleTemporaries(QFile::encodeName(folder).constData());
  const QFileInfoList files = dir.entryInfoList(QDir::Files | QDir::System);
  for (const QFileInfo& f : files) QFile::remove(f.absoluteFilePath());
  const QFileInfoList folders = dir.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot);
  for (const QFileInfo& d : folders) {
    if (d.isSymLink()) {
      QFile::remove(d.absoluteFilePath());  // the link, not what it points to
      continue;
    }
    QDir(d.absoluteFilePath()).removeRecursively();
  }
}

void createLogFolder(const QString& launchDir) { QDir().mkpath(launchDir + QStringLiteral("/log")); }

void applyProgramLook() {
  QFont font = QApplication::font();
  font.setFamily(QStringLiteral("Microsoft YaHei UI Light"));
  font.setPointSizeF(10.0);
  QApplication::setFont(font);

  // The dark style's pictures come as a compiled resource file beside the
  // style sheet (":/qss_icons/..." in the sheet).
  const QString styleDir = QStringLiteral("./QDarkStyleSheet/qdarkstyle/dark/");
  QResource::registerResource(styleDir + QStringLiteral("darkstyle.rcc"));
  QFile sheet(styleDir + QStringLiteral("darkstyle.qss"));
  if (sheet.exists() && sheet.open(QIODevice::ReadOnly | QIODevice::Text))
    qApp->setStyleSheet(QString::fromUtf8(sheet.readAll()));
}

}  // namespace halvo::startup
