/*
 * Sets up the client side and the server side that the account tests share. The fixture makes a
 * random key and IV, writes them to the settings file the client reads, and hands the same pair to
 * a development server on a free local port, so both ends agree without a fixed secret. It also
 * adds the test CA to the process's default TLS configuration, which has to happen before a client
 * connects. Setup problems throw, so a test never runs against a half-built server.
 */
#include "AccountTestSupport.h"

#include "DevCrypto.h"
#include "Setting.h"

#include <QFile>
#include <QSettings>
#include <QSslCertificate>
#include <QSslKey>

#include <stdexcept>

namespace {
QByteArray readTlsFile(const char* name) {
  QFile f(QStringLiteral(HALVO_TEST_TLS_DIR "/") + QLatin1String(name));
  if (!f.open(QIODevice::ReadOnly)) throw std::runtime_error(std::string("missing test TLS file ") + name);
  return f.readAll();
}
}  // namespace

void trustTestCa() {
  // The default configuration belongs to the process, so the CA is added once however many
  // fixtures are built.
  static bool done = false;
  if (done) return;
  QSslConfiguration config = QSslConfiguration::defaultConfiguration();
  config.addCaCertificates(QSslCertificate::fromData(readTlsFile("ca.crt"), QSsl::Pem));
  QSslConfiguration::setDefaultConfiguration(config);
  done = true;
}

QSslConfiguration testServerTls(bool wrongName) {
  QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
  tls.setLocalCertificateChain(
      QSslCertificate::fromData(readTlsFile(wrongName ? "localhost.crt" : "server.crt"), QSsl::Pem));
  tls.setPrivateKey(QSslKey(readTlsFile(wrongName ? "localhost.key" : "server.key"), QSsl::Rsa, QSsl::Pem));
  tls.setPeerVerifyMode(QSslSocket::VerifyNone);
  return tls;
}

// An empty value removes the entry instead of storing an empty one, which lets a test act out a
// missing key or IV. The local QSettings writes its changes out when it is destroyed at the end of
// the function.
void writeAccountSecrets(const QString& keyHex, const QString& ivHex) {
  QSettings ini(Setting::instance()->m_iniPath, QSettings::IniFormat);
  const auto put = [&ini](const char* name, const QString& value) {
    const QString key = QStringLiteral("setting/") + QLatin1String(name);
    if (value.isEmpty())
      ini.remove(key);
    else
      ini.setValue(key, value);
  };
  put("accountKey", keyHex);
  put("accountIV", ivHex);
}

DevServerFixture::DevServerFixture() {
  trustTestCa();
  key = QByteArray::fromHex(halvo::devserver::randomHex(32));
  iv = QByteArray::fromHex(halvo::devserver::randomHex(16));
  writeAccountSecrets(QString::fromLatin1(key.toHex()), QString::fromLatin1(iv.toHex()));
  m_store = std::make_unique<halvo::devserver::AccountStore>(m_dir.filePath(QStringLiteral("accounts.json")));
  QString error;
  if (!m_store->open(&error)) throw std::runtime_error(error.toStdString());
  m_server = std::make_unique<halvo::devserver::DevAccountServer>(m_store.get(), key, iv);
  // Port 0 lets the system choose a free port; serverIP() reports the one it got, so it is only of
  // use after this call.
  if (!m_server->listen(testServerTls(), 0, &error)) throw std::runtime_error(error.toStdString());
}

DevServerFixture::~DevServerFixture() = default;

QString DevServerFixture::serverIP() const { return QStringLiteral("127.0.0.1:%1").arg(m_server->port()); }

// Returns the first seeded account with that role, or an empty account if there is none.
halvo::devserver::AccountStore::Account DevServerFixture::seeded(const QString& role) const {
  for (const auto& a : m_store->seededAccounts())
    if (a.role == role) return a;
  return {};
}

// Searches from the newest request back, so a path used several times gives its latest plaintext.
// The result is empty if the path was never decrypted.
QByteArray DevServerFixture::lastPlaintext(const QString& path) const {
  const auto& all = m_server->decryptedRequests();
  for (auto it = all.crbegin(); it != all.crend(); ++it)
    if (it->first == path) return it->second;
  return {};
}
