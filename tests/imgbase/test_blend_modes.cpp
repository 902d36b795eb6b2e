/*
 * Checks integer blend formulas against worked results and limits. A table pairs a function
 * pointer with two operands and an expected value, and one loop calls each row. A second loop runs
 * the same eighteen functions over the 65,536 pairs of byte values and checks only the range.
 * Formulas that work on three channels do not fit the two-value signature, so they are called one
 * by one.
 */
#include <gtest/gtest.h>

#include "ZorvBase.h"

#include <algorithm>
#include <array>

namespace {
using Fn = int (*)(int, int);
// The operands are not interchangeable: Superposition(129, 0) and StrongLight(0, 129) both give 4,
// because the first picks its branch from a and the second from b.
struct Case {
  const char *name;
  Fn fn;
  // Operands are plain ints so that rows can leave 0..255, as 300, 256 and -50 do. The results
  // also fix where fractions are dropped: ColorDark(200, 100) is 255 - 55*255/100 = 114.75, cut to
  // 114 at the end, while FilterColor(128, 128) is 255 - 127*127/255 with the quotient cut to 63
  // first, giving 192.
  int a, b, expected;
};

// Worked values for each two-value formula, at 0, 128 and 255 and inside.
const Case kCases[] = {
    {"Darkness", f_QJ_ImgBase_PS_ModeDarkness, 0, 255, 0},
    {"Darkness", f_QJ_ImgBase_PS_ModeDarkness, 200, 128, 128},
    {"Multiply", f_QJ_ImgBase_PS_ModeMultiply, 255, 255, 255},
    {"Multiply", f_QJ_ImgBase_PS_ModeMultiply, 128, 128, 64},
    {"Multiply", f_QJ_ImgBase_PS_ModeMultiply, 0, 200, 0},
    {"ColorDark", f_QJ_ImgBase_PS_ModeColorDark, 100, 0, 100},
    {"ColorDark", f_QJ_ImgBase_PS_ModeColorDark, 100, 100, 0},
    {"ColorDark", f_QJ_ImgBase_PS_ModeColorDark, 200, 100, 114},
    {"ColorDark", f_QJ_ImgBase_PS_ModeColorDark, 255, 255, 255},
    {"ColorDark", f_QJ_ImgBase_PS_ModeColorDark, 300, 0, 300},  // b = 0 is not limited
    {"LinearDark", f_QJ_ImgBase_PS_ModeLinearDark, 128, 128, 1},
    {"LinearDark", f_QJ_ImgBase_PS_ModeLinearDark, 0, 255, 0},
    {"LinearDark", f_QJ_ImgBase_PS_ModeLinearDark, 255, 255, 255},
    {"LinearDark", f_QJ_ImgBase_PS_ModeLinearDark, 100, 100, 0},
    {"Lighten", f_QJ_ImgBase_PS_ModeLighten, 0, 255, 255},
    {"Lighten", f_QJ_ImgBase_PS_ModeLighten, 200, 128, 200},
    {"FilterColor", f_QJ_ImgBase_PS_ModeFilterColor, 0, 0, 0},
    {"FilterColor", f_QJ_ImgBase_PS_ModeFilterColor, 255, 0, 255},
    {"FilterColor", f_QJ_ImgBase_PS_ModeFilterColor, 128, 128, 192},
    {"ColorLighten", f_QJ_ImgBase_PS_ModeColorLighten, 100, 255, 255},
    {"ColorLighten", f_QJ_ImgBase_PS_ModeColorLighten, 100, 128, 200},
    {"ColorLighten", f_QJ_ImgBase_PS_ModeColorLighten, 0, 255, 0},
    {"ColorLighten", f_QJ_ImgBase_PS_ModeColorLighten, 100, 0, 100},
    {"ColorLighten", f_QJ_ImgBase_PS_ModeColorLighten, 100, 256, 255},  // no division by zero
    {"ColorLinearLighten", f_QJ_ImgBase_PS_ModeColorLinearLighten, 128, 128, 255},
    {"ColorLinearLighten", f_QJ_ImgBase_PS_ModeColorLinearLighten, 100, 27, 127},
    {"Superposition", f_QJ_ImgBase_PS_ModeSuperposition, 128, 255, 255},
    {"Superposition", f_QJ_ImgBase_PS_ModeSuperposition, 129, 0, 4},
    {"Superposition", f_QJ_ImgBase_PS_ModeSuperposition, 0, 255, 0},
    {"Superposition", f_QJ_ImgBase_PS_ModeSuperposition, 255, 0, 255},
    {"SmoothLight", f_QJ_ImgBase_PS_ModeSmoothLight, 100, 128, 100},
    {"SmoothLight", f_QJ_ImgBase_PS_ModeSmoothLight, 100, 255, 159},
    {"SmoothLight", f_QJ_ImgBase_PS_ModeSmoothLight, 100, 0, 39},
    {"SmoothLight", f_QJ_ImgBase_PS_ModeSmoothLight, 0, 255, 0},
    {"SmoothLight", f_QJ_ImgBase_PS_ModeSmoothLight, 255, 0, 255},
    {"SmoothLight", f_QJ_ImgBase_PS_ModeSmoothLight, -50, 255, 0},  // NaN kept out of the result
    {"StrongLight", f_QJ_ImgBase_PS_ModeStrongLight, 255, 128, 255},
    {"StrongLight", f_QJ_ImgBase_PS_ModeStrongLight, 0, 129, 4},
    {"StrongLight", f_QJ_ImgBase_PS_ModeStrongLight, 128, 0, 0},
    {"HightLight", f_QJ_ImgBase_PS_ModeHightLight, 100, 255, 100},
    {"HightLight", f_QJ_ImgBase_PS_ModeHightLight, 100, 0, 0},
    {"HightLight", f_QJ_ImgBase_PS_ModeHightLight, 100, 200, 231},
    {"HightLight", f_QJ_ImgBase_PS_ModeHightLight, 100, 128, 100},
    {"LinearLight", f_QJ_ImgBase_PS_ModeLinearLight, 100, 128, 101},
    {"LinearLight", f_QJ_ImgBase_PS_ModeLinearLight, 0, 0, 0},
    {"LinearLight", f_QJ_ImgBase_PS_ModeLinearLight, 255, 255, 255},
    {"PointLight", f_QJ_ImgBase_PS_ModePointLight, 100, 40, 80},
    {"PointLight", f_QJ_ImgBase_PS_ModePointLight, 100, 50, 100},
    {"PointLight", f_QJ_ImgBase_PS_ModePointLight, 100, 200, 145},
    {"PointLight", f_QJ_ImgBase_PS_ModePointLight, 100, 150, 100},
    {"PointLight", f_QJ_ImgBase_PS_ModePointLight, 0, 255, 255},
    {"Difference", f_QJ_ImgBase_PS_ModeDifference, 100, 255, 155},
    {"Difference", f_QJ_ImgBase_PS_ModeDifference, 255, 0, 255},
    {"Exclude", f_QJ_ImgBase_PS_ModeExclude, 255, 255, 2},
    {"Exclude", f_QJ_ImgBase_PS_ModeExclude, 128, 128, 128},
    {"Exclude", f_QJ_ImgBase_PS_ModeExclude, 0, 255, 255},
    {"Subtract", f_QJ_ImgBase_PS_ModeSubtract, 100, 255, 0},
    {"Subtract", f_QJ_ImgBase_PS_ModeSubtract, 200, 128, 72},
    {"Divide", f_QJ_ImgBase_PS_ModeDivide, 100, 0, 100},
    {"Divide", f_QJ_ImgBase_PS_ModeDivide, 100, 200, 127},
    {"Divide", f_QJ_ImgBase_PS_ModeDivide, 200, 100, 255},
    {"Divide", f_QJ_ImgBase_PS_ModeDivide, 128, 255, 128},
};
}  // namespace

