// The face and skin pass over the scripted factory: which steps run, in which
// order and with which strengths (through the pass's step record), the value
// ranges, person masks, entry checks and the log it writes.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "pass_trace.h"
#include "scripted_engine_test.h"
#include "scripted_factory.h"
#include "typical_params.h"
#include "zorv/parallel.h"

namespace {

using et::FaceRecord;
using zorvai::PassStep;

// Size of the shared test photo. The tests lean on these numbers: a width divisible by four lets
// the half-size mask split exactly at column 120, and 480 differs from the patch widths 320 and
// 256, which is how one test tells face patches from whole-photo calls.
constexpr int kW = 480, kH = 400;

zorv::test::Bgra portrait(int width = kW) { return et::texturedPhoto(width, kH); }

// The two faces are placed so that a mask over the right half of the photo, columns 240 to 479,
// selects kRight and leaves out kLeft.
const FaceRecord kLeft = et::faceRecordAt(1.0 / 3, -40, 0), kRight = et::faceRecordAt(1.0 / 3, 200, 0);

// Takes the record by value, so the shared kLeft keeps its own entry 202 while a test tries other
// values in it.
FaceRecord withDetector(FaceRecord r, int value) {
  r[202] = value;
  return r;
}

// Steps record a face as a vector of ints, so the fixed-size record is copied into that form to be
// compared with ==.
std::vector<int> faceOf(const FaceRecord &r) { return std::vector<int>(r.begin(), r.end()); }

// Fixture that points the pass's global step record at its own list. A test scripts the faces or
// networks, calls run() with its parameters, then reads the steps through stepsOf() or valuesOf()
// and the processed photo from image.
class Pipeline : public et::ScriptedEngineTest {
 protected:
  // The base sets up first, and only then is the global record pointed at this fixture's list, so
  // anything the base does while starting is not attached to steps.
  void SetUp() override {
    et::ScriptedEngineTest::SetUp();
    zorvai::passTrace = &steps;
  }
  // The global pointer must not outlive the fixture: steps is destroyed with it, and a later pass
  // would then append to a dead vector.
  void TearDown() override { zorvai::passTrace = nullptr; }

  // One pass over a fresh copy of the photo with tight rows. Clearing the steps and redrawing the
  // photo on each call lets a test loop over cases without one case's record or edits reaching the
  // next. Without mask arguments the pass runs unmasked; the pass's status is returned.
  int run(const ZorvParams &p, const unsigned char *mask = nullptr, int mw = 0, int mh = 0, int ms = 0) {
    steps.clear();
    image = portrait();
    return engine->f_ProcessFromBuffer(image.data(), kW, kH, kW * 4, mask, mw, mh, ms, p);
  }
  // The steps of one effect, in order.
  std::vector<PassStep> stepsOf(const std::string &effect) const {
    std::vector<PassStep> out;
    for (const PassStep &s : steps)
      if (s.effect == effect) out.push_back(s);
    return out;
  }
  // One inner list for each call of the effect, in order. The nesting matters when reading
  // expectations: {} means the step never ran, {{}} that it ran once without values, and {{0}}
  // that it ran once with strength 0.
  std::vector<std::vector<int>> valuesOf(const std::string &effect) const {
    std::vector<std::vector<int>> out;
    for (const PassStep &s : stepsOf(effect)) out.push_back(s.values);
    return out;
  }

