/*
 * Turns the bytes of a socket into requests, hands them one by one to a handler and writes the
 * answers back. Connection feeds what it reads to its RequestParser, a state machine over one
 * buffer, and serveNext() takes a request out only when no other is waiting for its answer.
 * answer() then calls serveNext() again, because a request already buffered raises no further read
 * signal. The flags m_busy and m_closing decide what timers and signals may still do. Acceptor
 * creates the connections and counts the open ones; the multipart functions stand apart and work
 * on a complete body.
 */
#include "HttpCore.h"

#include <QHostAddress>
#include <QJsonDocument>
#include <QTcpServer>
#include <QTcpSocket>

#include <cctype>
#include <memory>

namespace halvo::httpcore {

namespace {

// Bytes from 0x80 up are refused whether char is signed (they are negative) or unsigned (they are
// above 127).
bool isTokenChar(char c) { return c > 32 && c < 127 && !QByteArrayView("()<>@,;:\\\"/[]?={}").contains(c); }

// Parses "Name: value" lines separated by CRLF into headers. Folded lines and
// names that are not tokens are refused.
bool parseHeaderLines(const QByteArray& block, HeaderList* headers) {
  // split() of an empty array yields one empty line, which would fail the colon test below.
  if (block.isEmpty()) return true;
  for (const QByteArray& line : block.split('\n')) {
    // Splitting at LF leaves a CR on each line but the last, whose CRLF the caller has already cut
    // off.
    const QByteArray l = line.endsWith('\r') ? line.chopped(1) : line;
    const qsizetype colon = l.indexOf(':');
    // Refuses a line without a colon as well as one with an empty name.
    if (colon <= 0) return false;
    const QByteArray name = l.left(colon);
    for (char c : name)
      if (!isTokenChar(c)) return false;
    // Only the first colon separates, so "Host: a:80" gives the value "a:80". Repeated names are
    // all kept, in order.
    headers->append(qMakePair(name, l.mid(colon + 1).trimmed()));
  }
  return true;
}

}  // namespace

QByteArray headerValue(const HeaderList& headers, const QByteArray& name) {
  for (const auto& h : headers)
    if (h.first.compare(name, Qt::CaseInsensitive) == 0) return h.second;
  return QByteArray();
}

QByteArray Request::path() const {
  const qsizetype q = target.indexOf('?');
  return q < 0 ? target : target.left(q);
}

RequestParser::RequestParser(qsizetype maxHeaderBytes, qsizetype maxBodyBytes)
    : m_maxHeader(maxHeaderBytes), m_maxBody(maxBodyBytes) {}

// Runs step() until it reports Complete or Error, or changes nothing. NeedMore alone does not end
// the loop, since a step also returns it after moving to the next stage with bytes still buffered.
// Progress shows as a new stage or a shorter buffer: a trailer line, for example, keeps the stage
// but shrinks the buffer. An empty array is a valid argument and just parses what is buffered.
RequestParser::State RequestParser::feed(const QByteArray& bytes) {
  if (m_stage == Stage::Failed) return State::Error;
  m_buf.append(bytes);
  for (;;) {
    const Stage before = m_stage;
    const qsizetype size = m_buf.size();
    const State s = step();
    if (s != State::NeedMore) return s;
    if (m_stage == before && m_buf.size() == size) return State::NeedMore;
  }
}

Request RequestParser::takeRequest() {
  Request r = std::move(m_req);
  // The parser appends headers and body to m_req, so it must start empty for the next request.
  m_req = Request();
  // Only a finished request returns the parser to Head; a failed one stays failed. Bytes already
  // buffered are not parsed until the next feed().
  if (m_stage == Stage::Done) m_stage = Stage::Head;
  return r;
}

RequestParser::State RequestParser::fail(const char* text, int status) {
  m_stage = Stage::Failed;
  m_error = text;
  m_errorStatus = status;
  m_buf.clear();
  return State::Error;
}

// Returns the line's length without its CRLF, so 0 is an empty line and differs from -1, which
// leaves line and buffer unchanged.
qsizetype RequestParser::takeLine(QByteArray* line) {
  const qsizetype end = m_buf.indexOf("\r\n");
  if (end < 0) return -1;
  *line = m_buf.left(end);
  m_buf.remove(0, end + 2);
  return end;
}

bool RequestParser::parseHead(const QByteArray& head) {
  const qsizetype firstEnd = head.indexOf("\r\n");
  const QByteArray requestLine = firstEnd < 0 ? head : head.left(firstEnd);
  // Single spaces must separate the three parts: "GET  / HTTP/1.1" with two spaces splits into
  // four and is refused.
  const QList<QByteArray> parts = requestLine.split(' ');
  if (parts.size() != 3 || parts[0].isEmpty() || parts[1].isEmpty()) return false;
  if (parts[2] != "HTTP/1.1" && parts[2] != "HTTP/1.0") return false;
  for (char c : parts[0])
    if (!isTokenChar(c)) return false;
  m_req.method = parts[0];
  m_req.target = parts[1];
  m_req.version = parts[2];
  if (firstEnd >= 0 && !parseHeaderLines(head.mid(firstEnd + 2), &m_req.headers)) return false;
  return true;
}

// Advances by at most one stage or one trailer line. In Done it reports Complete without consuming
// anything, so later bytes wait in the buffer until takeRequest().
RequestParser::State RequestParser::step() {
  switch (m_stage) {
    case Stage::Failed:
      return State::Error;
    case Stage::Done:
      return State::Complete;
    case Stage::Head: {
      const qsizetype end = m_buf.indexOf("\r\n\r\n");
      // Without this test a head that never ends would grow the buffer without bound; the next
      // line catches a head that is too long but arrived whole.
      if (end < 0) return m_buf.size() > m_maxHeader ? fail("header too large", 431) : State::NeedMore;
      if (end > m_maxHeader) return fail("header too large", 431);
      const QByteArray head = m_buf.left(end);
      m_buf.remove(0, end + 4);
      if (!parseHead(head)) return fail("malformed request head");
      const QByteArray te = m_req.header("Transfer-Encoding").trimmed().toLower();
      bool lengthSeen = false;
      qint64 length = 0;
      // Repeated Content-Length headers pass only when they agree: 5 and 5 is accepted, 5 and 6 is
      // refused, and so is a list such as "5, 5" because of the comma.
      for (const auto& h : m_req.headers) {
        if (h.first.compare("Content-Length", Qt::CaseInsensitive) != 0) continue;
        bool ok = !h.second.isEmpty();
        for (char c : h.second) ok = ok && c >= '0' && c <= '9';
        // 18 decimal digits fit in a qint64, so the conversion cannot overflow.
        const qint64 v = ok && h.second.size() <= 18 ? h.second.toLongLong() : -1;
        if (v < 0 || (lengthSeen && v != length)) return fail("bad Content-Length");
        lengthSeen = true;
        length = v;
      }
      // The limit is known before any body byte is kept: a body announced
      // over it is refused at once.
      m_requestBodyLimit = m_bodyLimit ? m_bodyLimit(m_req) : m_maxBody;
      if (!te.isNull()) {
        // Both framings at once can be read two ways; refuse them.
        if (te != "chunked" || lengthSeen) return fail("unsupported Transfer-Encoding");
        m_req.chunked = true;
        m_stage = Stage::ChunkSize;
        return State::NeedMore;
      }
      if (length > m_requestBodyLimit) return fail("body too large", 413);
      m_remaining = length;
      // A request without a body is complete at once and never enters the Body stage.
      m_stage = length > 0 ? Stage::Body : Stage::Done;
      return m_stage == Stage::Done ? State::Complete : State::NeedMore;
    }
    case Stage::Body: {
      // Takes no more than this body needs: with 5 bytes expected and 8 buffered, 3 stay for the
      // next request.
      const qsizetype n = qMin(m_remaining, m_buf.size());
      m_req.body.append(m_buf.constData(), n);
      m_buf.remove(0, n);
      m_remaining -= n;
      if (m_remaining > 0) return State::NeedMore;
      m_stage = Stage::Done;
      return State::Complete;
    }
    case Stage::ChunkSize: {
      QByteArray line;
      if (takeLine(&line) < 0) return m_buf.size() > 1024 ? fail("chunk size line too long") : State::NeedMore;
      const qsizetype semi = line.indexOf(';');
      // A chunk extension after the semicolon is ignored: "1a;x=y" is a chunk of 26 bytes.
      const QByteArray hex = (semi < 0 ? line : line.left(semi)).trimmed();
      // 15 hex digits give at most 2^60 - 1, which fits in a qint64.
      bool ok = !hex.isEmpty() && hex.size() <= 15;
      for (char c : hex) ok = ok && std::isxdigit(static_cast<unsigned char>(c));
      const qint64 size = ok ? hex.toLongLong(nullptr, 16) : -1;
      if (size < 0) return fail("bad chunk size");
      // Tested against what the limit leaves, before the chunk's data is awaited: with a limit of
      // 10 and 6 bytes decoded, a chunk of 5 is refused because only 4 remain.
      if (size > m_requestBodyLimit - m_req.body.size()) return fail("body too large", 413);
      m_remaining = size;
      m_stage = size == 0 ? Stage::ChunkTrailer : Stage::ChunkData;
      return State::NeedMore;
    }
    case Stage::ChunkData: {
      // A chunk is taken only once it is buffered whole together with its closing CRLF, so the two
      // at() calls below stay in range.
      if (m_buf.size() < m_remaining + 2) return State::NeedMore;
      if (m_buf.at(m_remaining) != '\r' || m_buf.at(m_remaining + 1) != '\n') return fail("chunk without CRLF");
      m_req.body.append(m_buf.constData(), m_remaining);
      m_buf.remove(0, m_remaining + 2);
      m_stage = Stage::ChunkSize;
      return State::NeedMore;
    }
    case Stage::ChunkTrailer: {
      QByteArray line;
      if (takeLine(&line) < 0) return m_buf.size() > m_maxHeader ? fail("trailer too large") : State::NeedMore;
      if (!line.isEmpty()) {
        // Trailer fields are appended after those of the head, and headerValue() returns the first
        // match, so a field in the head wins over a trailer of the same name.
        if (!parseHeaderLines(line, &m_req.headers)) return fail("malformed trailer");
        return State::NeedMore;
      }
      m_stage = Stage::Done;
      return State::Complete;
    }
  }
  return State::Error;
}

QByteArray reasonPhrase(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 201:
      return "Created";
    case 204:
      return "No Content";
    case 301:
      return "Moved Permanently";
    case 302:
      return "Found";
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 408:
      return "Request Timeout";
    case 413:
      return "Payload Too Large";
    case 431:
      return "Request Header Fields Too Large";
    case 500:
      return "Internal Server Error";
    case 502:
      return "Bad Gateway";
    case 503:
      return "Service Unavailable";
    default:
      // Any other status, such as 418, still gets a word after its number.
      return "Status";
  }
}