TEST(BlendModes, WorkedValues) {
  // EXPECT lets the loop go on after a mismatch, so one run reports every wrong row with its
  // operands.
  for (const Case &c : kCases) EXPECT_EQ(c.fn(c.a, c.b), c.expected) << c.name << "(" << c.a << ", " << c.b << ")";
}

// The limit holds for byte inputs only: the table has ColorDark(300, 0) = 300.
TEST(BlendModes, EveryTwoValueFormulaStaysInByteRange) {
  // Kept by hand beside the table, so a new formula has to be added in both places to get both
  // checks.
  const Fn all[] = {f_QJ_ImgBase_PS_ModeDarkness,      f_QJ_ImgBase_PS_ModeMultiply,
                    f_QJ_ImgBase_PS_ModeColorDark,     f_QJ_ImgBase_PS_ModeLinearDark,
                    f_QJ_ImgBase_PS_ModeLighten,       f_QJ_ImgBase_PS_ModeFilterColor,
                    f_QJ_ImgBase_PS_ModeColorLighten,  f_QJ_ImgBase_PS_ModeColorLinearLighten,
                    f_QJ_ImgBase_PS_ModeSuperposition, f_QJ_ImgBase_PS_ModeSmoothLight,
                    f_QJ_ImgBase_PS_ModeStrongLight,   f_QJ_ImgBase_PS_ModeHightLight,
                    f_QJ_ImgBase_PS_ModeLinearLight,   f_QJ_ImgBase_PS_ModePointLight,
                    f_QJ_ImgBase_PS_ModeDifference,    f_QJ_ImgBase_PS_ModeExclude,
                    f_QJ_ImgBase_PS_ModeSubtract,      f_QJ_ImgBase_PS_ModeDivide};
  for (Fn fn : all)
    for (int a = 0; a < 256; ++a)
      for (int b = 0; b < 256; ++b) {
        const int r = fn(a, b);
        // ASSERT ends the test at the first bad value, where EXPECT could print up to 65,536
        // failures for one function.
        ASSERT_GE(r, 0);
        ASSERT_LE(r, 255);
      }
}

