// The vector forms of the skin-texture rows and their choice, made once.
//
// The kernels follow the engine's two conventions. MixRowByWeightsAvx2 and
// SoftSkinMixAvx2 do the leading whole groups of a row and return how many
// pixels they did; the caller finishes the rest with the plain form, so a
// kernel that does nothing (return 0) is always correct. SkinDetailRowAvx2
// does a whole row (a row the fast path cannot take, it hands to the plain
// pixel form itself).
#pragma once

#include <cstddef>
#include <cstdint>

#include "effects/smoothing.h"

namespace zorvai::fx {

// The AVX2 kernels (smoothing_simd.cpp); to be called only at
// zorv::simd::Level::Avx2.
//
// The smoothing's write-back of n pixels of a full-size row from x0 (even)
// on: the half-size planes' row b, g, r (hw pixels), mask bytes from x0,
// weight factor a, the row's pixels from x0. Does whole groups of sixteen
// pixels while their half pixels lie in the row and returns how many pixels
// it did (none for an odd x0).
int SoftSkinMixAvx2(const uint8_t *b, const uint8_t *g, const uint8_t *r, int hw, int x0, int n, const uint8_t *mask,
                    int a, uint8_t *row);
// One row of skin detail from the blurred planes, whole (see SkinDetailRow);
// table is DetailTable::v.
void SkinDetailRowAvx2(const uint8_t *table, uint8_t *row, const uint8_t *blurB, const uint8_t *blurG,
                       const uint8_t *blurR, const uint8_t *mask, int n, int e);
// MixRowByWeights over whole groups of eight pixels; returns how many it mixed.
int MixRowByWeightsAvx2(uint8_t *row, const uint8_t *src, const uint8_t *weights, int n);

// The plain skin-detail row in whole-row steps (smoothing.cpp): conversions
// of the row, the superpositions, then the mix (scratch: 9 n values).
void SkinDetailRowSteps(const DetailTable &table, uint8_t *row, const uint8_t *blurB, const uint8_t *blurG,
                        const uint8_t *blurR, const uint8_t *mask, int n, int e, int16_t *scratch);

// The forms the skin-texture rows run, chosen from zorv::simd::level() the
// first time they are asked for. Below AVX2 the counting kernels do nothing
// and the skin-detail row goes by its plain steps. The plain loops are built
// twice, for AVX2 and for the baseline (ZORV_AVX2_AND_BASE), and chosen here
// as well.
struct SmoothingKernels {
  // A whole skin-detail row (the signature of SkinDetailRow).
  void (*skinDetailRow)(const DetailTable &, uint8_t *, const uint8_t *, const uint8_t *, const uint8_t *,
                        const uint8_t *, int, int, int16_t *);
  // Count + tail: MixRowByWeightsAvx2 and SoftSkinMixAvx2, or 0.
  int (*mixRowByWeights)(uint8_t *, const uint8_t *, const uint8_t *, int);
  int (*softSkinMix)(const uint8_t *, const uint8_t *, const uint8_t *, int, int, int, const uint8_t *, int, uint8_t *);

  // Blue, green and red of n BGRA pixels (splitPlanesHalf: of every other
  // one) into three planes.
  void (*splitPlanes)(const uint8_t *src, int n, uint8_t *b, uint8_t *g, uint8_t *r);
  void (*splitPlanesHalf)(const uint8_t *src, int n, uint8_t *b, uint8_t *g, uint8_t *r);
  // Pixels x0 .. x0 + n - 1 of a full-size row from the half-size planes'
  // row (hw pixels): pixel x takes half pixel min(x / 2, hw - 1), alpha 0.
  void (*widenHalfRow)(const uint8_t *b, const uint8_t *g, const uint8_t *r, int hw, int x0, int n, uint32_t *out);
  // Smoothing weights of n mask values, (mask * a) >> 23.
  void (*smoothWeights)(const uint8_t *mask, int n, int a, uint8_t *out);
  // The per-byte weights of n pixels: the pixel's weight in blue, green and
  // red, 0 in alpha.
  void (*byteWeights)(const uint8_t *weights, int n, uint32_t *out);
  // row[i] = (src[i] * w[i] + row[i] * (128 - w[i])) >> 7 for n bytes.
  void (*mixBytes)(uint8_t *row, const uint8_t *src, const uint8_t *w, size_t n);
  // Alpha 255 for n pixels read as little-endian words.
  void (*opaqueRow)(uint32_t *px, int n);

  static const SmoothingKernels &chosen();
};

}  // namespace zorvai::fx
