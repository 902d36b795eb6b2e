// The HTTP core's wire handling: request framing, response bytes, multipart.
#include "HttpCore.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <gtest/gtest.h>

#include "client_thread.h"

#include <atomic>
#include <memory>

namespace {

using halvo::httpcore::Request;
using halvo::httpcore::RequestParser;
using State = RequestParser::State;

// Feeds the bytes one at a time, as a slow peer would send them.
State feedBytewise(RequestParser& p, const QByteArray& bytes) {
  // The state after the last byte is the one returned, so a state reached earlier is overwritten;
  // with no bytes at all the result stays NeedMore.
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
  // The target is "/process?x=1"; path() gives it without the query.
  EXPECT_EQ(r.path(), "/process");
  // The field was sent as "content-length", so this also shows that the lookup ignores case.
  EXPECT_EQ(r.header("Content-Length"), "5");
  EXPECT_EQ(r.body, "hello");
  EXPECT_FALSE(r.chunked);
}

TEST(HttpCore, ChunkedBodyWithExtensionAndTrailerThenPipelinedRequest) {
  RequestParser p;
  // Chunk sizes are hexadecimal: "4" takes "Wiki" and "A" takes ten bytes, the eight of "pedia in"
  // and a CRLF that belongs to the data. The body is therefore 14 bytes long and ends in a line
  // break.
  const QByteArray bytes =
      "POST /a HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n"
      "4;ext=1\r\nWiki\r\nA\r\npedia in\r\n\r\n0\r\nX-Sum: 1\r\n\r\n"
      "GET /b HTTP/1.1\r\n\r\n";
  ASSERT_EQ(p.feed(bytes), State::Complete);
  const Request first = p.takeRequest();
  EXPECT_TRUE(first.chunked);
  EXPECT_EQ(first.body, "Wikipedia in\r\n");
  // X-Sum came after the last chunk, yet it is found through the same lookup as the fields of the
  // head.
  EXPECT_EQ(first.header("X-Sum"), "1");
  // The first feed stops at the end of the first request and keeps the rest. Once that request is
  // taken, an empty feed makes the parser go on with the kept bytes; after the second is taken
  // nothing is left and it asks for more.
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
    // A new parser per case, as each one ends in an error. The 128 bytes matter to the last case,
    // whose head never ends: it has to be refused for its size without waiting for the blank line.
    RequestParser p(/*maxHeaderBytes=*/128, /*maxBodyBytes=*/1024);
    EXPECT_EQ(p.feed(c.bytes), State::Error);
    EXPECT_FALSE(p.errorText().isEmpty());
  }
  // Five bytes announced against a limit of four: the error comes from the head, since no byte of
  // the body is fed.
  RequestParser small(128, 4);
  EXPECT_EQ(small.feed("POST / HTTP/1.1\r\nContent-Length: 5\r\n\r\n"), State::Error);
}

// The body limit comes from the request's head: a body over it is refused
// from its Content-Length or its chunk sizes, before it is kept.
TEST(HttpCore, BodyLimitPerRequestHead) {
  const auto parser = [] {
    RequestParser p(/*maxHeaderBytes=*/256, /*maxBodyBytes=*/1);
    // The function's answer replaces the limit of 1 given above. Were that 1 still in force, the
    // four and five byte bodies expected to complete would be refused.
    p.setBodyLimit([](const Request& head) -> qsizetype { return head.path() == "/small" ? 4 : 100; });
    return p;
  };
  // The status of a completed request is 400 because errorStatus() holds that value even when
  // nothing went wrong, so it means something only after State::Error. In "chunks over it" the
  // sizes add up to 3 + 2 = 5 against 4, and the refusal comes at the second size line, before its
  // data.
  const struct {
    const char* name;
    QByteArray bytes;
    State state;
    int status;
  } cases[] = {
      {"at the limit", "POST /small HTTP/1.1\r\nContent-Length: 4\r\n\r\nabcd", State::Complete, 400},
      {"over it", "POST /small HTTP/1.1\r\nContent-Length: 5\r\n\r\n", State::Error, 413},
      {"another path", "POST /big?x HTTP/1.1\r\nContent-Length: 5\r\n\r\nabcde", State::Complete, 400},
      {"chunks over it", "POST /small HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n2\r\n", State::Error,
       413},
      {"head over its limit", "GET / HTTP/1.1\r\nA: " + QByteArray(300, 'x'), State::Error, 431},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RequestParser p = parser();
    EXPECT_EQ(p.feed(c.bytes), c.state);
    EXPECT_EQ(p.errorStatus(), c.status);
  }
}

