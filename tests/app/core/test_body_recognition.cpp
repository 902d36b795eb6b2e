// Person recognition against a real loopback segmentation peer that writes
// person files into the segment folder before it answers.
#include "BodyRecognition.h"
#include "LoopbackHttpServer.h"
#include "PicProParam.h"
#include "ProgressWidget.h"
#include "Setting.h"
#include "Utils.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>
#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <filesystem>

namespace {

using Scenario = LoopbackHttpServer::Scenario;

// One person as the peer writes it: a face picture and a mask with a ring
// (a disc with a hole) centred at (cx, cy).
struct Person {
  int id;
  int cx, cy;
};

constexpr int kW = 160, kH = 40;

std::vector<uchar> encode(const char* ext, const cv::Mat& m) {
  std::vector<uchar> bytes;
  cv::imencode(ext, m, bytes);
  return bytes;
}

void writeBytes(const std::string& path, const std::vector<uchar>& bytes) {
  QFile f(QString::fromStdString(path));
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
}

void writePersonFiles(const std::string& folder, const Person& p) {
  cv::Mat mask = cv::Mat::zeros(kH, kW, CV_8UC1);
  cv::circle(mask, {p.cx, p.cy}, 9, cv::Scalar(200), cv::FILLED);
  cv::circle(mask, {p.cx, p.cy}, 4, cv::Scalar(0), cv::FILLED);
  cv::Mat face(8, 6, CV_8UC3, cv::Scalar(10, 20 + p.id, 30));
  const std::string stem = folder + "/person_" + std::to_string(p.id);
  writeBytes(stem + "_face.jpg", encode(".jpg", face));
  writeBytes(stem + "_mask.png", encode(".png", mask));
}

QByteArray reply(const QStringList& rcTops) {
  QJsonArray region;
  for (const QString& rc : rcTops)
    region.append(QJsonObject{{"rc_top", rc}, {"mask", QString::fromLatin1(QByteArray("no picture").toBase64())}});
  return QJsonDocument(QJsonObject{{"region", region}}).toJson();
}

class Recognition : public ::testing::Test {
 protected:
  void SetUp() override {
    g_faceReconLocal = false;
    Setting::instance()->m_localProcessUrl = server.url("/process");
    QDir segment(Setting::instance()->getSegmentPath());
    segment.removeRecursively();
    ASSERT_TRUE(QDir().mkpath(segment.path()));
    folder = segment.absolutePath().toStdString();
    picture = QDir::tempPath() + "/work_copy.jpg";
    for (int k = 0; k < 12; ++k) QFile::remove(maskFile(k));
  }

  // A peer that writes these persons' files, then answers with these
  // rectangles.
  void serve(const std::vector<Person>& persons, const QStringList& rcTops) {
    const std::string dir = folder;
    server.setScenario(Scenario::reply(reply(rcTops)).onEachRequest([dir, persons](const halvo::httpcore::Request&) {
      for (const Person& p : persons) writePersonFiles(dir, p);
    }));
  }

  // One recognition of the work copy.
  struct Found {
    std::vector<cv::Mat> faces, masks;
    std::vector<cv::Rect> rects;
    QString err;
  };
  Found recognise(const QString& err = QString()) const {
    Found f;
    f.err = err;
    BodyRecognition().recogn(picture, f.faces, f.rects, f.masks, f.err);
    return f;
  }

  static QString maskFile(int k) { return Utils::tempDir() + "/work_copy" + QString::number(k) + "mask_temp.jpg"; }

  // The written mask k: inside at (x, y)?
  static bool maskHas(int k, int x, int y) {
    const cv::Mat m = cv::imread(maskFile(k).toStdString(), cv::IMREAD_GRAYSCALE);
    return !m.empty() && m.at<uchar>(y, x) > 200;
  }

  LoopbackHttpServer server;
  std::string folder;
  QString picture;
};

// The photo's recognition behind the busy dialog: three persons become
// regions 1 to 3 with thumbnails, and a ring mask comes out as a solid disc.
TEST_F(Recognition, PersonsBecomeRegionsWithFilledMasks) {
  serve({{0, 20, 20}, {1, 60, 20}, {2, 100, 20}}, {"1,2,3,4", "5,6,7,8", "9,10,11,12"});
  PicProParam photo;
  photo.setScaleFile(picture, 0);
  photo.addRegion(QRect(), cv::Mat());

  QTimer watchdog;  // a wait that nothing ends fails instead of hanging
  watchdog.setSingleShot(true);
  QObject::connect(&watchdog, &QTimer::timeout, [] { ProgressWidget::instance()->reject(); });
  watchdog.start(60000);
  QString err = "earlier";
  photo.region(err);
  EXPECT_TRUE(watchdog.isActive());

  EXPECT_EQ(err, "");
  ASSERT_EQ(photo.getRegionCount(), 4);
  EXPECT_EQ(photo.getRegionRect(1), QRect(1, 2, 3, 4));
  EXPECT_EQ(photo.getRegionRect(3), QRect(9, 10, 11, 12));
  EXPECT_EQ(photo.getBeautyAlgParamSize(), 4);
  ASSERT_EQ(photo.m_faceImgs.size(), 3);
  EXPECT_EQ(photo.m_faceImgs[1].size(), QSize(6, 8));
  const cv::Mat mask2 = photo.getRegionMask(2);
  ASSERT_EQ(mask2.size(), cv::Size(kW, kH));
  EXPECT_EQ(mask2.at<uchar>(20, 60), 255);  // the hole is filled
  EXPECT_EQ(mask2.at<uchar>(20, 20), 0);
  for (int k = 0; k < 3; ++k) EXPECT_TRUE(maskHas(k, 20 + 40 * k, 20)) << k;

  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1);
  EXPECT_EQ(requests[0].path(), "/process");
  EXPECT_EQ(requests[0].header("Content-Type"), "application/json");
  EXPECT_EQ(requests[0].body, "{\n    \"image_data\": \"" + picture.toUtf8() + "\"\n}\n");
}

