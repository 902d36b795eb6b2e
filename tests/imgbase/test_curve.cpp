#include <gtest/gtest.h>

#include "geometry.h"

#include <climits>
#include <cmath>
#include <vector>

// Found by argument-dependent lookup for the global TIPoint.
bool operator==(const TIPoint &a, const TIPoint &b) { return a.x == b.x && a.y == b.y; }
std::ostream &operator<<(std::ostream &os, const TIPoint &p) { return os << "(" << p.x << ", " << p.y << ")"; }

namespace {

const TIPoint kSquare[4] = {{0, 0}, {100, 0}, {100, 100}, {0, 100}};

TEST(Curve, PointCount) {
  struct {
    int n;
    float step;
    int count;
  } cases[] = {{4, 0.2f, 24},  {11, 0.25f, 55}, {8, 0.2f, 48},     {3, 0.1f, 30},  {1, 0.5f, 3},
               {2, 1.0f, 4},   {2, 3.0f, 2},    {0, 0.2f, 0},      {-1, 0.2f, -1}, {4, 0.0f, -1},
               {4, -0.2f, -1}, {4, NAN, -1},    {4, INFINITY, -1}, {4, 1e-9f, -1}};
  for (const auto &c : cases) EXPECT_EQ(f_QJ_ImgBase_CurvePointCount(c.n, c.step), c.count) << c.n << " " << c.step;
}

TEST(Curve, ControlPointsAroundACorner) {
  // Triangle (0,0), (20,0), (0,10): edge midpoints (10,0), (10,5), (0,5).
  const TIPoint tri[3] = {{0, 0}, {20, 0}, {0, 10}};
  const struct {
    int k;
    CurvePoint before, after;
  } cases[] = {{0, {-3, 1}, {3, -1}}, {1, {20, -1}, {20, 1}}, {2, {3, 10}, {-3, 10}}};
  for (const auto &c : cases) {
    CurvePoint before{}, after{};
    f_CurveControls(tri, 3, c.k, &before, &after);
    EXPECT_EQ(before, c.before) << "k=" << c.k;
    EXPECT_EQ(after, c.after) << "k=" << c.k;
  }
}

TEST(Curve, MidpointsRoundTowardMinusInfinity) {
  // Midpoint of (0,0) and (-3,0) is -2; with (17,0) the mean of the two edge
  // midpoints is 3, so the control after (0,0) sits trunc(0.6 * -5) = -3 away.
  const TIPoint pts[3] = {{0, 0}, {-3, 0}, {17, 0}};
  CurvePoint before{}, after{};
  f_CurveControls(pts, 3, 0, &before, &after);
  EXPECT_EQ(before, (CurvePoint{3, 0}));
  EXPECT_EQ(after, (CurvePoint{-3, 0}));
}

TEST(Curve, SquareFirstSegment) {
  const struct {
    float step;
    std::vector<TIPoint> first;
  } cases[] = {
      {0.25f, {{0, 0}, {19, -8}, {50, -11}, {80, -8}, {100, 0}}},
      {0.2f, {{0, 0}, {14, -7}, {37, -10}, {62, -10}, {85, -7}, {100, 0}}},
  };
  for (const auto &c : cases) {
    const int m = static_cast<int>(c.first.size());
    std::vector<TIPoint> curve(4 * m);
    ASSERT_EQ(f_QJ_ImgBase_CreateCurve(kSquare, 4, curve.data(), c.step, 4 * m), 0);
    for (int i = 0; i < m; ++i) EXPECT_EQ(curve[i], c.first[i]) << "step " << c.step << " sample " << i;
    for (int j = 0; j < 4; ++j) EXPECT_EQ(curve[j * m], kSquare[j]) << "segment " << j;
  }
}

TEST(Curve, SinglePointRepeats) {
  const TIPoint p{7, -4};
  std::vector<TIPoint> curve(6, TIPoint{0, 0});
  ASSERT_EQ(f_QJ_ImgBase_CreateCurve(&p, 1, curve.data(), 0.2f, 6), 0);
  // Every sample is the point up to the float rounding of the Bezier weights,
  // which truncation can turn into one unit toward zero.
  EXPECT_EQ(curve[0], p);
  for (const TIPoint &q : curve) {
    EXPECT_TRUE(q.x == 7 || q.x == 6) << q;
    EXPECT_TRUE(q.y == -4 || q.y == -3) << q;
  }
}

TEST(Curve, CoordinatesAtTheIntRangeStayDefined) {
  // Edges spanning the whole int range: the control offsets and their
  // tripling leave the int range, so they are formed in 64 bits and samples
  // beyond it are held at its ends. Segments still start on their points.
  const TIPoint wide[4] = {{INT_MIN, INT_MIN}, {INT_MAX, INT_MIN}, {INT_MAX, INT_MAX}, {INT_MIN, INT_MAX}};
  std::vector<TIPoint> curve(24);
  ASSERT_EQ(f_QJ_ImgBase_CreateCurve(wide, 4, curve.data(), 0.2f, 24), 0);
  for (int j = 0; j < 4; ++j) EXPECT_EQ(curve[6 * j], wide[j]) << j;
  CurvePoint before{}, after{};
  f_CurveControls(wide, 4, 0, &before, &after);
  // Midpoints (-1, INT_MIN), (INT_MIN, -1), their midpoint (-2^30 - 1, -2^30 - 1).
  // The control after the corner lies 0.6 * 2^30 (as float) beyond it, outside the int range in y.
  const int64_t offset = static_cast<int64_t>(0.6f * 1073741824.0f);
  EXPECT_EQ(after, (CurvePoint{INT_MIN + offset, INT_MIN - offset}));
  // Ordinary coordinates keep their exact controls.
  f_CurveControls(kSquare, 4, 1, &before, &after);
  EXPECT_EQ(before, (CurvePoint{85, -15}));
  EXPECT_EQ(after, (CurvePoint{115, 15}));
}

TEST(Curve, RefusesBadInputWithoutWriting) {
  std::vector<TIPoint> curve(24, TIPoint{-9, -9});
  EXPECT_EQ(f_QJ_ImgBase_CreateCurve(kSquare, 4, curve.data(), 0.2f, 23), ERR_INVALID_PARAM);
  EXPECT_EQ(f_QJ_ImgBase_CreateCurve(kSquare, 4, curve.data(), 0.0f, 24), ERR_INVALID_PARAM);
  EXPECT_EQ(f_QJ_ImgBase_CreateCurve(kSquare, 4, curve.data(), NAN, 24), ERR_INVALID_PARAM);
  EXPECT_EQ(f_QJ_ImgBase_CreateCurve(kSquare, -1, curve.data(), 0.2f, 24), ERR_INVALID_PARAM);
  EXPECT_EQ(f_QJ_ImgBase_CreateCurve(nullptr, 4, curve.data(), 0.2f, 24), ERR_INVALID_PARAM);
  EXPECT_EQ(f_QJ_ImgBase_CreateCurve(kSquare, 4, nullptr, 0.2f, 24), ERR_INVALID_PARAM);
  for (const TIPoint &q : curve) EXPECT_EQ(q, (TIPoint{-9, -9}));
  EXPECT_EQ(f_QJ_ImgBase_CreateCurve(kSquare, 0, nullptr, 0.2f, 0), 0);
}

}  // namespace
