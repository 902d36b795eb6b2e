// Photo editing state: regions, export mode, preset exchange, preview image.
#include "PicProParam.h"

#include "record_fixtures.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// A photo as the main window makes it: work copy, source and region 0.
PicProParam openedPhoto() {
  PicProParam p;
  p.m_name = "pic";
  // Index 0 sets the work copy and index 1 the processed file. Until index 1 is set, getProFile
  // also returns the work copy.
  p.setScaleFile("/tmp/work.jpg", 0);
  p.setSrcFile("/photos/pic.jpg");
  p.m_defaultBeautyParam.skinSoftRatio = 30;  // a template that differs from zeros
  // The template must be filled in before this call, because addRegion copies it into the new
  // region's record. The null rectangle and empty mask are what region 0 holds.
  p.addRegion(QRect(), cv::Mat());
  return p;
}

TEST(PicProParam, NewPhotoGetsRegionZeroFromTheTemplate) {
  PicProParam fresh;
  EXPECT_EQ(fresh.getRegionCount(), 0);
  EXPECT_EQ(fresh.getBeautyAlgParamSize(), 0);
  const PicProParam p = openedPhoto();
  EXPECT_EQ(p.getRegionCount(), 1);
  EXPECT_TRUE(p.getRegionRect(0).isNull());
  EXPECT_TRUE(p.getRegionMask(0).empty());
  EXPECT_EQ(p.m_regionImgs.size(), 1);
  ASSERT_EQ(p.getBeautyAlgParamSize(), 1);
  EXPECT_EQ(p.m_beautyParams[0].skinSoftRatio, 30);
  EXPECT_EQ(p.getSrcScaleFile(), "/tmp/work.jpg");
  EXPECT_EQ(p.getProFile(), "/tmp/work.jpg");
}

TEST(PicProParam, PersonRegionCopiesTheTemplateNotRegionZero) {
  PicProParam p = openedPhoto();
  // Region 0 now differs from the template, so the new region's bigeyeRatio tells which one was
  // copied: 50 would mean region 0, 0 means the template.
  p.m_beautyParams[0].bigeyeRatio = 50;
  cv::Mat mask(4, 4, CV_8UC1, cv::Scalar(255));
  p.addRegion(QRect(1, 2, 3, 4), mask);
  EXPECT_EQ(p.getRegionCount(), 2);
  ASSERT_EQ(p.getBeautyAlgParamSize(), 2);
  EXPECT_EQ(p.m_beautyParams[1].bigeyeRatio, 0);
  EXPECT_EQ(p.m_beautyParams[1].skinSoftRatio, 30);
  EXPECT_EQ(p.getRegionRect(1), QRect(1, 2, 3, 4));
  EXPECT_EQ(p.getRegionMask(1).data, mask.data) << "the mask shares its pixels";
}

