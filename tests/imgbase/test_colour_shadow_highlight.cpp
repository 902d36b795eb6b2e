// Shadow and highlight lifts and the precise highlight/shadow curves.
#include <gtest/gtest.h>

#include "ZorvBase.h"
#include "colour_cases.h"
#include "colour.h"

#include <algorithm>

namespace {

zorv::test::colour::Op shadow(int f1, int f2) {
  return [=](auto d, int w, int h, int s) { return f_QJ_ImgBase_ShadowAdjust(d, w, h, s, f1, f2); };
}
zorv::test::colour::Op highlight(int f1, int f2) {
  return [=](auto d, int w, int h, int s) { return f_QJ_ImgBase_HighlightAdjust(d, w, h, s, f1, f2); };
}
zorv::test::colour::Op precise(float hi, float sh) {
  return [=](auto d, int w, int h, int s) { return f_QJ_ImgBase_HighlightShadowPreciseAdjust(d, w, h, s, hi, sh); };
}

TEST(Lifts, WorkedPixels) {
  // e = 100 * 51 * 65536 / 25500 = 13107: black (weight 255) gains 50, white
  // (index 254, weight 2) gains 0; (100, 100, 100) has index 99, weight 217:
  // 217 * 13107 >> 16 = 43; (10, 0, 200) has index 69, weight 237: 47.
  const std::vector<zorv::test::colour::Rgb> in = {{0, 0, 0}, {255, 255, 255}, {100, 100, 100}, {10, 0, 200}};
  // clang-format off
  zorv::test::colour::runCases({
      {"shadow", shadow(100, 51), in, {{50, 50, 50}, {255, 255, 255}, {143, 143, 143}, {57, 47, 247}}},
      // Negative product on highlights (e = -13107): white (weight 253) loses
      // 51, black keeps 0, weights 38 and 18 lose 8 and 4 (shift rounds down).
      {"highlight darkens", highlight(-100, 51), in, {{0, 0, 0}, {204, 204, 204}, {92, 92, 92}, {6, 0, 196}}},
      // Product 40000 overflows 32-bit fixed point (40000 * 65536); taken in
      // 64 bits a dark pixel (index 19, weight 1) loses floor(-1.57) = -2.
      {"highlight, large product", highlight(-200, 200), {{20, 20, 20}}, {{18, 18, 18}}},
      {"shadow, product beyond 2^31", shadow(46341, 46341), {{0, 0, 0}, {255, 255, 255}},
       {{255, 255, 255}, {255, 255, 255}}},
      {"shadow, negative huge", shadow(46341, -46341), {{0, 0, 0}, {100, 100, 100}},
       {{0, 0, 0}, {0, 0, 0}}},
  });
  // clang-format on
}

// Straightforward per-pixel lift, for products inside the 32-bit range.
int liftReference(int v, int sum, int f1, int f2, bool shadowSide) {
  const int idx = (sum * 85) >> 8;
  const int h = idx * idx / 255;
  const int w = shadowSide ? 255 - h : h;
  const int e = (f1 * f2 * 65536) / 25500;
  return std::clamp(v + ((w * e) >> 16), 0, 255);
}

TEST(Lifts, WholeImagesMatchThePerPixelFormula) {
  // 75 x 61 pixels with sums of every size: each row runs through groups of
  // 16 and of 8 pixels and ends with 3 single pixels.
  zorv::test::Bgra img(75, 61, 75 * 4 + 4);
  for (int y = 0; y < img.h; ++y)
    for (int x = 0; x < img.w; ++x)
      img.set(x, y, static_cast<uint8_t>(x * 4 + (y & 3)), static_cast<uint8_t>(y * 4 + (x & 3)),
              static_cast<uint8_t>((x * y * 7 + x + y) & 255), static_cast<uint8_t>(x + y));
  const int factors[][2] = {{100, 51}, {-100, 51}, {37, -200}, {181, 181}, {-181, 181}, {1, 1}};
  for (const auto &f : factors)
    for (bool shadowSide : {true, false}) {
      SCOPED_TRACE(::testing::Message() << f[0] << "," << f[1] << (shadowSide ? " shadow" : " highlight"));
      zorv::test::Bgra out = img;
      const int rc = shadowSide ? f_QJ_ImgBase_ShadowAdjust(out.data(), out.w, out.h, out.stride, f[0], f[1])
                                : f_QJ_ImgBase_HighlightAdjust(out.data(), out.w, out.h, out.stride, f[0], f[1]);
      ASSERT_EQ(rc, 0);
      int bad = 0;
      for (int y = 0; y < img.h; ++y)
        for (int x = 0; x < img.w; ++x) {
          const uint8_t *a = img.at(x, y), *b = out.at(x, y);
          const int sum = a[0] + a[1] + a[2];
          for (int c = 0; c < 3; ++c) bad += b[c] != liftReference(a[c], sum, f[0], f[1], shadowSide);
          bad += b[3] != a[3];
        }
      EXPECT_EQ(bad, 0);
    }
}

TEST(Precise, WorkedLevels) {
  const auto sh50 = zorv::test::colour::rampResponse(precise(0.f, 50.f));
  EXPECT_EQ(sh50[64], 75);
  for (int v = 128; v < 256; ++v) EXPECT_TRUE(sh50[v] == v || sh50[v] == v - 1) << v;

  const auto hi50 = zorv::test::colour::rampResponse(precise(50.f, 0.f));
  EXPECT_EQ(hi50[192], 179);
  EXPECT_EQ(hi50[255], 255);
  EXPECT_EQ(hi50[0], 0);

  const auto both = zorv::test::colour::rampResponse(precise(-50.f, -50.f));
  EXPECT_EQ(both[64], 54);
  EXPECT_EQ(both[192], 201);

  // k(0) is just below 1: never higher, many levels one lower.
  const auto zero = zorv::test::colour::rampResponse(precise(0.f, 0.f));
  int lower = 0;
  for (int v = 0; v < 256; ++v) {
    EXPECT_TRUE(zero[v] == v || zero[v] == v - 1) << v;
    lower += zero[v] < v;
  }
  EXPECT_GT(lower, 50);
}

TEST(Precise, SingleValueCurves) {
  // Both curves pass through 0.5 at 0.5; shadow through 0 at 0, highlight
  // through 1 at 1; k = 1 is the identity.
  for (float k : {0.4f, 1.f, 1.75f, 3.9f}) {
    EXPECT_EQ(GetShadowValue(0.f, k), 0);
    EXPECT_NEAR(GetHighlightValue(1.f, k), 255, 1);
    EXPECT_NEAR(GetShadowValue(0.5f, k), 127, 1);
    EXPECT_NEAR(GetHighlightValue(0.5f, k), 127, 1);
  }
  EXPECT_EQ(GetShadowValue(0.25f, 1.f), 63);
  EXPECT_EQ(GetHighlightValue(0.75f, 1.f), 191);
  // 3.9 / 4 + 11.6 / 64 - 11.6 / 16 = 0.43125 -> 109.97
  EXPECT_EQ(GetShadowValue(0.25f, 3.9f), 109);
}

}  // namespace