  // Filled by the pass through the global pointer, so it has to be cleared by hand wherever a test
  // calls the engine without run().
  std::vector<PassStep> steps;
  // The photo of the latest run(), edited in place by the pass; copy it before the next run() if
  // both results are needed.
  zorv::test::Bgra image;
};

TEST_F(Pipeline, AllValuesZeroRunOnlyTheAlwaysCalledSteps) {
  scripted_factory::script().faces = {kLeft};
  EXPECT_EQ(run(ZorvParams{}), 0);
  // Each entry is the effect, the values its call received and the face it worked on. Steps on the
  // whole photo leave the face empty, and "end" closes the record of a buffer pass.
  const std::vector<PassStep> expected = {
      {"f_AIEffect_GetSkinMask", {}, {}},
      {"f_AIEffect_GetSkinMaskNormal", {}, {}},
      {"KW_AIFactoryAPI_GetFaceInfo", {}, {}},
      {"f_AIEffect_HairColorUnify", {0}, {}},
      {"f_AIEffect_SkinEnhance", {0}, {}},
      {"f_SkinColor", {0, 0}, {}},
      {"f_AIEffect_CustomSkinColor", {0}, {}},
      {"f_AIEffect_SkinTouliang", {0}, {}},
      {"f_AIEffect_FaceSoftSkin", {0, 0}, faceOf(kLeft)},
      {"f_AIEffect_BigEye", {0}, faceOf(kLeft)},
      {"end", {}, {}},
  };
  EXPECT_EQ(steps, expected);
}

TEST_F(Pipeline, TypicalValuesRunEveryStepInOrder) {
  scripted_factory::script().faces = {kLeft};
  ZorvParams p{};
  // Walks the parameters as an array of 24 ints starting at this field, which relies on them lying
  // next to each other in the struct. Adding or moving a field changes what the loop reaches.
  int *v = &p.eyebagRemoveRatio;
  for (int k = 0; k < 24; ++k) v[k] = 50;
  // Has to follow the loop: left at 50 the switch would count as on, and whitening would take the
  // place of the beautifying step listed below.
  p.isWhiteTeeth = 0;
  EXPECT_EQ(run(p), 0);
  std::vector<std::string> order;
  for (const PassStep &s : steps) order.push_back(s.effect);
  // clang-format off
  const std::vector<std::string> expected = {
      "f_AIEffect_GetSkinMask",    "f_AIEffect_GetSkinMaskNormal", "KW_AIFactoryAPI_GetFaceInfo",
      "f_AIEffect_HairColorUnify", "f_QJ_SkinUnify",         "f_AIEffect_EvenSkintone",   "f_SpotRemove",
      "f_SoftSkin",                "f_AIEffect_EvenSkintone", "f_AIEffect_SkinEnhance",    "f_SkinColor",
      "f_AIEffect_CustomSkinColor", "f_AIEffect_SkinTouliang", "f_AIEffect_FaceSoftSkin",   "f_FaceEyeLight",
      "f_FaceEyeLight",            "f_AIEffect_BeautyTeeth",  "f_AIEffect_FaceWrinkleRemove", "f_AIEffect_FaceStero",
      "f_AIEffect_FaceEyelid",     "f_AIEffect_FaceSmile",    "f_AIEffect_BigEye",         "f_QJ_Facelift", "end"};
  // clang-format on
  EXPECT_EQ(order, expected);
  // The effect runs twice from two parameters: first as part of skin-tone unification, where 50 is
  // mapped to 71, then as its own step, which takes its 50 unchanged.
  EXPECT_EQ(valuesOf("f_AIEffect_EvenSkintone"), (std::vector<std::vector<int>>{{71}, {50}}));
  // The eye light is called twice for a face, and only the first value differs between the calls;
  // the second is the requested strength.
  EXPECT_EQ(valuesOf("f_FaceEyeLight"), (std::vector<std::vector<int>>{{39, 50}, {51, 50}}));
  EXPECT_EQ(valuesOf("f_AIEffect_FaceSoftSkin"), (std::vector<std::vector<int>>{{50, 0}}));  // no mask: no depth
}

// One ratio drives two steps. Unification gets four fifths rounded down, so 50 gives 40 and 1
// gives 0, yet at 1 the step still runs. The even-tone strength follows its own curve, and outside
// 1..100 neither step runs.
TEST_F(Pipeline, SkinToneUnificationStrengths) {
  struct Case {
    int ratio;
    std::vector<std::vector<int>> unify, even;
  };
  const std::vector<Case> cases = {{1, {{0}}, {{2}}}, {50, {{40}}, {{71}}}, {100, {{80}}, {{99}}},
                                   {101, {}, {}},     {0, {}, {}},          {-3, {}, {}}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.ratio);
    ZorvParams p{};
    p.autoSkinColorUnifyRatio = c.ratio;
    run(p);
    EXPECT_EQ(valuesOf("f_QJ_SkinUnify"), c.unify);
    EXPECT_EQ(valuesOf("f_AIEffect_EvenSkintone"), c.even);
  }
  // The same three pairs asked of the mapping directly, so a failure shows whether the curve or
  // the pass's use of it changed.
  EXPECT_EQ(ZorvAI::evenSkintoneStrength(1), 2);
  EXPECT_EQ(ZorvAI::evenSkintoneStrength(50), 71);
  EXPECT_EQ(ZorvAI::evenSkintoneStrength(100), 99);
}

// The gate looks at the ratio, not at the result: 1 gives 0.75, cut to 0, and the step still runs,
// while 0 and negative values skip it. Above 100 the step stays on, unlike the steps gated on
// 1..100: 150 gives 112 and is capped at 100. INT_MAX is there because multiplying it by three
// would overflow an int.
TEST_F(Pipeline, SmoothingTakesThreeQuarters) {
  struct Case {
    int ratio;
    std::vector<std::vector<int>> soft;
  };
  // Three quarters of the value, at most 100 (the smoothing's range).
  for (const Case &c : {Case{1, {{0}}}, Case{4, {{3}}}, Case{100, {{75}}}, Case{150, {{100}}}, Case{INT_MAX, {{100}}},
                        Case{0, {}}, Case{INT_MIN, {}}}) {
    SCOPED_TRACE(c.ratio);
    ZorvParams p{};
    p.skinSoftRatio = c.ratio;
    run(p);
    EXPECT_EQ(valuesOf("f_SoftSkin"), c.soft);
  }
}

