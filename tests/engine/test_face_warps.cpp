// Mesh-based face warps and re-facing through the exported interface.
#include <gtest/gtest.h>

#include <random>

#include "ZorvAI.h"
#include "face_fixture.h"
#include "portrait_face.h"
#include "test_util.h"

namespace {

constexpr int kW = 320, kH = 340;
// A quarter-size neutral face inside a kW x kH image.
const std::vector<int> kFace = zorv::test::neutralFace(0.25, 40, 30);
// The template frame of the re-facing tests: the same quarter-size face with
// its outer ring, so that the face is the template moved by (40, 30).
const std::vector<int> kTemplPoints = zorv::test::neutralFaceWithRing(0.25);
constexpr int kTW = 260, kTH = 300;

zorv::test::Bgra textured(int w, int h, uint8_t alpha, unsigned seed = 3) {
  zorv::test::Bgra img(w, h, w * 4 + 12);
  std::mt19937 rng(seed);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) img.set(x, y, uint8_t(rng()), uint8_t(x + y), uint8_t(3 * x), alpha);
  return img;
}

zorv::test::Bgra constant(int w, int h, uint8_t b, uint8_t g, uint8_t r, uint8_t a) {
  zorv::test::Bgra img(w, h, w * 4 + 12);
  img.fill(b, g, r, a);
  return img;
}

std::vector<int> shapeTarget(int value, int index) {
  ZorvFaceWarpParams params{};
  params.p[index] = value;
  std::vector<int> target(202), source = zorv::test::neutralFace();
  f_QJ_Makeup_FaceWarpPoint(source.data(), target.data(), params.p);
  return target;
}

int beautyWarp(zorv::test::Bgra &img, const std::vector<int> &face, std::vector<int> &target, int strength) {
  return f_QJ_Makeup_FaceBeautyWarp(img.data(), img.w, img.h, img.stride, face.data(), target.data(), strength);
}
int faceWarp(zorv::test::Bgra &img, const std::vector<int> &face, const std::vector<int> &target, int strength,
             int *warped = nullptr) {
  return f_QJ_Makeup_FaceWarp(img.data(), img.w, img.h, img.stride, face.data(), target.data(), strength, warped);
}
int reFace(zorv::test::Bgra &img, const zorv::test::Bgra &templ, const std::vector<int> &face, int mode, int strength,
           const std::vector<int> &templPoints = kTemplPoints) {
  return f_QJ_Makeup_ReFace(img.data(), img.w, img.h, img.stride, templ.data(), templ.w, templ.h, templ.stride,
                            face.data(), templPoints.data(), mode, strength);
}
int reFaceWithMap(zorv::test::Bgra &img, const zorv::test::Bgra &layer, const zorv::test::Bgra &map,
                  const std::vector<int> &face, std::vector<int> strengths) {
  return f_QJ_Makeup_ReFaceWithMap(img.data(), img.w, img.h, img.stride, layer.data(), map.data(), map.w, map.h,
                                   map.stride, face.data(), kTemplPoints.data(), strengths.data());
}

bool sameBgr(const zorv::test::Bgra &a, const zorv::test::Bgra &b, int x, int y) {
  return std::equal(a.at(x, y), a.at(x, y) + 3, b.at(x, y));
}

}  // namespace

// The face itself as the face: the template frame is the image frame, so the
// target's displacements arrive unscaled, times the strength.
TEST(FaceBeautyWarp, WritesTheWarpedPointsScaledByStrength) {
  const std::vector<int> face = zorv::test::neutralFace();
  for (auto [strength, x39] : {std::pair{100, 365}, {80, 367}, {0, 375}}) {
    zorv::test::Bgra img = constant(64, 64, 9, 8, 7, 255);
    std::vector<int> target = shapeTarget(100, 3);
    ASSERT_EQ(beautyWarp(img, face, target, strength), 0);
    EXPECT_EQ(target[2 * 39], x39);
    EXPECT_EQ(target[2 * 39 + 1], 623);
    EXPECT_EQ(target[2 * 63], face[2 * 63]);
  }
  std::vector<int> target = shapeTarget(-7, 12);  // chin down by 8 * 7 / 100: -0.56 truncates to 0
  zorv::test::Bgra img = constant(64, 64, 9, 8, 7, 255);
  beautyWarp(img, face, target, 80);
  EXPECT_EQ(target[2 * 9 + 1], 1022);
}

