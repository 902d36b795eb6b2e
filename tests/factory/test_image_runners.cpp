// Processing of the image-to-image, skin and hair runners on generated
// models: constant outputs for the decoding, identity models that record
// what the model saw, and the refused calls.
#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "runners/ai_hair_segment.h"
#include "runners/ai_photo_base.h"
#include "runners/ai_skin_seg.h"
#include "runners/image_model_run.h"
#include "padding/letterbox.h"
#include "model_test_util.h"

using namespace zorv::factory;

namespace {

struct Px {
  int b, g, r, a;
  bool operator==(const Px &o) const { return b == o.b && g == o.g && r == o.r && a == o.a; }
};
std::ostream &operator<<(std::ostream &os, const Px &p) {
  return os << "(" << p.b << "," << p.g << "," << p.r << "," << p.a << ")";
}
Px pixel(const zorv::test::Bgra &img, int x, int y) {
  const uint8_t *p = img.at(x, y);
  return {p[0], p[1], p[2], p[3]};
}

// Pixels of img that differ from expect(x, y); zero when all match.
template <typename F>
int mismatches(const zorv::test::Bgra &img, F &&expect) {
  int n = 0;
  for (int y = 0; y < img.h; ++y)
    for (int x = 0; x < img.w; ++x) n += !(pixel(img, x, y) == expect(x, y));
  return n;
}

class Runners : public mt::InTempDir {
 protected:
  std::string packed(const std::string &name) { return put(name + ".data", mt::container(mt::onnxBytes(name))); }
};

// Outputs (R, G, B) = (0.25, -0.75, 1.25). Kind 1 decodes v * 127.5 + 127.5:
// 159, 31, 255 (286.9 clamped), and 0 as 127; kind 0 decodes v * 255: 63, 0, 255.
// The host copy holds four floats per pixel (R, G, B, 0), so layout 0, which
// reads three floats per pixel, walks across them with period four.
TEST_F(Runners, PhotoDecodingByKindAndLayout) {
  struct Case {
    int normKind, outLayout;
    Px expect[4];  // pixels 0..3 of the row-major order, repeating
  };
  const Case cases[] = {
      {1, 1, {{255, 31, 159, 255}, {255, 31, 159, 255}, {255, 31, 159, 255}, {255, 31, 159, 255}}},
      {0, 1, {{255, 0, 63, 255}, {255, 0, 63, 255}, {255, 0, 63, 255}, {255, 0, 63, 255}}},
      // floats (a b c 0 a b c 0 a b c 0 ...) read as (a b c) (0 a b) (c 0 a) (b c 0)
      {1, 0, {{255, 31, 159, 255}, {31, 159, 127, 255}, {159, 127, 255, 255}, {127, 255, 31, 255}}},
      {0, 0, {{255, 0, 63, 255}, {0, 63, 0, 255}, {63, 0, 255, 255}, {0, 255, 0, 255}}},
      // Any other layout writes nothing.
      {1, 2, {{1, 2, 3, 9}, {1, 2, 3, 9}, {1, 2, 3, 9}, {1, 2, 3, 9}}},
  };
  const std::string model = packed("runner_const");
  for (const Case &c : cases) {
    AIPhotoBase r;
    ASSERT_EQ(r.Initialize(model.c_str(), 4, 2, 4, c.normKind, 0, c.outLayout, 1), 0);
    zorv::test::Bgra img(4, 2);
    img.fill(1, 2, 3, 9);
    ASSERT_EQ(r.Process(img.data(), 4, 2, 16), 0);
    EXPECT_EQ(mismatches(img, [&](int x, int y) { return c.expect[(y * 4 + x) % 4]; }), 0)
        << "kind " << c.normKind << " layout " << c.outLayout;
  }
}

// Whole outputs decode value by value as outputByte does: both layouts and
// kinds, pixel counts around the decoder's blocks, values across and beyond
// the byte range, infinities and NaN.
TEST(PhotoDecoding, EveryValueAsOutputByte) {
  const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
  std::vector<float> values(1001 * 4);
  for (size_t k = 0; k < values.size(); ++k) values[k] = -1.2f + 2.4f * static_cast<float>(k) / values.size();
  const float edges[] = {nan, inf, -inf, -1.f, 1.f, 0.f, -0.f, 1e30f, -1e30f, 0.99999f, -0.99999f};
  for (size_t k = 0; k < sizeof edges / sizeof edges[0]; ++k) values[k * 37] = edges[k];
  for (int kind : {0, 1})
    for (int layout : {0, 1})
      for (size_t pixels : {1, 255, 256, 257, 1000}) {
        const Normalisation &n = normalisationFor(kind);
        std::vector<uint8_t> img(pixels * 4, 9);
        decodeImageOutput(values.data(), layout, n, img.data(), pixels);
        const size_t step = layout == 0 ? 3 : 4;
        size_t wrong = 0;
        for (size_t p = 0; p < pixels; ++p)
          for (int c = 0; c < 3; ++c) wrong += img[p * 4 + 2 - c] != outputByte(values[p * step + c], n);
        for (size_t p = 0; p < pixels; ++p) wrong += img[p * 4 + 3] != 255;
        EXPECT_EQ(wrong, 0u) << "kind " << kind << " layout " << layout << " pixels " << pixels;
      }
}

// Three floats per pixel from a model whose output is the input as rows of
// RGB: kind 0 gives the image back exactly, with alpha 255.
TEST_F(Runners, PhotoLayoutZeroRecordsTheImage) {
  AIPhotoBase r;
  ASSERT_EQ(r.Initialize(packed("runner_rgb_rows").c_str(), 4, 4, 4, 0, 0, 0, 0), 0);
  zorv::test::Bgra img(4, 4);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) img.set(x, y, 10 * x, 50 + 40 * y, 255 - 13 * (x + y), 9);
  const zorv::test::Bgra before = img;
  ASSERT_EQ(r.Process(img.data(), 4, 4, 16), 0);
  EXPECT_EQ(mismatches(img,
                       [&](int x, int y) {
                         return Px{before.at(x, y)[0], before.at(x, y)[1], before.at(x, y)[2], 255};
                       }),
            0);
}

