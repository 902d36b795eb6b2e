// The segmentation service against its protocol: the real segment.exe on a
// free port of 127.0.0.1, asked by Qt's HTTP client, with group pictures
// made of copies of the test portrait; its connection bounds in-process.
#include "SegmentServer.h"
#include "ZorvBase.h"
#include "ZorvFactory.h"
#include "client_thread.h"
#include "filled_mask.h"
#include "segment_service.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdlib>
#include <memory>

namespace {

// status stays 0 when no HTTP answer came, for instance after a timeout, so it never matches an
// expected status. A body that is no JSON object makes json() an empty object, and the lookups in
// it then fail their checks.
struct Reply {
  int status = 0;
  QByteArray body;
  QJsonObject json() const { return QJsonDocument::fromJson(body).object(); }
};

Reply post(const QString& url, const QByteArray& body) {
  QNetworkAccessManager manager;
  QNetworkRequest request{QUrl(url)};
  request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
  // Declared after the manager and so destroyed before it; the manager is the reply's parent and
  // would otherwise delete it first.
  std::unique_ptr<QNetworkReply> reply(manager.post(request, body));
  // The request proceeds only while an event loop runs. The loop ends when the reply is finished
  // or after 60 s, whichever comes first, and the timer is bound to the loop so that it cannot
  // fire once that is gone.
  QEventLoop loop;
  QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
  QTimer::singleShot(60000, &loop, &QEventLoop::quit);
  loop.exec();
  return {reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), reply->readAll()};
}

// The request carries the path of the picture, not its bytes: the service opens the file itself.
QByteArray requestFor(const QString& path) {
  return QJsonDocument(QJsonObject{{"image_data", path}}).toJson(QJsonDocument::Indented);
}

// The face landmarks of a BGRA picture, left to right.
using Landmarks = std::array<cv::Point, 101>;

// One service process, one face detector and one output directory serve all the tests of the
// suite. Files written by one test are still there for the next, so a test that depends on the
// directory's contents first brings them about with a request of its own.
class SegmentServerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    zorv::test::coreApp();
    dir = new QTemporaryDir;
    service = new zorv::test::SegmentService(SEGMENT_EXE, dir->filePath("out"), ZORV_MODEL_DIR);
    factory = KW_AIFactoryAPI_Initialize(ZORV_MODEL_DIR, 0);
    std::string p = std::string(ZORV_TEST_DATA) + "/astronaut.png";
    // The loader allocates the pixels and fills in width, height and channels; TearDownTestSuite()
    // releases them with std::free. groupFile() reads them as four bytes per pixel.
    portrait = f_QJ_ImgBase_ImageLoad(p.data(), &pw, &ph, &pc);
  }
  static void TearDownTestSuite() {
    // The service goes before dir, because its output directory lies inside the temporary
    // directory that dir removes.
    delete service;
    delete dir;
    KW_AIFactoryAPI_Uninitialize(factory);
    std::free(portrait);
  }

  // persons copies of the portrait's upper part (head and shoulders, above
  // the badges on the suit, which the detector may take for small faces)
  // side by side, written as a PNG file.
  static QString groupFile(int persons, cv::Mat* bgra) {
    // A view of the portrait's first 320 rows, not a copy, so the portrait must be at least that
    // high. The entries of copies share these pixels too; hconcat then writes them into a picture
    // of its own.
    const cv::Mat upper = cv::Mat(ph, pw, CV_8UC4, portrait)(cv::Rect(0, 0, pw, 320));
    std::vector<cv::Mat> copies(persons, upper);
    cv::hconcat(copies, *bgra);
    const QString file = dir->filePath(QStringLiteral("group%1.png").arg(persons));
    cv::imwrite(file.toStdString(), *bgra);
    return file;
  }

  static std::vector<Landmarks> landmarks(const cv::Mat& bgra) {
    std::vector<int> info(FaceInfoBuffer_Ints, 0);
    // EXPECT rather than ASSERT, since a function that returns a value cannot use ASSERT. The row
    // length of cols * 4 holds for pictures without padding between rows, such as those hconcat
    // makes.
    EXPECT_EQ(KW_AIFactoryAPI_GetFaceInfo(factory, bgra.data, bgra.cols, bgra.rows, bgra.cols * 4, info.data()), 0);
    // info[0] is the number of faces, followed by one record per face with x and y of each point
    // in turn. Point 3 of face 1 has its x at 1 + FaceInfoRecord_Ints + 6 and its y right after
    // it.
    std::vector<Landmarks> faces(info[0]);
    for (int n = 0; n < info[0]; ++n)
      for (int k = 0; k < 101; ++k)
        faces[n][k] = {info[1 + n * FaceInfoRecord_Ints + 2 * k], info[2 + n * FaceInfoRecord_Ints + 2 * k]};
    // Sorted by the x of one point, so that faces[k] is the face of person k, whom the service
    // numbers from left to right.
    std::sort(faces.begin(), faces.end(), [](const Landmarks& a, const Landmarks& b) { return a[97].x < b[97].x; });
    return faces;
  }

  // Sorted by name, so that two lists can be compared directly; a directory that does not exist
  // gives an empty list.
  static QStringList outFiles() { return QDir(dir->filePath("out")).entryList(QDir::Files, QDir::Name); }

  static inline QTemporaryDir* dir = nullptr;
  static inline zorv::test::SegmentService* service = nullptr;
  static inline void* factory = nullptr;
  static inline unsigned char* portrait = nullptr;
  static inline int pw = 0, ph = 0, pc = 0;
};