TEST(FaceBeautyWarp, ConstantAndTransparentImagesComeThroughUnchanged) {
  for (zorv::test::Bgra img : {constant(kW, kH, 40, 90, 200, 255), textured(kW, kH, 0)}) {
    const zorv::test::Bgra before = img;
    std::vector<int> target = shapeTarget(100, 3);
    ASSERT_EQ(beautyWarp(img, kFace, target, 100), 0);
    EXPECT_EQ(img.px, before.px);
  }
}

// Only the box around the face (a third of its extent wider) is redrawn.
TEST(FaceBeautyWarp, ChangesOnlyTheBoxAroundTheFace) {
  zorv::test::Bgra img = textured(kW, kH, 255);
  const zorv::test::Bgra before = img;
  std::vector<int> target = shapeTarget(100, 17);
  beautyWarp(img, kFace, target, 100);
  // Face x 110..240, y 158..286: margin 43, box x 67..283, y 115..329.
  int changedInside = 0;
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      const bool inBox = x >= 67 && x <= 283 && y >= 115 && y <= 329;
      if (!inBox) {
        ASSERT_TRUE(std::equal(img.at(x, y), img.at(x, y) + 4, before.at(x, y))) << x << "," << y;
      }
      changedInside += inBox && !sameBgr(img, before, x, y);
    }
  EXPECT_GT(changedInside, 500);
}

// The portrait enlarged twice (its face about 180 pixels wide) and cut so that
// the face runs off the top edge (through the eyes) or the bottom edge (above
// the chin), its points held inside the image as the detector gives them.
// Slimmed at a strong and a typical strength, no warped row steps away from
// the row before it along a straight seam: over the pixels the warp changed,
// the mean change between neighbouring rows stays within what the photo
// itself shows there.
TEST(FaceBeautyWarp, FaceCutByTheImageEdgeWarpsWithoutSeams) {
  constexpr int kSide = 2 * zorv::test::kPortraitSide;
  const zorv::test::Bgra big = zorv::test::enlargedPortrait(ZORV_TEST_DATA, 2);
  ASSERT_EQ(big.w, kSide);
  struct Cut {
    const char *name;
    int top, bottom;  // rows of the enlarged portrait kept
  };
  struct Slim {
    int shape, strength;  // narrower lower and whole face (p13, p17), warp strength
  };
  for (const Cut cut : {Cut{"top", 190, kSide}, Cut{"bottom", 0, 330}}) {
    const int ih = cut.bottom - cut.top;
    zorv::test::Bgra img(kSide, ih);
    for (int y = 0; y < ih; ++y) std::copy_n(big.at(0, y + cut.top), kSide * 4, img.at(0, y));
    const std::vector<int> face = zorv::test::portraitFace(2, 0, -cut.top, kSide, ih);
    for (const Slim slim : {Slim{-300, 100}, Slim{-100, 80}}) {
      ZorvFaceWarpParams params{};
      params.p[13] = params.p[17] = slim.shape;
      std::vector<int> target(202);
      const std::vector<int> neutral = zorv::test::neutralFace();
      f_QJ_Makeup_FaceWarpPoint(neutral.data(), target.data(), params.p);
      zorv::test::Bgra warped = img;
      ASSERT_EQ(beautyWarp(warped, face, target, slim.strength), 0);
      // Over the pixels the warp changed in row y or row y - 1: the mean
      // green change between the two rows, warped less original.
      double worst = 0;
      int worstRow = -1;
      for (int y = 1; y < ih; ++y) {
        long before = 0, after = 0, changed = 0;
        for (int x = 0; x < kSide; ++x) {
          if (std::equal(img.at(x, y), img.at(x, y) + 3, warped.at(x, y)) &&
              std::equal(img.at(x, y - 1), img.at(x, y - 1) + 3, warped.at(x, y - 1)))
            continue;
          ++changed;
          before += std::abs(img.at(x, y)[1] - img.at(x, y - 1)[1]);
          after += std::abs(warped.at(x, y)[1] - warped.at(x, y - 1)[1]);
        }
        if (changed < 20) continue;
        const double step = static_cast<double>(after - before) / changed;
        if (step > worst) {
          worst = step;
          worstRow = y;
        }
      }
      EXPECT_LT(worst, 4.0) << cut.name << " cut, p13 = p17 = " << slim.shape << ", strength " << slim.strength
                            << ": row " << worstRow;
    }
  }
}

