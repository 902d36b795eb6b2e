// Blocking clients of the tests' servers: a client (QTcpSocket's waitFor*
// calls) runs on a thread of its own while this thread's event loop keeps
// serving, until the client returns.
#pragma once

#include <QAbstractSocket>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

namespace zorv::test {

// The process's Qt application object, made on first use.
inline QCoreApplication& coreApp() {
  static int argc = 1;
  static char name[] = "test";
  static char* argv[] = {name, nullptr};
  static QCoreApplication* instance =
      QCoreApplication::instance() ? QCoreApplication::instance() : new QCoreApplication(argc, argv);
  return *instance;
}

// With `hold`, this thread serves nothing until the client sets it: what the
// client sent by then waits in the system's buffers when the server accepts
// the connection.
inline void runClient(const std::function<void()>& client, const std::atomic<bool>* hold = nullptr) {
  std::atomic<bool> done{false};
  std::thread t([&] {
    client();
    done = true;
  });
  while (!done) {
    if (hold && !*hold && !done)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    else
      QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  t.join();
}

// On the client's thread: appends what arrives to got until the peer closes
// the socket (timeoutMs at most), writing `more` every 50 ms when it is not
// empty. Whether the peer closed it.
inline bool readUntilClosed(QAbstractSocket& socket, QByteArray* got, const QByteArray& more = {},
                            int timeoutMs = 30000) {
  QElapsedTimer clock;
  clock.start();
  while (socket.state() == QAbstractSocket::ConnectedState && clock.elapsed() < timeoutMs) {
    if (!more.isEmpty()) socket.write(more);
    socket.waitForBytesWritten(50);
    socket.waitForReadyRead(50);
    *got += socket.readAll();
  }
  *got += socket.readAll();
  return socket.state() != QAbstractSocket::ConnectedState;
}

}  // namespace zorv::test
