#include <gtest/gtest.h>

#include "ZorvBase.h"
#include "test_util.h"
#include "rank_edges.h"

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace {
using zorv::test::Bgra;
using Filter = int (*)(const unsigned char *, int, int, int, unsigned char *, int);

enum class Rank { Median, Max, Min };

// Brute-force reference: sorts the clipped window of every pixel.
Bgra reference(const Bgra &src, int radius, Rank rank, const Bgra &dstInit) {
  Bgra out = dstInit;
  const int r = std::min(radius, std::min(src.w, src.h) / 3);
  std::vector<int> s;
  for (int y = 0; y < src.h; ++y)
    for (int x = 0; x < src.w; ++x)
      for (int c = 0; c < 3; ++c) {
        s.clear();
        for (int yy = std::max(0, y - r); yy <= std::min(src.h - 1, y + r); ++yy)
          for (int xx = std::max(0, x - r); xx <= std::min(src.w - 1, x + r); ++xx) s.push_back(src.at(xx, yy)[c]);
        std::sort(s.begin(), s.end());
        const size_t n = s.size();
        out.at(x, y)[c] = static_cast<uint8_t>(rank == Rank::Median ? s[(n + 1) / 2 - 1]
                                               : rank == Rank::Max  ? s.back()
                                                                    : s.front());
      }
  return out;
}

Bgra randomImage(int w, int h, int stride, unsigned seed, int levels = 256) {
  Bgra im(w, h, stride);
  std::mt19937 rng(seed);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      im.set(x, y, rng() % levels * (256 / levels), rng() % levels * (256 / levels), rng() % 256, rng() % 256);
  return im;
}

// A destination whose alpha and padding carry a pattern that must survive.
Bgra patternDst(int w, int h, int stride) {
  Bgra d(w, h, stride, 0x5A);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) d.set(x, y, 1, 2, 3, static_cast<uint8_t>(x * 7 + y));
  return d;
}

struct FilterCase {
  const char *name;
  Filter fn;
  Rank rank;
};
const FilterCase kFilters[] = {
    {"median", f_QJ_ImgBase_MedianFilter_FourChannel, Rank::Median},
    {"max", f_QJ_ImgBase_MaxFilter_FourChannel, Rank::Max},
    {"min", f_QJ_ImgBase_MinFilter_FourChannel, Rank::Min},
};

TEST(RankFilters, MatchBruteForceOnClippedWindows) {
  struct Geo {
    int w, h, stride, radius;
  };
  // Odd and even window counts, radius clipping, padded strides, thin images;
  // for radius 1 and 2, widths whose full windows fill exactly one vector of
  // eight pixels and widths with many vectors and a partial last one.
  const Geo geos[] = {{7, 5, 0, 1},     {9, 9, 44, 2}, {12, 12, 0, 10}, {17, 11, 72, 3}, {40, 31, 0, 9},
                      {3, 8, 0, 5},     {2, 6, 0, 4},  {33, 4, 140, 1}, {23, 9, 0, 2},   {6, 6, 0, 2},
                      {30, 30, 124, 2}, {12, 7, 0, 2}, {10, 5, 48, 1},  {203, 37, 0, 2}, {131, 17, 532, 1}};
  for (const auto &f : kFilters)
    for (const auto &g : geos)
      for (int levels : {4, 256}) {  // few levels: many equal samples
        const Bgra src = randomImage(g.w, g.h, g.stride, static_cast<unsigned>(g.w * 31 + g.radius), levels);
        Bgra dst = patternDst(g.w, g.h, g.stride);
        const Bgra want = reference(src, g.radius, f.rank, dst);
        ASSERT_EQ(f.fn(src.data(), g.w, g.h, src.stride, dst.data(), g.radius), 0);
        EXPECT_EQ(dst.px, want.px) << f.name << " " << g.w << "x" << g.h << " r" << g.radius << " L" << levels;
      }
}

TEST(RankFilters, MedianTakesTheMiddleSample) {
  // Values 1..9 in a 3x3 image: the centre's full window holds nine samples,
  // the corner (0,0) holds 1, 2, 4, 5.
  Bgra src(3, 3), dst(3, 3);
  for (int i = 0; i < 9; ++i) src.set(i % 3, i / 3, static_cast<uint8_t>(i + 1), static_cast<uint8_t>(9 - i), 50);
  ASSERT_EQ(f_QJ_ImgBase_MedianFilter_FourChannel(src.data(), 3, 3, 12, dst.data(), 1), 0);
  EXPECT_EQ(dst.at(1, 1)[0], 5);  // middle of nine, not the fourth smallest
  EXPECT_EQ(dst.at(1, 1)[1], 5);
  EXPECT_EQ(dst.at(0, 0)[0], 2);  // 1 2 4 5: lower middle
  EXPECT_EQ(dst.at(2, 2)[0], 6);  // 5 6 8 9
  EXPECT_EQ(dst.at(1, 0)[0], 3);  // 1 2 3 4 5 6: lower middle
  EXPECT_EQ(dst.at(1, 1)[2], 50);
}

