// The orchestrator headless: the real worker thread, the real libZorvAI with
// the stand-in models, the busy dialog, and loopback peers for the remote
// steps and person recognition.
#include "BeautyAlgorthm.h"
#include "LoopbackHttpServer.h"
#include "PicPro.h"
#include "RemoteProcessApi.h"
#include "ProgressWidget.h"
#include "Setting.h"
#include "ZorvAI.h"
#include "ZorvBase.h"
#include "dialog_answers.h"
#include "log_capture.h"
#include "photo_fixtures.h"

#include <QApplication>
#include <QBuffer>
#include <QFileDialog>
#include <QLineEdit>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include <sys/stat.h>
#include <unistd.h>

namespace fx = halvo::test::fx;

namespace {

using Scenario = LoopbackHttpServer::Scenario;
using fx::readBytes;

// A main window that remembers every change of its enabled state.
class Window : public QWidget {
 public:
  std::vector<bool> enabledChanges;

 protected:
  void changeEvent(QEvent* e) override {
    if (e->type() == QEvent::EnabledChange) enabledChanges.push_back(isEnabled());
    QWidget::changeEvent(e);
  }
};

QByteArray jpegBytes(QSize size, QColor colour) {
  QImage img(size, QImage::Format_RGB32);
  img.fill(colour);
  QByteArray bytes;
  QBuffer buf(&bytes);
  buf.open(QIODevice::WriteOnly);
  img.save(&buf, "JPG");
  return bytes;
}

// The body-shaping request's "json" part.
QJsonObject shapingJson(const halvo::httpcore::Request& r) {
  const QByteArray& body = r.body;
  const int at = body.indexOf("name=\"json\"");
  const int start = body.indexOf("{", at), end = body.lastIndexOf("}");
  return QJsonDocument::fromJson(body.mid(start, end - start + 1)).object();
}

class Orchestrator : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    window = new Window;
    PicPro::instance()->start(window);
    PicPro::instance()->loadBeautyFace();
  }
  static void TearDownTestSuite() {
    delete window;
    window = nullptr;
  }
  void SetUp() override {
    Setting* s = Setting::instance();
    s->m_basic_blackwhite_url = server.url("/blackwhite");
    s->m_body_shaping_url = server.url("/body");
    s->m_localProcessUrl = server.url("/process");
    server.setScenario(Scenario::reply("{\"region\": []}"));
  }
  void TearDown() override { pro->clearPicPro(); }

  static inline Window* window = nullptr;
  PicPro* pro = PicPro::instance();
  LoopbackHttpServer server;
};

TEST_F(Orchestrator, EngineLoadsOnceAndASecondStartDoesNothing) {
  const void* engine = BeautyAlgorthm::instance()->handle();
  ASSERT_NE(engine, nullptr);
  pro->loadBeautyFace();
  EXPECT_EQ(BeautyAlgorthm::instance()->handle(), engine);

  // The worker keeps the first window: a batch disables and enables it only.
  Window other;
  pro->start(&other);
  window->enabledChanges.clear();
  QSignalSpy progress(pro, &PicPro::sigMultiProcessPic);
  answerFolderDialog(fx::folder("empty_batch"));
  pro->onMultiExport();  // over an empty map
  // The worker enables the window again by a queued call after the dialog closed.
  ASSERT_TRUE(QTest::qWaitFor([&] { return window->enabledChanges.size() >= 2; }, 60000));
  EXPECT_EQ(pro->exportDir(), fx::folder("empty_batch"));
  EXPECT_EQ(progress.count(), 0);
  EXPECT_EQ(window->enabledChanges, (std::vector<bool>{false, true}));
  EXPECT_TRUE(other.enabledChanges.empty());
  EXPECT_TRUE(QDir(fx::folder("empty_batch")).isEmpty());
}

