// Automatic levels, automatic contrast and the 3D LUT filter.
#include <gtest/gtest.h>

#include "ZorvBase.h"
#include "colour_cases.h"

#include <algorithm>
#include <functional>

namespace {

// 50 x 40 = 2000 pixels (clip count 2): the given leading colours, then fill.
zorv::test::Bgra clipImage(const std::vector<zorv::test::colour::Rgb> &lead, zorv::test::colour::Rgb fill) {
  // lead may hold at most 2000 colours, because std::copy does not check the end of all. Colours
  // are held as R, G, B and set takes B, G, R, hence the indices 2, 1, 0. Alpha is the low byte of
  // the pixel index, so a changed or shifted alpha can be noticed.
  std::vector<zorv::test::colour::Rgb> all(2000, fill);
  std::copy(lead.begin(), lead.end(), all.begin());
  zorv::test::Bgra img(50, 40);
  for (int i = 0; i < 2000; ++i)
    img.set(i % 50, i / 50, static_cast<uint8_t>(all[i][2]), static_cast<uint8_t>(all[i][1]),
            static_cast<uint8_t>(all[i][0]), static_cast<uint8_t>(i));
  return img;
}
// n must not exceed the number of colours in the image; the iterator range is not checked.
std::vector<zorv::test::colour::Rgb> leading(const zorv::test::Bgra &img, size_t n) {
  auto c = zorv::test::colour::colours(img);
  return {c.begin(), c.begin() + static_cast<long>(n)};
}

TEST(AutoLevels, StretchesEachChannelBetweenItsClipPoints) {
  // B and R: two pixels at 10, two at 240, one at 200, the rest 100 (clip
  // points 10 and 240). G is 77 everywhere: a flat channel stays as it is.
  const std::vector<zorv::test::colour::Rgb> lead = {
      {10, 77, 10}, {10, 77, 10}, {240, 77, 240}, {240, 77, 240}, {200, 77, 200}};
  struct Case {
    int strength;
    std::vector<zorv::test::colour::Rgb> expected;  // the five leading pixels, then a fill pixel
  };
  // Fractions are cut off: the fill value gives 255*90/230 = 99.78, so 99. At strength 50, 240
  // becomes (64*240 + 64*255) >> 7 = 247.
  const Case cases[] = {
      // 255 * (v - 10) / 230: 100 -> 99, 200 -> 210.
      {100, {{0, 77, 0}, {0, 77, 0}, {255, 77, 255}, {255, 77, 255}, {210, 77, 210}, {99, 77, 99}}},
      // Half strength: (64 v + 64 map) >> 7.
      {50, {{5, 77, 5}, {5, 77, 5}, {247, 77, 247}, {247, 77, 247}, {205, 77, 205}, {99, 77, 99}}},
      {0, {{10, 77, 10}, {10, 77, 10}, {240, 77, 240}, {240, 77, 240}, {200, 77, 200}, {100, 77, 100}}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.strength);
    zorv::test::Bgra img = clipImage(lead, {100, 77, 100});
    ASSERT_EQ(f_QJ_ImgBase_AutoColorGradationAdjust(img.data(), img.w, img.h, img.stride, c.strength), 0);
    EXPECT_EQ(leading(img, 6), c.expected);
    EXPECT_EQ(img.at(49, 39)[3], 1999 % 256);
  }
}

TEST(AutoContrast, OneStretchForAllChannels) {
  // B spans 10..240, G and R 20..200: all three stretch over 10..240.
  const std::vector<zorv::test::colour::Rgb> lead = {
      {20, 20, 10}, {20, 20, 10}, {200, 200, 240}, {200, 200, 240}, {150, 100, 100}};
  // The shared range shows in the values: 20 becomes 255*10/230 = 11 and 200 becomes 210, where a
  // stretch per channel would send them to 0 and 255.
  zorv::test::Bgra img = clipImage(lead, {100, 100, 100});
  ASSERT_EQ(f_QJ_ImgBase_AutoContrastAdjust(img.data(), img.w, img.h, img.stride), 0);
  EXPECT_EQ(leading(img, 6),
            (std::vector<zorv::test::colour::Rgb>{
                {11, 11, 0}, {11, 11, 0}, {210, 210, 255}, {210, 210, 255}, {155, 99, 99}, {99, 99, 99}}));
}

// With one value everywhere the stretch range is 0 and would be the divisor, so both entries must
// succeed and keep every byte, alpha included.
TEST(AutoAdjustments, FlatImageIsLeftAlone) {
  for (int which = 0; which < 2; ++which) {
    zorv::test::Bgra img = clipImage({}, {90, 90, 90});
    const auto before = img.px;
    const int rc = which ? f_QJ_ImgBase_AutoContrastAdjust(img.data(), img.w, img.h, img.stride)
                         : f_QJ_ImgBase_AutoColorGradationAdjust(img.data(), img.w, img.h, img.stride, 100);
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(img.px, before);
  }
}

// A LUT image whose entry for the grid colour (B, G, R) is fn(B, G, R).
std::vector<uint8_t> makeLut(const std::function<zorv::test::colour::Rgb(int, int, int)> &fn) {
  // The 512x512 image holds 8x8 tiles of 64x64 pixels: blue selects the tile, green the row in it
  // and red the column, each in steps of 4. Blue 4 with green and red 0 gives t = 1, so pixel (64,
  // 0).
  std::vector<uint8_t> lut(512 * 512 * 4, 0);
  for (int t = 0; t < 64; ++t)
    for (int y = 0; y < 64; ++y)
      for (int x = 0; x < 64; ++x) {
        const zorv::test::colour::Rgb c = fn(t * 4, y * 4, x * 4);
        uint8_t *p = &lut[((static_cast<size_t>(t / 8) * 64 + y) * 512 + (t % 8) * 64 + x) * 4];
        p[0] = static_cast<uint8_t>(c[2]);
        p[1] = static_cast<uint8_t>(c[1]);
        p[2] = static_cast<uint8_t>(c[0]);
        p[3] = 99;
      }
  return lut;
}

// The lambda keeps a reference to lut, so the vector must outlive the returned operation.
zorv::test::colour::Op lutOp(const std::vector<uint8_t> &lut, int strength) {
  return [&lut, strength](auto d, int w, int h, int s) {
    return f_QJ_ImgBase_LutFilter(d, w, h, s, lut.data(), strength);
  };
}

TEST(LutFilter, AddressingAndMixing) {
  const auto grid = makeLut([](int b, int g, int r) { return zorv::test::colour::Rgb{r, g, b}; });
  std::vector<uint8_t> markers(512 * 512 * 4, 0);
  auto mark = [&](int col, int row, zorv::test::colour::Rgb c) {
    uint8_t *p = &markers[(static_cast<size_t>(row) * 512 + col) * 4];
    p[0] = static_cast<uint8_t>(c[2]), p[1] = static_cast<uint8_t>(c[1]), p[2] = static_cast<uint8_t>(c[0]);
  };
  // White has index 255 >> 2 = 63 on each axis: tile 63 sits at column 7, row 7, and 7*64 + 63 =
  // 511 both ways. Pixel (64, 0) serves blue 4 to 7 with red and green 0 to 3, so two of the
  // inputs share it.
  mark(511, 511, {3, 2, 1});
  mark(0, 0, {6, 5, 4});
  mark(64, 0, {9, 8, 7});
  // A constant LUT takes addressing out of the result and leaves only the mix. Strength 200 moves
  // 100 by twice its distance to 200, to 300, clamped to 255; strength -100 moves 250 away from
  // 200, to 300, with the same clamp.
  const auto flat200 = makeLut([](int, int, int) { return zorv::test::colour::Rgb{200, 200, 200}; });
  // clang-format off
  zorv::test::colour::runCases({
      {"grid clears the low bits", lutOp(grid, 100), {{255, 254, 3}, {129, 66, 7}}, {{252, 252, 0}, {128, 64, 4}}},
      {"white, black and the next tile", lutOp(markers, 100), {{255, 255, 255}, {0, 0, 0}, {0, 0, 4}, {3, 3, 7}},
       {{3, 2, 1}, {6, 5, 4}, {9, 8, 7}, {9, 8, 7}}},
      {"half strength", lutOp(flat200, 50), {{100, 0, 255}}, {{150, 100, 227}}},
      {"beyond 100 extrapolates", lutOp(flat200, 200), {{100, 250, 200}}, {{255, 150, 200}}},
      {"negative strength", lutOp(flat200, -100), {{100, 150, 250}}, {{0, 100, 255}}},
  });
  // clang-format on
}

TEST(LutFilter, WholeImagesMatchThePerChannelMix) {
  // 37 x 5 pixels of scattered colours (rows end off any grouping) through a
  // LUT of unrelated colours, at mixing and extrapolating strengths.
  const auto lut = makeLut([](int b, int g, int r) {
    // Each output channel is built from other input axes, so swapping two axes in the lookup would
    // change the result.
    return zorv::test::colour::Rgb{(b * 3 + g) & 255, 255 - r, (r + g * 5) & 255};
  });
  zorv::test::Bgra img(37, 5, 37 * 4 + 8);
  uint32_t seed = 7;
  for (int y = 0; y < img.h; ++y)
    for (int x = 0; x < img.w; ++x) {
      // Unsigned arithmetic wraps modulo 2^32, so the sequence is the same on each run. The low
      // bits of such a generator repeat quickly; the colours are taken from bit 8 upwards.
      seed = seed * 1103515245u + 12345u;
      img.set(x, y, static_cast<uint8_t>(seed >> 8), static_cast<uint8_t>(seed >> 16), static_cast<uint8_t>(seed >> 24),
              static_cast<uint8_t>(x * 7 + y));
    }
  for (int strength : {1, 37, 60, 99, 100, 150, -30}) {
    SCOPED_TRACE(strength);
    zorv::test::Bgra out = img;
    ASSERT_EQ(f_QJ_ImgBase_LutFilter(out.data(), out.w, out.h, out.stride, lut.data(), strength), 0);
    // The weight is in 1/128 steps and the division truncates toward zero: 37 gives 47, 150 gives
    // 192 and -30 gives -38.
    const int w = strength * 128 / 100;
    int bad = 0;
    for (int y = 0; y < img.h; ++y)
      for (int x = 0; x < img.w; ++x) {
        const uint8_t *a = img.at(x, y), *b = out.at(x, y);
        const int t = a[0] >> 2;
        const uint8_t *u =
            &lut[((static_cast<size_t>(t / 8) * 64 + (a[1] >> 2)) * 512 + (t % 8) * 64 + (a[2] >> 2)) * 4];
        for (int c = 0; c < 3; ++c) {
          // Extrapolation can leave the byte range both ways. With w = -38, a = 10 and u = 200 the
          // sum is 1280 - 7600 + 380 = -5940, so 0; with w = 192, a = 0 and u = 255 it is 48960,
          // and 48960 >> 7 = 382 becomes 255. The sign is tested before the shift.
          const int s = 128 * a[c] + w * u[c] - w * a[c];
          bad += b[c] != (s < 0 ? 0 : std::min(s >> 7, 255));
        }
        // LUT entries carry alpha 99, which must not reach the image.
        bad += b[3] != a[3];
      }
    EXPECT_EQ(bad, 0);
  }
}

TEST(LutFilter, NullLutIsRefused) {
  zorv::test::Bgra img = zorv::test::colour::rowImage({{1, 2, 3}});
  const auto before = img.px;
  EXPECT_EQ(f_QJ_ImgBase_LutFilter(img.data(), 1, 1, 4, nullptr, 100), ERR_INVALID_PARAM);
  EXPECT_EQ(img.px, before);
}

}  // namespace