// Each case starts from all zeros, sets a few fields and looks at one effect only, so it pins that
// effect's gate and the values it gets. kLeft is scripted because the face steps need a face to
// run on.
TEST_F(Pipeline, FaceBlockGatesAndValues) {
  scripted_factory::script().faces = {kLeft};
  struct Case {
    const char *name;
    // A plain function pointer is enough because the lambdas below capture nothing.
    void (*set)(ZorvParams &);
    const char *effect;
    std::vector<std::vector<int>> values;
  };
  // The wrinkle step shows both halves of the rule: with -5 and 10 it runs, since one value is
  // positive, and receives the -5 as 0; with -5 alone it does not run. The eyelid case expects
  // {{}}, one call without a strength, as its parameter is only a switch.
  const std::vector<Case> cases = {
      {"whitening wins over beautifying",
       [](ZorvParams &p) { p.isWhiteTeeth = 1, p.whiteTeethRatio = 30, p.isBeautyTeeth = 50; },
       "f_AIEffect_AutoWhiteTeeth",
       {{30}}},
      {"no beautifying when whitening",
       [](ZorvParams &p) { p.isWhiteTeeth = 1, p.isBeautyTeeth = 50; },
       "f_AIEffect_BeautyTeeth",
       {}},
      {"beautifying", [](ZorvParams &p) { p.isBeautyTeeth = 50; }, "f_AIEffect_BeautyTeeth", {{50}}},
      {"no teeth", [](ZorvParams &) {}, "f_AIEffect_BeautyTeeth", {}},
      {"wrinkles clamped",
       [](ZorvParams &p) { p.eyebagRemoveRatio = -5, p.eyewinklesRemoveRatio = 10; },
       "f_AIEffect_FaceWrinkleRemove",
       {{0, 0, 10}}},
      {"negative wrinkles only", [](ZorvParams &p) { p.eyebagRemoveRatio = -5; }, "f_AIEffect_FaceWrinkleRemove", {}},
      {"switch values become 1", [](ZorvParams &p) { p.isEyelid = 7; }, "f_AIEffect_FaceEyelid", {{}}},
      {"big eyes within -100..100", [](ZorvParams &p) { p.bigeyeRatio = -250; }, "f_AIEffect_BigEye", {{-100}}},
      {"custom colour within -100..100",
       [](ZorvParams &p) { p.customSkinColorValue = 999; },
       "f_AIEffect_CustomSkinColor",
       {{100}}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ZorvParams p{};
    c.set(p);
    run(p);
    EXPECT_EQ(valuesOf(c.effect), c.values);
  }
}

// The bound is exclusive on both sides: 7 and -7 pass, 8 and -8 do not. INT_MIN guards against a
// check by absolute value, which would overflow because int has no positive counterpart for it.
TEST_F(Pipeline, EyeLightNeedsADetectorValueBelowEight) {
  ZorvParams p{};
  p.lightEyeRatio = 60;
  for (int value : {7, -7, 0, 8, -8, 1000, INT_MIN}) {
    SCOPED_TRACE(value);
    scripted_factory::script().faces = {withDetector(kLeft, value)};
    run(p);
    const std::vector<std::vector<int>> both = {{39, 60}, {51, 60}}, none;
    EXPECT_EQ(valuesOf("f_FaceEyeLight"), value > -8 && value < 8 ? both : none);
  }
}

// The smoothing step runs for each face even at strength 0, which makes it a handy list of the
// faces handled. Its second value is the depth, and it stays 0 here although 40 is requested,
// because the pass has no mask.
TEST_F(Pipeline, EveryFaceGetsItsBlockInDetectionOrderWithoutAMask) {
  const FaceRecord third = et::faceRecordAt(0.2, 150, 200);
  scripted_factory::script().faces = {kLeft, kRight, third};
  ZorvParams p{};
  p.faceZXHSteroRatio = 40;
  run(p);
  const std::vector<PassStep> soft = stepsOf("f_AIEffect_FaceSoftSkin");
  ASSERT_EQ(soft.size(), 3u);
  EXPECT_EQ(soft[0].face, faceOf(kLeft));
  EXPECT_EQ(soft[1].face, faceOf(kRight));
  EXPECT_EQ(soft[2].face, faceOf(third));
  for (const PassStep &s : soft) EXPECT_EQ(s.values, (std::vector<int>{0, 0}));
}

// The photo is searched once: both skin masks refine the faces of that one
// search (a patch each per face) and the face block runs on them; a photo
// with padded rows is searched as its tight rows, as the masks read it.
TEST_F(Pipeline, OneFaceSearchServesBothMasksAndTheFaceBlock) {
  scripted_factory::script().faces = {kLeft, kRight};
  // 1920 bytes of pixels plus 16 of padding, so code that assumed tight rows would read each
  // following row from the wrong place.
  const int stride = kW * 4 + 16;
  for (const int rowBytes : {kW * 4, stride}) {
    SCOPED_TRACE(rowBytes);
    zorv::test::Bgra padded(kW, kH, rowBytes);
    const zorv::test::Bgra tight = portrait();
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) std::memcpy(padded.at(x, y), tight.at(x, y), 4);
    // Both records are emptied for each row size; otherwise the second round would also count the
    // first round's search and patches.
    scripted_factory::calls().clear();
    steps.clear();
    ASSERT_EQ(engine->f_ProcessFromBuffer(padded.data(), kW, kH, rowBytes, nullptr, 0, 0, 0, ZorvParams{}), 0);
    std::vector<scripted_factory::Call> searches, patches;
    for (const scripted_factory::Call &c : scripted_factory::calls()) {
      if (c.function == "KW_AIFactoryAPI_GetFaceInfo") searches.push_back(c);
      // The skin network is also called at the photo's own width; leaving those calls out keeps
      // only the face patches.
      if (c.function == "KW_AIFactoryAPI_SkinSegment" && c.width != kW) patches.push_back(c);
    }
    // The recorded row size is kW * 4 in both rounds, so the padded photo reaches the search as
    // tight rows.
    EXPECT_EQ(searches, (std::vector<scripted_factory::Call>{{"KW_AIFactoryAPI_GetFaceInfo", kW, kH, kW * 4}}));
    const scripted_factory::Call skin{"KW_AIFactoryAPI_SkinSegment", 320, 320, 1280},
        normal{"KW_AIFactoryAPI_SkinSegment", 256, 256, 1024};
    // The order is part of the check: both faces for the first mask, then both for the second. The
    // row sizes are four bytes a pixel, 320 * 4 = 1280 and 256 * 4 = 1024.
    EXPECT_EQ(patches, (std::vector<scripted_factory::Call>{skin, skin, normal, normal}));
    const std::vector<PassStep> soft = stepsOf("f_AIEffect_FaceSoftSkin");
    ASSERT_EQ(soft.size(), 2u);
    EXPECT_EQ(soft[0].face, faceOf(kLeft));
    EXPECT_EQ(soft[1].face, faceOf(kRight));
  }
}