TEST_F(Orchestrator, CancelledFolderDialogStartsNothing) {
  pro->setExportDir("/somewhere");
  pro->addPicProParam(fx::makePhoto(fx::folder("cancel"), "cancel"));
  QSignalSpy progress(pro, &PicPro::sigMultiProcessPic);
  window->enabledChanges.clear();
  answerFolderDialog(QString());
  pro->onMultiExport();
  // A round trip through the worker (loading the engine again does nothing):
  // a task stored before it has run, and its queued calls have arrived.
  pro->loadBeautyFace();
  QCoreApplication::sendPostedEvents();
  EXPECT_TRUE(pro->exportDir().isEmpty());
  EXPECT_EQ(progress.count(), 0);
  EXPECT_TRUE(window->enabledChanges.empty());
}

// A GIF small enough to be its own work copy (OpenCV cannot read it, so the
// face pass leaves it as the preview's starting file): every step writes the
// processed preview file, the source keeps its bytes, and the body-shaping
// reply becomes the preview image.
TEST_F(Orchestrator, PreviewChangesOnlyThePreviewFileAndImage) {
  const QString src = fx::folder("gif_photo") + "/small.gif";
  PicProParam photo = fx::gifOwnWorkCopy(src);
  photo.m_baseProcessParam.lightness = 20;
  photo.m_blackWhite.kRed = 40;
  photo.m_bodyShaping[0] = 50;
  pro->addPicProParam(photo);
  PicProParam* p = pro->getPicProParamBySrcFile(src);

  const QByteArray shaped = jpegBytes({7, 5}, Qt::green);
  const QByteArray bw = jpegBytes({3, 3}, Qt::gray);
  server.setScenario(Scenario::reply("{\"image\": \"" + bw.toBase64() + "\"}"));
  LoopbackHttpServer shaping;
  shaping.setScenario(Scenario::reply(shaped));
  Setting::instance()->m_body_shaping_url = shaping.url("/body");

  pro->onCmd(p, nullptr);

  const QString preview = fx::tempFile("smallZorvColor_ProcessFromBuffer_file.jpg");
  EXPECT_EQ(readBytes(src), fx::tinyGif());
  EXPECT_EQ(p->getSrcScaleFile(), src);
  EXPECT_EQ(p->getProFile(), preview);
  EXPECT_EQ(readBytes(preview), shaped);
  EXPECT_EQ(p->getProImage()->size(), QSize(7, 5));
  EXPECT_TRUE(p->m_errMsg.isEmpty()) << p->m_errMsg.toStdString();
  ASSERT_EQ(server.requests().size(), 1);
  EXPECT_EQ(server.requests()[0].path(), "/blackwhite");
  ASSERT_EQ(shaping.requests().size(), 1);
  EXPECT_EQ(shapingJson(shaping.requests()[0])["degree"].toDouble(), 0.5);
}

// Degree 10 (the default) sends nothing; 11 and 50 are sent as the float
// quotient widened to double. A failed request leaves the preview and says so.
TEST_F(Orchestrator, BodyShapingDegreesAndFailure) {
  struct Case {
    int degree;
    int status;
    const char* sentDegree;  // null: no request
    bool replaced;
  };
  const Case cases[] = {
      {10, 200, nullptr, false},
      {11, 200, "0.10999999940395355", true},
      {50, 200, "0.5", true},
      {50, 500, "0.5", false},
  };
  const QByteArray shaped = jpegBytes({9, 9}, Qt::blue);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.degree);
    LoopbackHttpServer shaping;
    shaping.setScenario(Scenario::reply(shaped, c.status));
    Setting::instance()->m_body_shaping_url = shaping.url("/body");
    pro->addPicProParam(fx::makePhoto(fx::folder("shape"), "shape"));
    PicProParam* p = pro->getPicProParamBySrcFile(fx::folder("shape") + "/shape.jpg");
    p->m_bodyShaping[0] = c.degree;
    p->m_bodyShaping[1] = 1;

    pro->onCmd(p, nullptr);

    const QString preview = fx::tempFile("shape_workZorvColor_ProcessFromBuffer_file.jpg");
    EXPECT_EQ(p->getProFile(), preview);
    EXPECT_EQ(readBytes(preview) == shaped, c.replaced);
    if (!c.sentDegree) {
      EXPECT_EQ(shaping.requests().size(), 0);
      EXPECT_EQ(p->getProImage()->size(), QSize(256, 256));
      continue;
    }
    ASSERT_EQ(shaping.requests().size(), 1);
    EXPECT_TRUE(shaping.requests()[0].body.contains(QByteArray("\"degree\": ") + c.sentDegree));
    EXPECT_EQ(shapingJson(shaping.requests()[0])["roi"].toInt(), 1);
    EXPECT_EQ(p->m_errMsg, c.status == 200 ? QString() : QStringLiteral("美体调用失败!"));
  }
}

