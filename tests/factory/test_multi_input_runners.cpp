// The two- and three-input runners: decoding, square fitting around the
// model and argument checks.
#include "runners/ai_hair_color_unify.h"
#include "runners/ai_mphoto_base.h"
#include "model_test_util.h"
#include "runners/multi_input.h"

using namespace zorv::factory;

namespace {

using zorv::test::Bgra;

class MultiInput : public mt::InTempDir {
 protected:
  std::string packed(const std::string &name) { return put(name + ".data", mt::container(mt::onnxBytes(name))); }
};

TEST(MultiInputDecode, MinusOneZeroOneAndBeyond) {
  EXPECT_EQ(multiInputByte(-1.f), 0);
  EXPECT_EQ(multiInputByte(0.f), 127);
  EXPECT_EQ(multiInputByte(1.f), 255);
  EXPECT_EQ(multiInputByte(1.5f), 255);
  EXPECT_EQ(multiInputByte(-3.f), 0);
}

// With a mask of 128 the summing model answers the photograph itself: the
// normalised sum (a - 127.5 + 0.5) / 127.5 decodes to a + 0.5, truncated to a.
TEST_F(MultiInput, HairColourOfModelSizeComesBackUnchanged) {
  AIHairColorUnify r;
  ASSERT_EQ(r.Initialize(packed("multi2").c_str(), 8, 8, 4, 1, 0, 1), 0);
  Bgra photo(8, 8, 40, 0xEE), mask(8, 8, 40, 0xEE);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) photo.set(x, y, 10 * x, 20 * y, 200 - x, 17);
  mask.fill(128, 128, 128);
  const Bgra before = photo;
  ASSERT_EQ(r.Process(photo.data(), 8, 8, photo.stride, mask.data()), 0);
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 8; ++x) {
      for (int c = 0; c < 3; ++c) EXPECT_EQ(photo.at(x, y)[c], before.at(x, y)[c]) << x << "," << y;
      EXPECT_EQ(photo.at(x, y)[3], 255);
    }
    for (int k = 32; k < 40; ++k) EXPECT_EQ(photo.px[y * 40 + k], 0xEE);
  }
}

TEST_F(MultiInput, HairColourOfOtherSizeGoesThroughTheSquare) {
  // 12 x 6 on 8 x 8: a uniform photograph stays uniform through padding,
  // model and re-padding; alpha stays where the samples are bilinear.
  AIHairColorUnify r;
  ASSERT_EQ(r.Initialize(packed("multi2").c_str(), 8, 8, 4, 1, 0, 1), 0);
  Bgra photo(12, 6, 52, 0xEE), mask(12, 6, 52, 0xEE);
  photo.fill(30, 90, 150, 40);
  mask.fill(128, 128, 128, 0);
  ASSERT_EQ(r.Process(photo.data(), 12, 6, photo.stride, mask.data()), 0);
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 12; ++x) {
      EXPECT_EQ(photo.at(x, y)[0], 30);
      EXPECT_EQ(photo.at(x, y)[1], 90);
      EXPECT_EQ(photo.at(x, y)[2], 150);
      // Columns sample j x 8 / 12; only the last (7.33) lies beyond the square.
      EXPECT_EQ(photo.at(x, y)[3], x == 11 ? 255 : 40) << x;
    }
}

TEST_F(MultiInput, HairColourRejectsMissingImagesAndBadSizes) {
  AIHairColorUnify r;
  Bgra photo(8, 8), mask(8, 8);
  EXPECT_EQ(r.Process(photo.data(), 8, 8, photo.stride, mask.data()), ERR_INVALID_PARAM);  // no session
  ASSERT_EQ(r.Initialize(packed("multi2").c_str(), 8, 8, 4, 1, 0, 1), 0);
  photo.fill(1, 2, 3, 4);
  const Bgra before = photo;
  EXPECT_EQ(r.Process(nullptr, 8, 8, 32, mask.data()), ERR_INVALID_PARAM);
  EXPECT_EQ(r.Process(photo.data(), 8, 8, photo.stride, nullptr), ERR_INVALID_PARAM);
  EXPECT_EQ(r.Process(photo.data(), 0, 8, photo.stride, mask.data()), ERR_INVALID_PARAM);
  EXPECT_EQ(r.Process(photo.data(), 8, 8, 28, mask.data()), ERR_INVALID_PARAM);
  EXPECT_EQ(photo.px, before.px);
  std::string out = mt::printed([&] { EXPECT_EQ(r.MNN_Process(nullptr, 8, 8, 32, mask.data()), ERR_MODEL_PARAM); });
  EXPECT_EQ(out, "AIHairColorUnify:MNN_Process:srcData is NULL!\n");
}

TEST_F(MultiInput, ThreeInputsOfTheModelSize) {
  AIMPhotoBase r;
  Bgra a(4, 4), b(4, 4), c(4, 4);
  uint8_t *others[2] = {b.data(), c.data()};
  // The factory never sets this runner up: every call is refused.
  EXPECT_EQ(r.Process(a.data(), 4, 4, a.stride, others), ERR_INVALID_PARAM);
  ASSERT_EQ(r.Initialize(packed("multi3").c_str(), 4, 4, 4, 1, 0, 1), 0);
  EXPECT_EQ(r.Process(a.data(), 4, 3, a.stride, others), ERR_INVALID_PARAM);
  uint8_t *missing[2] = {b.data(), nullptr};
  EXPECT_EQ(r.Process(a.data(), 4, 4, a.stride, missing), ERR_INVALID_PARAM);
  EXPECT_EQ(r.Process(a.data(), 4, 4, a.stride, nullptr), ERR_INVALID_PARAM);

  // The sum of three normalised images: all 0 gives -3 (0), all 255 gives 3
  // (255), and 255 + 255 + 0 gives 1 (254 or 255 by rounding of 1 / 127.5).
  a.fill(0, 255, 255, 9);
  b.fill(0, 255, 255);
  c.fill(0, 255, 0);
  ASSERT_EQ(r.Process(a.data(), 4, 4, a.stride, others), 0);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) {
      EXPECT_EQ(a.at(x, y)[0], 0);
      EXPECT_EQ(a.at(x, y)[1], 255);
      EXPECT_NEAR(a.at(x, y)[2], 255, 1);
      EXPECT_EQ(a.at(x, y)[3], 255);
    }
}

}  // namespace
