// The 23 layer-blend formulas on channel values (a = base, b = blend).
#include "colour.h"

#include <cmath>

// Computes layer blends in integer arithmetic, apart from one formula that goes through float.
// Most formulas take one channel of the base and the blend layer, while a few need whole
// three-channel colours because the choice or result depends on all three. The functions hold no
// state and do not call one another. Each has a C-linkage wrapper at the end that forwards its
// arguments unchanged, so range handling lives in the formulas alone.
int ModeDarkness(int a, int b) { return a < b ? a : b; }
int ModeMultiply(int a, int b) { return zorv::saturateByte(a * b / 255); }
// Colour burn, 255 * (a + b - 255) / b. Raising the sum to at least 255 keeps the numerator from
// going negative: a=200, b=100 gives 45 * 255 / 100 = 114.
int ModeColorDark(int a, int b) {
  if (b == 0) return a;
  const int s = a + b > 255 ? a + b : 255;
  return zorv::saturateByte((s * 255 - 65025) / b);
}
int ModeLinearDark(int a, int b) {
  int s = a + b > 255 ? a + b : 255;
  if (s > 510) s = 510;
  return s - 255;
}
int ModeLighten(int a, int b) { return a > b ? a : b; }
int ModeFilterColor(int a, int b) { return 255 - zorv::saturateByte((255 - a) * (255 - b) / 255); }
int ModeColorLighten(int a, int b) {
  // A blend value of 256 (out of the byte range) would divide by zero: it is
  // the limit of the dodge, full brightness for any lit base.
  if (b == 256) return a > 0 ? 255 : 0;
  return zorv::saturateByte(a + a * b / (256 - b));
}
int ModeColorLinearLighten(int a, int b) { return zorv::saturateByte(a + b); }
// The base picks the branch here; ModeStrongLight is the same formula with the blend value picking
// it.
int ModeSuperposition(int a, int b) {
  return a > 128 ? zorv::saturateByte(255 - (255 - a) * (255 - b) / 128) : zorv::saturateByte(a * b / 128);
}
int ModeSmoothLight(int a, int b) {
  const float x = static_cast<float>(a);
  float y;
  if (b >= 128)
    y = std::sqrt(x / 255.f) * 255.f - x;
  else
    y = x * x / -255.f + x;
  // The factor runs from -1 at b=0 to +1 at b=255, scaling the curve y added to the base. For
  // a=64, b=255, y is about 63.75 and the result truncates to 127.
  const float r = static_cast<float>(2 * b - 255) * y / 255.f + x;
  // Limiting in float first gives the same bytes for every in-range value and
  // keeps a NaN or huge value (from out-of-range input) away from the int
  // conversion.
  if (!(r > 0.f)) return 0;
  // NaN has already returned 0, because the negated test above is true for it; written as r <= 0
  // it would let NaN through.
  if (r >= 255.f) return 255;
  return static_cast<int>(r);
}
int ModeStrongLight(int a, int b) {
  return b > 128 ? zorv::saturateByte(255 - (255 - a) * (255 - b) / 128) : zorv::saturateByte(a * b / 128);
}
int ModeHightLight(int a, int b) {
  // The +1 keeps the divisor nonzero at b=0. For a=200, b=64: 200 - 127 * 55 / 129 = 146.
  if (b <= 128) return zorv::saturateByte(a - (255 - 2 * b) * (255 - a) / (2 * b + 1));
  // At b=255 the divisor below would be zero.
  if (b == 255) return zorv::saturateByte(a);
  return zorv::saturateByte(a + a * (2 * b - 255) / (510 - 2 * b));
}
int ModeLinearLight(int a, int b) {
  int s = a + 2 * b > 255 ? a + 2 * b : 255;
  if (s > 510) s = 510;
  return s - 255;
}
// Limits a to the range 2b-255 to 2b: with b=50, a=150 becomes 100; with b=200, a=100 becomes 145.
int ModePointLight(int a, int b) {
  int r;
  if (2 * b < a)
    r = 2 * b;
  else
    r = a > 2 * b - 255 ? a : 2 * b - 255;
  return zorv::saturateByte(r);
}
int ModeDifference(int a, int b) { return a > b ? a - b : b - a; }
int ModeExclude(int a, int b) { return zorv::saturateByte(a + b - a * b / 128); }
int ModeSubtract(int a, int b) { return zorv::saturateByte(a - b); }
int ModeDivide(int a, int b) { return b == 0 ? a : zorv::saturateByte(a * 255 / b); }
// Midpoint of the largest and smallest channel; the middle one has no effect, so 10, 90, 200 gives
// 105.
int ModeGray(int v1, int v2, int v3) {
  int mx = v1 > v2 ? v1 : v2, mn = v1 < v2 ? v1 : v2;
  if (v3 > mx) mx = v3;
  if (v3 < mn) mn = v3;
  return (mn + mx) >> 1;
}
// Compares channel sums and takes one colour whole, never mixing channels. Equal sums select the
// blend colour.
void ModeDark(int a1, int a2, int a3, int b1, int b2, int b3, int *o1, int *o2, int *o3) {
  const bool base = a1 + a2 + a3 < b1 + b2 + b3;
  *o1 = base ? a1 : b1;
  *o2 = base ? a2 : b2;
  *o3 = base ? a3 : b3;
}
void ModeLightColor(int a1, int a2, int a3, int b1, int b2, int b3, int *o1, int *o2, int *o3) {
  const bool base = a1 + a2 + a3 > b1 + b2 + b3;
  *o1 = base ? a1 : b1;
  *o2 = base ? a2 : b2;
  *o3 = base ? a3 : b3;
}
void ModeSolidColorMixing(int a1, int a2, int a3, int b1, int b2, int b3, int *o1, int *o2, int *o3) {
  *o1 = zorv::saturateByte(a1 + b1);
  *o2 = zorv::saturateByte(a2 + b2);
  *o3 = zorv::saturateByte(a3 + b3);
}
// Does not clamp, so inputs outside 0..255 give outputs outside it.
void ModeColorInverse(int v1, int v2, int v3, int *o1, int *o2, int *o3) {
  *o1 = 255 - v1;
  *o2 = 255 - v2;
  *o3 = 255 - v3;
}

