/*
 * Pins integer RGB/YCbCr conversion, an integer hue form on a 0..240 scale and floating-point hue
 * forms. Known vectors fix exact results, while sweeps over the RGB cube bound what a round trip
 * may lose. Two small helpers gather the three output parameters into one array, so a colour is
 * compared as a whole.
 */
#include <gtest/gtest.h>

#include "colour.h"

#include <array>

using Triple = std::array<int, 3>;

static Triple toYCbCr(Triple rgb) {
  Triple o{};
  f_QJ_ImgBase_RGBToYCbCr(rgb[0], rgb[1], rgb[2], &o[0], &o[1], &o[2]);
  return o;
}
static Triple toRgb(Triple ycc) {
  Triple o{};
  f_QJ_ImgBase_YCbCrToRGB(ycc[0], ycc[1], ycc[2], &o[0], &o[1], &o[2]);
  return o;
}

// Chroma is not held to a byte: pure red gives Cr = 128 + 127.5 = 255.5, rounded to 256, so these
// outputs need an int.
TEST(YCbCr, KnownVectors) {
  struct Case {
    Triple rgb, ycc;
  };
  // clang-format off
  const Case cases[] = {
      {{255, 255, 255}, {255, 128, 128}}, {{0, 0, 0}, {0, 128, 128}},
      {{255, 0, 0}, {76, 85, 256}},       {{0, 0, 255}, {29, 256, 107}},
      {{10, 20, 30}, {18, 135, 122}},     {{0, 255, 0}, {150, 44, 21}},
  };
  // clang-format on
  for (const Case &c : cases) {
    EXPECT_EQ(toYCbCr(c.rgb), c.ycc) << c.rgb[0] << "," << c.rgb[1] << "," << c.rgb[2];
    const Triple back = toRgb(c.ycc);
    // Luma 149.685 is stored as 150, so blue returns as 150 + 1.772 * (44 - 128) = 1.15, hence 1.
    if (c.rgb == Triple{0, 255, 0})
      EXPECT_EQ(back, (Triple{0, 255, 1}));
    else
      EXPECT_EQ(back, c.rgb);
  }
}

// The first red is 1.402 * 127 = 178; its green and blue come out negative and are held at 0.
TEST(YCbCr, InverseLimitsToByteRange) {
  EXPECT_EQ(toRgb({0, 0, 255}), (Triple{178, 0, 0}));
  EXPECT_EQ(toRgb({255, 255, 255}), (Triple{255, 121, 255}));
}

TEST(YCbCr, RoundTripOffByAtMostOneOverTheCube) {
  int worst = 0;
  for (int r = 0; r < 256; r += 3)
    for (int g = 0; g < 256; g += 3)
      for (int b = 0; b < 256; b += 3) {
        const Triple back = toRgb(toYCbCr({r, g, b}));
        worst = std::max({worst, std::abs(back[0] - r), std::abs(back[1] - g), std::abs(back[2] - b)});
      }
  EXPECT_LE(worst, 1);
}

TEST(YCbCr, InlineFormMatchesExport) {
  for (int v = 0; v < 256; v += 5) {
    int y, cb, cr, r, g, b;
    zorv::rgbToYCbCr(v, 255 - v, v / 2, y, cb, cr);
    EXPECT_EQ((Triple{y, cb, cr}), toYCbCr({v, 255 - v, v / 2}));
    // At v = 0 this passes Cb = 256, the value just past a byte that the forward conversion can
    // produce.
    zorv::yCbCrToRgb(v, 256 - v, v, r, g, b);
    EXPECT_EQ((Triple{r, g, b}), toRgb({v, 256 - v, v}));
  }
}

