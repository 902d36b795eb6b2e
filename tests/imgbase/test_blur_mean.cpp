/*
 * Checks the four-channel and single-plane box means, and the three-box Gauss and high-pass
 * entries, against windows worked by hand, direct window sums from ref::boxMean, or results of the
 * plain means. The two families treat borders differently: the four-channel mean mirrors and
 * reduces an oversized radius, while the grey mean repeats its edge samples and keeps the radius
 * as given. The chain and in-place tests take outputs of the plain means as their expected values,
 * so a fault there shows up in several tests at once. Refused calls are checked for both the
 * status and an unchanged buffer.
 */
#include <gtest/gtest.h>

#include "blur_reference.h"
#include "test_util.h"
#include "blur.h"

#include <array>
#include <vector>

namespace {
using Bytes = std::vector<uint8_t>;

// Pixels are stored B, G, R, A, so byte 0 is blue.
uint8_t blueAt(const zorv::test::Bgra &img, int x, int y) { return img.at(x, y)[0]; }

// 4x4, radius 1. Mirrored borders on all four sides: a white top row reaches
// rows 0 and 1 (85 = 3*255/9) but not the last row; likewise for columns.
TEST(FourChannelMean, MirrorsAtEveryEdge) {
  zorv::test::Bgra top(4, 4), left(4, 4), out(4, 4);
  top.fill(0, 0, 0, 255);
  left.fill(0, 0, 0, 255);
  for (int i = 0; i < 4; ++i) {
    top.set(i, 0, 255, 255, 255);
    left.set(0, i, 255, 255, 255);
  }
  // The mirror does not repeat the edge itself: row -1 reads row 1, so the window of row 0 is rows
  // 1, 0, 1 and meets the white row once. Repeating the edge would count it twice and give 170.
  ASSERT_EQ(f_QJ_ImgBase_FastMeanFilter_FourChannel(top.data(), 4, 4, 16, out.data(), 1), 0);
  for (int x = 0; x < 4; ++x) {
    EXPECT_EQ(blueAt(out, x, 0), 85);
    EXPECT_EQ(blueAt(out, x, 1), 85);
    EXPECT_EQ(blueAt(out, x, 2), 0);
    EXPECT_EQ(blueAt(out, x, 3), 0);
    EXPECT_EQ(out.at(x, 3)[3], 255);
  }
  // out is reused: columns 2 and 3 of rows 0 and 1 still hold 85 from the first call, so a pixel
  // the second call failed to write would show up as a wrong value.
  ASSERT_EQ(f_TFastMeanFilter(left.data(), 4, 4, 16, out.data(), 1), 0);
  for (int y = 0; y < 4; ++y)
    EXPECT_EQ((std::array<int, 4>{blueAt(out, 0, y), blueAt(out, 1, y), blueAt(out, 2, y), blueAt(out, 3, y)}),
              (std::array<int, 4>{85, 85, 0, 0}));
}

// One white pixel in each corner in turn: the corner's own window counts it
// once (255/9 = 28), the diagonal neighbour too, and nothing wraps across.
TEST(FourChannelMean, CornersCountTheirPixelOnce) {
  const int corners[4][2] = {{0, 0}, {4, 0}, {0, 3}, {4, 3}};
  for (const auto &c : corners) {
    zorv::test::Bgra img(5, 4), out(5, 4);
    img.fill(0, 0, 0, 0);
    img.set(c[0], c[1], 255, 0, 0, 0);
    ASSERT_EQ(f_TFastMeanFilter(img.data(), 5, 4, 20, out.data(), 1), 0);
    // dx and dy step from the corner into the image: corner (4, 3) gives -1, -1 and the neighbour
    // (3, 2). The point (4 - x, 3 - y) is the opposite corner, which would become 28 if windows
    // wrapped around.
    const int dx = c[0] == 0 ? 1 : -1, dy = c[1] == 0 ? 1 : -1;
    EXPECT_EQ(blueAt(out, c[0], c[1]), 28);
    EXPECT_EQ(blueAt(out, c[0] + dx, c[1] + dy), 28);
    EXPECT_EQ(blueAt(out, 4 - c[0], 3 - c[1]), 0);
  }
}

TEST(FourChannelMean, MatchesDirectWindowSums) {
  struct Case {
    int w, h, stride, r;
  };
  // Radius 5 on 13x11 and radius 4 on 9x20 give the widest windows that still fit the shorter side
  // (11 and 9 samples). Stride 60 leaves 8 padding bytes after each row of 52.
  for (const Case c : {Case{13, 11, 52, 2}, Case{13, 11, 60, 5}, Case{9, 20, 36, 4}, Case{10, 10, 40, 100}}) {
    const Bytes src = ref::randomBytes(static_cast<size_t>(c.h) * c.stride, c.w + 7 * c.r);
    // Both buffers start with the same filler, so comparing them whole also covers the row
    // padding.
    Bytes got(src.size(), 0xCD), want(src.size(), 0xCD);
    ASSERT_EQ(f_TFastMeanFilter(const_cast<uint8_t *>(src.data()), c.w, c.h, c.stride, got.data(), c.r), 0);
    // 10x10 with radius 100 is worked with radius 4.
    ref::boxMean(src.data(), want.data(), c.w, c.h, c.stride, 4, c.r == 100 ? 4 : c.r, ref::mirror);
    EXPECT_EQ(got, want) << c.w << "x" << c.h << " r " << c.r;
  }
}

// Images of one row or one column reduce the radius to 0: the mean is the pixel.
TEST(FourChannelMean, OneByNAndNByOneAreCopies) {
  for (auto [w, h] : {std::pair{1, 9}, std::pair{9, 1}}) {
    const Bytes src = ref::randomBytes(static_cast<size_t>(w) * h * 4, 11);
    Bytes dst(src.size());
    ASSERT_EQ(f_TFastMeanFilter(const_cast<uint8_t *>(src.data()), w, h, w * 4, dst.data(), 3), 0);
    EXPECT_EQ(dst, src);
  }
}

// A requested radius of 0 succeeds without writing dst, unlike a radius reduced to 0 by a thin
// image, which copies the source. f_TFastMeanFilter_gpt does copy for radius 0. Stride 12 is
// refused because four pixels need 16 bytes.
TEST(FourChannelMean, RadiusZeroAndBadArguments) {
  Bytes src(64, 200), dst(64, 1);
  EXPECT_EQ(f_TFastMeanFilter(src.data(), 4, 4, 16, dst.data(), 0), 0);
  EXPECT_EQ(dst, Bytes(64, 1));
  EXPECT_EQ(f_TFastMeanFilter(src.data(), 4, 4, 16, dst.data(), -2), ERR_INVALID_PARAM);
  EXPECT_EQ(f_TFastMeanFilter(nullptr, 4, 4, 16, dst.data(), 2), ERR_INVALID_PARAM);
  EXPECT_EQ(f_TFastMeanFilter(src.data(), 4, 4, 12, dst.data(), 2), ERR_INVALID_PARAM);
  EXPECT_EQ(dst, Bytes(64, 1));
  EXPECT_EQ(f_TFastMeanFilter_gpt(src.data(), 4, 4, 16, dst.data(), 0), 0);
  EXPECT_EQ(dst, src);
}

// On a flat image the pixel equals its mean, so the difference is 0 and lands on the offset 128.
// Alpha gets no offset and carries the mean, 77.
TEST(FourChannelMean, HighPassOfFlatImageIs128WithMeanAlpha) {
  zorv::test::Bgra img(6, 6), out(6, 6);
  img.fill(3, 90, 250, 77);
  ASSERT_EQ(f_QJ_ImgBase_HighPass_Meanfilter_FourChannel(img.data(), 6, 6, 24, out.data(), 2.5f), 0);
  for (int i = 0; i < 36; ++i) {
    const uint8_t *p = out.data() + 4 * i;
    EXPECT_EQ((std::array<int, 4>{p[0], p[1], p[2], p[3]}), (std::array<int, 4>{128, 128, 128, 77}));
  }
  // dst starts as a copy of the earlier result, so the last comparison proves that neither the
  // refused negative radius nor the accepted zero radius writes to it.
  Bytes dst(out.px);
  EXPECT_EQ(f_THighPass_Meanfilter(img.data(), 6, 6, 24, dst.data(), -1.0f), ERR_INVALID_PARAM);
  EXPECT_EQ(f_THighPass_Meanfilter(img.data(), 6, 6, 24, dst.data(), 0.0f), 0);
  EXPECT_EQ(dst, out.px);
}

// Corner pixel counted four times by edge repetition: 4*255/9 = 113.
TEST(GreyMean, EdgesRepeat) {
  Bytes src(5 * 4, 0), dst(5 * 4);
  src[0] = 255;
  ASSERT_EQ(f_QJ_ImgBase_FastMeanFilter_OneChannel(src.data(), 5, 4, dst.data(), 1), 0);
  EXPECT_EQ(dst[0], 113);
  EXPECT_EQ(dst[1], 56);  // counted twice
  // Index 5 + 1 is pixel (1, 1), whose window lies wholly inside the plane and so counts the
  // corner once.
  EXPECT_EQ(dst[5 + 1], 28);
  EXPECT_EQ(dst[2], 0);
  Bytes corner(5 * 4, 0), out(5 * 4);
  corner[19] = 255;  // bottom-right
  ASSERT_EQ(f_TFastMeanFilterOneChannel(corner.data(), 5, 4, out.data(), 1), 0);
  EXPECT_EQ(out[19], 113);
  EXPECT_EQ(out[18], 56);
  EXPECT_EQ(out[0], 0);
}

// A window wider than the plane repeats the edges as often as needed: in a
// 2x2 plane with radius 3, pixel (0,0) weighs a by 4*4, pixel (1,1) by 3*3.
TEST(GreyMean, WindowWiderThanThePlane) {
  Bytes src = {255, 0, 0, 0}, dst(4);
  ASSERT_EQ(f_TFastMeanFilterOneChannel(src.data(), 2, 2, dst.data(), 3), 0);
  EXPECT_EQ(dst, (Bytes{83, 62, 62, 46}));  // 16*255/49, 12*255/49, 9*255/49
}

// Radius 3000 on a row of two: window sums need 64 bits. Each output is
// ((r+1)*own + r*other) / (2r+1): (3001*255 + 3000*100)/6001 = 177.
TEST(GreyMean, WideSumsOnATinyPlane) {
  // One row sums to 3001*255 + 3000*100 = 1065255, and the single row is repeated 6001 times,
  // about 6.39e9 in total, which exceeds 2^32. The exact means are 177.51 and 177.49; both are cut
  // to 177, where rounding would make the first 178.
  Bytes src = {255, 100}, dst(2);
  ASSERT_EQ(f_TFastMeanFilterOneChannel(src.data(), 2, 1, dst.data(), 3000), 0);
  EXPECT_EQ(dst, (Bytes{177, 177}));
}

TEST(GreyMean, MatchesDirectWindowSums) {
  struct Case {
    int w, h, r;
  };
  // Radius 70 divides by more than 16000 (exact multiply-shift instead of the float product).
  for (const Case c : {Case{17, 12, 1}, Case{17, 12, 5}, Case{1, 15, 2}, Case{15, 1, 2}, Case{6, 5, 9}, Case{5, 3, 70},
                       Case{40, 37, 3}}) {
    const Bytes src = ref::randomBytes(static_cast<size_t>(c.w) * c.h, c.w * 3 + c.r);
    Bytes got(src.size()), want(src.size());
    ASSERT_EQ(f_TFastMeanFilterOneChannel(const_cast<uint8_t *>(src.data()), c.w, c.h, got.data(), c.r), 0);
    // The reference gets the radius unreduced: 6x5 with radius 9 really uses a 19x19 window of
    // repeated edges. Radius 70 gives 141*141 = 19881 samples.
    ref::boxMean(src.data(), want.data(), c.w, c.h, c.w, 1, c.r, ref::clampIdx);
    EXPECT_EQ(got, want) << c.w << "x" << c.h << " r " << c.r;
  }
}

TEST(GreyMean, RadiusZeroLeavesDstAndNegativeIsRefused) {
  Bytes src(12, 9), dst(12, 1);
  EXPECT_EQ(f_TFastMeanFilterOneChannel(src.data(), 4, 3, dst.data(), 0), 0);
  EXPECT_EQ(f_TFastMeanFilterOneChannel(src.data(), 4, 3, dst.data(), -1), ERR_INVALID_PARAM);
  EXPECT_EQ(dst, Bytes(12, 1));
}

// The results are odd box widths, not radii: 11 stands for radius 5. A box of width w has variance
// (w*w - 1)/12, so widths 11, 11, 13 add up to 34, close to the 36 of sigma 6.
TEST(ThreeBoxGauss, BoxWidthsForSigma) {
  struct Case {
    float sigma;
    std::array<int, 3> sizes;
  };
  for (const Case &c : {Case{1, {1, 1, 3}}, Case{2, {3, 3, 5}}, Case{6, {11, 11, 13}}, Case{10, {19, 19, 21}}}) {
    std::array<int, 3> got{};
    IM_GetBoxRadiusForGauss(c.sigma, got.data(), 3);
    EXPECT_EQ(got, c.sizes) << c.sigma;
  }
  // A count of 0 must write nothing, not even the first element.
  int untouched = -7;
  IM_GetBoxRadiusForGauss(2.0f, &untouched, 0);
  EXPECT_EQ(untouched, -7);
}

// sigma 1 gives radii 0, 0, 1: one box mean of radius 1.
TEST(ThreeBoxGauss, SigmaOneIsOneBoxMean) {
  const Bytes grey = ref::randomBytes(9 * 8, 21);
  Bytes inPlace = grey, want(grey.size());
  f_TFastMeanFilterOneChannel(const_cast<uint8_t *>(grey.data()), 9, 8, want.data(), 1);
  ASSERT_EQ(f_QJ_ImgBase_GaussFilter_3Mean_OneChannel(inPlace.data(), 9, 8, 1.0f), 0);
  EXPECT_EQ(inPlace, want);

  // Random pixels reach up to the borders, so equality also requires the four-channel chain to
  // mirror there, while the grey chain above repeats its edges.
  const Bytes bgra = ref::randomBytes(9 * 8 * 4, 22);
  Bytes four = bgra, want4(bgra.size());
  f_TFastMeanFilter(const_cast<uint8_t *>(bgra.data()), 9, 8, 36, want4.data(), 1);
  ASSERT_EQ(f_QJ_ImgBase_GaussFilter_3Mean_FourChannel(four.data(), 9, 8, 36, 1.0f), 0);
  EXPECT_EQ(four, want4);
}

TEST(ThreeBoxGauss, ChainsThreeMeansAndHighPass) {
  const Bytes grey = ref::randomBytes(40 * 30, 23);
  Bytes got = grey, a(grey.size()), b(grey.size());
  // sigma 6: radii 5, 5, 6.
  f_TFastMeanFilterOneChannel(const_cast<uint8_t *>(grey.data()), 40, 30, a.data(), 5);
  f_TFastMeanFilterOneChannel(a.data(), 40, 30, b.data(), 5);
  // The third pass may overwrite a because its input is in b by then. Each pass cuts its means to
  // bytes, so the expected bytes depend on running three separate passes.
  f_TFastMeanFilterOneChannel(b.data(), 40, 30, a.data(), 6);
  ASSERT_EQ(f_GaussFilter_3Mean_1Channel(got.data(), 40, 30, 6.0f), 0);
  EXPECT_EQ(got, a);

  zorv::test::Bgra flat(7, 7), hp(7, 7);
  flat.fill(1, 2, 3, 250);
  ASSERT_EQ(f_QJ_ImgBase_HighPass_3Mean_FourChannel(flat.data(), 7, 7, 28, hp.data(), 2.0f), 0);
  EXPECT_EQ(hp.at(6, 6)[0], 128);
  EXPECT_EQ(hp.at(6, 6)[3], 250);
  EXPECT_EQ(f_GaussFilter_3Mean_1Channel(got.data(), 40, 30, -1.0f), ERR_INVALID_PARAM);
}

// In place (dst == src) the rows wait in a ring until no window reads them.
TEST(BoxMeans, InPlaceEqualsOutOfPlace) {
  // Radius 40 exceeds half of either side: the four-channel mean reduces it, while the grey mean
  // works with the full 81-sample window and repeated edges.
  for (int r : {1, 3, 7, 40}) {
    Bytes bgra = ref::randomBytes(13 * 17 * 4, 50 + r), out4(bgra.size());
    ASSERT_EQ(f_TFastMeanFilter(bgra.data(), 13, 17, 52, out4.data(), r), 0);
    // The separate output has to be computed first, since this call overwrites its own source.
    ASSERT_EQ(f_TFastMeanFilter(bgra.data(), 13, 17, 52, bgra.data(), r), 0);
    EXPECT_EQ(bgra, out4) << r;
    Bytes grey = ref::randomBytes(19 * 11, 60 + r), out1(grey.size());
    ASSERT_EQ(f_TFastMeanFilterOneChannel(grey.data(), 19, 11, out1.data(), r), 0);
    ASSERT_EQ(f_TFastMeanFilterOneChannel(grey.data(), 19, 11, grey.data(), r), 0);
    EXPECT_EQ(grey, out1) << r;
  }
}

TEST(ThreeBoxGauss, OversizedImageLeavesDataAlone) {
  // Only 64 bytes back the huge sizes passed here, so the refusal must come before any pixel is
  // read or written. The stride 2000000000 is exactly 4 * 500000000, which leaves the image size
  // as the reason for refusal.
  Bytes tiny(64, 42);
  // Beyond the pixel limit: refused before any memory is sought.
  EXPECT_EQ(f_GaussFilter_3Mean(tiny.data(), 500000000, 100000, 2000000000, 1000.0f), ERR_INVALID_PARAM);
  EXPECT_EQ(f_GaussFilter_3Mean_1Channel(tiny.data(), 2000000000, 100000, 1000.0f), ERR_INVALID_PARAM);
  EXPECT_EQ(tiny, Bytes(64, 42));
}

}  // namespace
