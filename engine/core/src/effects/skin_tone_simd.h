// The vector kernels of the skin-tone rows and their choice, made once.
//
// A kernel here follows the engine's first vector convention: it takes a row
// of n pixels, does the leading whole groups of eight and returns how many
// pixels it did (a multiple of 8); the caller finishes the tail with the plain
// form, so a kernel that does nothing (return 0) is always correct.
#pragma once

#include <cstdint>

#include "effects/skin_tone.h"

namespace zorvai::fx {

// The fixed-point multipliers of the YCbCr conversions in the AVX2 rows
// (luma of R, G, B; Cb of R, G; Cr of G, B; R of Cr; G of Cb, Cr; B of Cb),
// eight 32-bit lanes each.
struct alignas(32) Lanes8 {
  int32_t lane[8];
};
enum YccMultiplier : int { kYR, kYG, kYB, kCbR, kCbG, kCrG, kCrB, kRCr, kGCb, kGCr, kBCb, kYccMultiplierCount };
extern const Lanes8 kYccMultipliers[kYccMultiplierCount];
// kYccMultipliers behind an empty asm: the row loops then read each
// multiplier as the memory operand of its multiply, where the compiler would
// otherwise, short of registers, rebuild every broadcast constant from an
// immediate in every iteration (three instructions apiece).
inline const Lanes8 *yccMultipliers() {
  const Lanes8 *p = kYccMultipliers;
  asm("" : "+r"(p));
  return p;
}

// The AVX2 kernels (skin_tone_simd.cpp, colour_rows_simd.cpp); to be called
// only at zorv::simd::Level::Avx2.
int SkinColorRowAvx2(const SkinColorLuts &s, uint8_t *row, const uint8_t *mask, int n);
int TranslucencyRowAvx2(const TranslucencyLuts &t, uint8_t *row, const uint8_t *mask, int n);
int EvenToneRowAvx2(const Tables &t, uint8_t *row, const uint8_t *net, const uint8_t *mask, int n, int ws);
// protect may be null.
int HairChromaRowAvx2(uint8_t *row, const uint8_t *unified, const uint8_t *hair, const uint8_t *protect, int n, int ws);
int CustomColorRowAvx2(const uint8_t (*steps)[64], int k, uint8_t *px, const uint8_t *mask, int n);

// The forms the skin-tone rows run, chosen from zorv::simd::level() the first
// time they are asked for. Below AVX2 the kernels do nothing (the plain forms
// do every pixel). The plain remainders built twice (for AVX2 and for the
// baseline, see ZORV_AVX2_AND_BASE) are chosen here as well.
struct SkinToneKernels {
  int (*skinColor)(const SkinColorLuts &, uint8_t *, const uint8_t *, int);
  int (*translucency)(const TranslucencyLuts &, uint8_t *, const uint8_t *, int);
  int (*evenTone)(const Tables &, uint8_t *, const uint8_t *, const uint8_t *, int, int);
  int (*hairChroma)(uint8_t *, const uint8_t *, const uint8_t *, const uint8_t *, int, int);
  int (*customColour)(const uint8_t (*)[64], int, uint8_t *, const uint8_t *, int);
  // Even skin tone by the plain formula on at most 256 pixels; light is a
  // scratch of as many bytes.
  void (*evenTonePlain)(const Tables &, uint8_t *, const uint8_t *, const uint8_t *, int, int, uint8_t *);
  // Hair chroma by the plain formula, without and with a protect mask.
  void (*hairChromaPlain)(uint8_t *, const uint8_t *, const uint8_t *, const uint8_t *, int, int);
  void (*hairChromaPlainProtected)(uint8_t *, const uint8_t *, const uint8_t *, const uint8_t *, int, int);

  static const SkinToneKernels &chosen();
};

}  // namespace zorvai::fx