TEST_F(SegmentServerTest, GroupPicturesGiveOnePersonPerFaceLeftToRight) {
  // Two persons first, then three, through the same service and output directory, so the second
  // round also covers replacing earlier files.
  for (int persons : {2, 3}) {
    SCOPED_TRACE(persons);
    cv::Mat picture;
    const QString file = groupFile(persons, &picture);
    const std::vector<Landmarks> faces = landmarks(picture);
    ASSERT_EQ(int(faces.size()), persons);

    const Reply r = post(service->url(), requestFor(file));
    ASSERT_EQ(r.status, 200) << r.body.constData();
    const QJsonArray region = r.json().value("region").toArray();
    ASSERT_EQ(region.size(), persons);
    // Numbers start at 0 and have three digits; the two zeros are written out, which is right for
    // up to ten persons.
    QStringList expected;
    for (int k = 0; k < persons; ++k)
      expected << QStringLiteral("person_00%1_face.jpg").arg(k) << QStringLiteral("person_00%1_mask.png").arg(k);
    expected.sort();
    EXPECT_EQ(outFiles(), expected);  // the larger picture's files replaced, none left over

    // Collects the masks of the persons already checked, so that each new mask is compared with
    // all the earlier ones.
    cv::Mat claimed = cv::Mat::zeros(picture.size(), CV_8UC1);
    for (int k = 0; k < persons; ++k) {
      SCOPED_TRACE(k);
      const QString stem = dir->filePath(QStringLiteral("out/person_00%1").arg(k));
      QFile maskFile(stem + "_mask.png");
      ASSERT_TRUE(maskFile.open(QIODevice::ReadOnly));
      const QByteArray png = maskFile.readAll();
      // The mask in the answer is the file's own bytes in base64, not a second encoding of the
      // same picture.
      EXPECT_EQ(QByteArray::fromBase64(region[k].toObject().value("mask").toString().toLatin1()), png);
      const cv::Mat mask =
          cv::imdecode(cv::Mat(1, int(png.size()), CV_8UC1, const_cast<char*>(png.data())), cv::IMREAD_GRAYSCALE);
      ASSERT_EQ(mask.size(), picture.size());
      // The smallest rectangle around the mask's non-zero pixels; the answer gives it as
      // "x,y,width,height", so a box of 30 by 40 at (10, 20) reads "10,20,30,40".
      const cv::Rect box = cv::boundingRect(mask);
      EXPECT_EQ(region[k].toObject().value("rc_top").toString(),
                QStringLiteral("%1,%2,%3,%4").arg(box.x).arg(box.y).arg(box.width).arg(box.height));
      EXPECT_FALSE(cv::imread((stem + "_face.jpg").toStdString()).empty());

      // Its own face inside (the outline of the jaw may border the
      // background); no point of another face, even with the holes filled.
      const cv::Mat solid = filledMask(mask);
      // Other faces are looked up in the filled mask, where a hole cut around them would not help.
      // The person's own points are looked up in the mask as written, because filling would hide a
      // hole in the face.
      for (size_t n = 0; n < faces.size(); ++n)
        for (int p = 0; p < 101; ++p) {
          if (int(n) != k) {
            EXPECT_EQ(solid.at<uchar>(faces[n][p]), 0) << "landmark " << p << " of face " << n;
          } else if (p >= 19) {
            EXPECT_NE(mask.at<uchar>(faces[n][p]), 0) << "own landmark " << p;
          }
        }
      EXPECT_EQ(cv::countNonZero(claimed & mask), 0) << "masks overlap";
      claimed |= mask;
    }
  }
}

TEST_F(SegmentServerTest, PictureWithoutFacesAnswersNoPersonAndLeavesNoFiles) {
  cv::Mat picture;
  // Puts files into the output directory first; without them the final check for an empty
  // directory would prove nothing.
  post(service->url(), requestFor(groupFile(2, &picture)));
  ASSERT_FALSE(outFiles().isEmpty());
  const QString plain = dir->filePath("plain.jpg");
  cv::imwrite(plain.toStdString(), cv::Mat(300, 400, CV_8UC3, cv::Scalar(90, 140, 200)));
  const Reply r = post(service->url(), requestFor(plain));
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.json(), QJsonObject({{"region", QJsonArray()}}));
  EXPECT_TRUE(outFiles().isEmpty()) << outFiles().join(' ').toStdString();
}