// The mask has one byte a pixel and tight rows, set from column 240 on. Of the three faces only
// kRight counts as inside, and with a mask present the requested depth of 40 is passed on.
TEST_F(Pipeline, APersonMaskPicksTheFacesInsideAndAddsDepth) {
  const FaceRecord third = et::faceRecordAt(0.2, 150, 200);
  scripted_factory::script().faces = {kLeft, kRight, third};
  // Right half of the photo.
  std::vector<unsigned char> mask(static_cast<size_t>(kW) * kH, 0);
  for (int y = 0; y < kH; ++y)
    for (int x = kW / 2; x < kW; ++x) mask[static_cast<size_t>(y) * kW + x] = 255;
  ZorvParams p{};
  p.faceZXHSoftRatio = 20;
  p.faceZXHSteroRatio = 40;
  run(p, mask.data(), kW, kH, kW);
  const std::vector<PassStep> soft = stepsOf("f_AIEffect_FaceSoftSkin");
  ASSERT_EQ(soft.size(), 1u);
  EXPECT_EQ(soft[0].face, faceOf(kRight));
  EXPECT_EQ(soft[0].values, (std::vector<int>{20, 40}));

  // A mask holding no face: the face block does not run.
  std::fill(mask.begin(), mask.end(), 0);
  // Faces are still detected here, but none is selected. The big-eye step, which otherwise runs
  // for a face even at 0, is missing too, so the whole block was skipped and not just its gated
  // steps.
  run(p, mask.data(), kW, kH, kW);
  EXPECT_TRUE(stepsOf("f_AIEffect_FaceSoftSkin").empty());
  EXPECT_TRUE(stepsOf("f_AIEffect_BigEye").empty());
}

// A step whose model is unavailable logs a line and is left out, while the pass goes on and still
// returns 0. Unification is skipped together with the even-tone model it shares its parameter
// with.
TEST_F(Pipeline, MissingSkinToneAndBlemishModelsSkipTheirSteps) {
  scripted_factory::script().enabled[AIModelIndex_EvenSkintone] = 0;
  scripted_factory::script().enabled[AIModelIndex_SpotRemove] = 0;
  ZorvParams p{};
  p.autoSkinColorUnifyRatio = 50;
  p.isSpotRemove = 1;
  testing::internal::CaptureStdout();
  EXPECT_EQ(run(p), 0);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("ZorvAI:ID_EvenSkintone initialize failed!\n"), std::string::npos);
  EXPECT_NE(out.find("ZorvAI:ID_SpotRemove initialize failed!\n"), std::string::npos);
  EXPECT_TRUE(stepsOf("f_QJ_SkinUnify").empty());
  EXPECT_TRUE(stepsOf("f_SpotRemove").empty());
}

