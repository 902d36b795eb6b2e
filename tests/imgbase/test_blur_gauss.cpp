#include <gtest/gtest.h>

#include "blur_reference.h"
#include "test_util.h"
#include "blur.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <tuple>
#include <vector>

namespace {
using Bytes = std::vector<uint8_t>;

TEST(GaussKernel, TablesForGivenSigmas) {
  struct Case {
    float sigma;
    int r;
    Bytes weights;
    int sum;
  };
  const Case cases[] = {
      {0.5f, 1, {17, 128, 17}, 162},
      {1.0f, 3, {1, 17, 77, 128, 77, 17, 1}, 318},
      {2.0f, 6, {1, 5, 17, 41, 77, 112, 128, 112, 77, 41, 17, 5, 1}, 634},
  };
  for (const Case &c : cases) {
    Bytes k(2 * c.r + 1);
    EXPECT_EQ(zorv::gaussKernel(c.sigma, c.r, k.data()), c.sum);
    EXPECT_EQ(k, c.weights);
  }
}

// 7x7 impulse of 255, sigma 0.5 (kernel 17,128,17 / 162). Rows first:
// 26, 201, 26; then columns: centre 201*128/162 = 158, above it 201*17/162 = 21,
// beside it 26*128/162 = 20, diagonal 26*17/162 = 2.
TEST(GaussGrey, ImpulseResponse) {
  Bytes src(49, 0), dst(49);
  src[3 * 7 + 3] = 255;
  ASSERT_EQ(f_QJ_ImgBase_FastGaussFilter_OneChannel(src.data(), 7, 7, dst.data(), 0.5f), 0);
  auto at = [&](int x, int y) { return static_cast<int>(dst[y * 7 + x]); };
  EXPECT_EQ(at(3, 3), 158);
  EXPECT_EQ(at(3, 2), 21);
  EXPECT_EQ(at(3, 4), 21);
  EXPECT_EQ(at(2, 3), 20);
  EXPECT_EQ(at(4, 3), 20);
  EXPECT_EQ(at(2, 2), 2);
  EXPECT_EQ(at(1, 3), 0);
}

// Column 0 reads column 1 twice (reflection without repeating the edge):
// (17*255 + 17*255)/162 = 53.
TEST(GaussGrey, ReflectionAtEveryEdge) {
  Bytes colOne(7 * 7, 0), dst(49);
  for (int y = 0; y < 7; ++y) colOne[y * 7 + 1] = 255;
  ASSERT_EQ(f_TFastGaussFilterOneChannel(colOne.data(), 7, 7, dst.data(), 0.5f), 0);
  for (int y = 0; y < 7; ++y)
    EXPECT_EQ((std::array<int, 3>{dst[y * 7], dst[y * 7 + 1], dst[y * 7 + 2]}), (std::array<int, 3>{53, 201, 26}));
  Bytes rowFive(49, 0);
  for (int x = 0; x < 7; ++x) rowFive[5 * 7 + x] = 255;
  ASSERT_EQ(f_TFastGaussFilterOneChannel(rowFive.data(), 7, 7, dst.data(), 0.5f), 0);
  EXPECT_EQ(dst[6 * 7 + 3], 53);
  EXPECT_EQ(dst[5 * 7 + 3], 201);
  EXPECT_EQ(dst[4 * 7 + 3], 26);
}

// The kernel radius is reduced for small planes: 1xN with sigma 1 is a copy.
TEST(GaussGrey, SmallPlanesAndSmallSigmaCopy) {
  const Bytes src = ref::randomBytes(9, 4);
  Bytes dst(9);
  ASSERT_EQ(f_TFastGaussFilterOneChannel(const_cast<uint8_t *>(src.data()), 1, 9, dst.data(), 1.0f), 0);
  EXPECT_EQ(dst, src);
  ASSERT_EQ(f_TFastGaussFilterOneChannel(const_cast<uint8_t *>(src.data()), 9, 1, dst.data(), 1.0f), 0);
  EXPECT_EQ(dst, src);
  ASSERT_EQ(f_TFastGaussFilterOneChannel(const_cast<uint8_t *>(src.data()), 3, 3, dst.data(), 0.3f), 0);
  EXPECT_EQ(dst, src);
  Bytes hp(9);
  ASSERT_EQ(f_THighPassOneChannel(const_cast<uint8_t *>(src.data()), 3, 3, 0, hp.data(), 0.3f), 0);
  EXPECT_EQ(hp, Bytes(9, 128));
}

TEST(GaussGrey, MatchesDirectConvolution) {
  struct Case {
    int w, h;
    float sigma;
  };
  for (const Case c :
       {Case{31, 20, 1.0f}, Case{31, 20, 2.5f}, Case{12, 40, 1.7f}, Case{9, 9, 5.0f}, Case{83, 14, 1.5f}}) {
    const Bytes src = ref::randomBytes(static_cast<size_t>(c.w) * c.h, c.w + c.h);
    Bytes got(src.size()), want(src.size());
    ASSERT_EQ(f_TFastGaussFilterOneChannel(const_cast<uint8_t *>(src.data()), c.w, c.h, got.data(), c.sigma), 0);
    int r = static_cast<int>(3.0 * c.sigma);
    if (std::min(c.w / 2, c.h / 2) < r) r = std::min(c.w, c.h) / 3;
    ref::gauss(src.data(), want.data(), c.w, c.h, c.w, 1, c.sigma, r);
    EXPECT_EQ(got, want) << c.w << "x" << c.h << " sigma " << c.sigma;
  }
}

// Alpha 0 counts as white in B, G, R and as 0 in A.
TEST(GaussBgra, TransparentPixelsCountAsWhite) {
  zorv::test::Bgra img(7, 7), out(7, 7);
  img.fill(0, 0, 0, 255);
  img.set(3, 3, 0, 0, 0, 0);
  ASSERT_EQ(f_QJ_ImgBase_FastGaussFilter_FourChannel(img.data(), 7, 7, 28, out.data(), 0.5f), 0);
  const uint8_t *c = out.at(3, 3);
  EXPECT_EQ((std::array<int, 4>{c[0], c[1], c[2], c[3]}), (std::array<int, 4>{158, 158, 158, 95}));
  EXPECT_EQ(out.at(2, 3)[3], 233);  // rows: (255*145)/162 = 228; columns: (255*34 + 228*128)/162
  zorv::test::Bgra clear(5, 3), white(5, 3);
  clear.fill(10, 20, 30, 0);
  ASSERT_EQ(f_TFastGaussFilter(clear.data(), 5, 3, 20, white.data(), 1.0f), 0);
  for (int i = 0; i < 15; ++i)
    EXPECT_EQ((std::array<int, 4>{white.px[4 * i], white.px[4 * i + 1], white.px[4 * i + 2], white.px[4 * i + 3]}),
              (std::array<int, 4>{255, 255, 255, 0}));
}

// Kernels wider than the image fold back inside it; no read leaves the buffer.
TEST(GaussBgra, MatchesDirectConvolutionIncludingWideKernels) {
  struct Case {
    int w, h, stride;
    float sigma;
  };
  for (const Case c : {Case{17, 13, 68, 1.3f}, Case{17, 13, 80, 2.0f}, Case{3, 3, 12, 2.0f}, Case{1, 6, 4, 1.0f},
                       Case{6, 1, 24, 4.0f}, Case{4, 3, 16, 60.0f}}) {
    Bytes src = ref::randomBytes(static_cast<size_t>(c.h) * c.stride, c.w * 5 + c.h);
    for (size_t i = 3; i < src.size(); i += 20) src[i] = 0;  // some transparent pixels
    Bytes got(src.size(), 0xCD), want(src.size(), 0xCD);
    ASSERT_EQ(f_TFastGaussFilter(src.data(), c.w, c.h, c.stride, got.data(), c.sigma), 0);
    ref::gauss(src.data(), want.data(), c.w, c.h, c.stride, 4, c.sigma, static_cast<int>(3.0f * c.sigma));
    EXPECT_EQ(got, want) << c.w << "x" << c.h << " sigma " << c.sigma;
  }
}

// Row-filtered lines are kept in a ring, so the blur may write over its source.
TEST(GaussBgra, InPlaceEqualsOutOfPlace) {
  for (float sigma : {0.7f, 2.0f, 9.0f}) {
    Bytes img = ref::randomBytes(11 * 23 * 4, 40), out(img.size());
    ASSERT_EQ(f_TFastGaussFilter(img.data(), 11, 23, 44, out.data(), sigma), 0);
    ASSERT_EQ(f_TFastGaussFilter(img.data(), 11, 23, 44, img.data(), sigma), 0);
    EXPECT_EQ(img, out) << sigma;
  }
}

TEST(GaussBgra, HighPassAndBadArguments) {
  zorv::test::Bgra flat(8, 5), hp(8, 5);
  flat.fill(40, 140, 240, 255);
  flat.set(2, 2, 40, 140, 240, 0);
  ASSERT_EQ(f_QJ_ImgBase_HighPass_FourChannel(flat.data(), 8, 5, 32, hp.data(), 1.0f), 0);
  EXPECT_EQ(hp.at(7, 4)[0], 128);
  EXPECT_EQ(hp.at(7, 4)[3], 255);
  EXPECT_LT(hp.at(2, 2)[3], 255);  // blurred alpha
  EXPECT_LT(hp.at(2, 2)[0], 128);  // the white stand-in is brighter than the source
  Bytes dst(hp.px);
  EXPECT_EQ(f_THighPass(nullptr, 8, 5, 32, dst.data(), 1.0f), ERR_INVALID_PARAM);
  EXPECT_EQ(f_THighPass(flat.data(), 8, 5, 32, nullptr, 1.0f), ERR_INVALID_PARAM);
  EXPECT_EQ(f_TFastGaussFilter(flat.data(), 8, 5, 32, dst.data(), -1.0f), ERR_INVALID_PARAM);
  EXPECT_EQ(f_TFastGaussFilterOneChannel(flat.data(), 8, 5, dst.data(), -0.1f), ERR_INVALID_PARAM);
  EXPECT_EQ(dst, hp.px);
  // Beyond the pixel limit: refused before any memory is sought.
  EXPECT_EQ(f_TFastGaussFilter(flat.data(), 500000000, 100000, 2000000000, dst.data(), 100.0f), ERR_INVALID_PARAM);
  EXPECT_EQ(dst, hp.px);
}

// Base 100 with one pixel of 200, radius 0.5: blurred 162 at the centre, 107
// beside it, 108 above it, 101 on the diagonal.
zorv::test::Bgra usmImage(int stride = 0) {
  zorv::test::Bgra img(7, 7, stride);
  img.fill(100, 100, 100, 255);
  img.set(3, 3, 200, 200, 200, 255);
  return img;
}

TEST(Usm, SharpensBehindTheSoftThreshold) {
  zorv::test::Bgra all = usmImage();
  ASSERT_EQ(f_QJ_ImgBase_USM_FourChannel(all.data(), 7, 7, 28, 0.5f, 100, 0), 0);
  EXPECT_EQ(all.at(3, 3)[0], 238);  // 200 + (200 - 162)
  EXPECT_EQ(all.at(2, 3)[1], 93);
  EXPECT_EQ(all.at(3, 2)[2], 92);
  EXPECT_EQ(all.at(2, 2)[0], 99);
  EXPECT_EQ(all.at(0, 0)[0], 100);
  EXPECT_EQ(all.at(3, 3)[3], 255);

  // Threshold 10 keeps only the centre in the mask; its blur is 79 there, 10
  // beside it, 1 on the diagonal.
  zorv::test::Bgra soft = usmImage();
  ASSERT_EQ(f_TUSM(soft.data(), 7, 7, 28, 0.5f, 100, 10), 0);
  EXPECT_EQ(soft.at(3, 3)[0], 223);  // (238*79 + 200*49)/128
  EXPECT_EQ(soft.at(2, 3)[0], 99);
  EXPECT_EQ(soft.at(3, 2)[0], 99);
  EXPECT_EQ(soft.at(2, 2)[0], 99);
  EXPECT_EQ(soft.at(6, 6)[0], 100);
}

TEST(Usm, IdentitySettings) {
  const zorv::test::Bgra orig = usmImage();
  for (auto [radius, amount, threshold] :
       {std::tuple{0.3f, 100, 0}, std::tuple{2.0f, 0, 0}, std::tuple{2.0f, 300, 255}, std::tuple{0.0f, 300, 0}}) {
    zorv::test::Bgra img = orig;
    ASSERT_EQ(f_TUSM(img.data(), 7, 7, 28, radius, amount, threshold), 0);
    EXPECT_EQ(img.px, orig.px) << radius << " " << amount << " " << threshold;
  }
}

// The streamed mask equals the plain sequence on whole images: blur, hard
// mask, blurred mask, blend.
TEST(Usm, MatchesWholeImageSteps) {
  struct Case {
    int w, h, stride;
    float radius;
    int amount, threshold;
  };
  for (const Case c : {Case{23, 41, 100, 1.7f, 150, 6}, Case{9, 30, 36, 4.0f, 80, 2}, Case{40, 3, 160, 2.0f, 500, 0}}) {
    Bytes img = ref::randomBytes(static_cast<size_t>(c.h) * c.stride, c.w * 7 + c.h);
    for (size_t i = 3; i < img.size(); i += 28) img[i] = 0;  // a few transparent pixels
    Bytes blurred(img.size()), mask(img.size()), soft(img.size()), want = img;
    ASSERT_EQ(f_TFastGaussFilter(img.data(), c.w, c.h, c.stride, blurred.data(), c.radius), 0);
    for (int y = 0; y < c.h; ++y)
      for (int x = 0; x < c.w; ++x) {
        const size_t o = static_cast<size_t>(y) * c.stride + 4 * x;
        for (int k = 0; k < 3; ++k) mask[o + k] = std::abs(img[o + k] - blurred[o + k]) >= c.threshold ? 128 : 0;
        mask[o + 3] = 255;
      }
    ASSERT_EQ(f_TFastGaussFilter(mask.data(), c.w, c.h, c.stride, soft.data(), c.radius), 0);
    const int a = c.amount * 128 / 100;
    for (int y = 0; y < c.h; ++y)
      for (int x = 0; x < c.w; ++x)
        for (int k = 0; k < 3; ++k) {
          const size_t o = static_cast<size_t>(y) * c.stride + 4 * x + k;
          const int v = img[o], m = soft[o], sharp = v + (v - blurred[o]) * a / 128;
          want[o] = static_cast<uint8_t>(std::clamp((sharp * m + v * (128 - m)) / 128, 0, 255));
        }
    ASSERT_EQ(f_TUSM(img.data(), c.w, c.h, c.stride, c.radius, c.amount, c.threshold), 0);
    EXPECT_EQ(img, want) << c.w << "x" << c.h;
  }
}

// Rows stride bytes apart throughout: padded rows give the tight result and
// the padding stays as it was.
TEST(Usm, PaddedStride) {
  zorv::test::Bgra tight = usmImage(), padded = usmImage(36);
  ASSERT_EQ(f_TUSM(tight.data(), 7, 7, 28, 1.5f, 150, 3), 0);
  ASSERT_EQ(f_TUSM(padded.data(), 7, 7, 36, 1.5f, 150, 3), 0);
  for (int y = 0; y < 7; ++y) {
    EXPECT_TRUE(std::equal(tight.at(0, y), tight.at(0, y) + 28, padded.at(0, y))) << y;
    for (int i = 28; i < 36; ++i) EXPECT_EQ(padded.at(0, y)[i], 0xCD);
  }
}

// Radius 100 is a kernel radius of 300 on a 7x7 image: it folds, reads
// nothing outside, and a flat image stays flat.
TEST(Usm, HugeRadiusOnSmallImageAndFailures) {
  zorv::test::Bgra flat(7, 7);
  flat.fill(9, 99, 199, 255);
  const Bytes before = flat.px;
  ASSERT_EQ(f_TUSM(flat.data(), 7, 7, 28, 1000.0f, 500, 0), 0);
  EXPECT_EQ(flat.px, before);
  EXPECT_EQ(f_TUSM(nullptr, 7, 7, 28, 1.0f, 100, 0), ERR_INVALID_PARAM);
  Bytes tiny(64, 42);
  // Beyond the pixel limit: refused before any memory is sought.
  EXPECT_EQ(f_TUSM(tiny.data(), 500000000, 100000, 2000000000, 100.0f, 100, 0), ERR_INVALID_PARAM);
  EXPECT_EQ(tiny, Bytes(64, 42));
}

}  // namespace