TEST_F(SegmentServerTest, BadRequestsAreRefusedAndWriteNothing) {
  cv::Mat picture;
  const QString good = groupFile(2, &picture);
  // A good request first, so that there are files whose names and time of writing can be compared
  // after each refusal.
  ASSERT_EQ(post(service->url(), requestFor(good)).status, 200);
  const QStringList before = outFiles();
  const QString mask = dir->filePath("out/person_000_mask.png");
  const QDateTime written = QFileInfo(mask).lastModified();

  const QString text = dir->filePath("notes.txt"), fifo = dir->filePath("pipe.jpg");
  QFile f(text);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write("not a picture");
  f.close();
  // Opening a pipe to read it normally blocks until someone writes, and nobody does here. A
  // service that simply opened the path would hang, and post() would end with status 0 instead of
  // 400.
  ASSERT_EQ(::mkfifo(fifo.toLocal8Bit().constData(), 0600), 0);
  // The oversized body is valid JSON with the path of a good picture, so its size is the only
  // reason left to refuse it.
  const struct {
    const char* name;
    QByteArray body;
  } cases[] = {
      {"not JSON", "image_data=/tmp/a.jpg"},
      {"not an object", "[\"/tmp/a.jpg\"]"},
      {"no path", "{\"path\": \"/tmp/a.jpg\"}"},
      {"path not a text", "{\"image_data\": 5}"},
      {"empty path", "{\"image_data\": \"\"}"},
      {"missing file", requestFor(dir->filePath("missing.jpg"))},
      {"directory", requestFor(dir->path())},
      {"not a picture", requestFor(text)},
      {"named pipe", requestFor(fifo)},
      {"body over the limit", QJsonDocument(QJsonObject{{"image_data", good}, {"pad", QString(20000, 'x')}}).toJson()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Reply r = post(service->url(), c.body);
    EXPECT_EQ(r.status, 400);
    EXPECT_TRUE(r.json().value("error").isString()) << r.body.constData();
    EXPECT_EQ(outFiles(), before);
    // A file written again under the same name would not show in the list of names, but it would
    // in its time.
    EXPECT_EQ(QFileInfo(mask).lastModified(), written);
  }
  EXPECT_TRUE(service->running());
}

// A client announcing a large body gets its refusal before it sends a byte
// of it.
TEST_F(SegmentServerTest, OversizedBodyIsRefusedFromItsHeader) {
  QByteArray answer;
  zorv::test::runClient([&] {
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, service->port());
    if (!socket.waitForConnected(10000)) return;
    socket.write(
        "POST /process HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
        "Content-Length: 200000000\r\n\r\n");
    socket.waitForBytesWritten(10000);
    while (!answer.contains("}") && socket.waitForReadyRead(10000)) answer += socket.readAll();
  });
  // The service answers 400 with a JSON error here, where a bare connection of the HTTP core
  // answers 413. The same goes for requests that run out of time, which get 400 instead of 408.
  EXPECT_TRUE(answer.startsWith("HTTP/1.1 400 ")) << answer.constData();
  EXPECT_TRUE(answer.contains("\"error\"")) << answer.constData();
}

// In-process with short times: a client that sends nothing is closed; one
// whose request stops half way, or never ends, is told so and closed.
TEST_F(SegmentServerTest, SlowClientsAreClosed) {
  const struct {
    const char* name;
    int idleMs, requestMs;
    QByteArray sent;
    bool sentFirst;
    QByteArray answerStart;
  } cases[] = {
      {"silent", 150, 0, "", false, ""},
      {"half a head", 150, 0, "POST /process HTTP/1.1\r\nContent-Le", true, "HTTP/1.1 400 "},
      {"half a body", 0, 300, "POST /process HTTP/1.1\r\nContent-Length: 40\r\n\r\n{\"image_data\"", false,
       "HTTP/1.1 400 "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // No case sends a complete request, so no picture is ever segmented; a null first argument and
    // a directory that is never filled are enough.
    halvo::segserver::SegmentServer server(nullptr, dir->filePath("unused"));
    // Starts from the service's own limits and changes only the two times, so its size limits stay
    // in force.
    halvo::httpcore::Limits limits = halvo::segserver::SegmentServer::limits();
    limits.idleMs = c.idleMs;
    limits.requestMs = c.requestMs;
    server.setLimits(limits);
    QString error;
    ASSERT_TRUE(server.listen(0, &error)) << error.toStdString();
    const quint16 port = server.port();
    bool closed = false;
    QByteArray answer;
    std::atomic<bool> sent{false};
    zorv::test::runClient(
        [&] {
          QTcpSocket socket;
          socket.connectToHost(QHostAddress::LocalHost, port);
          if (!socket.waitForConnected(10000)) return;
          socket.write(c.sent);
          socket.waitForBytesWritten(10000);
          // Tells runClient that the bytes are on their way. Half a head has to arrive before the
          // 150 ms of idle time run out, or the client would pass for a silent one and get no
          // answer.
          sent = true;
          closed = zorv::test::readUntilClosed(socket, &answer);
        },
        c.sentFirst ? &sent : nullptr);
    EXPECT_TRUE(closed);
    EXPECT_TRUE(answer.startsWith(c.answerStart)) << answer.constData();
  }
}

}  // namespace
