// The engine's life cycle over the scripted factory: start from generated
// resource folders, the effect images, release and start again.
#include <gtest/gtest.h>

#include "engine_test_util.h"
#include "scripted_factory.h"

namespace {

class EngineLifecycle : public ::testing::Test {
 protected:
  void SetUp() override { scripted_factory::reset(); }
};

TEST_F(EngineLifecycle, NullFolderGivesNoHandle) {
  EXPECT_EQ(ZorvColor_Initialize(nullptr, 0), nullptr);
  EXPECT_EQ(scripted_factory::liveFactories(), 0);
}

TEST_F(EngineLifecycle, StartsWithEveryEffectImage) {
  et::ResourceFolder folder;
  et::Engine engine = et::startEngine(folder.path());
  ASSERT_NE(engine, nullptr);
  EXPECT_TRUE(engine->initialized);
  EXPECT_EQ(scripted_factory::lastModelDir(), folder.path() + "/model");
  EXPECT_STREQ(engine->filterDir, (folder.path() + "/Filter").c_str());
  unsigned char *ZorvAI::*fields[] = {&ZorvAI::wrinkleMapImage,      &ZorvAI::whiteningLutImage,
                                      &ZorvAI::rosinessLutImage,     &ZorvAI::skinPriorImage,
                                      &ZorvAI::translucencyLutImage, &ZorvAI::eyelidMapImage,
                                      &ZorvAI::smileMaskImage};
  for (int n = 1; n <= 7; ++n) {
    SCOPED_TRACE(n);
    const unsigned char *pixels = engine.get()->*fields[n - 1];
    ASSERT_NE(pixels, nullptr);
    const std::vector<uint8_t> expected = et::resourcePixels(et::shapeOf(n), n);
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), pixels));
  }
  EXPECT_EQ(engine->resourceWidth, 512);
  EXPECT_EQ(engine->resourceHeight, 512);
  EXPECT_EQ(engine->resourceStride, 2048);
}

}  // namespace
