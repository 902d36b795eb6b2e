// HTTP/1.1 server core: an incremental request parser, response writing, a
// multipart/form-data splitter and a Connection that serves one socket.
//
// The core knows nothing of TLS: a server hands a Connection any connected
// QTcpSocket, a QSslSocket included, and the Connection only reads and writes
// it. Requests on one connection are answered in order, one at a time.
//
// A served connection is bounded (Limits): the size of a request head and of
// its body (refused from the head's Content-Length, before any body byte is
// kept), the time a connection may sit without progress and the time one
// request may take to arrive. An Acceptor caps the connections of a server.
#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QTimer>

#include <functional>

class QTcpServer;
class QTcpSocket;

namespace halvo::httpcore {

using HeaderList = QList<QPair<QByteArray, QByteArray>>;

// The value of the first header named name (compared without case), or a
// null array when there is none.
QByteArray headerValue(const HeaderList& headers, const QByteArray& name);

struct Request {
  QByteArray method;
  QByteArray target;   // as sent, query included
  QByteArray version;  // "HTTP/1.1"
  HeaderList headers;  // in arrival order, names as sent
  QByteArray body;     // decoded body (chunked coding removed)
  bool chunked = false;

  QByteArray header(const QByteArray& name) const { return headerValue(headers, name); }
  QByteArray path() const;  // target up to '?'
};

// The largest body a request may have, decided from its head (method, target
// and headers; the body is still empty).
using BodyLimit = std::function<qsizetype(const Request& head)>;

// Parses requests from a byte stream. feed() appends bytes; while it returns
// Complete, takeRequest() hands out the next request (bytes after it stay for
// the following one). Error is final: the stream cannot be resynchronised.
class RequestParser {
 public:
  enum class State { NeedMore, Complete, Error };

  explicit RequestParser(qsizetype maxHeaderBytes = 64 * 1024, qsizetype maxBodyBytes = 256 * 1024 * 1024);

  // Replaces maxBodyBytes by a limit per request, asked once its head is read.
  void setBodyLimit(BodyLimit limit) { m_bodyLimit = std::move(limit); }

  State feed(const QByteArray& bytes);
  Request takeRequest();
  const QByteArray& errorText() const { return m_error; }
  // The HTTP status that answers the error: 413 for a body over the limit,
  // 431 for a head over it, 400 otherwise.
  int errorStatus() const { return m_errorStatus; }
  // Whether part of a request has arrived (bytes buffered or a request begun).
  bool inRequest() const { return m_stage != Stage::Head || !m_buf.isEmpty(); }

 private:
  enum class Stage { Head, Body, ChunkSize, ChunkData, ChunkTrailer, Done, Failed };
  State step();
  State fail(const char* text, int status = 400);
  bool parseHead(const QByteArray& head);
  qsizetype takeLine(QByteArray* line);  // -1 when no complete line yet

  qsizetype m_maxHeader;
  qsizetype m_maxBody;
  BodyLimit m_bodyLimit;
  qsizetype m_requestBodyLimit = 0;  // the limit of the request being read
  QByteArray m_buf;
  Stage m_stage = Stage::Head;
  Request m_req;
  qsizetype m_remaining = 0;  // body or chunk bytes still expected
  QByteArray m_error;
  int m_errorStatus = 400;
};

struct Response {
  int status = 200;
  QByteArray reason;   // empty: the standard phrase of status
  HeaderList headers;  // Content-Length / Transfer-Encoding are added
  QByteArray body;
  bool chunked = false;   // send the body in chunked transfer coding
  int chunkBytes = 1024;  // largest chunk when chunked

  QByteArray serialize() const;
};

QByteArray reasonPhrase(int status);

// A response whose body is object as compact JSON text (UTF-8).
Response jsonResponse(int status, const QJsonObject& object);

struct MultipartPart {
  HeaderList headers;
  QByteArray body;
  QByteArray header(const QByteArray& name) const { return headerValue(headers, name); }
};

// The boundary parameter of a multipart content type, unquoted; null when
// there is none.
QByteArray multipartBoundary(const QByteArray& contentType);

// Splits a multipart body into its parts (preamble and epilogue dropped).
// Returns false, leaving parts empty, when the body is not well formed for
// the boundary of contentType.
bool splitMultipart(const QByteArray& contentType, const QByteArray& body, QList<MultipartPart>* parts);

// The bounds of one served connection. The defaults suit a server that takes
// small requests from local programs.
struct Limits {
  qsizetype maxHeaderBytes = 64 * 1024;
  qsizetype maxBodyBytes = 4 * 1024 * 1024;
  BodyLimit bodyLimit;  // when set, replaces maxBodyBytes per request
  // A connection on which nothing was read or written for this long is
  // closed (a request begun is answered 408 first); 0: never. The time a
  // handler takes does not count.
  int idleMs = 5000;
  // A request must arrive whole within this long from its first byte, however
  // steadily it trickles in (answered 408 and closed); 0: no bound.
  int requestMs = 30000;
  // Builds the answer to a refused request from its status (400, 408, 413,
  // 431, 503) and a short reason; when empty, that status with the reason as
  // its body. "Connection: close" is added.
  std::function<Response(int status, const QByteArray& reason)> refusal;

  Response refuse(int status, const QByteArray& reason) const;
};

// Serves one connected socket. For every request the handler gets the request
// and a responder; it may answer at once or later (a timer), on the socket's
// thread. The next request is handled only after the answer is written. A
// request that is malformed or over the limits is refused (Limits::refusal)
// and the connection closed; so is one that stalls. The Connection deletes
// itself (and the socket, which it adopts) when the peer disconnects.
class Connection : public QObject {
  Q_OBJECT
 public:
  using Respond = std::function<void(const Response&)>;
  using Handler = std::function<void(const Request&, const Respond&)>;

  Connection(QTcpSocket* socket, Handler handler, QObject* parent = nullptr);
  Connection(QTcpSocket* socket, Handler handler, Limits limits, QObject* parent = nullptr);

  // Refuses with status and closes (what a full Acceptor does).
  void refuseAndClose(int status, const QByteArray& reason);

 private:
  void onReadyRead();
  void serveNext();
  void answer(const Request& req, const Response& resp);
  void touch();  // progress: the idle time starts again
  void onIdle();

  QTcpSocket* m_socket;
  Handler m_handler;
  Limits m_limits;
  RequestParser m_parser;
  QTimer m_idle;
  QTimer m_deadline;
  bool m_busy = false;  // a request is waiting for its answer
  bool m_closing = false;
};

// Serves every connection a listening server hands out (its
// pendingConnectionAvailable signal: for a QSslServer, once the handshake is
// done) with a Connection under limits, at most maxConnections at once; a
// connection beyond them is answered 503 and closed.
class Acceptor : public QObject {
  Q_OBJECT
 public:
  Acceptor(QTcpServer* server, Connection::Handler handler, Limits limits, int maxConnections,
           QObject* parent = nullptr);

  int openConnections() const { return m_open; }
  // Connections refused because maxConnections were open.
  int refusedConnections() const { return m_refused; }

 private:
  void acceptPending();

  QTcpServer* m_server;
  Connection::Handler m_handler;
  Limits m_limits;
  int m_max;
  int m_open = 0;
  int m_refused = 0;
};

// Serves server's connections with an Acceptor whose handler answers each
// request at once with handle(request), and listens on 127.0.0.1:port (0: a
// free port). False with errorText when it cannot listen.
bool listenOnLoopback(QTcpServer* server, quint16 port, const std::function<Response(const Request&)>& handle,
                      const Limits& limits, int maxConnections, QString* errorText);

}  // namespace halvo::httpcore
