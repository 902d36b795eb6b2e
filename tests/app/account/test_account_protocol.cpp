// The account protocol against real HTTPS peers on 127.0.0.1: the
// development account server (which decrypts and checks what the client
// sends) and the loopback peer (which answers with scripted replies).
#include "AccountServerProtocol.h"
#include "AccountTestSupport.h"
#include "DevCrypto.h"
#include "LoopbackHttpServer.h"
#include "PicPro.h"
#include "RemoteProcessApi.h"
#include "Setting.h"

#include <QEventLoop>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>

#include <gtest/gtest.h>

namespace {

using P = AccountServerProtocol;

// Building dev also writes a fresh key and IV to the settings file. Tests that talk to the
// loopback peer need that as well, since post() refuses to send without a valid pair.
class AccountProtocolTest : public ::testing::Test {
 protected:
  DevServerFixture dev;
};

TEST_F(AccountProtocolTest, ServerDecryptsTheCompactPlaintextAndAnswers) {
  const auto admin = dev.seeded("administrator");
  const QJsonObject request{{"phone", admin.phone}, {"password", admin.password}};
  QJsonObject reply;
  QString error;
  ASSERT_TRUE(P::post(dev.serverIP(), "admin/login", request, reply, error)) << error.toStdString();
  EXPECT_EQ(reply.value("ret").toString(), "1");
  // The password stands before the phone although the request names the phone first: QJsonObject
  // sorts its keys, and the check covers the exact bytes, with no spaces between members.
  EXPECT_EQ(dev.lastPlaintext("admin/login"), QByteArray("{\"password\":\"") + admin.password.toUtf8() +
                                                  "\",\"phone\":\"" + admin.phone.toUtf8() + "\"}");

  // Chinese text travels as UTF-8 inside the ciphertext.
  const QJsonObject chinese{{"name", QStringLiteral("经销商")}, {"phone", "13912345678"}, {"password", "pw"}};
  ASSERT_TRUE(P::post(dev.serverIP(), "register/distributor", chinese, reply, error));
  EXPECT_EQ(dev.lastPlaintext("register/distributor"),
            QStringLiteral("{\"name\":\"经销商\",\"password\":\"pw\",\"phone\":\"13912345678\"}").toUtf8());
}

// PKCS#7 adds between 1 and 16 bytes, never none. So 2 bytes of text get 14 more and 15 bytes get
// 1, both making 16, while 16 bytes get a whole further block and make 32.
TEST_F(AccountProtocolTest, CiphertextIsWholeBlocksOfPkcs7) {
  P::Credentials c{dev.key, dev.iv};
  struct Case {
    QJsonObject request;
    qsizetype plainBytes, cipherBytes;
  } cases[] = {
      {QJsonObject{}, 2, 16},                    // {}
      {QJsonObject{{"a", "1234567"}}, 15, 16},   // {"a":"1234567"}
      {QJsonObject{{"a", "12345678"}}, 16, 32},  // exactly one block of text
  };
  for (const auto& c2 : cases) {
    EXPECT_EQ(P::plaintext(c2.request).size(), c2.plainBytes);
    const auto e = P::seal(c2.request, c);
    EXPECT_EQ(e.body.size(), c2.cipherBytes);
    QByteArray plain;
    // Opens the body with the development server's own decryption, so the client's sealing is
    // checked against separate code and not only against itself.
    ASSERT_TRUE(halvo::devserver::aesDecrypt(e.body, dev.key, dev.iv, &plain));
    EXPECT_EQ(plain, P::plaintext(c2.request));
    // The signature is checked over the ciphertext, not the plaintext, with the same key that
    // encrypted it.
    EXPECT_TRUE(halvo::devserver::signatureMatches(e.body, e.signatureHex, dev.key));
  }
}

TEST_F(AccountProtocolTest, HeadersCarryTheSameIvAndAFreshSignature) {
  trustTestCa();
  // The loopback peer is used here because it keeps the raw headers of each request and replies
  // from a script, without decrypting anything.
  LoopbackHttpServer peer(testServerTls());
  peer.setScenario(LoopbackHttpServer::Scenario::reply(R"({"ret":"1"})"));
  const QString ip = QStringLiteral("127.0.0.1:%1").arg(peer.port());
  QJsonObject reply;
  QString error;
  ASSERT_TRUE(P::post(ip, "user/login", QJsonObject{{"phone", "1"}}, reply, error)) << error.toStdString();
  // A different phone gives a different ciphertext, which is what makes the second signature
  // differ while key and IV stay the same.
  ASSERT_TRUE(P::post(ip, "user/login", QJsonObject{{"phone", "2"}}, reply, error));
  const auto reqs = peer.requests();
  ASSERT_EQ(reqs.size(), 2);
  EXPECT_EQ(reqs[0].target, "/user/login");
  EXPECT_EQ(reqs[0].header("Content-Type"), "application/json");
  EXPECT_EQ(reqs[0].header("X-Encryption-IV"), dev.iv.toHex());
  EXPECT_EQ(reqs[1].header("X-Encryption-IV"), dev.iv.toHex());
  const QByteArray sig = reqs[0].header("X-Signature");
  // Equal to its own lower-case form means no upper-case hex digits; the 64 characters below stand
  // for 32 bytes.
  EXPECT_EQ(sig, sig.toLower());
  EXPECT_EQ(sig.size(), 64);
  EXPECT_NE(sig, reqs[1].header("X-Signature"));
  EXPECT_EQ(peer.connectionCount(), 2);  // nothing is kept alive between requests
}

TEST_F(AccountProtocolTest, RepliesThatAreNoObjectOrComeLateOrWithAnErrorStatusFail) {
  trustTestCa();
  LoopbackHttpServer peer(testServerTls());
  const QString ip = QStringLiteral("127.0.0.1:%1").arg(peer.port());
  using S = LoopbackHttpServer::Scenario;
  // There are two kinds of failure. A bad HTTP status reports the transport's own error, while an
  // answer that is no JSON object, or none in time, gives the general 云端返回错误.
  struct Case {
    const char* what;
    S scenario;
    bool cloudError;  // else the transport's error string
  } cases[] = {
      {"status 500 with a JSON object", S::reply(R"({"ret":"1"})", 500), false},
      {"an array", S::reply("[]"), true},
      {"null", S::reply("null"), true},
      {"an HTML page with status 200", S::reply("<html><body>error</body></html>"), true},
      {"later than the time-out", S::reply(R"({"ret":"1"})").after(10000), true},
  };
  for (const auto& c : cases) {
    peer.setScenario(c.scenario);
    // Filled beforehand so the check at the end shows that a failed post leaves the caller's
    // object as it was.
    QJsonObject reply{{"kept", true}};
    QString error;
    // A short time-out only where the peer answers late; the others wait
    // long enough for a busy machine.
    const int waitMs = c.scenario.delayMs > 0 ? 400 : 60000;
    // The status 500 case carries a body that would count as success, so failing here shows that
    // the status is judged before the content.
    EXPECT_FALSE(P::post(ip, "user/login", QJsonObject{}, reply, error, waitMs)) << c.what;
    if (c.cloudError)
      EXPECT_EQ(error, QStringLiteral("云端返回错误")) << c.what;
    else
      EXPECT_TRUE(error.contains("Internal Server Error")) << c.what << ": " << error.toStdString();
    EXPECT_EQ(reply, (QJsonObject{{"kept", true}})) << c.what;
  }
}

// Success means that ret is the string 1. The number 1 or a missing ret gives the general error,
// while another string, such as 0, passes on the server's message. A message that is not a string,
// like 5, comes out as an empty error.
TEST_F(AccountProtocolTest, CallersConventionOnRet) {
  struct Case {
    const char* reply;
    bool ok;
    const char16_t* error;
  } cases[] = {
      {R"({"ret":"1"})", true, u""},
      {R"({"ret":1})", false, u"云端返回错误"},
      {R"({"message":"x"})", false, u"云端返回错误"},
      {R"({"ret":"0","message":"账号或密码错误"})", false, u"账号或密码错误"},
      {R"({"ret":"0","message":5})", false, u""},
  };
  for (const auto& c : cases) {
    QJsonObject reply;
    QString error;
    // Parsing accepts each of these replies, even the one without ret, because it asks only for a
    // JSON object. Judging ret is left to succeeded().
    ASSERT_TRUE(P::parseReply(c.reply, &reply, &error)) << c.reply;
    EXPECT_EQ(P::succeeded(reply, &error), c.ok) << c.reply;
    if (!c.ok) {
      EXPECT_EQ(error, QString::fromUtf16(c.error)) << c.reply;
    }
  }
}

// The key must be 64 hex digits and the IV 32. The cases break one rule at a time: 62 or 66
// digits, or the right length with a last character that is no hex digit, such as 63 digits and a
// g, or 31 digits and a space.
TEST_F(AccountProtocolTest, BadKeyOrIvIsRefusedBeforeAnythingIsSent) {
  const QString goodKey = QString::fromLatin1(dev.key.toHex()), goodIv = QString::fromLatin1(dev.iv.toHex());
  struct Case {
    QString key, iv;
    const char* named;
  } cases[] = {
      {"", goodIv, "accountKey"},
      {goodKey.left(62), goodIv, "accountKey"},
      {goodKey.left(63) + "g", goodIv, "accountKey"},
      {goodKey + "00", goodIv, "accountKey"},
      {goodKey, "", "accountIV"},
      {goodKey, goodIv.left(30), "accountIV"},
      {goodKey, goodIv.left(31) + " ", "accountIV"},
  };
  // Compared again after the loop: an unchanged count shows that the refusal comes before a
  // connection is even opened.
  const int before = dev.server().connectionCount();
  for (const auto& c : cases) {
    // Rewrites the settings file for every case, which works because post() takes the key and IV
    // from there at each call and keeps no earlier pair.
    writeAccountSecrets(c.key, c.iv);
    QJsonObject reply;
    QString error;
    EXPECT_FALSE(P::post(dev.serverIP(), "admin/login", QJsonObject{}, reply, error)) << c.named;
    EXPECT_TRUE(error.contains(QLatin1String(c.named))) << error.toStdString();
    EXPECT_FALSE(error.contains(goodKey.left(16))) << "the value is never shown";
  }
  EXPECT_EQ(dev.server().connectionCount(), before);
}

TEST_F(AccountProtocolTest, CertificateForAnotherNameFailsVerification) {
  trustTestCa();
  LoopbackHttpServer peer(testServerTls(/*wrongName=*/true));
  peer.setScenario(LoopbackHttpServer::Scenario::reply(R"({"ret":"1"})"));
  QJsonObject reply;
  QString error;
  EXPECT_FALSE(P::post(QStringLiteral("127.0.0.1:%1").arg(peer.port()), "admin/login", QJsonObject{}, reply, error));
  EXPECT_FALSE(error.isEmpty());
  // Verification fails during the TLS handshake, before any HTTP is sent, so the peer has no
  // request to record.
  EXPECT_TRUE(peer.requests().isEmpty());
}

TEST_F(AccountProtocolTest, EmptyServerAddressFailsWithTheTransportError) {
  QJsonObject reply;
  QString error;
  EXPECT_FALSE(P::post(QString(), "admin/login", QJsonObject{}, reply, error));
  EXPECT_FALSE(error.isEmpty());
  // The general message is kept for bad replies. With no server to reach, the caller has to see
  // the transport's reason instead.
  EXPECT_NE(error, QStringLiteral("云端返回错误"));
}

// The server's side: a forged signature or another IV is refused and nothing
// reaches the store.
TEST_F(AccountProtocolTest, ServerRefusesForgedSignatureAndForeignIv) {
  // Sealed once with the right key and IV, so every case below starts from a valid request and
  // differs just in the headers it replaces.
  const P::Envelope good = P::seal(QJsonObject{{"phone", "13800000000"}, {"password", "x"}}, {dev.key, dev.iv});
  // A wrong signature gives 401, whether it is well-formed hex or holds an x. A foreign IV beside
  // a genuine signature gives 400, so the two refusals can be told apart.
  struct Case {
    QByteArray signature, iv;
    int status;
  } cases[] = {
      {QByteArray(64, '0'), good.ivHex, 401},
      {good.signatureHex.left(63) + "x", good.ivHex, 401},
      {good.signatureHex, QByteArray(32, '0'), 400},
  };
  for (const auto& c : cases) {
    QNetworkAccessManager manager;
    QNetworkRequest request = P::networkRequest(dev.serverIP(), "admin/login", good);
    // post() seals its request itself and offers no way to alter the headers, so the test builds
    // the request by hand and overwrites the two that networkRequest() has set.
    request.setRawHeader("X-Signature", c.signature);
    request.setRawHeader("X-Encryption-IV", c.iv);
    std::unique_ptr<QNetworkReply> reply(manager.post(request, good.body));
    QEventLoop loop;
    QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // QNetworkAccessManager works asynchronously; the local loop runs until the reply has
    // finished, and only then is the status there to read.
    loop.exec();
    EXPECT_EQ(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), c.status);
  }
  EXPECT_TRUE(dev.server().decryptedRequests().isEmpty());
}