TEST(RankFilters, RadiusIsReducedToAThirdOfTheSmallerSide) {
  // One bright pixel in a dark 12x12 image: radius 10 acts as radius 4.
  Bgra src(12, 12), dst(12, 12);
  src.fill(0, 0, 0);
  src.set(0, 0, 200, 200, 200);
  ASSERT_EQ(f_QJ_ImgBase_MaxFilter_FourChannel(src.data(), 12, 12, 48, dst.data(), 10), 0);
  EXPECT_EQ(dst.at(4, 4)[0], 200);
  EXPECT_EQ(dst.at(5, 0)[0], 0);
  EXPECT_EQ(dst.at(0, 5)[1], 0);
  src.fill(90, 90, 90);
  src.set(11, 11, 10, 10, 10);
  ASSERT_EQ(f_QJ_ImgBase_MinFilter_FourChannel(src.data(), 12, 12, 48, dst.data(), 10), 0);
  EXPECT_EQ(dst.at(7, 7)[2], 10);
  EXPECT_EQ(dst.at(6, 11)[2], 90);
}

TEST(RankFilters, FlatImageAndAlphaUntouched) {
  Bgra src(6, 5);
  src.fill(10, 20, 30, 40);
  for (const auto &f : kFilters) {
    Bgra dst = patternDst(6, 5, 0);
    const Bgra before = dst;
    ASSERT_EQ(f.fn(src.data(), 6, 5, 24, dst.data(), 1), 0);
    for (int y = 0; y < 5; ++y)
      for (int x = 0; x < 6; ++x) {
        EXPECT_EQ(dst.at(x, y)[0], 10) << f.name;
        EXPECT_EQ(dst.at(x, y)[2], 30) << f.name;
        EXPECT_EQ(dst.at(x, y)[3], before.at(x, y)[3]) << f.name;
      }
  }
}

TEST(RankFilters, BadArgumentsAndRadiusZero) {
  Bgra src = randomImage(5, 5, 0, 3);
  for (const auto &f : kFilters) {
    Bgra dst = patternDst(5, 5, 0);
    const Bgra before = dst;
    EXPECT_EQ(f.fn(nullptr, 5, 5, 20, dst.data(), 1), ERR_INVALID_PARAM) << f.name;
    EXPECT_EQ(f.fn(src.data(), 5, 5, 20, nullptr, 1), ERR_INVALID_PARAM) << f.name;
    EXPECT_EQ(f.fn(src.data(), 0, 5, 20, dst.data(), 1), ERR_INVALID_PARAM) << f.name;
    EXPECT_EQ(f.fn(src.data(), 5, 5, 16, dst.data(), 1), ERR_INVALID_PARAM) << f.name;
    EXPECT_EQ(f.fn(src.data(), 5, 5, 20, dst.data(), -1), ERR_INVALID_PARAM) << f.name;
    EXPECT_EQ(f.fn(src.data(), 5, 5, 20, dst.data(), 0), 0) << f.name;
    EXPECT_EQ(dst.px, before.px) << f.name;
  }
  Bgra dst(5, 5);
  EXPECT_EQ(f_QJ_ImgBase_WeMedianFilter_FourChannel(nullptr, 5, 5, 20, dst.data(), 1), ERR_INVALID_PARAM);
  EXPECT_EQ(f_QJ_ImgBase_WeMedianFilter_FourChannel(src.data(), 5, 5, 20, dst.data(), -2), ERR_INVALID_PARAM);
}

// ---- weighted median ---------------------------------------------------------

