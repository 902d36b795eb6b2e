// Super-resolution (pad, model, crop) and gender-age (named outputs, rounding).
#include <cmath>

#include "runners/ai_gender_age.h"
#include "runners/ai_sr_base.h"
#include "model_test_util.h"

using namespace zorv::factory;

namespace {

using zorv::test::Bgra;

// Runs the super-resolution and gender-age runners on small packed models and compares status
// codes and output bytes. A test packs a model into the temporary directory, initialises a runner
// with that file, then calls Process on a synthetic picture whose right answer follows from simple
// arithmetic. Refusal cases fill the destination or result with a marker first and look for it
// afterwards. Initialize is asserted because a Process answer means nothing without it; one test
// instead installs an interpreter by hand and creates no session.
class Runners : public mt::InTempDir {
 protected:
  // The path comes back by value, so at the call sites its c_str() lasts only until the Initialize
  // call ends.
  std::string packed(const std::string &name) { return put(name + ".data", mt::container(mt::onnxBytes(name))); }
};

// A source of even bytes: the enlarging model answers byte / 255, decoded
// to byte / 2 + 127.5 and truncated, exactly byte / 2 + 127.
Bgra evenSource(int w, int h, int stride) {
  Bgra s(w, h, stride, 0x77);
  // The moduli keep the doubled values within a byte: at most 198, 198 and 238. For 198 the
  // decoded value is 99 + 127.5 = 226.5, truncated to 226, which is 198 / 2 + 127.
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) s.set(x, y, 2 * (x % 100), 2 * (y % 100), 2 * ((x + y) % 120), 1);
  return s;
}

void expectEnlarged(const Bgra &src, const Bgra &dst, int alpha, int padByte) {
  for (int y = 0; y < dst.h; ++y) {
    for (int x = 0; x < dst.w; ++x) {
      // Integer division makes each source pixel answer for a 4 x 4 block: destination (5, 9) is
      // compared with source (1, 2).
      const uint8_t *s = src.at(x / 4, y / 4), *d = dst.at(x, y);
      for (int c = 0; c < 3; ++c) ASSERT_EQ(d[c], s[c] / 2 + 127) << x << "," << y << " c" << c;
      ASSERT_EQ(d[3], alpha);
    }
    // Bytes between the last pixel and the stride belong to the caller and must still hold the
    // fill value.
    for (int k = dst.w * 4; k < dst.stride; ++k) ASSERT_EQ(dst.px[size_t(y) * dst.stride + k], padByte);
  }
}

TEST(SuperResolutionDecode, MinusOneZeroOne) {
  EXPECT_EQ(superResolutionByte(-1.f), 0);
  // Zero maps to 127.5 and is truncated, not rounded; 2.0 would map to 382.5 and has to be
  // clamped.
  EXPECT_EQ(superResolutionByte(0.f), 127);
  EXPECT_EQ(superResolutionByte(1.f), 255);
  EXPECT_EQ(superResolutionByte(2.f), 255);
}

TEST_F(Runners, SuperResolutionDirectPathHonoursBothStrides) {
  AISRBase r;
  ASSERT_EQ(r.Initialize(packed("upsample4").c_str(), 256, 256, 4, 1, 0, 1), 0);
  // Both sides are multiples of 4, so no padding is needed. Each stride has 4 spare bytes (404 =
  // 400 + 4, 1604 = 1600 + 4), so mixing up the two strides or ignoring them shifts the rows.
  const Bgra src = evenSource(100, 60, 404);
  Bgra dst(400, 240, 1604, 0x55);
  ASSERT_EQ(r.Process(src.data(), 100, 60, src.stride, dst.data(), 400, 240, dst.stride), 0);
  // Without padding the alpha is written as 255, although the source has 1 and the destination
  // started at 0x55.
  expectEnlarged(src, dst, 255, 0x55);
}

TEST_F(Runners, SuperResolutionPadsToFourAndCropsTheAnswer) {
  // 101 x 61 runs as 104 x 64 (the last column and row repeated), the model answers 416 x 256 and
  // the top-left 404 x 244 pixels are kept, with the destination's alpha.
  AISRBase r;
  ASSERT_EQ(r.Initialize(packed("upsample4").c_str(), 256, 256, 4, 1, 0, 1), 0);
  const Bgra src = evenSource(101, 61, 408);
  Bgra dst(404, 244, 1620, 0x55);
  // Alpha 9 differs from the source's 1, the fill 0x55 and the opaque 255, so finding it later
  // proves that it was left alone.
  for (int y = 0; y < 244; ++y)
    for (int x = 0; x < 404; ++x) dst.at(x, y)[3] = 9;
  ASSERT_EQ(r.Process(src.data(), 101, 61, src.stride, dst.data(), 404, 244, dst.stride), 0);
  expectEnlarged(src, dst, 9, 0x55);
  const inference::Tensor *out = r.interpreter->getSessionOutput(r.session, nullptr);
  EXPECT_EQ(out->width(), 416);
  EXPECT_EQ(out->height(), 256);
}