TEST(HttpCore, ResponseBytes) {
  halvo::httpcore::Response r;
  r.status = 500;
  r.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("text/html")));
  r.body = "oops";
  // Content-Length is not among the headers set above: serialize() works it out from the body and
  // puts it after the caller's own fields.
  EXPECT_EQ(r.serialize(),
            "HTTP/1.1 500 Internal Server Error\r\nContent-Type: text/html\r\n"
            "Content-Length: 4\r\n\r\noops");
  r.status = 200;
  r.headers.clear();
  r.chunked = true;
  // Pieces of three bytes cut "oops" into "oop" and "s"; the chunk of size 0 ends the body, and no
  // Content-Length is written.
  r.chunkBytes = 3;
  EXPECT_EQ(r.serialize(), "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\noop\r\n1\r\ns\r\n0\r\n\r\n");
}

TEST(HttpCore, MultipartSplit) {
  // The quotes around the boundary are not part of it: the delimiter lines in the body are "--b0".
  const QByteArray type = "multipart/form-data; boundary=\"b0\"";
  QList<halvo::httpcore::MultipartPart> parts;
  ASSERT_TRUE(halvo::httpcore::splitMultipart(
      type,
      "preamble\r\n--b0\r\nContent-Disposition: form-data; name=\"file\"\r\n\r\n\r\n--b0x\r\n"
      "--b0\r\n\r\nno headers\r\n--b0--\r\nepilogue",
      &parts));
  ASSERT_EQ(parts.size(), 2);
  EXPECT_EQ(parts[0].header("content-disposition"), "form-data; name=\"file\"");
  // "--b0x" only begins like a delimiter, so it stays in the body. The CRLF in front of the real
  // "--b0" belongs to the delimiter and is cut off, while the one at the start of the body is
  // kept.
  EXPECT_EQ(parts[0].body, "\r\n--b0x");
  EXPECT_TRUE(parts[1].headers.isEmpty());
  EXPECT_EQ(parts[1].body, "no headers");

  // Without the closing "--b0--" the split fails, and it also empties the list, which still held
  // the two parts from above. A caller never sees old or partial parts after this failure.
  EXPECT_FALSE(halvo::httpcore::splitMultipart(type, "--b0\r\n\r\nunterminated", &parts));
  EXPECT_TRUE(parts.isEmpty());
  EXPECT_FALSE(halvo::httpcore::splitMultipart("multipart/form-data", "--b0--", &parts));
}

using zorv::test::coreApp;

// Reads from socket until it holds want bytes or the peer closes (60 s at most).
QByteArray readReply(QTcpSocket& socket, qsizetype want) {
  QByteArray got;
  QElapsedTimer clock;
  clock.start();
  // Waits in slices of 100 ms so that the clock is looked at regularly; a slice without data is no
  // error. The result can be longer than want, because readAll() takes whatever has arrived.
  while (got.size() < want && clock.elapsed() < 60000) {
    // A closed socket may still hold unread bytes, so the loop gives up only when those are gone
    // too.
    if (socket.state() != QAbstractSocket::ConnectedState && socket.bytesAvailable() == 0) break;
    socket.waitForReadyRead(100);
    got += socket.readAll();
  }
  return got;
}

