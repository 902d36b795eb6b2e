/*
 * Runs the in-place Sobel, iterative-threshold and Laplace filters on small four-byte-pixel images
 * and checks the bytes they leave behind. Expected values are either worked by hand for one pixel
 * or computed for random images by a second route: the one-plane Sobel for each colour channel,
 * and laplaceReference for sharpening. As the filters overwrite their input, comparison data has
 * to be copied or computed before the call. The fourth byte of a pixel must come through
 * unchanged, and several images carry row padding to show that the stride is respected.
 */
#include <gtest/gtest.h>

#include "ZorvBase.h"
#include "test_util.h"

#include <climits>
#include <cmath>
#include <random>
#include <vector>

namespace {
using zorv::test::Bgra;

// A stride of 0 gives tight rows: the 2 x 2 images made that way are passed on with stride 8.
// Argument evaluation order is unspecified in C++, so which channel gets which draw may vary
// between compilers; callers therefore compare only with data taken from the same image.
Bgra randomImage(int w, int h, int stride, unsigned seed) {
  Bgra im(w, h, stride);
  std::mt19937 rng(seed);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) im.set(x, y, rng() % 256, rng() % 256, rng() % 256, rng() % 256);
  return im;
}

// 3x3 image whose channel c holds (c + 1) * (1..9) in reading order.
Bgra ramp3x3() {
  Bgra im(3, 3);
  for (int i = 0; i < 9; ++i)
    im.set(i % 3, i / 3, static_cast<uint8_t>(i + 1), static_cast<uint8_t>(2 * (i + 1)),
           static_cast<uint8_t>(3 * (i + 1)), 77);
  return im;
}

// ---- Sobel ----------------------------------------------------------------

TEST(Sobel, HandWorkedCentre) {
  // Channel scale k: gx = 8k, gy = -24k, magnitude floor(sqrt(640) * k).
  Bgra im = ramp3x3();
  ASSERT_EQ(f_QJ_ImgBase_SobelFilter(im.data(), 3, 3, 12), 0);
  EXPECT_EQ(im.at(1, 1)[0], 25);
  EXPECT_EQ(im.at(1, 1)[1], 50);
  EXPECT_EQ(im.at(1, 1)[2], 75);
  // Only pixel 4, the centre, has all eight neighbours. The frame has no full 3x3 window and is
  // written as 0 rather than left at its old value.
  for (int i = 0; i < 9; ++i) {
    EXPECT_EQ(im.at(i % 3, i / 3)[3], 77);
    if (i != 4) {
      EXPECT_EQ(im.at(i % 3, i / 3)[0], 0);
    }
  }
  std::vector<uint8_t> plane = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  ASSERT_EQ(f_QJ_ImgBase_SobelFilter_OneChannel(plane.data(), 3, 3), 0);
  EXPECT_EQ(plane, (std::vector<uint8_t>{0, 0, 0, 0, 25, 0, 0, 0, 0}));
}

// With the step between columns 1 and 2, both of these see 0 on one side and 255 on the other, so
// gx = 1020. Column 3 has 255 on both sides and gives 0.
TEST(Sobel, StepIsCappedAndFlatIsZero) {
  Bgra im(5, 4, 24, 0xEE);  // padded rows: the padding must survive
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 5; ++x) im.set(x, y, x < 2 ? 0 : 255, 40, x < 2 ? 0 : 255, 9);
  ASSERT_EQ(f_QJ_ImgBase_SobelFilter(im.data(), 5, 4, 24), 0);
  for (int y = 1; y < 3; ++y) {
    EXPECT_EQ(im.at(1, y)[0], 255);  // 4 * 255 capped
    EXPECT_EQ(im.at(2, y)[2], 255);
    EXPECT_EQ(im.at(3, y)[0], 0);
    EXPECT_EQ(im.at(2, y)[1], 0);  // flat channel
  }
  for (int y = 0; y < 4; ++y) EXPECT_EQ(im.px[static_cast<size_t>(y) * 24 + 20], 0xEE);
}

TEST(Sobel, GreyFormEqualsBgraFormOnEachChannel) {
  const Bgra src = randomImage(13, 9, 60, 5);
  Bgra out = src;
  ASSERT_EQ(f_QJ_ImgBase_SobelFilter(out.data(), 13, 9, 60), 0);
  for (int c = 0; c < 3; ++c) {
    // The one-plane form takes no stride, so the samples are packed without the 8 padding bytes
    // that each 60-byte row of the source has.
    std::vector<uint8_t> plane;
    for (int y = 0; y < 9; ++y)
      for (int x = 0; x < 13; ++x) plane.push_back(src.at(x, y)[c]);
    ASSERT_EQ(f_QJ_ImgBase_SobelFilter_OneChannel(plane.data(), 13, 9), 0);
    for (int y = 0; y < 9; ++y)
      for (int x = 0; x < 13; ++x) ASSERT_EQ(out.at(x, y)[c], plane[y * 13 + x]) << x << "," << y;
  }
  for (int y = 0; y < 9; ++y)
    for (int x = 0; x < 13; ++x) ASSERT_EQ(out.at(x, y)[3], src.at(x, y)[3]);
}

