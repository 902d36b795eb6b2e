// Colour balance, colour temperature and levels: worked table values and the
// temperature curves as a whole.
#include <gtest/gtest.h>

#include "ZorvBase.h"
#include "colour_cases.h"
#include "colour.h"

#include <algorithm>
#include <random>

namespace {

// Checks three families of colour adjustment against values worked out by hand. Small factories
// bind the settings into a closure over buffer, width, height and stride, which the shared helpers
// then apply to rows of colours or to a ramp of levels. Other tests call the table builders and
// table appliers directly and compare them with plain per-pixel arithmetic. Pixels are changed in
// place, so a test that needs the source colours copies, recomputes or rebuilds them.
zorv::test::colour::Op balance(int cr, int mg, int yb, int range, bool preserve) {
  return
      [=](auto d, int w, int h, int s) { return f_QJ_ImgBase_ColorBalance(d, w, h, s, cr, mg, yb, range, preserve); };
}
// The setting is passed on unlimited, so cases can hand in 200 or the smallest int and see where
// the adjustment itself stops.
zorv::test::colour::Op temperature(int t) {
  return [=](auto d, int w, int h, int s) { return f_QJ_ImgBase_ColorTemperatureAdjust(d, w, h, s, t); };
}
// Order of the levels: input black, midpoint, input white, output black, output white. Each is cut
// to a byte, so an argument outside 0..255 would wrap instead of being refused. Channel 0 changes
// all three colours, 1 blue, 2 green and 3 red.
zorv::test::colour::Op levels(int ch, int ib, int mid, int iw, int ob, int ow) {
  return [=](auto d, int w, int h, int s) {
    return f_QJ_ImgBase_CurveAdjust(d, w, h, s, ch, static_cast<unsigned char>(ib), static_cast<unsigned char>(mid),
                                    static_cast<unsigned char>(iw), static_cast<unsigned char>(ob),
                                    static_cast<unsigned char>(ow));
  };
}

// Red ramp at the levels the tone-range tables are checked at.
const std::vector<zorv::test::colour::Rgb> kReds = {{0, 0, 0},   {64, 0, 0},  {127, 0, 0},
                                                    {128, 0, 0}, {192, 0, 0}, {255, 0, 0}};
// Expected colours for kReds when only the red table moves: green and blue stay 0.
std::vector<zorv::test::colour::Rgb> reds(std::initializer_list<int> r) {
  std::vector<zorv::test::colour::Rgb> out;
  for (int v : r) out.push_back({v, 0, 0});
  return out;
}

// Range 0 is shadows, 1 midtones and 2 highlights. The +100 midtones table lifts 64 by 50 to 114,
// and the last case expects the same step from the green and blue tables, so the three channels
// share one curve.
TEST(ColorBalance, ToneRangeTables) {
  zorv::test::colour::runCases({
      {"midtones +100", balance(100, 0, 0, 1, false), kReds, reds({0, 114, 193, 194, 241, 254})},
      {"shadows -100", balance(-100, 0, 0, 0, false), kReds, reds({0, 0, 31, 32, 105, 248})},
      {"highlights +100", balance(100, 0, 0, 2, false), kReds, reds({7, 151, 223, 224, 255, 255})},
      {"250 acts as 100", balance(250, 0, 0, 1, false), kReds, reds({0, 114, 193, 194, 241, 254})},
      // Shadows up and highlights down use the hump curve m(i) too.
      {"shadows +100", balance(100, 0, 0, 0, false), kReds, reds({0, 114, 193, 194, 241, 254})},
      {"highlights -100", balance(-100, 0, 0, 2, false), kReds, reds({0, 14, 61, 62, 143, 255})},
      {"green and blue tables", balance(0, 100, 100, 1, false), {{64, 64, 64}}, {{64, 114, 114}}},
  });
}

// The figures are on a 0..240 scale: saturation is 66 * 240 / (510 - 322) = 84 and lightness 128 *
// 240 / 255 = 120. Lightness 120 is one half and saturation 84 is 0.35, so the channels end at
// 0.675 * 255 = 172 and 0.325 * 255 = 83.
TEST(ColorBalance, PreserveLuminosityKeepsThePixelsLightness) {
  // Grey 128 through the midtones red table gives (194, 128, 128): hue 0 and
  // saturation 84 of that colour, lightness 120 of the grey -> (172, 83, 83).
  zorv::test::colour::runCases({{"grey", balance(100, 0, 0, 1, true), {{128, 128, 128}}, {{172, 83, 83}}}});
}

TEST(ColorBalance, PreserveLuminosityMatchesTheHlsConversionsOverTheCube) {
  // Every colour of the cube (rows of 255 pixels, so that each row also ends
  // in single pixels) through identity tables and through tables that move
  // each channel differently; the reference is RGBToHSL and HSLToRGB.
  int id[256], up[256], inv[256], half[256];
  // The tables stay within 0..255: up stops at 255 from level 205 on, inv reverses the order of
  // the channel values, and half pulls them down.
  for (int i = 0; i < 256; ++i) id[i] = i, up[i] = std::min(i + 50, 255), inv[i] = 255 - i, half[i] = i / 2;
  // Borrows the arrays above. step is the distance between red slices: 1 visits all 256 reds, 5
  // visits 52 of them, from 0 to 255.
  struct Tables {
    const int *r, *g, *b;
    int step;
  };
  zorv::test::Bgra slice(256, 256);
  for (const Tables &t : {Tables{id, id, id, 1}, Tables{up, inv, half, 5}}) {
    int bad = 0;
    // One slice holds one red, with blue along x and green along y. It is refilled for each red
    // because the call below overwrites it.
    for (int r = 0; r < 256; r += t.step) {
      for (int g = 0; g < 256; ++g)
        for (int b = 0; b < 256; ++b)
          slice.set(b, g, static_cast<uint8_t>(b), static_cast<uint8_t>(g), static_cast<uint8_t>(r),
                    static_cast<uint8_t>(b ^ g));
      // The width is 255 but the stride is that of 256 pixels, so the last column is skipped as if
      // it were padding.
      PreserveLuminosityAdjustCurve(slice.data(), 255, 256, slice.stride, t.r, t.g, t.b);
      for (int g = 0; g < 256; ++g)
        for (int b = 0; b < 255; ++b) {
          int H, S, L, L0, R2, G2, B2;
          // This call matters for L0, the lightness before the tables. The next one replaces H and
          // S with those of the mapped colour, and its lightness L is not used: the result
          // combines new hue and saturation with old lightness.
          RGBToHSL(r, g, b, &H, &S, &L0);
          RGBToHSL(t.r[r], t.g[g], t.b[b], &H, &S, &L);
          HSLToRGB(H, S, L0, &R2, &G2, &B2);
          const uint8_t *p = slice.at(b, g);
          // Mismatches are counted instead of expected one by one, since the identity pass alone
          // compares over 16 million pixels. Alpha was set to b ^ g and must come back as it was.
          bad += p[2] != std::clamp(R2, 0, 255) || p[1] != std::clamp(G2, 0, 255) || p[0] != std::clamp(B2, 0, 255) ||
                 p[3] != (b ^ g);
        }
    }
    EXPECT_EQ(bad, 0) << (t.r == id ? "identity tables" : "moving tables");
  }
}

// A tone range outside 0..2 is limited to it, as the three values are: the
// bytes of the nearest range, status 0 (the editor's blue channel sends 3).
TEST(ColorBalance, ToneRangeOutsideIsLimited) {
  struct Case {
    int range, sameAs;
    bool preserve;
  };
  // Both ends are tried just outside the range and far outside it, with and without preserved
  // luminosity.
  for (const Case c : {Case{3, 2, false}, Case{1000, 2, true}, Case{-1, 0, false}, Case{-7, 0, true}}) {
    zorv::test::Bgra got = zorv::test::colour::rowImage(kReds);
    zorv::test::Bgra want = got;
    ASSERT_EQ(balance(50, -30, 20, c.range, c.preserve)(got.data(), got.w, 1, got.stride), 0) << c.range;
    ASSERT_EQ(balance(50, -30, 20, c.sameAs, c.preserve)(want.data(), want.w, 1, want.stride), 0);
    EXPECT_EQ(got.px, want.px) << "tone range " << c.range;
    // Without this check the comparison above would also pass if both calls had left the pixels
    // alone.
    EXPECT_NE(got.px, zorv::test::colour::rowImage(kReds).px) << "tone range " << c.range;
  }
}

TEST(ColorBalance, TransferArrays) {
  double a[6][256];
  // -9.0 marks entries that have not been written, which is how the next check sees that passing
  // true leaves a[2] unfilled at 0.
  for (auto &row : a) std::fill(std::begin(row), std::end(row), -9.0);
  InitTransferArray(a[0], a[1], a[2], a[3], a[4], a[5], true);
  EXPECT_EQ(a[2][0], -9.0);
  InitTransferArray(a[0], a[1], a[2], a[3], a[4], a[5], false);
  // a[2] at level 0 and a[3] at level 255 hold the same small value, at opposite ends of the
  // scale.
  EXPECT_DOUBLE_EQ(a[2][0], 0.075);
  EXPECT_DOUBLE_EQ(a[3][255], 0.075);
  // For comparison, 100 * 0.667 = 66.7, and the +100 midtones table moves level 127 by 66, to 193.
  EXPECT_DOUBLE_EQ(a[0][127], 0.667);
  EXPECT_EQ(a[1][127], a[5][127]);
  EXPECT_EQ(a[4][3], a[0][3]);
}

TEST(ColorTemperature, CurvesHitTheirReferenceLevels) {
  // Levels sampled by the ten columns of want; its rows follow the order of tables, cool red,
  // green, blue and then warm.
  const int at[] = {0, 16, 32, 64, 96, 128, 160, 192, 224, 255};
  // clang-format off
  const int want[6][10] = {
      {0, 3, 8, 24, 48, 78, 116, 158, 205, 255},     {1, 17, 33, 63, 96, 128, 160, 192, 223, 255},
      {0, 30, 55, 102, 144, 177, 205, 227, 243, 255}, {0, 28, 54, 103, 143, 178, 203, 226, 242, 255},
      {0, 16, 32, 64, 96, 128, 160, 192, 224, 255},   {0, 2, 8, 25, 48, 79, 115, 157, 204, 255}};
  // clang-format on
  const uint8_t *tables[6] = {zorv::kCoolR, zorv::kCoolG, zorv::kCoolB, zorv::kWarmR, zorv::kWarmG, zorv::kWarmB};
  // Which side of the identity each curve keeps to: -1 below, +1 above, 0 near.
  const int side[6] = {-1, 0, 1, 1, 0, -1};
  for (int t = 0; t < 6; ++t) {
    SCOPED_TRACE(t);
    for (int k = 0; k < 10; ++k) EXPECT_EQ(tables[t][at[k]], want[t][k]) << "level " << at[k];
    for (int v = 0; v < 256; ++v) {
      // Signed distance from the identity. Red and blue may move by up to 55 in one direction,
      // while green stays within 3 either way.
      const int d = tables[t][v] - v;
      if (side[t] < 0) {
        EXPECT_TRUE(d <= 0 && d >= -55) << v;
      } else if (side[t] > 0) {
        EXPECT_TRUE(d >= 0 && d <= 55) << v;
      } else {
        EXPECT_LE(std::abs(d), 3) << v;
      }
      // Level 0 has no predecessor to compare with. The + 3 is int arithmetic, so it does not wrap
      // at 255.
      if (v > 0) {
        EXPECT_GE(tables[t][v] + 3, tables[t][v - 1]) << v;  // rising, small dips at most
      }
    }
  }
}

TEST(ColorTemperature, Weights) {
  const std::vector<zorv::test::colour::Rgb> in = {{64, 32, 16}, {128, 128, 128}};
  // The shift is the table's distance from the level, times the weight, >> 6. At 50 the weight is
  // 64 and the table value comes out exactly. At 100 the distance doubles: red 64 goes 39 up at 50
  // and 78 up at 100, giving 142, while blue 16 would go 28 down and stops at 0.
  zorv::test::colour::runCases({
      {"warm 50 is the warm table", temperature(50), in, {{103, 32, 2}, {178, 128, 79}}},
      {"cool 50 is the cool table", temperature(-50), in, {{24, 33, 30}, {78, 128, 177}}},
      // Weight 128: twice the table's shift.
      {"warm 100", temperature(100), in, {{142, 32, 0}, {228, 128, 30}}},
      {"beyond the range acts as 100", temperature(200), in, {{142, 32, 0}, {228, 128, 30}}},
      // +1 has weight 1, -1 weight 2; the shifts round down: red 50 >> 6 = 0,
      // blue -49 >> 6 = -1; cool red -100 >> 6 = -2, cool blue 98 >> 6 = 1.
      {"warm 1", temperature(1), {{128, 128, 128}}, {{128, 128, 127}}},
      {"cool 1", temperature(-1), {{128, 128, 128}}, {{126, 128, 129}}},
      {"cool beyond", temperature(-2147483647 - 1), {{128, 128, 128}}, {{28, 128, 226}}},
  });
}

TEST(Levels, WorkedTables) {
  const auto identity = zorv::test::colour::rampResponse(levels(0, 0, 127, 255, 0, 255));
  for (int v = 0; v < 256; ++v) EXPECT_EQ(identity[v], v);

  const auto mid128 = zorv::test::colour::rampResponse(levels(0, 0, 128, 255, 0, 255));
  // Counts the levels that dropped. Each may fall by at most one, so without a count an identity
  // table would pass too.
  int lower = 0;
  for (int v = 0; v < 256; ++v) {
    EXPECT_LE(mid128[v], v);
    EXPECT_GE(mid128[v], v - 1);
    lower += mid128[v] < v;
  }
  EXPECT_GT(lower, 128);

  // Swapped output levels reverse the ramp, and midpoint 127 stays at 127.
  const auto inverse = zorv::test::colour::rampResponse(levels(0, 0, 127, 255, 255, 0));
  EXPECT_EQ(inverse[0], 255);
  EXPECT_EQ(inverse[127], 127);
  EXPECT_EQ(inverse[255], 0);

  // Input 20..200 is spread over output 10..240. The midpoint 100 goes to the middle of the output
  // range, (10 + 240) / 2 = 125, and levels outside the input range take the nearer output end.
  const auto stretch = zorv::test::colour::rampResponse(levels(0, 20, 100, 200, 10, 240));
  for (int v = 0; v <= 20; ++v) EXPECT_EQ(stretch[v], 10);
  EXPECT_EQ(stretch[100], 125);
  for (int v = 200; v < 256; ++v) EXPECT_EQ(stretch[v], 240);
}

TEST(Levels, OneChannel) {
  // Inverting 100: 255 - 255 * (100/255)^0.99436 = 154.47.
  const std::vector<zorv::test::colour::Rgb> in = {{100, 100, 100}};
  // The exponent is ln(1/2) / ln(127/255) = 0.99436, which sends the midpoint to one half. The
  // fraction of 154.47 is dropped. Channel 5 selects no colour and leaves the pixel as it is.
  zorv::test::colour::runCases({
      {"blue", levels(1, 0, 127, 255, 255, 0), in, {{100, 100, 154}}},
      {"green", levels(2, 0, 127, 255, 255, 0), in, {{100, 154, 100}}},
      {"red", levels(3, 0, 127, 255, 255, 0), in, {{154, 100, 100}}},
      {"other channel", levels(5, 0, 127, 255, 255, 0), in, in},
  });
}

TEST(Levels, InputWhiteNotAboveInputBlackIsRefused) {
  zorv::test::Bgra img = zorv::test::colour::greyRamp();
  const auto before = img.px;
  // Equal input levels are refused here and reversed ones in the next call; both would leave no
  // positive range to divide by.
  EXPECT_EQ(levels(0, 100, 50, 100, 0, 255)(img.data(), img.w, 1, img.stride), ERR_INVALID_PARAM);
  EXPECT_EQ(levels(0, 200, 100, 50, 0, 255)(img.data(), img.w, 1, img.stride), ERR_INVALID_PARAM);
  EXPECT_EQ(img.px, before);
  unsigned char table[256] = {};
  // The table builder reports the same refusal as false, and returns true for the identity levels
  // that follow.
  EXPECT_FALSE(GetLevelTable(table, 100, 50, 100, 0, 255));
  EXPECT_TRUE(GetLevelTable(table, 0, 127, 255, 0, 255));
  EXPECT_EQ(table[200], 200);
}

TEST(Levels, MidpointBelowANarrowRangeIsDefined) {
  // Black 100, white 101, midpoint 50: the curve degenerates into a step.
  const auto step = zorv::test::colour::rampResponse(levels(0, 100, 50, 101, 0, 255));
  // Levels 100 and 101, where the step itself lies, are deliberately not pinned.
  for (int v = 0; v < 100; ++v) EXPECT_EQ(step[v], 0);
  for (int v = 102; v < 256; ++v) EXPECT_EQ(step[v], 255);
}

TEST(Levels, AdjustCurveAndCurveApplyTables) {
  int r[256], g[256], b[256];
  for (int i = 0; i < 256; ++i) r[i] = 255 - i, g[i] = i / 2, b[i] = 7;
  zorv::test::Bgra img = zorv::test::colour::rowImage({{10, 20, 30}});
  // The last argument picks the channel: 1 sends only red through its table, 10 to 255 - 10 = 245.
  EXPECT_EQ(AdjustCurve(img.data(), 1, 1, 4, r, g, b, 1), 0);
  EXPECT_EQ(zorv::test::colour::colours(img), (std::vector<zorv::test::colour::Rgb>{{245, 20, 30}}));
  // 0 applies the three tables, here to the result of the previous call: 245 back to 10, 20 / 2 =
  // 10, and blue to the constant 7.
  EXPECT_EQ(AdjustCurve(img.data(), 1, 1, 4, r, g, b, 0), 0);
  EXPECT_EQ(zorv::test::colour::colours(img), (std::vector<zorv::test::colour::Rgb>{{10, 10, 7}}));
  EXPECT_EQ(AdjustCurve(img.data(), 1, 1, 4, r, g, b, 4), ERR_INVALID_PARAM);
}

// Curve against a plain lookup on random pixels, with one table for all three
// channels (the shuffle path at the AVX2 level) and with three tables; sizes
// leave partial vectors, padded rows and a tight buffer taken as one row.
TEST(Levels, CurveMatchesThePlainLookup) {
  // A fixed seed gives the same number sequence on each run, so a failure can be repeated.
  std::mt19937 rng(11);
  uint8_t one[256], r[256], g[256];
  for (int i = 0; i < 256; ++i)
    one[i] = static_cast<uint8_t>(rng()), r[i] = static_cast<uint8_t>(rng()), g[i] = static_cast<uint8_t>(255 - i);
  struct Size {
    int w, h, stride;
  };
  for (const Size &sz : {Size{1, 1, 4}, Size{7, 3, 28}, Size{37, 5, 160}, Size{64, 9, 256}, Size{255, 4, 1024}})
    for (bool same : {true, false}) {
      // Whole buffers are compared below, so a write into the row padding fails the test as well
      // as a wrong pixel.
      zorv::test::Bgra img(sz.w, sz.h, sz.stride, 0x33);
      for (int y = 0; y < sz.h; ++y)
        for (int x = 0; x < sz.w; ++x)
          img.set(x, y, static_cast<uint8_t>(rng()), static_cast<uint8_t>(rng()), static_cast<uint8_t>(rng()),
                  static_cast<uint8_t>(rng()));
      zorv::test::Bgra want = img;
      // With same set, the three pointers are equal, not merely the contents of the tables.
      const uint8_t *tg = same ? one : g, *tr = same ? one : r;
      for (int y = 0; y < sz.h; ++y)
        for (int x = 0; x < sz.w; ++x) {
          uint8_t *p = want.at(x, y);
          p[0] = one[p[0]], p[1] = tg[p[1]], p[2] = tr[p[2]];
        }
      // Tables go in the byte order of a pixel: blue, green, red. Alpha has none and must stay.
      Curve(img.data(), sz.w, sz.h, sz.stride, one, tg, tr);
      EXPECT_EQ(img.px, want.px) << sz.w << "x" << sz.h << (same ? " one table" : " three tables");
    }
}

}  // namespace
