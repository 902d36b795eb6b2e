// Person recognition end to end: the program's client, worker and engine
// with the real segmentation service (segment.exe) on a free port, and a
// group photo of three copies of the test portrait.
#include "BeautyAlgorthm.h"
#include "BodyRecognition.h"
#include "PicPro.h"
#include "ProgressWidget.h"
#include "Setting.h"
#include "photo_fixtures.h"
#include "segment_service.h"

#include <QDir>
#include <QSignalSpy>
#include <QWidget>
#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <memory>

namespace fx = halvo::test::fx;

namespace {

constexpr int kPersons = 3;
constexpr int kReplyLimitMs = 120000;
const int kProgramReplyMs = BodyRecognition::replyTimeoutMs();
constexpr int kCopy = 256;  // each person's share of the source's width

// The source: three copies of the portrait's head and shoulders, each
// reduced to 256 x 160 (eyes about 21 pixels apart), side by side; the work
// copy as large (the program keeps small photos at their size). Small, so
// that the service answers in seconds under sanitizers.
PicProParam groupPhoto(const QString& dir, const QString& name) {
  const QImage upper =
      fx::portrait().copy(0, 0, 512, 320).scaled(kCopy, 160, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  QImage group(kCopy * kPersons, 160, QImage::Format_RGB32);
  for (int k = 0; k < kPersons; ++k)
    for (int y = 0; y < upper.height(); ++y)
      for (int x = 0; x < upper.width(); ++x) group.setPixel(k * kCopy + x, y, upper.pixel(x, y));
  const QString src = dir + "/" + name + ".jpg";
  const QString work = fx::tempFile(name + "_work.jpg");
  group.save(src, "JPG", 95);
  group.save(work, "JPG", 95);
  return fx::photoOf(src, work, name);
}

// Where person k's face is in the source (and the work copy).
cv::Rect faceBox(int k) { return cv::Rect(k * kCopy + 112 - 20, 64 - 20, 40, 40); }

class SegmentServiceEndToEnd : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    window = new QWidget;
    PicPro::instance()->start(window);
    PicPro::instance()->loadBeautyFace();
    const QString out = QDir(Setting::instance()->getSegmentPath()).absolutePath();
    service = new zorv::test::SegmentService(SEGMENT_EXE, out, HALVO_RESOURCE_DIR "/model");
    // The sanitized service on a busy machine may take longer than the
    // program's 10 s: the answer must come, however long it takes.
    BodyRecognition::setReplyTimeoutMs(kReplyLimitMs);
  }
  static void TearDownTestSuite() {
    BodyRecognition::setReplyTimeoutMs(kProgramReplyMs);
    delete service;
    delete window;
  }
  void SetUp() override {
    Setting::instance()->m_localProcessUrl = service->url();
    g_faceReconLocal = false;
  }
  void TearDown() override { pro->clearPicPro(); }

  // Recognition as the effect panel starts it; the photo's error text.
  static QString recognise(PicProParam* p) {
    QString err;
    p->region(err);
    return err;
  }

  static inline QWidget* window = nullptr;
  static inline zorv::test::SegmentService* service = nullptr;
  PicPro* pro = PicPro::instance();
};

TEST_F(SegmentServiceEndToEnd, RecognitionAddsOneRegionPerPersonLeftToRight) {
  pro->addPicProParam(groupPhoto(fx::folder("recognise"), "group"));
  PicProParam* p = pro->getPicProParamBySrcFile(fx::folder("recognise") + "/group.jpg");
  EXPECT_EQ(recognise(p), QString());
  ASSERT_EQ(p->getRegionCount(), 1 + kPersons);
  EXPECT_EQ(p->m_faceImgs.size(), kPersons);
  for (int k = 0; k < kPersons; ++k) {
    SCOPED_TRACE(k);
    // The rectangles are in the work copy's pixels: person k's face in it.
    const QRect rect = p->getRegionRect(k + 1);
    const QPoint face(faceBox(k).x + 20, faceBox(k).y + 20);
    EXPECT_TRUE(rect.contains(face)) << rect.x() << "," << rect.y() << " " << rect.width() << "x" << rect.height();
    EXPECT_TRUE(QFileInfo::exists(fx::tempFile(QStringLiteral("group_work%1mask_temp.jpg").arg(k))));
    EXPECT_FALSE(p->m_faceImgs[k].isNull());
  }
}

TEST_F(SegmentServiceEndToEnd, BatchExportOfAFolderWithAGroupPhotoReportsNoError) {
  const QString dir = fx::folder("batch");
  pro->addPicProParam(groupPhoto(dir, "group"));
  pro->addPicProParam(fx::makePhoto(dir, "single", QSize(256, 256)));
  const QString out = fx::folder("batch_out");
  pro->setExportDir(out);
  QSignalSpy progress(pro, &PicPro::sigMultiProcessPic);
  pro->post(PicProTask_multiExport);
  ProgressWidget::instance()->show(QStringLiteral("请稍后，正在处理"), nullptr);
  ASSERT_EQ(progress.count(), 2);
  for (const char* name : {"group", "single"}) {
    SCOPED_TRACE(name);
    const PicProParam* p = pro->getPicProParamBySrcFile(dir + "/" + name + ".jpg");
    EXPECT_EQ(p->m_errMsg, QString());  // nothing for the next processing to show as a toast
    EXPECT_TRUE(QFileInfo::exists(out + "/A_" + name + ".jpg"));
  }
  EXPECT_FALSE(g_faceReconLocal);
}

// Person 1 whitened, person 2 left alone, person 3 made rosy, the whole
// image untouched: the export changes each person's face by that person's
// record only.
TEST_F(SegmentServiceEndToEnd, ExportRetouchesEachPersonWithThatPersonsRecord) {
  const QString dir = fx::folder("persons");
  pro->addPicProParam(groupPhoto(dir, "persons"));
  PicProParam* p = pro->getPicProParamBySrcFile(dir + "/persons.jpg");
  ASSERT_EQ(recognise(p), QString());
  ASSERT_EQ(p->getRegionCount(), 1 + kPersons);
  p->geRegionBeautyParamApi(1)->skinWhiteRatio = 100;
  p->geRegionBeautyParamApi(3)->skinHongrunRatio = 100;

  p->m_exportFile = fx::folder("persons_out") + "/persons.jpg";
  p->setExport(true);
  pro->onCmd(p, nullptr);
  const cv::Mat before = cv::imread(Utils::getGBKStr(dir + "/persons.jpg"));
  const cv::Mat after = cv::imread(Utils::getGBKStr(p->m_exportFile));
  ASSERT_EQ(after.size(), before.size());
  double change[kPersons];
  for (int k = 0; k < kPersons; ++k) {
    cv::Mat diff;
    cv::absdiff(before(faceBox(k)), after(faceBox(k)), diff);
    const cv::Scalar mean = cv::mean(diff);
    change[k] = (mean[0] + mean[1] + mean[2]) / 3;
  }
  EXPECT_GT(change[0], 4.0) << "whitened";
  EXPECT_LT(change[1], 1.5) << "untouched";
  EXPECT_GT(change[2], 4.0) << "rosy";
  // Each by its own record: whitening lifts green more than rosiness does.
  const cv::Scalar lift0 = cv::mean(after(faceBox(0))) - cv::mean(before(faceBox(0)));
  const cv::Scalar lift2 = cv::mean(after(faceBox(2))) - cv::mean(before(faceBox(2)));
  EXPECT_GT(lift0[1], lift2[1]);
}

}  // namespace