TEST_F(Pipeline, ClampsEveryValueOnce) {
  ZorvParams in{};
  int *v = &in.eyebagRemoveRatio;
  // Alternates far too large and far too small values: odd positions get 1000, even ones -1000.
  for (int k = 0; k < 24; ++k) v[k] = (k % 2) ? 1000 : -1000;
  const ZorvParams out = ZorvAI::clampedParams(in);
  const int *o = &out.eyebagRemoveRatio;
  for (int k = 0; k < 24; ++k) {
    SCOPED_TRACE(k);
    // The positions count from eyebagRemoveRatio, so they must be renumbered when a field is added
    // or moved. A switch becomes 1 for any nonzero value, -1000 included.
    const bool isSwitch = k == 7 || k == 8 || k == 9 || k == 18;
    // Only these two keep their sign, so position 4 ends at -100 and position 23 at 100.
    const bool isSigned = k == 4 || k == 23;
    const bool isGated = k == 3 || k == 5 || k == 10 || k == 19 || k == 22;  // off outside 1..100
    // Smoothing must arrive unclamped because its cap applies after the three quarters are taken:
    // 150 has to give 100, while clamping first would give 75.
    const bool isRaw = k == 21;                                              // smoothing: limited where derived
    // Whatever belongs to no special group is held to 0..100, so 1000 becomes 100 and -1000
    // becomes 0.
    const int expected = isSwitch   ? 1
                         : isSigned ? (v[k] > 0 ? 100 : -100)
                         : isGated  ? 0
                         : isRaw    ? v[k]
                                    : (v[k] > 0 ? 100 : 0);
    EXPECT_EQ(o[k], expected);
  }
}

// A step gated on 1..100 stays off for a value outside that range, as if the
// value were 0 (the photo's bytes too); within the range it runs with the
// value. Steps that are always called receive 0 when off.
TEST_F(Pipeline, GatedValuesOutsideTheirRangeStayOff) {
  scripted_factory::script().faces = {kLeft};
  struct Case {
    const char *name;
    // A pointer to member lets one loop set a different field in each case.
    int ZorvParams::*field;
    int value;
    const char *effect;
    std::vector<std::vector<int>> values;  // empty: the step does not run
  };
  // The last value list shows which kind of step it is: slimming at 101 expects {}, no call at
  // all, while hair colour at 101 expects {{0}}, a call with strength 0. Whitening at 150 also
  // gives {{0}}, as its switch is on and only its strength is rejected.
  const std::vector<Case> cases = {
      {"face slimming", &ZorvParams::faceLiftRatio, 1, "f_QJ_Facelift", {{1}}},
      {"face slimming", &ZorvParams::faceLiftRatio, 100, "f_QJ_Facelift", {{100}}},
      {"face slimming", &ZorvParams::faceLiftRatio, 101, "f_QJ_Facelift", {}},
      {"face slimming", &ZorvParams::faceLiftRatio, 300, "f_QJ_Facelift", {}},
      {"face slimming", &ZorvParams::faceLiftRatio, -5, "f_QJ_Facelift", {}},
      {"skin-tone unification", &ZorvParams::autoSkinColorUnifyRatio, 100, "f_QJ_SkinUnify", {{80}}},
      {"skin-tone unification", &ZorvParams::autoSkinColorUnifyRatio, 101, "f_QJ_SkinUnify", {}},
      {"skin-tone unification", &ZorvParams::autoSkinColorUnifyRatio, INT_MAX, "f_AIEffect_EvenSkintone", {}},
      {"contour light", &ZorvParams::faceSteroRatio, 100, "f_AIEffect_FaceStero", {{100}}},
      {"contour light", &ZorvParams::faceSteroRatio, 150, "f_AIEffect_FaceStero", {}},
      {"hair colour", &ZorvParams::hairColorUnifyRatio, 100, "f_AIEffect_HairColorUnify", {{100}}},
      {"hair colour", &ZorvParams::hairColorUnifyRatio, 101, "f_AIEffect_HairColorUnify", {{0}}},
      {"hair colour", &ZorvParams::hairColorUnifyRatio, -4, "f_AIEffect_HairColorUnify", {{0}}},
      {"teeth whitening", &ZorvParams::whiteTeethRatio, 100, "f_AIEffect_AutoWhiteTeeth", {{100}}},
      {"teeth whitening", &ZorvParams::whiteTeethRatio, 150, "f_AIEffect_AutoWhiteTeeth", {{0}}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.value));
    ZorvParams p{};
    // Set in every case because the whitening strength is only used while the switch is on.
    p.isWhiteTeeth = 1;
    p.*(c.field) = c.value;
    EXPECT_EQ(run(p), 0);
    EXPECT_EQ(valuesOf(c.effect), c.values);
    // A value in range is meant to change the photo, so the comparison with 0 below applies only
    // to rejected values.
    if (c.value >= 1 && c.value <= 100) continue;
    // A copy is needed, since the next run() replaces image.
    const zorv::test::Bgra result = image;
    p.*(c.field) = 0;
    run(p);
    EXPECT_EQ(result.px, image.px);
  }
}

// Pixels that differ in the columns [x0, x1).
int changedIn(const zorv::test::Bgra &a, const zorv::test::Bgra &b, int x0, int x1) {
  int n = 0;
  for (int y = 0; y < a.h; ++y)
    for (int x = x0; x < x1; ++x) n += !std::equal(a.at(x, y), a.at(x, y) + 4, b.at(x, y));
  return n;
}

