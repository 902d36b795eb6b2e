// Image-to-tensor conversion: mean and normal sets, channel order, strides,
// the scale matrix and refused arguments.
#include <gtest/gtest.h>

#include <memory>

#include "ZorvInference.h"
#include "test_util.h"

using namespace zorv::inference;
using namespace zorv::inference::image;

namespace {

// Entry 0 of mean and normal belongs to red, since both arrays follow the destination order and
// not the byte order of the image. The fourth entries are set to 0 and 1, values that would leave
// a byte unchanged under (byte - mean) * normal. The caller owns the converter.
std::unique_ptr<ImageProcess> bgraToRgb(const float mean[3], const float normal[3]) {
  Config c;
  c.sourceFormat = Format::BGRA;
  c.destFormat = Format::RGB;
  for (int i = 0; i < 3; ++i) {
    c.mean[i] = mean[i];
    c.normal[i] = normal[i];
  }
  c.mean[3] = 0.f;
  c.normal[3] = 1.f;
  return std::unique_ptr<ImageProcess>(ImageProcess::create(c));
}

// Batch of one with three planes of h * w floats, so channel c at (y, x) sits at index (c * h + y)
// * w + x.
std::unique_ptr<Tensor> nchw(int h, int w) { return std::unique_ptr<Tensor>(Tensor::create({1, 3, h, w})); }

}  // namespace

// bgr is given in the byte order of the image while mean, normal and expect start with red. In
// "minus1to1" the bytes {0, 51, 255} therefore give red (255 - 127.5) / 127.5 = 1 first, then
// green (51 - 127.5) / 127.5 = -0.6, then blue -1.
struct NormCase {
  const char *name;
  float mean[3], normal[3];
  uint8_t bgr[3];
  float expect[3];  // R, G, B
};

class ImageNorm : public ::testing::TestWithParam<NormCase> {};

TEST_P(ImageNorm, ValuesPerChannel) {
  const NormCase &tc = GetParam();
  zorv::test::Bgra img(2, 1);
  img.fill(tc.bgr[0], tc.bgr[1], tc.bgr[2]);
  auto t = nchw(1, 2);
  // The stride of 0 is accepted for rows without padding. The temporary converter lives until the
  // end of this statement, which is long enough for the call.
  ASSERT_EQ(bgraToRgb(tc.mean, tc.normal)->convert(img.data(), 2, 1, 0, t.get()), 0);
  for (int c = 0; c < 3; ++c) {
    // Each plane holds two floats, so channel c starts at c * 2. Both pixels are checked because
    // the fill made them equal.
    EXPECT_NEAR(t->host()[c * 2], tc.expect[c], 1e-5) << "channel " << c;
    EXPECT_NEAR(t->host()[c * 2 + 1], tc.expect[c], 1e-5) << "channel " << c;
  }
}

// Hand-derived: (byte - mean) * normal, destination order R, G, B.
INSTANTIATE_TEST_SUITE_P(
    Sets, ImageNorm,
    ::testing::Values(NormCase{"minus1to1",
                               {127.5f, 127.5f, 127.5f},
                               {1 / 127.5f, 1 / 127.5f, 1 / 127.5f},
                               {0, 51, 255},
                               {1.f, -0.6f, -1.f}},
                      NormCase{"unit", {0, 0, 0}, {1 / 255.f, 1 / 255.f, 1 / 255.f}, {255, 51, 0}, {0.f, 0.2f, 1.f}},
                      NormCase{"imagenet",
                               {123.675f, 116.28f, 103.53f},
                               {0.01712f, 0.0175f, 0.01743f},
                               {103, 216, 255},
                               {2.248284f, 1.7451f, -0.0092379f}}),
    [](const auto &info) { return std::string(info.param.name); });

// Every byte value of every channel gives exactly the float of the formula
// (byte - mean) * normal, on whole pixels as well as through the bilinear
// path (a scale of 2 samples whole pixels on even columns only).
TEST(ImageProcess, EveryByteGivesTheFormulasFloat) {
  const float mean[3] = {123.675f, 116.28f, 103.53f}, normal[3] = {0.01712f, 0.0175f, 0.01743f};
  zorv::test::Bgra img(256, 1);
  for (int v = 0; v < 256; ++v) {
    uint8_t *p = img.at(v, 0);
    // Each of the three expressions runs through all 256 byte values once, and in a different
    // order, so swapped channels show up. For v = 1 the pixel is 1, 254, 91.
    p[0] = static_cast<uint8_t>(v), p[1] = static_cast<uint8_t>(255 - v), p[2] = static_cast<uint8_t>(v ^ 0x5A);
  }
  for (int scale : {1, 2}) {
    SCOPED_TRACE(scale);
    auto t = nchw(1, 256 / scale);
    auto converter = bgraToRgb(mean, normal);
    Matrix m;
    // The matrix maps image positions to tensor positions, and the converter samples through its
    // inverse. With scale 2 the factor is 0.5, so tensor column 5 reads image column 10.
    m.postScale(1.f / static_cast<float>(scale), 1.f);
    converter->setMatrix(m);
    ASSERT_EQ(converter->convert(img.data(), 256, 1, 0, t.get()), 0);
    for (int x = 0; x < 256 / scale; ++x)
      for (int c = 0; c < 3; ++c) {
        // The pixel is stored B, G, R, so 2 - c turns channel 0 (red) into byte 2.
        const float byte = img.at(x * scale, 0)[2 - c];
        // The comparison is exact, so the converter has to subtract first and then multiply in
        // single precision. Rearranging it to byte * normal - mean * normal can round differently
        // and fail here.
        EXPECT_EQ(t->host()[c * (256 / scale) + x], (byte - mean[c]) * normal[c]) << x << " " << c;
      }
  }
}