Response jsonResponse(int status, const QJsonObject& object) {
  Response r;
  r.status = status;
  r.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("application/json; charset=utf-8")));
  r.body = QJsonDocument(object).toJson(QJsonDocument::Compact);
  return r;
}

// Adds the framing header itself, so headers must not hold Content-Length or Transfer-Encoding,
// which would then be sent twice.
QByteArray Response::serialize() const {
  QByteArray out =
      "HTTP/1.1 " + QByteArray::number(status) + ' ' + (reason.isEmpty() ? reasonPhrase(status) : reason) + "\r\n";
  for (const auto& h : headers) out += h.first + ": " + h.second + "\r\n";
  if (chunked) {
    out += "Transfer-Encoding: chunked\r\n\r\n";
    // At least 1, or the loop would never advance for a chunkBytes of 0. With 1024, a body of 2500
    // bytes goes out as chunks of 1024, 1024 and 452, their sizes written as 400, 400 and 1c4. An
    // empty body sends only the final zero chunk.
    const qsizetype step = qMax(1, chunkBytes);
    for (qsizetype at = 0; at < body.size(); at += step) {
      const qsizetype n = qMin(step, body.size() - at);
      out += QByteArray::number(n, 16) + "\r\n";
      out.append(body.constData() + at, n);
      out += "\r\n";
    }
    out += "0\r\n\r\n";
  } else {
    out += "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n";
    out += body;
  }
  return out;
}

