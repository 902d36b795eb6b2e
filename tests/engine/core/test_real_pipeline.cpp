// The face and skin pass over the real factory with the build's stand-in
// models and effect images, on the test portrait: typical settings run clean,
// never touch alpha and repeat byte for byte, and a person mask that holds no
// one leaves the photo as it was.
#include <gtest/gtest.h>

#include <vector>

#include "engine_test_util.h"
#include "portrait.h"
#include "typical_params.h"

namespace {


class RealPipeline : public ::testing::Test {
 protected:
  void SetUp() override {
    engine = et::startEngine(ZORV_RESOURCE_DIR);
    ASSERT_TRUE(engine && engine->initialized);
    ASSERT_NE(portrait.px, nullptr);
    original.assign(portrait.px, portrait.px + static_cast<size_t>(portrait.w) * portrait.h * 4);
  }
  std::vector<uint8_t> pass(const ZorvParams &p, const unsigned char *mask = nullptr, int mw = 0, int mh = 0) {
    std::vector<uint8_t> img = original;
    EXPECT_EQ(engine->f_ProcessFromBuffer(img.data(), portrait.w, portrait.h, portrait.w * 4, mask, mw, mh, mw, p), 0);
    return img;
  }
  et::Engine engine;
  zorv::test::Portrait portrait;
  std::vector<uint8_t> original;
};

TEST_F(RealPipeline, TypicalSettingsRetouchRepeatablyAndKeepAlpha) {
  const std::vector<uint8_t> first = pass(zorv::test::typicalParams()), second = pass(zorv::test::typicalParams());
  EXPECT_EQ(first, second);
  size_t changed = 0;
  for (size_t i = 0; i < first.size(); i += 4) {
    ASSERT_EQ(first[i + 3], original[i + 3]);
    changed += !std::equal(&first[i], &first[i] + 3, &original[i]);
  }
  EXPECT_GT(changed, first.size() / 4 / 20);
}

TEST_F(RealPipeline, APersonMaskWithNoOneLeavesThePhoto) {
  ZorvParams p = zorv::test::typicalParams();
  p.hairColorUnifyRatio = 0;  // hair colour is not limited to a person
  const std::vector<unsigned char> nobody(static_cast<size_t>(portrait.w / 2) * (portrait.h / 2), 0);
  EXPECT_EQ(pass(p, nobody.data(), portrait.w / 2, portrait.h / 2), original);
}

}  // namespace
