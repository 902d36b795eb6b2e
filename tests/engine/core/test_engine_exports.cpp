// Every handle-taking ZorvColor_* export with a null handle and with a live
// engine that has no model factory, and the exports that reach the factory.
#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include "ZorvFactory.h"
#include "engine_test_util.h"
#include "scripted_factory.h"

namespace {

// Every buffer an export may take, filled with patterns so a write shows.
struct Arguments {
  // Eight pixels take 32 bytes, so a stride of 40 leaves 8 padding bytes at the end of each row.
  // The pattern fills the padding too, so a write there shows as well.
  zorv::test::Bgra image{8, 6, 40};
  zorv::test::Bgra mask{8, 6};
  zorv::test::Bgra reference{5, 5};
  // BasicLutFilterFromBuffer gets this as a bare pointer with no size, so the buffer has to be
  // allocated at 512 x 512 here.
  zorv::test::Bgra lut{512, 512};
  // The filler is nonzero, so even a face count of 0 written to the first int would show.
  std::vector<int> faceInfo = std::vector<int>(FaceInfoBuffer_Ints, 7);
  std::vector<int> faceRecord = std::vector<int>(FaceInfoRecord_Ints, 9);
  int result[2] = {-5, -6};
  Arguments() {
    // 13 is odd, so the byte pattern runs through 256 different values before it repeats; index 20
    // gives 261, which the cast wraps to 5. A shifted or partial write therefore rarely matches
    // what was there.
    for (zorv::test::Bgra *img : {&image, &mask, &reference, &lut})
      for (size_t i = 0; i < img->px.size(); ++i) img->px[i] = static_cast<uint8_t>(i * 13 + 1);
  }
  // Compares contents, not sizes. A new buffer member must be added here as well, or writes to it
  // go unnoticed in the null-handle test.
  bool operator==(const Arguments &o) const {
    return image.px == o.image.px && mask.px == o.mask.px && reference.px == o.reference.px && lut.px == o.lut.px &&
           faceInfo == o.faceInfo && faceRecord == o.faceRecord && result[0] == o.result[0] && result[1] == o.result[1];
  }
};

struct ExportCase {
  const char *name;
  // The handle is a parameter rather than a capture, so the same entry runs once with null and
  // once with a live engine.
  std::function<int(ZorvColorHandle, Arguments &)> call;
  // The answer of a live engine without a model factory; nullopt where the
  // factory's own answer decides.
  std::optional<int> uninitialised;
};

// Builds the table afresh on each call. The lambdas outlive this function, so they capture the
// parameter structs by value; a reference capture would dangle once the vector is returned.
std::vector<ExportCase> exportCases() {
  using A = Arguments;
  ZorvMakeupParams makeup{};
  ZorvFaceWarpParams warp{};
  ZorvParams params{};
  // One nonzero value each in params and warp makes these calls ask for some work, while makeup
  // stays all zero and is still expected to report the missing factory.
  params.skinSoftRatio = 50;
  warp.p[1] = 30;
  return {
      {"ProcessFromBuffer",
       [params](ZorvColorHandle h, A &a) {
         return ZorvColor_ProcessFromBuffer(h, a.image.data(), 8, 6, 40, a.mask.data(), 8, 6, 32, params);
       },
       ERR_NOT_INITIALIZED},
      {"MakeupFromBuffer",
       [makeup](ZorvColorHandle h, A &a) {
         return ZorvColor_MakeupFromBuffer(h, a.image.data(), 8, 6, 40, a.mask.data(), 8, 6, 32, makeup);
       },
       ERR_NOT_INITIALIZED},
      {"MakeupFaceWarpFromBuffer",
       [warp](ZorvColorHandle h, A &a) {
         return ZorvColor_MakeupFaceWarpFromBuffer(h, a.image.data(), 8, 6, 40, a.mask.data(), 8, 6, 32, warp);
       },
       ERR_NOT_INITIALIZED},
      {"GetFaceInfo",
       [](ZorvColorHandle h, A &a) { return ZorvColor_GetFaceInfo(h, a.image.data(), 8, 6, 40, a.faceInfo.data()); },
       0},
      {"BasicProcessFromBuffer",
       [](ZorvColorHandle h, A &a) {
         return ZorvColor_BasicProcessFromBuffer(h, a.image.data(), 8, 6, 40, 10, 20, 30, 40, 50);
       },
       ERR_NOT_INITIALIZED},
      {"BasicShadowHighlightFromBuffer",
       [](ZorvColorHandle h, A &a) {
         return ZorvColor_BasicShadowHighlightFromBuffer(h, a.image.data(), 8, 6, 40, 20, 30);
       },
       ERR_NOT_INITIALIZED},
      {"BasicBlackwhiteFromBuffer",
       [](ZorvColorHandle h, A &a) {
         return ZorvColor_BasicBlackwhiteFromBuffer(h, a.image.data(), 8, 6, 40, 40, 60, 40, 60, 20, 80);
       },
       ERR_NOT_INITIALIZED},
      {"BasicChannelMixProcessFromBuffer",
       [](ZorvColorHandle h, A &a) {
         return ZorvColor_BasicChannelMixProcessFromBuffer(h, a.image.data(), 8, 6, 40, 0, 100, 0, 0, 0, false, false);
       },
       ERR_NOT_INITIALIZED},
      {"BasicColorBalanceFromBuffer",
       [](ZorvColorHandle h, A &a) {
         return ZorvColor_BasicColorBalanceFromBuffer(h, a.image.data(), 8, 6, 40, 10, -10, 20, 1, true);
       },
       ERR_NOT_INITIALIZED},
      {"BasicColorTransferFromBuffer",
       [](ZorvColorHandle h, A &a) {
         // The reference picture has its own size and a tight stride, 5 * 4 = 20, unlike the
         // padded photo.
         return ZorvColor_BasicColorTransferFromBuffer(h, a.image.data(), 8, 6, 40, a.reference.data(), 5, 5, 20, 50,
                                                       50);
       },
       ERR_NOT_INITIALIZED},
      {"GetGenderAge",
       [](ZorvColorHandle h, A &a) {
         // Takes faceRecord, a single record without a leading count, and not the counted faceInfo
         // buffer that GetFaceInfo fills.
         return ZorvColor_GetGenderAge(h, a.image.data(), 8, 6, 40, a.faceRecord.data(), a.result);
       },
       std::nullopt},
      {"AutoColorEnhanceFromBuffer",
       [](ZorvColorHandle h, A &a) { return ZorvColor_AutoColorEnhanceFromBuffer(h, a.image.data(), 8, 6, 40, 50); },
       ERR_NOT_INITIALIZED},
      {"BasicLutFilterFromBuffer",
       [](ZorvColorHandle h, A &a) {
         return ZorvColor_BasicLutFilterFromBuffer(h, a.image.data(), 8, 6, 40, a.lut.data(), 60);
       },
       ERR_NOT_INITIALIZED},
  };
}

class EngineExports : public ::testing::Test {
 protected:
  // The script and the call log are shared by the whole process, so each test has to start from a
  // cleared state for its call counts to hold.
  void SetUp() override { scripted_factory::reset(); }
};

// Runs each export with a null handle on fresh buffers and compares them with a copy taken before
// the call. The answer is 0, not an error code, so a caller cannot tell a null handle from success
// by the status.
TEST_F(EngineExports, NullHandleAnswersZeroAndTouchesNothing) {
  for (const ExportCase &c : exportCases()) {
    SCOPED_TRACE(c.name);
    Arguments args;
    const Arguments before = args;
    EXPECT_EQ(c.call(nullptr, args), 0);
    EXPECT_TRUE(args == before);
  }
  // Releasing a null handle must simply return. It has no status to check, so it stands outside
  // the table.
  ZorvColor_Uninitialize(nullptr);
  EXPECT_TRUE(scripted_factory::calls().empty());
}

TEST_F(EngineExports, EngineWithoutFactoryAnswersNotInitialised) {
  et::ResourceFolder folder(/*withModel=*/false);
  et::Engine engine = et::startEngine(folder.path());
  ASSERT_NE(engine, nullptr);
  // Guards the rest of the test: with an initialised engine the expected codes below would not
  // apply.
  ASSERT_FALSE(engine->initialized);
  for (const ExportCase &c : exportCases()) {
    SCOPED_TRACE(c.name);
    Arguments args;
    const Arguments before = args;
    const int status = c.call(engine.get(), args);
    // GetGenderAge has no fixed answer in the table, so its status is left open and just the
    // buffers below are checked for it.
    if (c.uninitialised) {
      EXPECT_EQ(status, *c.uninitialised);
    }
    // The photo, the face buffer and the result pair are the buffers an export could write its
    // output to, so these are compared one by one.
    EXPECT_TRUE(args.image.px == before.image.px);
    EXPECT_TRUE(args.faceInfo == before.faceInfo);
    EXPECT_EQ(args.result[0], before.result[0]);
    EXPECT_EQ(args.result[1], before.result[1]);
  }
  // Only the failed start reached the factory.
  ASSERT_EQ(scripted_factory::calls().size(), 1u);
  // The log still holds a single entry after the whole table has run, so none of the exports above
  // got through to the factory.
  EXPECT_EQ(scripted_factory::calls()[0].function, "KW_AIFactoryAPI_Initialize");
}

TEST_F(EngineExports, FaceInfoComesFromTheEnginesFactory) {
  std::array<int, FaceInfoRecord_Ints> record{};
  // Each int carries its own index, so a value found later tells which field of the record it came
  // from.
  for (int i = 0; i < FaceInfoRecord_Ints; ++i) record[i] = 1000 + i;
  scripted_factory::script().faces = {record, record};
  et::ResourceFolder folder;
  et::Engine engine = et::startEngine(folder.path());
  ASSERT_NE(engine, nullptr);
  Arguments args;
  // Clears the filler so that what is read below was put there by the call.
  std::fill(args.faceInfo.begin(), args.faceInfo.end(), 0);
  EXPECT_EQ(ZorvColor_GetFaceInfo(engine.get(), args.image.data(), 8, 6, 40, args.faceInfo.data()), 0);
  EXPECT_EQ(args.faceInfo[0], 2);
  // The face buffer holds the count in int 0 and then the records back to back. Index 1 +
  // FaceInfoRecord_Ints + 202 is therefore field 202 of the second face, which was scripted as
  // 1000 + 202 = 1202.
  EXPECT_EQ(args.faceInfo[1 + FaceInfoRecord_Ints + 202], 1202);
  // The detector reads tight rows: the padded photo (stride 40) goes over as a copy with rows of 32 bytes.
  EXPECT_EQ(scripted_factory::calls().back(), (scripted_factory::Call{"KW_AIFactoryAPI_GetFaceInfo", 8, 6, 32}));
  // A stride shorter than the width's 32 bytes is refused before the factory is asked.
  scripted_factory::calls().clear();
  // Holds the good result of the first call, so the refused call can be shown to leave it alone
  // rather than reset the count to 0.
  const std::vector<int> before = args.faceInfo;
  EXPECT_EQ(ZorvColor_GetFaceInfo(engine.get(), args.image.data(), 8, 6, 28, args.faceInfo.data()), ERR_INVALID_PARAM);
  EXPECT_TRUE(scripted_factory::calls().empty());
  EXPECT_EQ(args.faceInfo, before);
}

}  // namespace
