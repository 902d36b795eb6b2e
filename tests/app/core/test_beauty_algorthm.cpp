// The engine facade on the real libZorvAI with the stand-in models and the
// shipped resource folder: the face pass over regions and person masks, the
// colour steps with their skip rules, what each failure leaves on disk, and
// the engine's life cycle.
#include "BeautyAlgorthm.h"
#include "ZorvAI.h"
#include "photo_fixtures.h"
#include "record_fixtures.h"

#include <QImageReader>
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <vector>

namespace fx = halvo::test::fx;

namespace {

using fx::readBytes;

class Facade : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(BeautyAlgorthm::instance()->loadBeautyFaceAlgorithm()); }
  BeautyAlgorthm* facade = BeautyAlgorthm::instance();
  QString err;
};

// The four values a person pass sets to 0 and the six a whole-image pass sets
// to 0 when persons exist, by name.
void expectPersonOnlyZeroed(const tagBeautyAlgorthmParamApi& r) {
  const tagBeautyAlgorthmParamApi n = numberedBeautyRecord();
  EXPECT_EQ(r.faceLiftRatio, 0);
  EXPECT_EQ(r.autoSkinColorUnifyRatio, 0);
  EXPECT_EQ(r.hairColorUnifyRatio, 0);
  EXPECT_EQ(r.customSkinColorValue, 0);
  EXPECT_EQ(r.skinSoftRatio, n.skinSoftRatio);
  EXPECT_EQ(r.bigeyeRatio, n.bigeyeRatio);
}

void expectWholeImageZeroed(const tagBeautyAlgorthmParamApi& r, bool zeroed) {
  const tagBeautyAlgorthmParamApi n = numberedBeautyRecord();
  const auto v = [zeroed](int32_t numbered) { return zeroed ? 0 : numbered; };
  EXPECT_EQ(r.skinSteroRatio, v(n.skinSteroRatio));
  EXPECT_EQ(r.skinWhiteRatio, v(n.skinWhiteRatio));
  EXPECT_EQ(r.skinHongrunRatio, v(n.skinHongrunRatio));
  EXPECT_EQ(r.skinDetailsRatio, v(n.skinDetailsRatio));
  EXPECT_EQ(r.skinBeautyRatio, v(n.skinBeautyRatio));
  EXPECT_EQ(r.skinSoftRatio, v(n.skinSoftRatio));
  // Spot removal, skin colour unification and the face values stay.
  EXPECT_EQ(r.isSpotRemove, n.isSpotRemove);
  EXPECT_EQ(r.autoSkinColorUnifyRatio, n.autoSkinColorUnifyRatio);
  EXPECT_EQ(r.faceLiftRatio, n.faceLiftRatio);
}

// Two persons: the whole image and each person get a pass of their own, from
// the work copy into the processed preview file; source and work copy stay.
TEST_F(Facade, PreviewOfTwoPersonsRunsThreePassesAndZeroesTheRecords) {
  PicProParam p = fx::makePhoto(fx::folder("two"), "two");
  p.addRegion(QRect(0, 0, 128, 256), cv::Mat());
  p.addRegion(QRect(128, 0, 128, 256), cv::Mat());
  for (int i = 0; i < 3; ++i) *p.geRegionBeautyParamApi(i) = numberedBeautyRecord();
  fx::writePersonMask("two_work", 0, {256, 256}, QRect(0, 0, 128, 256));
  fx::writePersonMask("two_work", 1, {256, 256}, QRect(128, 0, 128, 256));
  const QByteArray src = readBytes(p.getSrcFile()), work = readBytes(p.getSrcScaleFile());

  EXPECT_TRUE(facade->proFaceBeautyApi(&p, 0, err));  // the engine took every pass

  const QString out = fx::tempFile("two_workZorvColor_ProcessFromBuffer_file.jpg");
  EXPECT_EQ(p.getProFile(), out);
  EXPECT_EQ(p.getSrcScaleFile(), fx::tempFile("two_work.jpg"));
  EXPECT_EQ(fx::imageSize(out), QSize(256, 256));
  EXPECT_EQ(fx::imageSize(fx::tempFile("api_src.jpg")), QSize(256, 256));
  expectWholeImageZeroed(*p.geRegionBeautyParamApi(0), true);
  expectPersonOnlyZeroed(*p.geRegionBeautyParamApi(1));
  expectPersonOnlyZeroed(*p.geRegionBeautyParamApi(2));
  EXPECT_EQ(readBytes(p.getSrcFile()), src);
  EXPECT_EQ(readBytes(p.getSrcScaleFile()), work);
}