// A single export to ".gif" (offered by the save dialog) writes nothing and
// leaves the photo out of export mode.
TEST_F(Orchestrator, SingleExportToGifWritesNothing) {
  pro->addPicProParam(fx::makePhoto(fx::folder("single"), "single"));
  PicProParam* p = pro->getPicProParamBySrcFile(fx::folder("single") + "/single.jpg");
  p->m_baseProcessParam.contrast = 20;
  p->m_exportFile = fx::folder("single_out") + "/single.gif";
  p->setExport(true);
  pro->onCmd(p, nullptr);
  EXPECT_FALSE(p->isExprot());
  EXPECT_TRUE(QDir(fx::folder("single_out")).isEmpty());
}

// Colour settings of every local step (no automatic colour, whose model
// works on the whole picture), with a face value.
void localSettings(PicProParam& p) {
  p.geRegionBeautyParamApi(0)->skinWhiteRatio = 30;
  p.m_baseProcessParam = {20, 10, 10, 10, 0};
  p.m_shadowHighLight = {-20, 20};
  p.m_colorBalance.cyan = 10;
  p.m_colorBalance.magenta = -5;
  p.m_colorBalance.yellow = 10;
  p.m_colorBalance.channel = 1;
  p.m_colorBalance.preserveLuminosity = true;
}

// The local steps keep the picture in memory: a single export writes its file
// once, so the file is one encoding of the steps applied to the decoded
// source. A chain that encoded between steps would have three more JPEG
// generations in it.
TEST_F(Orchestrator, SingleExportEncodesOnceWhatTheStepsMadeInMemory) {
  const QString dir = fx::folder("once");
  pro->addPicProParam(fx::makePhoto(dir, "once", QSize(256, 256)));
  PicProParam* p = pro->getPicProParamBySrcFile(dir + "/once.jpg");
  localSettings(*p);
  p->m_exportFile = fx::folder("once_out") + "/once.jpg";
  p->setExport(true);
  pro->onCmd(p, nullptr);

  std::string src = Utils::getGBKStr(dir + "/once.jpg");
  int w = 0, h = 0, c = 0;
  std::unique_ptr<unsigned char, decltype(&std::free)> px(f_QJ_ImgBase_ImageLoad(src.data(), &w, &h, &c), &std::free);
  ASSERT_TRUE(px);
  void* engine = const_cast<void*>(BeautyAlgorthm::instance()->handle());
  ZorvParams values{};
  values.skinWhiteRatio = 30;
  unsigned char* d = px.get();
  ASSERT_EQ(ZorvColor_ProcessFromBuffer(engine, d, w, h, w * 4, nullptr, w, h, w * 4, values), 0);
  ASSERT_EQ(ZorvColor_BasicProcessFromBuffer(engine, d, w, h, w * 4, 20, 10, 10, 10, 0), 0);
  ASSERT_EQ(ZorvColor_BasicShadowHighlightFromBuffer(engine, d, w, h, w * 4, -20, 20), 0);
  ASSERT_EQ(ZorvColor_BasicColorBalanceFromBuffer(engine, d, w, h, w * 4, 10, -5, 10, 1, true), 0);
  const QString expected = fx::folder("once_expected") + "/once.jpg";
  ASSERT_EQ(f_QJ_ImgBase_ImageSave(Utils::getGBKStr(expected).c_str(), w, h, d), 0);

  EXPECT_EQ(readBytes(p->m_exportFile), readBytes(expected));
  EXPECT_FALSE(p->isExprot());
}

