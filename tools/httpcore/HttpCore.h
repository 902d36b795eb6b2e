// HTTP/1.1 server core: an incremental request parser, response writing, a
// multipart/form-data splitter and a Connection that serves one socket.
//
// The core knows nothing of TLS: a server hands a Connection any connected
// QTcpSocket, a QSslSocket included, and the Connection only reads and writes
// it. Requests on one connection are answered in order, one at a time.
#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>

#include <functional>

class QTcpSocket;

namespace httpcore {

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

// Parses requests from a byte stream. feed() appends bytes; while it returns
// Complete, takeRequest() hands out the next request (bytes after it stay for
// the following one). Error is final: the stream cannot be resynchronised.
class RequestParser {
 public:
  enum class State { NeedMore, Complete, Error };

  explicit RequestParser(qsizetype maxHeaderBytes = 64 * 1024, qsizetype maxBodyBytes = 256 * 1024 * 1024);

  State feed(const QByteArray& bytes);
  Request takeRequest();
  const QByteArray& errorText() const { return m_error; }

 private:
  enum class Stage { Head, Body, ChunkSize, ChunkData, ChunkTrailer, Done, Failed };
  State step();
  State fail(const char* text);
  bool parseHead(const QByteArray& head);
  qsizetype takeLine(QByteArray* line);  // -1 when no complete line yet

  qsizetype m_maxHeader;
  qsizetype m_maxBody;
  QByteArray m_buf;
  Stage m_stage = Stage::Head;
  Request m_req;
  qsizetype m_remaining = 0;  // body or chunk bytes still expected
  QByteArray m_error;
};

struct Response {
  int status = 200;
  QByteArray reason;  // empty: the standard phrase of status
  HeaderList headers;  // Content-Length / Transfer-Encoding are added
  QByteArray body;
  bool chunked = false;    // send the body in chunked transfer coding
  int chunkBytes = 1024;   // largest chunk when chunked

  QByteArray serialize() const;
};

QByteArray reasonPhrase(int status);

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

// Serves one connected socket. For every request the handler gets the request
// and a responder; it may answer at once or later (a timer), on the socket's
// thread. The next request is handled only after the answer is written. A
// malformed request is answered 400 and the connection closed. The Connection
// deletes itself (and the socket, which it adopts) when the peer disconnects.
class Connection : public QObject {
  Q_OBJECT
 public:
  using Respond = std::function<void(const Response&)>;
  using Handler = std::function<void(const Request&, const Respond&)>;

  Connection(QTcpSocket* socket, Handler handler, QObject* parent = nullptr);

 private:
  void onReadyRead();
  void serveNext();
  void answer(const Request& req, const Response& resp);

  QTcpSocket* m_socket;
  Handler m_handler;
  RequestParser m_parser;
  bool m_busy = false;   // a request is waiting for its answer
  bool m_closing = false;
};

}  // namespace httpcore
