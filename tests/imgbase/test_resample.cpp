/*
 * Checks four-tap image resampling with 10-bit fixed-point weights, from the weight table up to
 * whole images. The table is first compared with the Lanczos formula and with a few literal rows.
 * The image tests then use hand-worked ramps, constant images, same-size copies and random images
 * of many sizes. The random ones are compared byte for byte with a plain two-pass reference, which
 * reads the same kResampleWeights, so a wrong table entry shows up in the weight tests and not in
 * that comparison.
 */
#include <gtest/gtest.h>

#include "test_util.h"
#include "geometry.h"

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

namespace {

using zorv::kResampleWeights;
using zorv::test::Bgra;

// Lanczos kernel with a = 2, exactly 0 at the nonzero integers.
double lanczos2(double x) {
  if (x == 0.0) return 1.0;
  // sin(M_PI) is a tiny nonzero number in floating point, and the ceil in the table test would
  // turn a tiny positive rest into 1, so integers return an exact 0.
  if (std::fabs(x) >= 2.0 || x == std::floor(x)) return 0.0;
  const double px = M_PI * x;
  return std::sin(px) / px * std::sin(px / 2) / (px / 2);
}

TEST(ResampleWeights, WholeTableFollowsTheKernel) {
  for (int p = 0; p < 64; ++p) {
    const double t = p / 64.0;
    EXPECT_EQ(kResampleWeights[0][p], static_cast<int>(std::ceil(1024 * lanczos2(1 + t)))) << p;
    EXPECT_EQ(kResampleWeights[1][p], static_cast<int>(std::ceil(1024 * lanczos2(t)))) << p;
    EXPECT_EQ(kResampleWeights[2][p], static_cast<int>(std::ceil(1024 * lanczos2(1 - t)))) << p;
    // Three taps are rounded up and the fourth takes the remainder, which keeps the sum at exactly
    // 1024. At phase 32 that is -65 + 587 + 587 = 1109, so the last tap is -85 and not -65.
    EXPECT_EQ(kResampleWeights[0][p] + kResampleWeights[1][p] + kResampleWeights[2][p] + kResampleWeights[3][p], 1024)
        << p;
  }
}

TEST(ResampleWeights, TellingRows) {
  // Each row is a phase followed by its four taps. Phases 1 and 63 are not mirror images, because
  // of the rounding up and the remainder in the last tap.
  const int rows[6][5] = {{0, 0, 1024, 0, 0},       {1, -9, 1024, 11, -2},    {16, -86, 899, 241, -30},
                          {32, -65, 587, 587, -85}, {48, -18, 241, 899, -98}, {63, 0, 11, 1024, -11}};
  for (const auto &r : rows)
    for (int k = 0; k < 4; ++k) EXPECT_EQ(kResampleWeights[k][r[0]], r[k + 1]) << "phase " << r[0] << " tap " << k;
}

// Straightforward two-pass reference: a full horizontally filtered image,
// then the vertical pass, every tap index clamped and every pass rounded.
Bgra referenceResample(const Bgra &s, int dw, int dh) {
  // Maps output index i to its first source tap and its phase in 64ths. For 4 samples to 8, i = 3
  // gives num = 12, first = 12 / 8 - 1 = 0 and phase = 96 % 64 = 32.
  auto tap = [](int i, int srcLen, int dstLen, int &first, int &phase) {
    const int64_t num = static_cast<int64_t>(i) * srcLen;
    first = static_cast<int>(num / dstLen) - 1;
    phase = static_cast<int>(num * 64 / dstLen % 64);
  };
  // Repeats the border sample: first is -1 for output 0, and the last taps can lie past the end.
  auto clampi = [](int v, int hi) { return v < 0 ? 0 : (v > hi ? hi : v); };
  std::vector<uint8_t> h(static_cast<size_t>(s.h) * dw * 4);
  for (int y = 0; y < s.h; ++y)
    for (int x = 0; x < dw; ++x) {
      int first, p;
      tap(x, s.w, dw, first, p);
      for (int c = 0; c < 4; ++c) {
        // 512 is half of 1024, so the shift by 10 rounds to nearest. The negative taps can push
        // the sum below 0 or above 255, hence the saturation.
        int sum = 512;
        for (int k = 0; k < 4; ++k) sum += kResampleWeights[k][p] * s.at(clampi(first + k, s.w - 1), y)[c];
        h[(static_cast<size_t>(y) * dw + x) * 4 + c] = static_cast<uint8_t>(zorv::saturateByte(sum >> 10));
      }
    }
  Bgra d(dw, dh);
  for (int y = 0; y < dh; ++y) {
    int first, p;
    tap(y, s.h, dh, first, p);
    for (int x = 0; x < dw; ++x)
      for (int c = 0; c < 4; ++c) {
        // This pass reads bytes already rounded and limited by the horizontal pass. Keeping higher
        // precision in between would change results and break the exact comparison.
        int sum = 512;
        for (int k = 0; k < 4; ++k)
          sum += kResampleWeights[k][p] * h[(static_cast<size_t>(clampi(first + k, s.h - 1)) * dw + x) * 4 + c];
        d.at(x, y)[c] = static_cast<uint8_t>(zorv::saturateByte(sum >> 10));
      }
  }
  return d;
}

Bgra randomImage(int w, int h, unsigned seed, int padBytes = 0) {
  Bgra img(w, h, w * 4 + padBytes);
  std::mt19937 rng(seed);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w * 4; ++x) img.at(0, y)[x] = static_cast<uint8_t>(rng());
  return img;
}