// Black and white in the middle of a chain sends the picture not yet written;
// when nothing local follows, the file holds the answer as the file-to-file
// step stores it (JPEG at the image writer's default quality).
TEST_F(Orchestrator, PreviewEndingWithBlackAndWhiteStoresTheAnswerAsTheFileStepDoes) {
  const QString dir = fx::folder("bw");
  pro->addPicProParam(fx::makePhoto(dir, "bw"));
  PicProParam* p = pro->getPicProParamBySrcFile(dir + "/bw.jpg");
  p->m_baseProcessParam.lightness = 30;
  p->m_blackWhite.kRed = 40;
  const QByteArray answer = jpegBytes({6, 4}, Qt::darkGray);
  server.setScenario(Scenario::reply("{\"image\": \"" + answer.toBase64() + "\"}"));
  pro->onCmd(p, nullptr);

  const QString stored = fx::folder("bw_expected") + "/answer.jpg";
  ASSERT_TRUE(saveAnswerImage(QImage::fromData(answer), stored));
  const QString preview = fx::tempFile("bw_workZorvColor_ProcessFromBuffer_file.jpg");
  EXPECT_EQ(p->getProFile(), preview);
  EXPECT_EQ(readBytes(preview), readBytes(stored));
  EXPECT_EQ(p->getProImage()->size(), QSize(6, 4));
  // The request carried the work copy's picture, lightened.
  ASSERT_EQ(server.requests().size(), 1);
  const QJsonObject sent = QJsonDocument::fromJson(server.requests()[0].body).object();
  const QImage picture = QImage::fromData(QByteArray::fromBase64(sent["base64_encoded_image"].toString().toLatin1()));
  EXPECT_EQ(picture.size(), QSize(256, 256));
  // The work copy re-encoded stays beside the preview.
  EXPECT_EQ(fx::imageSize(fx::tempFile("api_src.jpg")), QSize(256, 256));
}

// The batch overlaps consecutive photos (loading, engine passes, remote steps
// and encoding), yet each file is what a single export of that photo with
// the same settings writes.
TEST_F(Orchestrator, BatchFilesEqualSingleExportsOfTheSamePhotos) {
  const QString dir = fx::folder("overlap");
  const char* names[] = {"p0", "p1"};
  for (const char* name : names) pro->addPicProParam(fx::makePhoto(dir, name, QSize(256, 256)));
  for (int i = 0; i < 2; ++i) {
    PicProParam* p = pro->getPicProParamBySrcFile(dir + "/" + names[i] + ".jpg");
    p->m_isModified = true;
    localSettings(*p);
    p->m_baseProcessParam.lightness = 10 * i;
    p->m_blackWhite.kRed = 20 * i;  // the first photo skips black and white
  }
  const QByteArray answer = jpegBytes({8, 8}, Qt::lightGray);
  LoopbackHttpServer bw;
  bw.setScenario(Scenario::reply("{\"image\": \"" + answer.toBase64() + "\"}"));
  Setting::instance()->m_basic_blackwhite_url = bw.url("/blackwhite");

  const QString out = fx::folder("overlap_out");
  QSignalSpy progress(pro, &PicPro::sigMultiProcessPic);
  answerFolderDialog(out);
  pro->onMultiExport();
  ASSERT_EQ(progress.count(), 2);
  for (int n = 0; n < 2; ++n) EXPECT_EQ(progress[n], (QList<QVariant>{n + 1, 2}));

  const QString single = fx::folder("overlap_single");
  for (const char* name : names) {
    SCOPED_TRACE(name);
    PicProParam* p = pro->getPicProParamBySrcFile(dir + "/" + name + ".jpg");
    p->m_exportFile = single + "/" + name + ".jpg";
    p->setExport(true);
    pro->onCmd(p, nullptr);
    EXPECT_EQ(readBytes(out + "/A_" + name + ".jpg"), readBytes(p->m_exportFile));
  }
  EXPECT_EQ(fx::imageSize(out + "/A_p1.jpg"), QSize(8, 8));  // the answer, colour balanced
  EXPECT_EQ(fx::imageSize(out + "/A_p0.jpg"), QSize(256, 256));
}

