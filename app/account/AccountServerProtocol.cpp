/*
 * Encrypts and signs a JSON request, posts it, and turns the answer into a JSON object or an error
 * text. post() runs the chain: the settings are decoded into credentials, seal() builds the
 * envelope, networkRequest() carries its signature and IV as headers, and parseReply() reads the
 * body. A true result from post() says nothing about the server's verdict, which succeeded() reads
 * from the object afterwards. postMultipart() is a separate path that uses neither credentials nor
 * JSON.
 */
#include "AccountServerProtocol.h"

#include "RemoteProcessApi.h"
#include "Setting.h"
#include "Utils.h"

#include <QHttpMultiPart>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QUrl>

namespace {

bool isHexOfLength(const QString& text, int digits) {
  if (text.size() != digits) return false;
  for (QChar c : text) {
    const char16_t u = c.unicode();
    // The ranges are spelled out because QChar's own digit test also accepts digits of other
    // scripts. QByteArray::fromHex skips characters it doesn't know instead of failing, so a bad
    // one must be caught here or the decoded key would come out short.
    if (!((u >= '0' && u <= '9') || (u >= 'a' && u <= 'f') || (u >= 'A' && u <= 'F'))) return false;
  }
  return true;
}

QString settingRefused(const char* name, int digits) {
  return QStringLiteral("halvo.ini 的设置 %1 缺失或无效(需要 %2 位十六进制数字)").arg(QLatin1String(name)).arg(digits);
}

}  // namespace

QString AccountServerProtocol::cloudErrorText() { return QStringLiteral("云端返回错误"); }

bool AccountServerProtocol::decodeCredentials(const QString& keyHex, const QString& ivHex, Credentials* out,
                                              QString* errorText) {
  // Two digits make one byte, so 32 key bytes need 64 digits. Both texts are checked before either
  // is decoded, which leaves *out untouched on refusal.
  if (!isHexOfLength(keyHex, 2 * kKeyBytes)) {
    *errorText = settingRefused("accountKey", 2 * kKeyBytes);
    return false;
  }
  if (!isHexOfLength(ivHex, 2 * kIvBytes)) {
    *errorText = settingRefused("accountIV", 2 * kIvBytes);
    return false;
  }
  out->key = QByteArray::fromHex(keyHex.toLatin1());
  out->iv = QByteArray::fromHex(ivHex.toLatin1());
  return true;
}

bool AccountServerProtocol::credentialsFromSettings(Credentials* out, QString* errorText) {
  Setting* s = Setting::instance();
  return decodeCredentials(s->getAccountKey(), s->getAccountIV(), out, errorText);
}

QByteArray AccountServerProtocol::plaintext(const QJsonObject& request) {
  return QJsonDocument(request).toJson(QJsonDocument::Compact);
}

AccountServerProtocol::Envelope AccountServerProtocol::seal(const QJsonObject& request,
                                                            const Credentials& credentials) {
  Envelope e;
  e.body = Utils::aesEncrypt(plaintext(request), credentials.key, credentials.iv);
  // The signature covers the ciphertext, not the JSON, so the body must be final before this line;
  // changing it later would invalidate the signature.
  e.signatureHex = Utils::generateHmac(e.body, credentials.key).toHex();
  e.ivHex = credentials.iv.toHex();
  return e;
}

QNetworkRequest AccountServerProtocol::networkRequest(const QString& serverIP, const QString& path,
                                                      const Envelope& envelope) {
  QNetworkRequest request(QUrl(QStringLiteral("https://%1/%2").arg(serverIP, path)));
  request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
  request.setRawHeader("X-Signature", envelope.signatureHex);
  request.setRawHeader("X-Encryption-IV", envelope.ivHex);
  return request;
}

bool AccountServerProtocol::parseReply(const QByteArray& body, QJsonObject* reply, QString* errorText) {
  QJsonParseError error;
  const QJsonDocument doc = QJsonDocument::fromJson(body, &error);
  // Valid JSON alone is not enough: "[1]" parses without error but is refused as an array, and an
  // empty body is already a parse error.
  if (error.error != QJsonParseError::NoError || !doc.isObject()) {
    *errorText = cloudErrorText();
    return false;
  }
  *reply = doc.object();
  return true;
}

bool AccountServerProtocol::post(const QString& serverIP, const QString& path, const QJsonObject& request,
                                 QJsonObject& reply, QString& errorText, int timeoutMs) {
  // A key or IV of another length must never encrypt or sign anything:
  // refuse before a connection is opened.
  Credentials credentials;
  if (!credentialsFromSettings(&credentials, &errorText)) return false;
  const Envelope envelope = seal(request, credentials);

  QNetworkAccessManager manager;  // this request's own: no connection is reused
  QNetworkReply* netReply = manager.post(networkRequest(serverIP, path, envelope), envelope.body);
  // The reply is the manager's child: both end with this call.
  if (!halvo::remote::waitForReply(netReply, timeoutMs)) {
    netReply->abort();
    errorText = cloudErrorText();
    return false;
  }
  // Qt also reports HTTP error statuses such as 404 here, so the body of such a reply is never
  // parsed, even if it holds JSON.
  if (netReply->error() != QNetworkReply::NoError) {
    errorText = netReply->errorString();
    return false;
  }
  QJsonObject object;
  if (!parseReply(netReply->readAll(), &object, &errorText)) return false;
  // Assigned last, so the caller's object keeps its old content on every failure.
  reply = object;
  return true;
}

bool AccountServerProtocol::postMultipart(const QString& serverIP, const QString& path,
                                          const QMap<QString, QString>& fields, QString& replyText, int timeoutMs) {
  QNetworkAccessManager manager;
  auto* form = new QHttpMultiPart(QHttpMultiPart::FormDataType);
  for (auto it = fields.constBegin(); it != fields.constEnd(); ++it) {
    QHttpPart part;
    part.setHeader(QNetworkRequest::ContentDispositionHeader, QStringLiteral("form-data; name=\"%1\"").arg(it.key()));
    part.setBody(it.value().toUtf8());
    form->append(part);
  }
  QNetworkReply* netReply =
      manager.post(QNetworkRequest(QUrl(QStringLiteral("http://%1/%2").arg(serverIP, path))), form);
  // The form must live until the upload is finished, since the manager reads from it while
  // sending. As a child of the reply, itself a child of the manager, it is freed when this call
  // returns.
  form->setParent(netReply);
  if (!halvo::remote::waitForReply(netReply, timeoutMs)) {
    netReply->abort();
    return false;
  }
  if (netReply->error() != QNetworkReply::NoError) {
    qDebug().noquote() << "reply->errorString() " << netReply->errorString();
    return false;
  }
  // The body is handed to the caller only: it is not written to the log.
  replyText = QString::fromUtf8(netReply->readAll());
  return true;
}

bool AccountServerProtocol::succeeded(const QJsonObject& reply, QString* errorText) {
  const QJsonValue ret = reply.value(QStringLiteral("ret"));
  // The type matters: {"ret":1} holds a number and gets the generic text, while
  // {"ret":"0","message":"x"} fails with "x". Without a "message" the error text is empty.
  if (!ret.isString()) {
    *errorText = cloudErrorText();
    return false;
  }
  if (ret.toString() == QStringLiteral("1")) return true;
  *errorText = text(reply, QStringLiteral("message"));
  return false;
}

QString AccountServerProtocol::text(const QJsonObject& object, const QString& name) {
  return object.value(name).toString();
}
