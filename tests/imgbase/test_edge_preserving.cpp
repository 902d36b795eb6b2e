#include <gtest/gtest.h>

#include "ZorvBase.h"
#include "test_util.h"
#include "blur.h"

#include <cmath>
#include <limits>
#include <random>

namespace {
using zorv::test::Bgra;

// Every sample of a flat channel comes back as itself or one less (the
// recursions reproduce it up to double rounding, then the result is truncated).
void expectNearlyFlat(const Bgra &im, const uint8_t v[4], int channels) {
  for (int y = 0; y < im.h; ++y)
    for (int x = 0; x < im.w; ++x)
      for (int c = 0; c < channels; ++c) {
        const int got = im.at(x, y)[c];
        ASSERT_TRUE(got == v[c] || got == v[c] - 1) << x << "," << y << " c" << c << " " << got;
      }
}

TEST(EdgePreserving, FlatImageIsKeptInAllFourChannels) {
  const uint8_t v[4] = {0, 77, 200, 255};
  for (double sigma : {1.0, 10.0, 50.0, 999.0}) {
    Bgra im(19, 13, 84, 0xAB);
    im.fill(v[0], v[1], v[2], v[3]);
    ASSERT_EQ(f_QJ_ImgBase_Bilateralfilter_FourChannel(im.data(), 19, 13, 84, sigma), 0);
    expectNearlyFlat(im, v, 4);
    for (int y = 0; y < 13; ++y) EXPECT_EQ(im.px[static_cast<size_t>(y) * 84 + 76], 0xAB);  // padding
  }
}

TEST(EdgePreserving, StepEdgeStaysSharp) {
  // Across a 0/255 step the weight is (1 - 0.01) * e^(-325): nothing crosses.
  Bgra im(24, 10);
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 24; ++x) {
      const uint8_t s = x < 12 ? 0 : 255;
      im.set(x, y, s, static_cast<uint8_t>(255 - s), s, 255);
    }
  ASSERT_EQ(f_TBilateralfilter(im.data(), 24, 10, 96, 10.0), 0);
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 24; ++x) {
      const int lo = x < 12 ? im.at(x, y)[0] : im.at(x, y)[1];
      const int hi = x < 12 ? im.at(x, y)[1] : im.at(x, y)[0];
      ASSERT_EQ(lo, 0) << x << "," << y;
      ASSERT_GE(hi, 254) << x << "," << y;
      ASSERT_GE(im.at(x, y)[3], 254);
    }
}

TEST(EdgePreserving, RampInteriorIsKept) {
  // A gentle linear ramp along x: the forward lag and backward lead cancel in
  // the merge, so away from the ends each sample is itself or one less.
  Bgra im(64, 8);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 64; ++x) im.set(x, y, static_cast<uint8_t>(2 * x + 40), 90, 90, 255);
  const Bgra src = im;
  ASSERT_EQ(f_TBilateralfilter(im.data(), 64, 8, 256, 20.0), 0);
  for (int y = 0; y < 8; ++y)
    for (int x = 16; x < 48; ++x) {
      const int want = src.at(x, y)[0], got = im.at(x, y)[0];
      ASSERT_TRUE(got == want || got == want - 1) << x << "," << y << " " << got;
    }
}

TEST(EdgePreserving, StrideIsHonoured) {
  std::mt19937 rng(9);
  Bgra tight(15, 11), padded(15, 11, 68, 0x3C);
  for (int y = 0; y < 11; ++y)
    for (int x = 0; x < 15; ++x) {
      const uint8_t b = rng() % 256, g = rng() % 256, r = rng() % 256, a = rng() % 256;
      tight.set(x, y, b, g, r, a);
      padded.set(x, y, b, g, r, a);
    }
  ASSERT_EQ(f_TBilateralfilter(tight.data(), 15, 11, 60, 30.0), 0);
  ASSERT_EQ(f_TBilateralfilter(padded.data(), 15, 11, 68, 30.0), 0);
  for (int y = 0; y < 11; ++y) {
    for (int x = 0; x < 15; ++x)
      for (int c = 0; c < 4; ++c) ASSERT_EQ(padded.at(x, y)[c], tight.at(x, y)[c]);
    for (int i = 60; i < 68; ++i) ASSERT_EQ(padded.px[static_cast<size_t>(y) * 68 + i], 0x3C);
  }
}