// With two rows or columns there is no interior pixel, so the call succeeds and clears the colour
// bytes. Refusals differ by form: a stride of 4 is below the 8 bytes a row needs and gives -1,
// while the one-plane form has a code of its own for a null plane.
TEST(Sobel, TinyImagesAndBadArguments) {
  Bgra im = randomImage(2, 2, 0, 1);
  const Bgra before = im;
  ASSERT_EQ(f_QJ_ImgBase_SobelFilter(im.data(), 2, 2, 8), 0);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(im.at(i % 2, i / 2)[0] | im.at(i % 2, i / 2)[1] | im.at(i % 2, i / 2)[2], 0);
    EXPECT_EQ(im.at(i % 2, i / 2)[3], before.at(i % 2, i / 2)[3]);
  }
  std::vector<uint8_t> plane(10, 99);
  ASSERT_EQ(f_QJ_ImgBase_SobelFilter_OneChannel(plane.data(), 5, 2), 0);
  EXPECT_EQ(plane, std::vector<uint8_t>(10, 0));
  EXPECT_EQ(f_QJ_ImgBase_SobelFilter(nullptr, 4, 4, 16), -1);
  EXPECT_EQ(f_QJ_ImgBase_SobelFilter(im.data(), 2, 2, 4), -1);
  EXPECT_EQ(f_QJ_ImgBase_SobelFilter_OneChannel(nullptr, 4, 4), 0x10002001);
  EXPECT_EQ(f_QJ_ImgBase_SobelFilter_OneChannel(plane.data(), 0, 4), ERR_INVALID_PARAM);
}

// ---- threshold segmentation ------------------------------------------------

// Buffer whose pixels have v = b0 * b1 / 255 equal to the given values.
Bgra segImage(const std::vector<int> &v) {
  // The second byte is 255, so v = b0 * 255 / 255 = b0 and the wanted value can be stored
  // directly. The 17 must be overwritten by the result and the 33 must survive.
  Bgra im(static_cast<int>(v.size()), 1);
  for (size_t i = 0; i < v.size(); ++i) im.set(static_cast<int>(i), 0, static_cast<uint8_t>(v[i]), 255, 17, 33);
  return im;
}

TEST(Segmentation, ThresholdMovesUntilTheMeansSettle) {
  // v: eight 0s, 60, 255. T = 31, then the class means give 78.75 (T = 78),
  // which moves 60 to the lower class: means 6.67 and 255 give 130.8, T = 130,
  // unchanged split, stop. 0 and 60 fall below 130 (white), 255 does not.
  std::vector<int> v(8, 0);
  v.push_back(60);
  v.push_back(255);
  Bgra im = segImage(v);
  ASSERT_EQ(f_QJ_ImgBase_IterativeThSegment(im.data(), 10, 1), 0);
  for (int x = 0; x < 10; ++x) {
    const uint8_t want = x < 9 ? 255 : 0;
    EXPECT_EQ(im.at(x, 0)[0], want);
    EXPECT_EQ(im.at(x, 0)[1], want);
    EXPECT_EQ(im.at(x, 0)[2], want);
    EXPECT_EQ(im.at(x, 0)[3], 33);
  }
}

TEST(Segmentation, UniformImageBecomesBlack) {
  // All v = 100 (b0 = 100, b1 = 255): T ends at 50, every v >= T.
  Bgra im = segImage(std::vector<int>(6, 100));
  // The filter takes no stride, so six contiguous pixels made as one row can be passed as 3 x 2. T
  // = 50 is halfway between 100 and an empty lower class counted as 0.
  ASSERT_EQ(f_QJ_ImgBase_IterativeThSegment(im.data(), 3, 2), 0);
  for (int x = 0; x < 6; ++x) EXPECT_EQ(im.at(x, 0)[2], 0);
  // v uses the product of the first two bytes.
  Bgra two(2, 1);
  // Both pixels have the same first byte. A threshold on that byte alone could not separate them,
  // so the differing results show that the second byte counts.
  two.set(0, 0, 255, 255, 0, 0);  // v = 255
  two.set(1, 0, 255, 0, 0, 0);    // v = 0
  ASSERT_EQ(f_QJ_ImgBase_IterativeThSegment(two.data(), 2, 1), 0);
  EXPECT_EQ(two.at(0, 0)[0], 0);
  EXPECT_EQ(two.at(1, 0)[0], 255);
}

TEST(Segmentation, EmptyOrNullImageIsRefused) {
  Bgra im = segImage({10, 20});
  const Bgra before = im;
  EXPECT_EQ(f_QJ_ImgBase_IterativeThSegment(im.data(), 0, 1), ERR_INVALID_PARAM);
  EXPECT_EQ(f_QJ_ImgBase_IterativeThSegment(im.data(), 2, 0), ERR_INVALID_PARAM);
  EXPECT_EQ(f_QJ_ImgBase_IterativeThSegment(nullptr, 2, 1), ERR_INVALID_PARAM);
  EXPECT_EQ(im.px, before.px);
}

