// Skin-tone unification and its variants: hand-derived pixels on grey and
// colour fixtures, the contour-limited mean, identity settings, masks of
// another size and contours across the image border.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <tuple>

#include "ZorvAI.h"
#include "skin_common.h"
#include "skin_test_util.h"

namespace {

using zorv::test::Bgra;

void expectPixel(const Bgra &img, int x, int y, int b, int g, int r) {
  const uint8_t *p = img.at(x, y);
  EXPECT_EQ(p[0], b);
  EXPECT_EQ(p[1], g);
  EXPECT_EQ(p[2], r);
}

// Grey 100 everywhere, mask 255: mean 800 / 9 = 88 (grey, hue 0, saturation
// 0); V = 100, E = 401, L = (401 + 40) >> 2 = 110, S = 0; 110 * 255 >> 8 = 109.
TEST(SkinUnify, GreyFixture) {
  Bgra img(4, 2);
  img.fill(100, 100, 100, 33);
  auto mask = zorv::test::plane(4, 2, 255);
  ASSERT_EQ(f_QJ_SkinUnify(img.data(), 4, 2, img.stride, nullptr, mask.data(), 4, 2, 100), 0);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 4; ++x) {
      expectPixel(img, x, y, 109, 109, 109);
      EXPECT_EQ(img.at(x, y)[3], 33);
    }
}

// (R, G, B) = (200, 100, 50) on 2 x 2: mean (800, 400, 200) / 5 = (160, 80,
// 40), d = 120, H = 40 * 512 = 20480, h = 5120, Sm = 768; weights at h:
// red 0, green (25600 - 15360) / 120 = 85, blue 128. Pixel: Sp = 768, S = 192,
// L = (803 + 80) >> 2 = 220, P = 42240: b' = 220 - 165 = 55, g' = 220 - 109 =
// 111, r' = 220, scaled by 255 >> 8: (54, 110, 219).
TEST(SkinUnify, ColourFixtureFullAndHalfStrength) {
  for (const auto &[strength, b, g, r] : {std::tuple{100, 54, 110, 219}, std::tuple{50, 52, 105, 209}}) {
    Bgra img(2, 2);
    img.fill(50, 100, 200);
    auto mask = zorv::test::plane(2, 2, 255);
    ASSERT_EQ(f_QJ_SkinUnify(img.data(), 2, 2, img.stride, nullptr, mask.data(), 2, 2, strength), 0);
    expectPixel(img, 1, 1, b, g, r);
  }
}

TEST(SkinUnify, ZeroMaskAndZeroStrengthKeepPixels) {
  Bgra img = zorv::test::patterned(30, 20);
  const Bgra before = img;
  auto zero = zorv::test::plane(30, 20, 0), full = zorv::test::plane(30, 20, 255);
  EXPECT_EQ(f_QJ_SkinUnify(img.data(), 30, 20, img.stride, nullptr, zero.data(), 30, 20, 100), 0);
  EXPECT_EQ(f_QJ_SkinUnify(img.data(), 30, 20, img.stride, nullptr, full.data(), 30, 20, 0), 0);
  EXPECT_EQ(f_QJ_SkinUnify(img.data(), 30, 20, img.stride, nullptr, full.data(), 30, 20, -5), 0);
  EXPECT_EQ(img.px, before.px);
}

// With a face, the mean is taken inside the contour only: the same as no face
// with a mask that is 255 inside the contour and 0 outside, for every pixel
// inside. The face hangs over the left and top edges.
TEST(SkinUnify, MeanInsideContourAlsoAcrossTheBorder) {
  for (const auto &[dx, dy] : {std::pair{-20, -45}, std::pair{0, 0}}) {
    const std::vector<int> face = zorv::test::smallFace(dx, dy);
    const zorv::skin::Contour c = zorv::skin::faceContour(face.data());
    const int w = 70, h = 60;
    auto full = zorv::test::plane(w, h, 255), inside = zorv::test::plane(w, h, 0);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        if (f_QJ_ImgBase_IsInnerPoint(c.xs, c.ys, zorv::skin::kContourCount, x, y)) inside[y * w + x] = 255;
    Bgra a = zorv::test::patterned(w, h), b = a;
    ASSERT_EQ(f_QJ_SkinUnify(a.data(), w, h, a.stride, face.data(), full.data(), w, h, 80), 0);
    ASSERT_EQ(f_QJ_SkinUnify(b.data(), w, h, b.stride, nullptr, inside.data(), w, h, 80), 0);
    int n = 0;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        if (inside[y * w + x]) {
          ++n;
          ASSERT_EQ(0, std::memcmp(a.at(x, y), b.at(x, y), 4)) << x << "," << y;
        }
    EXPECT_GT(n, 200);
  }
}