// A preview after a change of colour values only starts from the kept face
// pass: no engine pass runs, the records are left as the passes leave them
// and the preview file has the bytes of a full run. A change of a face
// value, of a person mask or of the work copy runs the passes again.
TEST_F(Facade, ColourChangeStartsFromTheKeptFacePass) {
  PicProParam p = fx::makePhoto(fx::folder("kept"), "kept");
  p.addRegion(QRect(0, 0, 128, 256), cv::Mat());
  for (int i = 0; i < 2; ++i) *p.geRegionBeautyParamApi(i) = numberedBeautyRecord();
  fx::writePersonMask("kept_work", 0, {256, 256}, QRect(0, 0, 128, 256));
  auto preview = [&] {
    ChainImage img;
    EXPECT_TRUE(facade->proFaceBeautyApi(&p, 0, err, img));
    EXPECT_TRUE(facade->proBaseProcessApi(&p, err, img));
    EXPECT_TRUE(img.flush());
    return readBytes(p.getProFile());
  };
  auto records = [&] {
    return std::vector<std::array<int32_t, 24>>{beautyValues(*p.geRegionBeautyParamApi(0)),
                                                beautyValues(*p.geRegionBeautyParamApi(1))};
  };
  facade->forgetFacePass();
  quint64 runs = facade->facePassRuns();
  preview();
  EXPECT_EQ(facade->facePassRuns(), runs + 2);
  const auto passed = records();

  p.m_baseProcessParam.lightness = 30;
  const QByteArray reused = preview();
  EXPECT_EQ(facade->facePassRuns(), runs + 2);
  EXPECT_EQ(records(), passed);
  facade->forgetFacePass();
  EXPECT_EQ(preview(), reused);
  EXPECT_EQ(facade->facePassRuns(), runs + 4);
  EXPECT_EQ(records(), passed);

  struct Change {
    const char* name;
    std::function<void()> apply;
  };
  // clang-format off
  const Change changes[] = {
      {"a face value", [&] { p.geRegionBeautyParamApi(1)->bigeyeRatio = 40; }},
      {"a person mask", [&] { fx::writePersonMask("kept_work", 0, {256, 256}, QRect(0, 0, 100, 256)); }},
      {"the work copy",
       [&] { fx::portrait().mirrored(true, false).scaled(256, 256).save(p.getSrcScaleFile(), "JPG", 90); }},
  };
  // clang-format on
  for (const Change& c : changes) {
    SCOPED_TRACE(c.name);
    const QByteArray before = preview();
    runs = facade->facePassRuns();
    c.apply();
    EXPECT_NE(preview(), before);
    EXPECT_EQ(facade->facePassRuns(), runs + 2);
    preview();
    EXPECT_EQ(facade->facePassRuns(), runs + 2);
  }
}

// Without persons there is one whole-image pass and the skin values stay,
// also in an export that follows another photo's export (whose shared mask
// file is still there).
TEST_F(Facade, WithoutPersonsTheSkinValuesStayInPreviewAndExport) {
  cv::imwrite(Utils::getGBKStr(fx::tempFile("Mask_Src_ZorvColor_ProcessFromBuffer_file.jpg")),
              cv::Mat(512, 512, CV_8UC3, cv::Scalar(255, 255, 255)));
  PicProParam p = fx::makePhoto(fx::folder("alone"), "alone");
  *p.geRegionBeautyParamApi(0) = numberedBeautyRecord();

  EXPECT_TRUE(facade->proFaceBeautyApi(&p, 0, err));
  expectWholeImageZeroed(*p.geRegionBeautyParamApi(0), false);

  p.m_exportFile = fx::folder("alone_out") + "/alone.png";
  p.setExport(true);
  EXPECT_TRUE(facade->exportFaceBeautyPic(&p, err));
  expectWholeImageZeroed(*p.geRegionBeautyParamApi(0), false);
  EXPECT_EQ(QImageReader(p.m_exportFile).format(), "png");
  EXPECT_EQ(fx::imageSize(p.m_exportFile), QSize(512, 512));
}

