// Iris layer and hair recovery: radius, clipping, fade, colour modes and the
// mask scaling and restore weights.
#include <gtest/gtest.h>

#include <vector>

#include "ZorvMakeup.h"
#include "test_util.h"

namespace {

const int kBlue[3] = {0, 0, 255};

// Iris centred at (20, 20), rim points rimRadius away in four directions.
std::vector<int> irisPoints(int rimRadius) {
  return {20 + rimRadius, 20, 20, 20 + rimRadius, 20 - rimRadius, 20, 20, 20 - rimRadius, 20, 20};
}

int iris(zorv::test::Bgra &img, const std::vector<int> &points, const zorv::test::Bgra &mat, int radius, int colorMode,
         int strength = 100) {
  return f_QJ_Makeup_BeautyIris(img.data(), img.w, img.h, img.stride, points.data(), mat.data(), mat.w, mat.h,
                                mat.stride, 0, 0, radius, kBlue, colorMode, strength);
}

zorv::test::Bgra solid(int w, int h, uint8_t b, uint8_t g, uint8_t r, uint8_t a) {
  zorv::test::Bgra m(w, h);
  m.fill(b, g, r, a);
  return m;
}

TEST(Iris, RadiusFromTheRimFadeAndCircle) {
  zorv::test::Bgra img = solid(40, 40, 200, 200, 200, 255);
  const zorv::test::Bgra mat = solid(8, 8, 0, 0, 0, 255);
  // Rim points 0 and 2 forty pixels apart: r = 40 / 4 = 10.
  ASSERT_EQ(iris(img, irisPoints(20), mat, -1, 2), 0);
  // Centre: V = (255 * 128) >> 8 = 127, (200 * 1 + 127 * 0) >> 7 = 1.
  EXPECT_EQ(img.at(20, 20)[0], 1);
  EXPECT_NE(img.at(29, 20)[0], 200);  // distance 9: painted, weaker
  EXPECT_GT(img.at(29, 20)[0], img.at(25, 20)[0]);
  EXPECT_EQ(img.at(10, 20)[0], 200);  // distance 10: outside the circle
  EXPECT_EQ(img.at(20, 20)[3], 255);
}

TEST(Iris, ClippedToTheSmoothOutline) {
  zorv::test::Bgra img = solid(40, 40, 200, 200, 200, 255);
  const zorv::test::Bgra mat = solid(8, 8, 0, 0, 0, 255);
  ASSERT_EQ(iris(img, irisPoints(5), mat, 12, 2), 0);
  EXPECT_LT(img.at(20, 20)[0], 200);
  EXPECT_EQ(img.at(28, 20)[0], 200);  // inside the circle, outside the outline
}

TEST(Iris, ColourModes) {
  const zorv::test::Bgra mat = solid(8, 8, 40, 90, 160, 255);  // B, G, R
  int y = 0, cb = 0, cr = 0, r = 0, g = 0, b = 0;
  // Mode 1: the photo's brightness (grey 120) with the material's chroma.
  f_QJ_ImgBase_RGBToYCbCr(160, 90, 40, &y, &cb, &cr);
  f_QJ_ImgBase_YCbCrToRGB(120, cb, cr, &r, &g, &b);
  zorv::test::Bgra img = solid(40, 40, 120, 120, 120, 255);
  ASSERT_EQ(iris(img, irisPoints(20), mat, 10, 1), 0);
  // At the centre V = 127 and w = 128: (120 + 127 * m) >> 7.
  EXPECT_EQ(img.at(20, 20)[2], (120 + 127 * r) >> 7);
  EXPECT_EQ(img.at(20, 20)[0], (120 + 127 * b) >> 7);
  // Mode 2: the material's own colours.
  img = solid(40, 40, 120, 120, 120, 255);
  ASSERT_EQ(iris(img, irisPoints(20), mat, 10, 2), 0);
  EXPECT_EQ(img.at(20, 20)[2], (120 + 127 * 160) >> 7);
  // Mode 0: the material's brightness with the chroma of the colour.
  f_QJ_ImgBase_RGBToYCbCr(kBlue[0], kBlue[1], kBlue[2], &y, &cb, &cr);
  int my = 0, unused = 0;
  f_QJ_ImgBase_RGBToYCbCr(160, 90, 40, &my, &unused, &unused);
  f_QJ_ImgBase_YCbCrToRGB(my, cb, cr, &r, &g, &b);
  img = solid(40, 40, 120, 120, 120, 255);
  ASSERT_EQ(iris(img, irisPoints(20), mat, 10, 0), 0);
  EXPECT_EQ(img.at(20, 20)[0], (120 + 127 * b) >> 7);
}

TEST(Iris, NothingForRadiusOrStrengthZeroAndRefusedInput) {
  zorv::test::Bgra img = solid(40, 40, 200, 200, 200, 255);
  const zorv::test::Bgra before = img;
  const zorv::test::Bgra mat = solid(8, 8, 0, 0, 0, 255);
  EXPECT_EQ(iris(img, irisPoints(20), mat, 0, 2), 0);
  EXPECT_EQ(iris(img, irisPoints(20), mat, 10, 2, 0), 0);
  EXPECT_EQ(f_QJ_Makeup_BeautyIris(img.data(), 40, 40, img.stride, irisPoints(20).data(), mat.data(), 8, 8, mat.stride,
                                   0, 0, 10, nullptr, 2, 100),
            ERR_INVALID_PARAM);
  EXPECT_EQ(f_QJ_Makeup_BeautyIris(img.data(), 40, 40, img.stride, irisPoints(20).data(), mat.data(), 8, 8, 8, 0, 0, 10,
                                   kBlue, 2, 100),
            ERR_INVALID_PARAM);
  auto far = irisPoints(20);
  far[3] = 2147483647;
  EXPECT_EQ(iris(img, far, mat, 10, 2), ERR_INVALID_PARAM);
  EXPECT_EQ(img.px, before.px);
  // A huge radius and an unknown mode stay within the image (mode 0 pastes).
  EXPECT_EQ(f_QJ_Makeup_BeautyIris(img.data(), 40, 40, img.stride, irisPoints(20).data(), mat.data(), 8, 8, mat.stride,
                                   0, 77, 2000000000, kBlue, 2, 100),
            0);
  EXPECT_EQ(img.at(20, 20)[0], 1);  // centre weight 127, as for any radius
}

TEST(HairRecovery, HalfSizeMaskAndRestoreWeights) {
  // Made-up image 0, unpainted 255; mask pixel (j/2, i/2) decides.
  const int w = 8, h = 4;
  std::vector<uint8_t> image(w * h * 4, 0), unpainted(w * h * 4, 255);
  zorv::test::Bgra mask(4, 2, 4 * 4 + 4);
  mask.fill(0, 0, 0, 0);
  mask.at(0, 0)[0] = 255;  // image (0..1, 0..1): fully restored, s = 32640 -> 255
  mask.at(1, 0)[0] = 1;    // no hair
  mask.at(2, 0)[0] = 2;    // a = 1: (255 * 1) >> 7 = 1
  mask.at(3, 1)[0] = 128;  // a = 64: (255 * 64) >> 7 = 127
  ASSERT_EQ(f_QJ_Makeup_HairRecovery(image.data(), unpainted.data(), w, h, 0, mask.data(), 4, 2, mask.stride), 0);
  auto px = [&](int x, int y, int c) { return image[(y * w + x) * 4 + c]; };
  EXPECT_EQ(px(1, 1, 0), 255);
  EXPECT_EQ(px(1, 1, 3), 0);  // alpha stays
  EXPECT_EQ(px(2, 0, 2), 0);
  EXPECT_EQ(px(5, 1, 1), 1);
  EXPECT_EQ(px(7, 3, 0), 127);
  EXPECT_EQ(px(7, 1, 0), 0);
}

TEST(HairRecovery, NullMaskAndRefusedInput) {
  std::vector<uint8_t> image(16, 7), unpainted(16, 9), mask(16, 255);
  EXPECT_EQ(f_QJ_Makeup_HairRecovery(image.data(), unpainted.data(), 2, 2, 0, nullptr, 2, 2, 8), 0);
  EXPECT_EQ(f_QJ_Makeup_HairRecovery(image.data(), nullptr, 2, 2, 0, mask.data(), 2, 2, 8), ERR_INVALID_PARAM);
  EXPECT_EQ(f_QJ_Makeup_HairRecovery(image.data(), unpainted.data(), 2, 2, 0, mask.data(), 2, 2, 7), ERR_INVALID_PARAM);
  EXPECT_EQ(image, std::vector<uint8_t>(16, 7));
}

}  // namespace
