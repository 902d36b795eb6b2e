// Face lift: moved points, pixels at the pass centre, untouched alpha and
// outside pixels, border faces, and the two helpers beside it.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>

#include "ZorvAI.h"
#include "skin_test_util.h"

namespace {

// All points at the nose (100, 90) except the chin (100, 150) and the jaw
// points 6 (60, 130) and 12 (140, 130). Radius: |P6 - P9| = sqrt(2000),
// R = trunc(44.72 * 1.2) = 53. D6 = (4, -5), D12 = (-5, -5), M = 50.
std::vector<int> liftFace() {
  std::vector<int> f(202);
  for (int i = 0; i < 101; ++i) f[2 * i] = 100, f[2 * i + 1] = 90;
  f[18] = 100, f[19] = 150;
  f[12] = 60, f[13] = 130;
  f[24] = 140, f[25] = 130;
  return f;
}

// B = x, G = y, R = 77, alpha varied.
zorv::test::Bgra gradient(int w, int h, int stride = 0) {
  zorv::test::Bgra img(w, h, stride);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) img.set(x, y, uint8_t(x), uint8_t(y), 77, uint8_t(1 + (x + y) % 250));
  return img;
}

struct LiftCase {
  int strength;
  int p6[2], p12[2], chin[2];
};

// Centre share W(0) = (2809 / (2809 + K * 50))^2 with K = 15, 31, 1000:
// 0.6229, 0.4153, 0.0028; the chin (q = 2000 from P6, then from its moved
// place relative to P12) moves by the same rule; strength 1 lifts like 2.
class LiftPoints : public ::testing::TestWithParam<LiftCase> {};
TEST_P(LiftPoints, MovedPoints) {
  const LiftCase c = GetParam();
  zorv::test::Bgra img = gradient(200, 200);
  std::vector<int> face = liftFace(), moved(202, -1);
  ASSERT_EQ(f_QJ_Facelift(img.data(), 200, 200, img.stride, face.data(), moved.data(), c.strength), 0);
  EXPECT_EQ(moved[12], c.p6[0]);
  EXPECT_EQ(moved[13], c.p6[1]);
  EXPECT_EQ(moved[24], c.p12[0]);
  EXPECT_EQ(moved[25], c.p12[1]);
  EXPECT_EQ(moved[18], c.chin[0]);
  EXPECT_EQ(moved[19], c.chin[1]);
  EXPECT_EQ(moved[196], 100);  // nose: outside both circles
  EXPECT_EQ(moved[197], 90);
}
INSTANTIATE_TEST_SUITE_P(Strengths, LiftPoints,
                         ::testing::Values(LiftCase{100, {62, 126}, {136, 126}, {99, 146}},
                                           LiftCase{50, {61, 127}, {137, 127}, {99, 148}},
                                           LiftCase{2, {60, 129}, {139, 129}, {99, 148}},
                                           LiftCase{1, {60, 129}, {139, 129}, {99, 148}}));

TEST(FaceLift, PixelsInsideMoveOutsideAndAlphaStay) {
  const zorv::test::Bgra before = gradient(200, 200, 200 * 4 + 12);
  zorv::test::Bgra img = before;
  std::vector<int> face = liftFace();
  ASSERT_EQ(f_QJ_Facelift(img.data(), 200, 200, img.stride, face.data(), nullptr, 100), 0);
  // Centre of pass 1: source (60 - 0.6229 * 4, 130 + 0.6229 * 5) = (57.51,
  // 133.11); on a linear ramp the bilinear result is the floor.
  EXPECT_EQ(img.at(60, 130)[0], 57);
  EXPECT_EQ(img.at(60, 130)[1], 133);
  EXPECT_EQ(img.at(60, 130)[2], 77);
  int changed = 0;
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 200; ++x) {
      const uint8_t *a = img.at(x, y), *b = before.at(x, y);
      EXPECT_EQ(a[3], b[3]);
      const int q6 = (x - 60) * (x - 60) + (y - 130) * (y - 130), q12 = (x - 140) * (x - 140) + (y - 130) * (y - 130);
      if (q6 >= 2809 && q12 >= 2809)
        EXPECT_TRUE(a[0] == b[0] && a[1] == b[1] && a[2] == b[2]) << x << "," << y;
      else
        changed += a[0] != b[0] || a[1] != b[1];
    }
  EXPECT_GT(changed, 100);
  EXPECT_EQ(std::vector<uint8_t>(before.px.begin() + 800, before.px.begin() + 812),
            std::vector<uint8_t>(img.px.begin() + 800, img.px.begin() + 812));  // row padding
}