// A runner keeps its output's host copy from run to run: images of other
// sizes and contents in a row come back as a fresh runner gives them.
TEST_F(Runners, PhotoRunsInARowMatchFreshRunners) {
  const std::string model = packed("runner_rgb_rows");
  auto image = [](int w, int h, int seed) {
    zorv::test::Bgra img(w, h);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) img.set(x, y, seed + 10 * x, 50 + 40 * y - seed, 255 - 13 * (x + y), 9);
    return img;
  };
  AIPhotoBase reused;
  ASSERT_EQ(reused.Initialize(model.c_str(), 4, 4, 4, 0, 0, 0, 0), 0);
  for (auto [w, h, seed] : {std::tuple{4, 4, 1}, {6, 3, 2}, {4, 4, 3}, {3, 5, 4}, {4, 4, 1}}) {
    SCOPED_TRACE(testing::Message() << w << " x " << h);
    AIPhotoBase fresh;
    ASSERT_EQ(fresh.Initialize(model.c_str(), 4, 4, 4, 0, 0, 0, 0), 0);
    zorv::test::Bgra expected = image(w, h, seed), got = expected;
    ASSERT_EQ(fresh.Process(expected.data(), w, h, w * 4), 0);
    ASSERT_EQ(reused.Process(got.data(), w, h, w * 4), 0);
    EXPECT_EQ(mismatches(got, [&](int x, int y) { return pixel(expected, x, y); }), 0);
  }
}