// Three photos, only the second changed by the user: the first keeps its own
// settings, the third is exported with the second's; afterwards both carry
// the second's settings and need processing again.
TEST_F(Orchestrator, BatchExportsEveryPhotoWithTheSettingsOfTheLastChangedOne) {
  const QString dir = fx::folder("batch");
  for (const char* name : {"a", "b", "c"}) pro->addPicProParam(fx::makePhoto(dir, name));
  PicProParam* b = pro->getPicProParamBySrcFile(dir + "/b.jpg");
  b->m_isModified = true;
  b->m_baseProcessParam.lightness = 60;
  b->m_shadowHighLight.highlight = -30;
  b->geRegionBeautyParamApi(0)->skinWhiteRatio = 40;

  const QString out = fx::folder("batch_out");
  QSignalSpy progress(pro, &PicPro::sigMultiProcessPic);
  answerFolderDialog(out);
  pro->onMultiExport();

  ASSERT_EQ(progress.count(), 3);
  for (int n = 0; n < 3; ++n) EXPECT_EQ(progress[n], (QList<QVariant>{n + 1, 3}));
  EXPECT_EQ(QDir(out).entryList(QDir::Files), (QStringList{"A_a.jpg", "A_b.jpg", "A_c.jpg"}));
  const QByteArray a = readBytes(out + "/A_a.jpg"), bb = readBytes(out + "/A_b.jpg"), c = readBytes(out + "/A_c.jpg");
  EXPECT_EQ(fx::imageSize(out + "/A_a.jpg"), QSize(512, 512));
  EXPECT_EQ(c, bb);  // same source pixels, same settings
  EXPECT_NE(a, bb);
  for (const char* name : {"a", "c"}) {
    SCOPED_TRACE(name);
    PicProParam* p = pro->getPicProParamBySrcFile(dir + "/" + name + ".jpg");
    EXPECT_EQ(p->m_baseProcessParam.lightness, 60);
    EXPECT_EQ(p->m_shadowHighLight.highlight, -30);
    EXPECT_EQ(p->geRegionBeautyParamApi(0)->skinWhiteRatio, 40);
    EXPECT_TRUE(p->m_needPro);
    EXPECT_EQ(p->m_exportFile, out + "/A_" + name + ".jpg");
  }
  // Person recognition asked for each photo's source.
  ASSERT_EQ(server.requests().size(), 3);
  EXPECT_TRUE(server.requests()[0].body.contains("a.jpg"));
}

// A task stored while the worker runs another is taken in the next cycle:
// while the first preview waits for the body-shaping peer, the GUI stores a
// second one, and both complete.
TEST_F(Orchestrator, TaskStoredDuringARunningTaskStillRuns) {
  LoopbackHttpServer shaping;
  shaping.setScenario(Scenario::reply(jpegBytes({4, 4}, Qt::red)).after(400));
  Setting::instance()->m_body_shaping_url = shaping.url("/body");
  const QString dir = fx::folder("handoff");
  pro->addPicProParam(fx::makePhoto(dir, "first"));
  pro->addPicProParam(fx::makePhoto(dir, "second"));
  PicProParam* first = pro->getPicProParamBySrcFile(dir + "/first.jpg");
  PicProParam* second = pro->getPicProParamBySrcFile(dir + "/second.jpg");
  first->m_bodyShaping[0] = 30;

  quint64 secondWait = 0;
  auto* timer = new QTimer;
  QObject::connect(timer, &QTimer::timeout, [&] {
    if (shaping.requests().isEmpty()) return;  // the first task is not at its remote step yet
    timer->stop();
    pro->setCurrentPicProParam(second);
    secondWait = pro->post(PicProTask_pro);
  });
  timer->start(10);
  pro->onCmd(first, nullptr);
  delete timer;
  ASSERT_NE(secondWait, 0u);
  ProgressWidget::instance()->show(QString(), nullptr);  // the second task's wait

  EXPECT_EQ(first->getProImage()->size(), QSize(4, 4));
  EXPECT_EQ(second->getProImage()->size(), QSize(256, 256));
  EXPECT_EQ(second->getProFile(), fx::tempFile("second_workZorvColor_ProcessFromBuffer_file.jpg"));
}

