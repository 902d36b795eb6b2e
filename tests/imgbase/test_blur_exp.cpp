/*
 * Checks an exponential blur that runs a recursion forwards and then backwards, along rows first
 * and columns second, for one and four bytes per pixel. Small images carry results worked by hand;
 * random ones are compared byte for byte with a plain reference, with the two passes run
 * separately, or with the in-place forms. The high-pass tests build on the same blur, as source
 * minus blur plus 128. Refused calls must leave the buffers as they were.
 */
#include <gtest/gtest.h>

#include "blur_reference.h"
#include "test_util.h"
#include "blur.h"

#include <algorithm>
#include <array>
#include <vector>

namespace {
using Bytes = std::vector<uint8_t>;

// The values agree with 65536 * (1 - exp(-2.3 / (radius + 1))), fraction dropped and held at
// 32767. Radius 3 gives 28658; radius 2 would give about 35090, so it meets the limit, as radius 1
// does.
TEST(ExpBlur, CoefficientForRadius) {
  EXPECT_EQ(zorv::expBlurAlpha(1), 32767);
  EXPECT_EQ(zorv::expBlurAlpha(2), 32767);
  EXPECT_EQ(zorv::expBlurAlpha(3), 28658);
  EXPECT_EQ(zorv::expBlurAlpha(4), 24164);
  EXPECT_EQ(zorv::expBlurAlpha(14), 9316);
}

// Impulse 0,255,0 with alpha 32767: forwards 0,128,64; backwards 48,96,64.
TEST(ExpBlur, ImpulseResponseOfARowAndOfAColumn) {
  // The fill of 7 makes unwritten bytes show. The same bytes serve as a 3x1 row and then as a 1x3
  // column; a pass along a length of one changes nothing, so both results agree.
  Bytes src = {0, 255, 0}, dst(3, 7);
  ASSERT_EQ(f_TExpBlurOneChannel(src.data(), 3, 1, dst.data(), 1), 0);
  EXPECT_EQ(dst, (Bytes{48, 96, 64}));
  ASSERT_EQ(f_TExpBlurOneChannel(src.data(), 1, 3, dst.data(), 1), 0);
  EXPECT_EQ(dst, (Bytes{48, 96, 64}));
}

// In a BGRA row each channel follows its own recursion.
TEST(ExpBlur, ImpulseResponseOfABgraRow) {
  zorv::test::Bgra img(3, 1), out(3, 1);
  // The first pixel seeds the state unscaled, so green starts the forward run at the full 255.
  img.set(0, 0, 0, 255, 9, 255);
  img.set(1, 0, 255, 0, 9, 255);
  img.set(2, 0, 0, 0, 9, 255);
  ASSERT_EQ(f_TExpBlur(img.data(), 3, 1, 12, out.data(), 2), 0);
  EXPECT_EQ(out.px, (Bytes{48, 175, 9, 255, 96, 96, 9, 255, 64, 64, 9, 255}));  // G: 255,0,0 -> 175,96,64
}

// Step 0,0,255,255: forwards 0,0,128,191, then backwards 40,80,160,191.
TEST(ExpBlur, StepResponseOfARow) {
  Bytes src = {0, 0, 255, 255}, dst(4);
  ASSERT_EQ(f_TExpBlurOneChannel(src.data(), 4, 1, dst.data(), 2), 0);
  // The last pixel stays at 191, not 255, because the backward run starts from the forward result
  // there.
  EXPECT_EQ(dst, (Bytes{40, 80, 160, 191}));
}

TEST(ExpBlur, ConstantImageUnchangedAndRadiusOneEqualsTwo) {
  zorv::test::Bgra img(9, 5);
  img.fill(10, 200, 77, 255);
  zorv::test::Bgra out(9, 5);
  ASSERT_EQ(f_TExpBlur(img.data(), 9, 5, 36, out.data(), 6), 0);
  EXPECT_EQ(out.px, img.px);

  // Radii 1 and 2 share the coefficient 32767, so even noise gives equal bytes.
  const Bytes g = ref::randomBytes(11 * 7, 3);
  Bytes a(g.size()), b(g.size());
  f_TExpBlurOneChannel(const_cast<uint8_t *>(g.data()), 11, 7, a.data(), 1);
  f_TExpBlurOneChannel(const_cast<uint8_t *>(g.data()), 11, 7, b.data(), 2);
  EXPECT_EQ(a, b);
}

// The interleaved row groups and the 16-bit column states give exactly the
// plain recursion, for heights that are and are not multiples of the group,
// and never touch the bytes between a row's end and the stride.
TEST(ExpBlur, MatchesPlainRecursionOnRandomImages) {
  // ch goes to the reference only. The tested call gets no channel count, and in these rows stride
  // / w in whole numbers equals ch: 60 / 13 is 4 and 26 / 23 is 1.
  struct Case {
    int w, h, stride, ch, radius;
  };
  const Case cases[] = {{13, 9, 52, 4, 3},  {13, 9, 60, 4, 14},  {1, 17, 4, 4, 4},   {17, 1, 68, 4, 4},
                        {23, 19, 23, 1, 6}, {23, 19, 26, 1, 40}, {1, 30, 1, 1, 2},   {30, 1, 30, 1, 2},
                        {37, 70, 40, 1, 4}, {21, 19, 88, 4, 2},  {16, 32, 16, 1, 3}, {50, 33, 200, 4, 9}};
  for (const Case &c : cases) {
    const Bytes src = ref::randomBytes(static_cast<size_t>(c.h) * c.stride, c.w * 31 + c.h);
    // Both outputs start as 0xCD and are compared over the full stride, so a write into the
    // padding shows.
    Bytes want(src.size(), 0xCD);
    ref::expBlur(src.data(), want.data(), c.w, c.h, c.stride, c.ch, c.radius);
    // At the run-time vector level (CI runs this program at every level).
    Bytes got(src.size(), 0xCD);
    ASSERT_EQ(IM_ExpBlur_PureC(const_cast<uint8_t *>(src.data()), got.data(), c.w, c.h, c.stride, c.radius), 0);
    EXPECT_EQ(got, want) << c.w << "x" << c.h << " stride " << c.stride << " level "
                         << static_cast<int>(zorv::simd::level());
  }
}

// The full blur is the row pass followed by the column pass in place.
TEST(ExpBlur, RowThenColumnPassIsTheFullBlur) {
  const Bytes src = ref::randomBytes(19 * 40, 9);
  Bytes full(src.size()), parts(src.size());
  ASSERT_EQ(IM_ExpBlur_PureC(const_cast<uint8_t *>(src.data()), full.data(), 19, 40, 19, 5), 0);
  // The row pass must come first: its result is stored as bytes before the column pass reads it,
  // so the other order can round differently.
  ASSERT_EQ(IM_Hori_ExpBlur_PureC(const_cast<uint8_t *>(src.data()), parts.data(), 19, 40, 19, 5), 0);
  ASSERT_EQ(IM_Vert_ExpBlur_PureC(parts.data(), parts.data(), 19, 40, 19, 5), 0);
  EXPECT_EQ(parts, full);
}

TEST(ExpBlur, AlphaIsFilteredLikeTheColours) {
  zorv::test::Bgra img(7, 7), out(7, 7);
  img.fill(50, 50, 50, 255);
  // Only alpha differs at this pixel. Colours are filtered without regard to alpha, so they stay
  // exactly 50.
  img.set(3, 3, 50, 50, 50, 0);
  ASSERT_EQ(f_TExpBlur(img.data(), 7, 7, 28, out.data(), 4), 0);
  EXPECT_LT(out.at(3, 3)[3], 255);
  EXPECT_LT(out.at(4, 3)[3], 255);
  EXPECT_EQ(out.at(3, 3)[0], 50);
}

TEST(ExpBlur, StatusCodesInOrderAndNothingWritten) {
  Bytes src(12 * 3, 9), dst(12 * 3, 1);
  // Width and radius are bad here too, yet the null pointer decides the code.
  EXPECT_EQ(f_TExpBlur(nullptr, 0, 3, 12, dst.data(), 0), 3);  // null first
  EXPECT_EQ(f_TExpBlur(src.data(), 4, 3, 12, nullptr, 2), 3);
  EXPECT_EQ(f_TExpBlur(src.data(), 4, 3, 7, dst.data(), 0), 1);  // size/radius before channels
  EXPECT_EQ(f_TExpBlur(src.data(), 4, 3, 12, dst.data(), -4), 1);
  EXPECT_EQ(f_TExpBlur(src.data(), 0, 3, 12, dst.data(), 2), 1);
  EXPECT_EQ(f_TExpBlur(src.data(), 4, 3, 12, dst.data(), 2), 5);  // stride = width*3
  EXPECT_EQ(dst, Bytes(12 * 3, 1));
  EXPECT_EQ(f_QJ_ImgBase_ExpBlur_FourChannel(nullptr, 4, 3, 16, 2), 3);
  EXPECT_EQ(f_QJ_ImgBase_HighPass_FourChannel_Expfilter(nullptr, 4, 3, 16, 2.0f), ERR_INVALID_PARAM);
  EXPECT_EQ(f_QJ_ImgBase_HighPass_OneChannel_Expfilter(nullptr, 4, 3, 2.0f), ERR_INVALID_PARAM);
}

TEST(ExpBlur, InPlaceFormsEqualTheFunctionFromACopy) {
  const Bytes g = ref::randomBytes(15 * 8, 5);
  Bytes copy = g, inPlace = g;
  Bytes want(g.size());
  f_TExpBlurOneChannel(copy.data(), 15, 8, want.data(), 6);
  ASSERT_EQ(f_QJ_ImgBase_ExpBlur_OneChannel(inPlace.data(), 15, 8, 6), 0);
  EXPECT_EQ(inPlace, want);
  Bytes bgra = ref::randomBytes(15 * 8 * 4, 7), want4(bgra.size());
  // The expected bytes must be made first, because the next call overwrites its source.
  f_TExpBlur(bgra.data(), 15, 8, 60, want4.data(), 14);
  ASSERT_EQ(f_QJ_ImgBase_ExpBlur_FourChannel(bgra.data(), 15, 8, 60, 14), 0);
  EXPECT_EQ(bgra, want4);

  const Bytes c = ref::randomBytes(15 * 8 * 4, 6);
  Bytes four = c, wantHp(c.size());
  f_THighPass_Expfilter(const_cast<uint8_t *>(c.data()), 15, 8, 60, wantHp.data(), 4.7f);
  ASSERT_EQ(f_QJ_ImgBase_HighPass_FourChannel_Expfilter(four.data(), 15, 8, 60, 4.7f), 0);
  EXPECT_EQ(four, wantHp);
}

TEST(ExpBlur, HighPassOfAFlatImageIs128WithBlurredAlpha) {
  zorv::test::Bgra img(6, 4);
  img.fill(90, 30, 240, 200);
  ASSERT_EQ(f_QJ_ImgBase_HighPass_FourChannel_Expfilter(img.data(), 6, 4, 24, 3.0f), 0);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 6; ++x) {
      // Source and blur are equal, so each colour is 0 + 128, while alpha carries the blurred 200
      // itself and not a difference.
      const uint8_t *p = img.at(x, y);
      EXPECT_EQ((std::array<int, 4>{p[0], p[1], p[2], p[3]}), (std::array<int, 4>{128, 128, 128, 200}));
    }
  Bytes grey = {10, 200, 10, 10};
  ASSERT_EQ(f_QJ_ImgBase_HighPass_OneChannel_Expfilter(grey.data(), 4, 1, 1.0f), 0);
  Bytes blur(4);
  Bytes src = {10, 200, 10, 10};
  f_TExpBlurOneChannel(src.data(), 4, 1, blur.data(), 1);
  // Clamping before adding 128 keeps the sum in 0..255: a difference of 150 would be held at 127
  // and give 255.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(grey[i], std::clamp(src[i] - blur[i], -128, 127) + 128);
}

