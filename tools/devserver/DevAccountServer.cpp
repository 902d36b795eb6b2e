/*
 * Sorts requests by path and answers them. bodyLimit() picks a size bound from the request head,
 * and handle() later dispatches the complete request over the same paths. Account requests go
 * through handleAccount(), which checks signature, IV and JSON in turn before config(),
 * UpdateRoutes or the AccountStore replies; the two picture steps decode their bodies themselves.
 * The store is not owned here and has to outlive the server's last request. listen() hands
 * m_limits on, so setLimits() belongs before it.
 */
#include "DevAccountServer.h"

#include "DevCrypto.h"
#include "ZorvBase.h"

#include <QBuffer>
#include <QImage>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSslServer>
#include <QSslSocket>

namespace halvo::devserver {

namespace {

// Has the shape of AccountStore's refusals, with an HTTP error status in addition.
httpcore::Response refusal(int status, const QString& message) {
  return httpcore::jsonResponse(status, QJsonObject{{"ret", "0"}, {"message", message}});
}

// The name parameter of a part's Content-Disposition header.
QByteArray partName(const httpcore::MultipartPart& part) {
  // The name must follow the start of the header or a semicolon, which keeps filename= from
  // matching. For form-data; filename="a.jpg"; name="file" the result is file, not a.jpg.
  static const QRegularExpression re(QStringLiteral("(?:^|;)\\s*name=\"([^\"]*)\""));
  const auto m = re.match(QString::fromUtf8(part.header("Content-Disposition")));
  return m.hasMatch() ? m.captured(1).toUtf8() : QByteArray();
}

}  // namespace

DevAccountServer::DevAccountServer(AccountStore* store, QByteArray key, QByteArray iv, QObject* parent)
    : QObject(parent), m_store(store), m_key(std::move(key)), m_iv(std::move(iv)) {}

DevAccountServer::~DevAccountServer() = default;

qsizetype DevAccountServer::bodyLimit(const httpcore::Request& head) {
  // mid(1) drops the leading slash, so "/user/login" is compared as "user/login".
  const QString path = QString::fromUtf8(head.path()).mid(1);
  // These tests mirror the dispatch in handle(). An endpoint added only there would be held to the
  // 64 KiB of kOtherBodyBytes.
  if (path == "basic_blackwhite" || path == "body_shaping") return kPhotoBodyBytes;
  if (AccountStore::isAccountPath(path) || path == "app/config" || path == "config/client_get" ||
      path == UpdateRoutes::kCheckPath)
    return kAccountBodyBytes;
  return kOtherBodyBytes;
}

httpcore::Limits DevAccountServer::limits() {
  httpcore::Limits l;
  l.bodyLimit = &DevAccountServer::bodyLimit;
  l.idleMs = 5000;
  // At this bound, 32 MiB need a link of roughly 4.5 Mbit/s.
  l.requestMs = 60000;  // a photo of kPhotoBodyBytes over a slow link
  // Gives the HTTP core's own refusals the same JSON form as those made in this class.
  l.refusal = [](int status, const QByteArray& reason) { return refusal(status, QString::fromUtf8(reason)); };
  return l;
}

bool DevAccountServer::listen(const QSslConfiguration& tls, quint16 port, QString* errorText) {
  // A repeated call replaces the earlier server; on the first call the pointer is null and the
  // delete does nothing.
  delete m_server;
  m_server = new QSslServer(this);
  m_server->setSslConfiguration(tls);
  // A client that never finishes its handshake is dropped too.
  m_server->setHandshakeTimeout(kHandshakeMs);
  // Counted when encryption starts, so a client that goes on to reject the certificate is
  // included.
  connect(m_server, &QSslServer::startedEncryptionHandshake, this, [this] { ++m_connections; });
  return httpcore::listenOnLoopback(
      m_server, port, [this](const httpcore::Request& request) { return handle(request); }, m_limits, kMaxConnections,
      errorText);
}

// Asks the server object instead of remembering listen()'s argument, so after a request for port 0
// this is the port the system chose.
quint16 DevAccountServer::port() const { return m_server ? m_server->serverPort() : 0; }

QString DevAccountServer::baseUrl() const { return QStringLiteral("https://127.0.0.1:%1").arg(port()); }

httpcore::Response DevAccountServer::handle(const httpcore::Request& request) {
  const QString path = QString::fromUtf8(request.path()).mid(1);
  // Has to precede the POST test, which would turn the download away with 405. A POST to this path
  // matches nothing below and gets 404.
  if (path == UpdateRoutes::kArchivePath && request.method == "GET") return m_updates.archive();
  if (request.method != "POST") return refusal(405, QStringLiteral("只接受 POST"));
  if (path == "basic_blackwhite") return blackwhite(request);
  if (path == "body_shaping") return bodyShaping(request);
  if (AccountStore::isAccountPath(path) || path == "app/config" || path == "config/client_get" ||
      path == UpdateRoutes::kCheckPath)
    return handleAccount(path, request);
  return refusal(404, QStringLiteral("未知的请求"));
}

httpcore::Response DevAccountServer::handleAccount(const QString& path, const httpcore::Request& request) {
  // The signature covers the encrypted body, so it is checked first and a body without a valid one
  // is never decrypted or parsed.
  if (!signatureMatches(request.body, request.header("X-Signature"), m_key))
    return refusal(401, QStringLiteral("签名无效"));
  // Compared as decoded bytes, so the case of the hex digits does not matter.
  if (QByteArray::fromHex(request.header("X-Encryption-IV")) != m_iv) return refusal(400, QStringLiteral("IV 不匹配"));
  QByteArray plain;
  if (!aesDecrypt(request.body, m_key, m_iv, &plain)) return refusal(400, QStringLiteral("无法解密"));
  QJsonParseError error;
  const QJsonDocument doc = QJsonDocument::fromJson(plain, &error);
  if (error.error != QJsonParseError::NoError || !doc.isObject())
    return refusal(400, QStringLiteral("请求不是 JSON 对象"));
  // Recorded once the body has proved to be a JSON object but before it is answered, so requests
  // the store refuses are kept too. The 101st entry pushes out the oldest.
  m_decrypted.append({path, plain});
  if (m_decrypted.size() > kKeptRequests) m_decrypted.removeFirst();
  if (path == "app/config" || path == "config/client_get") return httpcore::jsonResponse(200, config(path));
  if (path == UpdateRoutes::kCheckPath) return httpcore::jsonResponse(200, m_updates.check(baseUrl(), doc.object()));
  // A refusal by the store also travels with status 200; the client has to read "ret".
  return httpcore::jsonResponse(200, m_store->handle(path, doc.object()));
}

QJsonObject DevAccountServer::config(const QString& path) const {
  // Built anew for each request, so the addresses carry the port actually in use.
  const QString blackwhite = baseUrl() + "/basic_blackwhite";
  const QString bodyShaping = baseUrl() + "/body_shaping";
  // The basic, beauty and highlight/shadow steps have no stand-in here; the
  // colour balance is left to the client's default endpoint.
  if (path == "config/client_get")
    return QJsonObject{{"ret", "1"}, {"basic_process_url", ""}, {"beauty_url", ""}, {"body_shaping_url", bodyShaping}};
  return QJsonObject{{"ret", "1"},
                     {"m_basic_process_url", ""},
                     {"m_beauty_url", ""},
                     {"m_body_shaping_url", bodyShaping},
                     {"m_basic_shadow_highlight_url", ""},
                     {"m_basic_blackwhite_url", blackwhite},
                     {"m_basic_color_balance", ""}};
}

httpcore::Response DevAccountServer::blackwhite(const httpcore::Request& request) const {
  const QJsonObject r = QJsonDocument::fromJson(request.body).object();
  QImage image = QImage::fromData(QByteArray::fromBase64(r.value("base64_encoded_image").toString().toLatin1()));
  // One test covers several cases: a body that is not JSON, a missing member and bytes in no known
  // image format all end as a null image.
  if (image.isNull()) return refusal(400, QStringLiteral("图片无效"));
  // ARGB32 is B, G, R, A in memory on little-endian machines: the BGRA the
  // library works on.
  image = image.convertToFormat(QImage::Format_ARGB32);
  // An amount that is missing or not a whole number counts as 0.
  const auto v = [&r](const char* k) { return r.value(QLatin1String(k)).toInt(); };
  // The pixels are changed in place, and the same image is encoded below. The row length is passed
  // separately from the width because it is counted in bytes: at least 4 per pixel.
  const int status =
      f_QJ_ImgBase_Blackwhite(image.bits(), image.width(), image.height(), int(image.bytesPerLine()), v("kRed"),
                              v("kGreen"), v("kBlue"), v("kYellow"), v("kCyan"), v("kMagenta"));
  if (status != 0) return refusal(500, QStringLiteral("黑白处理失败"));
  QByteArray jpeg;
  QBuffer buffer(&jpeg);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "JPG");
  return httpcore::jsonResponse(200, QJsonObject{{"image", QString::fromLatin1(jpeg.toBase64())}});
}

httpcore::Response DevAccountServer::bodyShaping(const httpcore::Request& request) const {
  QList<httpcore::MultipartPart> parts;
  if (!httpcore::splitMultipart(request.header("Content-Type"), request.body, &parts))
    return refusal(400, QStringLiteral("表单无效"));
  for (const auto& part : parts) {
    // Other form fields are skipped and the first part named "file" is answered; a form without
    // one reaches the refusal after the loop.
    if (partName(part) != "file") continue;
    // A stand-in: the picture comes back unchanged.
    httpcore::Response r;
    r.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("image/jpeg")));
    r.body = part.body;
    return r;
  }
  return refusal(400, QStringLiteral("缺少图片"));
}

}  // namespace halvo::devserver
