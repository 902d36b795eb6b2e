/*
 * Checks and decrypts request bodies with OpenSSL and produces random hex text. The functions
 * share no state, and bad input or a failed library call shows only in the return value, without a
 * reason.
 */
#include "DevCrypto.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <memory>

namespace halvo::devserver {

namespace {
bool isHex(const QByteArray& text) {
  for (char c : text)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) return false;
  return true;
}
}  // namespace

bool signatureMatches(const QByteArray& body, const QByteArray& signatureHex, const QByteArray& key) {
  // QByteArray::fromHex skips characters that are not hex digits, so they are ruled out
  // beforehand. 64 digits then decode to exactly the 32 bytes compared below.
  if (signatureHex.size() != 64 || !isHex(signatureHex) || key.isEmpty()) return false;
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (!HMAC(EVP_sha256(), key.constData(), int(key.size()), reinterpret_cast<const unsigned char*>(body.constData()),
            size_t(body.size()), digest, &length) ||
      length != 32)
    return false;
  const QByteArray claimed = QByteArray::fromHex(signatureHex);
  return CRYPTO_memcmp(digest, claimed.constData(), 32) == 0;
}

bool aesDecrypt(const QByteArray& cipher, const QByteArray& key, const QByteArray& iv, QByteArray* plain) {
  if (key.size() != 32 || iv.size() != 16 || cipher.isEmpty() || cipher.size() % 16 != 0) return false;
  std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
  if (!ctx) return false;
  // Leaves one block more than the input, the room OpenSSL asks for when decrypting with padding.
  QByteArray out(cipher.size() + 16, Qt::Uninitialized);
  auto* dst = reinterpret_cast<unsigned char*>(out.data());
  int n = 0, tail = 0;
  if (EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_cbc(), nullptr, reinterpret_cast<const unsigned char*>(key.constData()),
                         reinterpret_cast<const unsigned char*>(iv.constData())) != 1 ||
      EVP_DecryptUpdate(ctx.get(), dst, &n, reinterpret_cast<const unsigned char*>(cipher.constData()),
                        int(cipher.size())) != 1 ||
      EVP_DecryptFinal_ex(ctx.get(), dst + n, &tail) != 1)
    return false;
  // Cuts off the padding: 20 bytes of text arrive as 32, Update yields n = 16 and Final tail = 4.
  out.resize(n + tail);
  *plain = out;
  return true;
}

// The text is twice as long as the byte count, or empty when the generator fails.
QByteArray randomHex(int bytes) {
  QByteArray raw(bytes, Qt::Uninitialized);
  if (RAND_bytes(reinterpret_cast<unsigned char*>(raw.data()), bytes) != 1) return {};
  return raw.toHex();
}

}  // namespace halvo::devserver
