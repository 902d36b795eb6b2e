// Material overlays: fitted area, bilinear sampling, blend/alpha/strength
// weights, recolouring, the eye-shadow split, the eyelid, and refused input.
#include <gtest/gtest.h>

#include <vector>

#include "ZorvMakeup.h"
#include "overlay_core.h"
#include "test_util.h"

namespace {

const int kRed[3] = {255, 0, 0};
// A right angle of three points: the identity pairing for a 5 x 5 material.
const int kCorner5[6] = {0, 0, 4, 0, 4, 4};

zorv::test::Bgra solid(int w, int h, uint8_t b, uint8_t g, uint8_t r, uint8_t a) {
  zorv::test::Bgra m(w, h);
  m.fill(b, g, r, a);
  return m;
}

int lash(zorv::test::Bgra &img, const int *face, const zorv::test::Bgra &mat, const int *keys, int mode, int strength,
         bool keep = true, const int *color = kRed) {
  return f_QJ_Makeup_EyeLash(img.data(), img.w, img.h, img.stride, face, mat.data(), mat.w, mat.h, mat.stride, keys,
                             mode, color, keep, strength);
}

TEST(Overlay, IdentityMaterialPaintsTheInnerThreeByThreeBlock) {
  zorv::test::Bgra img(8, 8, 8 * 4 + 12);  // padded rows: the padding must stay as it is
  img.fill(200, 200, 200, 77);
  const zorv::test::Bgra before = img;
  const zorv::test::Bgra mat = solid(5, 5, 10, 20, 30, 255);
  ASSERT_EQ(lash(img, kCorner5, mat, kCorner5, 0, 100), 0);
  for (size_t i = 0; i < img.px.size(); ++i) {
    const int y = static_cast<int>(i / img.stride), x = static_cast<int>(i % img.stride) / 4;
    const int c = static_cast<int>(i % img.stride) % 4;
    const bool inside = x >= 1 && x <= 3 && y >= 1 && y <= 3 && c < 3 && static_cast<int>(i % img.stride) < 32;
    const int expected = inside ? (c == 0 ? 10 : c == 1 ? 20 : 30) : before.px[i];
    ASSERT_EQ(img.px[i], expected) << "x " << x << " y " << y << " c " << c;
  }
}

struct WeightCase {
  int mode, alpha, strength, material, image, expected;
};

TEST(Overlay, BlendAlphaAndStrengthWeights) {
  // clang-format off
  const WeightCase cases[] = {
      {0, 255, 100, 10, 200, 10},    // full weight: the material value exactly
      {0, 254, 100, 10, 200, 11},    // A = 127: (10*127 + 200) >> 7
      {0, 0, 100, 10, 200, 200},     // transparent: unchanged
      {0, 255, 50, 10, 200, 105},    // w = 64
      {0, 255, 1, 10, 200, 198},     // w = 1: (200*127 + 10) >> 7
      {0, 255, 150, 10, 200, 10},    // strength above 100 counts as 100
      {0, 255, 0, 10, 200, 200},     // strength 0 draws nothing
      {0, 255, -5, 10, 200, 200},    // negative strength draws nothing
      {1, 255, 100, 10, 200, 10},    // darken
      {2, 255, 100, 128, 200, 100},  // multiply: 128*200/255
      {3, 255, 100, 10, 200, 150},   // overlay, light base: 255 - 55*245/128
      {5, 255, 100, 10, 200, 200},   // lighten
      {6, 255, 100, 10, 200, 10},    // unknown modes count as mode 0
      {-1, 255, 100, 10, 200, 10},
      {1 << 30, 255, 100, 10, 200, 10},
  };
  // clang-format on
  for (const WeightCase &t : cases) {
    zorv::test::Bgra img =
        solid(8, 8, static_cast<uint8_t>(t.image), static_cast<uint8_t>(t.image), static_cast<uint8_t>(t.image), 255);
    const uint8_t m = static_cast<uint8_t>(t.material);
    const zorv::test::Bgra mat = solid(5, 5, m, m, m, static_cast<uint8_t>(t.alpha));
    ASSERT_EQ(lash(img, kCorner5, mat, kCorner5, t.mode, t.strength), 0);
    for (int c = 0; c < 3; ++c)
      EXPECT_EQ(img.at(2, 2)[c], t.expected) << "mode " << t.mode << " alpha " << t.alpha << " strength " << t.strength;
  }
}

TEST(Overlay, AlphaMapAndStrengthWeightTables) {
  EXPECT_EQ(zorv::makeup::alphaWeight(0), 0);
  EXPECT_EQ(zorv::makeup::alphaWeight(254), 127);
  EXPECT_EQ(zorv::makeup::alphaWeight(255), 128);
  EXPECT_EQ(zorv::makeup::strengthWeight(50), 64);
  EXPECT_EQ(zorv::makeup::strengthWeight(1), 1);
  EXPECT_EQ(zorv::makeup::strengthWeight(100), 128);
  EXPECT_EQ(zorv::makeup::strengthWeight(1000), 128);
  EXPECT_EQ(zorv::makeup::strengthWeight(-3), 0);
  // Mode 0 is the material row everywhere; multiply is floor(m * b / 255).
  std::vector<unsigned char> table(zorv::makeup::kBlendTableSize);
  zorv::makeup::buildBlendTable(0, table.data());
  for (int i = 0; i < zorv::makeup::kBlendTableSize; ++i) ASSERT_EQ(table[i], i / 256);
  zorv::makeup::buildBlendTable(zorv::makeup::kMultiplyMode, table.data());
  for (int i = 0; i < zorv::makeup::kBlendTableSize; ++i) ASSERT_EQ(table[i], (i / 256) * (i % 256) / 255);
}

TEST(Overlay, BilinearSampleBetweenMaterialColumns) {
  // Blue = 40 * column; the face is the material scaled by 2, so image column
  // x samples material column x / 2.
  zorv::test::Bgra mat(5, 5);
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 5; ++x) mat.set(x, y, static_cast<uint8_t>(40 * x), 0, 0, 255);
  zorv::test::Bgra img = solid(12, 12, 0, 0, 0, 255);
  const int face[6] = {0, 0, 8, 0, 8, 8};
  ASSERT_EQ(lash(img, face, mat, kCorner5, 0, 100), 0);
  EXPECT_EQ(img.at(0, 4)[0], 0);   // u = 0 is outside the sampled range
  EXPECT_EQ(img.at(1, 4)[0], 20);  // u = 0.5
  EXPECT_EQ(img.at(3, 4)[0], 60);  // u = 1.5: 40 + (40 * 8192 >> 14)
  EXPECT_EQ(img.at(7, 4)[0], 140);
  EXPECT_EQ(img.at(8, 4)[0], 0);  // the box's last column is never painted
}

