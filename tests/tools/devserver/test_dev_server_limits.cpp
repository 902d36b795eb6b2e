// The development account server's bounds over HTTPS: a body over its
// path's limit is refused from the header, and idle, stalled or
// never-handshaking clients are closed.
#include "AccountStore.h"
#include "DevAccountServer.h"
#include "client_thread.h"
#include "test_certificates.h"

#include <QCoreApplication>
#include <QSslCertificate>
#include <QSslKey>
#include <QSslSocket>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <stdexcept>

namespace {

using halvo::devserver::DevAccountServer;

halvo::httpcore::Request head(const QByteArray& target) {
  halvo::httpcore::Request r;
  r.method = "POST";
  r.target = target;
  return r;
}

TEST(DevServerLimits, BodyLimitByPath) {
  EXPECT_EQ(DevAccountServer::bodyLimit(head("/admin/login")), DevAccountServer::kAccountBodyBytes);
  EXPECT_EQ(DevAccountServer::bodyLimit(head("/app/config")), DevAccountServer::kAccountBodyBytes);
  EXPECT_EQ(DevAccountServer::bodyLimit(head("/app/update")), DevAccountServer::kAccountBodyBytes);
  EXPECT_EQ(DevAccountServer::bodyLimit(head("/basic_blackwhite")), DevAccountServer::kPhotoBodyBytes);
  EXPECT_EQ(DevAccountServer::bodyLimit(head("/body_shaping?x=1")), DevAccountServer::kPhotoBodyBytes);
  EXPECT_EQ(DevAccountServer::bodyLimit(head("/anything/else")), DevAccountServer::kOtherBodyBytes);
  EXPECT_LE(DevAccountServer::kAccountBodyBytes, 4 * 1024 * 1024);
}

// The server on a free port with a self-signed certificate, and a raw TLS
// client.
class Served {
 public:
  // Listens with idle and request times of its own (-1: the server's).
  void start(int idleMs = -1, int requestMs = -1) {
    zorv::test::coreApp();
    const zorv::test::Pem pem = zorv::test::selfSignedCertificate();
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setLocalCertificate(QSslCertificate(QByteArray::fromStdString(pem.certificate), QSsl::Pem));
    tls.setPrivateKey(QSslKey(QByteArray::fromStdString(pem.key), QSsl::Ec, QSsl::Pem));
    tls.setPeerVerifyMode(QSslSocket::VerifyNone);
    QString error;
    if (!store.open(&error)) throw std::runtime_error(error.toStdString());
    halvo::httpcore::Limits limits = DevAccountServer::limits();
    if (idleMs >= 0) limits.idleMs = idleMs;
    if (requestMs >= 0) limits.requestMs = requestMs;
    server.setLimits(limits);
    if (!server.listen(tls, 0, &error)) throw std::runtime_error(error.toStdString());
  }

  struct Outcome {
    QByteArray answer;
    bool closed = false;
  };
  // Sends `sent` (over TLS unless plain) and reads until the server closes.
  Outcome talk(const QByteArray& sent, bool plain = false) {
    Outcome o;
    const quint16 port = server.port();
    zorv::test::runClient([&] {
      QSslSocket socket;
      socket.setPeerVerifyMode(QSslSocket::VerifyNone);  // the client is not under test here
      if (plain) {
        socket.connectToHost(QHostAddress::LocalHost, port);
        if (!socket.waitForConnected(10000)) return;
      } else {
        socket.connectToHostEncrypted(QStringLiteral("127.0.0.1"), port);
        if (!socket.waitForEncrypted(10000)) return;
      }
      socket.write(sent);
      o.closed = zorv::test::readUntilClosed(socket, &o.answer);
    });
    return o;
  }

  QTemporaryDir dir;
  halvo::devserver::AccountStore store{dir.filePath("accounts.json")};
  DevAccountServer server{&store, QByteArray(32, 'k'), QByteArray(16, 'i')};
};

TEST(DevServerClients, BodiesOverTheLimitAreRefusedFromTheHeader) {
  Served s;
  s.start();
  const struct {
    const char* path;
    qsizetype length;
  } cases[] = {
      {"/admin/login", DevAccountServer::kAccountBodyBytes + 1},
      {"/body_shaping", DevAccountServer::kPhotoBodyBytes + 1},
      {"/nowhere", 256 * 1024 * 1024},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const auto o = s.talk(QByteArray("POST ") + c.path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: " +
                          QByteArray::number(c.length) + "\r\n\r\n");
    EXPECT_TRUE(o.answer.startsWith("HTTP/1.1 413 ")) << o.answer.constData();
    EXPECT_TRUE(o.closed);
  }
  EXPECT_TRUE(s.server.decryptedRequests().isEmpty());
}

// A server of its own per case: an idle limit for the silent clients (the
// handshake has its own), a request time for the stalled ones.
TEST(DevServerClients, SlowClientsAreClosed) {
  const struct {
    const char* name;
    int idleMs, requestMs;
    QByteArray sent;
    bool plain;
    QByteArray answerStart;
  } cases[] = {
      {"silent after the handshake", 150, 0, "", false, ""},
      {"never starts the handshake", 0, 0, "", true, ""},
      {"head stopped half way", 0, 300, "POST /admin/login HTTP/1.1\r\nX-Sig", false, "HTTP/1.1 408 "},
      {"body stopped half way", 0, 300, "POST /admin/login HTTP/1.1\r\nContent-Length: 64\r\n\r\nab", false,
       "HTTP/1.1 408 "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Served s;
    s.start(c.idleMs, c.requestMs);
    const auto o = s.talk(c.sent, c.plain);
    EXPECT_TRUE(o.closed);
    EXPECT_TRUE(o.answer.startsWith(c.answerStart)) << o.answer.constData();
  }
}

}  // namespace