// A mask of another size reads by nearest neighbour: same result as the mask
// scaled up beforehand, for every variant that takes a mask size.
TEST(SkinUnify, MaskOfAnotherSizeIsSampled) {
  const int w = 64, h = 48, mw = 23, mh = 17;
  const auto small = zorv::test::patternedMask(mw, mh), big = zorv::test::upsampled(small, mw, mh, w, h);
  const std::vector<int> face = zorv::test::smallFace(-10, -30);  // across the top-left corner
  using Run = std::function<int(Bgra &, const uint8_t *, int, int)>;
  const std::vector<Run> runs = {
      [&](Bgra &i, const uint8_t *m, int sw, int sh) {
        return f_QJ_SkinUnify(i.data(), w, h, i.stride, face.data(), m, sw, sh, 70);
      },
      [&](Bgra &i, const uint8_t *m, int sw, int sh) {
        return f_QJ_SkinUnifySRC(i.data(), w, h, i.stride, face.data(), m, sw, sh, 0, 0, 0, 0, 90, 1);
      },
      [&](Bgra &i, const uint8_t *m, int sw, int sh) {
        return f_QJ_SkinUnify_(i.data(), w, h, i.stride, face.data(), m, sw, sh, 1, 200, 150, 120, 60, 0);
      },
      [&](Bgra &i, const uint8_t *m, int sw, int sh) {
        return f_QJ_SkinLumUnify(i.data(), w, h, i.stride, face.data(), m, sw, sh, 0, 0, 0, 0, 100, 0);
      }};
  for (size_t k = 0; k < runs.size(); ++k) {
    Bgra a = zorv::test::patterned(w, h), b = a;
    testing::internal::CaptureStdout();
    ASSERT_EQ(runs[k](a, small.data(), mw, mh), 0);
    const std::string out = testing::internal::GetCapturedStdout();
    ASSERT_EQ(runs[k](b, big.data(), w, h), 0);
    EXPECT_EQ(a.px, b.px) << "variant " << k;
    const bool warns = k == 1 || k == 2;  // the source-colour variants say so, once
    EXPECT_EQ(out, warns ? "WARNING: src size is not equal to mask size, resize mask first ! \n" : "");
  }
}

// Given colour (160, 80, 40) on pixel (200, 100, 50): h = 5120, Sm = 768 as
// above; the curve gives curve[803] = 903, L = 225, P = 43200: b' = 225 - 168
// = 57, g' = 225 - 112 = 113, r' = 225, scaled: (56, 112, 224).
TEST(SkinUnifySrc, GivenColourUsesTheCurve) {
  Bgra img(3, 2);
  img.fill(50, 100, 200);
  auto mask = zorv::test::plane(3, 2, 255);
  const std::vector<int> face = zorv::test::smallFace(500, 500);  // nowhere near: not read for the colour
  ASSERT_EQ(f_QJ_SkinUnifySRC(img.data(), 3, 2, img.stride, face.data(), mask.data(), 3, 2, 1, 160, 80, 40, 100, 0), 0);
  expectPixel(img, 2, 1, 56, 112, 224);
}

// outsideFaceOnly 1 measures (ignoring the given colour) and leaves the face
// middle, where the softened face plane is 255, untouched.
TEST(SkinUnifySrc, OutsideFaceOnlyKeepsTheFace) {
  const int w = 80, h = 80;
  const std::vector<int> face = zorv::test::smallFace(-10, -40);
  Bgra img = zorv::test::patterned(w, h);
  const Bgra before = img;
  auto mask = zorv::test::plane(w, h, 255);
  ASSERT_EQ(f_QJ_SkinUnifySRC(img.data(), w, h, img.stride, face.data(), mask.data(), w, h, 1, 255, 0, 0, 100, 1), 0);
  EXPECT_EQ(0, std::memcmp(img.at(45, 38), before.at(45, 38), 4));  // face middle
  EXPECT_NE(0, std::memcmp(img.at(75, 75), before.at(75, 75), 3));  // skin outside
}

TEST(SkinUnifyBands, SameAsOnePassForAnyHeight) {
  for (int h : {2, 3, 5, 9}) {
    const int w = 40;
    const std::vector<int> face = zorv::test::smallFace(-15, -60 + h);
    const auto mask = zorv::test::patternedMask(w, h);
    for (int outside : {0, 1, 2}) {
      Bgra a = zorv::test::patterned(w, h, 0, h), b = a;
      ASSERT_EQ(f_QJ_SkinUnifySRC(a.data(), w, h, a.stride, face.data(), mask.data(), w, h, 0, 0, 0, 0, 75, outside),
                0);
      ASSERT_EQ(f_QJ_SkinUnify_(b.data(), w, h, b.stride, face.data(), mask.data(), w, h, 0, 0, 0, 0, 75, outside), 0);
      EXPECT_EQ(a.px, b.px) << h << " " << outside;
    }
  }
}