// Of all photos previewed, only the one processed last keeps its processed
// preview image in memory (some 24 MB each at a real photo's preview size);
// the others remember that they have one, and load it again when processed.
TEST_F(Orchestrator, OnlyThePhotoProcessedLastKeepsItsPreviewImage) {
  const QString dir = fx::folder("keep");
  for (const char* name : {"k1", "k2"}) pro->addPicProParam(fx::makePhoto(dir, name));
  PicProParam* first = pro->getPicProParamBySrcFile(dir + "/k1.jpg");
  PicProParam* second = pro->getPicProParamBySrcFile(dir + "/k2.jpg");
  EXPECT_FALSE(first->hasProImage());
  pro->onCmd(first, nullptr);
  EXPECT_EQ(first->getProImage()->size(), QSize(256, 256));
  pro->onCmd(second, nullptr);
  EXPECT_TRUE(first->getProImage()->isNull());
  EXPECT_TRUE(first->hasProImage());
  EXPECT_EQ(second->getProImage()->size(), QSize(256, 256));
  pro->onCmd(first, nullptr);
  EXPECT_EQ(first->getProImage()->size(), QSize(256, 256));
  EXPECT_TRUE(second->getProImage()->isNull());
  EXPECT_TRUE(second->hasProImage());
}

// A single export that cannot write its file writes nothing (an earlier
// file there keeps its bytes), says which file and why in the photo's error
// text, which the panel shows, and logs one line naming it.
TEST_F(Orchestrator, AFailedSingleExportSaysWhichFileAndWhy) {
  const QString dir = fx::folder("fail");
  struct Case {
    const char* name;
    QString target;
    const char* reason;  // null: depends on the user (/proc)
    bool sourceGone;
  } cases[] = {
      {"folder missing", dir + "/no_such_folder/out.jpg", "文件夹不存在", false},
      {"under /proc", "/proc/out.jpg", nullptr, false},
      {"no GIF writer", fx::folder("fail_gif") + "/out.gif", "不支持的格式", false},
      {"source gone", fx::folder("fail_old") + "/out.jpg", "无法读取原图", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    pro->addPicProParam(fx::makePhoto(dir, "fail"));
    PicProParam* p = pro->getPicProParamBySrcFile(dir + "/fail.jpg");
    p->m_baseProcessParam.contrast = 20;
    p->m_colorBalance.yellow = 10;
    if (c.sourceGone) {
      fx::writeBytes(c.target, "an earlier export");
      QFile::remove(p->getSrcFile());
    }
    LogCapture log;
    p->m_exportFile = c.target;
    p->setExport(true);
    pro->onCmd(p, nullptr);
    EXPECT_FALSE(p->isExprot());
    const QString name = QFileInfo(c.target).fileName();
    if (c.reason)
      EXPECT_EQ(p->m_errMsg, QStringLiteral("保存失败：%1（%2）").arg(name, QString::fromUtf8(c.reason)));
    else
      EXPECT_TRUE(p->m_errMsg.startsWith(QStringLiteral("保存失败：%1（").arg(name))) << p->m_errMsg.toStdString();
    EXPECT_EQ(log.linesWith({c.target}).size(), 1) << log.lines().join('\n').toStdString();
    if (c.sourceGone)
      EXPECT_EQ(readBytes(c.target), QByteArray("an earlier export"));
    else
      EXPECT_FALSE(QFileInfo::exists(c.target));
    pro->clearPicPro();
  }
}

// A folder the user may not write to: the same report, for a single export
// and for a batch. The super-user writes into any folder, so these cases
// need an ordinary user (ctest runs them again as one when started by the
// super-user).
TEST_F(Orchestrator, ExportsIntoAReadOnlyFolderSaySo) {
  if (::geteuid() == 0) GTEST_SKIP() << "the super-user may write into a read-only folder";
  const QString dir = fx::folder("ro");
  const QString out = fx::folder("ro_out");
  ASSERT_EQ(::chmod(QFile::encodeName(out).constData(), 0555), 0);
  pro->addPicProParam(fx::makePhoto(dir, "ro"));
  PicProParam* p = pro->getPicProParamBySrcFile(dir + "/ro.jpg");
  LogCapture log;
  p->m_exportFile = out + "/single.jpg";
  p->setExport(true);
  pro->onCmd(p, nullptr);
  EXPECT_EQ(p->m_errMsg, QStringLiteral("保存失败：single.jpg（没有写入权限）"));
  EXPECT_EQ(log.linesWith({out + "/single.jpg", QStringLiteral("没有写入权限")}).size(), 1);

  pro->setExportDir(out);
  pro->post(PicProTask_multiExport);
  ProgressWidget::instance()->show(QString(), nullptr);
  EXPECT_EQ(pro->lastBatchFailures(), 1);
  EXPECT_EQ(log.linesWith({out + "/A_ro.jpg", QStringLiteral("没有写入权限")}).size(), 1);
  ::chmod(QFile::encodeName(out).constData(), 0755);
  EXPECT_TRUE(QDir(out).isEmpty());
}

// A batch finishes every photo it can and counts those it could not write,
// each named in the log with the reason.
TEST_F(Orchestrator, ABatchCountsThePhotosItCouldNotWrite) {
  const QString dir = fx::folder("count");
  for (const char* name : {"a", "b", "c"}) pro->addPicProParam(fx::makePhoto(dir, name));
  QFile::remove(dir + "/b.jpg");  // gone since it was opened
  const QString out = fx::folder("count_out");
  {
    LogCapture log;
    pro->setExportDir(out);
    pro->post(PicProTask_multiExport);
    ProgressWidget::instance()->show(QString(), nullptr);
    EXPECT_EQ(pro->lastBatchFailures(), 1);
    EXPECT_EQ(QDir(out).entryList(QDir::Files), (QStringList{"A_a.jpg", "A_c.jpg"}));
    EXPECT_EQ(log.linesWith({out + "/A_b.jpg", QStringLiteral("无法读取原图")}).size(), 1);
  }
  // A target folder whose parent does not exist: nothing is written.
  LogCapture log;
  const QString missing = out + "/gone/deeper";
  pro->setExportDir(missing);
  pro->post(PicProTask_multiExport);
  ProgressWidget::instance()->show(QString(), nullptr);
  EXPECT_EQ(pro->lastBatchFailures(), 3);
  EXPECT_EQ(log.linesWith({missing, QStringLiteral("文件夹不存在")}).size(), 2);  // b's source is gone
  EXPECT_EQ(log.linesWith({missing + "/A_b.jpg", QStringLiteral("无法读取原图")}).size(), 1);
  EXPECT_FALSE(QFileInfo::exists(out + "/gone"));
}

TEST_F(Orchestrator, CopyAndRestoreLeaveUnchangedWhatTheyMayNotTouch) {
  const QString dir = fx::folder("copy");
  for (const char* name : {"x", "y"}) pro->addPicProParam(fx::makePhoto(dir, name));
  PicProParam* x = pro->getPicProParamBySrcFile(dir + "/x.jpg");
  PicProParam* y = pro->getPicProParamBySrcFile(dir + "/y.jpg");
  x->m_isModified = true;
  x->m_colorBalance.cyan = 25;
  x->m_bodyShaping[0] = 44;

  pro->copyPicProParamToAll(x, -1);
  pro->restoreProParam(nullptr);
  EXPECT_EQ(y->m_colorBalance.cyan, 0);
  EXPECT_FALSE(y->m_needPro);

  pro->copyPicProParamToAll(x, 0);
  EXPECT_EQ(y->m_colorBalance.cyan, 25);
  EXPECT_EQ(y->m_bodyShaping[0], 44);

  pro->restoreProParamToAll();
  EXPECT_EQ(x->m_colorBalance.cyan, 0);
  EXPECT_EQ(x->m_bodyShaping[0], kBodyShapingDefaultDegree);
  EXPECT_EQ(x->m_bodyShaping[1], kBodyShapingDefaultRoi);
  EXPECT_TRUE(x->m_isRestored);

  pro->setCurrentPicProParam(x);
  pro->delPicPro("/not/loaded.jpg");
  EXPECT_EQ(pro->currentPicProParam(), nullptr);
  EXPECT_EQ(pro->getPicProParam()->size(), 2u);
}

}  // namespace