// Through the letterbox: 6 x 3 on a 4 x 4 model (wide, fitted 2, top 1)
// comes back as the model's colour with the image's alpha everywhere, the
// last row and columns (samples 2.33 and 2.67, 3.33) included.
TEST_F(Runners, PhotoThroughLetterbox) {
  AIPhotoBase r;
  ASSERT_EQ(r.Initialize(packed("runner_const").c_str(), 4, 4, 4, 1, 0, 1, 1), 0);
  zorv::test::Bgra img(6, 3);
  img.fill(1, 2, 3, 9);
  ASSERT_EQ(r.Process(img.data(), 6, 3, 24), 0);
  EXPECT_EQ(mismatches(img, [](int, int) { return Px{255, 31, 159, 9}; }), 0);
}

// An identity model records what it saw: on the factory's sizes every input
// value is a colour of the image (the bands repeat its edge, no fill shows),
// and the image comes back as the inverse letterbox of the padded image.
TEST_F(Runners, PhotoRecordingOnFactorySizes) {
  struct Case {
    int iw, ih, mw, mh;
  };
  const std::string model = packed("identity");
  for (const Case &c :
       {Case{1000, 500, 512, 512}, Case{340, 340, 512, 512}, Case{3000, 2000, 512, 512}, Case{384, 192, 384, 384}}) {
    AIPhotoBase r;
    ASSERT_EQ(r.Initialize(model.c_str(), c.mw, c.mh, 4, 0, 0, 1, 1), 0);
    zorv::test::Bgra img(c.iw, c.ih);
    for (int y = 0; y < c.ih; ++y)
      for (int x = 0; x < c.iw; ++x)
        img.set(x, y, 40, static_cast<uint8_t>(x * 255 / c.iw), static_cast<uint8_t>(y * 255 / c.ih), 9);
    // The expected result: the padding of the image, mapped back.
    zorv::test::Bgra padded(c.mw, c.mh);
    ASSERT_EQ(letterboxPad(img.data(), c.iw, c.ih, img.stride, padded.data(), c.mw, c.mh, padded.stride), 0);
    zorv::test::Bgra expect = img;
    ASSERT_EQ(letterboxUnpad(expect.data(), c.iw, c.ih, expect.stride, padded.data(), c.mw, c.mh, padded.stride), 0);

    ASSERT_EQ(r.Process(img.data(), c.iw, c.ih, img.stride), 0);
    const inference::Tensor *in = r.interpreter->getSessionInput(r.session, nullptr);
    ASSERT_EQ(in->shape(), (std::vector<int>{1, 3, c.mh, c.mw}));
    const size_t plane = static_cast<size_t>(c.mw) * c.mh;
    int wrong = 0;
    for (size_t k = 0; k < plane; ++k) wrong += std::fabs(in->host()[2 * plane + k] - 40.f / 255.f) > 1e-6f;  // blue
    EXPECT_EQ(wrong, 0) << c.iw << "x" << c.ih;
    EXPECT_EQ(img.px == expect.px, true) << c.iw << "x" << c.ih;
  }
}

TEST_F(Runners, PhotoRefusedCalls) {
  AIPhotoBase r;
  zorv::test::Bgra img(8, 8);
  img.fill(1, 2, 3, 9);
  const zorv::test::Bgra before = img;
  // Never set up: no model size, so no size fits.
  EXPECT_EQ(r.Process(img.data(), 8, 8, 32), ERR_INVALID_PARAM);
  // A failed set-up keeps the sizes but holds no session.
  mt::printed([&] { EXPECT_EQ(r.Initialize(file("missing.data").c_str(), 4, 4, 4, 1, 0, 1, 1), -1); });
  EXPECT_EQ(r.Process(img.data(), 4, 4, 16), ERR_MODEL_SESSION);
  EXPECT_EQ(r.Process(img.data(), 8, 8, 32), ERR_MODEL_SESSION);
  ASSERT_EQ(r.Initialize(packed("runner_const").c_str(), 4, 4, 4, 1, 0, 1, 1), 0);
  std::string out = mt::printed([&] {
    EXPECT_EQ(r.Process(nullptr, 8, 8, 32), ERR_INVALID_PARAM);
    EXPECT_EQ(r.Process(img.data(), 8, 8, 36), ERR_INVALID_PARAM);  // rows not packed
    EXPECT_EQ(r.Process(img.data(), 4, 4, 20), ERR_INVALID_PARAM);  // even at the model size
    EXPECT_EQ(r.Process(img.data(), 0, 8, 0), ERR_INVALID_PARAM);
    EXPECT_EQ(r.Process(img.data(), 1, 8, 4), ERR_INVALID_PARAM);  // side under 2
    EXPECT_EQ(r.Process(img.data(), 64, 1, 256), ERR_INVALID_PARAM);
    EXPECT_EQ(r.Process(img.data(), 16, 2, 64), ERR_INVALID_PARAM);  // fitted height (4 * 2) / 16 = 0
    EXPECT_EQ(r.MNN_Process(img.data(), 8, 8), ERR_INVALID_PARAM);   // not the model size
  });
  EXPECT_EQ(out, "");
  out = mt::printed([&] { EXPECT_EQ(r.MNN_Process(nullptr, 4, 4), ERR_MODEL_PARAM); });
  EXPECT_EQ(out, "AIPhotoBase:MNN_Process:srcData is NULL!\n");
  EXPECT_EQ(img.px, before.px);
}

