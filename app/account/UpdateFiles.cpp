/*
 * Checks a download address, stores the archive and launches the script, resolving both paths
 * against the working directory at each call, so that directory must stay the same between them.
 */
#include "UpdateFiles.h"

#include <QDir>
#include <QProcess>
#include <QSaveFile>
#include <QUrl>

namespace halvo::update {

bool isDownloadUrlAllowed(const QUrl& url) {
  return url.isValid() && url.scheme() == QLatin1String("https") && !url.host().isEmpty();
}

bool writeArchive(const QByteArray& bytes) {
  QSaveFile file(QDir::current().absoluteFilePath(QString::fromLatin1(kArchiveName)));
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
  file.write(bytes);
  return file.commit();  // after a write error it discards the temporary file and reports false
}

QString scriptPath() { return QDir::current().absoluteFilePath(QString::fromLatin1(kScriptName)); }

void startScript() { QProcess::startDetached(scriptPath(), QStringList(), QDir::currentPath()); }

}  // namespace halvo::update