namespace {

// The enlarged portrait cut at its right side through the cheek and ear, the
// face points there held on the last column, and the rows of those points.
struct SideCut {
  static constexpr int kSide = 2 * zorv::test::kPortraitSide, kWidth = 500;
  zorv::test::Bgra img{kWidth, kSide};
  std::vector<int> face = zorv::test::portraitFace(2, 0, 0, kWidth, kSide);
  int top = kSide, bottom = 0;
  SideCut() {
    const zorv::test::Bgra big = zorv::test::enlargedPortrait(ZORV_TEST_DATA, 2);
    EXPECT_EQ(big.w, kSide);
    for (int y = 0; y < kSide; ++y) std::copy_n(big.at(0, y), kWidth * 4, img.at(0, y));
    for (int i = 0; i < 101; ++i)
      if (face[2 * i] == kWidth - 1) {
        top = std::min(top, face[2 * i + 1]);
        bottom = std::max(bottom, face[2 * i + 1]);
      }
    EXPECT_LT(top, bottom);
  }
  // Slimmed strongly (narrower lower and whole face, p13 = p17 = -300, strength 100).
  zorv::test::Bgra slimmed() const {
    ZorvFaceWarpParams params{};
    params.p[13] = params.p[17] = -300;
    std::vector<int> target(202);
    const std::vector<int> neutral = zorv::test::neutralFace();
    f_QJ_Makeup_FaceWarpPoint(neutral.data(), target.data(), params.p);
    zorv::test::Bgra warped = img;
    EXPECT_EQ(beautyWarp(warped, face, target, 100), 0);
    return warped;
  }
};

}  // namespace

// Slimmed strongly, the strip along the right edge keeps the photo's own
// texture rather than rows of the edge pixels stretched inward.
TEST(FaceBeautyWarp, FaceCutAtTheSideKeepsItsEdgeStrip) {
  constexpr int kStrip = 16;
  const SideCut cut;
  const zorv::test::Bgra warped = cut.slimmed();
  // Columns of stretched edge pixels change little from column to column:
  // over the rows of the face points held on the edge, the strip keeps at
  // least three quarters of the photo's own change between columns.
  long before = 0, after = 0;
  for (int y = cut.top; y <= cut.bottom; ++y)
    for (int x = SideCut::kWidth - kStrip; x < SideCut::kWidth; ++x) {
      before += std::abs(cut.img.at(x, y)[1] - cut.img.at(x - 1, y)[1]);
      after += std::abs(warped.at(x, y)[1] - warped.at(x - 1, y)[1]);
    }
  EXPECT_GT(after * 4, before * 3) << after << " of " << before;
}

