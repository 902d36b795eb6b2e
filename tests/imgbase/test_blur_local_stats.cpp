#include <gtest/gtest.h>

#include "blur_reference.h"
#include "test_util.h"
#include "blur.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <array>
#include <vector>

namespace {
using Bytes = std::vector<uint8_t>;
using Map = std::vector<uint64_t>;

// 4x4, white top row, radius 1, mirrored on every side: rows 0 and 1 see
// three white samples of nine (mean 85, mean square 21675), rows 2 and 3 none.
TEST(MeanCovMap, ValuesAndMirroredBorders) {
  Bytes plane(16, 0);
  for (int x = 0; x < 4; ++x) plane[x] = 255;
  Map mean(16, 7), sq(16, 7);
  ASSERT_EQ(MeanCovMapCalculate(plane.data(), 4, 4, 4, mean.data(), sq.data(), 1), 0);
  for (int x = 0; x < 4; ++x) {
    EXPECT_EQ((std::array<uint64_t, 4>{mean[x], mean[4 + x], mean[8 + x], mean[12 + x]}),
              (std::array<uint64_t, 4>{85, 85, 0, 0}));
    EXPECT_EQ((std::array<uint64_t, 4>{sq[x], sq[4 + x], sq[8 + x], sq[12 + x]}),
              (std::array<uint64_t, 4>{21675, 21675, 0, 0}));
  }
  // The same along columns: a white last column reaches the last two columns only.
  Bytes right(16, 0);
  for (int y = 0; y < 4; ++y) right[y * 4 + 3] = 255;
  ASSERT_EQ(MeanCovMapCalculate(right.data(), 4, 4, 4, mean.data(), sq.data(), 1), 0);
  EXPECT_EQ((std::array<uint64_t, 4>{mean[12], mean[13], mean[14], mean[15]}), (std::array<uint64_t, 4>{0, 0, 85, 85}));
}

TEST(MeanCovMap, MatchesDirectWindowSums) {
  const int w = 40, h = 11, r = 3, n = 49;
  const Bytes plane = ref::randomBytes(w * h, 77);
  Map mean(w * h), sq(w * h);
  ASSERT_EQ(MeanCovMapCalculate(plane.data(), w, h, w, mean.data(), sq.data(), r), 0);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint64_t s = 0, s2 = 0;
      for (int j = -r; j <= r; ++j)
        for (int i = -r; i <= r; ++i) {
          const uint64_t v = plane[ref::mirror(y + j, h) * w + ref::mirror(x + i, w)];
          s += v;
          s2 += v * v;
        }
      EXPECT_EQ(mean[y * w + x], s / n);
      EXPECT_EQ(sq[y * w + x], s2 / n);
    }
}

// The in-place forms hold output rows back until no window reads them.
TEST(LsnGrey, InPlaceEqualsSeparateOutput) {
  for (int r : {1, 4, 9}) {
    const Bytes src = ref::randomBytes(23 * 29, 80 + r);
    Bytes out(src.size()), inPlace = src, oneChannel = src;
    ASSERT_EQ(LSNFilter(src.data(), 23, 29, 0, out.data(), r, 200), 0);
    ASSERT_EQ(f_TLSNBlur_OneChannel(inPlace.data(), 23, 29, r, 200), 0);
    ASSERT_EQ(LSNFilterOneChannel(oneChannel.data(), 23, 29, r, 200), 0);
    EXPECT_EQ(inPlace, out) << r;
    EXPECT_EQ(oneChannel, out) << r;
  }
}

// The smoothing forms its window means by float / double products up to
// 16000 samples a window and by exact division above: both must give the
// map values. Radius 3 (49 samples) and 64 (16641 samples); a noise whose
// sum with the variance fits an int (the vector form) and one that does not.
TEST(LsnGrey, SmoothingFollowsTheMaps) {
  const int w = 140, h = 131;
  const Bytes src = ref::randomBytes(w * h, 91);
  for (int r : {3, 64})
    for (int noise : {500, INT_MAX - 1000}) {
      Map mean(w * h), sq(w * h);
      ASSERT_EQ(MeanCovMapCalculate(src.data(), w, h, w, mean.data(), sq.data(), r), 0);
      Bytes got(src.size());
      ASSERT_EQ(LSNFilter(src.data(), w, h, 0, got.data(), r, noise), 0);
      int mismatches = 0;
      for (int i = 0; i < w * h; ++i) {
        const int v = static_cast<int>(sq[i] - mean[i] * mean[i]);
        const float k = static_cast<float>(v) / static_cast<float>(static_cast<int64_t>(v) + noise);
        const double t = static_cast<double>(src[i] * k) + static_cast<double>(1.0f - k) * static_cast<double>(mean[i]);
        mismatches += got[i] != std::clamp(static_cast<int>(t), 0, 255);
      }
      EXPECT_EQ(mismatches, 0) << r << " " << noise;
    }
}