// A uniform photo whose sides are not multiples of 4, through a bilinear
// enlargement (which mixes neighbours, so the padding would show in the last
// columns and rows): every answer pixel is the photo's colour.
TEST_F(Runners, SuperResolutionPaddingNeverTintsTheEdges) {
  AISRBase r;
  ASSERT_EQ(r.Initialize(packed("upscale_bilinear").c_str(), 256, 256, 4, 1, 0, 1), 0);
  // These widths need 3, 2 and 1 extra columns to reach 24, and height 13 needs 3 extra rows to
  // reach 16.
  for (const int w : {21, 22, 23}) {
    Bgra src(w, 13, 0, 0);
    src.fill(40, 90, 160, 1);
    Bgra dst(4 * w, 52, 0, 0x55);
    ASSERT_EQ(r.Process(src.data(), w, 13, src.stride, dst.data(), 4 * w, 52, dst.stride), 0);
    int wrong = 0;
    for (int y = 0; y < dst.h; ++y)
      for (int x = 0; x < dst.w; ++x) {
        const uint8_t *d = dst.at(x, y);
        // One level of difference is allowed for float interpolation and truncation; black padding
        // mixed into an edge would miss by far more.
        wrong += std::abs(d[0] - 40) > 1 || std::abs(d[1] - 90) > 1 || std::abs(d[2] - 160) > 1;
      }
    EXPECT_EQ(wrong, 0) << w << " x 13";
  }
}

TEST_F(Runners, SuperResolutionDestinationMustBeFourTimesTheSource) {
  AISRBase r;
  ASSERT_EQ(r.Initialize(packed("upsample4").c_str(), 256, 256, 4, 1, 0, 1), 0);
  const Bgra src = evenSource(8, 8, 0);
  Bgra dst(32, 32, 0, 0x55);
  // The refusals in turn: width 31 instead of 32, height 16 instead of 32, no destination, a
  // stride of 124 below 32 * 4 = 128, and an empty source whose 0 width still satisfies the ratio.
  EXPECT_EQ(r.Process(src.data(), 8, 8, src.stride, dst.data(), 31, 32, dst.stride), ERR_INVALID_PARAM);
  EXPECT_EQ(r.Process(src.data(), 8, 8, src.stride, dst.data(), 32, 16, dst.stride), ERR_INVALID_PARAM);
  EXPECT_EQ(r.Process(src.data(), 8, 8, src.stride, nullptr, 32, 32, 128), ERR_INVALID_PARAM);
  EXPECT_EQ(r.Process(src.data(), 8, 8, src.stride, dst.data(), 32, 32, 124), ERR_INVALID_PARAM);
  EXPECT_EQ(r.Process(src.data(), 0, 8, src.stride, dst.data(), 0, 32, dst.stride), ERR_INVALID_PARAM);
  // A null source gets a different status and a printed message, so its output is captured and
  // compared too.
  std::string out =
      mt::printed([&] { EXPECT_EQ(r.Process(nullptr, 8, 8, 32, dst.data(), 32, 32, 128), ERR_MODEL_PARAM); });
  EXPECT_EQ(out, "AISRBase:Process failed!\n");
  for (uint8_t v : dst.px) EXPECT_EQ(v, 0x55);
}

TEST_F(Runners, SuperResolutionModelThatDoesNotEnlargeWritesNothing) {
  AISRBase r;
  ASSERT_EQ(r.Initialize(packed("identity").c_str(), 256, 256, 4, 1, 0, 1), 0);
  const Bgra src = evenSource(8, 8, 0);
  Bgra dst(32, 32, 0, 0x55);
  // The model answers 8 x 8 where 32 x 32 is needed; the size has to be checked before the first
  // pixel is copied.
  EXPECT_EQ(r.Process(src.data(), 8, 8, src.stride, dst.data(), 32, 32, dst.stride), kModelRunFailed);
  for (uint8_t v : dst.px) EXPECT_EQ(v, 0x55);
}