// Export mode switches the region getters to separate lists and leaves the preview's lists alone,
// so the preview regions are back when it ends. The beauty records are shared by both modes.
TEST(PicProParam, ExportModeHasItsOwnRegionsAndImage) {
  PicProParam p = openedPhoto();
  p.addRegion(QRect(1, 1, 2, 2), cv::Mat());
  p.m_faceImgs.append(QImage(2, 2, QImage::Format_RGB888));
  p.setScaleFile("/tmp/processed.jpg", 1);
  EXPECT_EQ(p.getProFile(), "/tmp/processed.jpg");
  EXPECT_EQ(p.getSrcScaleFile(), "/tmp/work.jpg");

  p.setExport(true);
  EXPECT_TRUE(p.isExprot());
  QImage* exportImg = p.getProImage();
  ASSERT_NE(exportImg, nullptr);
  EXPECT_NE(exportImg, &p.m_proImage);
  // A repeated call must not replace the image, or pointers taken earlier, such as exportImg,
  // would dangle.
  p.setExport(true);
  EXPECT_EQ(p.getProImage(), exportImg) << "a second call keeps the image";
  // An export starts from the source file, not from the work copy or the processed preview.
  EXPECT_EQ(p.getProFile(), "/photos/pic.jpg");
  EXPECT_EQ(p.getRegionCount(), 0);
  p.addRegion(QRect(), cv::Mat());
  p.addRegion(QRect(2, 2, 4, 4), cv::Mat());
  p.addRegion(QRect(3, 3, 4, 4), cv::Mat());
  EXPECT_EQ(p.getRegionCount(), 3);
  EXPECT_EQ(p.getRegionRect(2), QRect(3, 3, 4, 4));
  // The preview's two regions already have two records. The first two export regions use those,
  // and only the third adds one.
  EXPECT_EQ(p.getBeautyAlgParamSize(), 3) << "records cover the longer list";

  // A copy made during export owns its own export image.
  const PicProParam copy = p;
  ASSERT_NE(copy.m_exportImage.get(), nullptr);
  EXPECT_NE(copy.m_exportImage.get(), p.m_exportImage.get());

  // Leaving export mode releases the export image, so exportImg must not be used after this call.
  // The face thumbnails are gone by then too, although they were added before export began.
  p.setExport(false);
  EXPECT_FALSE(p.isExprot());
  EXPECT_TRUE(p.m_exportRegionRects.isEmpty());
  EXPECT_TRUE(p.m_exportRegionMasks.empty());
  EXPECT_TRUE(p.m_exportRegionImgs.isEmpty());
  EXPECT_TRUE(p.m_faceImgs.isEmpty());
  EXPECT_EQ(p.m_exportImage.get(), nullptr);
  EXPECT_EQ(p.getRegionCount(), 2);
  EXPECT_EQ(p.getRegionRect(1), QRect(1, 1, 2, 2));
  EXPECT_EQ(p.getProImage(), &p.m_proImage);
  EXPECT_EQ(p.getProFile(), "/tmp/processed.jpg");
}

TEST(PicProParam, IndicesOutOfRange) {
  PicProParam p = openedPhoto();
  const QImage* none = p.getFaceImg(0);
  ASSERT_NE(none, nullptr) << "no thumbnails: a null image to show";
  EXPECT_TRUE(none->isNull());
  p.m_faceImgs = {QImage(1, 1, QImage::Format_RGB888), QImage(2, 2, QImage::Format_RGB888)};
  // With thumbnails present, a bad index falls back to the first one; 2 is just past the end of
  // this list of two.
  for (int i : {5, -1, 2}) EXPECT_EQ(p.getFaceImg(i), &p.m_faceImgs[0]) << i;
  EXPECT_EQ(p.getFaceImg(1), &p.m_faceImgs[1]);
  // Region getters do not fall back to region 0. Its own rectangle is null and its mask empty
  // here, so those two results alone do not reveal a bad index; the null record pointer does.
  for (int i : {-1, 1, 100}) {
    EXPECT_TRUE(p.getRegionRect(i).isNull()) << i;
    EXPECT_EQ(p.getRegionImg(i), nullptr) << i;
    EXPECT_TRUE(p.getRegionMask(i).empty()) << i;
    EXPECT_EQ(p.geRegionBeautyParamApi(i), nullptr) << i;
  }
}

TEST(PicProParam, PresetExchangeWithBadIndices) {
  PicProParam p = openedPhoto();
  tagSettingProParam preset;
  preset.beautyParam = numberedBeautyRecord();
  preset.id = "{id}";
  for (int i : {-1, 1}) {
    // A region that does not exist counts as having the same setting, even though this preset
    // differs from the photo's only record.
    EXPECT_TRUE(p.isSameSetting(&preset, i)) << i;
    const PicProParam before = p;
    // Neither -1 nor 1 is clamped to the single region 0, so its record must keep the values it
    // had in the snapshot.
    p.copySetting(&preset, i);
    EXPECT_EQ(beautyValues(p.m_beautyParams[0]), beautyValues(before.m_beautyParams[0]));
    EXPECT_EQ(p.m_bodyShaping[0], 10);
    EXPECT_EQ(p.m_colorBalance, tagBasicColorBalance{});
  }
}

