// Moving-least-squares grid warp: copies, shifts, exact nodes, truncation,
// grid steps and refused input.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "ZorvMakeup.h"
#include "test_util.h"

namespace {

zorv::test::Bgra pattern(int w, int h) {
  zorv::test::Bgra img(w, h, w * 4 + 12);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      img.set(x, y, static_cast<uint8_t>(x * 11 + y * 3), static_cast<uint8_t>(y * 17), static_cast<uint8_t>(x * y),
              static_cast<uint8_t>(x * 29));
  return img;
}

int warp(const zorv::test::Bgra &src, zorv::test::Bgra &dst, const std::vector<int> &a, const std::vector<int> &b,
         double alpha, int grid, int preScale = 0) {
  return f_TMLSImagewarpping(src.data(), src.w, src.h, src.stride, dst.data(), dst.w, dst.h, dst.stride, a.data(),
                             b.data(), static_cast<int>(a.size() / 2), alpha, preScale, grid);
}

// Without displacement each pixel is copied, but the last column and row
// repeat the source's second-to-last ones (samples stay below size - 1).
TEST(MlsWarp, NoDisplacementCopiesWithEdgeRepeat) {
  const zorv::test::Bgra src = pattern(7, 5);
  const std::vector<int> none;
  const std::vector<int> one = {3, 2}, oneB = {1, 1};
  const std::vector<int> a = {1, 1, 5, 3, 2, 4}, b = {2, 1, 4, 4, 1, 3};
  struct Case {
    const std::vector<int> &a, &b;
    double alpha;
  } cases[] = {{none, none, 1.0}, {one, oneB, 1.0}, {a, b, 0.0}};
  for (const Case &c : cases) {
    zorv::test::Bgra dst(7, 5, 7 * 4 + 4, 0xEE);
    ASSERT_EQ(0, warp(src, dst, c.a, c.b, c.alpha, 3));
    for (int y = 0; y < 5; ++y)
      for (int x = 0; x < 7; ++x)
        ASSERT_EQ(0, std::memcmp(dst.at(x, y), src.at(x < 6 ? x : 5, y < 4 ? y : 3), 4)) << x << "," << y;
    EXPECT_EQ(0xEE, dst.at(6, 4)[4]);  // row padding untouched
  }
}

// B = A + (3, 0): the content moves 3 pixels right; the first columns sample
// column 0. The displacement is -3 up to rounding, so allow one step.
TEST(MlsWarp, ConstantShift) {
  zorv::test::Bgra src(20, 12);
  for (int y = 0; y < 12; ++y)
    for (int x = 0; x < 20; ++x) src.set(x, y, static_cast<uint8_t>(x * 10), 7, static_cast<uint8_t>(y * 20), 255);
  const std::vector<int> a = {2, 2, 15, 3, 8, 9, 4, 10, 17, 8};
  std::vector<int> b(a);
  for (size_t k = 0; k < b.size(); k += 2) b[k] += 3;
  zorv::test::Bgra dst(20, 12);
  ASSERT_EQ(0, warp(src, dst, a, b, 1.0, 4));
  for (int y = 0; y < 11; ++y)
    for (int x = 0; x < 19; ++x) {
      const int sx = x < 3 ? 0 : x - 3;
      EXPECT_LE(std::abs(dst.at(x, y)[0] - sx * 10), 1) << x << "," << y;
      EXPECT_LE(std::abs(dst.at(x, y)[2] - y * 20), 1) << x << "," << y;
    }
}

// A grid node on a destination point takes its source point exactly; between
// nodes the sample position is interpolated and the sample truncated.
TEST(MlsWarp, NodeOnControlPointAndTruncation) {
  zorv::test::Bgra src(4, 2);
  src.fill(0, 0, 0, 0);
  src.set(1, 0, 127, 255, 10, 1);
  src.set(2, 0, 128, 0, 11, 2);
  // Nodes of a 3 x 2 destination with step 2: x in {0, 2}, y in {0, 1}.
  const std::vector<int> b = {0, 0, 2, 0, 0, 1, 2, 1};
  const std::vector<int> a = {1, 0, 2, 0, 1, 1, 2, 1};  // node x = 0 shifts by +1
  zorv::test::Bgra dst(3, 2);
  ASSERT_EQ(0, warp(src, dst, a, b, 1.0, 2));
  EXPECT_EQ(0, std::memcmp(dst.at(0, 0), src.at(1, 0), 4));
  // Column 1: displacement 0.5, sample at 1.5: (127 + 128) / 2 = 127.5 -> 127,
  // (255 + 0) / 2 -> 127, (10 + 11) / 2 -> 10, (1 + 2) / 2 -> 1.
  EXPECT_EQ((std::vector<uint8_t>{127, 127, 10, 1}), std::vector<uint8_t>(dst.at(1, 0), dst.at(1, 0) + 4));
}

// A step below 1 counts as 1; a step larger than the image leaves only the
// corner nodes.
TEST(MlsWarp, GridSteps) {
  const zorv::test::Bgra src = pattern(9, 6);
  const std::vector<int> a = {1, 1, 7, 2, 4, 5, 2, 4}, b = {2, 1, 6, 3, 4, 4, 1, 4};
  zorv::test::Bgra one(9, 6), zero(9, 6), negative(9, 6);
  ASSERT_EQ(0, warp(src, one, a, b, 1.0, 1));
  ASSERT_EQ(0, warp(src, zero, a, b, 1.0, 0));
  ASSERT_EQ(0, warp(src, negative, a, b, 1.0, -5));
  EXPECT_EQ(one.px, zero.px);
  EXPECT_EQ(one.px, negative.px);

  // Steps of 9 and 100 both leave the corner nodes (0, 8) x (0, 5) and one cell.
  zorv::test::Bgra wide(9, 6), corners(9, 6);
  ASSERT_EQ(0, warp(src, wide, a, b, 1.0, 100));
  ASSERT_EQ(0, warp(src, corners, a, b, 1.0, 9));
  EXPECT_EQ(wide.px, corners.px);
  EXPECT_NE(one.px, wide.px);
}

// All destination points at one place: no similarity to fit; the warp stays
// finite and shifts by the weighted centres.
TEST(MlsWarp, CoincidentDestinationPoints) {
  zorv::test::Bgra src(10, 10);
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 10; ++x) src.set(x, y, static_cast<uint8_t>(x * 20), static_cast<uint8_t>(y * 20), 0, 255);
  const std::vector<int> a = {3, 4, 5, 4}, b = {6, 6, 6, 6};
  zorv::test::Bgra dst(10, 10);
  ASSERT_EQ(0, warp(src, dst, a, b, 1.0, 3));
  // Away from (6, 6) the shift is (4, 4) - (6, 6) = (-2, -2).
  EXPECT_EQ(40, dst.at(4, 2)[0]);
  EXPECT_EQ(0, dst.at(4, 2)[1]);
}

