// Black-and-white, brightness/contrast, channel mixer, saturation and
// hue/saturation: hand-derived pixel values.
#include <gtest/gtest.h>

#include "ZorvBase.h"
#include "colour_cases.h"
#include "colour.h"

#include <algorithm>

namespace {

using zorv::test::colour::PixelCase;

// Fixes the results of the basic colour adjustments, partly by hand-worked pixels and partly by
// comparison with reference formulas. The factories turn each set of arguments into a closure that
// the shared helpers can apply to colours or to a ramp of levels. Black-and-white and
// hue/saturation also have a plain integer version here, run against the image functions on slices
// of the colour cube with constant red. Those slices are processed one column short of their real
// width, so writes past the row end show up.
zorv::test::colour::Op bw(int r, int g, int b, int y, int c, int m) {
  return [=](auto d, int w, int h, int s) { return f_QJ_ImgBase_Blackwhite(d, w, h, s, r, g, b, y, c, m); };
}
// Arguments are brightness, contrast and the threshold around which contrast spreads or gathers
// the levels.
zorv::test::colour::Op linear(int b, int c, int t) {
  return [=](auto d, int w, int h, int s) { return f_QJ_ImgBase_LinearBrightContrastAdjust(d, w, h, s, b, c, t); };
}
// Takes the same arguments as linear, but brightness multiplies the level instead of being added
// to it.
zorv::test::colour::Op nonlinear(int b, int c, int t) {
  return [=](auto d, int w, int h, int s) { return f_QJ_ImgBase_NLinearBrightContrastAdjust(d, w, h, s, b, c, t); };
}
// Channel 0 is red, 1 green, 2 blue, and 3 all of them, which only the mono mode accepts. Weights
// are percentages, and k is a percentage of 255.
zorv::test::colour::Op mix(int ch, int r, int g, int b, int k, bool mono, bool constOnly) {
  return [=](auto d, int w, int h, int s) {
    return f_QJ_ImgBase_ChannelMixProcess(d, w, h, s, ch, r, g, b, k, mono, constOnly);
  };
}
zorv::test::colour::Op saturation(int v) {
  return [=](auto d, int w, int h, int s) { return f_QJ_ImgBase_SaturationAdjust(d, w, h, s, v); };
}
zorv::test::colour::Op hueSat(int hue, int sat) {
  return [=](auto d, int w, int h, int s) { return f_QJ_ImgBase_HueAndSaturationAdjust(d, w, h, s, hue, sat); };
}

// Grey is min + (max - mid) * primary weight + (mid - min) * secondary weight, with weights in
// percent. First of the six cases: (50, 100, 200) has blue as maximum and cyan as pair, so 50 +
// 100 * 0.2 + 50 * 0.6 = 100.
TEST(Blackwhite, WeightsByMaxAndMaxMidPair) {
  // Colours as (R, G, B); weights as (red, green, blue, yellow, cyan, magenta).
  // clang-format off
  zorv::test::colour::runCases({
      {"all 100 gives max", bw(100, 100, 100, 100, 100, 100), {{200, 100, 50}, {10, 250, 30}, {0, 0, 0}},
       {{200, 200, 200}, {250, 250, 250}, {0, 0, 0}}},
      {"red only", bw(100, 0, 0, 0, 0, 0), {{200, 100, 50}}, {{150, 150, 150}}},
      {"capped", bw(300, 300, 300, 300, 300, 300), {{255, 0, 0}}, {{255, 255, 255}}},
      {"negative floors at 0", bw(-100, 0, 0, 0, 0, 0), {{200, 100, 50}}, {{0, 0, 0}}},
      {"six cases", bw(40, 40, 20, 60, 60, 80),
       // blue+cyan, red+magenta, green+yellow, green+cyan, blue+magenta, red+yellow
       {{50, 100, 200}, {200, 50, 100}, {100, 200, 50}, {50, 200, 100}, {100, 50, 200}, {200, 100, 50}},
       {{100, 100, 100}, {130, 130, 130}, {120, 120, 120}, {120, 120, 120}, {110, 110, 110}, {120, 120, 120}}},
      // 100 * 2e9 - 100 * 1e9 > 0, and 50 * 2e9 - 100 * 1e9 = 0: no overflow.
      {"huge weights stay exact", bw(2000000000, 0, 0, 0, 0, -1000000000), {{200, 0, 100}, {200, 50, 150}},
       {{255, 255, 255}, {50, 50, 50}}},
  });
  // clang-format on
}

// Black-and-white of one pixel as written out: grey from max, mid and min.
int blackwhiteReference(int R, int G, int B, const int (&w)[6]) {  // red, green, blue, yellow, cyan, magenta
  // Subtracting both extremes from the sum yields the middle value even when channels are equal.
  const int mx = std::max({R, G, B}), mn = std::min({R, G, B}), md = R + G + B - mx - mn;
  // The order of these tests does not affect the result: when two channels share the maximum, mx -
  // md is 0 and the primary weight drops out.
  const int primary = R == mx ? w[0] : G == mx ? w[1] : w[2];
  // The pair is named by the two larger channels. If the two smaller ones tie, md - mn is 0 and
  // the choice makes no difference.
  int secondary;
  if ((R == mx && G == md) || (G == mx && R == md))
    secondary = w[3];
  else if ((R == mx && B == md) || (B >= R && B >= G && R == md))
    secondary = w[5];
  else
    secondary = w[4];
  // 64-bit products stay exact for any int weight; 255 times a weight of two thousand million
  // would not fit in an int.
  const long long n = static_cast<long long>(mx - md) * primary + static_cast<long long>(md - mn) * secondary;
  // The division drops the fraction towards zero, so n = -150 lowers the grey by 1. Limiting comes
  // after the minimum is added.
  return static_cast<int>(std::clamp<long long>(mn + n / 100, 0, 255));
}

TEST(Blackwhite, MatchesThePixelFormulaAcrossTheCube) {
  // Ordinary weights, then negative ones and ones above 100, then the two sides of the signed
  // 16-bit limit: 32767 still fits, 32768 and -40000 do not.
  const int weights[][6] = {{40, 60, 20, 80, 60, 80},
                            {-200, 310, 99, -7, 150, 33},
                            {32767, -32767, 5, 1, -1, 32767},
                            {32768, 0, 0, 0, 0, -40000}};
  zorv::test::Bgra slice(256, 256);
  for (const auto &w : weights) {
    SCOPED_TRACE(w[0]);
    int bad = 0;
    // 255 is a multiple of 15, so the 18 slices include both red 0 and red 255.
    for (int r = 0; r < 256; r += 15) {
      for (int g = 0; g < 256; ++g)
        for (int b = 0; b < 256; ++b)
          slice.set(b, g, static_cast<uint8_t>(b), static_cast<uint8_t>(g), static_cast<uint8_t>(r),
                    static_cast<uint8_t>(g ^ b));
      ASSERT_EQ(f_QJ_ImgBase_Blackwhite(slice.data(), 255, 256, slice.stride, w[0], w[1], w[2], w[3], w[4], w[5]), 0);
      for (int g = 0; g < 256; ++g)
        for (int b = 0; b < 256; ++b) {
          const uint8_t *p = slice.at(b, g);
          const int want = b < 255 ? blackwhiteReference(r, g, b, w) : b;  // column 255 lies outside the width
          // Inside the width all three colour bytes must equal the grey; outside it they must keep
          // the slice's own values. Alpha must survive in both.
          bad += p[0] != want || p[1] != (b < 255 ? want : g) || p[2] != (b < 255 ? want : r) || p[3] != (g ^ b);
        }
    }
    EXPECT_EQ(bad, 0);
  }
}

TEST(BrightContrast, LinearWorkedLevels) {
  const auto plus20 = zorv::test::colour::rampResponse(linear(20, 0, 128));
  for (int v = 0; v < 256; ++v) EXPECT_EQ(plus20[v], std::min(v + 20, 255));

  const auto hard = zorv::test::colour::rampResponse(linear(0, 255, 128));
  // Full contrast turns the ramp into a step at the threshold.
  for (int v = 0; v < 256; ++v) EXPECT_EQ(hard[v], v < 128 ? 0 : 255);
  // Here brightness comes before contrast: 117 + 10 = 127 is still below the threshold, 118 + 10 =
  // 128 reaches it.
  const auto hardBright = zorv::test::colour::rampResponse(linear(10, 255, 128));
  EXPECT_EQ(hardBright[117], 0);
  EXPECT_EQ(hardBright[118], 255);

  // Contrast -255: k = -1, every level collapses onto the threshold (+1 above it).
  const auto flat = zorv::test::colour::rampResponse(linear(0, -255, 128));
  // The + 0.5 before truncation causes the 129: level 200 gives 200 + trunc(-72 + 0.5) = 200 - 71.
  for (int v = 0; v < 256; ++v) EXPECT_EQ(flat[v], v <= 128 ? 128 : 129);

  // Contrast 100: k = 1 / (1 - 100/255) - 1 = 0.64516.
  const auto up = zorv::test::colour::rampResponse(linear(0, 100, 128));
  EXPECT_EQ(up[200], 246);  // 200 + trunc(72k + 0.5) = 200 + 46
  EXPECT_EQ(up[100], 83);   // 100 + trunc(-28k + 0.5) = 100 - 17
  // -128k is about -82.6, so the result falls below 0 and is limited.
  EXPECT_EQ(up[0], 0);
  // Contrast -100: k = -0.39216, applied before the brightness.
  const auto down = zorv::test::colour::rampResponse(linear(5, -100, 128));
  EXPECT_EQ(down[0], 55);     // 0 + trunc(50.2 + 0.5) + 5
  EXPECT_EQ(down[255], 211);  // 255 + trunc(-49.8 + 0.5) + 5
}

TEST(BrightContrast, NonLinearBrightnessIsAFactor) {
  // Brightness 100: kb = 0.64516; black stays black.
  const auto up = zorv::test::colour::rampResponse(nonlinear(100, 0, 128));
  EXPECT_EQ(up[0], 0);
  EXPECT_EQ(up[100], 165);  // 100 + trunc(64.5 + 0.5)
  // 200 * 0.64516 would add 129, which passes 255.
  EXPECT_EQ(up[200], 255);
  // Brightness -100: kb = -0.39216.
  const auto down = zorv::test::colour::rampResponse(nonlinear(-100, 0, 128));
  EXPECT_EQ(down[200], 123);  // 200 + trunc(-78.4 + 0.5)
  EXPECT_EQ(down[0], 0);
}

TEST(BrightContrast, ExtremeArgumentsAreDefined) {
  // Adding a level to 2147483647 does not fit in an int, so these calls need limited or wider
  // arithmetic to give one flat result. The smallest int is written as a difference because
  // 2147483648 is not an int literal.
  const auto hi = zorv::test::colour::rampResponse(linear(2147483647, -2147483647 - 1, -2147483647 - 1));
  for (int v : hi) EXPECT_EQ(v, 255);
  const auto lo = zorv::test::colour::rampResponse(nonlinear(-2147483647 - 1, 100, 2147483647));
  for (int v : lo) EXPECT_EQ(v, 0);
}

TEST(ChannelMixer, Modes) {
  // clang-format off
  zorv::test::colour::runCases({
      {"mono all", mix(3, 30, 59, 11, 0, true, false), {{200, 100, 50}}, {{124, 124, 124}}},
      {"mono all + constant", mix(3, 30, 59, 11, 10, true, false), {{200, 100, 50}}, {{150, 150, 150}}},
      {"mono red + offset", mix(0, 0, 0, 0, 20, true, false), {{200, 100, 50}, {220, 0, 0}},
       {{251, 251, 251}, {255, 255, 255}}},
      {"constant only, green", mix(1, 90, 90, 90, -20, false, true), {{200, 100, 50}}, {{200, 49, 50}}},
      // A selected byte of 0 is mixed like any other.
      {"normal red", mix(0, 50, 50, 0, 77, false, false), {{0, 200, 100}, {200, 100, 50}},
       {{100, 200, 100}, {150, 100, 50}}},
      {"normal blue, negative", mix(2, -100, 0, 100, 0, false, false), {{200, 100, 50}, {0, 0, 120}},
       {{200, 100, 0}, {0, 0, 120}}},
  });
  // clang-format on
}

TEST(ChannelMixer, ChannelOutsideTheModeIsRefused) {
  zorv::test::Bgra img = zorv::test::colour::rowImage({{200, 100, 50}});
  const auto before = img.px;
  // Channel 3 is refused in normal and constant-only mode alike, while 4 and -1 are refused even
  // in mono mode.
  EXPECT_EQ(f_QJ_ImgBase_ChannelMixProcess(img.data(), 1, 1, 4, 3, 30, 59, 11, 0, false, false), ERR_INVALID_PARAM);
  EXPECT_EQ(f_QJ_ImgBase_ChannelMixProcess(img.data(), 1, 1, 4, 3, 0, 0, 0, 10, false, true), ERR_INVALID_PARAM);
  EXPECT_EQ(f_QJ_ImgBase_ChannelMixProcess(img.data(), 1, 1, 4, 4, 30, 59, 11, 0, true, false), ERR_INVALID_PARAM);
  EXPECT_EQ(f_QJ_ImgBase_ChannelMixProcess(img.data(), 1, 1, 4, -1, 30, 59, 11, 0, true, false), ERR_INVALID_PARAM);
  EXPECT_EQ(img.px, before);
}

TEST(ChannelMixer, ConstAdjustFollowsTheRowTable) {
  // Two rows stored in reverse order; only the listed rows are touched.
  zorv::test::Bgra img(1, 3);
  // set() takes blue, green, red, so this is the colour (200, 100, 50).
  img.set(0, 0, 50, 100, 200);
  img.set(0, 1, 1, 2, 3);
  img.set(0, 2, 10, 20, 30);
  // Byte offsets of the rows to process: the third row first, then the first. The middle row is
  // not listed and must keep (3, 2, 1).
  const int offsets[2] = {2 * 4, 0};
  ConstAdjust(img.data(), 1, 2, 0, 3, 30, 59, 11, 0, offsets);
  EXPECT_EQ(zorv::test::colour::colours(img),
            (std::vector<zorv::test::colour::Rgb>{{124, 124, 124}, {3, 2, 1}, {21, 21, 21}}));
}

TEST(Saturation, TableAndMean) {
  // The grey level used for (200, 100, 50) is 115. Doubling the distance from it gives 285, 85 and
  // -15, limited to 255, 85 and 0. Equal channels stay put even at the largest setting.
  zorv::test::colour::runCases({
      {"grey", saturation(-255), {{200, 100, 50}}, {{115, 115, 115}}},
      {"zero is almost identity", saturation(0), {{0, 30, 60}}, {{1, 30, 60}}},
      {"double", saturation(255), {{200, 100, 50}}, {{255, 85, 0}}},
      {"huge", saturation(2147483647), {{200, 100, 50}, {90, 90, 90}}, {{255, 0, 0}, {90, 90, 90}}},
  });
}

TEST(HueSaturation, RotationsAndSaturation) {
  zorv::test::colour::runCases({
      {"red to green", hueSat(120, 0), {{255, 0, 0}}, {{0, 255, 0}}},
      {"grey never changes", hueSat(90, 50), {{77, 77, 77}}, {{77, 77, 77}}},
      {"hue 60", hueSat(60, 0), {{200, 100, 50}}, {{151, 200, 50}}},
      {"desaturate", hueSat(0, -100), {{200, 100, 50}}, {{125, 125, 125}}},
      {"saturate", hueSat(0, 50), {{200, 100, 50}}, {{250, 84, 0}}},
  });
}

// The hue/saturation step as plain integer arithmetic.
zorv::test::colour::Rgb hueSatReference(int R, int G, int B, int hue, int saturation) {
  // Percent to a scale of 255, with the fraction dropped: 50 becomes 127.
  const int w = saturation * 255 / 100;
  const int mx = std::max({R, G, B}), mn = std::min({R, G, B});
  // A grey has no hue, and d = 0 would be a divisor below.
  if (mx == mn) return {R, G, B};
  const int sum = mx + mn, L = sum / 2, d = mx - mn;
  // Unequal channels keep sum within 1..509, so the divisor is positive. It is at most 255, which
  // makes S at least 1, and the division by S further down relies on that.
  const int S = d * 255 / (sum < 256 ? sum : 510 - sum);
  auto lim = [](int v) { return std::clamp(v, 0, 255); };
  if (hue != 0) {
    // Hue in degrees, measured from the channel that holds the maximum. It can be as low as -60
    // when red is largest and blue exceeds green.
    int h = R == mx ? (G - B) * 60 / d : G == mx ? (B - R) * 60 / d + 120 : (R - G) * 60 / d + 240;
    h += hue;
    if (h < 0)
      h += 360;
    else if (h > 360)
      h -= 360;
    if (h < 0 || h > 360) h = (h % 360 + 360) % 360;  // beyond +-300 one wrap may not do
    const int sector = h / 60;
    int f = h - 60 * sector;
    // In odd sectors the middle channel falls instead of rising, so the distance is counted from
    // the far end.
    if (sector % 2) f = 60 - f;
    // m is the new middle channel. (200, 100, 50) turned by 60: hue 20 + 60 = 80, sector 1, f =
    // 40, m = 170. Saturation 153 pulls it to 154 and lightness 125 to 151, giving (151, 200, 50).
    int m = (f * 255 + 30) / 60;
    m -= ((255 - S) * (m - 128)) / 255;
    if (sum > 257)
      m += ((255 - m) * (L - 128) + 64) / 128;
    else if (sum < 256)
      m += (m * (L - 128)) / 128;
    m = lim(m);
    // Seven rows, because h may be exactly 360 and then gives sector 6, which repeats sector 0.
    // Only mx, mn and m are placed, so maximum and minimum survive the rotation and L stays valid
    // below.
    const zorv::test::colour::Rgb bySector[7] = {{mx, m, mn}, {m, mx, mn}, {mn, mx, m}, {mn, m, mx},
                                                 {m, mn, mx}, {mx, mn, m}, {mx, m, mn}};
    R = bySector[sector][0], G = bySector[sector][1], B = bySector[sector][2];
  }
  if (w != 0) {
    // Raising divides by 255 - w while S + w is under 255, and by S after that. With S = 153 and w
    // = 127 the sum is 280, so q = 425 - 255 = 170 and red 200 becomes 200 + 75 * 170 / 255 = 250.
    const int q = w > 0 ? 65025 / (S + w < 255 ? 255 - w : S) - 255 : w;
    R = lim(R + (R - L) * q / 255), G = lim(G + (G - L) * q / 255), B = lim(B + (B - L) * q / 255);
  }
  return {R, G, B};
}

TEST(HueSaturation, MatchesThePlainFormula) {
  // Every G, B pair on slices of constant R: every third slice for one
  // setting, a sparser spread for the others, on both sides of the limits of
  // the vector paths (|hue| 300, saturation -25500 and -100), with rotation
  // alone, saturation alone (raised and lowered) and both.
  struct Setting {
    int hue, sat, step;
  };
  for (const Setting &st : {Setting{45, 30, 3}, Setting{-170, -60, 17}, Setting{300, 100, 17}, Setting{-300, 250, 17},
                            Setting{1, -100, 17}, Setting{0, 7, 17}, Setting{0, 400, 17}, Setting{-301, 20, 17},
                            Setting{10, -25500, 17}, Setting{10, -30000, 17}, Setting{120, 0, 17}}) {
    SCOPED_TRACE(::testing::Message() << st.hue << " " << st.sat);
    int bad = 0;
    zorv::test::Bgra slice(256, 256);
    // Step 3 gives 86 slices and step 17 gives 16; both divide 255, so the largest red is
    // included.
    for (int r = 0; r < 256; r += st.step) {
      for (int g = 0; g < 256; ++g)
        for (int b = 0; b < 256; ++b)
          slice.set(b, g, static_cast<uint8_t>(b), static_cast<uint8_t>(g), static_cast<uint8_t>(r));
      ASSERT_EQ(f_QJ_ImgBase_HueAndSaturationAdjust(slice.data(), 255, 256, slice.stride, st.hue, st.sat), 0);
      for (int g = 0; g < 256; ++g)
        for (int b = 0; b < 256; ++b) {
          const uint8_t *p = slice.at(b, g);
          // Column 255 lies outside the width and keeps its colour.
          bad += zorv::test::colour::Rgb{p[2], p[1], p[0]} !=
                 (b < 255 ? hueSatReference(r, g, b, st.hue, st.sat) : zorv::test::colour::Rgb{r, g, b});
          bad += p[3] != 255;
        }
    }
    EXPECT_EQ(bad, 0);
  }
}

TEST(HueSaturation, RotationsBeyondOneTurnWrapFully) {
  // 1000 degrees is 280 modulo 360; 280 needs a single wrap, 1000 more.
  zorv::test::Bgra a = zorv::test::colour::rowImage({{200, 100, 50}, {20, 90, 240}, {10, 250, 30}});
  zorv::test::Bgra b = a;
  ASSERT_EQ(f_QJ_ImgBase_HueAndSaturationAdjust(a.data(), a.w, 1, a.stride, 1000, 10), 0);
  ASSERT_EQ(f_QJ_ImgBase_HueAndSaturationAdjust(b.data(), b.w, 1, b.stride, 280, 10), 0);
  EXPECT_EQ(zorv::test::colour::colours(a), zorv::test::colour::colours(b));
  // -700 wraps twice from a hue near 0.
  zorv::test::Bgra c = zorv::test::colour::rowImage({{250, 0, 10}});
  // The hue starts at -2, so -702 needs two turns to reach 18. This call is checked for its status
  // alone.
  ASSERT_EQ(f_QJ_ImgBase_HueAndSaturationAdjust(c.data(), 1, 1, 4, -700, 0), 0);
}

TEST(HueSaturation, PixelStepMatchesTheImage) {
  int R = 200, G = 100, B = 50;
  // The same colour and angle as the "hue 60" image case, changed in place through the pointers.
  SetHueAndSaturation(&R, &G, &B, 60, 0);
  EXPECT_EQ((zorv::test::colour::Rgb{R, G, B}), (zorv::test::colour::Rgb{151, 200, 50}));
  SwapRGB(&R, &B);
  EXPECT_EQ((zorv::test::colour::Rgb{R, G, B}), (zorv::test::colour::Rgb{50, 200, 151}));
  AssignRGB(&R, &G, &B, 1, 2, 3);
  EXPECT_EQ((zorv::test::colour::Rgb{R, G, B}), (zorv::test::colour::Rgb{1, 2, 3}));
}

}  // namespace