TEST(BlendModes, ThreeValueFormulas) {
  using T = std::array<int, 3>;
  // One buffer serves the calls in turn. Successive expected triples differ, so a call that left o
  // untouched would fail its comparison.
  T o{};
  // Both triples add up to 60. A minimum taken channel by channel would give 10, 20, 10, so this
  // pair shows that a whole colour is picked.
  f_QJ_ImgBase_PS_ModeDark(10, 20, 30, 30, 20, 10, &o[0], &o[1], &o[2]);
  EXPECT_EQ(o, (T{30, 20, 10}));  // a tie gives the blend colour
  f_QJ_ImgBase_PS_ModeDark(1, 2, 3, 30, 20, 10, &o[0], &o[1], &o[2]);
  EXPECT_EQ(o, (T{1, 2, 3}));
  // Again 60 against 60: a maximum per channel would give 30, 20, 30 instead of the second colour.
  f_QJ_ImgBase_PS_ModeLightColor(10, 20, 30, 30, 20, 10, &o[0], &o[1], &o[2]);
  EXPECT_EQ(o, (T{30, 20, 10}));
  f_QJ_ImgBase_PS_ModeLightColor(100, 20, 30, 30, 20, 10, &o[0], &o[1], &o[2]);
  EXPECT_EQ(o, (T{100, 20, 30}));
  // Channels are added and held at 255: 200 + 100 becomes 255, while 10 + 10 stays 20.
  f_QJ_ImgBase_PS_ModeSolidColorMixing(200, 10, 0, 100, 10, 0, &o[0], &o[1], &o[2]);
  EXPECT_EQ(o, (T{255, 20, 0}));
  // Each output is 255 minus its input, so a caller that stores bytes has to keep the inputs in
  // 0..255.
  f_QJ_ImgBase_PS_ModeColorInverse(0, 255, 300, &o[0], &o[1], &o[2]);
  EXPECT_EQ(o, (T{255, 0, -45}));  // not limited
  // Grey is the mean of the largest and smallest channel, (200 + 10) / 2 = 105, where the mean of
  // all three would be 86. The next case drops the half of 254.5.
  EXPECT_EQ(f_QJ_ImgBase_PS_ModeGray(10, 200, 50), 105);
  EXPECT_EQ(f_QJ_ImgBase_PS_ModeGray(255, 255, 254), 254);
}