int resample(const Bgra &s, Bgra &d) {
  return f_QJ_ImgBase_ResampleSSE(s.data(), s.w, s.h, s.stride, d.data(), d.w, d.h, d.stride);
}

std::vector<uint8_t> rowValues(const Bgra &img, int channel) {
  std::vector<uint8_t> v;
  for (int x = 0; x < img.w; ++x) v.push_back(img.at(x, 0)[channel]);
  return v;
}

TEST(Resample, RampAndEdgeDoubledInWidth) {
  // Even outputs are phase 0 (the source sample); odd ones phase 32
  // (-65, 587, 587, -85) with the taps clamped at the borders.
  const struct {
    // Output 1 of the ramp reads 0, 0, 64, 128 after clamping: 587 * 64 - 85 * 128 + 512 = 27200,
    // and 27200 >> 10 = 26. Output 1 of the edge sums to -85 * 255 and is limited to 0.
    uint8_t src[4];
    std::vector<uint8_t> want;
  } cases[] = {
      {{0, 64, 128, 192}, {0, 26, 64, 94, 128, 163, 192, 196}},
      {{0, 0, 255, 255}, {0, 0, 0, 125, 255, 255, 255, 255}},  // under- and overshoot limited
  };
  for (const auto &c : cases) {
    Bgra s(4, 1), d(8, 1);
    for (int x = 0; x < 4; ++x) s.set(x, 0, c.src[x], c.src[x], c.src[x], c.src[x]);
    ASSERT_EQ(resample(s, d), 0);
    for (int ch = 0; ch < 4; ++ch) EXPECT_EQ(rowValues(d, ch), c.want) << "channel " << ch;
  }
}

TEST(Resample, RowsFollowTheHeightRatio) {
  // The same ramp down a column: 1x4 to 3x8 (the width ratio is 1/3).
  Bgra s(1, 4), d(3, 8);
  const uint8_t ramp[4] = {0, 64, 128, 192};
  for (int y = 0; y < 4; ++y) s.set(0, y, ramp[y], ramp[y], ramp[y], 255);
  // The source is one pixel wide, so every horizontal tap clamps to column 0 and the weights sum
  // to 1024. That pass returns its input, and the expected values come from the vertical pass
  // alone.
  ASSERT_EQ(resample(s, d), 0);
  const uint8_t want[8] = {0, 26, 64, 94, 128, 163, 192, 196};
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 3; ++x) {
      EXPECT_EQ(d.at(x, y)[1], want[y]) << x << "," << y;
      EXPECT_EQ(d.at(x, y)[3], 255);
    }
}