// The pasted name must match the function exactly, since it forms both the wrapper's name and the
// call.
#define ZORV_BLEND2(name) \
  ZORV_API int f_QJ_ImgBase_PS_##name(int a, int b) { return name(a, b); }
#define ZORV_BLEND3(name)                                                                                           \
  ZORV_API void f_QJ_ImgBase_PS_##name(int a1, int a2, int a3, int b1, int b2, int b3, int *o1, int *o2, int *o3) { \
    name(a1, a2, a3, b1, b2, b3, o1, o2, o3);                                                                       \
  }

extern "C" {
ZORV_BLEND2(ModeDarkness)
ZORV_BLEND2(ModeMultiply)
ZORV_BLEND2(ModeColorDark)
ZORV_BLEND2(ModeLinearDark)
ZORV_BLEND2(ModeLighten)
ZORV_BLEND2(ModeFilterColor)
ZORV_BLEND2(ModeColorLighten)
ZORV_BLEND2(ModeColorLinearLighten)
ZORV_BLEND2(ModeSuperposition)
ZORV_BLEND2(ModeSmoothLight)
ZORV_BLEND2(ModeStrongLight)
ZORV_BLEND2(ModeHightLight)
ZORV_BLEND2(ModeLinearLight)
ZORV_BLEND2(ModePointLight)
ZORV_BLEND2(ModeDifference)
ZORV_BLEND2(ModeExclude)
ZORV_BLEND2(ModeSubtract)
ZORV_BLEND2(ModeDivide)
ZORV_BLEND3(ModeDark)
ZORV_BLEND3(ModeLightColor)
ZORV_BLEND3(ModeSolidColorMixing)
ZORV_API int f_QJ_ImgBase_PS_ModeGray(int v1, int v2, int v3) { return ModeGray(v1, v2, v3); }
ZORV_API void f_QJ_ImgBase_PS_ModeColorInverse(int v1, int v2, int v3, int *o1, int *o2, int *o3) {
  ModeColorInverse(v1, v2, v3, o1, o2, o3);
}
}