TEST(Overlay, RecolouringKeepsBrightnessAndTakesTheColoursChroma) {
  const zorv::test::Bgra mat = solid(5, 5, 100, 100, 100, 255);
  int y = 0, cb = 0, cr = 0, r = 0, g = 0, b = 0;
  f_QJ_ImgBase_RGBToYCbCr(kRed[0], kRed[1], kRed[2], &y, &cb, &cr);
  f_QJ_ImgBase_YCbCrToRGB(100, cb, cr, &r, &g, &b);
  ASSERT_NE(r, g);

  zorv::test::Bgra lashed = solid(8, 8, 0, 0, 0, 255), kept = lashed, shadow = lashed;
  ASSERT_EQ(lash(lashed, kCorner5, mat, kCorner5, 0, 100, /*keep=*/false), 0);
  ASSERT_EQ(lash(kept, kCorner5, mat, kCorner5, 0, 100, /*keep=*/true), 0);
  const int face4[8] = {0, 0, 4, 0, 4, 4, 0, 4};
  ASSERT_EQ(f_QJ_Makeup_EyeShadow(shadow.data(), 8, 8, shadow.stride, face4, mat.data(), 5, 5, mat.stride, face4, 0,
                                  kRed, /*recolor=*/true, 100),
            0);
  for (const zorv::test::Bgra *im : {&lashed, &shadow}) {
    EXPECT_EQ(im->at(2, 1)[0], b);
    EXPECT_EQ(im->at(2, 1)[1], g);
    EXPECT_EQ(im->at(2, 1)[2], r);
  }
  EXPECT_EQ(kept.at(2, 1)[2], 100);
}

TEST(Overlay, EyeShadowMapsBelowTheCornerLineWithTheLowerPoints) {
  // Blue = 50 * material row. Both maps halve the face, but the lower one is
  // stretched: face point 3 lies at row 12 instead of 8.
  zorv::test::Bgra mat(5, 5);
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 5; ++x) mat.set(x, y, static_cast<uint8_t>(50 * y), 0, 0, 255);
  const int keys[8] = {0, 2, 2, 0, 4, 2, 2, 4};
  const int face[8] = {0, 4, 4, 0, 8, 4, 4, 12};
  zorv::test::Bgra img = solid(16, 16, 0, 0, 0, 255);
  ASSERT_EQ(f_QJ_Makeup_EyeShadow(img.data(), 16, 16, img.stride, face, mat.data(), 5, 5, mat.stride, keys, 0, kRed,
                                  false, 100),
            0);
  EXPECT_EQ(img.at(4, 2)[0], 50);   // above the line: upper map, v = 1
  EXPECT_EQ(img.at(4, 6)[0], 125);  // below: lower map, v = 2.5 (the upper map would give 150)
  EXPECT_EQ(img.at(4, 9)[0], 0);    // below the area of the upper fit: not painted
}