TEST(MeanCovMap, StatusAndRadiusZero) {
  Bytes plane(16, 1);
  Map mean(16, 7), sq(16, 7);
  EXPECT_EQ(MeanCovMapCalculate(nullptr, 4, 4, 4, mean.data(), sq.data(), 1), 1);
  EXPECT_EQ(MeanCovMapCalculate(plane.data(), 4, 4, 4, nullptr, sq.data(), 1), 1);
  EXPECT_EQ(MeanCovMapCalculate(plane.data(), 4, 4, 4, mean.data(), sq.data(), 0), 0);
  EXPECT_EQ(MeanCovMapCalculate(plane.data(), 4, 4, 5, mean.data(), sq.data(), 1), ERR_INVALID_PARAM);
  EXPECT_EQ(MeanCovMapCalculate(plane.data(), 4, 4, 4, mean.data(), sq.data(), -1), ERR_INVALID_PARAM);
  EXPECT_EQ(mean, Map(16, 7));
}

// Window of the centre of a 5x5 plane: sum 907, sum of squares 108005, so
// mean 100 and mean square 12000 (v = 2000); with noise 3010 the centre
// sample 200 becomes trunc(200*0.3992 + 0.6008*100) = 139.
TEST(LsnGrey, WorkedSample) {
  Bytes plane(25, 0);
  const int ring[8] = {42, 93, 131, 69, 112, 94, 99, 67};
  const int pos[8][2] = {{1, 1}, {2, 1}, {3, 1}, {1, 2}, {3, 2}, {1, 3}, {2, 3}, {3, 3}};
  for (int i = 0; i < 8; ++i) plane[pos[i][1] * 5 + pos[i][0]] = static_cast<uint8_t>(ring[i]);
  plane[12] = 200;
  Bytes viaFloat = plane;
  ASSERT_EQ(f_QJ_ImgBase_LSNBlur_OneChannel(plane.data(), 5, 5, 1, 3010), 0);
  EXPECT_EQ(plane[12], 139);
  ASSERT_EQ(LSNFilterOneChannel(viaFloat.data(), 5, 5, 1, 3010), 0);
  EXPECT_EQ(viaFloat, plane);  // both variance forms agree on 8-bit maps
}

// White top row, noise 3010: 255 -> trunc(255*k + (1-k)*85) = 225 with
// k = 14450/17460; the black row below -> 14; the last row keeps 0 (no wrap).
TEST(LsnGrey, EdgesAndLastRow) {
  Bytes plane(16, 0);
  for (int x = 0; x < 4; ++x) plane[x] = 255;
  ASSERT_EQ(f_TLSNBlur_OneChannel(plane.data(), 4, 4, 1, 3010), 0);
  for (int x = 0; x < 4; ++x)
    EXPECT_EQ((std::array<int, 4>{plane[x], plane[4 + x], plane[8 + x], plane[12 + x]}),
              (std::array<int, 4>{225, 14, 0, 0}));
}

// Radius larger than half the shorter side: 6x6 with radius 10 uses 2.
TEST(LsnGrey, RadiusReducedAndFlatUnchanged) {
  const Bytes src = ref::randomBytes(36, 9);
  Bytes a = src, b = src;
  ASSERT_EQ(f_TLSNBlur_OneChannel(a.data(), 6, 6, 10, 50), 0);
  ASSERT_EQ(f_TLSNBlur_OneChannel(b.data(), 6, 6, 2, 50), 0);
  EXPECT_EQ(a, b);
  EXPECT_NE(a, src);
  Bytes flat(30, 77);
  ASSERT_EQ(f_TLSNBlur_OneChannel(flat.data(), 6, 5, 2, 10), 0);
  EXPECT_EQ(flat, Bytes(30, 77));
}

// One row or one column: the window shrinks to the sample itself.
TEST(LsnGrey, OneByNAndNByOneUnchanged) {
  const Bytes src = ref::randomBytes(12, 5);
  for (auto [w, h] : {std::pair{1, 12}, std::pair{12, 1}}) {
    Bytes plane = src;
    ASSERT_EQ(f_TLSNBlur_OneChannel(plane.data(), w, h, 3, 10), 0);
    EXPECT_EQ(plane, src);
  }
}

// noise 0 would make the gain of a flat window 0/0; negative values make no sense.
TEST(LsnGrey, BadArgumentsLeaveThePlane) {
  Bytes plane(16, 40);
  plane[5] = 90;
  const Bytes before = plane;
  EXPECT_EQ(f_TLSNBlur_OneChannel(plane.data(), 4, 4, 1, 0), ERR_INVALID_PARAM);
  EXPECT_EQ(f_TLSNBlur_OneChannel(plane.data(), 4, 4, 1, -5), ERR_INVALID_PARAM);
  EXPECT_EQ(f_TLSNBlur_OneChannel(plane.data(), 4, 4, -1, 10), ERR_INVALID_PARAM);
  EXPECT_EQ(f_TLSNBlur_OneChannel(nullptr, 4, 4, 1, 10), 1);
  EXPECT_EQ(f_TLSNBlur_OneChannel(plane.data(), 4, 4, 0, 10), 0);
  EXPECT_EQ(plane, before);
  Bytes tiny(64, 42);
  // Beyond the pixel limit: refused before any memory is sought.
  EXPECT_EQ(f_TLSNBlur_OneChannel(tiny.data(), 2000000000, 100000, 1000, 10), ERR_INVALID_PARAM);
  EXPECT_EQ(tiny, Bytes(64, 42));
}

