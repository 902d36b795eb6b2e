// AVX2 byte mixes of BGRA pixels for the colour rows: weighted mixes
// (x * w + y * (128 - w)) >> 7 of bytes, eight pixels at a time.
#pragma once

#include <immintrin.h>

#include "zorv/simd_level.h"

namespace zorvai::fx {

// Between mixes the bytes are kept biased, b ^ 0x80, that is b - 128 as a
// signed byte: a mix (x * w + y * (128 - w)) >> 7 of two biased vectors is
// then one multiply-add of byte pairs, (x - 128) w + (y - 128) (128 - w) =
// x w + y (128 - w) - 128 * 128, at most 128 * 128 in size (no saturation),
// whose floor by 128 is the mix minus 128: a signed byte again.
ZORV_AVX2 inline __m256i biased(__m256i v) { return _mm256_xor_si256(v, _mm256_set1_epi8(static_cast<char>(0x80))); }

// Weight pairs (w, 128 - w), as unsigned bytes, for the byte pairs (x, y)
// that unpacklo and unpackhi of x and y make.
struct PairWeights {
  __m256i lo, hi;
};
ZORV_AVX2 inline PairWeights uniformPairs(int w) {
  const __m256i pair = _mm256_set1_epi16(static_cast<short>((128 - w) << 8 | w));
  return {pair, pair};
}
// Per-pixel weights (one 32-bit lane a pixel, 0..128).
ZORV_AVX2 inline PairWeights pixelPairs(__m256i w32) {
  const __m256i w = _mm256_shuffle_epi8(w32, _mm256_setr_epi8(0, 0, 0, 0, 4, 4, 4, 4, 8, 8, 8, 8, 12, 12, 12, 12, 0, 0,
                                                              0, 0, 4, 4, 4, 4, 8, 8, 8, 8, 12, 12, 12, 12));
  const __m256i rest = _mm256_sub_epi8(_mm256_set1_epi8(static_cast<char>(128)), w);
  return {_mm256_unpacklo_epi8(w, rest), _mm256_unpackhi_epi8(w, rest)};
}

// The mix of biased bytes xb and yb by the weights w, biased.
ZORV_AVX2 inline __m256i mixBiased(__m256i xb, __m256i yb, const PairWeights &w) {
  return _mm256_packs_epi16(_mm256_srai_epi16(_mm256_maddubs_epi16(w.lo, _mm256_unpacklo_epi8(xb, yb)), 7),
                            _mm256_srai_epi16(_mm256_maddubs_epi16(w.hi, _mm256_unpackhi_epi8(xb, yb)), 7));
}

// Blue, green and red of eight pixels (one 32-bit lane a pixel, each value
// within 16 bits) limited to bytes and put in pixel order, alpha 0.
ZORV_AVX2 inline __m256i packPixels(__m256i b, __m256i g, __m256i r) {
  // Each half holds B0..B3 G0..G3 R0..R3 and four zeros after the packs.
  const __m256i planar = _mm256_packus_epi16(_mm256_packs_epi32(b, g), _mm256_packs_epi32(r, _mm256_setzero_si256()));
  return _mm256_shuffle_epi8(planar, _mm256_setr_epi8(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15, 0, 4, 8, 12,
                                                      1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15));
}

}  // namespace zorvai::fx