// A served socket answers pipelined requests in order even when the first
// answer comes later, and answers a malformed request 400 and closes.
TEST(HttpCore, ConnectionAnswersInOrderAndRefusesMalformedInput) {
  coreApp();
  QTcpServer server;
  ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
  QObject::connect(&server, &QTcpServer::newConnection, [&] {
    new halvo::httpcore::Connection(
        server.nextPendingConnection(),
        [](const Request& req, const auto& respond) {
          halvo::httpcore::Response resp;
          resp.body = req.path() + ":" + req.body;
          // The late answer runs after this handler has returned, so the timer's function holds
          // its own copies of respond and resp.
          if (req.path() == "/slow")
            QTimer::singleShot(50, [respond, resp] { respond(resp); });
          else
            respond(resp);
        },
        &server);
  });

  // The client runs in its own thread so the server's loop keeps turning.
  QByteArray pipelined, malformed;
  zorv::test::runClient([&] {
    QTcpSocket a;
    a.connectToHost(QHostAddress::LocalHost, server.serverPort());
    if (!a.waitForConnected(60000)) return;
    a.write(
        "POST /slow HTTP/1.1\r\nContent-Length: 1\r\n\r\nx"
        "POST /fast HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n1\r\ny\r\n0\r\n\r\n");
    a.waitForBytesWritten(60000);
    // Each answer is 45 bytes: 17 for the status line, 19 for Content-Length, 2 for the blank line
    // and 7 for the body, such as "/slow:x".
    pipelined = readReply(a, 2 * 45);
    QTcpSocket b;
    b.connectToHost(QHostAddress::LocalHost, server.serverPort());
    if (!b.waitForConnected(60000)) return;
    b.write("NONSENSE\r\n\r\n");
    b.waitForBytesWritten(60000);
    // Far more than the answer can hold, so the read goes on until the server closes instead of
    // stopping at a length.
    malformed = readReply(b, 1 << 20);
  });

  EXPECT_EQ(pipelined,
            "HTTP/1.1 200 OK\r\nContent-Length: 7\r\n\r\n/slow:x"
            "HTTP/1.1 200 OK\r\nContent-Length: 7\r\n\r\n/fast:y");
  EXPECT_TRUE(malformed.startsWith("HTTP/1.1 400 Bad Request\r\nConnection: close\r\n")) << malformed.constData();
}

// What a raw client gets from a connection under limits: the bytes until the
// server closes (30 s at most) after it sent `sent`, then `more` every 50 ms.
struct Outcome {
  QByteArray answer;
  bool closed = false;
};

// With sentFirst, the server accepts the connection only once `sent` is on
// its way.
Outcome talk(quint16 port, const QByteArray& sent, const QByteArray& more = {}, bool sentFirst = false) {
  Outcome o;
  // Set in the client's thread and handed to runClient by address for use outside it, hence
  // atomic.
  std::atomic<bool> sentAll{false};
  zorv::test::runClient(
      [&] {
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, port);
        // The system completes a connection to a listening socket before the program accepts it,
        // which is what lets sentFirst send ahead. If connecting fails, closed stays false and the
        // tests that expect a close fail.
        if (!socket.waitForConnected(60000)) return;
        socket.write(sent);
        socket.waitForBytesWritten(60000);
        sentAll = true;
        o.closed = zorv::test::readUntilClosed(socket, &o.answer, more);
      },
      sentFirst ? &sentAll : nullptr);
  return o;
}

// A server whose connections answer "<path>" at once, or after 300 ms for
// "/slow", under limits, with at most maxConnections at once.
class LimitedServer {
 public:
  LimitedServer(const halvo::httpcore::Limits& limits, int maxConnections = 8) {
    coreApp();
    // Port 0 lets the system choose a free port; port() is valid only after this call.
    server.listen(QHostAddress::LocalHost, 0);
    acceptor = new halvo::httpcore::Acceptor(
        &server,
        [](const Request& req, const halvo::httpcore::Connection::Respond& respond) {
          halvo::httpcore::Response resp;
          resp.body = req.path();
          if (req.path() == "/slow")
            QTimer::singleShot(300, [respond, resp] { respond(resp); });
          else
            respond(resp);
        },
        limits, maxConnections, &server);
  }
  quint16 port() const { return server.serverPort(); }
  QTcpServer server;
  halvo::httpcore::Acceptor* acceptor = nullptr;
};

