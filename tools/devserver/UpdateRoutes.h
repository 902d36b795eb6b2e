// The development server's update endpoints: the signed check "app/update"
// and the archive it names, served by GET at "/update/update.zip".
//
// With no archive set, or when the client already runs the archive's
// version, the check answers "ret" "0" with a message; otherwise "ret" "1"
// and the archive's https address on this server.
#pragma once

#include "HttpCore.h"

#include <QJsonObject>
#include <QString>

namespace halvo::devserver {

class UpdateRoutes {
 public:
  static constexpr const char* kCheckPath = "app/update";
  static constexpr const char* kArchivePath = "update/update.zip";

  // The file served as the archive and the version it brings; an empty path
  // means no update is offered.
  void setArchive(const QString& path, const QString& version);

  // The reply to a decrypted check request; baseUrl is the server's
  // "https://127.0.0.1:<port>".
  QJsonObject check(const QString& baseUrl, const QJsonObject& request) const;
  // The answer to a GET of kArchivePath: the file's bytes, or 404.
  httpcore::Response archive() const;

 private:
  QString m_path;
  QString m_version;
};

}  // namespace halvo::devserver
