// Lab conversions and the masked colour transfer.
#include <gtest/gtest.h>

#include <cstring>

#include "ZorvAI.h"
#include "skin_test_util.h"

namespace {

using zorv::test::Bgra;

TEST(Lab, KnownColours) {
  struct Case {
    int r, g, b, l, a, bl;
  };
  // White: the A coefficients add up to -377, and the shift floors.
  for (const Case &c : {Case{0, 0, 0, 0, 128, 128}, Case{255, 255, 255, 255, 127, 128}, Case{255, 0, 0, 54, 211, 159},
                        Case{200, 200, 200, 200, 127, 128}}) {
    int l, a, bl;
    f_RGBToLab(c.r, c.g, c.b, &l, &a, &bl);
    EXPECT_EQ(l, c.l);
    EXPECT_EQ(a, c.a);
    EXPECT_EQ(bl, c.bl);
  }
  int r, g, b;
  f_LabToRGB(54, 211, 159, &r, &g, &b);
  EXPECT_EQ(r, 254);
  EXPECT_EQ(g, 0);
  EXPECT_EQ(b, 0);
  // (200, 127, 128): a = -174, R = 200 + floor(-2.09), G = 200 - floor(-0.63), B = 200 + floor(-0.04).
  f_LabToRGB(200, 127, 128, &r, &g, &b);
  EXPECT_EQ(r, 197);
  EXPECT_EQ(g, 201);
  EXPECT_EQ(b, 199);
}

TEST(Lab, NeutralAxisAndLimits) {
  for (int l = 0; l < 256; ++l) {
    int r, g, b;
    f_LabToRGB(l, 128, 128, &r, &g, &b);
    ASSERT_TRUE(r == l && g == l && b == l) << l;
  }
  int r, g, b;
  f_LabToRGB(300, 128, 128, &r, &g, &b);
  EXPECT_TRUE(r == 255 && g == 255 && b == 255);
  f_LabToRGB(128, 2000000000, -2000000000, &r, &g, &b);  // far outside: limited, no overflow
  EXPECT_TRUE(r >= 0 && r <= 255 && g >= 0 && g <= 255 && b >= 0 && b <= 255);
}

TEST(ColourTransfer, StrengthZeroIsIdentity) {
  Bgra img = zorv::test::patterned(33, 21, 33 * 4 + 4), ref = zorv::test::patterned(17, 19, 0, 99);
  const Bgra before = img, refBefore = ref;
  const auto mask = zorv::test::patternedMask(33, 21), refMask = zorv::test::patternedMask(17, 19);
  EXPECT_EQ(f_ColorTransfer(img.data(), 33, 21, img.stride, mask.data(), ref.data(), 17, 19, ref.stride, refMask.data(),
                            0, 0),
            0);
  EXPECT_EQ(img.px, before.px);
  EXPECT_EQ(ref.px, refBefore.px);
}

// Uniform grey 100 photo, uniform grey 200 reference, all-255 masks: pass 1
// takes the reference's Lab (200, 127, 128) -> RGB (197, 201, 199), Y 200, Cb
// 128, Cr 126; gray 100, Y2 = (200 * 200 + 55 * 100) >> 8 = 177 -> BGR (177,
// 178, 174). Both remainder regions are empty and skipped: no 0/0.
TEST(ColourTransfer, AllMaskedUniformImages) {
  Bgra img(6, 5), ref(4, 3);
  img.fill(100, 100, 100, 7);
  ref.fill(200, 200, 200);
  const auto mask = zorv::test::plane(6, 5, 255), refMask = zorv::test::plane(4, 3, 255);
  ASSERT_EQ(f_ColorTransfer(img.data(), 6, 5, img.stride, mask.data(), ref.data(), 4, 3, ref.stride, refMask.data(),
                            100, 100),
            0);
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 6; ++x) {
      const uint8_t *p = img.at(x, y);
      ASSERT_EQ(p[0], 177);
      ASSERT_EQ(p[1], 178);
      ASSERT_EQ(p[2], 174);
      ASSERT_EQ(p[3], 7);
    }
}

// An empty region in the reference skips the pass: with a zero reference
// mask and strength2 0 the photo is unchanged.
TEST(ColourTransfer, EmptyRegionSkipsThePass) {
  Bgra img = zorv::test::patterned(20, 20), ref = zorv::test::patterned(20, 20, 0, 5);
  const Bgra before = img;
  const auto mask = zorv::test::plane(20, 20, 255), refMask = zorv::test::plane(20, 20, 128);  // 128 does not count
  ASSERT_EQ(f_ColorTransfer(img.data(), 20, 20, img.stride, mask.data(), ref.data(), 20, 20, ref.stride, refMask.data(),
                            100, 0),
            0);
  EXPECT_EQ(img.px, before.px);
}

// A uniform photo against a varied reference (spread 0 in the photo): the
// transferred values stay in range and the result is a plain blend.
TEST(ColourTransfer, UniformPhotoAgainstVariedReference) {
  Bgra img(16, 16), ref = zorv::test::patterned(16, 16);
  img.fill(90, 120, 160);
  std::vector<uint8_t> mask(256);
  for (int i = 0; i < 256; ++i) mask[i] = static_cast<uint8_t>(i % 3 * 120);  // 0, 120, 240
  const auto refMask = zorv::test::patternedMask(16, 16);
  ASSERT_EQ(f_ColorTransfer(img.data(), 16, 16, img.stride, mask.data(), ref.data(), 16, 16, ref.stride, refMask.data(),
                            100, 100),
            0);
  EXPECT_NE(0, std::memcmp(img.at(2, 0), img.at(0, 0), 3));  // the masked third differs
  // Every pixel's colour is one the pipeline can produce from a uniform
  // photo: all pixels with the same mask value end up equal.
  for (int i = 1; i < 256; ++i) {
    if (mask[i] != mask[0]) continue;
    EXPECT_EQ(0, std::memcmp(img.at(i % 16, i / 16), img.at(0, 0), 4)) << i;
  }
}

}  // namespace