// A person whose mask is gone is left out of the export; the other person's
// mask is scaled to the source's size for its pass.
TEST_F(Facade, ExportSkipsAPersonWithoutMask) {
  PicProParam p = fx::makePhoto(fx::folder("gone"), "gone", QSize(600, 400));
  p.addRegion(QRect(0, 0, 150, 200), cv::Mat());
  p.addRegion(QRect(150, 0, 150, 200), cv::Mat());
  for (int i = 0; i < 3; ++i) *p.geRegionBeautyParamApi(i) = numberedBeautyRecord();
  fx::writePersonMask("gone_work", 0, {300, 200}, QRect(0, 0, 150, 200));
  QFile::remove(fx::tempFile("gone_work1mask_temp.jpg"));
  p.m_exportFile = fx::folder("gone_out") + "/gone.jpg";
  p.setExport(true);

  facade->exportFaceBeautyPic(&p, err);

  EXPECT_EQ(fx::imageSize(p.m_exportFile), QSize(600, 400));
  EXPECT_EQ(fx::imageSize(fx::tempFile("Mask_Src_ZorvColor_ProcessFromBuffer_file.jpg")), QSize(600, 400));
  expectWholeImageZeroed(*p.geRegionBeautyParamApi(0), true);
  expectPersonOnlyZeroed(*p.geRegionBeautyParamApi(1));
  EXPECT_EQ(p.geRegionBeautyParamApi(2)->faceLiftRatio, numberedBeautyRecord().faceLiftRatio);
}

// A save dialog offers ".gif", which the image library does not write: the
// face pass writes nothing and the steps after it find no file.
TEST_F(Facade, ExportToGifWritesNothing) {
  PicProParam p = fx::makePhoto(fx::folder("gif"), "gif");
  p.m_exportFile = fx::folder("gif_out") + "/gif.gif";
  p.m_baseProcessParam.lightness = 30;
  p.setExport(true);
  facade->exportFaceBeautyPic(&p, err);
  EXPECT_FALSE(facade->multiProBaseProcessApi(&p, err));
  EXPECT_FALSE(QFileInfo::exists(p.m_exportFile));
  EXPECT_TRUE(QDir(fx::folder("gif_out")).isEmpty());
}

struct ColourCase {
  const char* name;
  void (*set)(PicProParam&);
  enum Step { Basic, Shadow, Balance, Blackwhite } step;
  bool changes;  // true: the step succeeds and rewrites the file; false: the file keeps its bytes
  bool result;
};

// The colour steps on an export file: all values 0 skip the step, a refused
// value leaves the file's bytes (no second JPEG generation), real values
// rewrite it.
bool runStep(ColourCase::Step step, PicProParam& p) {
  BeautyAlgorthm* facade = BeautyAlgorthm::instance();
  QString err;
  switch (step) {
    case ColourCase::Basic:
      return facade->multiProBaseProcessApi(&p, err);
    case ColourCase::Shadow:
      return facade->multiProBasicShadowHighlight(&p, err);
    case ColourCase::Balance:
      return facade->multiProBasicColorBalance(&p, err);
    case ColourCase::Blackwhite:
      return facade->multiProBasicBlackwhite(&p, err);
  }
  return false;
}