TEST(ImageProcess, RowStrideAndScaleMatrix) {
  // 2 x 2 image in rows of 12 bytes; red carries the values 0, 100 / 40, 140.
  zorv::test::Bgra img(2, 2, 12);
  // The arguments are x, y, blue, green, red. Blue and green stay 0 so that the red plane alone
  // carries the pattern.
  img.set(0, 0, 0, 0, 0);
  img.set(1, 0, 0, 0, 100);
  img.set(0, 1, 0, 0, 40);
  img.set(1, 1, 0, 0, 140);
  const float zero[3] = {0, 0, 0}, one[3] = {1, 1, 1};
  auto conv = bgraToRgb(zero, one);
  auto same = nchw(2, 2);
  // Two pixels take 8 bytes, so each row ends in 4 bytes of padding. A converter that ignored the
  // stride would look for row 1 at byte 8 instead of 12.
  ASSERT_EQ(conv->convert(img.data(), 2, 2, 12, same.get()), 0);
  EXPECT_EQ(std::vector<float>(same->host(), same->host() + 4), (std::vector<float>{0, 100, 40, 140}));

  // Doubled: tensor positions 0..3 sample image positions 0, 0.5, 1, 1.5 (edge clamped).
  Matrix m;
  m.reset();
  m.postScale(2.f, 2.f);
  conv->setMatrix(m);
  auto big = nchw(4, 4);
  ASSERT_EQ(conv->convert(img.data(), 2, 2, 12, big.get()), 0);
  const float *r = big->host();
  EXPECT_FLOAT_EQ(r[0], 0.f);
  // Position 0.5 lies halfway between the first two pixels: (0 + 100) / 2 = 50.
  EXPECT_FLOAT_EQ(r[1], 50.f);
  // Position 1.5 would blend columns 1 and 2, but column 2 is outside the image, so the edge pixel
  // counts for both and gives 100.
  EXPECT_FLOAT_EQ(r[3], 100.f);
  EXPECT_FLOAT_EQ(r[4 + 1], 70.f);  // (0 + 100 + 40 + 140) / 4
  EXPECT_FLOAT_EQ(r[12 + 3], 140.f);

  // Halved: tensor positions 0, 1 take image pixels 0, 2 of row 0.
  zorv::test::Bgra wide(4, 2);
  for (int x = 0; x < 4; ++x) wide.set(x, 0, 0, 0, static_cast<uint8_t>(10 * x));
  // The same matrix still holds the doubling. Without the reset the new factor would be combined
  // with it, and 2 * 0.5 = 1 would give no scaling.
  m.reset();
  m.postScale(0.5f, 0.5f);
  conv->setMatrix(m);
  auto small = nchw(1, 2);
  ASSERT_EQ(conv->convert(wide.data(), 4, 2, 0, small.get()), 0);
  EXPECT_EQ(small->host()[0], 0.f);
  // Tensor column 1 maps to image column 2, whose red is 10 * 2 = 20. Averaging the skipped
  // neighbour in would give 25 instead.
  EXPECT_EQ(small->host()[1], 20.f);
}

TEST(ImageProcess, RefusedArgumentsLeaveTheTensor) {
  const float zero[3] = {0, 0, 0}, one[3] = {1, 1, 1};
  auto conv = bgraToRgb(zero, one);
  zorv::test::Bgra img(2, 2);
  auto t = nchw(2, 2);
  // A marker that no refused call may overwrite; it is read back after the last one.
  t->host()[0] = -7.f;
  std::unique_ptr<Tensor> fourChannels(Tensor::create({1, 4, 2, 2}));
  // Twelve floats are exactly what 3 x 2 x 2 needs, so this tensor can only be refused for its
  // single dimension.
  std::unique_ptr<Tensor> flat(Tensor::create({12}));
  EXPECT_NE(conv->convert(nullptr, 2, 2, 0, t.get()), 0);
  EXPECT_NE(conv->convert(img.data(), 0, 2, 0, t.get()), 0);
  EXPECT_NE(conv->convert(img.data(), 2, 2, 4, t.get()), 0);  // stride below a row
  EXPECT_NE(conv->convert(img.data(), 2, 2, 0, nullptr), 0);
  EXPECT_NE(conv->convert(img.data(), 2, 2, 0, fourChannels.get()), 0);
  EXPECT_NE(conv->convert(img.data(), 2, 2, 0, flat.get()), 0);
  Matrix singular;
  // A factor of 0 flattens the x axis, so the matrix has no inverse to sample through. The refusal
  // comes from convert, as setMatrix reports nothing here.
  singular.postScale(0.f, 1.f);
  conv->setMatrix(singular);
  EXPECT_NE(conv->convert(img.data(), 2, 2, 0, t.get()), 0);
  EXPECT_EQ(t->host()[0], -7.f);
}
