// The scripted factory the engine tests run on: its networks, enable flags,
// face records and call log behave as its header documents.
#include <gtest/gtest.h>

#include "scripted_factory.h"
#include "test_util.h"

namespace {

using scripted_factory::Network;

// Each test runs with one live factory, made after a reset and destroyed in TearDown, where the
// live count must be back at 0, so a test that leaves a factory behind fails by itself.
class ScriptedFactory : public ::testing::Test {
 protected:
  void SetUp() override {
    // Reset comes before Initialize because a test below compares the whole call log, whose first
    // entry must be this test's own Initialize.
    scripted_factory::reset();
    // Has to be off before Initialize, which otherwise returns null for a folder that does not
    // exist.
    scripted_factory::script().requireModelFolder = false;
    factory = KW_AIFactoryAPI_Initialize("models", 2);
    ASSERT_NE(factory, nullptr);
  }
  void TearDown() override {
    KW_AIFactoryAPI_Uninitialize(factory);
    EXPECT_EQ(scripted_factory::liveFactories(), 0);
  }
  void *factory = nullptr;
};

TEST_F(ScriptedFactory, Networks) {
  struct Case {
    Network net;
    uint8_t center, corner;  // blue of pixel (4, 2) and (0, 0) of an 8 x 4 image of (10, 20, 30)
  };
  // Blue goes in as 10: Identity keeps it, Constant writes the scripted 99, Invert gives 255 - 10
  // = 245, and Ellipse is 255 at the centre and 0 in the corner.
  const Case cases[] = {{Network::Identity, 10, 10},
                        {Network::Constant, 99, 99},
                        {Network::Invert, 245, 245},
                        {Network::Ellipse, 255, 0}};
  for (const Case &c : cases) {
    SCOPED_TRACE(static_cast<int>(c.net));
    scripted_factory::script().networks[AIModelIndex_ZXH] = c.net;
    scripted_factory::script().constantValue = 99;
    zorv::test::Bgra img(8, 4);
    img.fill(10, 20, 30, 44);
    EXPECT_EQ(KW_AIFactoryAPI_ZXH(factory, img.data(), 8, 4, 32), 0);
    EXPECT_EQ(img.at(4, 2)[0], c.center);
    EXPECT_EQ(img.at(0, 0)[0], c.corner);
    EXPECT_EQ(img.at(4, 2)[3], 44);
  }
}

TEST_F(ScriptedFactory, DisabledModelLeavesTheBufferAndIsLogged) {
  scripted_factory::script().enabled[AIModelIndex_Eyelid] = 0;
  scripted_factory::script().networks[AIModelIndex_Eyelid] = Network::Invert;
  zorv::test::Bgra img(6, 3);
  img.fill(1, 2, 3);
  const std::vector<uint8_t> before = img.px;
  EXPECT_EQ(KW_AIFactoryAPI_Eyelid(factory, img.data(), 6, 3, 24), ERR_NOT_INITIALIZED);
  EXPECT_EQ(img.px, before);
  EXPECT_EQ(KW_AIFactoryAPI_GetEnableState(factory, AIModelIndex_Eyelid), 0);
  EXPECT_EQ(KW_AIFactoryAPI_GetEnableState(factory, AIModelIndex_ZXH), 1);
  EXPECT_EQ(KW_AIFactoryAPI_GetEnableState(nullptr, AIModelIndex_ZXH), 0);
  // A null factory returns 0, not an error, and adds no entry to the log checked below; the
  // GetEnableState calls are not logged either.
  EXPECT_EQ(KW_AIFactoryAPI_Eyelid(nullptr, img.data(), 6, 3, 24), 0);
  const std::vector<scripted_factory::Call> expected = {{"KW_AIFactoryAPI_Initialize", 0, 0, 0},
                                                        {"KW_AIFactoryAPI_Eyelid", 6, 3, 24}};
  EXPECT_EQ(scripted_factory::calls(), expected);
  EXPECT_EQ(scripted_factory::lastModelDir(), "models");
  EXPECT_EQ(scripted_factory::lastInferenceMode(), 2);
}

TEST_F(ScriptedFactory, SegmentsAndAnalysis) {
  scripted_factory::script().networks[AIModelIndex_HairSegment] = Network::Constant;
  scripted_factory::script().constantValue = 200;
  zorv::test::Bgra img(2, 2);
  img.fill(1, 2, 3, 9);
  EXPECT_EQ(KW_AIFactoryAPI_HairSegment(factory, img.data(), 2, 2, 8), 0);
  EXPECT_EQ(img.at(1, 1)[1], 200);
  // The segment call writes alpha too: 9 becomes 255, while ZXH above keeps the photo's 44.
  EXPECT_EQ(img.at(1, 1)[3], 255);
  int result[2] = {};
  zorv::test::Bgra patch(128, 128);
  EXPECT_EQ(KW_AIFactoryAPI_GetGenderAge(factory, patch.data(), 128, 128, 512, result), 0);
  EXPECT_EQ(result[0], 1);
  EXPECT_EQ(result[1], 30);
  EXPECT_EQ(KW_AIFactoryAPI_AutoColorEnhance(factory, img.data(), 2, 2, 8, 0), ERR_INVALID_PARAM);
}

TEST(ScriptedFactoryStart, FailsWithoutModelFolder) {
  scripted_factory::reset();
  EXPECT_EQ(KW_AIFactoryAPI_Initialize("/nonexistent-model-folder", 0), nullptr);
  // With the folder check off, initializeFails is the one cause left for the second null.
  scripted_factory::script().requireModelFolder = false;
  scripted_factory::script().initializeFails = true;
  EXPECT_EQ(KW_AIFactoryAPI_Initialize("/tmp", 0), nullptr);
  EXPECT_EQ(scripted_factory::liveFactories(), 0);
}

}  // namespace