// A one-byte-per-pixel buffer cannot be split into colour and alpha.
TEST(ExpBlur, FourChannelHighPassRefusesGreyLayout) {
  Bytes src(12, 5), dst(12, 1);
  EXPECT_EQ(f_THighPass_Expfilter(src.data(), 4, 3, 4, dst.data(), 2.0f), 5);
  EXPECT_EQ(dst, Bytes(12, 1));
  // A stride of 16 over 3 rows needs 48 bytes and src has 12, so the radius has to be refused
  // before pixels are read.
  EXPECT_EQ(f_THighPass_Expfilter(src.data(), 4, 3, 16, dst.data(), -2.0f), 1);
}

// An image beyond the pixel limit is a bad size, refused before any working
// copy is sought: the buffer stays as it was.
TEST(ExpBlur, InPlaceHighPassRefusesOversizedImageBeforeWriting) {
  Bytes tiny(64, 42);
  // The stride is 500000000 * 4, which still fits a 32-bit int, so width and stride agree and only
  // the total size is at fault.
  EXPECT_EQ(f_QJ_ImgBase_HighPass_FourChannel_Expfilter(tiny.data(), 500000000, 100000, 2000000000, 4.0f), 1);
  EXPECT_EQ(tiny, Bytes(64, 42));
}

}  // namespace
