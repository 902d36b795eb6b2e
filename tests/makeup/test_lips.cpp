// Lip colouring: highlight table, colour pull and highlight vectors, the inner
// point merge, the lip masks, and whole calls on a face record.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <numeric>
#include <string>
#include <vector>

#include "ZorvMakeup.h"
#include "lips.h"
#include "portrait_face.h"
#include "test_util.h"

namespace {

TEST(LipHighlight, TableIsABumpOverTheBrightMeans) {
  EXPECT_EQ(std::accumulate(zorv::makeup::kLipHighlight, zorv::makeup::kLipHighlight + 256, 0),
            14104);  // sum of the typed values
  for (int i = 0; i < 256; ++i)
    if (i < 147 || i == 255) {
      ASSERT_EQ(zorv::makeup::kLipHighlight[i], 0) << i;
    }
  for (int i = 147; i < 255; ++i) ASSERT_GT(zorv::makeup::kLipHighlight[i], 0) << i;
  // Rises to the plateau of 255 at 181..186, then falls.
  for (int i = 147; i < 181; ++i) ASSERT_LE(zorv::makeup::kLipHighlight[i], zorv::makeup::kLipHighlight[i + 1]) << i;
  for (int i = 181; i <= 186; ++i) ASSERT_EQ(zorv::makeup::kLipHighlight[i], 255) << i;
  for (int i = 186; i < 254; ++i) ASSERT_GE(zorv::makeup::kLipHighlight[i], zorv::makeup::kLipHighlight[i + 1]) << i;
}

// Colours a uniform 24 x 24 image (so the local mean is the pixel itself)
// with a full upper mask and returns the centre pixel.
std::vector<int> colourUniform(uint8_t b, uint8_t g, uint8_t r, const int *color, int strength, int highlight) {
  zorv::test::Bgra img(24, 24);
  img.fill(b, g, r, 9);
  const int rect[4] = {0, 0, 24, 24};
  const std::vector<unsigned char> upper(24 * 24, 128), lower(24 * 24, 0);
  EXPECT_EQ(zorv::makeup::DoColorLipsMakeupUD(img.data(), img.stride, upper.data(), lower.data(), rect, color, color,
                                              strength, highlight),
            0);
  const uint8_t *p = img.at(12, 12);
  EXPECT_EQ(p[3], 9);
  return {p[0], p[1], p[2]};
}

TEST(LipColour, PixelVectors) {
  // Pull toward (red 200, green 50, blue 100) from (B 100, G 120, R 140):
  // blue equals its mean colour and stays; green 120 + (-70*128*120)/30601;
  // red 140 + (60*128*140)/35701. Mean brightness 120: no highlight.
  const int pull[3] = {200, 50, 100};
  EXPECT_EQ(colourUniform(100, 120, 140, pull, 100, 100), (std::vector<int>{100, 85, 170}));
  // Strength 50 (s = 64): green (85*64 + 120*64) >> 7 = 102, red (170 + 140) / 2 = 155.
  EXPECT_EQ(colourUniform(100, 120, 140, pull, 50, 100), (std::vector<int>{100, 102, 155}));
  // Grey 180 pulled toward itself: highlight 252 screens to 255; red 180
  // gives k = 255 - 63 = 192, t = (128*128*192) >> 15 = 96:
  // (255*96 + 180*32) >> 7 = 236.
  const int grey[3] = {180, 180, 180};
  EXPECT_EQ(colourUniform(180, 180, 180, grey, 100, 100), (std::vector<int>{236, 236, 236}));
  // Highlight strength 0, or red 255 (k = 0), leaves the pulled value.
  EXPECT_EQ(colourUniform(180, 180, 180, grey, 100, 0), (std::vector<int>{180, 180, 180}));
  const int same[3] = {255, 180, 180};
  EXPECT_EQ(colourUniform(180, 180, 255, same, 100, 100), (std::vector<int>{180, 180, 255}));
}

std::vector<TIPoint> lipOutlines(int dx, int dy) {
  // Upper outline 0..10 and lower outline 11..21, both from the left corner
  // (10, 20) to the right corner (70, 20) and back; inner points 7..9 and
  // 12..14 face each other (dx, dy) apart.
  std::vector<TIPoint> p = {{10, 20}, {20, 12}, {30, 8},  {40, 10}, {50, 8},  {60, 12}, {70, 20}, {55, 18},
                            {40, 18}, {25, 18}, {10, 20}, {10, 20}, {25, 18}, {40, 18}, {55, 18}, {70, 20},
                            {60, 28}, {50, 32}, {40, 33}, {30, 32}, {20, 28}, {10, 20}};
  for (int k : {12, 13, 14}) {
    p[k].x += dx;
    p[k].y += dy;
  }
  return p;
}

TEST(LipColour, FacingInnerPointsMergeWithinFifteen) {
  TIPoint upper[zorv::makeup::kLipCurvePoints], lower[zorv::makeup::kLipCurvePoints];
  // Point 7 (55, 18) against point 14 (65, 23): 10 + 5 = 15, merged to (60, 20).
  auto p = lipOutlines(10, 5);
  ASSERT_EQ(zorv::makeup::PointChanged_BSpline(p.data(), zorv::makeup::kLipPoints, upper, lower), 0);
  EXPECT_EQ(upper[5 * 7].x, 60);
  EXPECT_EQ(upper[5 * 7].y, 20);
  EXPECT_EQ(lower[5 * 3].x, 60);
  EXPECT_EQ(lower[5 * 3].y, 20);
  // One more pixel apart (sum 16): both keep their places.
  p = lipOutlines(11, 5);
  ASSERT_EQ(zorv::makeup::PointChanged_BSpline(p.data(), zorv::makeup::kLipPoints, upper, lower), 0);
  EXPECT_EQ(upper[5 * 7].x, 55);
  EXPECT_EQ(lower[5 * 3].x, 66);
}

TEST(LipColour, MasksMarkThePixelsInsideEachCurve) {
  const TIPoint square[4] = {{2, 2}, {8, 2}, {8, 8}, {2, 8}};
  const TIPoint other[4] = {{12, 2}, {18, 2}, {18, 8}, {12, 8}};
  const int rect[4] = {1, 0, 20, 10};  // masks start at image column 1
  std::vector<unsigned char> upper(200, 0), lower(200, 0);
  zorv::makeup::GetLipsMaskUD(upper.data(), lower.data(), rect, square, other, 4, 4);
  EXPECT_EQ(upper[5 * 20 + 4], 128);  // image (5, 5)
  EXPECT_EQ(upper[5 * 20 + 14], 0);
  EXPECT_EQ(lower[5 * 20 + 14], 128);  // image (15, 5)
  EXPECT_EQ(lower[0], 0);
}

// A face record whose lip landmarks follow lipOutlines, shifted by (ox, oy),
// the inner lips `gap` apart.
std::vector<int> lipFace(int ox, int oy, int gap = 8) {
  std::vector<int> face(205, 0);
  static const int kLandmarks[zorv::makeup::kLipPoints] = {75, 76, 77, 78, 79, 80, 81, 90, 89, 88, 75,
                                                           75, 94, 93, 92, 81, 82, 83, 84, 85, 86, 75};
  const auto p = lipOutlines(0, gap);
  for (int i = 0; i < zorv::makeup::kLipPoints; ++i) {
    face[2 * kLandmarks[i]] = p[i].x + ox;
    face[2 * kLandmarks[i] + 1] = p[i].y + oy;
  }
  return face;
}

TEST(LipColour, ColoursTheLipsOnlyAndRunsAtTheImageEdge) {
  const int pink[3] = {230, 60, 120};
  for (int ox : {-5, 40}) {  // -5: the mouth starts at the left edge
    zorv::test::Bgra img(140, 80, 140 * 4 + 8);
    img.fill(90, 110, 150, 255);
    const zorv::test::Bgra before = img;
    const auto face = lipFace(ox, 10);
    ASSERT_EQ(f_QJ_Makeup_ColorLips(img.data(), img.w, img.h, img.stride, face.data(), pink, pink, 80, 50), 0);
    EXPECT_GT(img.at(40 + ox, 24)[2], 150) << ox;  // inside the upper lip: redder
    EXPECT_GT(img.at(40 + ox, 38)[2], 150) << ox;  // inside the lower lip
    EXPECT_EQ(img.at(120, 75)[2], 150) << ox;      // far from the mouth
    for (int y = 0; y < img.h; ++y)                // padding and alpha untouched
      for (int k = img.w * 4; k < img.stride; ++k) ASSERT_EQ(img.px[y * img.stride + k], before.px[y * img.stride + k]);
  }
}

// A narrow smile: inner lips 2 to 10 px apart, close enough for the curves
// to share one inner line, still keep lip colour off the inner mouth (P75,
// P88..P90, P81, P92..P94) while both lips take it.
TEST(LipColour, NarrowOpenMouthKeepsTheTeeth) {
  const int red[3] = {220, 20, 40};
  const int inner[8] = {75, 88, 89, 90, 81, 92, 93, 94};
  for (int gap : {2, 5, 10}) {
    SCOPED_TRACE(gap);
    zorv::test::Bgra img(100, 70);
    img.fill(170, 180, 190, 255);
    const zorv::test::Bgra before = img;
    const auto face = lipFace(10, 10, gap);
    ASSERT_EQ(f_QJ_Makeup_ColorLips(img.data(), img.w, img.h, img.stride, face.data(), red, red, 100, 0), 0);
    int xs[8], ys[8], inside = 0;
    for (int k = 0; k < 8; ++k) xs[k] = face[2 * inner[k]], ys[k] = face[2 * inner[k] + 1];
    for (int y = 0; y < img.h; ++y)
      for (int x = 0; x < img.w; ++x)
        if (f_QJ_ImgBase_IsInnerPoint(xs, ys, 8, x, y)) {
          ++inside;
          ASSERT_TRUE(std::equal(img.at(x, y), img.at(x, y) + 4, before.at(x, y))) << x << "," << y;
        }
    EXPECT_GT(inside, 0);
    const int lowerLip = (28 + gap + 43) / 2;              // between the lower inner line and P83
    EXPECT_GT(img.at(50, 24)[2] - img.at(50, 24)[0], 40);  // upper lip, below P78
    EXPECT_GT(img.at(50, lowerLip)[2] - img.at(50, lowerLip)[0], 40);
  }
}

// The smiling test portrait shows its teeth between the lips. Enlarged three
// times, its inner lip points lie more than 15 apart (an open mouth): the
// lips take the colour, the teeth inside the inner mouth (P75, P88..P90, P81,
// P92..P94) stay within 2 levels.
TEST(LipColour, OpenMouthKeepsTheTeeth) {
  constexpr int kScale = 3, kSide = kScale * zorv::test::kPortraitSide;
  zorv::test::Bgra img = zorv::test::enlargedPortrait(ZORV_TEST_DATA, kScale);
  ASSERT_EQ(img.w, kSide);
  std::vector<int> face = zorv::test::portraitFace(kScale, 0, 0, kSide, kSide);
  face.resize(205, 0);
  const zorv::test::Bgra before = img;
  const int red[3] = {220, 20, 40};
  ASSERT_EQ(f_QJ_Makeup_ColorLips(img.data(), img.w, img.h, img.stride, face.data(), red, red, 100, 50), 0);
  const int inner[8] = {75, 88, 89, 90, 81, 92, 93, 94};
  int xs[8], ys[8];
  for (int k = 0; k < 8; ++k) {
    xs[k] = face[2 * inner[k]];
    ys[k] = face[2 * inner[k] + 1];
  }
  int teeth = 0, worst = 0;
  for (int y = *std::min_element(ys, ys + 8); y <= *std::max_element(ys, ys + 8); ++y)
    for (int x = *std::min_element(xs, xs + 8); x <= *std::max_element(xs, xs + 8); ++x) {
      if (!f_QJ_ImgBase_IsInnerPoint(xs, ys, 8, x, y)) continue;
      ++teeth;
      for (int ch = 0; ch < 3; ++ch) worst = std::max(worst, std::abs(img.at(x, y)[ch] - before.at(x, y)[ch]));
    }
  EXPECT_GT(teeth, 200);
  EXPECT_LE(worst, 2);
  // Inside the lower lip, below the teeth: redder than before.
  const int lx = face[2 * 84], ly = (face[2 * 84 + 1] + face[2 * 93 + 1]) / 2;
  EXPECT_GT(img.at(lx, ly)[2] - img.at(lx, ly)[1], before.at(lx, ly)[2] - before.at(lx, ly)[1] + 10);
}

TEST(LipColour, StrengthZeroAndRefusedInput) {
  zorv::test::Bgra img(40, 40);
  img.fill(1, 2, 3, 4);
  const zorv::test::Bgra before = img;
  const auto face = lipFace(0, 0);
  const int c[3] = {1, 2, 3};
  EXPECT_EQ(f_QJ_Makeup_ColorLips(img.data(), 40, 40, img.stride, face.data(), nullptr, nullptr, 0, 50), 0);
  EXPECT_EQ(f_QJ_Makeup_ColorLips(img.data(), 40, 40, img.stride, nullptr, c, c, 50, 50), ERR_INVALID_PARAM);
  EXPECT_EQ(f_QJ_Makeup_ColorLips(img.data(), 40, 40, 40 * 4 - 4, face.data(), c, c, 50, 50), ERR_INVALID_PARAM);
  EXPECT_EQ(f_QJ_Makeup_ColorLips(img.data(), 40, 40, img.stride, face.data(), c, nullptr, 50, 50), ERR_INVALID_PARAM);
  auto far = face;  // a lip landmark beyond the outline range
  far[2 * 84 + 1] = -2147483647;
  EXPECT_EQ(f_QJ_Makeup_ColorLips(img.data(), 40, 40, img.stride, far.data(), c, c, 50, 50), ERR_INVALID_PARAM);
  EXPECT_EQ(img.px, before.px);
}

}  // namespace