// With the skin network constant at 255, skin covers the whole photo, so the person mask is the
// only thing that can limit the edit. Its left 120 of 240 columns stand for the left 240 of the
// photo's 480.
TEST_F(Pipeline, AHalfSizeMaskLimitsBothSkinMasks) {
  // Skin everywhere; the mask (half size, one byte a pixel) keeps the left half.
  scripted_factory::script().networks[AIModelIndex_SkinSegment] = scripted_factory::Network::Constant;
  scripted_factory::script().constantValue = 255;
  scripted_factory::script().networks[AIModelIndex_EvenSkintone] = scripted_factory::Network::Invert;
  std::vector<unsigned char> mask(static_cast<size_t>(kW / 2) * (kH / 2), 0);
  for (int y = 0; y < kH / 2; ++y)
    for (int x = 0; x < kW / 4; ++x) mask[static_cast<size_t>(y) * (kW / 2) + x] = 255;
  ZorvParams onSkinMask{}, onNormalMask{};
  onSkinMask.skinSteroRatio = 100;     // even skin tone over skinMask
  onNormalMask.skinBeautyRatio = 100;  // translucency over skinMaskNormal
  // One pass for each of the two skin masks, each with a single effect switched on, so a mask that
  // ignored the person would show up on its own.
  for (const ZorvParams &p : {onSkinMask, onNormalMask}) {
    EXPECT_EQ(run(p, mask.data(), kW / 2, kH / 2, kW / 2), 0);
    // The left half holds 96000 pixels and more than 48000 must change, which proves that the
    // effect ran; the exact 0 on the right then also rules out spill across the edge when the mask
    // is enlarged.
    EXPECT_GT(changedIn(image, portrait(), 0, kW / 2), kW * kH / 4);
    EXPECT_EQ(changedIn(image, portrait(), kW / 2, kW), 0);
  }
}

TEST_F(Pipeline, EachPersonPassChangesOnlyItsOwnPerson) {
  // Two people far enough apart that no face patch reaches the other half.
  constexpr int kWide = 1000;
  const FaceRecord left = et::faceRecordAt(1.0 / 3, -40, 0), right = et::faceRecordAt(1.0 / 3, 640, 0);
  scripted_factory::script().faces = {left, right};
  scripted_factory::script().networks[AIModelIndex_SkinSegment] = scripted_factory::Network::Constant;
  scripted_factory::script().constantValue = 255;
  // Inverting networks make each model's work visible as changed pixels; the skin network stays
  // constant so that skin covers both people.
  for (int i = 0; i < AIModelIndex_Count; ++i)
    if (i != AIModelIndex_SkinSegment) scripted_factory::script().networks[i] = scripted_factory::Network::Invert;
  ZorvParams p{};
  int *v = &p.eyebagRemoveRatio;
  for (int k = 0; k < 24; ++k) v[k] = 50;
  p.customSkinColorValue = 25;
  // Hair colour works on all hair of the photo (the person's skin is only
  // protected from it), so it stays out of this comparison.
  p.hairColorUnifyRatio = 0;
  // The two masks complement each other: each pixel belongs to exactly one person, split at column
  // 500.
  std::vector<unsigned char> leftMask(static_cast<size_t>(kWide) * kH, 0), rightMask(leftMask.size(), 0);
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kWide; ++x) (x < kWide / 2 ? leftMask : rightMask)[static_cast<size_t>(y) * kWide + x] = 255;

  const zorv::test::Bgra original = portrait(kWide);
  for (const bool leftPerson : {true, false}) {
    SCOPED_TRACE(leftPerson ? "left person" : "right person");
    steps.clear();
    zorv::test::Bgra img = original;
    EXPECT_EQ(engine->f_ProcessFromBuffer(img.data(), kWide, kH, kWide * 4, (leftPerson ? leftMask : rightMask).data(),
                                          kWide, kH, kWide, p),
              0);
    const int leftChanges = changedIn(img, original, 0, kWide / 2),
              rightChanges = changedIn(img, original, kWide / 2, kWide);
    // Both checks are needed: without a minimum of changes on the selected side, a pass that did
    // nothing would satisfy the 0 on the other.
    EXPECT_GT(leftPerson ? leftChanges : rightChanges, 1000);
    EXPECT_EQ(leftPerson ? rightChanges : leftChanges, 0);
    ASSERT_EQ(stepsOf("f_AIEffect_FaceSoftSkin").size(), 1u);
    EXPECT_EQ(stepsOf("f_AIEffect_FaceSoftSkin")[0].face, faceOf(leftPerson ? left : right));
  }
}

