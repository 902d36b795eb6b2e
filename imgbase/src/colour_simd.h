// Small SSE2 helpers shared by the four-pixel paths of the colour adjustments.
// Pixels sit one per 32-bit lane; the integer formulas they evaluate keep every
// numerator below 2^24 in size, where a truncated single-precision quotient is
// the integer quotient (the nearest float to n / d never crosses an integer).
#pragma once

#if defined(__SSE2__)
#include <emmintrin.h>

namespace zorv::simd {

// a where the mask is set, else b.
inline __m128i sel(__m128i mask, __m128i a, __m128i b) {
  return _mm_or_si128(_mm_and_si128(mask, a), _mm_andnot_si128(mask, b));
}
// n / d truncated toward zero, for |n| < 2^24 and d != 0.
inline __m128i quotient(__m128i n, __m128i d) {
  return _mm_cvttps_epi32(_mm_div_ps(_mm_cvtepi32_ps(n), _mm_cvtepi32_ps(d)));
}
inline __m128i quotient(__m128i n, int d) { return quotient(n, _mm_set1_epi32(d)); }
// a * b for products below 2^24 in size (exact in single precision).
inline __m128i times(__m128i a, __m128i b) {
  return _mm_cvttps_epi32(_mm_mul_ps(_mm_cvtepi32_ps(a), _mm_cvtepi32_ps(b)));
}
inline __m128i times(__m128i a, int k) { return times(a, _mm_set1_epi32(k)); }
inline __m128i splat(int v) { return _mm_set1_epi32(v); }
// n / 40 and n / 240 for lanes holding 0..65535 (upper halves zero), as a
// multiply-high and a shift: exact over that range (the rounding-up error of
// the magic factor stays below 1 / divisor).
inline __m128i div40(__m128i n) { return _mm_srli_epi32(_mm_mulhi_epu16(n, _mm_set1_epi16(static_cast<short>(52429))), 5); }
inline __m128i div240(__m128i n) { return _mm_srli_epi32(_mm_mulhi_epu16(n, _mm_set1_epi16(static_cast<short>(34953))), 7); }
// Limits 32-bit lanes to 0..255.
inline __m128i limitByte(__m128i v) {
  const __m128i w = _mm_min_epi16(_mm_max_epi16(_mm_packs_epi32(v, v), _mm_setzero_si128()), _mm_set1_epi16(255));
  return _mm_unpacklo_epi16(w, _mm_setzero_si128());
}
// Max and min of lanes holding values 0..255 (16-bit compares serve, as the
// upper halves are zero).
inline __m128i max3(__m128i a, __m128i b, __m128i c) { return _mm_max_epi16(_mm_max_epi16(a, b), c); }
inline __m128i min3(__m128i a, __m128i b, __m128i c) { return _mm_min_epi16(_mm_min_epi16(a, b), c); }
// B, G and R of four BGRA pixels, and the pixels back from bytes 0..255 with
// the alpha of src.
inline void split(__m128i v, __m128i &B, __m128i &G, __m128i &R) {
  const __m128i byte = _mm_set1_epi32(0xFF);
  B = _mm_and_si128(v, byte);
  G = _mm_and_si128(_mm_srli_epi32(v, 8), byte);
  R = _mm_and_si128(_mm_srli_epi32(v, 16), byte);
}
inline __m128i join(__m128i B, __m128i G, __m128i R, __m128i src) {
  const __m128i bgr = _mm_or_si128(_mm_or_si128(B, _mm_slli_epi32(G, 8)), _mm_slli_epi32(R, 16));
  return _mm_or_si128(bgr, _mm_andnot_si128(_mm_set1_epi32(0x00FFFFFF), src));
}

}  // namespace zorv::simd
#endif
