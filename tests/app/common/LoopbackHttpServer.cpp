/*
 * Answers HTTP or HTTPS requests on a background thread with the reply the test has set. The
 * constructor creates Host on that thread, and later calls reach it through m_context and block
 * until done. An arriving request is recorded, shown to the scenario's hook and answered from a
 * copy of the scenario. Both threads use the scenario, the recorded requests and the connection
 * count, so m_mutex guards them.
 */
#include "LoopbackHttpServer.h"

#include <QHostAddress>
#include <QSslServer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

// Lives on the server thread: owns the listening socket and the connections.
class LoopbackHttpServer::Host : public QObject {
 public:
  Host(LoopbackHttpServer* owner, const QSslConfiguration* tls) : m_owner(owner) {
    if (tls) {
      auto* server = new QSslServer(this);
      server->setSslConfiguration(*tls);
      // Counting at the start of the handshake includes clients that then refuse the certificate
      // and never become pending; serve(false) keeps the others from being counted twice.
      QObject::connect(server, &QSslServer::startedEncryptionHandshake, this, [this] { countConnection(); });
      QObject::connect(server, &QTcpServer::pendingConnectionAvailable, this, [this] { serve(false); });
      m_server = server;
    } else {
      m_server = new QTcpServer(this);
      QObject::connect(m_server, &QTcpServer::newConnection, this, [this] { serve(true); });
    }
  }

  // Port 0 lets the system pick a free one; a result of 0 means that listening failed.
  quint16 listen() { return m_server->listen(QHostAddress::LocalHost, 0) ? m_server->serverPort() : 0; }
  void stop() { m_server->close(); }

 private:
  void handle(const halvo::httpcore::Request& req, const halvo::httpcore::Connection::Respond& respond) {
    Scenario s;
    {
      // The lock ends before the hook runs, so the hook may call setScenario() or requests()
      // without a deadlock.
      QMutexLocker lock(&m_owner->m_mutex);
      m_owner->m_requests.append(req);
      s = m_owner->m_scenario;
    }
    if (s.onRequest) s.onRequest(req);
    halvo::httpcore::Response resp;
    resp.status = s.status;
    resp.headers = s.headers;
    resp.body = s.body;
    resp.chunked = s.chunked;
    resp.chunkBytes = 7;  // several chunks even for short bodies
    if (s.delayMs <= 0) {
      respond(resp);
    } else {
      // With this as context, a reply still waiting is dropped when Host is deleted.
      QTimer::singleShot(s.delayMs, this, [respond, resp] { respond(resp); });
    }
  }

  void countConnection() {
    QMutexLocker lock(&m_owner->m_mutex);
    ++m_owner->m_connections;
  }
  // A test peer takes what the program sends (whole photos, long pauses
  // between requests): none of a server's bounds.
  static halvo::httpcore::Limits peerLimits() {
    halvo::httpcore::Limits limits;
    limits.maxBodyBytes = qsizetype(1) << 30;
    limits.idleMs = 0;
    limits.requestMs = 0;
    return limits;
  }
  void serve(bool count) {
    while (QTcpSocket* socket = m_server->nextPendingConnection()) {
      if (count) countConnection();
      new halvo::httpcore::Connection(
          socket, [this](const halvo::httpcore::Request& req, const auto& respond) { handle(req, respond); },
          peerLimits(), this);
    }
  }

  LoopbackHttpServer* m_owner;
  QTcpServer* m_server = nullptr;
};

LoopbackHttpServer::LoopbackHttpServer() : LoopbackHttpServer(nullptr) {}

LoopbackHttpServer::LoopbackHttpServer(const QSslConfiguration& tls) : LoopbackHttpServer(&tls) {}

LoopbackHttpServer::LoopbackHttpServer(const QSslConfiguration* tls) : m_tls(tls != nullptr) {
  m_context.moveToThread(&m_thread);
  m_thread.start();
  // Blocking makes m_port valid once the constructor returns and keeps the caller's tls alive
  // while it is read.
  QMetaObject::invokeMethod(
      &m_context,
      [this, tls] {
        m_host = new Host(this, tls);
        m_port = m_host->listen();
      },
      Qt::BlockingQueuedConnection);
}

LoopbackHttpServer::~LoopbackHttpServer() {
  // Host must be deleted on its own thread while the event loop still runs; after quit() this call
  // would never return.
  QMetaObject::invokeMethod(
      &m_context, [this] { delete m_host; }, Qt::BlockingQueuedConnection);
  m_thread.quit();
  m_thread.wait();
}

QString LoopbackHttpServer::url(const QString& path) const {
  // path goes in last, so that a %20 in it is not taken for a place marker.
  return QStringLiteral("%1://127.0.0.1:%2%3").arg(m_tls ? "https" : "http").arg(m_port).arg(path);
}

void LoopbackHttpServer::setScenario(const Scenario& scenario) {
  QMutexLocker lock(&m_mutex);
  m_scenario = scenario;
}

QList<halvo::httpcore::Request> LoopbackHttpServer::requests() const {
  QMutexLocker lock(&m_mutex);
  return m_requests;
}

int LoopbackHttpServer::connectionCount() const {
  QMutexLocker lock(&m_mutex);
  return m_connections;
}

void LoopbackHttpServer::stopListening() {
  QMetaObject::invokeMethod(
      &m_context, [this] { m_host->stop(); }, Qt::BlockingQueuedConnection);
}