namespace {

// The lift by its formula over every pixel, pass by pass (centre c, pull d,
// radius R, K M): W(q) = ((R^2 - q) / (R^2 - q + K M))^2 below R^2, and the
// pixel takes the image before the pass at (x, y) - W d, 14-bit bilinear.
// The lift's region ends before the photo's last column and row: those stay.
void plainLiftPass(zorv::test::Bgra &img, int64_t cx, int64_t cy, int64_t dx, int64_t dy, int64_t r, int64_t km) {
  const zorv::test::Bgra before = img;
  for (int y = 0; y < img.h - 1; ++y)
    for (int x = 0; x < img.w - 1; ++x) {
      const int64_t q = (x - cx) * (x - cx) + (y - cy) * (y - cy);
      if (q >= r * r) continue;
      const double a = double(r * r - q), v = a / (a + double(km)), w = v * v;
      const double sx = std::clamp(x - w * double(dx), 0.0, double(img.w - 1));
      const double sy = std::clamp(y - w * double(dy), 0.0, double(img.h - 1));
      const int ix = std::min(int(sx), img.w - 2), iy = std::min(int(sy), img.h - 2);
      const int fx = int((sx - ix) * 16384.0), fy = int((sy - iy) * 16384.0);
      const uint8_t *s0 = before.at(ix, iy), *s1 = before.at(ix, iy + 1);
      for (int ch = 0; ch < 3; ++ch) {
        const int top = s0[ch] + (((s0[ch + 4] - s0[ch]) * fx) >> 14);
        const int bottom = s1[ch] + (((s1[ch + 4] - s1[ch]) * fx) >> 14);
        img.at(x, y)[ch] = uint8_t(top + (((bottom - top) * fy) >> 14));
      }
    }
}

}  // namespace

// liftFace() eight times larger and moved on a 1400 x 1100 photo: each pass
// covers over half a megapixel, so its rows split over threads (and run four
// pixels at a time where the processor allows); the bytes are those of the
// formula, also where a pass window meets the right and bottom edges.
// R = trunc(357.77 * 1.2) = 429, D6 = (32, -33), D12 = (-33, -33),
// K M = 15 * 2178; the centres are (480, 1040) and (1120, 1040) moved.
class LargeLift : public ::testing::TestWithParam<std::array<int, 2>> {};
TEST_P(LargeLift, MatchesThePlainFormula) {
  const int sx = GetParam()[0], sy = GetParam()[1];
  std::vector<int> face = liftFace();
  for (size_t i = 0; i < face.size(); ++i) face[i] = face[i] * 8 + (i % 2 == 0 ? sx : sy);
  const zorv::test::Bgra before = zorv::test::patterned(1400, 1100, 1400 * 4 + 8);
  zorv::test::Bgra img = before, expected = before;
  ASSERT_EQ(f_QJ_Facelift(img.data(), 1400, 1100, img.stride, face.data(), nullptr, 100), 0);
  plainLiftPass(expected, 480 + sx, 1040 + sy, 32, -33, 429, 15 * 2178);
  plainLiftPass(expected, 1120 + sx, 1040 + sy, -33, -33, 429, 15 * 2178);
  EXPECT_NE(img.px, before.px);
  EXPECT_EQ(img.px, expected.px);
}
INSTANTIATE_TEST_SUITE_P(Places, LargeLift,
                         ::testing::Values(std::array<int, 2>{-200, -400}, std::array<int, 2>{260, 40},
                                           std::array<int, 2>{-460, -900}));