// The same photo framed by a one-pixel border of pure blue (a colour the
// photo does not have): the mesh reaches past the right edge, and its samples
// come from inside the photo, so every row keeps at most one pixel of the
// border's colour along that edge (the border, where the warp put it; where
// the warp stretches the edge its neighbours take part of that colour)
// rather than a band of them.
TEST(FaceBeautyWarp, BorderStaysOnePixelWide) {
  constexpr int kStrip = 24;
  SideCut cut;
  zorv::test::Bgra &img = cut.img;
  for (int x = 0; x < img.w; ++x) img.set(x, 0, 255, 0, 0, 255), img.set(x, img.h - 1, 255, 0, 0, 255);
  for (int y = 0; y < img.h; ++y) img.set(0, y, 255, 0, 0, 255), img.set(img.w - 1, y, 255, 0, 0, 255);
  const zorv::test::Bgra warped = cut.slimmed();
  auto borderInStrip = [&](const zorv::test::Bgra &im, int y) {
    int n = 0;
    for (int x = im.w - kStrip; x < im.w; ++x) n += im.at(x, y)[0] - std::max(im.at(x, y)[1], im.at(x, y)[2]) > 200;
    return n;
  };
  int worst = 0;
  for (int y = 1; y < img.h - 1; ++y) {
    ASSERT_EQ(borderInStrip(img, y), 1) << y;
    worst = std::max(worst, borderInStrip(warped, y));
  }
  EXPECT_LE(worst, 1);
  EXPECT_NE(warped.px, img.px);
}

TEST(FaceWarp, ConstantAndTransparentImagesComeThroughUnchanged) {
  for (zorv::test::Bgra img : {constant(kW, kH, 40, 90, 200, 255), textured(kW, kH, 0)}) {
    const zorv::test::Bgra before = img;
    std::vector<int> warped(202, -1);
    ASSERT_EQ(faceWarp(img, kFace, shapeTarget(100, 13), 100, warped.data()), 0);
    EXPECT_EQ(img.px, before.px);
    for (int i = 0; i < 101; ++i) {
      EXPECT_GE(warped[2 * i], 0);
      EXPECT_LT(warped[2 * i], kW);
    }
  }
}

// A face shaped like the warp's own template (the neutral face with its eye
// centre 95 at (428, 617)) needs no regularising: at strength 0 it maps onto
// itself, and a neutral target moves only point 95, by (419, 620) - (428, 617).
TEST(FaceWarp, TemplateShapedFaceMovesOnlyItsEyeCentre) {
  std::vector<int> face = zorv::test::neutralFace();
  face[2 * 95] = 428;
  face[2 * 95 + 1] = 617;
  const std::vector<int> neutral = zorv::test::neutralFace();
  for (int strength : {0, 100}) {
    zorv::test::Bgra img = constant(820, 1040, 1, 2, 3, 255);
    std::vector<int> warped(202, -1);
    ASSERT_EQ(faceWarp(img, face, neutral, strength, warped.data()), 0);
    for (int i = 0; i < 101; ++i) {
      const bool moved = i == 95 && strength == 100;
      EXPECT_EQ(warped[2 * i], face[2 * i] - (moved ? 9 : 0)) << i;
      EXPECT_EQ(warped[2 * i + 1], face[2 * i + 1] + (moved ? 3 : 0)) << i;
    }
  }
}

TEST(FaceWarp, NullWarpedPointsStillWarps) {
  zorv::test::Bgra a = textured(kW, kH, 255), b = a;
  const zorv::test::Bgra before = a;
  std::vector<int> warped(202);
  faceWarp(a, kFace, shapeTarget(100, 13), 100, warped.data());
  faceWarp(b, kFace, shapeTarget(100, 13), 100);
  EXPECT_EQ(a.px, b.px);
  EXPECT_NE(a.px, before.px);
}

TEST(ReFace, PlainModePaintsTheFaceRegionOnly) {
  zorv::test::Bgra img = textured(kW, kH, 255);
  const zorv::test::Bgra before = img, templ = constant(kTW, kTH, 10, 20, 30, 255);
  ASSERT_EQ(reFace(img, templ, kFace, 0, 100), 0);
  const uint8_t *nose = img.at(kFace[2 * 98], kFace[2 * 98 + 1]);
  EXPECT_EQ(nose[0], 10);
  EXPECT_EQ(nose[1], 20);
  EXPECT_EQ(nose[2], 30);
  EXPECT_TRUE(std::equal(img.at(5, 5), img.at(5, 5) + 4, before.at(5, 5)));
  EXPECT_TRUE(std::equal(img.at(300, 330), img.at(300, 330) + 4, before.at(300, 330)));
}