// A photo of over a megapixel with three overlapping faces, every step on:
// the mask steps' face patches, their whole-photo work, the face search and
// hair colour's networks run side by side, yet the pass gives the bytes and
// the steps of one thread.
TEST_F(Pipeline, ThreadsGiveTheBytesOfOneThread) {
  // 1300 * 850 is 1105000 pixels.
  constexpr int kWide = 1300, kTall = 850;
  scripted_factory::script().faces = {et::faceRecordAt(0.5, 0, 100), et::faceRecordAt(0.5, 260, 140),
                                      et::faceRecordAt(0.5, 520, 120)};
  for (int i = 0; i < AIModelIndex_Count; ++i)
    scripted_factory::script().networks[i] = scripted_factory::Network::Invert;
  const zorv::test::Bgra original = et::texturedPhoto(kWide, kTall);
  // Each call starts from its own copy of the original and returns the resulting bytes with the
  // effect names and values, so two passes can be compared as a whole.
  auto pass = [&] {
    steps.clear();
    zorv::test::Bgra img = original;
    EXPECT_EQ(
        engine->f_ProcessFromBuffer(img.data(), kWide, kTall, kWide * 4, nullptr, 0, 0, 0, zorv::test::typicalParams()),
        0);
    std::vector<std::pair<std::string, std::vector<int>>> record;
    for (const PassStep &s : steps) record.emplace_back(s.effect, s.values);
    return std::pair{img.px, record};
  };
  const auto threaded = pass();
  // The order matters: the threaded pass must be finished before this guard exists, and the guard
  // then holds to the end of the test, so the second pass runs on one thread.
  const zorv::OneThread one;
  const auto serial = pass();
  EXPECT_EQ(threaded.second, serial.second);
  EXPECT_EQ(threaded.first, serial.first);
  // Two untouched photos would be equal as well; this shows that the pass really edited the
  // pixels.
  EXPECT_NE(threaded.first, original.px);
  EXPECT_EQ(stepsOf("f_AIEffect_FaceSoftSkin").size(), 3u);
}

// Runs the pass with its log output in a fresh working folder.
class PipelineLog : public Pipeline {
 protected:
  // The old working folder is noted before the switch so that TearDown can return to it.
  void SetUp() override {
    Pipeline::SetUp();
    previous = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
  }
  // Leaves the folder before the fixture's members, dir among them, are destroyed, and keeps later
  // tests from running inside it.
  void TearDown() override {
    std::filesystem::current_path(previous);
    Pipeline::TearDown();
  }
  // The engine's log goes to the working folder, which SetUp has moved to dir, so the file holds
  // only what this test logged.
  std::string logFile() const {
    const std::vector<uint8_t> b = zorv::test::readFile(dir.file("ZorvLog.txt"));
    return std::string(b.begin(), b.end());
  }
  // Goes through the entry that takes a buffer and parameters, with all values 0 and tight rows;
  // the engine is an argument so that one without models can be tried too.
  int pass(ZorvAI &e, unsigned char *img, int w, int h, const unsigned char *mask = nullptr, int mw = 0, int mh = 0,
           int ms = 0) {
    return e.f_AIEffectProcessParamsFromBuffer(img, w, h, w * 4, mask, mw, mh, ms, ZorvParams{});
  }
  zorv::test::TempDir dir;
  std::filesystem::path previous;
};

TEST_F(PipelineLog, RefusedPassesLogTheirLineAndTouchNothing) {
  et::ResourceFolder noModels(false);
  et::Engine idle = et::startEngine(noModels.path());
  // Cleared after the second engine has started, so the check for no calls at the end covers the
  // refused passes alone.
  scripted_factory::calls().clear();
  zorv::test::Bgra img = portrait();
  testing::internal::CaptureStdout();
  EXPECT_EQ(pass(*idle, img.data(), kW, kH), ERR_NOT_INITIALIZED);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "KW_AIFactoryAPI initialize failed!\nZorvAI:FaceSDK initialize failed!\n");
  EXPECT_EQ(logFile(), "KW_AIFactoryAPI initialize failed!\nZorvAI:FaceSDK initialize failed!\n");

  const unsigned char mask[4] = {255, 255, 255, 255};
  testing::internal::CaptureStdout();
  EXPECT_EQ(pass(*engine, nullptr, kW, kH), ERR_INVALID_PARAM);
  EXPECT_EQ(pass(*engine, img.data(), 0, kH), ERR_INVALID_PARAM);
  // Two negative sizes multiply to a positive 4, so a test of the product alone would let them
  // through; each side has to be checked.
  EXPECT_EQ(pass(*engine, img.data(), -2, -2), ERR_INVALID_PARAM);
  EXPECT_EQ(pass(*engine, img.data(), kW, kH, mask, 0, 2, 2), ERR_INVALID_PARAM);
  // A row of one byte cannot hold a mask two pixels wide. The call before it fails on the zero
  // width instead.
  EXPECT_EQ(pass(*engine, img.data(), kW, kH, mask, 2, 2, 1), ERR_INVALID_PARAM);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "ZorvAI:The image path is null!\nimage load error !\nimage load error !\n"
            "ZorvAI:The mask size is wrong!\nZorvAI:The mask size is wrong!\n");
  // Refusal comes before any work: the pixels keep their bytes, no step is recorded and no network
  // is called.
  EXPECT_EQ(img.px, portrait().px);
  EXPECT_TRUE(steps.empty());
  EXPECT_TRUE(scripted_factory::calls().empty());
}