// Strength 1 has no pull of its own ((1 * 64) / 100 = 0): it lifts exactly
// like strength 2.
TEST(FaceLift, StrengthOneLiftsLikeTwo) {
  zorv::test::Bgra one = gradient(200, 200), two = one;
  std::vector<int> face = liftFace();
  ASSERT_EQ(f_QJ_Facelift(one.data(), 200, 200, one.stride, face.data(), nullptr, 1), 0);
  ASSERT_EQ(f_QJ_Facelift(two.data(), 200, 200, two.stride, face.data(), nullptr, 2), 0);
  EXPECT_EQ(one.px, two.px);
  EXPECT_NE(one.px, gradient(200, 200).px);
}

TEST(FaceLift, StrengthZeroChangesNothing) {
  zorv::test::Bgra img = gradient(200, 200);
  const zorv::test::Bgra before = img;
  std::vector<int> face = liftFace(), moved(202, -1);
  EXPECT_EQ(f_QJ_Facelift(img.data(), 200, 200, img.stride, face.data(), moved.data(), 0), 0);
  EXPECT_EQ(img.px, before.px);
  EXPECT_EQ(moved, std::vector<int>(202, -1));
}

// The face hangs over the top-left corner: region and moved points are held
// inside the image, samples left of or above it read the first column/row.
TEST(FaceLift, FaceAcrossTheBorder) {
  zorv::test::Bgra img = gradient(60, 50);
  std::vector<int> face = zorv::test::smallFace(-40, -70), moved(202);
  ASSERT_EQ(f_QJ_Facelift(img.data(), 60, 50, img.stride, face.data(), moved.data(), 100), 0);
  for (int i = 0; i < 101; ++i) {
    const bool same = moved[2 * i] == face[2 * i] && moved[2 * i + 1] == face[2 * i + 1];
    if (!same) {
      EXPECT_TRUE(moved[2 * i] >= 0 && moved[2 * i] < 60 && moved[2 * i + 1] >= 0 && moved[2 * i + 1] < 50) << i;
    }
  }
}

// A face far larger than the image: the weight table stays bounded.
TEST(FaceLift, HugeFaceOnSmallImage) {
  zorv::test::Bgra img = gradient(40, 40);
  std::vector<int> face(202, 20);
  face[18] = 20, face[19] = 8000000;   // chin
  face[12] = -9000000, face[13] = 20;  // P6
  face[24] = 9000000, face[25] = 20;   // P12
  EXPECT_EQ(f_QJ_Facelift(img.data(), 40, 40, img.stride, face.data(), nullptr, 100), 0);
}

TEST(FaceLift, DegenerateFaceChangesNothing) {
  zorv::test::Bgra img = gradient(50, 50);
  const zorv::test::Bgra before = img;
  std::vector<int> face(202, 25), moved(202);
  EXPECT_EQ(f_QJ_Facelift(img.data(), 50, 50, img.stride, face.data(), moved.data(), 100), 0);
  EXPECT_EQ(img.px, before.px);
  EXPECT_EQ(moved, face);
}

TEST(FaceRect, PaddedAndClampedToTheImage) {
  std::vector<int> face(202);
  for (int i = 0; i < 101; ++i) face[2 * i] = 10 + i % 30, face[2 * i + 1] = 5 + i % 40;  // x 10..39, y 5..44
  int rect[4] = {-1, -1, -1, -1};
  ASSERT_EQ(GetFaceRect(face.data(), 45, 100, rect), 0);
  EXPECT_EQ(rect[0], 2);
  EXPECT_EQ(rect[1], 0);   // 5 - 8 ends on the top edge
  EXPECT_EQ(rect[2], 45);  // 39 + 8 ends on the right edge
  EXPECT_EQ(rect[3], 52);
  EXPECT_EQ(GetFaceRect(nullptr, 45, 100, rect), ERR_INVALID_PARAM);
}

TEST(ModeSuperpositionExport, OverlayFormula) {
  EXPECT_EQ(fModeSuperposition(100, 64), 50);                     // 100 * 64 / 128
  EXPECT_EQ(fModeSuperposition(200, 100), 255 - 55 * 155 / 128);  // 189
  EXPECT_EQ(fModeSuperposition(128, 255), 255);
  for (int a = 0; a < 256; a += 5)
    for (int b = 0; b < 256; b += 7) EXPECT_EQ(fModeSuperposition(a, b), f_QJ_ImgBase_PS_ModeSuperposition(a, b));
}

}  // namespace
