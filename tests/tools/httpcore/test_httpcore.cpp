// The HTTP core's wire handling: request framing, response bytes, multipart.
#include "HttpCore.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <gtest/gtest.h>

#include <thread>

namespace {

using httpcore::Request;
using httpcore::RequestParser;
using State = RequestParser::State;

// Feeds the bytes one at a time, as a slow peer would send them.
State feedBytewise(RequestParser& p, const QByteArray& bytes) {
  State s = State::NeedMore;
  for (char c : bytes) s = p.feed(QByteArray(1, c));
  return s;
}

TEST(HttpCore, ContentLengthBodyArrivingBytewise) {
  RequestParser p;
  ASSERT_EQ(feedBytewise(p, "POST /process?x=1 HTTP/1.1\r\nHost: a\r\ncontent-length: 5\r\n\r\nhello"),
            State::Complete);
  const Request r = p.takeRequest();
  EXPECT_EQ(r.method, "POST");
  EXPECT_EQ(r.path(), "/process");
  EXPECT_EQ(r.header("Content-Length"), "5");
  EXPECT_EQ(r.body, "hello");
  EXPECT_FALSE(r.chunked);
}

TEST(HttpCore, ChunkedBodyWithExtensionAndTrailerThenPipelinedRequest) {
  RequestParser p;
  const QByteArray bytes =
      "POST /a HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n"
      "4;ext=1\r\nWiki\r\nA\r\npedia in\r\n\r\n0\r\nX-Sum: 1\r\n\r\n"
      "GET /b HTTP/1.1\r\n\r\n";
  ASSERT_EQ(p.feed(bytes), State::Complete);
  const Request first = p.takeRequest();
  EXPECT_TRUE(first.chunked);
  EXPECT_EQ(first.body, "Wikipedia in\r\n");
  EXPECT_EQ(first.header("X-Sum"), "1");
  ASSERT_EQ(p.feed({}), State::Complete);
  EXPECT_EQ(p.takeRequest().target, "/b");
  EXPECT_EQ(p.feed({}), State::NeedMore);
}

TEST(HttpCore, MalformedRequestsAreRefused) {
  const struct {
    const char* name;
    QByteArray bytes;
  } cases[] = {
      {"two different lengths", "POST / HTTP/1.1\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\nab"},
      {"length and chunked", "POST / HTTP/1.1\r\nContent-Length: 1\r\nTransfer-Encoding: chunked\r\n\r\n"},
      {"signed length", "POST / HTTP/1.1\r\nContent-Length: -1\r\n\r\n"},
      {"chunk size not hex", "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n"},
      {"chunk without CRLF", "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nabXY"},
      {"folded header", "GET / HTTP/1.1\r\nA: 1\r\n  2\r\n\r\n"},
      {"no version", "GET /\r\n\r\n"},
      {"header too large", "GET / HTTP/1.1\r\nA: " + QByteArray(200, 'x')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RequestParser p(/*maxHeaderBytes=*/128, /*maxBodyBytes=*/1024);
    EXPECT_EQ(p.feed(c.bytes), State::Error);
    EXPECT_FALSE(p.errorText().isEmpty());
  }
  RequestParser small(128, 4);
  EXPECT_EQ(small.feed("POST / HTTP/1.1\r\nContent-Length: 5\r\n\r\n"), State::Error);
}

TEST(HttpCore, ResponseBytes) {
  httpcore::Response r;
  r.status = 500;
  r.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("text/html")));
  r.body = "oops";
  EXPECT_EQ(r.serialize(), "HTTP/1.1 500 Internal Server Error\r\nContent-Type: text/html\r\n"
                           "Content-Length: 4\r\n\r\noops");
  r.status = 200;
  r.headers.clear();
  r.chunked = true;
  r.chunkBytes = 3;
  EXPECT_EQ(r.serialize(), "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\noop\r\n1\r\ns\r\n0\r\n\r\n");
}