// The processing endpoints that the server's configuration names: black and
// white through the image library, body shaping answered unchanged.
TEST_F(AccountProtocolTest, ServersProcessingEndpointsServeTheEditingClients) {
  QTemporaryDir dir;
  QImage colour(8, 6, QImage::Format_RGB32);
  // A strong red with clearly unequal channels, so nearly equal channels in the result can only
  // come from the conversion.
  colour.fill(QColor(220, 40, 30));
  const QString in = dir.filePath("in.png"), out = dir.filePath("out.jpg"), shaped = dir.filePath("shaped.png");
  ASSERT_TRUE(colour.save(in));
  // The addresses are set directly here, without fetching the configuration first, so the test
  // depends on the endpoints alone.
  Setting::instance()->m_basic_blackwhite_url = dev.server().baseUrl() + "/basic_blackwhite";
  Setting::instance()->m_body_shaping_url = dev.server().baseUrl() + "/body_shaping";

  tagBasicBlackwhite bw;
  bw.kRed = 40;
  bw.kGreen = 60;
  bw.kBlue = 20;
  bw.kYellow = 60;
  bw.kCyan = 20;
  bw.kMagenta = 80;
  QString error;
  ASSERT_TRUE(basic_blackwhite(bw, in, out, 10000, error)) << error.toStdString();
  const QColor grey = QImage(out).pixelColor(4, 3);
  // The output is a JPEG, which is lossy, so the channels may differ by up to 3 instead of having
  // to be equal.
  EXPECT_NEAR(grey.red(), grey.green(), 3);
  EXPECT_NEAR(grey.green(), grey.blue(), 3);

  ASSERT_TRUE(PicPro::bodyShapingAPI(in, shaped, 0.5, 2, 10000, error)) << error.toStdString();
  QFile a(in), b(shaped);
  ASSERT_TRUE(a.open(QIODevice::ReadOnly) && b.open(QIODevice::ReadOnly));
  // Compares file bytes, not pixels: the picture must come back without having been decoded and
  // encoded again.
  EXPECT_EQ(a.readAll(), b.readAll());
}

}  // namespace
