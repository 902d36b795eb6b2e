// Big eyes (elliptical magnifying warp) and eye light, on hand-made images.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "ZorvAI.h"
#include "effects/eyes.h"
#include "../skin_test_util.h"
#include "engine_test_util.h"
#include "face_effects_util.h"
#include "scripted_factory.h"

namespace {

using zorv::test::Bgra;

using ft::Box;
using ft::changedBox;

// Padding bytes beyond each row stay as they were too.
bool paddingKept(const Bgra &a, const Bgra &b) {
  // The bounds come from a alone, so b needs at least its height and stride. With tight rows
  // (stride = 4 w) the inner loop has no bytes to compare and the answer is true.
  for (int y = 0; y < a.h; ++y)
    for (int i = a.w * 4; i < a.stride; ++i)
      if (a.px[size_t(y) * a.stride + i] != b.px[size_t(y) * b.stride + i]) return false;
  return true;
}

// Warp eye: corner A, upper lid, corner B, lower lid.
std::vector<int> warpEye(int cx, int cy, int halfWidth, int halfHeight) {
  // Eight ints as x, y pairs, so point p sits at 2 p and 2 p + 1. Half sizes 30 and 10 put the
  // corners 60 apart and the lids 20 apart.
  return {cx - halfWidth, cy, cx, cy - halfHeight, cx + halfWidth, cy, cx, cy + halfHeight};
}

// The warp as written out plainly: a copy of the whole frame, every pixel of
// the box sampled from it.
void referenceWarp(Bgra &img, const int *eye, int radius, int strength) {
  // The loop below writes into img, so every sample has to come from an untouched copy; reading
  // img would pick up neighbours that are already warped.
  const Bgra copy = img;
  // Distances are cut to whole pixels, and every later size is integer arithmetic on them, so
  // rounding here instead would shift the semi-axes.
  auto dist = [&](int p, int q) {
    const double dx = eye[2 * p] - eye[2 * q], dy = eye[2 * p + 1] - eye[2 * q + 1];
    return static_cast<int>(std::sqrt(static_cast<float>(dx * dx + dy * dy)));
  };
  const int e = dist(0, 2), hh = dist(1, 3);
  // Only a negative radius means "take half the eye width"; 0 is a real radius and stays 0.
  if (radius < 0) radius = e / 2;
  // The centre takes x from the two corners and y from the two lids, so a tilted corner line does
  // not move it vertically.
  const int cx = (eye[0] + eye[4]) >> 1, cy = (eye[3] + eye[7]) >> 1;
  // The minimums keep tiny eyes workable and the divisors rx * rx and ry * ry above zero: corners
  // 6 px apart give 2 * 6 / 3 = 4, raised to 8.
  const int rx = std::max(2 * e / 3, 8), ry = std::max(hh / 2 + radius, 5);
  // The ends are exclusive. Inside the image that drops only cx + rx, where d is at least 1 and
  // nothing would move; when clipped to w - 1 or h - 1, the last column or row keeps its pixels.
  const int xEnd = cx + rx < img.w ? cx + rx : img.w - 1, yEnd = cy + ry < img.h ? cy + ry : img.h - 1;
  // Strength 100 gives k = 0.2 and -80 gives -0.16; the sign decides between magnifying and
  // shrinking.
  const float k = static_cast<float>(strength * 0.002);
  for (int y = std::max(cy - ry, 0); y < yEnd; ++y)
    for (int x = std::max(cx - rx, 0); x < xEnd; ++x) {
      // The squared distance in units of the semi-axes: 0 at the centre, 1 on the rim. With rx =
      // 40, 10 px to the right gives 100 / 1600 = 0.0625.
      const float d =
          float((x - cx) * (x - cx)) * (1.0f / float(rx * rx)) + float((y - cy) * (y - cy)) * (1.0f / float(ry * ry));
      if (d > 1.0f) continue;
      // A positive k makes scale less than 1, so a pixel reads nearer the centre and the eye
      // grows. On the rim scale is 1, which joins the warp to the untouched surroundings without a
      // step. Strength 700 gives k = 1.4 and scale -0.4 at the centre, so pixels near it read from
      // the opposite side.
      const float scale = (1.0f - d) * (-k) + 1.0f;
      const float sx = std::clamp(float(x - cx) * scale + float(cx), 0.0f, float(img.w - 1));
      const float sy = std::clamp(float(y - cy) * scale + float(cy), 0.0f, float(img.h - 1));
      // The cell index stops at w - 2 and h - 2 so that the right and lower neighbours exist. At
      // sx = w - 1 the fraction becomes 1, and its weight of 16384 picks the last column exactly.
      const int ix = std::clamp(int(std::floor(sx)), 0, img.w - 2), iy = std::clamp(int(std::floor(sy)), 0, img.h - 2);
      const int fx = int((sx - float(ix)) * 16384.0f), fy = int((sy - float(iy)) * 16384.0f);
      for (int c = 0; c < 3; ++c) {
        const int p00 = copy.at(ix, iy)[c], p10 = copy.at(ix + 1, iy)[c];
        const int p01 = copy.at(ix, iy + 1)[c], p11 = copy.at(ix + 1, iy + 1)[c];
        // Each blend shifts right by 14 and so rounds down, first along x, then along y. The tests
        // compare bytes, so the order and the rounding both count.
        const int top = p00 + (((p10 - p00) * fx) >> 14), bottom = p01 + (((p11 - p01) * fx) >> 14);
        img.at(x, y)[c] = uint8_t(top + (((bottom - top) * fy) >> 14));
      }
    }
}

TEST(EyeWarp, SamplesTowardTheCentreByTheEllipseFormula) {
  // Corners 60 apart: rx = 40; lids 20 apart with radius 30: ry = 40.
  Bgra img(200, 200);
  // The other rows stay flat. On row cy the vertical offset is 0, so fy is 0 and none of the flat
  // colour mixes into the checked pixels.
  img.fill(50, 60, 70);
  const int cx = 100, cy = 100;
  for (int x = 0; x < img.w; ++x) img.set(x, cy, uint8_t(x * 16), uint8_t(255 - x), uint8_t(x * 3));
  const Bgra before = img;
  const std::vector<int> eye = warpEye(cx, cy, 30, 10);
  ASSERT_EQ(zorvai::FaceEyeWarp(img.data(), img.w, img.h, img.stride, eye.data(), nullptr, 30, 100), 0);
  // K = 0.2: the centre samples itself; 10 px right (d = 0.0625) samples
  // 8.125 px right, fx = 2048.
  EXPECT_TRUE(std::equal(img.at(cx, cy), img.at(cx, cy) + 4, before.at(cx, cy)));
  for (int c = 0; c < 3; ++c) {
    const int a = before.at(cx + 8, cy)[c], b = before.at(cx + 9, cy)[c];
    // In channel 0, x * 16 wraps to 192 at x = 108 and 208 at x = 109, giving 192 + (16 * 2048 >>
    // 14) = 194. Channel 1 falls from 147 to 146, and the shift of a negative product rounds down,
    // giving 146.
    EXPECT_EQ(img.at(cx + 10, cy)[c], a + (((b - a) * 2048) >> 14)) << c;
  }
  EXPECT_EQ(img.at(cx + 10, cy)[3], before.at(cx + 10, cy)[3]);
}

// The eye's half sizes and radius go in; rx and ry are the semi-axes expected from them, max(2 E /
// 3, 8) and max(H / 2 + radius, 5) for corner distance E and lid distance H.
struct ReachCase {
  int halfWidth, halfHeight, radius;
  int rx, ry;
};
class EyeWarpReach : public ::testing::TestWithParam<ReachCase> {};

// The changed pixels reach exactly as far as the semi-axes allow.
TEST_P(EyeWarpReach, SemiAxesWithTheirMinimums) {
  const ReachCase c = GetParam();
  Bgra img = zorv::test::patterned(120, 120);
  const Bgra before = img;
  const std::vector<int> eye = warpEye(60, 60, c.halfWidth, c.halfHeight);
  // Strength 400 (k = 0.8) shifts even the pixel next to the rim by more than 1 px: for rx = 8, 7
  // px out samples about 5.7 px out. A weak warp could leave the outermost pixels looking
  // unchanged.
  ASSERT_EQ(zorvai::FaceEyeWarp(img.data(), img.w, img.h, img.stride, eye.data(), nullptr, c.radius, 400), 0);
  const Box box = changedBox(before, img);
  // On the rim scale is 1, so the last pixel that can change lies one px inside it: rx = 40 around
  // 60 gives 21 to 99.
  EXPECT_EQ(box.x0, 60 - c.rx + 1);
  EXPECT_EQ(box.x1, 60 + c.rx - 1);
  EXPECT_EQ(box.y0, 60 - c.ry + 1);
  EXPECT_EQ(box.y1, 60 + c.ry - 1);
}

INSTANTIATE_TEST_SUITE_P(Cases, EyeWarpReach,
                         ::testing::Values(ReachCase{3, 4, 0, 8, 5},      // 6-px eye: rx = 8, ry = 4 / 2 -> 5
                                           ReachCase{15, 1, 0, 20, 5},    // height 2, radius 0: ry = 5
                                           ReachCase{15, 1, -1, 20, 16},  // radius < 0: half the eye width
                                           ReachCase{30, 10, 30, 40, 40}));

TEST(EyeWarp, MatchesTheWholeFrameVersionIncludingEdgesAndShrinking) {
  struct Case {
    int cx, cy, hw, hh, radius, strength;
  };
  // The cases cover the middle, eyes cut by the corners of the image, shrinking, and a strength
  // that turns the scale negative. The last has rx = 26 around x = -30, which ends at -4, so no
  // column is touched.
  const Case cases[] = {{80, 60, 20, 8, -1, 80},  {3, 4, 20, 8, -1, 80},     {155, 115, 25, 10, 12, 100},
                        {80, 60, 20, 8, -1, -80}, {2, 117, 25, 10, 0, -100}, {80, 60, 30, 12, 5, 700},
                        {-30, 60, 20, 8, -1, 80}};
  for (const Case &c : cases) {
    // Each row has 12 padding bytes, and px holds the whole buffer, so the comparison below also
    // catches writes beyond a row's pixels.
    Bgra img = zorv::test::patterned(160, 120, 160 * 4 + 12);
    Bgra ref = img;
    const std::vector<int> eye = warpEye(c.cx, c.cy, c.hw, c.hh);
    ASSERT_EQ(zorvai::FaceEyeWarp(img.data(), img.w, img.h, img.stride, eye.data(), nullptr, c.radius, c.strength), 0);
    referenceWarp(ref, eye.data(), c.radius, c.strength);
    EXPECT_EQ(img.px, ref.px) << c.cx << "," << c.cy << " strength " << c.strength;
  }
}

TEST(EyeWarp, ZeroStrengthAndCoincidentCornersChangeNothing) {
  Bgra img = zorv::test::patterned(64, 64);
  const Bgra before = img;
  const std::vector<int> eye = warpEye(32, 32, 10, 4);
  EXPECT_EQ(zorvai::FaceEyeWarp(img.data(), img.w, img.h, img.stride, eye.data(), nullptr, -1, 0), 0);
  // Corner distance 0 has to stop the warp before the minimums apply; otherwise the semi-axes
  // would become 8 and 5 and the pixels would move.
  const std::vector<int> dot = warpEye(32, 32, 0, 4);
  EXPECT_EQ(zorvai::FaceEyeWarp(img.data(), img.w, img.h, img.stride, dot.data(), nullptr, -1, 100), 0);
  EXPECT_EQ(img.px, before.px);
  EXPECT_EQ(zorvai::FaceEyeWarp(nullptr, 64, 64, 256, eye.data(), nullptr, -1, 100), ERR_INVALID_PARAM);
  EXPECT_EQ(zorvai::FaceEyeWarp(img.data(), img.w, img.h, img.stride, nullptr, nullptr, -1, 100), ERR_INVALID_PARAM);
}

TEST(EyeWarp, PointsInsideTheEllipseMoveOutward) {
  Bgra img = zorv::test::patterned(120, 120);
  const std::vector<int> eye = warpEye(60, 60, 30, 10);  // rx = ry = 40 with radius 30
  // Twelve x, y pairs, updated in place. Pixels sample with 1 - (1 - d) K while points move with 1
  // + (1 - d) K: reading nearer the centre pushes the visible content outward, and the points have
  // to follow it.
  std::vector<int> pts(24, 0);
  pts[0] = 70;
  pts[1] = 60;  // d = 0.0625: moves to 60 + 10 * (1 + 0.9375 * 0.2) = 71.875 -> 71
  pts[2] = 100;
  pts[3] = 60;  // d = 1: scale 1
  pts[4] = 110;
  pts[5] = 60;  // outside: unchanged
  for (int i = 3; i < 12; ++i) {
    pts[2 * i] = 60;
    pts[2 * i + 1] = 60;
  }  // the centre stays
  ASSERT_EQ(zorvai::FaceEyeWarp(img.data(), img.w, img.h, img.stride, eye.data(), pts.data(), 30, 100), 0);
  // 71.875 is cut, not rounded to 72.
  EXPECT_EQ(pts[0], 71);
  EXPECT_EQ(pts[2], 100);
  EXPECT_EQ(pts[4], 110);
  EXPECT_EQ(pts[6], 60);
}

// A face record whose eye points are set; every other landmark is 0.
std::vector<int> faceWithEyes(int axc, int bxc, int cy, int halfA, int halfB) {
  // Landmark k sits at 2 k and 2 k + 1. Eye A uses 39, 42, 45, 48 and eye B 51, 54, 57, 60, each
  // as corner, upper lid, corner, lower lid.
  std::vector<int> f(205, 0);
  auto set = [&](int k, int x, int y) {
    f[2 * k] = x;
    f[2 * k + 1] = y;
  };
  set(39, axc - halfA, cy);
  set(42, axc, cy - 5);
  set(45, axc + halfA, cy);
  set(48, axc, cy + 5);
  set(51, bxc - halfB, cy);
  set(54, bxc, cy - 5);
  set(57, bxc + halfB, cy);
  set(60, bxc, cy + 5);
  return f;
}

TEST(BigEye, StrengthIsEightTenthsAndTheLargerEyeSetsTheRadius) {
  // Eyes 40 and 30 px wide: radius 20 for both.
  const std::vector<int> face = faceWithEyes(50, 120, 60, 20, 15);
  // The same points as in the record, in the order the warp takes. The narrower eye alone would
  // give a radius of 15, so passing 20 for both tells a shared radius from one per eye.
  const int eyeA[8] = {30, 60, 50, 55, 70, 60, 50, 65}, eyeB[8] = {105, 60, 120, 55, 135, 60, 120, 65};
  // 8 s / 10 is cut toward zero, so s = 1 gives strength 0 and the photo has to stay as it was.
  for (const auto &[s, strength] : {std::pair{50, 40}, std::pair{-50, -40}, std::pair{100, 80}, std::pair{1, 0}}) {
    Bgra img = zorv::test::patterned(170, 120), ref = img;
    ASSERT_EQ(zorvai::BigEye(img.data(), img.w, img.h, img.stride, face.data(), s), 0);
    // The two boxes, x = 50 -+ 26 and 120 -+ 20, do not meet, so neither warp samples pixels the
    // other has changed.
    zorvai::FaceEyeWarp(ref.data(), ref.w, ref.h, ref.stride, eyeA, nullptr, 20, strength);
    zorvai::FaceEyeWarp(ref.data(), ref.w, ref.h, ref.stride, eyeB, nullptr, 20, strength);
    EXPECT_EQ(img.px, ref.px) << s;
  }
}

TEST(BigEye, DegenerateRecordsChangeNothing) {
  Bgra img = zorv::test::patterned(64, 64, 64 * 4 + 8);
  const Bgra before = img;
  const std::vector<int> zero(205, 0);
  EXPECT_EQ(zorvai::BigEye(img.data(), img.w, img.h, img.stride, zero.data(), 100), 0);
  std::vector<int> far = faceWithEyes(-500, 900, -700, 20, 20);
  EXPECT_EQ(zorvai::BigEye(img.data(), img.w, img.h, img.stride, far.data(), -100), 0);
  EXPECT_EQ(img.px, before.px);
  EXPECT_EQ(zorvai::BigEye(img.data(), img.w, img.h, img.stride, nullptr, 50), ERR_INVALID_PARAM);
}

// A 12-point eye contour, corners 0 and 6 at (cx -+ 60, cy), flat top and
// bottom 60 px away: the centre's 61 x 61 box-mean window lies inside it.
std::vector<int> wideEye(int cx, int cy) {
  // The points run from corner 0 along one flat side to corner 6 and back along the other, so the
  // outline closes without crossing itself.
  const int p[12][2] = {{-60, 0}, {-50, -60}, {-25, -60}, {0, -60}, {25, -60}, {50, -60},
                        {60, 0},  {50, 60},   {25, 60},   {0, 60},  {-25, 60}, {-50, 60}};
  std::vector<int> v;
  for (const auto &q : p) {
    v.push_back(cx + q[0]);
    v.push_back(cy + q[1]);
  }
  return v;
}

TEST(EyeLight, FullWeightGivesTheRaisedCurve) {
  const std::vector<int> eye = wideEye(100, 100);
  struct Case {
    int in, s, out;
  };
  // curve(x) = min(5 * base(x) / 4, 255): base(128) = 145 -> 181;
  // base(192) = 203 -> 253; base(193) = 204 -> 255. s = 50 goes halfway.
  const Case cases[] = {{128, 100, 181}, {192, 100, 253}, {193, 100, 255},
                        {0, 100, 0},     {255, 100, 255}, {128, 50, (181 * 64 + 128 * 64) >> 7},
                        {128, 250, 181}};
  // The image is one flat grey, so the result at the centre depends only on the curve and s. s =
  // 50 weighs both sides by 64 of 128: (181 + 128) * 64 >> 7 = 154. s = 250 acts like 100.
  for (const Case &c : cases) {
    Bgra img(200, 200);
    img.fill(uint8_t(c.in), uint8_t(c.in), uint8_t(c.in), 77);
    ASSERT_EQ(zorvai::FaceEyeLight(img.data(), img.w, img.h, img.stride, eye.data(), c.s), 0);
    EXPECT_EQ(img.at(100, 100)[0], c.out) << c.in << " s " << c.s;
    EXPECT_EQ(img.at(100, 100)[2], c.out);
    EXPECT_EQ(img.at(100, 100)[3], 77);
  }
}

TEST(EyeLight, ChangesOnlyTheBoxAroundTheEye) {
  // E = 120, L = 90: the box runs from 10 to 189 (exclusive) in x and y.
  const std::vector<int> eye = wideEye(100, 100);
  Bgra img = zorv::test::patterned(260, 240, 260 * 4 + 4);
  const Bgra before = img;
  ASSERT_EQ(zorvai::FaceEyeLight(img.data(), img.w, img.h, img.stride, eye.data(), 100), 0);
  const Box box = changedBox(before, img);
  ASSERT_FALSE(box.empty());
  // These are limits, not exact ends: the light may fade out before the edge of the box.
  EXPECT_GE(box.x0, 10);
  EXPECT_LE(box.x1, 189);
  EXPECT_GE(box.y0, 10);
  EXPECT_LE(box.y1, 189);
  EXPECT_TRUE(paddingKept(before, img));
  for (int y = 0; y < img.h; ++y)
    for (int x = 0; x < img.w; ++x) ASSERT_EQ(img.at(x, y)[3], before.at(x, y)[3]);
}

TEST(EyeLight, DegenerateOrOffImageContoursChangeNothing) {
  Bgra img = zorv::test::patterned(80, 80);
  const Bgra before = img;
  std::vector<int> dot(24, 40);  // corners coincide: E = 0, empty box
  EXPECT_EQ(zorvai::FaceEyeLight(img.data(), img.w, img.h, img.stride, dot.data(), 100), 0);
  const std::vector<int> far = wideEye(5000, 5000);
  EXPECT_EQ(zorvai::FaceEyeLight(img.data(), img.w, img.h, img.stride, far.data(), 100), 0);
  EXPECT_EQ(zorvai::FaceEyeLight(img.data(), img.w, img.h, img.stride, wideEye(40, 40).data(), 0), 0);
  const std::vector<int> zero(205, 0);
  EXPECT_EQ(zorvai::FaceEyeLightBoth(img.data(), img.w, img.h, img.stride, zero.data(), 100), 0);
  // One comparison covers all the calls above, so it has to come before the next call, whose
  // contour partly overlaps the image and may change it.
  EXPECT_EQ(img.px, before.px);
  // A contour half off the top-left corner runs clean.
  EXPECT_EQ(zorvai::FaceEyeLight(img.data(), img.w, img.h, img.stride, wideEye(-20, -10).data(), 100), 0);
  // A tiny eye (E < 4) has no softening and still lights its inside.
  Bgra small(40, 40);
  small.fill(128, 128, 128);
  // Corners 0 and 6 are (17, 20) and (20, 20), so E = 3.
  const std::vector<int> tiny = {17, 20, 18, 18, 19, 18, 20, 18, 21, 18, 22, 19,
                                 20, 20, 22, 22, 21, 22, 20, 22, 19, 22, 18, 22};
  EXPECT_EQ(zorvai::FaceEyeLight(small.data(), small.w, small.h, small.stride, tiny.data(), 100), 0);
}

// The engine's members: the two wrappers test the engine first, the workers
// are the functions above.
TEST(EyeMembers, WrappersNeedAnInitialisedEngine) {
  scripted_factory::reset();
  et::ResourceFolder noModels(false), full;
  et::Engine idle = et::startEngine(noModels.path()), engine = et::startEngine(full.path());
  // Both states are checked first; without that, the error codes below could come from a failed
  // setup.
  ASSERT_TRUE(idle && engine && engine->initialized && !idle->initialized);
  std::vector<int> face = faceWithEyes(50, 120, 60, 20, 15);
  Bgra img = zorv::test::patterned(170, 120);
  const Bgra before = img;
  testing::internal::CaptureStdout();
  EXPECT_EQ(idle->f_AIEffect_BigEye(img.data(), img.w, img.h, img.stride, face.data(), 50), ERR_NOT_INITIALIZED);
  EXPECT_EQ(idle->f_AIEffect_FaceEyelight(img.data(), img.w, img.h, img.stride, face.data(), 50), ERR_NOT_INITIALIZED);
  EXPECT_NE(testing::internal::GetCapturedStdout().find("ZorvAI:FaceSDK initialize failed!"), std::string::npos);
  EXPECT_EQ(img.px, before.px);
  // Strength 0 leaves the image alone, so it still equals before when ref is copied from it below.
  EXPECT_EQ(engine->f_AIEffect_FaceEyelight(img.data(), img.w, img.h, img.stride, face.data(), 0), 0);
  EXPECT_EQ(engine->f_AIEffect_BigEye(img.data(), img.w, img.h, img.stride, face.data(), 0), 0);
  EXPECT_EQ(img.px, before.px);

  Bgra ref = img;
  ASSERT_EQ(engine->f_AIEffect_BigEye(img.data(), img.w, img.h, img.stride, face.data(), 70), 0);
  ASSERT_EQ(zorvai::BigEye(ref.data(), ref.w, ref.h, ref.stride, face.data(), 70), 0);
  ASSERT_EQ(engine->f_AIEffect_FaceEyelight(img.data(), img.w, img.h, img.stride, face.data(), 70), 0);
  // Offsets 78 and 102 are landmarks 39 and 51, where the twelve points of each eye start. The
  // light reads pixels the warp has already moved, so the reference has to keep the same order:
  // big eyes first, then both lights.
  ASSERT_EQ(zorvai::FaceEyeLight(ref.data(), ref.w, ref.h, ref.stride, face.data() + 78, 70), 0);
  ASSERT_EQ(zorvai::FaceEyeLight(ref.data(), ref.w, ref.h, ref.stride, face.data() + 102, 70), 0);
  EXPECT_EQ(img.px, ref.px);
  EXPECT_NE(img.px, before.px);
}

}  // namespace