TEST_F(Facade, ColourStepsRewriteOnlyWhenTheEngineChangedThePicture) {
  const ColourCase cases[] = {
      {"basic zeros", [](PicProParam&) {}, ColourCase::Basic, false, true},
      {"shadow zeros", [](PicProParam&) {}, ColourCase::Shadow, false, true},
      {"balance zeros, only skin and background ratios",
       [](PicProParam& p) { p.m_colorBalance.skinRatio = p.m_colorBalance.bgRatio = 40; }, ColourCase::Balance, false,
       true},
      {"black and white zeros", [](PicProParam&) {}, ColourCase::Blackwhite, false, true},
      {"balance of channel 99, limited to the highlights",
       [](PicProParam& p) {
         p.m_colorBalance.cyan = 40;
         p.m_colorBalance.channel = 99;
       },
       ColourCase::Balance, true, true},
      {"basic lightness", [](PicProParam& p) { p.m_baseProcessParam.lightness = 40; }, ColourCase::Basic, true, true},
      {"shadow", [](PicProParam& p) { p.m_shadowHighLight.shadow = 40; }, ColourCase::Shadow, true, true},
      {"balance", [](PicProParam& p) { p.m_colorBalance.yellow = -40; }, ColourCase::Balance, true, true},
  };
  for (const ColourCase& c : cases) {
    SCOPED_TRACE(c.name);
    PicProParam p = fx::makePhoto(fx::folder("colour"), "colour");
    c.set(p);
    p.m_exportFile = fx::folder("colour_out") + "/colour.jpg";
    fx::portrait().save(p.m_exportFile, "JPG", 90);
    const QByteArray before = readBytes(p.m_exportFile);
    EXPECT_EQ(runStep(c.step, p), c.result);
    EXPECT_EQ(readBytes(p.m_exportFile) != before, c.changes);
  }
}

// The panel's "b通道" sends channel 3, beyond the engine's three tone
// ranges: the balance is applied as for the highlights (channel 2), never
// dropped.
TEST_F(Facade, ColourBalanceOfChannelThreeIsTheHighlightsBalance) {
  QByteArray files[3];
  for (const int channel : {0, 2, 3}) {
    PicProParam p = fx::makePhoto(fx::folder("blue"), "blue");
    p.m_colorBalance.cyan = 40;
    p.m_colorBalance.yellow = -30;
    p.m_colorBalance.channel = channel;
    p.m_exportFile = fx::folder("blue_out") + QStringLiteral("/blue%1.jpg").arg(channel);
    fx::portrait().save(p.m_exportFile, "JPG", 90);
    const QByteArray before = readBytes(p.m_exportFile);
    EXPECT_TRUE(facade->multiProBasicColorBalance(&p, err)) << channel;
    EXPECT_TRUE(p.m_errMsg.isEmpty()) << channel;
    files[channel == 0 ? 0 : channel - 1] = readBytes(p.m_exportFile);
    EXPECT_NE(files[channel == 0 ? 0 : channel - 1], before) << channel;
  }
  EXPECT_EQ(files[2], files[1]);  // 3 as 2
  EXPECT_NE(files[2], files[0]);
}

// A colour step that cannot read its picture fails, leaves the file's bytes
// and says so in the photo's error text (which the panel shows).
TEST_F(Facade, AColourStepThatCannotReadItsPictureSaysSo) {
  struct Case {
    const char* name;
    void (*set)(PicProParam&);
    ColourCase::Step step;
    const char* prefix;
  } cases[] = {
      {"basic", [](PicProParam& p) { p.m_baseProcessParam.lightness = 40; }, ColourCase::Basic, "基础调色:"},
      {"shadow", [](PicProParam& p) { p.m_shadowHighLight.shadow = 40; }, ColourCase::Shadow, "高光阴影:"},
      {"balance", [](PicProParam& p) { p.m_colorBalance.channel = 3; }, ColourCase::Balance, "色彩平衡:"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PicProParam p = fx::makePhoto(fx::folder("unreadable"), "unreadable");
    c.set(p);
    p.m_exportFile = fx::folder("unreadable_out") + "/unreadable.jpg";
    fx::writeBytes(p.m_exportFile, "not a picture");
    EXPECT_FALSE(runStep(c.step, p));
    EXPECT_EQ(readBytes(p.m_exportFile), QByteArray("not a picture"));
    EXPECT_TRUE(p.m_errMsg.startsWith(QString::fromUtf8(c.prefix))) << p.m_errMsg.toStdString();
  }
}

// Highlight and shadow and colour balance run in bands of rows side by side
// on a picture large enough to be split; the file is what one call over the
// whole picture gives.
TEST_F(Facade, BandedColourStepsEqualOneCallOverTheWholePicture) {
  struct Case {
    const char* name;
    ColourCase::Step step;
    int (*whole)(void* engine, unsigned char* px, int w, int h);
  };
  const Case cases[] = {
      {"highlight and shadow", ColourCase::Shadow,
       [](void* e, unsigned char* px, int w, int h) {
         return ZorvColor_BasicShadowHighlightFromBuffer(e, px, w, h, w * 4, -30, 40);
       }},
      {"colour balance", ColourCase::Balance,
       [](void* e, unsigned char* px, int w, int h) {
         return ZorvColor_BasicColorBalanceFromBuffer(e, px, w, h, w * 4, 20, -10, 30, 2, true);
       }},
  };
  const QString dir = fx::folder("banded");
  const QString source = dir + "/source.jpg";
  fx::portrait().scaled(1024, 768).save(source, "JPG", 90);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PicProParam p;
    p.m_shadowHighLight = {-30, 40};
    p.m_colorBalance.cyan = 20;
    p.m_colorBalance.magenta = -10;
    p.m_colorBalance.yellow = 30;
    p.m_colorBalance.channel = 2;
    p.m_colorBalance.preserveLuminosity = true;
    p.m_exportFile = dir + "/banded.jpg";
    QFile::remove(p.m_exportFile);
    ASSERT_TRUE(QFile::copy(source, p.m_exportFile));
    ASSERT_TRUE(runStep(c.step, p));

    QImage whole = ChainImage::load(source);
    ASSERT_FALSE(whole.isNull());
    ASSERT_EQ(c.whole(const_cast<void*>(facade->handle()), whole.bits(), whole.width(), whole.height()), 0);
    ASSERT_TRUE(ChainImage::save(whole, dir + "/whole.jpg"));
    EXPECT_EQ(readBytes(p.m_exportFile), readBytes(dir + "/whole.jpg"));
  }
}

