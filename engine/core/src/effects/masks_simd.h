// The vector forms of the mask rows and their choice, made once.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zorvai::fx {

// The AVX2 form of one row of PatchBlueWriteBack (masks_simd.cpp): photo
// pixels x0 .. x1 of the row at y = fy, all where a bilinear sample is
// defined, in whole groups of eight; returns how many pixels it did (the
// caller does the rest by the plain form). The patch is addressed with
// 32-bit offsets: only for patches of at most INT32_MAX bytes (the caller's
// fit test), and only at zorv::simd::Level::Avx2.
int BlendBlueRowAvx2(uint8_t *row, int x0, int x1, float fy, const uint8_t *patch, size_t patchStride, const float *m);

// The forms the mask rows run, chosen from zorv::simd::level() the first time
// they are asked for. Below AVX2 the patch blend does nothing (the plain form
// does every pixel); the blue plane's loop is built twice, for AVX2 and for
// the baseline (ZORV_AVX2_AND_BASE).
struct MaskKernels {
  // Count + tail: BlendBlueRowAvx2, or 0.
  int (*blendBlueRow)(uint8_t *row, int x0, int x1, float fy, const uint8_t *patch, size_t patchStride, const float *m);
  // The blue bytes of n BGRA pixels.
  void (*blueRow)(const uint8_t *src, uint8_t *out, int n);

  static const MaskKernels &chosen();
};

}  // namespace zorvai::fx