// A model output too small for the image, and a failed run: the status,
// with the image untouched on both paths.
TEST_F(Runners, PhotoFailedRunsLeaveTheImage) {
  AIPhotoBase small;  // 48 floats, four per pixel would need 64
  ASSERT_EQ(small.Initialize(packed("runner_rgb_rows").c_str(), 4, 4, 4, 0, 0, 1, 0), 0);
  zorv::test::Bgra img(4, 4);
  img.fill(1, 2, 3, 9);
  const zorv::test::Bgra before = img;
  std::string out = mt::printed([&] { EXPECT_EQ(small.Process(img.data(), 4, 4, 16), kModelRunFailed); });
  EXPECT_EQ(out, "AIPhotoBase:model output holds 48 values, 64 needed.\n");
  EXPECT_EQ(img.px, before.px);

  AIPhotoBase failing;  // takes only 4 x 4 pixels, set up for 8 x 8
  ASSERT_EQ(failing.Initialize(packed("reshape_4x4").c_str(), 8, 8, 4, 1, 0, 1, 1), 0);
  zorv::test::Bgra wide(12, 6);
  wide.fill(1, 2, 3, 9);
  const zorv::test::Bgra wideBefore = wide;
  out = mt::printed([&] { EXPECT_EQ(failing.Process(wide.data(), 12, 6, 48), kModelRunFailed); });
  EXPECT_EQ(out, "inference run error [3] \n");
  EXPECT_EQ(wide.px, wideBefore.px);
}

// The hair mask is the first float of each pixel: with an identity model and
// kind 0, the red byte of the image, exactly.
TEST_F(Runners, HairMaskIsTheFirstChannel) {
  AIHairSegment hair;
  ASSERT_EQ(hair.Initialize(packed("identity_nhwc").c_str(), 5, 3, 4, 0, 0, 1, 0), 0);
  zorv::test::Bgra img(5, 3);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 5; ++x) img.set(x, y, 200, 100, static_cast<uint8_t>(17 * x + 80 * y), 9);
  ASSERT_EQ(hair.Process(img.data(), 5, 3, 20), 0);
  EXPECT_EQ(mismatches(img,
                       [](int x, int y) {
                         const int v = 17 * x + 80 * y;
                         return Px{v, v, v, 255};
                       }),
            0);
}

