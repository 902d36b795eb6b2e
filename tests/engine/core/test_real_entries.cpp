// Makeup, face shape, gender/age and super-resolution over the real factory
// with the build's stand-in models, on the test portrait: they change the face
// region only and run clean.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <string>
#include <vector>

#include "ZorvFactory.h"
#include "real_portrait_test.h"

namespace {

class RealEntries : public et::RealPortraitTest {
 protected:
  void SetUp() override {
    et::RealPortraitTest::SetUp();
    original.assign(portrait.px, portrait.px + static_cast<size_t>(portrait.w) * portrait.h * 4);
    image = original;
  }
  // The landmark box of the first face, grown by margin.
  void faceBox(int margin, int *x0, int *y0, int *x1, int *y1) const {
    *x0 = *y0 = INT_MAX, *x1 = *y1 = INT_MIN;
    for (int k = 0; k < 101; ++k) {
      *x0 = std::min(*x0, faces[1 + 2 * k]), *x1 = std::max(*x1, faces[1 + 2 * k]);
      *y0 = std::min(*y0, faces[2 + 2 * k]), *y1 = std::max(*y1, faces[2 + 2 * k]);
    }
    *x0 -= margin, *y0 -= margin, *x1 += margin, *y1 += margin;
  }
  // Changed pixels inside and outside the face box (colour channels; alpha
  // too when keepsAlpha). Cheeks, eye shadow and the warp's mesh reach a
  // little beyond the landmarks, hence the margin.
  void expectFaceOnly(int margin, int minimumChanged, bool keepsAlpha) const {
    int x0, y0, x1, y1;
    faceBox(margin, &x0, &y0, &x1, &y1);
    int inside = 0, outside = 0;
    for (int y = 0; y < portrait.h; ++y)
      for (int x = 0; x < portrait.w; ++x) {
        const size_t i = (static_cast<size_t>(y) * portrait.w + x) * 4;
        if (keepsAlpha) {
          ASSERT_EQ(image[i + 3], original[i + 3]);
        }
        if (!std::equal(&image[i], &image[i] + 3, &original[i]))
          ++((x >= x0 && x <= x1 && y >= y0 && y <= y1) ? inside : outside);
      }
    EXPECT_GE(inside, minimumChanged);
    EXPECT_EQ(outside, 0);
  }

  std::vector<uint8_t> original, image;
};

TEST_F(RealEntries, FullMakeupRecordPaintsOnlyTheFace) {
  zorv::test::TempDir dir;
  // One full-coverage 20 x 20 material per item, each in its own colour.
  std::vector<std::string> files;
  for (int i = 0; i < 14; ++i) {
    zorv::test::Bgra m(20, 20);
    m.fill(static_cast<uint8_t>(30 + 15 * i), static_cast<uint8_t>(200 - 10 * i), static_cast<uint8_t>(60 + 9 * i),
           200);
    files.push_back(dir.file("item" + std::to_string(i) + ".png"));
    ASSERT_EQ(f_QJ_ImgBase_ImageSave(files.back().c_str(), 20, 20, m.data()), 0);
  }
  ZorvMakeupParams params{};
  for (int i = 0; i < 14; ++i) {
    MakeupItem &it = params.items[i];
    it.enable = 1;
    it.strength = 70;
    it.image1 = files[i].c_str();
    it.image2 = (i >= 2 && i <= 11) ? files[(i + 1) % 14].c_str() : nullptr;
    it.keyPoints = i < 2 ? "1 10 5 5 9 4 13 4 17 5 19 10 17 15 13 16 9 16 5 15" : "0 0 19 0 19 19 0 19";
    it.blendMode = i % 6;
    it.color[0] = 180, it.color[1] = 40, it.color[2] = 90;
    it.colorFlag = i % 2;
  }
  params.lips = MakeupLipsItem{{200, 30, 70}, 80, 1, 40};
  EXPECT_EQ(engine_->f_AIEffect_MakeupFromBuffer(image.data(), portrait.w, portrait.h, portrait.w * 4, nullptr, 0, 0, 0,
                                                 params),
            0);
  // The eyebrow reshaping of the makeup library rewrites the alpha of a few
  // brow pixels, so only the colour channels are compared here.
  int x0, y0, x1, y1;
  faceBox(0, &x0, &y0, &x1, &y1);
  expectFaceOnly((x1 - x0) / 3, 500, false);
}

TEST_F(RealEntries, TypicalFaceShapeWarpsOnlyTheFace) {
  ZorvFaceWarpParams params{};
  for (int k = 0; k < 18; ++k) params.p[k] = 30;
  params.p[1] = 40;  // eye height
  params.p[19] = 3;  // both eyes
  EXPECT_EQ(
      engine_->f_AIEffect_FaceWarp(image.data(), portrait.w, portrait.h, portrait.w * 4, nullptr, 0, 0, 0, params), 0);
  int x0, y0, x1, y1;
  faceBox(0, &x0, &y0, &x1, &y1);
  expectFaceOnly((x1 - x0) / 3, 1000, true);
}

TEST_F(RealEntries, GenderAgeAndSuperResolutionRunOnThePortrait) {
  int result[2] = {-1, -1};
  EXPECT_EQ(
      engine_->f_AIEffect_GetGenderAge(image.data(), portrait.w, portrait.h, portrait.w * 4, faces.data() + 1, result),
      0);
  EXPECT_EQ(result[0], 0);  // the stand-in model's fixed answer
  EXPECT_EQ(result[1], 30);
  EXPECT_EQ(image, original);

  // A 64 x 48 crop of the face, enlarged to 4x and to 3x.
  zorv::test::Bgra crop(64, 48);
  for (int y = 0; y < 48; ++y)
    std::copy_n(&original[(static_cast<size_t>(y + 100) * portrait.w + 200) * 4], 64 * 4, crop.at(0, y));
  zorv::test::Bgra four(256, 192), three(192, 144);
  EXPECT_EQ(engine_->f_AIEffect_SR(crop.data(), 64, 48, 256, four.data(), 256, 192, 1024), 0);
  EXPECT_EQ(engine_->f_AIEffect_SR(crop.data(), 64, 48, 256, three.data(), 192, 144, 768), 0);
  // The enlargement keeps the crop's colours: compare the mean green.
  auto meanGreen = [](const zorv::test::Bgra &img) {
    double sum = 0;
    for (int y = 0; y < img.h; ++y)
      for (int x = 0; x < img.w; ++x) sum += img.at(x, y)[1];
    return sum / (img.w * img.h);
  };
  EXPECT_NEAR(meanGreen(four), meanGreen(crop), 6.0);
  EXPECT_NEAR(meanGreen(three), meanGreen(crop), 6.0);
}

}  // namespace