TEST(HttpCore, MultipartSplit) {
  const QByteArray type = "multipart/form-data; boundary=\"b0\"";
  QList<httpcore::MultipartPart> parts;
  ASSERT_TRUE(httpcore::splitMultipart(
      type,
      "preamble\r\n--b0\r\nContent-Disposition: form-data; name=\"file\"\r\n\r\n\r\n--b0x\r\n"
      "--b0\r\n\r\nno headers\r\n--b0--\r\nepilogue",
      &parts));
  ASSERT_EQ(parts.size(), 2);
  EXPECT_EQ(parts[0].header("content-disposition"), "form-data; name=\"file\"");
  EXPECT_EQ(parts[0].body, "\r\n--b0x");
  EXPECT_TRUE(parts[1].headers.isEmpty());
  EXPECT_EQ(parts[1].body, "no headers");

  EXPECT_FALSE(httpcore::splitMultipart(type, "--b0\r\n\r\nunterminated", &parts));
  EXPECT_TRUE(parts.isEmpty());
  EXPECT_FALSE(httpcore::splitMultipart("multipart/form-data", "--b0--", &parts));
}

// Reads from socket until it holds want bytes or the peer closes (5 s at most).
QByteArray readReply(QTcpSocket& socket, qsizetype want) {
  QByteArray got;
  QElapsedTimer clock;
  clock.start();
  while (got.size() < want && clock.elapsed() < 5000) {
    if (socket.state() != QAbstractSocket::ConnectedState && socket.bytesAvailable() == 0) break;
    socket.waitForReadyRead(100);
    got += socket.readAll();
  }
  return got;
}

// A served socket answers pipelined requests in order even when the first
// answer comes later, and answers a malformed request 400 and closes.
TEST(HttpCore, ConnectionAnswersInOrderAndRefusesMalformedInput) {
  int argc = 1;
  char name[] = "test";
  char* argv[] = {name, nullptr};
  QCoreApplication app(argc, argv);
  QTcpServer server;
  ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
  QObject::connect(&server, &QTcpServer::newConnection, [&] {
    new httpcore::Connection(server.nextPendingConnection(), [](const Request& req, const auto& respond) {
      httpcore::Response resp;
      resp.body = req.path() + ":" + req.body;
      if (req.path() == "/slow")
        QTimer::singleShot(50, [respond, resp] { respond(resp); });
      else
        respond(resp);
    }, &server);
  });

  // The client runs in its own thread so the server's loop keeps turning.
  QByteArray pipelined, malformed;
  std::thread client([&] {
    QTcpSocket a;
    a.connectToHost(QHostAddress::LocalHost, server.serverPort());
    if (!a.waitForConnected(5000)) return;
    a.write("POST /slow HTTP/1.1\r\nContent-Length: 1\r\n\r\nx"
            "POST /fast HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n1\r\ny\r\n0\r\n\r\n");
    a.waitForBytesWritten(5000);
    pipelined = readReply(a, 2 * 45);
    QTcpSocket b;
    b.connectToHost(QHostAddress::LocalHost, server.serverPort());
    if (!b.waitForConnected(5000)) return;
    b.write("NONSENSE\r\n\r\n");
    b.waitForBytesWritten(5000);
    malformed = readReply(b, 1 << 20);
  });
  QElapsedTimer clock;
  clock.start();
  while (clock.elapsed() < 6000 && malformed.isEmpty()) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  client.join();

  EXPECT_EQ(pipelined,
            "HTTP/1.1 200 OK\r\nContent-Length: 7\r\n\r\n/slow:x"
            "HTTP/1.1 200 OK\r\nContent-Length: 7\r\n\r\n/fast:y");
  EXPECT_TRUE(malformed.startsWith("HTTP/1.1 400 Bad Request\r\nConnection: close\r\n")) << malformed.constData();
}

}  // namespace