TEST(PicProParam, PresetTakenAndCopiedBack) {
  PicProParam a = openedPhoto();
  a.m_beautyParams[0] = numberedBeautyRecord();
  a.m_beautyParams[0].settingId = "from-region";
  fillPhotoWide(a);
  // A preset joins the record of one region with the values that belong to the whole photo; its
  // degree is the photo's m_bodyShaping[0].
  const tagSettingProParam preset = a.getSettingProParam(0);
  EXPECT_TRUE(preset.id.isEmpty());
  EXPECT_TRUE(preset.name.isEmpty());
  EXPECT_EQ(preset.beautyParam.settingId, "from-region");
  EXPECT_EQ(preset.degree, 30);
  EXPECT_EQ(preset.colorBalance.bgRatio, 35);
  EXPECT_TRUE(a.isSameSetting(&preset, 0));

  tagSettingProParam named = preset;
  named.id = "{other}";
  named.name = "other";
  named.beautyParam.settingId = "other";
  EXPECT_TRUE(a.isSameSetting(&named, 0)) << "texts are not compared";
  // The ratio goes from 34 to 35, the value expected in b after the copy below.
  named.colorBalance.skinRatio += 1;
  EXPECT_FALSE(a.isSameSetting(&named, 0)) << "skinRatio is compared";

  PicProParam b = openedPhoto();
  b.m_isRecognition = true;
  b.copySetting(&named, 0);
  EXPECT_EQ(beautyValues(b.m_beautyParams[0]), beautyValues(a.m_beautyParams[0]));
  EXPECT_EQ(b.m_beautyParams[0].settingId, "{other}") << "the region takes the preset's id";
  EXPECT_EQ(b.m_colorBalance.skinRatio, 35);
  EXPECT_EQ(b.m_bodyShaping[0], 30);
  EXPECT_EQ(b.m_defaultBeautyParam.skinSoftRatio, 30) << "the template stays";
  EXPECT_TRUE(b.m_isRecognition);
  // copySetting does not raise m_needPro, unlike copySettingWhenParamIsNull.
  EXPECT_FALSE(b.m_needPro);
}

TEST(PicProParam, ApplyToAllSkipsModifiedPhotosUnlessRestored) {
  tagSettingProParam preset;
  preset.beautyParam = numberedBeautyRecord();
  preset.beautyParam.settingId = "all";
  preset.degree = 55;

  PicProParam modified = openedPhoto();
  modified.addRegion(QRect(1, 1, 1, 1), cv::Mat());
  modified.m_isModified = true;
  modified.copySettingWhenParamIsNull(preset);
  EXPECT_FALSE(modified.m_needPro);
  EXPECT_EQ(modified.m_beautyParams[1].eyebagRemoveRatio, 0);
  EXPECT_EQ(modified.m_bodyShaping[0], 10);

  // The copy is still marked as modified, so this shows that m_isRestored outweighs m_isModified.
  PicProParam restored = modified;
  restored.m_isRestored = true;
  restored.copySettingWhenParamIsNull(preset);
  EXPECT_TRUE(restored.m_needPro);
  for (const auto& r : restored.m_beautyParams) {
    EXPECT_EQ(beautyValues(r), beautyValues(preset.beautyParam));
    // The records keep the settingId inside the preset's beauty record, whereas copySetting
    // replaces it with the preset's id.
    EXPECT_EQ(r.settingId, "all");
  }
  // The template takes the preset as well, so regions added later start with it.
  EXPECT_EQ(restored.m_defaultBeautyParam.settingId, "all");
  EXPECT_EQ(restored.m_bodyShaping[0], 55);

  PicProParam untouched = openedPhoto();
  untouched.copySettingWhenParamIsNull(preset);
  EXPECT_TRUE(untouched.m_needPro);
  EXPECT_EQ(untouched.m_beautyParams[0].customSkinColorValue, 24);
}

TEST(PicProParam, PreviewImageFollowsTheFlags) {
  QTemporaryDir dir;
  const QString file = dir.path() + "/pro.png";
  QImage(5, 3, QImage::Format_RGB32).save(file);
  PicProParam p = openedPhoto();
  p.setScaleFile(file, 1);
  p.createProImage();
  EXPECT_EQ(p.m_proImage.size(), QSize(5, 3));

  // Export mode loads the source into the export image.
  const QString src = dir.path() + "/src.png";
  QImage(7, 2, QImage::Format_RGB32).save(src);
  p.setSrcFile(src);
  p.setExport(true);
  p.createProImage();
  EXPECT_EQ(p.getProImage()->size(), QSize(7, 2));
  EXPECT_EQ(p.m_proImage.size(), QSize(5, 3));
  // A restored photo loads into the preview image whatever the flag says.
  p.m_isRestored = true;
  // The export flag is still set, so the 7x2 source is what gets loaded, but it replaces the 5x3
  // preview image. The restored flag is used up by this one call.
  p.createProImage();
  EXPECT_FALSE(p.m_isRestored);
  EXPECT_EQ(p.m_proImage.size(), QSize(7, 2));
  p.setExport(false);

  p.setScaleFile(dir.path() + "/missing.jpg", 1);
  // A file that cannot be loaded leaves a null image, not the earlier 7x2 picture.
  p.createProImage();
  EXPECT_TRUE(p.getProImage()->isNull());
}