QByteArray multipartBoundary(const QByteArray& contentType) {
  const QList<QByteArray> params = contentType.split(';');
  // Starts at 1 to pass over the media type itself, which is not checked. The parameter name is
  // compared without case, while the value keeps its case.
  for (qsizetype i = 1; i < params.size(); ++i) {
    const QByteArray p = params[i].trimmed();
    const qsizetype eq = p.indexOf('=');
    if (eq < 0 || p.left(eq).trimmed().toLower() != "boundary") continue;
    QByteArray v = p.mid(eq + 1).trimmed();
    if (v.size() >= 2 && v.startsWith('"') && v.endsWith('"')) v = v.mid(1, v.size() - 2);
    return v.isEmpty() ? QByteArray() : v;
  }
  return QByteArray();
}

namespace {

// Position of the next "\r\n--boundary" at or after from that really is a
// delimiter: followed by "--", or by optional blanks and a line end.
qsizetype findDelimiter(const QByteArray& body, const QByteArray& nextDelim, qsizetype from) {
  // A match can be the start of longer text: with boundary "ab", a line "--abc" is content, so the
  // search goes on one byte further.
  for (qsizetype at = body.indexOf(nextDelim, from); at >= 0; at = body.indexOf(nextDelim, at + 1)) {
    qsizetype after = at + nextDelim.size();
    if (body.mid(after, 2) == "--") return at;
    while (after < body.size() && (body.at(after) == ' ' || body.at(after) == '\t')) ++after;
    if (body.mid(after, 2) == "\r\n") return at;
  }
  return -1;
}

}  // namespace

