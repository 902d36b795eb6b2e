// TLS and account-server helpers of the program's tests: the tests' own
// development CA (made at build time by scripts/make-dev-certs.sh), added to
// the client's default TLS configuration with verification left on, and the
// development account server run on an ephemeral port of this thread.
#pragma once

#include "AccountStore.h"
#include "DevAccountServer.h"

#include <QByteArray>
#include <QSslConfiguration>
#include <QString>
#include <QTemporaryDir>

#include <memory>

// Adds the tests' CA to QSslConfiguration::defaultConfiguration (once).
void trustTestCa();
// A server configuration with the certificate for 127.0.0.1 and localhost;
// with wrongName, one issued by the same CA for localhost only, which a
// client connecting to 127.0.0.1 must refuse.
QSslConfiguration testServerTls(bool wrongName = false);

// Writes accountKey and accountIV into the program's halvo.ini; an empty text
// removes the key.
void writeAccountSecrets(const QString& keyHex, const QString& ivHex);

class DevServerFixture {
 public:
  // A fresh, seeded store in a temporary folder, a random key and IV (also
  // written to halvo.ini), listening on a free port.
  DevServerFixture();
  ~DevServerFixture();

  halvo::devserver::DevAccountServer& server() { return *m_server; }
  halvo::devserver::AccountStore& store() { return *m_store; }
  QString serverIP() const;  // "127.0.0.1:<port>"
  // The seeded account of role ("administrator", "distributor", "user").
  halvo::devserver::AccountStore::Account seeded(const QString& role) const;
  // Plaintext of the latest decrypted request to path (empty when none).
  QByteArray lastPlaintext(const QString& path) const;

  QByteArray key;
  QByteArray iv;

 private:
  QTemporaryDir m_dir;
  std::unique_ptr<halvo::devserver::AccountStore> m_store;
  std::unique_ptr<halvo::devserver::DevAccountServer> m_server;
};
