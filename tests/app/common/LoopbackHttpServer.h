// A real HTTP/1.1 peer for the tests (HTTPS when given a TLS configuration):
// listens on an ephemeral port of 127.0.0.1 on a thread of its own, so the code under test may block its own
// thread in a local event loop while the peer answers. It records every
// request, counts connections and answers by the current scenario.
#pragma once

#include "HttpCore.h"

#include <QList>
#include <QMutex>
#include <QObject>
#include <QSslConfiguration>
#include <QString>
#include <QThread>

#include <functional>

class LoopbackHttpServer {
 public:
  struct Scenario {
    int status = 200;
    QByteArray body;
    halvo::httpcore::HeaderList headers;  // extra reply headers
    int delayMs = 0;                      // answer this long after the request arrived
    bool chunked = false;                 // reply body in chunked transfer coding
    // Runs on the server's thread when a request has arrived, before the
    // answer (a peer that writes files before it replies).
    std::function<void(const halvo::httpcore::Request&)> onRequest;

    // Builders: Scenario::reply(body, 500).after(1500).inChunks()
    static Scenario reply(const QByteArray& body, int status = 200) {
      Scenario s;
      s.body = body;
      s.status = status;
      return s;
    }
    Scenario after(int ms) const {
      Scenario s = *this;
      s.delayMs = ms;
      return s;
    }
    Scenario inChunks() const {
      Scenario s = *this;
      s.chunked = true;
      return s;
    }
    Scenario onEachRequest(std::function<void(const halvo::httpcore::Request&)> f) const {
      Scenario s = *this;
      s.onRequest = std::move(f);
      return s;
    }
  };

  LoopbackHttpServer();
  // Serves HTTPS with tls's certificate and key; connections are counted when
  // their handshake begins.
  explicit LoopbackHttpServer(const QSslConfiguration& tls);
  ~LoopbackHttpServer();
  LoopbackHttpServer(const LoopbackHttpServer&) = delete;
  LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

  quint16 port() const { return m_port; }
  QString url(const QString& path = "/") const;

  void setScenario(const Scenario& scenario);
  QList<halvo::httpcore::Request> requests() const;
  int connectionCount() const;

  // Stops listening: later connection attempts are refused.
  void stopListening();

 private:
  class Host;
  friend class Host;
  explicit LoopbackHttpServer(const QSslConfiguration* tls);

  mutable QMutex m_mutex;
  Scenario m_scenario;
  QList<halvo::httpcore::Request> m_requests;
  int m_connections = 0;

  QThread m_thread;
  QObject m_context;  // lives on m_thread: calls into the thread go through it
  Host* m_host = nullptr;
  quint16 m_port = 0;
  bool m_tls = false;
};
