// Small SSE2 helpers shared by the four-pixel paths of the colour adjustments,
// and their AVX2 forms for the eight-pixel paths.
// Pixels sit one per 32-bit lane; the integer formulas they evaluate keep every
// numerator below 2^24 in size, where a truncated single-precision quotient is
// the integer quotient (the nearest float to n / d never crosses an integer).
#pragma once

#include "zorv/simd_level.h"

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
inline __m128i div40(__m128i n) {
  return _mm_srli_epi32(_mm_mulhi_epu16(n, _mm_set1_epi16(static_cast<short>(52429))), 5);
}
inline __m128i div240(__m128i n) {
  return _mm_srli_epi32(_mm_mulhi_epu16(n, _mm_set1_epi16(static_cast<short>(34953))), 7);
}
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

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>

// The same helpers on eight pixels in 32-bit lanes, for AVX2 bodies (which
// run only at Level::Avx2), plus exact divisions by 255 without a divider.
namespace zorv::simd {

ZORV_AVX2 inline __m256i splat8(int v) { return _mm256_set1_epi32(v); }
ZORV_AVX2 inline __m256i sel(__m256i mask, __m256i a, __m256i b) { return _mm256_blendv_epi8(b, a, mask); }
ZORV_AVX2 inline __m256i quotient(__m256i n, __m256i d) {
  return _mm256_cvttps_epi32(_mm256_div_ps(_mm256_cvtepi32_ps(n), _mm256_cvtepi32_ps(d)));
}
ZORV_AVX2 inline __m256i quotient(__m256i n, int d) { return quotient(n, _mm256_set1_epi32(d)); }
// a * b for lanes whose product is below 2^16 (both non-negative).
ZORV_AVX2 inline __m256i times16(__m256i a, int k) {
  return _mm256_mullo_epi16(a, _mm256_set1_epi16(static_cast<short>(k)));
}
ZORV_AVX2 inline __m256i times16(__m256i a, __m256i b) { return _mm256_mullo_epi16(a, b); }
ZORV_AVX2 inline __m256i div40(__m256i n) {
  return _mm256_srli_epi32(_mm256_mulhi_epu16(n, _mm256_set1_epi16(static_cast<short>(52429))), 5);
}
ZORV_AVX2 inline __m256i div240(__m256i n) {
  return _mm256_srli_epi32(_mm256_mulhi_epu16(n, _mm256_set1_epi16(static_cast<short>(34953))), 7);
}
// n / 255 truncated toward zero for |n| <= 65534: (|n| + 1 + (|n| >> 8)) >> 8.
ZORV_AVX2 inline __m256i div255Small(__m256i n) {
  const __m256i a = _mm256_abs_epi32(n);
  const __m256i q =
      _mm256_srli_epi32(_mm256_add_epi32(_mm256_add_epi32(a, _mm256_set1_epi32(1)), _mm256_srli_epi32(a, 8)), 8);
  return _mm256_sign_epi32(q, n);
}
// n / 255 truncated toward zero for |n| < 2^24 - 1: with q1 = |n| >> 8 and
// r = (|n| & 255) + q1 (so |n| = 255 q1 + r, r < 65791), the quotient is
// q1 + ((r + 1) * 257 >> 16), exact for r below 65790.
ZORV_AVX2 inline __m256i div255(__m256i n) {
  const __m256i a = _mm256_abs_epi32(n);
  const __m256i q1 = _mm256_srli_epi32(a, 8);
  const __m256i r1 =
      _mm256_add_epi32(_mm256_add_epi32(_mm256_and_si256(a, _mm256_set1_epi32(255)), q1), _mm256_set1_epi32(1));
  const __m256i q = _mm256_add_epi32(q1, _mm256_srli_epi32(_mm256_add_epi32(_mm256_slli_epi32(r1, 8), r1), 16));
  return _mm256_sign_epi32(q, n);
}
ZORV_AVX2 inline __m256i limitByte(__m256i v) {
  return _mm256_min_epi32(_mm256_max_epi32(v, _mm256_setzero_si256()), _mm256_set1_epi32(255));
}
ZORV_AVX2 inline __m256i max3(__m256i a, __m256i b, __m256i c) { return _mm256_max_epi32(_mm256_max_epi32(a, b), c); }
ZORV_AVX2 inline __m256i min3(__m256i a, __m256i b, __m256i c) { return _mm256_min_epi32(_mm256_min_epi32(a, b), c); }
ZORV_AVX2 inline void split(__m256i v, __m256i &B, __m256i &G, __m256i &R) {
  const __m256i byte = _mm256_set1_epi32(0xFF);
  B = _mm256_and_si256(v, byte);
  G = _mm256_and_si256(_mm256_srli_epi32(v, 8), byte);
  R = _mm256_and_si256(_mm256_srli_epi32(v, 16), byte);
}
ZORV_AVX2 inline __m256i join(__m256i B, __m256i G, __m256i R, __m256i src) {
  const __m256i bgr = _mm256_or_si256(_mm256_or_si256(B, _mm256_slli_epi32(G, 8)), _mm256_slli_epi32(R, 16));
  return _mm256_or_si256(bgr, _mm256_andnot_si256(_mm256_set1_epi32(0x00FFFFFF), src));
}

// Sixteen pixels in 16-bit lanes: B, G or R of two vectors of eight pixels a
// and b shuffled into one vector (lane order [a0-3, b0-3 | a4-7, b4-7]), and
// back to pixels by unpacking.
ZORV_AVX2 inline __m256i set16(int v) { return _mm256_set1_epi16(static_cast<short>(v)); }
ZORV_AVX2 inline __m256i sel16(__m256i mask, __m256i a, __m256i b) { return _mm256_blendv_epi8(b, a, mask); }
struct ChannelShuffles {
  __m256i first[3], second[3];  // byte c of a's and of b's pixels into their 16-bit lanes
  ZORV_AVX2 static __m256i gather(int c, bool second) {
    alignas(16) int8_t m[16];
    for (int i = 0; i < 16; ++i) m[i] = -1;
    for (int i = 0; i < 4; ++i) m[(second ? 8 : 0) + 2 * i] = static_cast<int8_t>(4 * i + c);
    return _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i *>(m)));
  }
  ZORV_AVX2 ChannelShuffles() {
    for (int c = 0; c < 3; ++c) {
      first[c] = gather(c, false);
      second[c] = gather(c, true);
    }
  }
};
ZORV_AVX2 inline __m256i channel16(__m256i a, __m256i b, int c, const ChannelShuffles &s) {
  return _mm256_or_si256(_mm256_shuffle_epi8(a, s.first[c]), _mm256_shuffle_epi8(b, s.second[c]));
}
// B, G, R in 16-bit lanes (each 0..255) back into a and b, whose alpha stays,
// and which stay whole where keep (a 16-bit mask) is set.
ZORV_AVX2 inline void pixels16(__m256i B, __m256i G, __m256i R, __m256i keep, __m256i &a, __m256i &b) {
  const __m256i alpha = _mm256_set1_epi32(static_cast<int>(0xFF000000u));
  const __m256i bg = _mm256_or_si256(B, _mm256_slli_epi16(G, 8));
  a = _mm256_blendv_epi8(_mm256_unpacklo_epi16(bg, R), a, _mm256_or_si256(_mm256_unpacklo_epi16(keep, keep), alpha));
  b = _mm256_blendv_epi8(_mm256_unpackhi_epi16(bg, R), b, _mm256_or_si256(_mm256_unpackhi_epi16(keep, keep), alpha));
}
// n / d for n in 0..65025 and d in 1..256 with a quotient of at most 255,
// without a divider: the product of n and a reciprocal estimate (within
// 1.5 * 2^-12 of 1 / d) truncated is the quotient or one off it, which the
// remainder n - q d then settles (q d stays below 2^16 when q is one too many).
ZORV_AVX2 inline __m256i estimate8(__m256i n, __m256i d) {
  return _mm256_cvttps_epi32(_mm256_mul_ps(_mm256_cvtepi32_ps(n), _mm256_rcp_ps(_mm256_cvtepi32_ps(d))));
}
ZORV_AVX2 inline __m256i smallQuotient16(__m256i n, __m256i d) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i q = _mm256_packus_epi32(estimate8(_mm256_unpacklo_epi16(n, zero), _mm256_unpacklo_epi16(d, zero)),
                                        estimate8(_mm256_unpackhi_epi16(n, zero), _mm256_unpackhi_epi16(d, zero)));
  const __m256i p = _mm256_mullo_epi16(q, d);
  const __m256i fits = _mm256_cmpeq_epi16(_mm256_max_epu16(p, n), n);  // q d <= n
  const __m256i r = _mm256_sub_epi16(n, p);
  const __m256i more = _mm256_and_si256(fits, _mm256_cmpeq_epi16(_mm256_max_epu16(r, d), r));  // and r >= d
  return _mm256_add_epi16(_mm256_sub_epi16(q, more), _mm256_xor_si256(fits, _mm256_cmpeq_epi16(zero, zero)));
}
// n / 40 and n / 240 for 16-bit lanes (0..65535), exact.
ZORV_AVX2 inline __m256i div40x16(__m256i n) { return _mm256_srli_epi16(_mm256_mulhi_epu16(n, set16(52429)), 5); }
ZORV_AVX2 inline __m256i div240x16(__m256i n) { return _mm256_srli_epi16(_mm256_mulhi_epu16(n, set16(34953)), 7); }

}  // namespace zorv::simd
#endif
#endif