TEST_F(Runners, SuperResolutionWithoutSessionAnswersSessionStatus) {
  AISRBase r;
  // Loaded but without session: the interpreter is released by the first call.
  r.interpreter.reset(
      inference::Interpreter::createFromFile((std::string(ZORV_TEST_MODEL_DIR) + "/upsample4.onnx").c_str()));
  ASSERT_TRUE(r.interpreter);
  const Bgra src = evenSource(8, 8, 0);
  Bgra dst(32, 32, 0, 0x55);
  EXPECT_EQ(r.Process(src.data(), 8, 8, src.stride, dst.data(), 32, 32, dst.stride), ERR_MODEL_SESSION);
  EXPECT_FALSE(r.interpreter);
  // The interpreter is already gone here. Sides of 7 also need padding, so this call covers that
  // path with the same status.
  EXPECT_EQ(r.Process(src.data(), 7, 7, src.stride, dst.data(), 28, 28, dst.stride), ERR_MODEL_SESSION);
  for (uint8_t v : dst.px) EXPECT_EQ(v, 0x55);
}

TEST(GenderAgeRounding, HalvesAwayFromZero) {
  struct Case {
    float v;
    int32_t want;
  };
  // 2.5 going to 3 rules out rounding to even, 1e12 must saturate because it does not fit 32 bits,
  // and NaN is defined as 0.
  for (Case c : {Case{0.49f, 0}, Case{0.5f, 1}, Case{30.5f, 31}, Case{30.49f, 30}, Case{-0.5f, -1}, Case{2.5f, 3},
                 Case{1e12f, INT32_MAX}, Case{NAN, 0}})
    EXPECT_EQ(roundHalfAway(c.v), c.want) << c.v;
}

TEST_F(Runners, GenderAgeReadsTheTwoNamedOutputs) {
  // gender = sigmoid(mean red / 255), age = relu(10 x mean green / 255 + 1).
  AIGenderAge r;
  ASSERT_EQ(r.Initialize(packed("gender_age").c_str(), 16, 16, 4, 0, 0, 1), 0);
  // Rows hold 64 bytes of pixels in a stride of 80, so the means are right only if the runner
  // steps by the stride.
  Bgra face(16, 16, 80, 0xEE);
  face.fill(200, 51, 0);  // sigmoid(0) = 0.5 gives class 1; age 3.0 gives 3
  int32_t result[2] = {-7, -7};
  ASSERT_EQ(r.Process(face.data(), 16, 16, face.stride, result), 0);
  EXPECT_EQ(result[0], 1);
  EXPECT_EQ(result[1], 3);

  AIGenderAge low;  // gender = sigmoid(-10 x mean red / 255), age = relu(30.49)
  ASSERT_EQ(low.Initialize(packed("gender_age_low").c_str(), 16, 16, 4, 0, 0, 1), 0);
  // Full red gives sigmoid(-10), nearly 0. With red and blue swapped it would be sigmoid(0) = 0.5
  // and class 1.
  face.fill(0, 0, 255);
  ASSERT_EQ(low.Process(face.data(), 16, 16, face.stride, result), 0);
  EXPECT_EQ(result[0], 0);
  EXPECT_EQ(result[1], 30);
}

TEST_F(Runners, GenderAgeRefusesOtherSizes) {
  AIGenderAge r;
  ASSERT_EQ(r.Initialize(packed("gender_age").c_str(), 16, 16, 4, 0, 0, 1), 0);
  Bgra face(16, 16);
  int32_t result[2] = {-7, -7};
  EXPECT_EQ(r.Process(face.data(), 16, 15, face.stride, result), ERR_INVALID_PARAM);
  EXPECT_EQ(r.Process(face.data(), 15, 16, face.stride, result), ERR_INVALID_PARAM);
  EXPECT_EQ(r.Process(nullptr, 16, 16, face.stride, result), ERR_INVALID_PARAM);
  EXPECT_EQ(r.Process(face.data(), 16, 16, face.stride, nullptr), ERR_INVALID_PARAM);
  EXPECT_EQ(result[0], -7);
  // Calling MNN_Process directly bypasses the checks of Process, so the null source reaches the
  // inner check with its own status and message.
  std::string out = mt::printed([&] { EXPECT_EQ(r.MNN_Process(nullptr, 16, 16, 64, result), ERR_MODEL_PARAM); });
  EXPECT_EQ(out, "AIPhotoBase:MNN_Process:srcData is NULL!\n");
}

}  // namespace