// B, G and R are smoothed as three grey planes with noise 5*strength + 10;
// alpha is left exactly as it was.
TEST(LsnBgra, ChannelsAsGreyPlanesAlphaUntouched) {
  const int w = 9, h = 7, stride = 40;
  zorv::test::Bgra img(w, h, stride);
  const Bytes rnd = ref::randomBytes(static_cast<size_t>(w) * h * 4, 12);
  for (int i = 0; i < w * h; ++i) img.set(i % w, i / w, rnd[4 * i], rnd[4 * i + 1], rnd[4 * i + 2], rnd[4 * i + 3]);
  const zorv::test::Bgra orig = img;
  ASSERT_EQ(f_QJ_ImgBase_LSNBlur_FourChannel(img.data(), w, h, stride, 2, 0), 0);
  for (int c = 0; c < 3; ++c) {
    Bytes plane(static_cast<size_t>(w) * h);
    for (int i = 0; i < w * h; ++i) plane[i] = orig.at(i % w, i / w)[c];
    ASSERT_EQ(f_TLSNBlur_OneChannel(plane.data(), w, h, 2, 10), 0);
    for (int i = 0; i < w * h; ++i) EXPECT_EQ(img.at(i % w, i / w)[c], plane[i]) << c << " " << i;
  }
  for (int i = 0; i < w * h; ++i) EXPECT_EQ(img.at(i % w, i / w)[3], orig.at(i % w, i / w)[3]);
  for (int y = 0; y < h; ++y) EXPECT_EQ(img.at(w, y)[0], 0xCD);  // padding
}

TEST(LsnBgra, StatusCodes) {
  zorv::test::Bgra img(4, 4);
  img.fill(1, 2, 3, 4);
  const Bytes before = img.px;
  EXPECT_EQ(f_TLSNBlur_FourChannel(nullptr, 4, 4, 16, 1, 600), 1);
  EXPECT_EQ(f_TLSNBlur_YUVChannel(nullptr, 4, 4, 16, 1, 600), 1);
  EXPECT_EQ(f_TLSNBlur_FourChannel(img.data(), 4, 4, 16, 1, -1), ERR_INVALID_PARAM);
  EXPECT_EQ(f_TLSNBlur_YUVChannel(img.data(), 4, 4, 16, -1, 600), ERR_INVALID_PARAM);
  EXPECT_EQ(f_TLSNBlur_FourChannel(img.data(), 4, 4, 16, 1, 1000000000), ERR_INVALID_PARAM);
  EXPECT_EQ(img.px, before);
  Bytes tiny(64, 42);
  // Beyond the pixel limit: refused before any memory is sought.
  EXPECT_EQ(f_TLSNBlur_FourChannel(tiny.data(), 500000000, 100000, 2000000000, 1000, 600), ERR_INVALID_PARAM);
  EXPECT_EQ(f_TLSNBlur_YUVChannel(tiny.data(), 500000000, 100000, 2000000000, 3, 600), ERR_INVALID_PARAM);
  EXPECT_EQ(tiny, Bytes(64, 42));
}

// Pure blue has Cb = 256: kept in a byte it would turn black.
TEST(LsnLuma, NineBitChromaSurvives) {
  zorv::test::Bgra blue(5, 5);
  blue.fill(255, 0, 0, 17);
  ASSERT_EQ(f_QJ_ImgBase_LSNBlur_YUVChannel(blue.data(), 5, 5, 20, 2, 600), 0);
  for (int i = 0; i < 25; ++i)
    EXPECT_EQ((std::array<int, 4>{blue.px[4 * i], blue.px[4 * i + 1], blue.px[4 * i + 2], blue.px[4 * i + 3]}),
              (std::array<int, 4>{255, 0, 0, 17}));
}

// On a grey image Y equals the grey value and Cb = Cr = 128, so the luma
// entry is the grey smoothing with noise 5*strength + 10 on every channel.
TEST(LsnLuma, GreyImageFollowsTheGreyPlane) {
  const Bytes rnd = ref::randomBytes(8 * 6, 30);
  zorv::test::Bgra img(8, 6);
  for (int i = 0; i < 48; ++i) img.set(i % 8, i / 8, rnd[i], rnd[i], rnd[i], 255);
  Bytes plane = rnd;
  ASSERT_EQ(f_TLSNBlur_OneChannel(plane.data(), 8, 6, 2, 5 * 20 + 10), 0);
  ASSERT_EQ(f_TLSNBlur_YUVChannel(img.data(), 8, 6, 32, 2, 20), 0);
  for (int i = 0; i < 48; ++i)
    EXPECT_EQ((std::array<int, 3>{img.px[4 * i], img.px[4 * i + 1], img.px[4 * i + 2]}),
              (std::array<int, 3>{plane[i], plane[i], plane[i]}));
}

}  // namespace
