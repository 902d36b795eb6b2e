// Thin-plate spline: identity and shift fits, canvas, warps, refused anchor
// sets and the LU solve.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "ZorvMakeup.h"
#include "test_util.h"

namespace {

// The tests build a CThinPlateSpline from two anchor sets, fit it into a float buffer the test
// owns, then pass that buffer back to evaluate points, fill maps or warp pixels. Buffer length
// depends on the anchor count n: 2n + 6 floats, passed on as n + 3 rows of 2. Expected values are
// mostly exact, because identity and whole-pixel shifts need no resampling. Outputs often start at
// odd values such as -1 or -9, so both a write and its absence show. The later tests run the remap
// and matrix routines alone on small inputs worked out by hand.
const std::vector<Point_2i> kAnchors = {{10, 10}, {90, 15}, {50, 70}, {20, 60}};

std::vector<Point_2i> shifted(const std::vector<Point_2i> &p, int dx, int dy) {
  std::vector<Point_2i> out(p);
  for (Point_2i &q : out) q = Point_2i{q.x + dx, q.y + dy};
  return out;
}

// The stride carries 8 spare bytes per row, so code that assumes tightly packed rows reads the
// wrong pixels. Alpha runs from 200 to 249, so a pixel left transparent black never equals a
// source pixel.
zorv::test::Bgra pattern(int w, int h) {
  zorv::test::Bgra img(w, h, w * 4 + 8);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      img.set(x, y, static_cast<uint8_t>(x * 7 + y), static_cast<uint8_t>(y * 5), static_cast<uint8_t>(x ^ y),
              static_cast<uint8_t>(200 + (x % 50)));
  return img;
}

// Compares 4 * w bytes per row and skips the padding, so the two images may have different
// strides. A failed ASSERT leaves this helper only; the calling test runs on.
void expectSamePixels(const zorv::test::Bgra &a, const zorv::test::Bgra &b) {
  ASSERT_EQ(a.w, b.w);
  ASSERT_EQ(a.h, b.h);
  for (int y = 0; y < a.h; ++y) ASSERT_EQ(0, std::memcmp(a.at(0, y), b.at(0, y), 4 * a.w)) << "row " << y;
}

struct ShiftCase {
  int dx, dy;
};
class SplineShift : public ::testing::TestWithParam<ShiftCase> {};

// Identity (0, 0) and a shift (+7, -4): points map by the shift, the canvas is
// the source frame moved by it, and the warp reproduces the source.
TEST_P(SplineShift, MapsCanvasAndWarp) {
  const ShiftCase c = GetParam();
  CThinPlateSpline tps(kAnchors, shifted(kAnchors, c.dx, c.dy));
  // Four anchors give 2 * 4 + 6 = 14 floats: an x, y pair of radial weights per anchor, then the
  // pairs of the affine part.
  std::vector<float> w(2 * kAnchors.size() + 6);
  ASSERT_EQ(0, tps.ComputeSplineCoeffs(kAnchors, shifted(kAnchors, c.dx, c.dy), 0.01f, w.data(), TPS_FORWARD));
  // None of these points is an anchor, and the last lies outside the source frame, so the fit must
  // hold between and beyond the anchors. For the shift (7, -4), (33, 44) becomes (40, 40).
  for (Point_2i p : {Point_2i{0, 0}, Point_2i{33, 44}, Point_2i{99, 79}, Point_2i{-20, 130}}) {
    const Point_2i m = tps.Interpolate(p, TPS_FORWARD, w.data(), 7, 2);
    EXPECT_EQ(p.x + c.dx, m.x);
    EXPECT_EQ(p.y + c.dy, m.y);
  }
  // With equal sets the radial weights vanish and the affine part is exact.
  if (c.dx == 0 && c.dy == 0) {
    for (size_t k = 0; k < 2 * kAnchors.size(); ++k) EXPECT_EQ(0.0f, w[k]);
  }

  const zorv::test::Bgra src = pattern(100, 80);
  const int size[2] = {100, 80};
  int canvas[2] = {-1, -1};
  // Must run before the warp: it supplies the canvas size that dst is allocated with, and the same
  // w goes on to _WarpImage.
  ASSERT_EQ(0, tps._ComputeImageCoeffs(size, canvas, 0.01f, w.data()));
  EXPECT_EQ(100, canvas[0]);
  EXPECT_EQ(80, canvas[1]);
  // Canvas pixel (0, 0) stands for this origin in target coordinates. With the shift (7, -4) the
  // source corner lands on (7, -4), which is why the warped canvas equals the source with no blank
  // border.
  EXPECT_EQ(c.dx, tps.canvasOriginX());
  EXPECT_EQ(c.dy, tps.canvasOriginY());
  // Here dst has a stride of 404 bytes against 408 for src, so each image has to be walked with
  // its own stride.
  zorv::test::Bgra dst(canvas[0], canvas[1], canvas[0] * 4 + 4);
  const int srcInfo[3] = {src.w, src.h, src.stride}, dstInfo[3] = {dst.w, dst.h, dst.stride};
  tps._WarpImage(src.data(), srcInfo, dst.data(), dstInfo, w.data());
  expectSamePixels(src, dst);
}

INSTANTIATE_TEST_SUITE_P(Cases, SplineShift, ::testing::Values(ShiftCase{0, 0}, ShiftCase{7, -4}));

TEST(ThinPlateSpline, WholeImageWarpAndMapsOfTheIdentity) {
  CThinPlateSpline tps(kAnchors, kAnchors);
  const zorv::test::Bgra src = pattern(40, 30);
  zorv::test::Bgra dst(40, 30);
  ASSERT_EQ(0, tps.WarpImage(src.data(), 40, 30, src.stride, dst.data(), dst.stride, 0.01f, TPS_BACK));
  expectSamePixels(src, dst);

  std::vector<float> w(14);
  ASSERT_EQ(0, tps.ComputeSplineCoeffs(kAnchors, kAnchors, 0.01f, w.data(), TPS_FORWARD));
  std::vector<int> mx(6, -9), my(6, -9);
  tps.ComputeMapsInt(mx.data(), my.data(), 3, 2, TPS_FORWARD, w.data(), 7, 2);
  // Maps are stored row by row, entry y * 3 + x: the last entry, index 5, belongs to (2, 1) and
  // holds 2 in mx and 1 in my.
  EXPECT_EQ((std::vector<int>{0, 1, 2, 0, 1, 2}), mx);
  EXPECT_EQ((std::vector<int>{0, 0, 0, 1, 1, 1}), my);
  // An unknown direction leaves the maps alone.
  std::vector<int> untouched(6, -9);
  tps.ComputeMapsInt(untouched.data(), untouched.data(), 3, 2, static_cast<TPS_INTERPOLATION>(2), w.data(), 7, 2);
  EXPECT_EQ(std::vector<int>(6, -9), untouched);
}

TEST(ThinPlateSpline, UnequalSetsGiveTheEmptySpline) {
  CThinPlateSpline tps(kAnchors, std::vector<Point_2i>(kAnchors.begin(), kAnchors.end() - 1));
  // An empty spline has no radial weights, so 2 * 0 + 6 = 6 floats are all that may be written.
  std::vector<float> w(6, 5.0f);
  const int size[2] = {100, 80};
  int canvas[2] = {-1, -1};
  EXPECT_EQ(ERR_INVALID_PARAM, tps._ComputeImageCoeffs(size, canvas, 0.01f, w.data()));
  EXPECT_EQ(0, canvas[0]);
  EXPECT_EQ(0, canvas[1]);
  EXPECT_EQ(std::vector<float>(6, 0.0f), w);
  const Point_2i m = tps.Interpolate_Forward_(Point_2i{31, 17}, w.data(), 3, 2);
  EXPECT_EQ(0, m.x);
  EXPECT_EQ(0, m.y);
  int out[2] = {-1, -1};
  const int in[2] = {5, 5};
  // Unlike _ComputeImageCoeffs, which clears its outputs when it refuses, getPointValue leaves the
  // caller's value in place.
  EXPECT_EQ(ERR_INVALID_PARAM, tps.getPointValue(size, in, out, 1));
  EXPECT_EQ(-1, out[0]);
}

// Anchor sets that fix no plane map are refused, in either set, and leave
// zero coefficients and an empty canvas.
TEST(ThinPlateSpline, DegenerateAnchorsAreRefused) {
  const std::vector<Point_2i> coincident = {{10, 10}, {90, 15}, {10, 10}, {20, 60}};
  // All four points lie on y = x / 2, so nothing fixes the map across that line.
  const std::vector<Point_2i> collinear = {{0, 0}, {10, 5}, {20, 10}, {-30, -15}};
  const std::vector<Point_2i> two = {{0, 0}, {10, 5}};
  const std::vector<Point_2i> good3 = {{0, 0}, {10, 5}, {3, 9}};
  struct Case {
    std::vector<Point_2i> first, second;
  } cases[] = {{coincident, kAnchors},
               {kAnchors, coincident},
               {collinear, kAnchors},
               {kAnchors, collinear},
               {two, two},
               {good3, {{0, 0}, {0, 0}, {0, 0}}}};
  for (const Case &c : cases) {
    CThinPlateSpline tps(c.first, c.second);
    // Sized from the first set, which works because both sets of each case hold equally many
    // points.
    std::vector<float> w(2 * c.first.size() + 6, 3.0f);
    const int size[2] = {64, 64};
    int canvas[2] = {-1, -1};
    EXPECT_EQ(ERR_INVALID_PARAM, tps._ComputeImageCoeffs(size, canvas, 0.01f, w.data()));
    // The OR is zero only when both sides are zero; a leftover -1 in either would show.
    EXPECT_EQ(0, canvas[0] | canvas[1]);
    EXPECT_EQ(std::vector<float>(w.size(), 0.0f), w);
  }
  // Three points off one line are enough.
  CThinPlateSpline tps(good3, good3);
  std::vector<float> w(12);
  EXPECT_EQ(0, tps.ComputeSplineCoeffs(good3, good3, 0.0f, w.data(), TPS_FORWARD));
}

TEST(ThinPlateSpline, OversizedCanvasIsRefused) {
  // A 300-fold enlargement of a 100 x 100 source would need a 30000-pixel canvas.
  const std::vector<Point_2i> small = {{0, 0}, {10, 0}, {0, 10}, {10, 10}};
  std::vector<Point_2i> big(small);
  for (Point_2i &p : big) p = Point_2i{p.x * 300, p.y * 300};
  CThinPlateSpline tps(small, big);
  std::vector<float> w(14, 1.0f);
  const int size[2] = {100, 100};
  int canvas[2] = {-1, -1};
  EXPECT_EQ(ERR_INVALID_PARAM, tps._ComputeImageCoeffs(size, canvas, 0.01f, w.data()));
  EXPECT_EQ(0, canvas[0] | canvas[1]);
  EXPECT_EQ(0, tps.canvasOriginX() | tps.canvasOriginY());
}

TEST(ThinPlateSpline, RoundingAndPointClamp) {
  // Empty spline: only the constant row counts. Coordinates round half up.
  CThinPlateSpline empty;
  struct Case {
    float in;
    int out;
  } cases[] = {{2.5f, 3}, {-2.3f, -2}, {-4.0f, -4}, {-2.5f, -2}, {-2.6f, -3}, {0.49f, 0}};
  for (const Case &c : cases) {
    // With the linear terms zero, the input point (5, 5) has no effect and the constant pair is
    // rounded directly.
    const float w[6] = {c.in, c.in, 0, 0, 0, 0};
    const Point_2i m = empty.Interpolate_Back_(Point_2i{5, 5}, w, 3, 2);
    // The results match floor(v + 0.5): -2.5 gives floor(-2.0) = -2 and -2.6 gives floor(-2.1) =
    // -3. Truncating instead of flooring would turn -4.0 into -3.
    EXPECT_EQ(c.out, m.x) << c.in;
    EXPECT_EQ(c.out, m.y) << c.in;
  }

  // A shift by (-25, +990) carries (20, 10) to (-5, 1000): clamped into 640 x 480.
  CThinPlateSpline tps(kAnchors, shifted(kAnchors, -25, 990));
  const int size[2] = {640, 480};
  // Points are flat x, y pairs and the last argument counts points, not ints. Clamping applies to
  // the mapped point: (40, -980) starts outside the frame but lands on (15, 10) and is kept.
  const int in[4] = {20, 10, 40, -980};
  int out[4];
  ASSERT_EQ(0, tps.getPointValue(size, in, out, 2));
  EXPECT_EQ((std::vector<int>{0, 479, 15, 10}), std::vector<int>(out, out + 4));
}

TEST(ThinPlateSpline, RemapOutsideIsTransparentBlack) {
  CThinPlateSpline tps;
  zorv::test::Bgra src(2, 2);
  src.fill(1, 2, 3, 4);
  zorv::test::Bgra dst(2, 1);
  // The first pixel reads (1, 1), the last valid source position; the second reads x = 2, one past
  // the edge.
  const int mx[2] = {1, 2}, my[2] = {1, 0};
  tps.ReMapInt(src.data(), 2, 2, src.stride, dst.data(), 2, 1, dst.stride, mx, my);
  EXPECT_EQ((std::vector<uint8_t>{1, 2, 3, 4, 0, 0, 0, 0}), std::vector<uint8_t>(dst.at(0, 0), dst.at(0, 0) + 8));
}

TEST(ThinPlateSplineMatrix, LuSolvesWithAndWithoutPivotSwap) {
  CThinPlateSpline m;
  // [1 2; 3 4] x = [5; 11]: the second row becomes the pivot (sign -1); rows
  // padded to 3 floats to exercise the byte steps.
  float a[6] = {1, 2, -7, 3, 4, -7};
  float b[2] = {5, 11};
  // The return value is the sign of the row permutation, not an error code, and 0 means singular.
  // Steps are in bytes: 12 is three floats. The solution replaces b.
  EXPECT_EQ(-1, m.MatLUImpl(a, 12, 2, b, 4, 1));
  EXPECT_NEAR(1.0f, b[0], 1e-5f);
  EXPECT_NEAR(2.0f, b[1], 1e-5f);

  // Diagonally dominant 3 x 3 with two right-hand sides: no swap (sign +1).
  float a3[9] = {4, 1, 0, 1, 5, 2, 0, 2, 6};
  float b3[6] = {6, 4, 17, 28, 22, 32};  // columns solved by (1, 2, 3) and (0, 4, 4)
  // Each row of b3 holds one value per right-hand side, hence the 8-byte step. The pivots stay in
  // place: 4 beats 1, then 5 - 1/4 = 4.75 beats 2.
  EXPECT_EQ(1, m.MatLUImpl(a3, 12, 3, b3, 8, 2));
  const float expect[6] = {1, 0, 2, 4, 3, 4};
  for (int i = 0; i < 6; ++i) EXPECT_NEAR(expect[i], b3[i], 1e-5f) << i;

  // With (2, 4) as pivot row, elimination leaves 2 - 0.5 * 4 = 0, so no second pivot exists.
  float singular[4] = {1, 2, 2, 4}, rhs[2] = {1, 2};
  EXPECT_EQ(0, m.MatLUImpl(singular, 8, 2, rhs, 4, 1));

  float untouched[1] = {7}, urhs[1] = {9};
  // Order 0 counts as solved with sign +1, and neither buffer is touched.
  EXPECT_EQ(1, m.MatLUImpl(untouched, 4, 0, urhs, 4, 1));
  EXPECT_EQ(7, untouched[0]);
  EXPECT_EQ(9, urhs[0]);
}

TEST(ThinPlateSplineMatrix, InvertMultiplyTransposeCopy) {
  CThinPlateSpline m;
  // The zero diagonal forces a row swap. The inverse {0, 0.25, 0.5, 0} is exact in binary, so the
  // product can be compared without a tolerance.
  const float src[4] = {0, 2, 4, 0};
  float inv[4], id[4];
  ASSERT_EQ(0, m.MatInvert(src, inv, 2, 2));
  m.MatMultiply(src, inv, id, 2, 2, 2);
  EXPECT_EQ((std::vector<float>{1, 0, 0, 1}), std::vector<float>(id, id + 4));
  EXPECT_EQ(ERR_INVALID_PARAM, m.MatInvert(src, inv, 2, 3));

  const float r[6] = {1, 2, 3, 4, 5, 6};  // 2 x 3
  float t[6];
  m.MatTranspose(r, t, 0, 3, 2);
  EXPECT_EQ((std::vector<float>{1, 4, 2, 5, 3, 6}), std::vector<float>(t, t + 6));

  float dst[9] = {};
  const float block[2] = {8, 9};
  const int past[4] = {2, 0, 2, 1};  // reaches past the right edge: nothing copied
  m.MatROICopy(dst, 3, 3, block, past);
  EXPECT_EQ(std::vector<float>(9, 0.0f), std::vector<float>(dst, dst + 9));
  // The region is x, y, width, height: column 1, row 2 starts at index 2 * 3 + 1 = 7, so the block
  // fills entries 7 and 8.
  const int inside[4] = {1, 2, 2, 1};
  m.MatROICopy(dst, 3, 3, block, inside);
  EXPECT_EQ(8, dst[7]);
  EXPECT_EQ(9, dst[8]);
}

}  // namespace
