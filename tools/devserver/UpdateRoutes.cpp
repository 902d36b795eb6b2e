/*
 * Offers a single archive: check() tells the client where to fetch it, and archive() reads it from
 * disk.
 */
#include "UpdateRoutes.h"

#include <QFile>

namespace halvo::devserver {

void UpdateRoutes::setArchive(const QString& path, const QString& version) {
  m_path = path;
  m_version = version;
}

QJsonObject UpdateRoutes::check(const QString& baseUrl, const QJsonObject& request) const {
  // Versions are only tested for equality, so a client at 2.0 is offered an archive marked 1.9.
  if (m_path.isEmpty() || request.value(QLatin1String("version")).toString() == m_version)
    return QJsonObject{{"ret", "0"}, {"message", QStringLiteral("当前已是最新版本")}};
  return QJsonObject{{"ret", "1"}, {"download_url", baseUrl + "/" + QLatin1String(kArchivePath)}};
}

httpcore::Response UpdateRoutes::archive() const {
  httpcore::Response r;
  // Opened per request, so a file replaced on disk is served without another setArchive().
  QFile file(m_path);
  if (m_path.isEmpty() || !file.open(QIODevice::ReadOnly)) {
    r.status = 404;
    return r;
  }
  r.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("application/zip")));
  r.body = file.readAll();
  return r;
}

}  // namespace halvo::devserver
