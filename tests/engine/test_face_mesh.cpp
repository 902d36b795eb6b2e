// Mesh extension and triangulation, and the triangle table as a whole.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <set>

#include "face_fixture.h"
#include "face_mesh.h"

using namespace zorv::facemesh;

namespace {

// Runs only the point extension, so a test can check the added points, or work out expected
// triangles, apart from the meshing call. The array starts zeroed, and an entry left unwritten
// would read as 0.
std::array<int, 2 * kExtendedPointCount> extend(const std::vector<int> &pts) {
  std::array<int, 2 * kExtendedPointCount> e{};
  GetModifiedFacePoints(pts.data(), e.data());
  return e;
}

// Cross product of the edges from vertex 1 to vertices 2 and 3, which is twice the area. The sign
// gives the orientation: (0, 0), (0, 1), (1, 0) yields -1, counter-clockwise on screen with y
// pointing down.
double signedArea2(const Triangle &t) {
  return (double(t.x2) - t.x1) * (double(t.y3) - t.y1) - (double(t.x3) - t.x1) * (double(t.y2) - t.y1);
}

// The point must lie on the same side of all three edges, in either orientation. A point on an
// edge gives a zero and counts as outside, and a triangle without area contains nothing.
bool strictlyInside(const Triangle &t, double px, double py) {
  auto side = [&](double ax, double ay, double bx, double by) { return (bx - ax) * (py - ay) - (by - ay) * (px - ax); };
  const double a = side(t.x1, t.y1, t.x2, t.y2), b = side(t.x2, t.y2, t.x3, t.y3), c = side(t.x3, t.y3, t.x1, t.y1);
  return (a > 0 && b > 0 && c > 0) || (a < 0 && b < 0 && c < 0);
}

}  // namespace

// The neutral face with its outer ring meshes into 234 triangles of one
// orientation whose areas add up to the ring's box, and every sample point of
// the box lies inside exactly one of them: the table tiles the box.
TEST(FaceMesh, NeutralFaceTilesItsBox) {
  const std::vector<int> pts = zorv::test::neutralFaceWithRing();
  std::vector<Triangle> mesh(kMeshTriangleCount);
  ASSERT_EQ(f_QJ_Face_Base_GetTriangleFullFace(pts.data(), mesh.data()), 0);
  const int left = 133, top = 328, right = 994, bottom = 1185;
  double area = 0;
  for (const Triangle &t : mesh) {
    EXPECT_LT(signedArea2(t), 0);
    // Each term is negative, so subtracting adds a positive area. The vertices are whole numbers,
    // so the halves are exact in double and the sum can be compared without a tolerance: 861 * 857
    // = 737877.
    area -= signedArea2(t) / 2;
  }
  EXPECT_EQ(area, double(right - left) * (bottom - top));
  for (int y = top; y < bottom; y += 3) {
    for (int x = left; x < right; x += 3) {
      // The fractions keep samples off horizontal and vertical edges, where the strict test would
      // count neither neighbour, and still inside the box.
      const double px = x + 0.3183, py = y + 0.5772;
      int hits = 0;
      // 0 hits means a gap and 2 an overlap. The area sum alone would miss a gap balanced by an
      // overlap of the same size.
      for (const Triangle &t : mesh) hits += strictlyInside(t, px, py);
      ASSERT_EQ(hits, 1) << px << "," << py;
    }
  }
}

TEST(FaceMesh, ThirteenLandmarksBelongToNoTriangle) {
  std::set<int> unused;
  for (int i = 0; i < kExtendedPointCount; ++i) unused.insert(i);
  for (const auto &t : kMeshTriangles)
    for (int v : t) unused.erase(v);
  // Equality works both ways: these landmarks stay unused, and every other point, including all
  // those from 101 on, has at least one triangle.
  EXPECT_EQ(unused, (std::set<int>{63, 64, 65, 66, 68, 69, 71, 72, 73, 74, 87, 91, 99}));
}

TEST(FaceMesh, StoredShapeRunsAreOrderedAndSmall) {
  for (int s = 1; s <= kStoredShapeCount; ++s) {
    int previous = -1;
    // Shapes count from 1 and shape s owns the runs from start[s - 1] up to, but not including,
    // start[s].
    for (int r = kShapeRunStart[s - 1]; r < kShapeRunStart[s]; ++r) {
      const ShapeOffsetRun &run = kShapeOffsetRuns[r];
      // Starting after the previous run's last landmark keeps the runs disjoint, so no landmark
      // appears twice within a shape.
      EXPECT_GT(run.first, previous) << "shape " << s;
      EXPECT_LE(run.first, run.last);
      EXPECT_LT(run.last, kLandmarkCount);
      EXPECT_LE(std::abs(run.dx), 29);
      EXPECT_LE(std::abs(run.dy), 15);
      previous = run.last;
    }
  }
}

