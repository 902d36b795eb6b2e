// The development account server: HTTPS/1.1 on 127.0.0.1 over QSslServer and
// the shared HTTP core.
//
// Account endpoints (every path of the account protocol, "app/config" and
// "config/client_get") take a signed, encrypted request: the signature is
// checked in constant time, the IV header must name the configured IV, the
// body is decrypted and answered from the AccountStore. Two unsigned
// processing endpoints stand in for the remote processing server:
// "/basic_blackwhite" (the JSON step, computed with libZorvBase) and
// "/body_shaping" (the multipart step, answered with the picture unchanged).
// The update check and its archive are UpdateRoutes'.
//
// Every connection is bounded (httpcore::Limits): a body over the limit of
// its path is refused from its Content-Length before it is read (account
// requests are small; the processing endpoints take one photo), connections
// without progress for a few seconds are closed, and at most kMaxConnections
// are served at once.
#pragma once

#include "AccountStore.h"
#include "HttpCore.h"
#include "UpdateRoutes.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPair>
#include <QSslConfiguration>
#include <QString>

class QSslServer;

namespace halvo::devserver {

class DevAccountServer : public QObject {
  Q_OBJECT
 public:
  // key (32 bytes) and iv (16 bytes) are the account protocol's.
  DevAccountServer(AccountStore* store, QByteArray key, QByteArray iv, QObject* parent = nullptr);
  ~DevAccountServer() override;

  // Listens on 127.0.0.1:port (0 = a free port) with tls's certificate and
  // private key. False with errorText when that fails.
  bool listen(const QSslConfiguration& tls, quint16 port, QString* errorText);
  quint16 port() const;
  // "https://127.0.0.1:<port>"
  QString baseUrl() const;

  // Connections whose TLS handshake began.
  int connectionCount() const { return m_connections; }
  // The latest decrypted account requests (path, plaintext), oldest first;
  // at most kKeptRequests. Kept in memory only, never logged.
  static constexpr int kKeptRequests = 100;
  const QList<QPair<QString, QByteArray>>& decryptedRequests() const { return m_decrypted; }

  // The update offered by "app/update" (none until an archive is set).
  UpdateRoutes& updates() { return m_updates; }

  // Answers one request (what a Connection calls).
  httpcore::Response handle(const httpcore::Request& request);

  // The largest body of an account request (a signed, encrypted JSON text;
  // the largest is a whole table of users) and of a processing request (one
  // photo, Base64 or multipart); any other path takes no more than a small
  // request.
  static constexpr qsizetype kAccountBodyBytes = 2 * 1024 * 1024;
  static constexpr qsizetype kPhotoBodyBytes = 32 * 1024 * 1024;
  static constexpr qsizetype kOtherBodyBytes = 64 * 1024;
  static constexpr int kMaxConnections = 32;
  static constexpr int kHandshakeMs = 5000;
  // The connection bounds; tests shorten the times.
  static httpcore::Limits limits();
  void setLimits(const httpcore::Limits& limits) { m_limits = limits; }
  // The body limit for a request head.
  static qsizetype bodyLimit(const httpcore::Request& head);

 private:
  httpcore::Response handleAccount(const QString& path, const httpcore::Request& request);
  QJsonObject config(const QString& path) const;
  httpcore::Response blackwhite(const httpcore::Request& request) const;
  httpcore::Response bodyShaping(const httpcore::Request& request) const;

  AccountStore* m_store;
  QByteArray m_key;
  QByteArray m_iv;
  QSslServer* m_server = nullptr;
  httpcore::Limits m_limits = limits();
  int m_connections = 0;
  QList<QPair<QString, QByteArray>> m_decrypted;
  UpdateRoutes m_updates;
};

}  // namespace halvo::devserver
