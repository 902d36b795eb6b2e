// The remote processing clients against a real loopback HTTP peer: the bytes
// they send, and what each failure leaves in the output file.
#include "LoopbackHttpServer.h"
#include "PicPro.h"
#include "RemoteProcessApi.h"
#include "Setting.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

namespace {

using Scenario = LoopbackHttpServer::Scenario;

QString tmp(const QString& name) { return QDir::tempPath() + "/" + name; }

// The QFile closes on return, so all bytes are on disk before a client opens the path. A failed
// ASSERT leaves only this helper, which must return void for it; the calling test goes on.
void writeFile(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(bytes);
}

// The marker keeps a file that can't be opened apart from one that is empty.
QByteArray readFile(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// PNG is lossless and starts with other bytes than JPEG, so the tests can tell whether a client
// passed a picture through or re-encoded it.
QByteArray pngBytes(int w, int h, QColor colour) {
  QImage img(w, h, QImage::Format_RGB32);
  img.fill(colour);
  QByteArray bytes;
  QBuffer buf(&bytes);
  buf.open(QIODevice::WriteOnly);
  img.save(&buf, "PNG");
  return bytes;
}

// The answer the JSON clients expect, with an extra member x that they have to ignore. Base64
// needs no escaping in JSON, so the text can be joined by hand.
QByteArray imageReply(const QByteArray& picture) { return "{\"image\": \"" + picture.toBase64() + "\", \"x\": 1}"; }

class RemoteClients : public ::testing::Test {
 protected:
  // The clients take their addresses from the Setting singleton. Each test has its own server, so
  // all five addresses are set again before every test; otherwise they would point at a peer that
  // is gone.
  void SetUp() override {
    Setting* s = Setting::instance();
    s->m_basic_process_url = server.url("/basic");
    s->m_basic_shadow_highlight_url = server.url("/shadow");
    s->m_basic_blackwhite_url = server.url("/blackwhite");
    s->m_basic_color_balance = server.url("/balance");
    s->m_body_shaping_url = server.url("/body");
  }
  LoopbackHttpServer server;
};

// Input that is no image: the request carries an empty image text, so the
// whole body is known byte for byte. The result is JPEG whatever the name.
TEST_F(RemoteClients, BlackWhiteRequestIsByteExactAndResultIsJpeg) {
  server.setScenario(Scenario::reply(imageReply(pngBytes(4, 3, Qt::red))));
  writeFile(tmp("bw_in.jpg"), "not a picture");
  writeFile(tmp("bw_out.png"), "OLD");
  QString err;
  // The record is filled by position: red, green, blue, yellow, cyan, magenta. The body below
  // lists the keys alphabetically, so kBlue shows the third value, 3, and kYellow the fourth, 4.
  ASSERT_TRUE(basic_blackwhite({1, 2, 3, 4, 5, 6}, tmp("bw_in.jpg"), tmp("bw_out.png"), 5000, err))
      << err.toStdString();
  EXPECT_TRUE(err.isEmpty());

  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].path(), "/blackwhite");
  EXPECT_EQ(requests[0].header("Content-Type"), "application/json");
  EXPECT_EQ(requests[0].body,
            "{\n"
            "    \"base64_encoded_image\": \"\",\n"
            "    \"kBlue\": 3,\n"
            "    \"kCyan\": 5,\n"
            "    \"kGreen\": 2,\n"
            "    \"kMagenta\": 6,\n"
            "    \"kRed\": 1,\n"
            "    \"kYellow\": 4\n"
            "}\n");
  const QByteArray out = readFile(tmp("bw_out.png"));
  // The peer sent a PNG and the output name ends in .png, yet the file starts with the JPEG
  // marker. The client decodes the answer and encodes it again, keeping the 4 by 3 size.
  EXPECT_TRUE(out.startsWith("\xFF\xD8\xFF"));
  EXPECT_EQ(QImage::fromData(out).size(), QSize(4, 3));
}