TEST(MlsWarp, PreScaleKeepsEqualBoxes) {
  const zorv::test::Bgra src = pattern(8, 8);
  const std::vector<int> a = {1, 1, 6, 2, 3, 6}, b = {2, 1, 7, 2, 4, 6};
  zorv::test::Bgra plain(8, 8), scaled(8, 8);
  ASSERT_EQ(0, warp(src, plain, a, b, 1.0, 2, 0));
  ASSERT_EQ(0, warp(src, scaled, a, b, 1.0, 2, 1));
  EXPECT_EQ(plain.px, scaled.px);  // equal box areas: r = 1
}

TEST(MlsWarp, RefusedInputLeavesDestination) {
  const zorv::test::Bgra src = pattern(6, 6);
  const int pts[4] = {1, 1, 2, 2};
  zorv::test::Bgra dst(6, 6, 0, 0x5A);
  const std::vector<uint8_t> before = dst.px;
  unsigned char *d = dst.data();
  const unsigned char *s = src.data();
  const int st = src.stride, dt = dst.stride;
  EXPECT_EQ(ERR_INVALID_PARAM, f_TMLSImagewarpping(nullptr, 6, 6, st, d, 6, 6, dt, pts, pts, 2, 1.0, 0, 2));
  EXPECT_EQ(ERR_INVALID_PARAM, f_TMLSImagewarpping(s, 6, 6, st, nullptr, 6, 6, dt, pts, pts, 2, 1.0, 0, 2));
  EXPECT_EQ(ERR_INVALID_PARAM, f_TMLSImagewarpping(s, 0, 6, st, d, 6, 6, dt, pts, pts, 2, 1.0, 0, 2));
  EXPECT_EQ(ERR_INVALID_PARAM, f_TMLSImagewarpping(s, 6, 6, 20, d, 6, 6, dt, pts, pts, 2, 1.0, 0, 2));
  EXPECT_EQ(ERR_INVALID_PARAM, f_TMLSImagewarpping(s, 6, 6, st, d, 6, 6, 20, pts, pts, 2, 1.0, 0, 2));
  EXPECT_EQ(ERR_INVALID_PARAM, f_TMLSImagewarpping(s, 6, 6, st, d, 6, 6, dt, nullptr, pts, 2, 1.0, 0, 2));
  EXPECT_EQ(ERR_INVALID_PARAM, f_TMLSImagewarpping(s, 6, 6, st, d, 6, 6, dt, pts, pts, -1, 1.0, 0, 2));
  EXPECT_EQ(ERR_INVALID_PARAM, f_TMLSImagewarpping(s, 6, 6, st, d, 6, 6, dt, pts, pts, 2, 0.0 / 0.0, 0, 2));
  EXPECT_EQ(0, f_TMLSImagewarpping(s, 6, 6, st, d, 0, 6, dt, pts, pts, 2, 1.0, 0, 2));
  EXPECT_EQ(before, dst.px);
  // A one-pixel source is sampled without reaching outside it.
  zorv::test::Bgra tiny(1, 1);
  tiny.fill(9, 8, 7, 6);
  ASSERT_EQ(0, f_TMLSImagewarpping(tiny.data(), 1, 1, 4, d, 6, 6, dt, pts, pts, 2, 1.0, 0, 2));
  EXPECT_EQ(0, std::memcmp(dst.at(5, 5), tiny.data(), 4));
}

}  // namespace
