// The server side of the account protocol's crypto: the signature check and
// the decryption of a request body.
#pragma once

#include <QByteArray>

namespace halvo::devserver {

// True when signatureHex is 64 hex digits naming HMAC-SHA256(body, key). The
// digests are compared in constant time.
bool signatureMatches(const QByteArray& body, const QByteArray& signatureHex, const QByteArray& key);

// AES-256-CBC decryption with PKCS#7 padding; false on a wrong key or IV
// length, a body that is not whole blocks, or bad padding.
bool aesDecrypt(const QByteArray& cipher, const QByteArray& key, const QByteArray& iv, QByteArray* plain);

// Lowercase hex of n random bytes from the system's generator.
QByteArray randomHex(int bytes);

}  // namespace halvo::devserver
