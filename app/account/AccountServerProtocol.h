// The account server's request protocol.
//
// A request is the compact JSON text of an object, encrypted with AES-256-CBC
// (PKCS#7) under the account key and IV of halvo.ini, signed with
// HMAC-SHA256 of the ciphertext under the same key ("X-Signature", lowercase
// hex), the IV in clear in "X-Encryption-IV", and posted over HTTPS with the
// default TLS configuration (certificates verified, no error ignored). The
// reply is a plain JSON object; "ret" == "1" means success, otherwise
// "message" holds the reason.
//
// These are plain functions so the main window's request methods, the update
// check and the tests share one implementation. Nothing here logs a key, an
// IV, a request body or a reply body.
#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QMap>
#include <QNetworkRequest>
#include <QString>

class AccountServerProtocol {
 public:
  AccountServerProtocol() = delete;

  static constexpr int kTimeoutMs = 10000;
  static constexpr int kKeyBytes = 32;
  static constexpr int kIvBytes = 16;

  // "云端返回错误": the text of a late reply, a reply that is not a JSON
  // object and a reply without a string "ret".
  static QString cloudErrorText();

  struct Credentials {
    QByteArray key;  // 32 bytes
    QByteArray iv;   // 16 bytes
  };
  // Decodes the hex texts of the settings accountKey (64 digits) and
  // accountIV (32 digits). A missing value, a wrong length or a character that
  // is not a hex digit is refused with a text that names the setting (and
  // never shows the value).
  static bool decodeCredentials(const QString& keyHex, const QString& ivHex, Credentials* out, QString* errorText);
  // The same for the values in halvo.ini, read afresh.
  static bool credentialsFromSettings(Credentials* out, QString* errorText);

  // What travels: the ciphertext, its signature and the IV, both as
  // lowercase hex.
  struct Envelope {
    QByteArray body;
    QByteArray signatureHex;
    QByteArray ivHex;
  };
  // The request object as compact UTF-8 JSON.
  static QByteArray plaintext(const QJsonObject& request);
  static Envelope seal(const QJsonObject& request, const Credentials& credentials);
  // POST target "https://<serverIP>/<path>" with Content-Type
  // "application/json", "X-Signature" and "X-Encryption-IV".
  static QNetworkRequest networkRequest(const QString& serverIP, const QString& path, const Envelope& envelope);

  // A reply body: true and *reply set when it is a JSON object; otherwise
  // false and *errorText = cloudErrorText().
  static bool parseReply(const QByteArray& body, QJsonObject* reply, QString* errorText);

  // The whole exchange on the calling thread, waiting in a local event loop
  // for at most timeoutMs. True when a JSON object came back in time (it then
  // replaces reply, whatever its "ret"); false with errorText set otherwise:
  // the credential check's text (nothing is sent), the reply's error string
  // for a transport or HTTP failure, or cloudErrorText().
  static bool post(const QString& serverIP, const QString& path, const QJsonObject& request, QJsonObject& reply,
                   QString& errorText, int timeoutMs = kTimeoutMs);

  // Plain HTTP multipart/form-data post of fields (one part per entry, in key
  // order), neither encrypted nor signed. True with replyText = the reply
  // body when it finished in time without error.
  static bool postMultipart(const QString& serverIP, const QString& path, const QMap<QString, QString>& fields,
                            QString& replyText, int timeoutMs = kTimeoutMs);

  // The callers' convention on a reply object: true when "ret" is the string
  // "1"; otherwise false with errorText = cloudErrorText() ("ret" missing or
  // not a string) or the reply's "message".
  static bool succeeded(const QJsonObject& reply, QString* errorText);
  // A member read as text: empty when absent or not a string.
  static QString text(const QJsonObject& object, const QString& name);
};