TEST(Resample, ConstantStaysConstant) {
  // Source width and height, then destination width and height. As the taps sum to 1024, a
  // constant v gives (1024 * v + 512) >> 10 = v at any phase.
  const int sizes[][4] = {{1, 1, 7, 5}, {5, 3, 2, 9}, {33, 17, 8, 61}, {6, 6, 24, 24}, {40, 30, 10, 7}};
  for (const auto &sz : sizes) {
    Bgra s(sz[0], sz[1], sz[0] * 4 + 8), d(sz[2], sz[3]);
    s.fill(10, 200, 77, 128);
    ASSERT_EQ(resample(s, d), 0);
    for (int y = 0; y < d.h; ++y)
      for (int x = 0; x < d.w; ++x) {
        const uint8_t *p = d.at(x, y);
        ASSERT_TRUE(p[0] == 10 && p[1] == 200 && p[2] == 77 && p[3] == 128) << x << "," << y;
      }
  }
}

TEST(Resample, SameSizeIsAnExactCopy) {
  const Bgra s = randomImage(37, 11, 5, 12);
  // The two strides differ (160 and 152 bytes), so copying the buffer as one block would misplace
  // the rows.
  Bgra d(37, 11, 37 * 4 + 4, 0xAB);
  ASSERT_EQ(resample(s, d), 0);
  for (int y = 0; y < 11; ++y) {
    EXPECT_EQ(0, std::memcmp(s.at(0, y), d.at(0, y), 37 * 4)) << "row " << y;
    // Column 37 is one past the last pixel, that is the four padding bytes of the row.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(d.at(37, y)[i], 0xAB) << "padding of row " << y;
  }
}

TEST(Resample, MatchesReferenceOnAnySize) {
  const int sizes[][4] = {{1, 1, 3, 2},     {2, 1, 5, 4},    {3, 2, 1, 1},    {4, 4, 16, 16},  {9, 7, 4, 3},
                          {23, 19, 46, 38}, {64, 9, 13, 31}, {30, 20, 61, 9}, {100, 3, 50, 2}, {7, 50, 21, 11}};
  unsigned seed = 1;
  for (const auto &sz : sizes) {
    const Bgra s = randomImage(sz[0], sz[1], seed++, 8);
    Bgra d(sz[2], sz[3]);
    ASSERT_EQ(resample(s, d), 0);
    const Bgra want = referenceResample(s, sz[2], sz[3]);
    for (int y = 0; y < d.h; ++y)
      ASSERT_EQ(0, std::memcmp(d.at(0, y), want.at(0, y), static_cast<size_t>(d.w) * 4))
          << sz[0] << "x" << sz[1] << " -> " << sz[2] << "x" << sz[3] << " row " << y;
  }
}

TEST(Resample, BadArgumentsWriteNothing) {
  const Bgra s = randomImage(4, 4, 9);
  Bgra d(4, 4, 16, 0x5A);
  // Each entry spoils one argument of an otherwise valid 4x4 call; strides 15 and 12 are shorter
  // than the 16 bytes a row needs.
  const struct {
    const uint8_t *src;
    int sw, sh, ss;
    uint8_t *dst;
    int dw, dh, ds;
  } cases[] = {
      {nullptr, 4, 4, 16, d.data(), 4, 4, 16},   {s.data(), 4, 4, 16, nullptr, 4, 4, 16},
      {s.data(), 0, 4, 16, d.data(), 4, 4, 16},  {s.data(), 4, 0, 16, d.data(), 4, 4, 16},
      {s.data(), 4, 4, 15, d.data(), 4, 4, 16},  {s.data(), 4, 4, 16, d.data(), 0, 4, 16},
      {s.data(), 4, 4, 16, d.data(), 4, -1, 16}, {s.data(), 4, 4, 16, d.data(), 4, 4, 12},
  };
  for (const auto &c : cases)
    EXPECT_EQ(f_QJ_ImgBase_ResampleSSE(c.src, c.sw, c.sh, c.ss, c.dst, c.dw, c.dh, c.ds), ERR_INVALID_PARAM);
  for (uint8_t b : d.px) ASSERT_EQ(b, 0x5A);
}

}  // namespace