// Strength 0 and a zero mask are identities for every variant, also with a
// face across the border.
TEST(SkinVariants, NoOpAtStrengthZeroAndZeroMask) {
  const int w = 50, h = 40;
  const std::vector<int> face = zorv::test::smallFace(-20, -50);
  const auto zero = zorv::test::plane(w, h, 0), full = zorv::test::plane(w, h, 255);
  for (const auto &[mask, strength] : {std::pair{&zero, 100}, std::pair{&full, 0}}) {
    Bgra img = zorv::test::patterned(w, h, w * 4 + 8);
    const Bgra before = img;
    const uint8_t *m = mask->data();
    EXPECT_EQ(f_QJ_SkinUnifySRC(img.data(), w, h, img.stride, face.data(), m, w, h, 0, 0, 0, 0, strength, 1), 0);
    EXPECT_EQ(f_QJ_SkinUnifySRC(img.data(), w, h, img.stride, face.data(), m, w, h, 1, 9, 9, 9, strength, 0), 0);
    EXPECT_EQ(f_QJ_SkinUnify_(img.data(), w, h, img.stride, face.data(), m, w, h, 0, 0, 0, 0, strength, 0), 0);
    EXPECT_EQ(f_QJ_SkinLumUnify(img.data(), w, h, img.stride, face.data(), m, w, h, 0, 0, 0, 0, strength, 0), 0);
    EXPECT_EQ(f_QJ_SkinTexture(img.data(), w, h, img.stride, m, 1, 50, strength), 0);
    EXPECT_EQ(img.px, before.px);
  }
}

// Outside the face, darker skin is lifted toward the target and brighter skin
// lowered; the face middle stays.
TEST(SkinLumUnify, EvensSkinOutsideTheFace) {
  const int w = 160, h = 160;
  const std::vector<int> face = zorv::test::neutralFace(0.2, -20, -100);  // x 36..140, y 12..104
  Bgra img(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const uint8_t v = x < 100 ? 60 : 200;
      img.set(x, y, v, v, v);
    }
  const Bgra before = img;
  auto mask = zorv::test::plane(w, h, 255);
  ASSERT_EQ(f_QJ_SkinLumUnify(img.data(), w, h, img.stride, face.data(), mask.data(), w, h, 0, 0, 0, 0, 100, 0), 0);
  EXPECT_GT(img.at(5, 150)[1], before.at(5, 150)[1]);      // dark skin outside: lifted
  EXPECT_LT(img.at(155, 150)[1], before.at(155, 150)[1]);  // bright skin outside: lowered
  // Face middle, dark (the overlay with 128 keeps values up to 128).
  EXPECT_EQ(0, std::memcmp(img.at(88, 60), before.at(88, 60), 4));
}

// Grey 100, mask 255, strength 100, no grain mix: each channel becomes the
// overlay 100 * t / 128 of the texel t at the pixel's place (mode 1: every
// other texel).
TEST(SkinTexture, OverlaysTheRepeatingGrain) {
  const int w = 60, h = 55;
  for (int mode : {0, 1}) {
    Bgra img(w, h);
    img.fill(100, 100, 100, 9);
    auto mask = zorv::test::plane(w, h, 255);
    ASSERT_EQ(f_QJ_SkinTexture(img.data(), w, h, img.stride, mask.data(), mode, 0, 100), 0);
    const int step = mode == 1 ? 2 : 1;
    for (int y = 0; y < h; y += 7)
      for (int x = 0; x < w; x += 3) {
        const int t = zorv::skin::kSkinGrain[(y * step % 50) * 50 + x * step % 50];
        expectPixel(img, x, y, 100 * t / 128, 100 * t / 128, 100 * t / 128);
        EXPECT_EQ(img.at(x, y)[3], 9);
      }
  }
}

}  // namespace

namespace {
// 3000 x 2850 pure red pixels: the red sum (2.18e9) passes 2^31. Mean (254, 0,
// 0): hue 0, saturation 1024; a red pixel rebuilds to S = 256, L = 281, blue
// and green 281 - (128 * 71936 >> 15) = 0, red 255: it stays pure red.
TEST(SkinUnify, SumsBeyond32Bits) {
  const int w = 3000, h = 2850;
  Bgra img(w, h);
  img.fill(0, 0, 255);
  const uint8_t mask = 255;  // 1 x 1, read for every pixel
  ASSERT_EQ(f_QJ_SkinUnify(img.data(), w, h, img.stride, nullptr, &mask, 1, 1, 100), 0);
  expectPixel(img, 0, 0, 0, 0, 255);
  expectPixel(img, w - 1, h - 1, 0, 0, 255);
}
}  // namespace