// Kind 0: 0.5 -> 127, 1.2 -> 255, -0.1 -> 0; kind 1: 0.5 -> 191.
TEST_F(Runners, HairMaskValues) {
  struct Case {
    const char *model;
    int normKind, value;
  };
  for (const Case &c : {Case{"runner_half", 0, 127}, Case{"runner_over", 0, 255}, Case{"runner_under", 0, 0},
                        Case{"runner_half", 1, 191}}) {
    AIHairSegment hair;
    ASSERT_EQ(hair.Initialize(packed(c.model).c_str(), 4, 4, 4, c.normKind, 0, 1, 1), 0);
    zorv::test::Bgra direct(4, 4);
    direct.fill(1, 2, 3, 9);
    ASSERT_EQ(hair.Process(direct.data(), 4, 4, 16), 0);
    EXPECT_EQ(mismatches(direct, [&](int, int) { return Px{c.value, c.value, c.value, 255}; }), 0) << c.model;
    // 8 x 4 on 4 x 4 (wide, fitted 2, top 1) and 4 x 8 (tall, fitted 2,
    // left 1): the last rows and columns sample past the content and take
    // its nearest values.
    for (const bool wide : {true, false}) {
      const int w = wide ? 8 : 4, h = wide ? 4 : 8;
      zorv::test::Bgra padded(w, h);
      padded.fill(1, 2, 3, 9);
      ASSERT_EQ(hair.Process(padded.data(), w, h, w * 4), 0);
      EXPECT_EQ(mismatches(padded, [&](int, int) { return Px{c.value, c.value, c.value, 9}; }), 0) << c.model;
    }
  }
}

TEST_F(Runners, HairRefusedCalls) {
  AIHairSegment hair;
  ASSERT_EQ(hair.Initialize(packed("runner_half").c_str(), 4, 4, 4, 0, 0, 1, 1), 0);
  zorv::test::Bgra img(4, 4);
  img.fill(1, 2, 3, 9);
  std::string out = mt::printed([&] {
    EXPECT_EQ(hair.Process(nullptr, 4, 4, 16), ERR_INVALID_PARAM);
    EXPECT_EQ(hair.Process(img.data(), 4, 4, 0), ERR_INVALID_PARAM);
  });
  zorv::test::Bgra tall(2, 12);  // fitted width (2 * 4) / 12 = 0
  tall.fill(1, 2, 3, 9);
  EXPECT_EQ(hair.Process(tall.data(), 2, 12, 8), ERR_INVALID_PARAM);
  EXPECT_EQ(mismatches(tall, [](int, int) { return Px{1, 2, 3, 9}; }), 0);
  EXPECT_EQ(out, "");
  out = mt::printed([&] { EXPECT_EQ(hair.MNN_Process(nullptr, 4, 4), ERR_MODEL_PARAM); });
  EXPECT_EQ(out, "AIHairSegment:MNN_Process:srcData is NULL!\n");
  EXPECT_EQ(mismatches(img, [](int, int) { return Px{1, 2, 3, 9}; }), 0);
}

// Softmax of class 1 times 255, truncated: e^3 / (e^1 + e^3) = 0.8808 -> 224,
// e^1 / (e^1 + e^3) = 0.1192 -> 30; scores whose exponentials overflow or
// underflow single precision keep their meaning.
TEST(SkinProbability, KnownScores) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    float notSkin, skin;
    int lo, hi;
  };
  // clang-format off
  const Case cases[] = {
      {0, 0, 127, 127},          {1, 3, 224, 224},       {3, 1, 30, 30},
      {-2, -2, 127, 127},        {0, 20, 254, 255},      {20, 0, 0, 0},
      {0, 100, 255, 255},        {100, 100, 127, 127},   {88.5f, 88.5f, 127, 127},
      {-200, -200, 127, 127},    {-200, -190, 254, 255}, {200, 0, 0, 0},
      {nan, 0, 0, 0},            {0, nan, 0, 0},
  };
  // clang-format on
  for (const Case &c : cases) {
    const int m = skinProbability(c.notSkin, c.skin);
    EXPECT_GE(m, c.lo) << c.notSkin << " " << c.skin;
    EXPECT_LE(m, c.hi) << c.notSkin << " " << c.skin;
  }
}