// Parts are gathered in out and handed over only at the closing delimiter, so a body cut short
// leaves parts empty.
bool splitMultipart(const QByteArray& contentType, const QByteArray& body, QList<MultipartPart>* parts) {
  parts->clear();
  const QByteArray boundary = multipartBoundary(contentType);
  if (boundary.isEmpty()) return false;
  const QByteArray delim = "--" + boundary;
  const QByteArray nextDelim = "\r\n" + delim;
  qsizetype pos = 0;
  // A delimiter at the very start has no CRLF before it, so findDelimiter() would miss it.
  if (!body.startsWith(delim)) {
    pos = findDelimiter(body, nextDelim, 0);
    if (pos < 0) return false;
    // Steps over the CRLF: at the top of the loop pos stands on the dashes of a delimiter.
    pos += 2;
  }
  QList<MultipartPart> out;
  for (;;) {
    pos += delim.size();
    if (body.mid(pos, 2) == "--") {
      *parts = out;
      return true;
    }
    while (pos < body.size() && (body.at(pos) == ' ' || body.at(pos) == '\t')) ++pos;
    if (body.mid(pos, 2) != "\r\n") return false;
    pos += 2;
    const qsizetype end = findDelimiter(body, nextDelim, pos);
    if (end < 0) return false;
    // The CRLF before the next delimiter belongs to that delimiter, so it is not part of the body.
    const QByteArray part = body.mid(pos, end - pos);
    MultipartPart p;
    // An empty line straight after the delimiter means a part without headers; there is no
    // CRLFCRLF to look for.
    if (part.startsWith("\r\n")) {
      p.body = part.mid(2);
    } else {
      const qsizetype headEnd = part.indexOf("\r\n\r\n");
      if (headEnd < 0 || !parseHeaderLines(part.left(headEnd), &p.headers)) return false;
      p.body = part.mid(headEnd + 4);
    }
    out.append(p);
    pos = end + 2;
  }
}

