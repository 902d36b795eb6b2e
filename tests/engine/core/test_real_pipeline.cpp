// The face and skin pass over the real factory with the build's stand-in
// models and effect images, on the test portrait: typical settings run clean,
// never touch alpha and repeat byte for byte, and a person mask that holds no
// one leaves the photo as it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "engine_test_util.h"
#include "portrait.h"
#include "typical_params.h"
#include "zorv/parallel.h"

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

// Rows with padding after each: the faces come from the picture itself, as
// with tight rows, so the retouch is the same pixel for pixel and the padding
// stays as it was.
TEST_F(RealPipeline, PaddedRowsRetouchAsTightRows) {
  const ZorvParams p = zorv::test::typicalParams();
  const std::vector<uint8_t> tight = pass(p);
  const int w = portrait.w, h = portrait.h, stride = w * 4 + 64;
  std::vector<uint8_t> padded(static_cast<size_t>(stride) * h, 0x5A);
  const size_t rowBytes = static_cast<size_t>(w) * 4;
  for (int y = 0; y < h; ++y)
    std::copy_n(&original[static_cast<size_t>(y) * rowBytes], rowBytes, &padded[static_cast<size_t>(y) * stride]);
  ASSERT_EQ(engine->f_ProcessFromBuffer(padded.data(), w, h, stride, nullptr, 0, 0, 0, p), 0);
  for (int y = 0; y < h; ++y) {
    const uint8_t *row = &padded[static_cast<size_t>(y) * stride];
    ASSERT_TRUE(std::equal(row, row + rowBytes, &tight[static_cast<size_t>(y) * rowBytes])) << "row " << y;
    ASSERT_TRUE(std::all_of(row + rowBytes, row + stride, [](uint8_t v) { return v == 0x5A; }));
  }
}

// The portrait enlarged to a megapixel: the face search, the skin network's
// whole-photo run and face patches and hair colour's networks run side by
// side on runners of their own, yet the pass gives the bytes of one thread.
TEST_F(RealPipeline, ThreadsGiveTheBytesOfOneThread) {
  constexpr int kSide = 1024;
  std::vector<uint8_t> large(static_cast<size_t>(kSide) * kSide * 4);
  f_QJ_ImgBase_ResampleSSE(original.data(), portrait.w, portrait.h, portrait.w * 4, large.data(), kSide, kSide,
                           kSide * 4);
  auto pass = [&] {
    std::vector<uint8_t> img = large;
    EXPECT_EQ(
        engine->f_ProcessFromBuffer(img.data(), kSide, kSide, kSide * 4, nullptr, 0, 0, 0, zorv::test::typicalParams()),
        0);
    return img;
  };
  const std::vector<uint8_t> threaded = pass();
  const zorv::OneThread one;
  EXPECT_EQ(threaded, pass());
  EXPECT_NE(threaded, large);
}

}  // namespace