TEST(FaceMesh, ExtensionRules) {
  std::vector<int> p(2 * kFacePointCount, 0);
  auto set = [&](int i, int x, int y) { p[2 * i] = x, p[2 * i + 1] = y; };
  set(1, 100, 200);
  set(17, 300, 200);
  set(20, 10, 50);
  set(28, 12, 70);
  set(24, -1, 0);
  set(29, 0, 0);
  // Contour offsets of -39 and 19 from the midpoint: truncation toward zero.
  set(2, 0, 19);
  set(16, 78, -19);
  for (int i = 101; i <= 108; ++i) set(i, 1000 + i, -i);
  const auto e = extend(p);
  auto at = [&](int i) { return std::pair<int, int>(e[2 * i], e[2 * i + 1]); };
  // The midpoint of points 1 and 17 is x = 200, and a twentieth of the offset -100 is added to
  // point 1: 100 - 5 = 95. Point 134 mirrors this from 300.
  EXPECT_EQ(at(119), std::make_pair(95, 200));
  EXPECT_EQ(at(134), std::make_pair(305, 200));
  EXPECT_EQ(at(120), std::make_pair(-1, 19));   // (0 - 39) / 20 = -1, 19 / 20 = 0
  EXPECT_EQ(at(133), std::make_pair(79, -19));  // 39 / 20 = 1, -19 / 20 = 0
  // The shift rounds down, so -3 gives -1 where a division by 4 would give 0.
  EXPECT_EQ(at(113), std::make_pair(-1, 0));    // -3 >> 2
  EXPECT_EQ(at(118), std::make_pair(-1, 0));    // (-1 + 0) >> 2
  // 2 * p20 - p28 = (20 - 12, 100 - 70).
  EXPECT_EQ(at(109), std::make_pair(8, 30));
  for (int i = 101; i <= 108; ++i) EXPECT_EQ(at(i), std::make_pair(1000 + i, -i));
}

TEST(FaceMesh, TrianglesHoldTheirPointsInTableOrder) {
  const std::vector<int> pts = zorv::test::neutralFaceWithRing(0.5, 7, -3);
  const auto e = extend(pts);
  std::vector<Triangle> mesh(kMeshTriangleCount);
  f_QJ_Face_Base_GetTriangleFullFace(pts.data(), mesh.data());
  for (int k = 0; k < kMeshTriangleCount; ++k) {
    const uint8_t *t = kMeshTriangles[k];
    const Triangle expected{float(e[2 * t[0]]),     float(e[2 * t[0] + 1]), float(e[2 * t[1]]),
                            float(e[2 * t[1] + 1]), float(e[2 * t[2]]),     float(e[2 * t[2] + 1])};
    // A byte comparison also fixes the order of the six floats. It holds only while no triangle of
    // this face has coincident vertices, since those would be moved.
    EXPECT_EQ(0, std::memcmp(&mesh[k], &expected, sizeof(Triangle))) << k;
  }
  EXPECT_EQ(mesh[0].x1, float(e[2 * 101]));
  EXPECT_EQ(mesh[233].x3, float(e[2 * 81]));
}

// Landmarks that no triangle uses do not change the mesh.
TEST(FaceMesh, UnusedLandmarksHaveNoInfluence) {
  std::vector<int> a = zorv::test::neutralFaceWithRing(), b = a;
  // The same thirteen landmarks as in the table test above; the two lists must change together.
  for (int i : {63, 64, 65, 66, 68, 69, 71, 72, 73, 74, 87, 91, 99}) b[2 * i] += 37, b[2 * i + 1] -= 11;
  std::vector<Triangle> ma(kMeshTriangleCount), mb(kMeshTriangleCount);
  f_QJ_Face_Base_GetTriangleFullFace(a.data(), ma.data());
  f_QJ_Face_Base_GetTriangleFullFace(b.data(), mb.data());
  EXPECT_EQ(0, std::memcmp(ma.data(), mb.data(), sizeof(Triangle) * kMeshTriangleCount));
}

// Coincident vertices are separated by moving x one pixel, in a fixed order.
TEST(FaceMesh, CoincidentVerticesSeparate) {
  // Triangle 0 is (101, 19, 109); 109 = 2 * p20 - p28.
  struct Case {
    int p101[2], p19[2], p20[2], p28[2];
    Triangle expected;
  };
  // In the first row point 109 is 2 * (1, 1) - (0, 0) = (2, 2); in the others p20 = p28, so it
  // equals p20. In the last row V2 moves to x = 6 first, then V1, still equal to V3, moves to 6 as
  // well.
  const Case cases[] = {
      {{5, 6}, {5, 6}, {1, 1}, {0, 0}, {5, 6, 6, 6, 2, 2}},  // V1 = V2: V2 moves
      {{5, 6}, {9, 9}, {5, 6}, {5, 6}, {6, 6, 9, 9, 5, 6}},  // V1 = V3: V1 moves
      {{1, 1}, {5, 6}, {5, 6}, {5, 6}, {1, 1, 5, 6, 6, 6}},  // V2 = V3: V3 moves
      {{5, 6}, {5, 6}, {5, 6}, {5, 6}, {6, 6, 6, 6, 5, 6}},  // all three
  };
  for (const Case &c : cases) {
    // Points not set stay at the origin, so many other triangles collapse; only triangle 0 is
    // compared.
    std::vector<int> p(2 * kFacePointCount, 0);
    auto set = [&](int i, const int *v) { p[2 * i] = v[0], p[2 * i + 1] = v[1]; };
    set(101, c.p101);
    set(19, c.p19);
    set(20, c.p20);
    set(28, c.p28);
    std::vector<Triangle> mesh(kMeshTriangleCount);
    f_QJ_Face_Base_GetTriangleFullFace(p.data(), mesh.data());
    EXPECT_EQ(0, std::memcmp(&mesh[0], &c.expected, sizeof(Triangle)))
        << mesh[0].x1 << "," << mesh[0].y1 << " " << mesh[0].x2 << "," << mesh[0].y2 << " " << mesh[0].x3 << ","
        << mesh[0].y3;
  }
}