TEST(HttpCore, OversizedAndStalledRequestsAreRefusedAndClosed) {
  // The case with sentFirst needs its bytes to be there before the 100 ms of idle time begin.
  // Otherwise a slow client could look like one that sent nothing, and be closed without the 408.
  const struct {
    const char* name;
    int idleMs, requestMs;
    QByteArray sent, more;
    bool sentFirst;
    QByteArray answerStart;
  } cases[] = {
      {"body announced over the limit", 0, 0, "POST / HTTP/1.1\r\nContent-Length: 11\r\n\r\n", "", false,
       "HTTP/1.1 413 Payload Too Large\r\nConnection: close\r\n"},
      {"nothing sent", 100, 0, "", "", false, ""},
      {"head stopped half way", 100, 0, "POST / HTTP/1.1\r\nContent-Le", "", true, "HTTP/1.1 408 "},
      {"body stopped half way", 0, 200, "POST / HTTP/1.1\r\nContent-Length: 9\r\n\r\nabc", "", false, "HTTP/1.1 408 "},
      // Never idle, but never done: the request's own time runs out.
      {"head trickling in", 0, 200, "GET / HTTP/1.1\r\n", "X", false, "HTTP/1.1 408 "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    halvo::httpcore::Limits limits;
    // The first case announces 11 bytes and is over this limit; the stalled body announces 9, so
    // only its missing bytes can get it refused.
    limits.maxBodyBytes = 10;
    limits.idleMs = c.idleMs;
    limits.requestMs = c.requestMs;
    LimitedServer server(limits);
    const Outcome o = talk(server.port(), c.sent, c.more, c.sentFirst);
    EXPECT_TRUE(o.closed);
    EXPECT_TRUE(o.answer.startsWith(c.answerStart)) << o.answer.constData();
    // Every answer starts with an empty text, so the check above proves nothing for the silent
    // client; this one demands that it gets no bytes at all.
    EXPECT_EQ(o.answer.isEmpty(), c.answerStart.isEmpty()) << o.answer.constData();
  }
}

// The time a handler takes is not idle time; after the answer it is.
TEST(HttpCore, IdleTimeStartsAfterTheAnswer) {
  halvo::httpcore::Limits limits;
  // Shorter than the 300 ms that "/slow" takes: if the handler's time counted as idle, the
  // connection would be closed before its answer.
  limits.idleMs = 100;
  LimitedServer server(limits);
  const Outcome o = talk(server.port(), "GET /slow HTTP/1.1\r\n\r\n");
  EXPECT_EQ(o.answer, "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\n/slow");
  EXPECT_TRUE(o.closed);
}

// Beyond the cap a connection is answered 503 and closed; once one closes,
// the next is served again.
TEST(HttpCore, AcceptorCapsOpenConnections) {
  halvo::httpcore::Limits limits;
  // No idle limit here: the first two connections have to stay open and silent while the third
  // asks, or a place would come free and the third be served.
  limits.idleMs = 0;
  LimitedServer server(limits, /*maxConnections=*/2);
  QByteArray first, second, refused, later;
  zorv::test::runClient([&] {
    const auto ask = [&](QTcpSocket& s) {
      s.connectToHost(QHostAddress::LocalHost, server.port());
      if (!s.waitForConnected(60000)) return QByteArray();
      s.write("GET /a HTTP/1.1\r\n\r\n");
      // The answer to "/a" is exactly 40 bytes: 17 + 19 + 2 for the head and 2 for the body. A
      // refusal is longer, but its first 40 bytes are enough to tell the status.
      return readReply(s, 40);
    };
    // On the heap so that it can be closed in the middle of the test, while b goes on holding its
    // place.
    auto a = std::make_unique<QTcpSocket>();
    QTcpSocket b, c;
    first = ask(*a);
    second = ask(b);
    refused = ask(c);
    a.reset();  // closes the first connection
    // The server learns of the close in its own loop, so the first attempts may still be refused.
    // Each attempt uses a new socket, which is closed again at the end of the round.
    for (int attempt = 0; attempt < 100 && !later.startsWith("HTTP/1.1 200"); ++attempt) {
      QTcpSocket d;
      later = ask(d);
    }
  });
  EXPECT_TRUE(first.startsWith("HTTP/1.1 200")) << first.constData();
  EXPECT_TRUE(second.startsWith("HTTP/1.1 200")) << second.constData();
  EXPECT_TRUE(refused.startsWith("HTTP/1.1 503 Service Unavailable\r\nConnection: close\r\n")) << refused.constData();
  EXPECT_TRUE(later.startsWith("HTTP/1.1 200")) << later.constData();
  // Not exactly one, because attempts made before the place came free are counted as well.
  EXPECT_GE(server.acceptor->refusedConnections(), 1);
}

}  // namespace