TEST(ReFace, AlphaModeChangesOnlyAlpha) {
  zorv::test::Bgra img = textured(kW, kH, 255);
  const zorv::test::Bgra before = img, templ = constant(kTW, kTH, 10, 20, 30, 100);
  ASSERT_EQ(reFace(img, templ, kFace, 10, 100), 0);
  int alphaChanged = 0;
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      ASSERT_TRUE(sameBgr(img, before, x, y));
      alphaChanged += img.at(x, y)[3] == 155;
    }
  EXPECT_GT(alphaChanged, 10000);
  EXPECT_EQ(img.at(kFace[2 * 98], kFace[2 * 98 + 1])[3], 155);
}

TEST(ReFaceWithMap, StrengthsAndMapWeights) {
  const zorv::test::Bgra layer = constant(kW, kH, 10, 20, 30, 0);
  struct Case {
    uint8_t mapB, mapG, mapR;
    std::vector<int> strengths;
    uint8_t blueAtNose;
  };
  // clang-format off
  const Case cases[] = {
      {255, 255, 255, {0, 0, 0}, 200},
      {0, 0, 0, {100, 100, 100}, 200},
      {255, 0, 0, {0, 0, 100}, 10},    // blue carries strengths[2]
      {0, 0, 255, {100, 0, 0}, 10},    // red carries strengths[0]
      {0, 255, 0, {0, 50, 0}, 105},    // (10 * 64 + 200 * 64) >> 7
      {255, 0, 0, {0, 0, 500}, 10},    // clamped to 100
  };
  // clang-format on
  for (const Case &c : cases) {
    zorv::test::Bgra img = constant(kW, kH, 200, 100, 50, 222);
    const zorv::test::Bgra map = constant(kTW, kTH, c.mapB, c.mapG, c.mapR, 0);
    ASSERT_EQ(reFaceWithMap(img, layer, map, kFace, c.strengths), 0);
    EXPECT_EQ(img.at(kFace[2 * 98], kFace[2 * 98 + 1])[0], c.blueAtNose);
    EXPECT_EQ(img.at(kFace[2 * 98], kFace[2 * 98 + 1])[3], 222);
    EXPECT_EQ(img.at(5, 5)[0], 200);
  }
}

// Degenerate faces and targets: every call returns, within bounded work, and
// an image whose samples are all alike is left as it was.
TEST(FaceWarps, DegenerateFixtures) {
  const std::vector<int> coincident(202, 50);
  const std::vector<int> halfOff = zorv::test::neutralFace(0.25, -120, 200);
  std::vector<int> farOff(202);
  for (int i = 0; i < 202; ++i) farOff[i] = (i % 3 == 0 ? -1 : 1) * 16000000;
  const std::vector<int> ringCoincident(218, 50);
  const zorv::test::Bgra flat = constant(kW, kH, 40, 90, 200, 255);
  const zorv::test::Bgra map = constant(kTW, kTH, 255, 255, 255, 255);
  for (const std::vector<int> *face : {&coincident, &halfOff, &kFace}) {
    for (const std::vector<int> *goal : {&coincident, static_cast<const std::vector<int> *>(&farOff)}) {
      zorv::test::Bgra img = flat;
      std::vector<int> target = *goal;
      ASSERT_EQ(beautyWarp(img, *face, target, 100), 0);
      for (int v : target) ASSERT_LE(std::abs(v), 1 << 24);
      ASSERT_EQ(faceWarp(img, *face, *goal, 100), 0);
      EXPECT_EQ(img.px, flat.px);
    }
    zorv::test::Bgra img = flat;
    ASSERT_EQ(reFace(img, map, *face, 0, 100), 0);
    ASSERT_EQ(reFace(img, map, *face, 10, 100), 0);
    ASSERT_EQ(reFaceWithMap(img, flat, map, *face, {100, 100, 100}), 0);
    EXPECT_EQ(reFace(img, map, *face, 3, 100, ringCoincident), ERR_INVALID_PARAM);
  }
}