// Each JSON client sends its record's fields (a switch as a JSON boolean)
// and the input picture re-encoded as JPEG in Base64.
TEST_F(RemoteClients, JsonClientsSendTheirRecordAndThePicture) {
  server.setScenario(Scenario::reply(imageReply(pngBytes(2, 2, Qt::blue))).inChunks());
  writeFile(tmp("in.png"), pngBytes(5, 7, Qt::green));
  tagBasicColorBalance balance;
  balance.cyan = -3;
  balance.channel = 2;
  balance.preserveLuminosity = true;
  balance.bgRatio = 9;
  // Each row pairs a path with a call and the fields that call must send. The calls differ in
  // signature, so each is wrapped to take only the error text; the balance row refers to the local
  // record, which outlives the loop.
  const struct {
    const char* path;
    std::function<bool(QString&)> call;
    QJsonObject fields;
  } cases[] = {
      {"/basic",
       [](QString& e) {
         return base_process_api({1, 2, 3, 4, 5}, tmp("in.png"), tmp("o1.jpg"), 5000, e);
       },
       QJsonObject{{"lightness", 1}, {"contrast", 2}, {"saturation", 3}, {"colortempature", 4}, {"autoColorRatio", 5}}},
      {"/shadow",
       [](QString& e) {
         return basic_shadow_highlight({-7, 8}, tmp("in.png"), tmp("o2.jpg"), 5000, e);
       },
       QJsonObject{{"highlight", -7}, {"shadow", 8}}},
      {"/balance", [&](QString& e) { return basic_colorBalance(balance, tmp("in.png"), tmp("o3.jpg"), 5000, e); },
       QJsonObject{{"cyan", -3},
                   {"magenta", 0},
                   {"yellow", 0},
                   {"channel", 2},
                   {"skinRatio", 0},
                   {"bgRatio", 9},
                   {"preserveLuminosity", true}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    QString err;
    ASSERT_TRUE(c.call(err)) << err.toStdString();
    // The server keeps the requests of the whole test, so the newest one belongs to this row.
    const halvo::httpcore::Request req = server.requests().last();
    EXPECT_EQ(req.path(), c.path);
    QJsonObject sent = QJsonDocument::fromJson(req.body).object();
    // take removes the picture from the object, leaving only the record's fields. The next
    // comparison then fails for a missing field, an extra one, or a switch sent as 1 instead of
    // true.
    const QByteArray picture = QByteArray::fromBase64(sent.take("base64_encoded_image").toString().toLatin1());
    EXPECT_EQ(sent, c.fields);
    EXPECT_TRUE(picture.startsWith("\xFF\xD8\xFF"));
    EXPECT_EQ(QImage::fromData(picture).size(), QSize(5, 7));
  }
}

// The two parts of the form, byte for byte; degree 11 travels as the single
// precision 0.11, degree 100 as 1. The answer is written unchanged.
TEST_F(RemoteClients, BodyShapingRequestIsByteExact) {
  const QByteArray picture = pngBytes(3, 3, Qt::yellow);
  const QByteArray result = pngBytes(6, 2, Qt::black);
  server.setScenario(Scenario::reply(result));
  writeFile(tmp("body_in.jpg"), picture);
  const struct {
    int degree;
    QByteArray json;
  } cases[] = {
      {11, "{\n    \"degree\": 0.10999999940395355,\n    \"roi\": 1\n}\n"},
      {100, "{\n    \"degree\": 1,\n    \"roi\": 1\n}\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.degree);
    writeFile(tmp("body_out.jpg"), "OLD");
    QString err;
    // The division is done in single precision and only then widened. 11 / 100.0f becomes
    // 0.10999999940395355, the text expected above, while a division in double would print as
    // 0.11. 100 gives exactly 1 in both.
    ASSERT_TRUE(PicPro::bodyShapingAPI(tmp("body_in.jpg"), tmp("body_out.jpg"), double(float(c.degree) / 100.0f), 1,
                                       10000, err))
        << err.toStdString();
    // The result is a PNG under a .jpg name and must arrive byte for byte, unlike the black and
    // white client, which re-encodes its answer as JPEG.
    EXPECT_EQ(readFile(tmp("body_out.jpg")), result);

    const halvo::httpcore::Request req = server.requests().last();
    EXPECT_EQ(req.method, "POST");
    EXPECT_EQ(req.path(), "/body");
    EXPECT_TRUE(req.header("Content-Type").startsWith("multipart/form-data; boundary="));
    QList<halvo::httpcore::MultipartPart> parts;
    // The form is split with the boundary from its own header, so the test compares the parts
    // without depending on the boundary text.
    ASSERT_TRUE(halvo::httpcore::splitMultipart(req.header("Content-Type"), req.body, &parts));
    ASSERT_EQ(parts.size(), 2);
    const halvo::httpcore::HeaderList fileHeaders{
        {"Content-Disposition", "form-data; name=\"file\"; filename=\"image.jpg\""}};
    const halvo::httpcore::HeaderList jsonHeaders{{"Content-Disposition", "form-data; name=\"json\""}};
    // Whole header lists are compared, so an added part header such as Content-Type would fail.
    // The file name sent is image.jpg although the input is body_in.jpg.
    EXPECT_EQ(parts[0].headers, fileHeaders);
    // The input holds PNG bytes and is sent as it is, while the JSON clients re-encode their
    // picture.
    EXPECT_EQ(parts[0].body, picture);
    EXPECT_EQ(parts[1].headers, jsonHeaders);
    EXPECT_EQ(parts[1].body, c.json);
  }
}

// Every failure: its exact text, and the output file keeps its content. Only
// the late replies run against a short time-out (the peer answers long after
// it); every other case waits long enough for a busy machine.
TEST_F(RemoteClients, FailuresLeaveTheOutputUntouched) {
  writeFile(tmp("f_in.png"), pngBytes(4, 4, Qt::white));
  const QString url = server.url("/blackwhite");
  const QString bodyUrl = server.url("/body");
  const QByteArray goodImage = imageReply(pngBytes(2, 2, Qt::red));
  // Text placed in err before each call. A failure has to replace it with its own message; a call
  // that returns true has to leave it alone.
  const QString keep = "earlier text";
  enum Client { BlackWhite, Body };
  const struct {
    const char* name;
    Client client;
    LoopbackHttpServer::Scenario scenario;
    QString in;
    QString out;
    // The clients differ when the answer holds no picture. The black and white client returns
    // true, leaves err alone and writes nothing, so true does not mean that an output file was
    // written. Body shaping returns false with a message.
    bool ok;
    // The client's own prefix followed by the reason. For status 500 the body row sends a valid
    // picture and still expects the transfer error, so the status decides before the content is
    // looked at.
    QString err;
  } cases[] = {
      {"late reply", BlackWhite, Scenario::reply(goodImage).after(10000), "f_in.png", "f_out.jpg", false,
       "黑白调节功能:Operation canceled"},
      {"status 500", BlackWhite, Scenario::reply("<html>oops</html>", 500), "f_in.png", "f_out.jpg", false,
       "黑白调节功能:Error transferring " + url + " - server replied: Internal Server Error"},
      {"not JSON", BlackWhite, Scenario::reply("<html>oops</html>"), "f_in.png", "f_out.jpg", false,
       "黑白调节功能:illegal value"},
      {"JSON array", BlackWhite, Scenario::reply("[1, 2]"), "f_in.png", "f_out.jpg", false,
       "黑白调节功能:JSON document is not an object"},
      {"image is no picture", BlackWhite, Scenario::reply("{\"image\": \"bm8gcGljdHVyZQ==\"}"), "f_in.png", "f_out.jpg",
       true, keep},
      {"no image member", BlackWhite, Scenario::reply("{}"), "f_in.png", "f_out.jpg", true, keep},
      {"input missing", BlackWhite, Scenario::reply(goodImage), "missing.png", "f_out.jpg", false,
       "黑白调节功能:打开文件失败"},
      {"output unwritable", BlackWhite, Scenario::reply(goodImage), "f_in.png", "no_such_dir/f_out.jpg", false,
       "黑白调节功能:保存文件失败"},
      {"body: late reply", Body, Scenario::reply(pngBytes(2, 2, Qt::red)).after(10000), "f_in.png", "f_out.jpg", false,
       "美体:Operation canceled"},
      {"body: status 500", Body, Scenario::reply(pngBytes(2, 2, Qt::red), 500), "f_in.png", "f_out.jpg", false,
       "美体:Error transferring " + bodyUrl + " - server replied: Internal Server Error"},
      {"body: 200 page that is no picture", Body, Scenario::reply("<html>maintenance</html>"), "f_in.png", "f_out.jpg",
       false, "美体:返回数据不是图片"},
      {"body: input missing", Body, Scenario::reply(pngBytes(2, 2, Qt::red)), "missing.png", "f_out.jpg", false,
       "美体:打开文件失败"},
      {"body: output unwritable", Body, Scenario::reply(pngBytes(2, 2, Qt::red)), "f_in.png", "no_such_dir/f_out.jpg",
       false, "美体:保存文件失败"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server.setScenario(c.scenario);
    // Written again for every row, so a row that damages the file can't affect the check of the
    // next one.
    writeFile(tmp("f_out.jpg"), "OLD");
    QString err = keep;
    // A delayed row waits 300 ms for an answer due after 10000 ms, so the time-out comes first by
    // a wide margin. The others get 60000 ms.
    const int waitMs = c.scenario.delayMs > 0 ? 300 : 60000;
    const bool ok = c.client == BlackWhite ? basic_blackwhite({0, 0, 1, 0, 0, 0}, tmp(c.in), tmp(c.out), waitMs, err)
                                           : PicPro::bodyShapingAPI(tmp(c.in), tmp(c.out), 0.5, 2, waitMs, err);
    EXPECT_EQ(ok, c.ok);
    EXPECT_EQ(err, c.err);
    EXPECT_EQ(readFile(tmp("f_out.jpg")), "OLD");
    // The unwritable rows aim at a folder that doesn't exist. The client has to report the failed
    // save and not create the folder.
    EXPECT_FALSE(QFile::exists(tmp("no_such_dir")));
  }
}

// Uses no fixture, so no server is running. The cleared address stays in the Setting singleton,
// but the SetUp of RemoteClients sets it again for its own tests.
TEST(RemoteClientsOffline, NoEndpointAddressFailsWithTheNetworkText) {
  Setting::instance()->m_basic_blackwhite_url.clear();
  // An output left by an earlier run would make the last check fail, so it is removed first.
  QFile::remove(tmp("n_out.jpg"));
  // Creates an empty input file, closed again at the end of the statement. Without it the client
  // would fail on opening the input and the missing address would not be tested.
  QFile(tmp("n_in.png")).open(QIODevice::WriteOnly);
  QString err;
  EXPECT_FALSE(basic_blackwhite({1, 0, 0, 0, 0, 0}, tmp("n_in.png"), tmp("n_out.jpg"), 1000, err));
  EXPECT_TRUE(err.startsWith("黑白调节功能:")) << err.toStdString();
  // The reason comes from the network library and its wording isn't fixed here; the test only asks
  // that some text follows the prefix.
  EXPECT_GT(err.size(), QString("黑白调节功能:").size());
  EXPECT_FALSE(QFile::exists(tmp("n_out.jpg")));
}

}  // namespace
