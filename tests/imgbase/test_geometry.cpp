/*
 * Checks the geometry helpers on inputs small enough to work by hand: affine maps from three
 * points or a least number of point pairs, point-in-shape and line tests, circumcircle, bounding
 * box, and number extraction from text. An affine map is six floats in row order, giving x' = m0*x
 * + m1*y + m2 and y' = m3*x + m4*y + m5. Output variables are often preset to a marker value, so
 * that a refused call can be shown to have written nothing.
 */
#include <gtest/gtest.h>

#include <climits>

#include "ZorvBase.h"

#include <array>
#include <cmath>

namespace {

using Mat = std::array<float, 6>;

void expectMat(const Mat &m, const Mat &want, float tol = 1e-5f) {
  for (int i = 0; i < 6; ++i) EXPECT_NEAR(m[i], want[i], tol) << "element " << i;
}

// ---- three-point affine map ---------------------------------------------------

TEST(AffineThreePoints, MapsSourcesOntoTargets) {
  Mat m{};
  // Targets come first, then sources. Here (0,0) goes to (10,20), which is the translation; (1,0)
  // goes to (12,20), so the x column is (2,0); (0,1) goes to (10,23), so the y column is (0,3).
  f_QJ_ImgBase_ComputeImageAffineMatrix(m.data(), 10, 20, 12, 20, 10, 23, 0, 0, 1, 0, 0, 1);
  EXPECT_EQ(m, (Mat{2, 0, 10, 0, 3, 20}));
}

TEST(AffineThreePoints, QuarterTurnAndItsInverse) {
  // (x, y) -> (-y, x): the unit points (0,0), (1,0), (0,1) go to (0,0), (0,1), (-1,0).
  Mat fwd{}, inv{};
  f_QJ_ImgBase_ComputeImageAffineMatrix(fwd.data(), 0, 0, 0, 1, -1, 0, 0, 0, 1, 0, 0, 1);
  // The same point pairs with targets and sources swapped, which must yield the inverse map.
  f_QJ_ImgBase_ComputeImageAffineMatrix(inv.data(), 0, 0, 1, 0, 0, 1, 0, 0, 0, 1, -1, 0);
  EXPECT_EQ(fwd, (Mat{0, -1, 0, 1, 0, 0}));
  EXPECT_EQ(inv, (Mat{0, 1, 0, -1, 0, 0}));
}

TEST(AffineThreePoints, CollinearSourcesLeaveMatrixUntouched) {
  // The sources (0,0), (1,1), (2,2) span no area: the determinant 1*2 - 2*1 is 0 and no unique map
  // exists. The surviving 7s are how the test sees the refusal.
  Mat m;
  m.fill(7.0f);
  f_QJ_ImgBase_ComputeImageAffineMatrix(m.data(), 1, 2, 3, 4, 5, 6, 0, 0, 1, 1, 2, 2);
  EXPECT_EQ(m, (Mat{7, 7, 7, 7, 7, 7}));
  f_QJ_ImgBase_ComputeImageAffineMatrix(nullptr, 1, 2, 3, 4, 5, 6, 0, 0, 1, 0, 0, 1);  // no crash
}

// ---- N-point similarity fit -----------------------------------------------------

constexpr float kSquare[10] = {0, 0, 10, 0, 0, 10, 10, 10, 5, 5};

// The array b holds five x,y pairs, matched by index with kSquare. The forward map takes kSquare
// to b and the inverse takes b back.
struct FitCase {
  const char *name;
  float b[10];
  Mat forward, inverse;
};

// MirrorFitIsAReflection picks the mirror row by its index 2, so new rows belong at the end. For
// "double" the centre moves from (5,5) to (10,10), and 10 - 2*5 leaves no translation.
const FitCase kFits[] = {
    {"shift", {5, -3, 15, -3, 5, 7, 15, 7, 10, 2}, {1, 0, 5, 0, 1, -3}, {1, 0, -5, 0, 1, 3}},
    {"double", {0, 0, 20, 0, 0, 20, 20, 20, 10, 10}, {2, 0, 0, 0, 2, 0}, {0.5f, 0, 0, 0, 0.5f, 0}},
    {"mirror", {0, 0, -10, 0, 0, 10, -10, 10, -5, 5}, {-1, 0, 0, 0, 1, 0}, {-1, 0, 0, 0, 1, 0}},
    {"quarter turn", {0, 0, 0, 10, -10, 0, -10, 10, -5, 5}, {0, -1, 0, 1, 0, 0}, {0, 1, 0, -1, 0, 0}},
};

TEST(AffineNPoints, KnownSimilarities) {
  for (const FitCase &c : kFits) {
    SCOPED_TRACE(c.name);
    Mat fwd{}, inv{};
    // The inverse matrix is the fourth argument and the forward one the fifth; swapping them would
    // still compile.
    ASSERT_EQ(f_QJ_ImgBase_ComputeImageNPointsAffineMatrix(kSquare, c.b, 5, inv.data(), fwd.data()), 0);
    expectMat(fwd, c.forward);
    expectMat(inv, c.inverse);
  }
}

TEST(AffineNPoints, FourPointsTurnedScaledAndMoved) {
  // B = 3 * quarter turn of A + (7, -2): (x, y) -> (-3y + 7, 3x - 2).
  const float a[8] = {0, 0, 4, 0, 4, 4, 0, 4};
  const float b[8] = {7, -2, 7, 10, -5, 10, -5, -2};
  Mat fwd{}, inv{};
  ASSERT_EQ(f_QJ_ImgBase_ComputeImageNPointsAffineMatrix(a, b, 4, inv.data(), fwd.data()), 0);
  expectMat(fwd, {0, -3, 7, 3, 0, -2});
  expectMat(inv, {0, 1.0f / 3, 2.0f / 3, -1.0f / 3, 0, 7.0f / 3});
}

TEST(AffineNPoints, MirrorFitIsAReflection) {
  Mat fwd{}, inv{};
  ASSERT_EQ(f_QJ_ImgBase_ComputeImageNPointsAffineMatrix(kSquare, kFits[2].b, 5, inv.data(), fwd.data()), 0);
  // The determinant of the linear part is -1 for a unit-scale reflection and would be +1 for a
  // rotation, so this shows that the fit may flip orientation.
  EXPECT_NEAR(fwd[0] * fwd[4] - fwd[1] * fwd[3], -1.0f, 1e-5f);
}

TEST(AffineNPoints, CentresAreTruncatedIntegers) {
  // B is A moved by (0.9, 0.9); the truncated centres of both sets are (1, 1),
  // so the fit keeps the identity with no translation.
  const float a[8] = {0, 0, 2, 0, 0, 2, 2, 2};
  const float b[8] = {0.9f, 0.9f, 2.9f, 0.9f, 0.9f, 2.9f, 2.9f, 2.9f};
  Mat fwd{}, inv{};
  // The true centre of B is (1.9, 1.9). Used without truncation it would give a translation of 0.9
  // in each direction instead of 0.
  ASSERT_EQ(f_QJ_ImgBase_ComputeImageNPointsAffineMatrix(a, b, 4, inv.data(), fwd.data()), 0);
  expectMat(fwd, {1, 0, 0, 0, 1, 0});
}

// Covers point sets without spread on either side, too few points, a NaN, and a coordinate of 3e9.
// That one exceeds the int range by itself, although the mean of its five x values, about 6e8,
// would fit.
TEST(AffineNPoints, FailuresWriteNothing) {
  const float same[10] = {3, 4, 3, 4, 3, 4, 3, 4, 3, 4};
  const float huge[10] = {0, 0, 1, 0, 0, 1, 3e9f, 0, 5, 5};
  const float nan[10] = {0, 0, 1, 0, 0, 1, NAN, 0, 5, 5};
  struct {
    const float *a, *b;
    int n, status;
  } cases[] = {
      {kSquare, same, 5, ERR_INVALID_PARAM},    {same, kSquare, 5, ERR_INVALID_PARAM},
      {kSquare, kSquare, 1, ERR_INVALID_PARAM}, {kSquare, kSquare, 0, ERR_INVALID_PARAM},
      {kSquare, huge, 5, ERR_INVALID_PARAM},    {nan, kSquare, 5, ERR_INVALID_PARAM},
      {nullptr, kSquare, 5, ERR_INVALID_PARAM},
  };
  for (const auto &c : cases) {
    Mat fwd, inv;
    fwd.fill(9.0f);
    inv.fill(9.0f);
    EXPECT_EQ(f_QJ_ImgBase_ComputeImageNPointsAffineMatrix(c.a, c.b, c.n, inv.data(), fwd.data()), c.status);
    EXPECT_EQ(fwd, (Mat{9, 9, 9, 9, 9, 9}));
    EXPECT_EQ(inv, (Mat{9, 9, 9, 9, 9, 9}));
  }
  Mat m{};
  EXPECT_EQ(f_QJ_ImgBase_ComputeImageNPointsAffineMatrix(kSquare, kSquare, 5, nullptr, m.data()), ERR_INVALID_PARAM);
}

// ---- point tests ------------------------------------------------------------------

TEST(PointTests, Triangle) {
  // Corners and edges count as inside: (5,5) lies on the slanted edge x + y = 10, while (5.5,5) is
  // just past it. The second call lists the corners in reverse, so the winding direction must not
  // matter.
  struct {
    float x, y;
    bool in;
  } cases[] = {{0, 0, true}, {10, 0, true},    {0, 10, true},     {5, 0, true},       {5, 5, true},
               {3, 3, true}, {5.5f, 5, false}, {-0.5f, 5, false}, {5, -0.01f, false}, {11, 0, false}};
  for (const auto &c : cases) {
    EXPECT_EQ(f_QJ_ImgBase_IsInTriangle(c.x, c.y, 0, 0, 10, 0, 0, 10), c.in) << c.x << "," << c.y;
    EXPECT_EQ(f_QJ_ImgBase_IsInTriangle(c.x, c.y, 0, 10, 10, 0, 0, 0), c.in) << "reversed " << c.x << "," << c.y;
  }
}

// The edges are not treated alike: for this square a point is inside when 0 < x <= 10 and 0 < y <=
// 10. Hence (10,5) is in and (0,5) is out.
TEST(PointTests, PolygonSquareEdgesAndCorners) {
  const int xs[4] = {0, 10, 10, 0}, ys[4] = {0, 0, 10, 10};
  struct {
    int x, y;
    bool in;
  } cases[] = {{5, 5, true},  {10, 5, true},  {5, 10, true},  {0, 5, false},
               {5, 0, false}, {11, 5, false}, {5, 11, false}, {-1, 5, false}};
  for (const auto &c : cases) EXPECT_EQ(f_QJ_ImgBase_IsInnerPoint(xs, ys, 4, c.x, c.y), c.in) << c.x << "," << c.y;
  EXPECT_FALSE(f_QJ_ImgBase_IsInnerPoint(xs, ys, 0, 5, 5));
  EXPECT_FALSE(f_QJ_ImgBase_IsInnerPoint(nullptr, ys, 4, 5, 5));
}

TEST(PointTests, PolygonConcave) {
  // A "U": the notch between x = 3 and 7 above y = 4 is outside.
  const int xs[8] = {0, 10, 10, 7, 7, 3, 3, 0}, ys[8] = {10, 10, 0, 0, 4, 4, 0, 0};
  // At y = 2 the outline is crossed at x = 0, 3, 7 and 10. From x = 2 three crossings lie to the
  // right, an odd number, so it is inside; from x = 5 there are two, so it is outside.
  EXPECT_TRUE(f_QJ_ImgBase_IsInnerPoint(xs, ys, 8, 5, 7));
  EXPECT_TRUE(f_QJ_ImgBase_IsInnerPoint(xs, ys, 8, 2, 2));
  EXPECT_FALSE(f_QJ_ImgBase_IsInnerPoint(xs, ys, 8, 5, 2));
}

TEST(PointTests, BelowLine) {
  // The expected answers follow the sign of dx*(y - y1) - dy*(x - x1), with y growing downwards. A
  // point on the line gives 0 and is not below; swapping the ends negates the sign.
  const int right[4] = {0, 0, 10, 0}, left[4] = {10, 0, 0, 0};
  EXPECT_TRUE(f_QJ_ImgBase_IsBelowLine(right, 5, 1));
  EXPECT_FALSE(f_QJ_ImgBase_IsBelowLine(right, 5, -1));
  EXPECT_FALSE(f_QJ_ImgBase_IsBelowLine(right, 5, 0));
  EXPECT_TRUE(f_QJ_ImgBase_IsBelowLine(left, 5, -1));  // sense turns over
  EXPECT_FALSE(f_QJ_ImgBase_IsBelowLine(nullptr, 5, 1));
}

TEST(PointTests, BelowLineWithEndsAtTheIntRange) {
  // x2 - x1 = 2^32 - 1 and y2 - y1 = -(2^32 - 1) do not fit an int.
  const int across[4] = {INT_MIN, 0, INT_MAX, 0};
  EXPECT_TRUE(f_QJ_ImgBase_IsBelowLine(across, 0, 1));
  EXPECT_FALSE(f_QJ_ImgBase_IsBelowLine(across, 0, -1));
  const int down[4] = {0, INT_MAX, 0, INT_MIN};  // dx = 0: the sign of x - x1 decides
  EXPECT_TRUE(f_QJ_ImgBase_IsBelowLine(down, 1, 0));
  EXPECT_FALSE(f_QJ_ImgBase_IsBelowLine(down, -1, 0));
}

// Coinciding points count as collinear. In the last case the cross product is about 0.001, so a
// tolerance that large would be too loose.
TEST(PointTests, CoLinear) {
  EXPECT_TRUE(f_QJ_ImgBase_IsCoLinear(0, 0, 1, 1, 2, 2));
  EXPECT_TRUE(f_QJ_ImgBase_IsCoLinear(1, 1, 1, 1, 5, -3));
  EXPECT_FALSE(f_QJ_ImgBase_IsCoLinear(0, 0, 1, 1, 2, 2.001f));
}

// ---- circumcircle and bounding box -------------------------------------------------

TEST(Circumcircle, KnownCircles) {
  // Each triangle has a right angle, so its longest side is the diameter. For (1,1), (9,1), (1,7)
  // the legs 8 and 6 give 10, hence radius 5 around the midpoint (5,4). The radius is returned
  // before the centre.
  struct {
    int p[6];
    float cx, cy, r;
  } cases[] = {
      {{0, 0, 2, 0, 0, 2}, 1, 1, std::sqrt(2.0f)}, {{-3, 0, 3, 0, 0, 3}, 0, 0, 3}, {{1, 1, 9, 1, 1, 7}, 5, 4, 5}};
  for (const auto &c : cases) {
    float r = 0, cx = 0, cy = 0;
    f_QJ_ImgBase_Cilrcumcircle3Points(c.p, &r, &cx, &cy);
    EXPECT_FLOAT_EQ(cx, c.cx);
    EXPECT_FLOAT_EQ(cy, c.cy);
    EXPECT_FLOAT_EQ(r, c.r);
  }
}

TEST(RectFromPoints, BoxAndTooFewPoints) {
  const TIPoint pts[3] = {{3, 4}, {7, 1}, {5, 9}};
  int rect[4] = {-1, -1, -1, -1};
  EXPECT_EQ(f_QJ_ImgBase_FindRectFromPoint(pts, 2, rect), ERR_INVALID_PARAM);
  EXPECT_EQ(rect[0], -1);
  ASSERT_EQ(f_QJ_ImgBase_FindRectFromPoint(pts, 3, rect), 0);
  // The result is left, top, width, height, with sizes as plain differences: 7 - 3 = 4 and 9 - 1 =
  // 8, without the extra one of an inclusive pixel count.
  EXPECT_EQ((std::array<int, 4>{rect[0], rect[1], rect[2], rect[3]}), (std::array<int, 4>{3, 1, 4, 8}));
}

// ---- key-point text ----------------------------------------------------------------

TEST(PointsFromString, RunsOfDigitsAreValues) {
  int v[4] = {-1, -1, -1, -1}, count = -1;
  ASSERT_EQ(f_QJ_ImgBase_GetPointsFromString("12, 34;5", v, 4, &count), 0);
  EXPECT_EQ(count, 3);
  EXPECT_EQ((std::array<int, 4>{v[0], v[1], v[2], v[3]}), (std::array<int, 4>{12, 34, 5, -1}));
  // A minus sign is just another separator, so values are never negative, and a leading zero does
  // not switch to octal: 08 reads as 8.
  ASSERT_EQ(f_QJ_ImgBase_GetPointsFromString("-7x08", v, 4, &count), 0);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(v[0], 7);
  EXPECT_EQ(v[1], 8);
}

TEST(PointsFromString, EmptyTextWritesNothing) {
  int v[1] = {-1}, count = -1;
  ASSERT_EQ(f_QJ_ImgBase_GetPointsFromString("", v, 1, &count), 0);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(v[0], -1);
}

// The count reports how many values the text holds, not how many were stored. A caller can
// therefore ask with a null array and capacity 0, allocate, and call again.
TEST(PointsFromString, BoundedByCapacity) {
  int v[3] = {-1, -1, -1}, count = -1;
  ASSERT_EQ(f_QJ_ImgBase_GetPointsFromString("1 2 3 4", v, 2, &count), 0);
  EXPECT_EQ(count, 4);  // more values in the text than room
  EXPECT_EQ(v[0], 1);
  EXPECT_EQ(v[1], 2);
  EXPECT_EQ(v[2], -1);
  ASSERT_EQ(f_QJ_ImgBase_GetPointsFromString("10 20 30", nullptr, 0, &count), 0);  // count only
  EXPECT_EQ(count, 3);
}

TEST(PointsFromString, BadArguments) {
  int v[2] = {-1, -1}, count = -1;
  EXPECT_EQ(f_QJ_ImgBase_GetPointsFromString(nullptr, v, 2, &count), ERR_INVALID_PARAM);
  EXPECT_EQ(f_QJ_ImgBase_GetPointsFromString("1", v, -1, &count), ERR_INVALID_PARAM);
  // A null array is accepted only together with capacity 0; with room claimed for two values it is
  // refused, and the count keeps its old value.
  EXPECT_EQ(f_QJ_ImgBase_GetPointsFromString("1", nullptr, 2, &count), ERR_INVALID_PARAM);
  EXPECT_EQ(count, -1);
  EXPECT_EQ(v[0], -1);
}

}  // namespace