TEST(IntegerHls, KnownVectors) {
  int h, s, l;
  RGBToHSL(255, 0, 0, &h, &s, &l);
  EXPECT_EQ((Triple{h, s, l}), (Triple{0, 240, 120}));
  RGBToHSL(128, 128, 128, &h, &s, &l);
  // Grey has no hue; 160 is the fixed answer, so saturation must be read first.
  EXPECT_EQ((Triple{h, s, l}), (Triple{160, 0, 120}));
  RGBToHSL(0, 0, 255, &h, &s, &l);
  EXPECT_EQ((Triple{h, s, l}), (Triple{160, 240, 120}));
  RGBToHSL(0, 255, 0, &h, &s, &l);
  EXPECT_EQ((Triple{h, s, l}), (Triple{80, 240, 120}));
  int r, g, b;
  HSLToRGB(0, 240, 120, &r, &g, &b);
  EXPECT_EQ((Triple{r, g, b}), (Triple{255, 0, 0}));
  HSLToRGB(160, 0, 120, &r, &g, &b);
  // 120 * 255 / 240 = 127.5 is truncated, so grey 128 returns one level darker.
  EXPECT_EQ((Triple{r, g, b}), (Triple{127, 127, 127}));
  HSLToRGB(80, 240, 120, &r, &g, &b);
  EXPECT_EQ((Triple{r, g, b}), (Triple{0, 255, 0}));
}

// Arguments are low level, high level and hue on a circle of 240; at hue 20 the ramp is half of
// its 40 steps, giving 120.
TEST(IntegerHls, HueStepBranches) {
  EXPECT_EQ(HueToRGB(0, 240, 20), 120);    // rising edge
  EXPECT_EQ(HueToRGB(0, 240, 100), 240);   // plateau
  EXPECT_EQ(HueToRGB(0, 240, 140), 120);   // falling edge
  EXPECT_EQ(HueToRGB(0, 240, 200), 0);     // floor
  EXPECT_EQ(HueToRGB(0, 240, -220), 120);  // wrapped into range first
}

TEST(IntegerHls, RoundTripStaysClose) {
  for (int r = 0; r < 256; r += 17)
    for (int g = 0; g < 256; g += 17)
      for (int b = 0; b < 256; b += 17) {
        int h, s, l, r2, g2, b2;
        RGBToHSL(r, g, b, &h, &s, &l);
        ASSERT_GE(h, 0);
        ASSERT_LE(h, 240);
        HSLToRGB(h, s, l, &r2, &g2, &b2);
        // 256 levels squeezed into 241 steps cannot return exactly, hence the tolerance.
        EXPECT_NEAR(r2, r, 4);
        EXPECT_NEAR(g2, g, 4);
        EXPECT_NEAR(b2, b, 4);
      }
}

// Hue is a fraction of a full turn here, so blue is 2/3 and 0.5 is cyan.
TEST(FloatHsl, PrimariesAndGrey) {
  float h, c, v;
  RGBToHCV(255, 0, 0, &h, &c, &v);
  EXPECT_NEAR(h, 0.f, 1e-6);
  EXPECT_FLOAT_EQ(c, 1.f);
  RGBToHCV(0, 0, 255, &h, &c, &v);
  EXPECT_NEAR(h, 2.f / 3.f, 1e-6);
  float s, l;
  RGBToHSLMK(128, 128, 128, &h, &s, &l);
  EXPECT_FLOAT_EQ(s, 0.f);
  EXPECT_NEAR(l, 128.f / 255.f, 1e-6);
  int r, g, b;
  HSLToRGBMK(0.f, 1.f, 0.5f, &r, &g, &b);
  EXPECT_EQ((Triple{r, g, b}), (Triple{255, 0, 0}));
  HSLToRGBMK(1.f / 3.f, 1.f, 0.5f, &r, &g, &b);
  EXPECT_EQ((Triple{r, g, b}), (Triple{0, 255, 0}));
  float fr, fg, fb;
  HUEToRGB(0.5f, &fr, &fg, &fb);
  EXPECT_EQ(fr, 0.f);
  EXPECT_EQ(fg, 1.f);
  EXPECT_EQ(fb, 1.f);
}