Response Limits::refuse(int status, const QByteArray& reason) const {
  Response r;
  if (refusal) {
    r = refusal(status, reason);
  } else {
    r.status = status;
    r.body = reason;
  }
  // A Connection header set by the refusal callback is kept rather than doubled.
  if (headerValue(r.headers, "Connection").isNull())
    r.headers.prepend(qMakePair(QByteArray("Connection"), QByteArray("close")));
  return r;
}

namespace {
// After a refusal the peer may still be sending the body it announced: its
// bytes are read and dropped for this long, so that closing with unread
// bytes (a reset) does not destroy the answer before the peer reads it.
constexpr int kLingerMs = 1000;
}  // namespace

Connection::Connection(QTcpSocket* socket, Handler handler, QObject* parent)
    : Connection(socket, std::move(handler), Limits(), parent) {}

// m_parser is built from m_limits, so m_limits must stay declared before it in the class.
Connection::Connection(QTcpSocket* socket, Handler handler, Limits limits, QObject* parent)
    : QObject(parent),
      m_socket(socket),
      m_handler(std::move(handler)),
      m_limits(std::move(limits)),
      m_parser(m_limits.maxHeaderBytes, m_limits.maxBodyBytes) {
  if (m_limits.bodyLimit) m_parser.setBodyLimit(m_limits.bodyLimit);
  socket->setParent(this);
  m_idle.setSingleShot(true);
  m_deadline.setSingleShot(true);
  connect(&m_idle, &QTimer::timeout, this, &Connection::onIdle);
  connect(&m_deadline, &QTimer::timeout, this, [this] { refuseAndClose(408, "request not complete in time"); });
  connect(socket, &QTcpSocket::readyRead, this, &Connection::onReadyRead);
  connect(socket, &QTcpSocket::bytesWritten, this, &Connection::touch);
  connect(socket, &QTcpSocket::disconnected, this, &QObject::deleteLater);
  touch();
  // Bytes that arrived before the connect raise no readyRead of their own. The call is queued so
  // that the handler never runs inside the constructor and a refusal made right after it comes
  // first.
  if (socket->bytesAvailable() > 0) QMetaObject::invokeMethod(this, &Connection::onReadyRead, Qt::QueuedConnection);
}

void Connection::touch() {
  // While a request waits for its answer the idle timer stays off, so a slow handler does not
  // count as a stalled peer.
  if (m_closing || m_busy || m_limits.idleMs <= 0) return;
  m_idle.start(m_limits.idleMs);
}

void Connection::onIdle() {
  if (m_busy || m_closing) return;
  if (m_parser.inRequest()) {
    refuseAndClose(408, "request not complete in time");
    return;
  }
  // Between requests there is nobody to answer, so the connection closes without a response.
  m_closing = true;
  m_socket->abort();
  deleteLater();
}

void Connection::refuseAndClose(int status, const QByteArray& reason) {
  if (m_closing) return;
  // Set before anything is written, so that signals raised from here on cannot serve or refuse
  // again; onReadyRead() then only drops bytes.
  m_closing = true;
  m_idle.stop();
  m_deadline.stop();
  m_socket->write(m_limits.refuse(status, reason).serialize());
  m_socket->readAll();
  // Closed once the peer closes or after the linger time, whichever is first.
  QTimer::singleShot(kLingerMs, this, [this] {
    m_socket->abort();
    deleteLater();
  });
}