// The preview form of a colour step never writes the photo it starts from
// when that is the source itself: its result becomes the processed preview.
TEST_F(Facade, PreviewStepOnASourceThatIsItsOwnWorkCopyWritesThePreviewFile) {
  const QString src = fx::folder("own") + "/own.gif";
  PicProParam p = fx::gifOwnWorkCopy(src);
  p.m_baseProcessParam.lightness = -50;

  EXPECT_FALSE(facade->proFaceBeautyApi(&p, 0, err));  // OpenCV reads no GIF
  EXPECT_EQ(p.getProFile(), src);
  EXPECT_TRUE(facade->proBaseProcessApi(&p, err));

  EXPECT_EQ(readBytes(src), fx::tinyGif());
  EXPECT_EQ(p.getProFile(), fx::tempFile("ownZorvColor_ProcessFromBuffer_file.jpg"));
  EXPECT_EQ(fx::imageSize(p.getProFile()), QSize(1, 1));
  EXPECT_EQ(p.getSrcScaleFile(), src);
}

// Missing input or mask: the pass fails and writes nothing.
TEST_F(Facade, PassWithoutItsFilesWritesNothing) {
  PicProParam p = fx::makePhoto(fx::folder("nofile"), "nofile");
  const QString dst = fx::folder("nofile_out") + "/x.jpg";
  EXPECT_FALSE(facade->FaceBeautyApiProcess(fx::folder("nofile") + "/none.jpg", QString(), 0,
                                            p.geRegionBeautyParamApi(0), dst, false));
  EXPECT_FALSE(facade->FaceBeautyApiProcess(p.getSrcFile(), fx::tempFile("no_mask.jpg"), 0, p.geRegionBeautyParamApi(0),
                                            dst, true));
  EXPECT_FALSE(QFileInfo::exists(dst));
  EXPECT_FALSE(facade->saveScaledImage("nofile_work", 1, 10, 10, dst));
  EXPECT_FALSE(QFileInfo::exists(dst));
}

// Release runs once however often the window asks; a later load makes a new
// engine. (A second Uninitialize of one handle would be a double free.)
TEST_F(Facade, ReleaseIsIdempotentAndLoadIsOnce) {
  EXPECT_TRUE(facade->loadBeautyFaceAlgorithm());
  const void* engine = facade->handle();
  EXPECT_TRUE(facade->loadBeautyFaceAlgorithm());
  EXPECT_EQ(facade->handle(), engine);
  facade->releaseBeautyFaceAlgorithm();
  EXPECT_EQ(facade->handle(), nullptr);
  facade->releaseBeautyFaceAlgorithm();
  EXPECT_EQ(facade->handle(), nullptr);
  EXPECT_TRUE(facade->loadBeautyFaceAlgorithm());
  EXPECT_NE(facade->handle(), nullptr);
}

}  // namespace
