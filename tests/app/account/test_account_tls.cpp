// The account client's TLS checks against the loopback peer: certificates
// made by the test (a CA the client trusts, one it does not) for 127.0.0.1.
// Only a current certificate from a trusted CA is accepted; with any other
// the request never reaches the peer.
#include "AccountServerProtocol.h"
#include "AccountTestSupport.h"
#include "DevCrypto.h"
#include "LoopbackHttpServer.h"
#include "test_certificates.h"

#include <QSslCertificate>
#include <QSslKey>
#include <gtest/gtest.h>

namespace {

using zorv::test::kDay;
using zorv::test::Pem;

// Builds the peer's side of the connection. The leaf has to come first in the chain with its
// issuer after it; a null issuer means a self-signed certificate that stands alone. The key is
// loaded as EC, so the leaf must have an EC key.
QSslConfiguration serverTls(const Pem& leaf, const Pem* issuer) {
  QList<QSslCertificate> chain{QSslCertificate(QByteArray::fromStdString(leaf.certificate), QSsl::Pem)};
  if (issuer) chain.append(QSslCertificate(QByteArray::fromStdString(issuer->certificate), QSsl::Pem));
  QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
  tls.setLocalCertificateChain(chain);
  tls.setPrivateKey(QSslKey(QByteArray::fromStdString(leaf.key), QSsl::Ec, QSsl::Pem));
  // Concerns only the peer, which asks the client for no certificate. The client's check of the
  // peer is what the test is about and stays on.
  tls.setPeerVerifyMode(QSslSocket::VerifyNone);
  return tls;
}

TEST(AccountTls, OnlyACurrentCertificateFromATrustedAuthorityIsAccepted) {
  // No DevServerFixture is used here, so the test writes a valid key and IV itself. Without them
  // post() would refuse every case before TLS came into play.
  writeAccountSecrets(QString::fromLatin1(halvo::devserver::randomHex(32)),
                      QString::fromLatin1(halvo::devserver::randomHex(16)));
  const Pem trusted = zorv::test::certificateAuthority("halvo test CA (trusted)");
  const Pem untrusted = zorv::test::certificateAuthority("halvo test CA (not trusted)");
  QSslConfiguration client = QSslConfiguration::defaultConfiguration();
  // Only this authority joins the client's list; the other is made the same way but never added.
  // The change applies to the default configuration of the whole process.
  client.addCaCertificates({QSslCertificate(QByteArray::fromStdString(trusted.certificate), QSsl::Pem)});
  QSslConfiguration::setDefaultConfiguration(client);

  // Validity is given as offsets from now: the expired leaf ran from 20 days ago to yesterday, the
  // early one starts tomorrow. Both come from the trusted authority, so the dates are their only
  // flaw.
  const struct {
    const char* name;
    Pem leaf;
    const Pem* issuer;
    bool accepted;
  } cases[] = {
      {"current, trusted authority", zorv::test::serverCertificate(trusted), &trusted, true},
      {"authority not trusted", zorv::test::serverCertificate(untrusted), &untrusted, false},
      {"expired", zorv::test::serverCertificate(trusted, -20 * kDay, -kDay), &trusted, false},
      {"not yet valid", zorv::test::serverCertificate(trusted, kDay, 20 * kDay), &trusted, false},
      {"self-signed", zorv::test::selfSignedCertificate(), nullptr, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new peer for each case starts its request count at zero, so the check below needs no
    // difference.
    LoopbackHttpServer peer(serverTls(c.leaf, c.issuer));
    peer.setScenario(LoopbackHttpServer::Scenario::reply(R"({"ret":"1"})"));
    QJsonObject reply;
    QString error;
    const bool ok = AccountServerProtocol::post(QStringLiteral("127.0.0.1:%1").arg(peer.port()), "admin/login",
                                                QJsonObject{}, reply, error);
    EXPECT_EQ(ok, c.accepted) << error.toStdString();
    EXPECT_EQ(peer.requests().size(), c.accepted ? 1 : 0);
    if (!c.accepted) {
      EXPECT_FALSE(error.isEmpty());
    }
  }
}

}  // namespace