// One rule for every export: unusable arguments give ERR_INVALID_PARAM and
// nothing is written.
TEST(FaceWarps, BadArgumentsAreRefusedAndNothingIsWritten) {
  zorv::test::Bgra img = textured(kW, kH, 255);
  const zorv::test::Bgra before = img, templ = textured(kTW, kTH, 255);
  std::vector<int> target = shapeTarget(50, 3), hugeFace = kFace;
  const std::vector<int> targetBefore = target;
  hugeFace[10] = 1 << 25;
  const int strengths[3] = {50, 50, 50};
  uint8_t *p = img.data();
  const int *f = kFace.data(), *t = kTemplPoints.data();
  const int s = img.stride;
  const int results[] = {
      f_QJ_Makeup_FaceBeautyWarp(nullptr, kW, kH, s, f, target.data(), 50),
      f_QJ_Makeup_FaceBeautyWarp(p, 1, kH, s, f, target.data(), 50),
      f_QJ_Makeup_FaceBeautyWarp(p, kW, 1, s, f, target.data(), 50),
      f_QJ_Makeup_FaceBeautyWarp(p, kW, kH, kW * 4 - 1, f, target.data(), 50),
      f_QJ_Makeup_FaceBeautyWarp(p, kW, kH, s, nullptr, target.data(), 50),
      f_QJ_Makeup_FaceBeautyWarp(p, kW, kH, s, f, nullptr, 50),
      f_QJ_Makeup_FaceBeautyWarp(p, kW, kH, s, hugeFace.data(), target.data(), 50),
      f_QJ_Makeup_FaceWarp(nullptr, kW, kH, s, f, target.data(), 50, nullptr),
      f_QJ_Makeup_FaceWarp(p, kW, kH, -4, f, target.data(), 50, nullptr),
      f_QJ_Makeup_FaceWarp(p, kW, kH, s, f, nullptr, 50, nullptr),
      f_QJ_Makeup_ReFace(p, kW, kH, s, nullptr, kTW, kTH, templ.stride, f, t, 0, 50),
      f_QJ_Makeup_ReFace(p, kW, kH, s, templ.data(), kTW, 0, templ.stride, f, t, 0, 50),
      f_QJ_Makeup_ReFace(p, kW, kH, s, templ.data(), kTW, kTH, templ.stride, f, nullptr, 0, 50),
      f_QJ_Makeup_ReFace(p, kW, kH, s, templ.data(), kTW, kTH, templ.stride, f, t, 11, 50),
      f_QJ_Makeup_ReFace(p, kW, kH, s, templ.data(), kTW, kTH, templ.stride, f, t, -1, 50),
      f_QJ_Makeup_ReFaceWithMap(p, kW, kH, s, nullptr, templ.data(), kTW, kTH, templ.stride, f, t, strengths),
      f_QJ_Makeup_ReFaceWithMap(p, kW, kH, s, templ.data(), templ.data(), kTW, kTH, 4, f, t, strengths),
      f_QJ_Makeup_ReFaceWithMap(p, kW, kH, s, templ.data(), templ.data(), kTW, kTH, templ.stride, f, t, nullptr),
      f_QJ_Makeup_ReFaceWithMap(p, kW, kH, s, templ.data(), templ.data(), kTW, kTH, templ.stride, hugeFace.data(), t,
                                strengths),
  };
  for (size_t i = 0; i < std::size(results); ++i) EXPECT_EQ(results[i], ERR_INVALID_PARAM) << "call " << i;
  EXPECT_EQ(img.px, before.px);
  EXPECT_EQ(target, targetBefore);
}