TEST(Overlay, RowSplitMatchesTheLineTestOfEveryPixel) {
  const int lines[][4] = {{0, 0, 20, 10}, {3, 40, 37, -5}, {50, 2, -10, 9},
                          {5, 5, 5, 30},  {0, 7, 30, 7},   {-100000, 3, 100000, 4}};
  for (const auto &line : lines)
    for (int y = -3; y < 45; ++y) {
      const int x0 = -4, x1 = 41;
      const int flip = zorv::makeup::belowSwitch(line, y, x0, x1);
      const bool first = f_QJ_ImgBase_IsBelowLine(line, float(x0), float(y));
      for (int x = x0; x < x1; ++x)
        ASSERT_EQ(f_QJ_ImgBase_IsBelowLine(line, float(x), float(y)), x < flip ? first : !first)
            << line[0] << "," << line[1] << " " << line[2] << "," << line[3] << " at " << x << "," << y;
    }
}

TEST(Overlay, EyelidMultipliesInTheMaterialsOwnColours) {
  const zorv::test::Bgra mat = solid(5, 5, 128, 128, 128, 255);
  zorv::test::Bgra img = solid(8, 8, 200, 200, 200, 255);
  ASSERT_EQ(f_QJ_Makeup_EyeLid(img.data(), 8, 8, img.stride, kCorner5, mat.data(), 5, 5, mat.stride, kCorner5, 0, 100),
            0);
  EXPECT_EQ(img.at(2, 2)[0], 100);
  EXPECT_EQ(img.at(2, 2)[2], 100);
}

TEST(Overlay, StatusesAndRefusedInput) {
  const zorv::test::Bgra mat = solid(5, 5, 10, 10, 10, 255);
  zorv::test::Bgra img = solid(8, 8, 200, 200, 200, 255);
  const zorv::test::Bgra before = img;
  // A null colour is refused for any strength above 0, even without recolouring.
  EXPECT_EQ(lash(img, kCorner5, mat, kCorner5, 0, 100, true, nullptr), ERR_INVALID_PARAM);
  EXPECT_EQ(lash(img, kCorner5, mat, kCorner5, 0, 0, true, nullptr), 0);
  EXPECT_EQ(f_QJ_Makeup_Blush(img.data(), 8, 8, img.stride, kCorner5, mat.data(), 5, 5, mat.stride, kCorner5, 0,
                              nullptr, true, -5),
            0);
  EXPECT_EQ(f_QJ_Makeup_EyeLine(img.data(), 8, 8, 8 * 4 - 1, kCorner5, mat.data(), 5, 5, mat.stride, kCorner5, 0, kRed,
                                true, 100),
            ERR_INVALID_PARAM);
  EXPECT_EQ(lash(img, nullptr, mat, kCorner5, 0, 100), ERR_INVALID_PARAM);
  EXPECT_EQ(
      f_QJ_Makeup_EyeLash(img.data(), 8, 8, img.stride, kCorner5, mat.data(), 5, 5, 19, kCorner5, 0, kRed, true, 100),
      ERR_INVALID_PARAM);
  // Collinear material points, a one-pixel material: nothing drawn.
  const int line[6] = {0, 0, 2, 2, 4, 4};
  EXPECT_EQ(lash(img, kCorner5, mat, line, 0, 100), 0);
  const zorv::test::Bgra thin = solid(1, 5, 10, 10, 10, 255);
  EXPECT_EQ(lash(img, kCorner5, thin, kCorner5, 0, 100), 0);
  EXPECT_EQ(img.px, before.px);
}

TEST(Overlay, FarMappedCornersAreCutToTheImage) {
  const zorv::test::Bgra mat = solid(5, 5, 10, 10, 10, 255);
  zorv::test::Bgra img = solid(8, 8, 200, 200, 200, 255);
  const int face[6] = {0, 0, 1 << 24, 0, 1 << 24, 1 << 24};
  ASSERT_EQ(lash(img, face, mat, kCorner5, 0, 100), 0);
  EXPECT_EQ(img.at(3, 3)[0], 10);   // the material covers the whole painted area
  EXPECT_EQ(img.at(7, 3)[0], 200);  // column width - 1 is never painted
  // Points beyond 2^24 pixels are refused.
  const zorv::test::Bgra before = img;
  const int far[6] = {0, 0, 2000000000, 0, 2000000000, 2000000000};
  EXPECT_EQ(lash(img, far, mat, kCorner5, 0, 100), ERR_INVALID_PARAM);
  EXPECT_EQ(img.px, before.px);
}

}  // namespace