TEST(EdgePreserving, UnusableSigmasAreRefusedAndChangeNothing) {
  // sigma = 0 and tiny sigmas divide by zero; above 1000 the feedback weights
  // turn negative (and at 2000 the merge divides by zero); NaN is no value.
  const double bad[] = {0.0, -5.0, 1e-200, 1000.5, 2000.0, 5000.0, std::numeric_limits<double>::quiet_NaN(),
                        std::numeric_limits<double>::infinity()};
  Bgra im(6, 6);
  std::mt19937 rng(2);
  for (auto &p : im.px) p = static_cast<uint8_t>(rng());
  const Bgra before = im;
  for (double s : bad) {
    EXPECT_EQ(f_QJ_ImgBase_Bilateralfilter_FourChannel(im.data(), 6, 6, 24, s), ERR_INVALID_PARAM) << s;
    EXPECT_EQ(f_TBilateralfilterOneChannel(im.data(), 6, 6, 24, s), ERR_INVALID_PARAM) << s;
  }
  EXPECT_EQ(im.px, before.px);
  EXPECT_EQ(f_TBilateralfilter(nullptr, 6, 6, 24, 10.0), ERR_INVALID_PARAM);
  EXPECT_EQ(f_TBilateralfilterOneChannel(nullptr, 6, 6, 24, 10.0), ERR_INVALID_PARAM);
  EXPECT_EQ(f_TBilateralfilter(im.data(), 0, 6, 24, 10.0), ERR_INVALID_PARAM);
  EXPECT_EQ(ApplyBiExponentialEdgePreservingSmootherOneChannel(10.0, 1.5, im.data(), 6, 6), ERR_INVALID_PARAM);
}

TEST(EdgePreserving, ExtremeContrastAtTheEndsOfTheSigmaRange) {
  // A 0/255 checkerboard: every neighbour difference is the table's last
  // entry. At sigma 1000 there is no feedback at all and the merge returns
  // each sample exactly; at sigma 0.5 the weight across 255 is ~0, so each
  // sample comes back as itself or one less.
  for (double sigma : {1000.0, 0.5}) {
    Bgra im(16, 16);
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 16; ++x) {
        const uint8_t v = ((x + y) & 1) ? 255 : 0;
        im.set(x, y, v, v, v, v);
      }
    const Bgra src = im;
    ASSERT_EQ(f_TBilateralfilter(im.data(), 16, 16, 64, sigma), 0);
    for (size_t i = 0; i < im.px.size(); ++i) {
      if (sigma == 1000.0) ASSERT_EQ(im.px[i], src.px[i]) << i;
      else ASSERT_TRUE(im.px[i] == src.px[i] || im.px[i] + 1 == src.px[i]) << i;
    }
  }
}

TEST(EdgePreserving, LumaFormKeepsAlphaAndFlatGrey) {
  Bgra im(9, 7);
  im.fill(120, 120, 120, 31);
  ASSERT_EQ(f_TBilateralfilterOneChannel(im.data(), 9, 7, 36, 25.0), 0);
  const uint8_t v[3] = {120, 120, 120};
  expectNearlyFlat(im, v, 3);
  for (int y = 0; y < 7; ++y)
    for (int x = 0; x < 9; ++x) {
      EXPECT_EQ(im.at(x, y)[3], 31);
      EXPECT_EQ(im.at(x, y)[0], im.at(x, y)[2]);  // still grey
    }
}

TEST(EdgePreserving, BothExportNamesAgree) {
  std::mt19937 rng(4);
  Bgra a(10, 10);
  for (auto &p : a.px) p = static_cast<uint8_t>(rng());
  Bgra b = a;
  ASSERT_EQ(f_TBilateralfilter(a.data(), 10, 10, 40, 15.0), 0);
  ASSERT_EQ(f_QJ_ImgBase_Bilateralfilter_FourChannel(b.data(), 10, 10, 40, 15.0), 0);
  EXPECT_EQ(a.px, b.px);
}

}  // namespace