// The mask of whole planes gives skinProbability's byte for every pair of
// scores: a fine sweep of the difference across all bytes (most pixels of a
// mask lie near a byte's threshold somewhere), pairs over the whole range of
// scores, and scores at and past the ends of the exponentials' range.
TEST(SkinProbability, PlanesGiveTheFormulasBytes) {
  const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
  std::vector<float> notSkin, skin;
  for (int i = 0; i <= 1 << 21; ++i) {  // differences -20..20 in steps of 2^-16
    notSkin.push_back(i % 3 == 0 ? 0.f : 7.f);
    skin.push_back(notSkin.back() + 20.f - static_cast<float>(i) / 65536.f);
  }
  uint32_t seed = 7;
  const auto uniform = [&seed](float lo, float hi) {
    seed = seed * 1664525u + 1013904223u;
    return lo + (hi - lo) * static_cast<float>(seed >> 8) / 16777216.f;
  };
  for (int i = 0; i < 1 << 20; ++i) {
    notSkin.push_back(uniform(-100.f, 100.f));
    skin.push_back(i % 2 ? uniform(-100.f, 100.f) : notSkin.back() + uniform(-13.f, 7.f));
  }
  const float edges[] = {0.f,    -0.f,  79.99f, 80.f, 80.01f, -80.f, -80.01f, 88.7f,
                         -103.f, 1e30f, -1e30f, inf,  -inf,   nan,   1e-40f};
  for (float a : edges)
    for (float b : edges) notSkin.push_back(a), skin.push_back(b);
  std::vector<uint8_t> mask(notSkin.size() * 4, 9);
  writeSkinProbabilities(notSkin.data(), skin.data(), notSkin.size(), mask.data());
  size_t wrong = 0;
  for (size_t k = 0; k < notSkin.size(); ++k) {
    const uint8_t want = skinProbability(notSkin[k], skin[k]);
    const uint8_t *px = &mask[k * 4];
    if (px[0] != want || px[1] != want || px[2] != want || px[3] != 9) {
      if (++wrong < 5) ADD_FAILURE() << notSkin[k] << " " << skin[k] << ": " << int(px[0]) << " for " << int(want);
    }
  }
  EXPECT_EQ(wrong, 0u);
}

// Models whose scores are 1 (not skin) and 3 (skin) everywhere: the mask is
// 224 on every pixel, also where the inverse letterbox samples past the last
// row or column of the image's part of the model buffer.
TEST_F(Runners, SkinMask) {
  struct Case {
    const char *model;
    int mw, mh, iw, ih;
  };
  const Case cases[] = {
      {"two_planes", 4, 6, 4, 6},   // the model size: a plain copy, alpha kept
      {"two_planes", 4, 6, 8, 6},   // wide, fitted 3, top 1; column 5 samples 2.5
      {"two_planes", 4, 6, 4, 10},  // tall, fitted 2, left 1
      // Whole photographs: landscape (wide, fitted 341, top 213; column 2989
      // samples 510.15) and portrait (tall, fitted 480, left 16).
      {"runner_skin_512x768", 512, 768, 3000, 2000},
      {"runner_skin_512x768", 512, 768, 2000, 3200},
  };
  for (const Case &c : cases) {
    AISkinSeg skin;
    ASSERT_EQ(skin.Initialize(packed(c.model).c_str(), c.mw, c.mh, 4, 1, 0, 1), 0);
    zorv::test::Bgra img(c.iw, c.ih);
    img.fill(90, 120, 200, 9);
    ASSERT_EQ(skin.Detect(img.data(), c.iw, c.ih, img.stride), 0);
    EXPECT_EQ(mismatches(img, [](int, int) { return Px{224, 224, 224, 9}; }), 0) << c.iw << "x" << c.ih;
  }
}

// A second call reuses the converter and the host output of the first.
TEST_F(Runners, SkinKeepsConverterAndHostOutput) {
  AISkinSeg skin;
  ASSERT_EQ(skin.Initialize(packed("two_planes").c_str(), 4, 6, 4, 1, 0, 1), 0);
  zorv::test::Bgra img(4, 6);
  ASSERT_EQ(skin.Process(img.data(), 4, 6, 16), 0);
  const inference::Tensor *host = skin.hostOutput.get();
  const inference::image::ImageProcess *converter = skin.imageProcess.get();
  ASSERT_NE(host, nullptr);
  ASSERT_EQ(skin.Process(img.data(), 4, 6, 16), 0);
  EXPECT_EQ(skin.hostOutput.get(), host);
  EXPECT_EQ(skin.imageProcess.get(), converter);
}