void Connection::onReadyRead() {
  if (m_closing) {
    m_socket->readAll();
    return;
  }
  touch();
  // The result is not used: while busy, the bytes just wait in the parser, and otherwise
  // serveNext() asks for the state again.
  m_parser.feed(m_socket->readAll());
  serveNext();
}

void Connection::serveNext() {
  if (m_busy || m_closing) return;
  const RequestParser::State state = m_parser.feed(QByteArray());
  if (state == RequestParser::State::Error) {
    refuseAndClose(m_parser.errorStatus(), m_parser.errorText());
    return;
  }
  // The deadline is not restarted while it runs, so bytes that trickle in renew the idle time but
  // not this one.
  if (state != RequestParser::State::Complete) {
    // A request has begun: it must arrive whole in time.
    if (m_parser.inRequest() && m_limits.requestMs > 0 && !m_deadline.isActive()) m_deadline.start(m_limits.requestMs);
    return;
  }
  m_deadline.stop();
  const Request req = m_parser.takeRequest();
  // Must be set before the handler runs: it may answer at once, and answer() clears the flag. Set
  // afterwards, it would stay true and block the connection.
  m_busy = true;
  m_idle.stop();
  // The answer may come after the peer has left and this object is deleted; the guarded pointer is
  // then null and the answer is dropped.
  QPointer<Connection> self(this);
  // The responder answers this request only once; later calls do nothing.
  auto answered = std::make_shared<bool>(false);
  m_handler(req, [self, req, answered](const Response& resp) {
    if (*answered || !self) return;
    *answered = true;
    self->answer(req, resp);
  });
}

void Connection::answer(const Request& req, const Response& resp) {
  if (m_closing) return;
  m_socket->write(resp.serialize());
  // Cleared before touch(), which does nothing while busy.
  m_busy = false;
  touch();
  // HTTP/1.0 closes after one answer, even if the client asks to keep the connection.
  const bool close = req.header("Connection").toLower() == "close" || req.version == "HTTP/1.0" ||
                     headerValue(resp.headers, "Connection").toLower() == "close";
  if (close) {
    m_closing = true;
    m_idle.stop();
    // Unlike abort(), this lets the answer still in the write buffer go out first.
    m_socket->disconnectFromHost();
    return;
  }
  serveNext();
}

Acceptor::Acceptor(QTcpServer* server, Connection::Handler handler, Limits limits, int maxConnections, QObject* parent)
    : QObject(parent),
      m_server(server),
      m_handler(std::move(handler)),
      m_limits(std::move(limits)),
      m_max(maxConnections) {
  connect(server, &QTcpServer::pendingConnectionAvailable, this, &Acceptor::acceptPending);
}

void Acceptor::acceptPending() {
  // Takes all waiting sockets, since more than one may be pending when the signal arrives.
  while (QTcpSocket* socket = m_server->nextPendingConnection()) {
    // A refused connection is not counted in m_open: with a maximum of 2, the third gets 503 and
    // m_open stays 2.
    if (m_open >= m_max) {
      ++m_refused;
      (new Connection(socket, m_handler, m_limits, this))->refuseAndClose(503, "too many connections");
      continue;
    }
    ++m_open;
    auto* connection = new Connection(socket, m_handler, m_limits, this);
    // The slot is freed when the object is destroyed, not when closing starts, so a lingering
    // connection still counts.
    connect(connection, &QObject::destroyed, this, [this] { --m_open; });
  }
}

// The Acceptor is connected before listening starts and is a child of server, so it lives as long
// as server does.
bool listenOnLoopback(QTcpServer* server, quint16 port, const std::function<Response(const Request&)>& handle,
                      const Limits& limits, int maxConnections, QString* errorText) {
  new Acceptor(
      server, [handle](const Request& request, const Connection::Respond& respond) { respond(handle(request)); },
      limits, maxConnections, server);
  if (server->listen(QHostAddress::LocalHost, port)) return true;
  *errorText = server->errorString();
  return false;
}

}  // namespace halvo::httpcore
