// Face-shape morph: shape values to target points in the template frame.
#include <gtest/gtest.h>

#include <climits>
#include <utility>

#include "ZorvAI.h"
#include "face_fixture.h"

namespace {

struct Morph {
  std::vector<int> source = zorv::test::neutralFace();
  ZorvFaceWarpParams params{};
  std::vector<int> target = std::vector<int>(202, -12345);
  Morph &set(int i, int v) {
    params.p[i] = v;
    return *this;
  }
  Morph &run() {
    EXPECT_EQ(f_QJ_Makeup_FaceWarpPoint(source.data(), target.data(), params.p), 0);
    return *this;
  }
  std::pair<int, int> at(int i) const { return {target[2 * i], target[2 * i + 1]}; }
};

const std::vector<int> kT0 = zorv::test::neutralFace();
std::pair<int, int> t0(int i) { return {kT0[2 * i], kT0[2 * i + 1]}; }

}  // namespace

TEST(FaceShape, ZeroValuesGiveTheNeutralFaceWhateverTheSource) {
  Morph m;
  m.source = zorv::test::neutralFace(0.7, 40, -30);
  EXPECT_EQ(m.run().target, kT0);
}

TEST(FaceShape, EyesApartMovesOnlyTheEyes) {
  Morph m;
  m.set(3, 100).run();
  EXPECT_EQ(m.at(39), std::make_pair(365, 623));
  EXPECT_EQ(m.at(96), std::make_pair(675, 617));
  EXPECT_EQ(m.at(95), std::make_pair(410, 620));
  for (int i = 63; i <= 94; ++i) EXPECT_EQ(m.at(i), t0(i)) << i;
}

TEST(FaceShape, EyeSelectorKeepsOneEyeNeutral) {
  Morph m;
  m.set(0, 100).set(18, 1).run();
  EXPECT_EQ(m.at(39), std::make_pair(368, 623));  // left eye takes the larger-eye offsets
  EXPECT_EQ(m.at(95), std::make_pair(419, 619));
  for (int i = 51; i <= 62; ++i) EXPECT_EQ(m.at(i), t0(i)) << i;
  EXPECT_EQ(m.at(96), t0(96));
  EXPECT_EQ(m.at(69), t0(68));  // nose point 69 lands on 68
}

TEST(FaceShape, ZeroWeightRemovesAComputedShapeWhateverItsSelector) {
  Morph m;
  m.set(4, 0).set(21, 2).run();
  EXPECT_EQ(m.target, kT0);
}

TEST(FaceShape, NegativeValuesApplyOppositeOffsets) {
  Morph m;
  m.set(12, -100).run();
  EXPECT_EQ(m.at(9), std::make_pair(560, 1030));
}

// Computed shapes grow with the square of their value: the half value sets
// both the geometric change and the weight.
TEST(FaceShape, ComputedShapes) {
  // Eye tilt p4 = 100: 15 degrees about each eye centre, weight 50.
  EXPECT_EQ(Morph().set(4, 100).run().at(39), std::make_pair(376, 628));
  // Eye height p14 = 100: a quarter of 97 -> 99 (1.75, 36.75), weight 50;
  // selector 1 keeps the right eye.
  Morph h;
  h.set(14, 100).set(22, 1).run();
  EXPECT_EQ(h.at(39), std::make_pair(375, 641));
  EXPECT_EQ(h.at(51), t0(51));
  // Brow height p15 = -100: brows up.
  EXPECT_EQ(Morph().set(15, -100).run().at(19), std::make_pair(314, 540));
  // Brow spacing p16 = 100: the pair 24-29 pulled about 25 toward each other.
  Morph s;
  s.set(16, 100).run();
  EXPECT_EQ(s.at(24), std::make_pair(513, 553));
  EXPECT_EQ(s.at(29), std::make_pair(570, 553));
}

// A brow pair closer than one pixel has no direction: it is left as the
// source has it, and nothing undefined happens.
TEST(FaceShape, CoincidentBrowPairIsSkipped) {
  Morph m;
  m.source[2 * 34] = m.source[2 * 19];
  m.source[2 * 34 + 1] = m.source[2 * 19 + 1];
  m.set(16, 100).run();
  EXPECT_EQ(m.at(19), t0(19));
  EXPECT_EQ(m.at(34), t0(19));
}

// Values far outside any slider range are clamped before the sums.
TEST(FaceShape, HugeValuesAreClamped) {
  Morph big, clamped;
  big.set(3, INT_MAX).set(16, INT_MIN).set(4, INT_MAX).run();
  clamped.set(3, 1000).set(16, -1000).set(4, 1000).run();
  EXPECT_EQ(big.target, clamped.target);
  EXPECT_EQ(clamped.at(96), std::make_pair(665 + 100, 617));  // 10 * 1000 / 100
}

TEST(FaceShape, BadArgumentsAreRefusedAndNothingIsWritten) {
  Morph m;
  const std::vector<int> before = m.target;
  EXPECT_EQ(f_QJ_Makeup_FaceWarpPoint(nullptr, m.target.data(), m.params.p), ERR_INVALID_PARAM);
  EXPECT_EQ(f_QJ_Makeup_FaceWarpPoint(m.source.data(), nullptr, m.params.p), ERR_INVALID_PARAM);
  EXPECT_EQ(f_QJ_Makeup_FaceWarpPoint(m.source.data(), m.target.data(), nullptr), ERR_INVALID_PARAM);
  m.source[7] = 1 << 30;
  EXPECT_EQ(f_QJ_Makeup_FaceWarpPoint(m.source.data(), m.target.data(), m.params.p), ERR_INVALID_PARAM);
  EXPECT_EQ(m.target, before);
}