// ---- Laplace sharpening ------------------------------------------------------

TEST(LaplaceSharpen, StrengthTable) {
  // Centre c, four neighbours n: L = 5c - 4n, s = c * (128 - w) + L * w.
  struct Case {
    // The percentage becomes w = strength * 128 / 100 with the fraction dropped: 33 gives 42.24,
    // hence 42. The result is then 16160 >> 7 = 126.
    int centre, neighbour, strength, expected;
  };
  // clang-format off
  const Case cases[] = {
      {100, 80, 0, 100},      // w = 0: unchanged
      {100, 80, 100, 180},    // w = 128: L itself
      {100, 80, 50, 140},     // w = 64: (6400 + 11520) >> 7
      {100, 80, 33, 126},     // w = 42: (8600 + 7560) >> 7
      {100, 80, 200, 255},    // w = 256: 33280 >= 32640
      {100, 80, -50, 60},     // w = -64: (19200 - 11520) >> 7
      {10, 200, 100, 0},      // L < 0
      {255, 0, 100, 255},     // L = 1275
  };
  // clang-format on
  for (const auto &k : cases) {
    Bgra im(3, 3);
    im.fill(static_cast<uint8_t>(k.neighbour), 0, 0, 5);
    im.set(1, 1, static_cast<uint8_t>(k.centre), static_cast<uint8_t>(k.centre), static_cast<uint8_t>(k.centre), 6);
    ASSERT_EQ(f_QJ_ImgBase_LaplaceSharpen(im.data(), 3, 3, 12, k.strength), 0);
    EXPECT_EQ(im.at(1, 1)[0], k.expected) << k.centre << " " << k.neighbour << " " << k.strength;
    EXPECT_EQ(im.at(1, 1)[3], 6);
    EXPECT_EQ(im.at(0, 1)[0], k.neighbour);  // frame kept
  }
}

// Reference from an untouched copy of the image.
Bgra laplaceReference(const Bgra &src, int strength) {
  // Reads come from src and writes go to out, so an already sharpened pixel never feeds its right
  // or lower neighbour. The frame, alpha and padding stay as copied.
  Bgra out = src;
  // 64 bits are needed: INT_MAX gives w = 2748779068, already beyond int before it is multiplied
  // by a pixel value.
  const int64_t w = static_cast<int64_t>(strength) * 128 / 100;
  for (int y = 1; y < src.h - 1; ++y)
    for (int x = 1; x < src.w - 1; ++x)
      for (int c = 0; c < 3; ++c) {
        const int C = src.at(x, y)[c];
        const int L = 5 * C - src.at(x - 1, y)[c] - src.at(x + 1, y)[c] - src.at(x, y - 1)[c] - src.at(x, y + 1)[c];
        const int64_t s = C * (128 - w) + L * w;
        // The limit 32640 is 255 * 128. Testing both ends before the shift keeps negative sums
        // from being shifted and large ones from being cut to their low byte.
        out.at(x, y)[c] = static_cast<uint8_t>(s < 0 ? 0 : (s < 32640 ? s >> 7 : 255));
      }
  return out;
}

TEST(LaplaceSharpen, ReadsOriginalNeighboursAndHonoursStride) {
  for (int strength : {0, 25, 100, 170, -30, 20000, -24000, 30000, INT_MAX, INT_MIN}) {
    Bgra im = randomImage(23, 7, 100, static_cast<unsigned>(strength & 0xFF));
    const Bgra want = laplaceReference(im, strength);
    ASSERT_EQ(f_QJ_ImgBase_LaplaceSharpen(im.data(), 23, 7, 100, strength), 0);
    // Compares the whole buffer, so the frame, the alpha bytes and the 8 padding bytes per row are
    // checked along with the sharpened pixels.
    EXPECT_EQ(im.px, want.px) << strength;
  }
}

// Unlike Sobel, which zeroes an image without interior pixels, sharpening returns 0 and leaves it
// as it was.
TEST(LaplaceSharpen, TinyImagesAndBadArguments) {
  Bgra im = randomImage(2, 2, 0, 4);
  const Bgra before = im;
  EXPECT_EQ(f_QJ_ImgBase_LaplaceSharpen(im.data(), 2, 2, 8, 100), 0);
  EXPECT_EQ(im.px, before.px);
  EXPECT_EQ(f_QJ_ImgBase_LaplaceSharpen(nullptr, 4, 4, 16, 100), ERR_INVALID_PARAM);
  EXPECT_EQ(f_QJ_ImgBase_LaplaceSharpen(im.data(), -1, 2, 8, 100), ERR_INVALID_PARAM);
}

}  // namespace