// Hair colour is called even at strength 0, so its missing model is logged in each pass. The file
// and the engine's own log both keep the first pass's line when the second adds its own, and
// neither holds a line twice for one pass.
TEST_F(PipelineLog, TwoPassesWriteEachLineOnce) {
  scripted_factory::script().enabled[AIModelIndex_HairSegment] = 0;  // hair colour logs its miss
  zorv::test::Bgra img = portrait();
  testing::internal::CaptureStdout();
  EXPECT_EQ(pass(*engine, img.data(), kW, kH), 0);
  EXPECT_EQ(pass(*engine, img.data(), kW, kH), 0);
  const std::string out = testing::internal::GetCapturedStdout();
  const std::string line = "ZorvAI:f_AIEffect_HairColorUnify initialize failed!\n";
  EXPECT_EQ(logFile(), line + line);
  EXPECT_EQ(engine->log.Get(), line + line);
  size_t count = 0;
  // Moving on by one character after each hit finds every occurrence, so a line printed twice in
  // one pass would raise the count above 2.
  for (size_t at = out.find(line); at != std::string::npos; at = out.find(line, at + 1)) ++count;
  EXPECT_EQ(count, 2u);
}

}  // namespace

namespace {

TEST_F(Pipeline, FileVariantRunsTheOlderArrangementAndRefusesUnreadablePhotos) {
  zorv::test::TempDir dir;
  const std::string src = dir.file("in.png"), out = dir.file("out.png");
  const zorv::test::Bgra original = portrait();
  ASSERT_EQ(f_QJ_ImgBase_ImageSave(src.c_str(), kW, kH, original.data()), 0);
  scripted_factory::script().faces = {kLeft};
  ZorvParams p{};
  p.skinSteroRatio = 30;
  p.faceZXHSoftRatio = 20;
  p.faceZXHSteroRatio = 40;
  // Set although this variant has no hair colour step, so that its absence from the order below is
  // not just the effect of a zero value.
  p.hairColorUnifyRatio = 50;
  // This test calls the engine directly rather than through run(), so it clears the record itself.
  steps.clear();
  EXPECT_EQ(engine->f_AIEffectProcess(src.c_str(), out.c_str(), p), 0);
  std::vector<std::string> order;
  for (const PassStep &s : steps) order.push_back(s.effect);
  // No hair colour and no custom skin colour; the face block gets the 3D depth.
  EXPECT_EQ(order,
            (std::vector<std::string>{"f_AIEffect_EvenSkintone", "f_AIEffect_SkinEnhance", "f_SkinColor",
                                      "f_AIEffect_SkinTouliang", "f_AIEffect_FaceSoftSkin", "f_AIEffect_BigEye"}));
  // The depth of 40 is passed on here without a mask, whereas the buffer pass gives 0 in that
  // case.
  EXPECT_EQ(valuesOf("f_AIEffect_FaceSoftSkin"), (std::vector<std::vector<int>>{{20, 40}}));
  EXPECT_TRUE(std::filesystem::exists(out));

  const std::string missingOut = dir.file("none.png");
  testing::internal::CaptureStdout();
  EXPECT_EQ(engine->f_AIEffectProcess(dir.file("missing.png").c_str(), missingOut.c_str(), p), ERR_INVALID_PARAM);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "image load error !\n");
  // A null path is refused for the input and for the output alike, and each refusal logs one line.
  EXPECT_EQ(engine->f_AIEffectProcess(nullptr, missingOut.c_str(), p), ERR_INVALID_PARAM);
  EXPECT_EQ(engine->f_AIEffectProcess(src.c_str(), nullptr, p), ERR_INVALID_PARAM);
  EXPECT_FALSE(std::filesystem::exists(missingOut));
  // The log holds just the two null-path lines: the unreadable photo was reported on standard
  // output but not here.
  EXPECT_EQ(engine->log.Get(), "ZorvAI:The image path is null!\nZorvAI:The image path is null!\n");
}

// The pass records a step through the call it makes: the entry holds the
// values the call received, and the call runs whether or not a list records.
TEST(PassTrace, RecordsTheValuesItsCallReceives) {
  const FaceRecord face = kLeft;
  std::vector<PassStep> steps;
  // The first round records into the list, the second has no list. The cast gives both entries the
  // same type, which a braced list in a range-based loop requires.
  for (std::vector<PassStep> *trace : {&steps, static_cast<std::vector<PassStep> *>(nullptr)}) {
    zorvai::passTrace = trace;
    std::vector<int> received;
    const int status = zorvai::TracedStep(
        "f_Step", face.data(),
        [&](int a, int b) {
          received = {a, b};
          return a - b;
        },
        7, 3);
    // Reset before the checks because steps is local to this test and the pointer is global.
    zorvai::passTrace = nullptr;
    // The wrapper hands back the call's own result, 7 - 3 = 4, in both rounds.
    EXPECT_EQ(status, 4);
    EXPECT_EQ(received, (std::vector<int>{7, 3}));
  }
  // Two calls but one entry: the round without a list ran its call and recorded nothing.
  ASSERT_EQ(steps.size(), 1u);
  EXPECT_EQ(steps[0], (PassStep{"f_Step", {7, 3}, faceOf(face)}));
}

}  // namespace