// Person files sort by byte order of their paths: with eleven persons file 10
// comes second, before file 2, and pairing with the rectangles follows that
// order.
TEST_F(Recognition, TenOrMorePersonsPairInByteOrder) {
  std::vector<Person> persons;
  QStringList rcTops;
  for (int id = 0; id <= 10; ++id) {
    persons.push_back({id, 10 + 13 * id, 20});
    rcTops << QString("%1,0,1,1").arg(id);
  }
  serve(persons, rcTops);
  const auto [faces, masks, rects, err] = recognise();
  EXPECT_EQ(err, "");
  ASSERT_EQ(masks.size(), 11u);
  ASSERT_EQ(faces.size(), 11u);
  ASSERT_EQ(rects.size(), 11u);
  // "person_0_", "person_10_", "person_1_", "person_2_", ...
  EXPECT_EQ(masks[1].at<uchar>(20, 10 + 13 * 10), 255);  // file 10
  EXPECT_EQ(masks[3].at<uchar>(20, 10 + 13 * 2), 255);   // file 2
  EXPECT_EQ(masks[10].at<uchar>(20, 10 + 13 * 9), 255);  // file 9
  EXPECT_EQ(rects[1], cv::Rect(1, 0, 1, 1));             // rectangles stay in reply order
  EXPECT_TRUE(maskHas(1, 10 + 13 * 10, 20));
}

// "rc_top" parts: a part that is no number (or too large) reads 0; fewer
// than four parts leave no rectangle, so that person is not added and the
// others keep their pairing.
TEST_F(Recognition, RectangleTexts) {
  serve({{0, 20, 20}, {1, 60, 20}, {2, 100, 20}}, {"5,6,abc,8", "1,2,3", "1,99999999999,3,4"});
  const auto [faces, masks, rects, err] = recognise();
  EXPECT_EQ(err, "");
  ASSERT_EQ(rects.size(), 2u);
  EXPECT_EQ(rects[0], cv::Rect(5, 6, 0, 8));
  EXPECT_EQ(rects[1], cv::Rect(1, 0, 3, 4));
  ASSERT_EQ(masks.size(), 2u);
  EXPECT_EQ(faces.size(), 2u);
  EXPECT_EQ(masks[1].at<uchar>(20, 100), 255);  // person file 2
  EXPECT_TRUE(maskHas(1, 100, 20));
  EXPECT_FALSE(QFile::exists(maskFile(2)));
}

// Files an earlier request left in the folder are no persons of this one.
TEST_F(Recognition, StaleFilesOfAnEarlierRequestAreIgnored) {
  writePersonFiles(folder, {0, 20, 20});
  writePersonFiles(folder, {1, 60, 20});
  const auto earlier = std::filesystem::file_time_type::clock::now() - std::chrono::hours(1);
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    std::filesystem::last_write_time(entry.path(), earlier);

  serve({{0, 100, 20}}, {"1,1,1,1", "2,2,2,2"});  // the service wrote person 0 only
  const auto [faces, masks, rects, err] = recognise();
  EXPECT_EQ(err, "");
  ASSERT_EQ(masks.size(), 1u);
  EXPECT_EQ(rects.size(), 1u);
  EXPECT_EQ(faces.size(), 1u);
  EXPECT_EQ(masks[0].at<uchar>(20, 100), 255);
  EXPECT_EQ(masks[0].at<uchar>(20, 20), 0);
  EXPECT_FALSE(QFile::exists(maskFile(1)));
}

// A failed recognition switches recognition off for the process: the next
// call leaves everything as it was and makes no connection.
TEST_F(Recognition, FailureSwitchesRecognitionOff) {
  LoopbackHttpServer down;
  down.stopListening();
  const struct {
    const char* name;
    QString url;
    QByteArray body;
    QString err;
  } cases[] = {
      {"service down", down.url("/process"), "", "人体识别失败:Connection refused 启用本地识别"},
      {"reply is no JSON object", server.url("/process"), "[]", "人体识别失败:服务无响应 启用本地识别"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    g_faceReconLocal = false;
    Setting::instance()->m_localProcessUrl = c.url;
    server.setScenario(Scenario::reply(c.body).onEachRequest([dir = folder](const halvo::httpcore::Request&) {
      writePersonFiles(dir, {0, 20, 20});
    }));
    const Found failed = recognise();
    EXPECT_EQ(failed.err, c.err);
    EXPECT_TRUE(g_faceReconLocal);
    EXPECT_TRUE(failed.masks.empty() && failed.faces.empty() && failed.rects.empty());
    EXPECT_FALSE(QFile::exists(maskFile(0)));

    const int connections = server.connectionCount();
    Setting::instance()->m_localProcessUrl = server.url("/process");
    const Found off = recognise("kept");
    EXPECT_EQ(off.err, "kept");
    EXPECT_EQ(server.connectionCount(), connections);
    EXPECT_TRUE(off.masks.empty() && off.faces.empty() && off.rects.empty());
  }
}

}  // namespace
