// Vector kernels of the shadow and highlight lifts (SSE2 and AVX2), chosen by
// the caller from the run-time vector level; each gives the bytes of the
// plain per-pixel formula in colour_shadow_highlight.cpp.
#include "colour.h"

#if defined(__SSE2__)
#include <immintrin.h>

namespace {

// Eight pixels of a lift. B + G + R of each pixel is gathered into one 16-bit
// lane; idx and the weight follow exactly (idx^2 / 255 as a multiply-high by
// 0x8081 and a shift, exact for 16-bit values); the change (w * e) >> 16 is
// w * (e >> 16) + ((w * (e & 0xFFFF)) >> 16), which fits 16 bits because
// |e| < 2^22. The change is then split into its positive and negative parts,
// each limited to a byte, spread over B, G and R of its pixel and applied with
// saturating byte arithmetic, which is limit(v + change).
template <bool Shadow>
inline void liftEight(unsigned char *p, __m128i eHigh, __m128i eLow) {
  const __m128i lowBytes = _mm_set1_epi32(0x00FF00FF), byte0 = _mm_set1_epi32(0xFF);
  const __m128i colour = _mm_set1_epi32(0x00FFFFFF), ones = _mm_set1_epi16(1);
  const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
  const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 16));
  auto sums = [&](__m128i v) {
    return _mm_add_epi32(_mm_madd_epi16(_mm_and_si128(v, lowBytes), ones), _mm_and_si128(_mm_srli_epi32(v, 8), byte0));
  };
  const __m128i s = _mm_packs_epi32(sums(a), sums(b));
  const __m128i idx = _mm_srli_epi16(_mm_mullo_epi16(s, _mm_set1_epi16(85)), 8);
  const __m128i q =
      _mm_srli_epi16(_mm_mulhi_epu16(_mm_mullo_epi16(idx, idx), _mm_set1_epi16(static_cast<short>(0x8081))), 7);
  const __m128i w = Shadow ? _mm_sub_epi16(_mm_set1_epi16(255), q) : q;
  const __m128i d = _mm_add_epi16(_mm_mullo_epi16(w, eHigh), _mm_mulhi_epu16(w, eLow));
  const __m128i up = _mm_packus_epi16(d, d);
  const __m128i down = _mm_packus_epi16(_mm_sub_epi16(_mm_setzero_si128(), d), _mm_setzero_si128());
  const __m128i up2 = _mm_unpacklo_epi8(up, up), down2 = _mm_unpacklo_epi8(down, down);
  const __m128i upA = _mm_and_si128(_mm_unpacklo_epi16(up2, up2), colour);
  const __m128i upB = _mm_and_si128(_mm_unpackhi_epi16(up2, up2), colour);
  const __m128i downA = _mm_and_si128(_mm_unpacklo_epi16(down2, down2), colour);
  const __m128i downB = _mm_and_si128(_mm_unpackhi_epi16(down2, down2), colour);
  _mm_storeu_si128(reinterpret_cast<__m128i *>(p), _mm_subs_epu8(_mm_adds_epu8(a, upA), downA));
  _mm_storeu_si128(reinterpret_cast<__m128i *>(p + 16), _mm_subs_epu8(_mm_adds_epu8(b, upB), downB));
}

#if defined(__x86_64__) && defined(__GNUC__)
#define ZORV_LIFT_AVX2 1
// The eight-pixel step above on sixteen pixels at once (AVX2 works in two
// 128-bit halves, so the same lane order holds in each half).
template <bool Shadow>
__attribute__((target("avx2"))) int liftSixteens(unsigned char *p, int count, int64_t e) {
  const __m256i eHigh = _mm256_set1_epi16(static_cast<short>(e >> 16));
  const __m256i eLow = _mm256_set1_epi16(static_cast<short>(static_cast<uint16_t>(e & 0xFFFF)));
  const __m256i lowBytes = _mm256_set1_epi32(0x00FF00FF), byte0 = _mm256_set1_epi32(0xFF);
  const __m256i colour = _mm256_set1_epi32(0x00FFFFFF), ones = _mm256_set1_epi16(1);
  const __m256i zero = _mm256_setzero_si256();
  for (int i = 0; i + 16 <= count; i += 16, p += 64) {
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p));
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p + 32));
    const __m256i sa = _mm256_add_epi32(_mm256_madd_epi16(_mm256_and_si256(a, lowBytes), ones),
                                        _mm256_and_si256(_mm256_srli_epi32(a, 8), byte0));
    const __m256i sb = _mm256_add_epi32(_mm256_madd_epi16(_mm256_and_si256(b, lowBytes), ones),
                                        _mm256_and_si256(_mm256_srli_epi32(b, 8), byte0));
    const __m256i s = _mm256_packs_epi32(sa, sb);
    const __m256i idx = _mm256_srli_epi16(_mm256_mullo_epi16(s, _mm256_set1_epi16(85)), 8);
    const __m256i q = _mm256_srli_epi16(
        _mm256_mulhi_epu16(_mm256_mullo_epi16(idx, idx), _mm256_set1_epi16(static_cast<short>(0x8081))), 7);
    const __m256i w = Shadow ? _mm256_sub_epi16(_mm256_set1_epi16(255), q) : q;
    const __m256i d = _mm256_add_epi16(_mm256_mullo_epi16(w, eHigh), _mm256_mulhi_epu16(w, eLow));
    const __m256i up = _mm256_packus_epi16(d, d);
    const __m256i down = _mm256_packus_epi16(_mm256_sub_epi16(zero, d), zero);
    const __m256i up2 = _mm256_unpacklo_epi8(up, up), down2 = _mm256_unpacklo_epi8(down, down);
    const __m256i upA = _mm256_and_si256(_mm256_unpacklo_epi16(up2, up2), colour);
    const __m256i upB = _mm256_and_si256(_mm256_unpackhi_epi16(up2, up2), colour);
    const __m256i downA = _mm256_and_si256(_mm256_unpacklo_epi16(down2, down2), colour);
    const __m256i downB = _mm256_and_si256(_mm256_unpackhi_epi16(down2, down2), colour);
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(p), _mm256_subs_epu8(_mm256_adds_epu8(a, upA), downA));
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(p + 32), _mm256_subs_epu8(_mm256_adds_epu8(b, upB), downB));
  }
  return count & ~15;
}
#endif

template <bool Shadow>
int liftEights(unsigned char *p, int count, int64_t e) {
  const __m128i eHigh = _mm_set1_epi16(static_cast<short>(e >> 16));
  const __m128i eLow = _mm_set1_epi16(static_cast<short>(static_cast<uint16_t>(e & 0xFFFF)));
  int x = 0;
  for (; x + 8 <= count; x += 8, p += 32) liftEight<Shadow>(p, eHigh, eLow);
  return x;
}

}  // namespace

namespace zorv {

int liftRowSse2(unsigned char *p, int count, int64_t e, bool shadow) {
  return shadow ? liftEights<true>(p, count, e) : liftEights<false>(p, count, e);
}

int liftRowAvx2(unsigned char *p, int count, int64_t e, bool shadow) {
#if defined(ZORV_LIFT_AVX2)
  return shadow ? liftSixteens<true>(p, count, e) : liftSixteens<false>(p, count, e);
#else
  return liftRowSse2(p, count, e, shadow);
#endif
}

}  // namespace zorv

#else  // no vector unit: the level is always Scalar, so these are never called

namespace zorv {
int liftRowSse2(unsigned char *, int, int64_t, bool) { return 0; }
int liftRowAvx2(unsigned char *, int, int64_t, bool) { return 0; }
}  // namespace zorv

#endif