// Reference: the smallest value whose weighted share (samples at or below it)
// reaches half of the window's total weight, in double precision.
Bgra weightedReference(const Bgra &src, int r, const Bgra &dstInit) {
  Bgra out = dstInit;
  for (int y = 0; y < src.h; ++y)
    for (int x = 0; x < src.w; ++x)
      for (int c = 0; c < 3; ++c) {
        const int u = src.at(x, y)[c];
        double hist[256] = {};
        for (int yy = std::max(0, y - r); yy <= std::min(src.h - 1, y + r); ++yy)
          for (int xx = std::max(0, x - r); xx <= std::min(src.w - 1, x + r); ++xx) {
            const int v = src.at(xx, yy)[c];
            hist[v] += std::exp(-(u - v) * (u - v) / 1800.0);
          }
        double total = 0;
        for (double h : hist) total += h;
        double cum = 0;
        int l = 0;
        for (; l < 255; ++l) {
          cum += hist[l];
          if (2 * cum >= total) break;
        }
        out.at(x, y)[c] = static_cast<uint8_t>(l);
      }
  return out;
}

TEST(WeightedMedian, HandWorkedWindow) {
  // One row, radius 2, centre value 200: weights 1 (200), e^(-1/18) (210),
  // e^(-2/9) (220), ~0 (the zeros). Half the weight is reached at 210, where
  // the plain median of the five samples is 200.
  Bgra src(5, 1), dst(5, 1);
  const uint8_t v[5] = {0, 0, 200, 210, 220};
  for (int x = 0; x < 5; ++x) src.set(x, 0, v[x], v[x], v[x]);
  ASSERT_EQ(f_QJ_ImgBase_WeMedianFilter_FourChannel(src.data(), 5, 1, 20, dst.data(), 2), 0);
  EXPECT_EQ(dst.at(2, 0)[0], 210);
  EXPECT_EQ(dst.at(0, 0)[1], 0);
}

TEST(WeightedMedian, RadiusZeroKeepsEveryValue) {
  // A single-sample window is its own median, whichever way the values move
  // along the row.
  Bgra src(6, 2), dst(6, 2);
  const uint8_t v[6] = {200, 150, 151, 3, 255, 0};
  for (int x = 0; x < 6; ++x) {
    src.set(x, 0, v[x], v[5 - x], 9, 1);
    src.set(x, 1, v[5 - x], v[x], 9, 1);
  }
  ASSERT_EQ(f_QJ_ImgBase_WeMedianFilter_FourChannel(src.data(), 6, 2, 24, dst.data(), 0), 0);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 6; ++x)
      for (int c = 0; c < 3; ++c) EXPECT_EQ(dst.at(x, y)[c], src.at(x, y)[c]) << x << "," << y << " c" << c;
}

TEST(WeightedMedian, MatchesReferenceWithStrideAndKeepsAlpha) {
  struct Geo {
    int w, h, stride, radius;
  };
  const Geo geos[] = {{9, 7, 0, 1}, {12, 12, 56, 10}, {15, 6, 64, 2}, {1, 5, 0, 3}};
  for (const auto &g : geos) {
    const Bgra src = randomImage(g.w, g.h, g.stride, static_cast<unsigned>(g.h * 7 + g.radius));
    Bgra dst = patternDst(g.w, g.h, g.stride);
    const Bgra want = weightedReference(src, g.radius, dst);
    ASSERT_EQ(f_QJ_ImgBase_WeMedianFilter_FourChannel(src.data(), g.w, g.h, src.stride, dst.data(), g.radius), 0);
    EXPECT_EQ(dst.px, want.px) << g.w << "x" << g.h << " r" << g.radius;
  }
  // Smooth content: windows span few values, far from 0 and 255.
  Bgra smooth(40, 30);
  std::mt19937 rng(11);
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 40; ++x)
      smooth.set(x, y, static_cast<uint8_t>(60 + 3 * x + rng() % 6), static_cast<uint8_t>(200 - 2 * y + rng() % 9),
                 static_cast<uint8_t>(120 + rng() % 4), 255);
  Bgra dst = patternDst(40, 30, 0);
  const Bgra want = weightedReference(smooth, 4, dst);
  ASSERT_EQ(f_QJ_ImgBase_WeMedianFilter_FourChannel(smooth.data(), 40, 30, 160, dst.data(), 4), 0);
  EXPECT_EQ(dst.px, want.px);
}

TEST(WeightedMedian, PlaneFilterUsesTheGivenTable) {
  // A table that weighs only samples equal to the centre makes it identity.
  std::vector<float> W(256 * 256, 0.0f);
  for (int u = 0; u < 256; ++u) W[u * 256 + u] = 1.0f;
  const std::vector<unsigned char> plane = {10, 200, 30, 40};
  std::vector<unsigned char> out(4, 77);
  IM_WeightedMedianBlur_Special_BCB(plane.data(), W.data(), out.data(), 2, 2, 2, 1);
  EXPECT_EQ(out, plane);
}

}  // namespace
