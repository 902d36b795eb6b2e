// The constant tables of the skin operations, checked whole.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <vector>

#include "ZorvAI.h"
#include "skin_common.h"

namespace {
using namespace zorv::skin;

// At every hue one channel is the largest (weight 0) and one the smallest
// (weight 128); weights move by at most 1 per index step; the pad is zero.
TEST(SkinTables, HueWeightsFollowTheirRule) {
  const HueTables &t = hueTables();
  for (int i = 0; i < kHueIndexCount; ++i) {
    const int w[3] = {t.red[i], t.green[i], t.blue[i]};
    ASSERT_EQ(*std::min_element(w, w + 3), 0) << i;
    ASSERT_EQ(*std::max_element(w, w + 3), 128) << i;
    if (i > 0) {
      ASSERT_LE(std::abs(t.red[i] - t.red[i - 1]), 1) << i;
      ASSERT_LE(std::abs(t.blue[i] - t.blue[i - 1]), 1) << i;
    }
  }
  for (int i = kHueIndexCount + 1; i < kHueTableSize; ++i) EXPECT_EQ(t.red[i] | t.green[i] | t.blue[i], 0);
  // Green (own hue 30720): largest within 60 degrees, then 1 per 120 steps.
  EXPECT_EQ(t.green[30720 + 15360], 0);
  EXPECT_EQ(t.green[30720 + 15360 + 120], 1);
  EXPECT_EQ(t.green[30720 - 15360 - 239], 1);
  EXPECT_EQ(t.red[46080], 128);
  EXPECT_EQ(t.blue[0], 128);
}

// The looked-up saturation is the division for every largest channel and
// spread; 0 for black.
TEST(SkinTables, SpreadTableHoldsTheSaturationDivision) {
  const int32_t *t = spreadTable();
  int mismatches = 0;
  for (int v = 1; v < 256; ++v)
    for (int mn = 0; mn <= v; ++mn) mismatches += t[v * 256 + (v - mn)] != ((v - mn) * 1024) / v;
  EXPECT_EQ(mismatches, 0);
  EXPECT_EQ(t[0], 0);
  EXPECT_EQ(t[255 * 256 + 255], 1024);
}

// The row form the operations run gives rebuildPixel's bytes: every weight,
// black, white and grey, random pixels, every pair of largest and smallest
// channel, three mean colours and strengths.
TEST(SkinTables, RebuildRowMatchesRebuildPixel) {
  const int random = 256 * 9, n = random + 256 * 257 / 2 + 3;  // not a multiple of the vector width
  uint32_t seed = 3;
  auto next = [&] { return static_cast<uint8_t>((seed = seed * 1664525u + 1013904223u) >> 24); };
  std::vector<uint8_t> pixels(n * 4), weights(n);
  for (int i = 0; i < n; ++i) {
    weights[i] = static_cast<uint8_t>(i % 256);
    for (int c = 0; c < 4; ++c) pixels[i * 4 + c] = next();
  }
  for (int c = 0; c < 3; ++c) pixels[c] = 0, pixels[4 + c] = 255, pixels[8 + c] = 128;
  int i = random;
  for (int v = 0; v < 256; ++v)
    for (int mn = 0; mn <= v; ++mn, ++i)
      pixels[i * 4 + i % 3] = static_cast<uint8_t>(v), pixels[i * 4 + (i + 1) % 3] = static_cast<uint8_t>(mn),
                         pixels[i * 4 + (i + 2) % 3] = static_cast<uint8_t>(mn);
  int value[256];
  for (int v = 0; v < 256; ++v) value[v] = (hueTables().maxV[v] + hueTables().maxV[v] / 10) >> 2;
  for (const auto &[r, g, b, strength] : {std::array<int, 4>{210, 160, 140, 100}, std::array<int, 4>{90, 60, 200, 37},
                                          std::array<int, 4>{128, 128, 128, 1}}) {
    const Rebuild p = makeRebuild(r, g, b, strength, value);
    std::vector<uint8_t> row = pixels, ref = pixels;
    rebuildRow(p, row.data(), weights.data(), n);
    for (int i = 0; i < n; ++i)
      if (weights[i] > 0) rebuildPixel(p, ref.data() + i * 4, weights[i]);
    ASSERT_EQ(row, ref) << r << " " << g << " " << b << " " << strength;
  }
}

TEST(SkinTables, ScaleTables) {
  const HueTables &t = hueTables();
  EXPECT_EQ(t.maxMin[0], 0);
  EXPECT_EQ(t.maxMin[1], 61440);
  EXPECT_EQ(t.maxMin[120], 512);
  EXPECT_EQ(t.maxV[255], 1024);
  EXPECT_EQ(t.maxV[128], 514);
  for (int i = 1; i < 256; ++i) EXPECT_GE(t.maxV[i], t.maxV[i - 1]);
}

TEST(SkinTables, TransferBrightnessWeightsRiseFrom0To255) {
  EXPECT_EQ(kTransferBrightnessWeight[0], 0);
  EXPECT_EQ(kTransferBrightnessWeight[4], 0);
  EXPECT_EQ(kTransferBrightnessWeight[129], 254);
  for (int i = 1; i < 256; ++i) EXPECT_GE(kTransferBrightnessWeight[i], kTransferBrightnessWeight[i - 1]) << i;
  for (int i = 130; i < 256; ++i) EXPECT_EQ(kTransferBrightnessWeight[i], 255);
}

// Nearly neutral under the overlay: values 113..142 averaging 128, zero pad.
TEST(SkinTables, GrainTextureIsNearNeutral) {
  long sum = 0;
  for (int i = 0; i < kGrainSize; ++i) {
    ASSERT_GE(kSkinGrain[i], 113);
    ASSERT_LE(kSkinGrain[i], 142);
    sum += kSkinGrain[i];
  }
  EXPECT_NEAR(static_cast<double>(sum) / kGrainSize, 128.0, 1.0);
  for (int i = kGrainSize; i < kGrainSize + 12; ++i) EXPECT_EQ(kSkinGrain[i], 0);
}

// The row fill agrees with the point-in-polygon export at every pixel, for a
// contour inside the image and one across its corner.
TEST(SkinContour, RowFillMatchesPointTest) {
  for (const auto &[dx, dy] : {std::pair{5, -40}, std::pair{-30, -70}, std::pair{10, 10}}) {
    std::vector<int> face(202);
    const int16_t pts[27][2] = {{28, 60}, {28, 66},  {29, 72},  {31, 78},  {33, 84}, {36, 89}, {40, 94},
                                {44, 98}, {49, 101}, {56, 102}, {61, 100}, {66, 97}, {70, 92}, {73, 88},
                                {76, 83}, {78, 77},  {79, 70},  {80, 64},  {79, 58}, {31, 55}, {37, 50},
                                {43, 49}, {49, 50},  {62, 50},  {69, 49},  {75, 51}, {79, 55}};
    const int order[27] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13,
                           14, 15, 16, 17, 18, 34, 33, 32, 31, 22, 21, 20, 19};
    for (int i = 0; i < 27; ++i) face[2 * order[i]] = pts[i][0] + dx, face[2 * order[i] + 1] = pts[i][1] + dy;
    const Contour c = faceContour(face.data());
    std::vector<uint8_t> row(100);
    for (int y = -2; y < 110; ++y) {
      std::fill(row.begin(), row.end(), 0);
      const int64_t n = fillPolygonRow(c, y, 0, 100, row.data());
      int64_t count = 0;
      for (int x = 0; x < 100; ++x) {
        const bool in = f_QJ_ImgBase_IsInnerPoint(c.xs, c.ys, kContourCount, x, y);
        ASSERT_EQ(row[x] == 255, in) << x << "," << y;
        count += in;
      }
      EXPECT_EQ(n, count);
    }
  }
}

}  // namespace

namespace {
// The plane blurs keep a constant plane, and the Gaussian spreads an impulse
// symmetrically with its mass kept within truncation.
TEST(SkinBlurs, ConstantKeptImpulseSpread) {
  const int w = 40, h = 37;  // symmetric about the block centre (19.5, 18)
  std::vector<uint8_t> flat(w * h, 140), blurred = flat;
  zorv::skin::expBlurPlane(blurred.data(), w, h, 5);
  EXPECT_EQ(blurred, flat);
  blurred = flat;
  zorv::skin::gaussBlurPlane(blurred.data(), w, h, 6.0f);
  EXPECT_EQ(blurred, flat);

  std::vector<uint8_t> dot(w * h, 0);
  for (int k = 0; k < 12; ++k) dot[(18 + k % 3 - 1) * w + 20 + k / 3 - 2] = 255;  // a 4 x 3 block
  std::vector<uint8_t> g = dot;
  zorv::skin::gaussBlurPlane(g.data(), w, h, 2.0f);
  EXPECT_LT(g[18 * w + 20], 255);
  EXPECT_GT(g[18 * w + 24], 0);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) ASSERT_EQ(g[y * w + x], g[(36 - y) * w + (39 - x)]) << x << "," << y;
}
}  // namespace