// One- and four-channel matrices are wrapped without copying, so the matrix must outlive the
// image. Three-channel ones get their own pixels.
TEST(PicProParam, MatrixToImage) {
  cv::Mat grey(2, 3, CV_8UC1, cv::Scalar(77));
  const QImage g = cvMatToQImage(grey);
  EXPECT_EQ(g.format(), QImage::Format_Grayscale8);
  EXPECT_EQ(g.constBits(), grey.data) << "no copy";
  cv::Mat bgra(2, 3, CV_8UC4, cv::Scalar(1, 2, 3, 4));
  const QImage a = cvMatToQImage(bgra);
  EXPECT_EQ(a.format(), QImage::Format_ARGB32);
  EXPECT_EQ(a.constBits(), bgra.data) << "no copy";
  cv::Mat bgr(2, 3, CV_8UC3, cv::Scalar(10, 20, 30));
  const QImage c = cvMatToQImage(bgr);
  EXPECT_EQ(c.format(), QImage::Format_RGB888);
  EXPECT_NE(c.constBits(), bgr.data);
  // OpenCV stores blue first, so the scalar (10, 20, 30) must come out as red 30, green 20, blue
  // 10.
  EXPECT_EQ(c.pixel(1, 1), qRgb(30, 20, 10));

  // The message handler is a plain function pointer, so its lambda cannot capture; a static list
  // can be used without capturing. It outlives the test, hence the clear.
  static QStringList messages;
  messages.clear();
  const QtMessageHandler old =
      qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& m) { messages << m; });
  const QImage none = cvMatToQImage(cv::Mat(2, 2, CV_16UC1));
  // The previous handler returns before the checks, so the list holds only what the conversion
  // logged.
  qInstallMessageHandler(old);
  EXPECT_TRUE(none.isNull());
  EXPECT_EQ(messages, QStringList{QStringLiteral("cv::Mat 类型不支持转换为 QImage")});
}

struct CollisionCase {
  cv::Rect a, b;
  bool overlap;
};

// Touching edges make the result depend on argument order: with a at 0 to 10 and b starting at 10
// it is true, and with the two swapped it is false.
TEST(PicProParam, Collision) {
  // clang-format off
  const CollisionCase cases[] = {
      {{0, 0, 10, 10}, {5, 5, 10, 10}, true},
      {{0, 0, 10, 10}, {20, 0, 5, 5}, false},
      {{0, 0, 10, 10}, {0, 20, 5, 5}, false},
      {{0, 0, 10, 10}, {10, 0, 5, 5}, true},  // b starts at a's end: [a, a + extent] is closed
      {{10, 0, 5, 5}, {0, 0, 10, 10}, false},  // a starts at b's end: [b, b + extent) is open
      {{2, 2, 2, 2}, {0, 0, 10, 10}, true},
  };
  // clang-format on
  for (const CollisionCase& c : cases) {
    // isCollision takes pointers, and the cases are const, so it gets local copies.
    cv::Rect a = c.a, b = c.b;
    EXPECT_EQ(isCollision(&a, &b), c.overlap) << c.a << " " << c.b;
  }
  EXPECT_FALSE(isCollision(std::vector<cv::Rect>{{0, 0, 2, 2}, {5, 5, 2, 2}, {9, 0, 2, 2}}));
  // The second and third rectangles span 5 to 7 and 6 to 8 on both axes. The first touches
  // neither, so comparing only against the first would miss this pair.
  EXPECT_TRUE(isCollision(std::vector<cv::Rect>{{0, 0, 2, 2}, {5, 5, 2, 2}, {6, 6, 2, 2}}));
  EXPECT_FALSE(isCollision(std::vector<cv::Rect>{}));
}

}  // namespace
