// halvo-devserver: the development account server.
//
//   halvo-devserver --settings <halvo.ini> --cert <server.crt> --key <server.key>
//                   [--store <accounts.json>] [--port <n>]
//                   [--update <archive> --update-version <version>]
//
// The request key and IV are read from the settings file the program uses
// (group "setting", accountKey and accountIV), never from the command line.
// Port 0 picks a free port; the first line printed names the address.
#include "AccountStore.h"
#include "DevAccountServer.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QSettings>
#include <QSslCertificate>
#include <QSslKey>
#include <QTextStream>

#include <cstdio>

namespace {
// Returns 1 so that main can end with "return fail(...)". Errors go to stderr, which leaves the
// first line of stdout for the address.
int fail(const QString& text) {
  std::fprintf(stderr, "halvo-devserver: %s\n", qPrintable(text));
  return 1;
}
// A file that cannot be opened reads as empty; main notices this later, as an empty certificate
// list or a null key.
QByteArray readFile(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
// Accepts exactly 2 * bytes hex digits and leaves out untouched otherwise. QByteArray::fromHex
// skips characters that are not hex digits, so without the digit test a mistyped key would decode
// to fewer bytes instead of being refused.
bool hexOf(const QString& text, int bytes, QByteArray* out) {
  static const QString digits = QStringLiteral("0123456789abcdefABCDEF");
  if (text.size() != 2 * bytes) return false;
  for (QChar c : text)
    if (!digits.contains(c)) return false;
  *out = QByteArray::fromHex(text.toLatin1());
  return true;
}
}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QCommandLineParser parser;
  parser.setApplicationDescription(QStringLiteral("halvo development account server (HTTPS on 127.0.0.1)"));
  parser.addHelpOption();
  const QCommandLineOption settingsOpt("settings", "halvo.ini holding accountKey and accountIV.", "file");
  const QCommandLineOption certOpt("cert", "Server certificate (PEM).", "file");
  const QCommandLineOption keyOpt("key", "Server private key (PEM).", "file");
  const QCommandLineOption storeOpt("store", "Account store (JSON, created and seeded when missing).", "file",
                                    "devserver-accounts.json");
  const QCommandLineOption portOpt("port", "Port on 127.0.0.1 (0 = any free port).", "n", "8443");
  const QCommandLineOption updateOpt("update", "Archive offered by app/update (none when not set).", "file");
  const QCommandLineOption updateVersionOpt("update-version", "Version the archive brings.", "version", "1.0.0.06");
  parser.addOptions({settingsOpt, certOpt, keyOpt, storeOpt, portOpt, updateOpt, updateVersionOpt});
  // process() itself ends the program for --help and for unknown options, so the checks below see
  // only a well-formed command line.
  parser.process(app);
  if (!parser.isSet(settingsOpt) || !parser.isSet(certOpt) || !parser.isSet(keyOpt))
    return fail(QStringLiteral("--settings, --cert and --key are required (see --help)"));

  // A missing file raises no error here: its values come back empty and fail the length test in
  // hexOf.
  QSettings ini(parser.value(settingsOpt), QSettings::IniFormat);
  QByteArray key, iv;
  if (!hexOf(ini.value("setting/accountKey").toString(), 32, &key))
    return fail(QStringLiteral("accountKey in %1 must be 64 hex digits").arg(parser.value(settingsOpt)));
  if (!hexOf(ini.value("setting/accountIV").toString(), 16, &iv))
    return fail(QStringLiteral("accountIV in %1 must be 32 hex digits").arg(parser.value(settingsOpt)));

  // The file may hold a chain of several certificates. The key is read as RSA, so a PEM key of
  // another type comes out null and stops the start.
  const auto certs = QSslCertificate::fromData(readFile(parser.value(certOpt)), QSsl::Pem);
  const QSslKey privateKey(readFile(parser.value(keyOpt)), QSsl::Rsa, QSsl::Pem);
  if (certs.isEmpty() || privateKey.isNull()) return fail(QStringLiteral("cannot read the certificate or its key"));
  QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
  tls.setLocalCertificateChain(certs);
  tls.setPrivateKey(privateKey);
  tls.setPeerVerifyMode(QSslSocket::VerifyNone);  // clients are not asked for certificates

  halvo::devserver::AccountStore store(parser.value(storeOpt));
  QString error;
  if (!store.open(&error)) return fail(error);
  bool portOk = false;
  // Kept as uint until the range is checked: 70000 cast straight to quint16 would become port
  // 4464. Negative or non-numeric text fails in toUInt.
  const uint port = parser.value(portOpt).toUInt(&portOk);
  if (!portOk || port > 65535) return fail(QStringLiteral("bad port"));
  // Declared after store, so it is destroyed first and the address it is given stays valid for its
  // whole life.
  halvo::devserver::DevAccountServer server(&store, key, iv);
  // Without --update, a given --update-version has no effect.
  if (parser.isSet(updateOpt)) server.updates().setArchive(parser.value(updateOpt), parser.value(updateVersionOpt));
  if (!server.listen(tls, quint16(port), &error)) return fail(error);

  QTextStream out(stdout);
  out << "halvo development account server on " << server.baseUrl() << "\n";
  out << "seeded accounts (role, phone, password):\n";
  for (const auto& a : store.seededAccounts()) out << "  " << a.role << "  " << a.phone << "  " << a.password << "\n";
  // exec() blocks until the program quits, so without the flush the address could stay in the
  // stream's buffer.
  out.flush();
  return app.exec();
}