TEST_F(Runners, SkinRefusedCalls) {
  AISkinSeg skin;
  zorv::test::Bgra img(4, 6);
  img.fill(1, 2, 3, 9);
  std::string out = mt::printed([&] { EXPECT_EQ(skin.Detect(img.data(), 4, 6, 16), ERR_INVALID_PARAM); });
  EXPECT_EQ(out, "model uninitialized. ");
  ASSERT_EQ(skin.Initialize(packed("two_planes").c_str(), 4, 6, 4, 1, 0, 1), 0);
  out = mt::printed([&] {
    EXPECT_EQ(skin.Detect(nullptr, 4, 6, 16), ERR_INVALID_PARAM);
    EXPECT_EQ(skin.Detect(img.data(), 4, 6, 20), ERR_INVALID_PARAM);
    EXPECT_EQ(skin.Detect(img.data(), 4, 1, 16), ERR_INVALID_PARAM);
    EXPECT_EQ(skin.Detect(img.data(), 40, 2, 160), ERR_INVALID_PARAM);  // fitted height 0
  });
  EXPECT_EQ(out, "");
  skin.Unitialize();
  out = mt::printed([&] { EXPECT_EQ(skin.Process(img.data(), 4, 6, 16), ERR_INVALID_PARAM); });
  EXPECT_EQ(out, "model uninitialized. ");
  EXPECT_EQ(mismatches(img, [](int, int) { return Px{1, 2, 3, 9}; }), 0);
}

// One plane where two are read: refused before decoding, image untouched.
TEST_F(Runners, SkinOutputTooSmall) {
  AISkinSeg skin;
  ASSERT_EQ(skin.Initialize(packed("runner_half").c_str(), 1, 1, 4, 1, 0, 1), 0);
  zorv::test::Bgra img(1, 1);
  img.fill(1, 2, 3, 9);
  std::string out = mt::printed([&] { EXPECT_EQ(skin.Detect(img.data(), 1, 1, 4), kModelRunFailed); });
  EXPECT_EQ(out, "model output does not hold two planes of 1 values.\n");
  EXPECT_EQ(pixel(img, 0, 0), (Px{1, 2, 3, 9}));
}

// A run the engine fails (the model takes 4 x 4 pixels, its input holds 1):
// the engine's code printed, -1, the image untouched.
TEST_F(Runners, SkinFailedRun) {
  AISkinSeg skin;
  ASSERT_EQ(skin.Initialize(packed("reshape_4x4").c_str(), 1, 1, 4, 1, 0, 1), 0);
  zorv::test::Bgra img(1, 1);
  img.fill(1, 2, 3, 9);
  std::string out = mt::printed([&] { EXPECT_EQ(skin.Detect(img.data(), 1, 1, 4), -1); });
  EXPECT_EQ(out, "inference run error [3] \n");
  EXPECT_EQ(pixel(img, 0, 0), (Px{1, 2, 3, 9}));
}

TEST(PathHelpers, NamesAndFolders) {
  struct Case {
    const char *path, *name, *base, *dir;
  };
  const Case cases[] = {
      {"a/b\\c.txt", "c.txt", "c", "a/b\\"},
      {"dir/archive.tar.gz", "archive.tar.gz", "archive.tar", "dir/"},
      {"dir/x", "x", "x", "dir/"},
      {"plain", "plain", "plain", ""},
      {"d/.hidden", ".hidden", "", "d/"},
      {"d.e/f", "f", "f", "d.e/"},
      {"", "", "", ""},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(getFileName(c.path), c.name) << c.path;
    EXPECT_EQ(getFileBaseName(c.path), c.base) << c.path;
    EXPECT_EQ(getFileDir(c.path), c.dir) << c.path;
  }
}

}  // namespace
