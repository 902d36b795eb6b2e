// The AVX2 kernels of hair colour unification and custom skin colour, eight
// BGRA pixels at a time. Each does the leading whole groups of eight of a row
// and returns how many pixels it did; colour_rows.cpp and skin_tone.cpp finish
// the rest by the plain form.
#if defined(__x86_64__)

#include <immintrin.h>

#include <bit>
#include <cstdint>

#include "effects/byte_mix_avx2.h"
#include "effects/skin_tone.h"
#include "effects/skin_tone_simd.h"
#include "zorv/simd_level.h"

namespace zorvai::fx {
namespace {

// Pixels are read and written as whole 32-bit words, blue the lowest byte.
static_assert(std::endian::native == std::endian::little);

// Lane helpers of the AVX2 row: the byte of each 32-bit lane at a shift,
// eight pixels, a product with a constant, and (v + 2^19) >> 20.
ZORV_AVX2 inline __m256i laneByte(__m256i v, int shift) {
  return _mm256_and_si256(_mm256_srl_epi32(v, _mm_cvtsi32_si128(shift)), _mm256_set1_epi32(255));
}
ZORV_AVX2 inline __m256i load(const uint8_t *p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p)); }
ZORV_AVX2 inline __m256i times(__m256i v, const Lanes8 &k) {
  return _mm256_mullo_epi32(v, _mm256_load_si256(reinterpret_cast<const __m256i *>(k.lane)));
}
ZORV_AVX2 inline __m256i round20(__m256i v) {
  return _mm256_srai_epi32(_mm256_add_epi32(v, _mm256_set1_epi32(524288)), 20);
}

// HairChromaRow eight pixels at a time with AVX2, whole pixels read and
// written (alpha kept); the new colour in 32-bit lanes, the three mixes as
// biased byte mixes (see mixBiased). Returns the number of pixels done.
template <bool Protected>
ZORV_AVX2 int hairChromaRowAvx2(uint8_t *row, const uint8_t *unified, const uint8_t *hair, const uint8_t *protect,
                                int n, int ws) {
  const __m256i zero = _mm256_setzero_si256(), k32897 = _mm256_set1_epi32(32897);
  const __m256i alpha = _mm256_set1_epi32(static_cast<int>(0xFF000000u));
  const PairWeights wS = uniformPairs(ws);
  const Lanes8 *k = yccMultipliers();
  int x = 0;
  for (; x + 8 <= n; x += 8) {
    const size_t at = static_cast<size_t>(x) * 4;
    // Eight pixels without hair (weight 0 in every blue byte) keep their bytes.
    const __m256i hairLanes = laneByte(load(hair + at), 0);
    if (_mm256_testz_si256(hairLanes, hairLanes)) continue;
    const __m256i p = load(row + at), u = load(unified + at);
    const __m256i b = laneByte(p, 0), g = laneByte(p, 8), r = laneByte(p, 16);
    const __m256i b2 = laneByte(u, 0), g2 = laneByte(u, 8), r2 = laneByte(u, 16);
    // The photo's luma with the unified colour's chroma (Cb - 128, Cr - 128).
    const __m256i y = round20(_mm256_add_epi32(_mm256_add_epi32(times(r, k[kYR]), times(g, k[kYG])), times(b, k[kYB])));
    const __m256i cb =
        round20(_mm256_sub_epi32(_mm256_sub_epi32(_mm256_slli_epi32(b2, 19), times(r2, k[kCbR])), times(g2, k[kCbG])));
    const __m256i cr =
        round20(_mm256_sub_epi32(_mm256_sub_epi32(_mm256_slli_epi32(r2, 19), times(g2, k[kCrG])), times(b2, k[kCrB])));
    // Each channel lies well within 16 bits before it is limited to a byte.
    const __m256i toned = packPixels(
        _mm256_add_epi32(y, round20(times(cb, k[kBCb]))),
        _mm256_add_epi32(y, round20(_mm256_sub_epi32(zero, _mm256_add_epi32(times(cb, k[kGCb]), times(cr, k[kGCr]))))),
        _mm256_add_epi32(y, round20(times(cr, k[kRCr]))));
    // v * 128 / 255 as (v * 32897) >> 16, equal for 0..255: the high half of
    // the 16-bit product in each lane's low half (its high half is 0).
    const __m256i pb = biased(p);
    __m256i mixed = mixBiased(biased(toned), pb, pixelPairs(_mm256_mulhi_epu16(hairLanes, k32897)));
    if constexpr (Protected)
      mixed = mixBiased(
          pb, mixed,
          pixelPairs(_mm256_mulhi_epu16(
              _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(protect + x))), k32897)));
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(row + at),
                        _mm256_blendv_epi8(biased(mixBiased(mixed, pb, wS)), p, alpha));
  }
  return x;
}

// A 64-entry byte table in four 16-byte quarters, each in both 128-bit
// halves, for in-register lookups.
struct Table64 {
  __m256i quarter[4];
};
ZORV_AVX2 inline Table64 table64(const uint8_t *t) {
  Table64 q;
  for (int i = 0; i < 4; ++i)
    q.quarter[i] = _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i *>(t + 16 * i)));
  return q;
}
// Entry v >> 2 of a 64-entry table for every byte v: quarter by bits 7 and 6
// (vpblendvb reads the top bit of each byte; a 16-bit left shift by one
// brings bit 6 there), entry by bits 5..2.
ZORV_AVX2 inline __m256i lookup64(const Table64 &t, __m256i entry, __m256i bit6, __m256i bit7) {
  const __m256i low =
      _mm256_blendv_epi8(_mm256_shuffle_epi8(t.quarter[0], entry), _mm256_shuffle_epi8(t.quarter[1], entry), bit6);
  const __m256i high =
      _mm256_blendv_epi8(_mm256_shuffle_epi8(t.quarter[2], entry), _mm256_shuffle_epi8(t.quarter[3], entry), bit6);
  return _mm256_blendv_epi8(low, high, bit7);
}

}  // namespace

// CustomColorRows' pixels of one row eight at a time with AVX2, without
// table reads from memory: the curve step s of each channel byte v by
// in-register lookups, the moved byte v + (((s - v) * k) >> 6) limited to a
// byte in 16-bit lanes (|s - v| * k <= 255 * 128 fits), then the mix by the
// mask weight m * 128 / 255 (weight 128, mask 255, gives the moved byte).
// Eight pixels without mask are left alone. Returns the pixels done.
ZORV_AVX2 int CustomColorRowAvx2(const uint8_t (*steps)[64], int k, uint8_t *px, const uint8_t *mask, int n) {
  const Table64 tb = table64(steps[0]), tg = table64(steps[1]), tr = table64(steps[2]);
  const __m256i green = _mm256_set1_epi32(0x0000FF00), red = _mm256_set1_epi32(0x00FF0000);
  const __m256i alpha = _mm256_set1_epi32(static_cast<int>(0xFF000000u)), low4 = _mm256_set1_epi8(15);
  const __m256i kv = _mm256_set1_epi16(static_cast<short>(k)), zero = _mm256_setzero_si256();
  const __m256i k32897 = _mm256_set1_epi16(static_cast<short>(32897));
  const __m256i spread =
      _mm256_setr_epi8(0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 6, 6, 6, 6, 7, 7, 7, 7);
  int x = 0;
  for (; x + 8 <= n; x += 8) {
    const __m128i m8 = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(mask + x));
    const uint64_t m64 = static_cast<uint64_t>(_mm_cvtsi128_si64(m8));
    if (m64 == 0) continue;
    uint8_t *p = px + static_cast<size_t>(x) * 4;
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p));
    const __m256i entry = _mm256_and_si256(_mm256_srli_epi16(v, 2), low4), bit6 = _mm256_slli_epi16(v, 1);
    const __m256i s =
        _mm256_blendv_epi8(_mm256_blendv_epi8(lookup64(tb, entry, bit6, v), lookup64(tg, entry, bit6, v), green),
                           lookup64(tr, entry, bit6, v), red);
    auto moveHalf = [&](__m256i sw, __m256i vw) ZORV_AVX2 {
      return _mm256_add_epi16(vw, _mm256_srai_epi16(_mm256_mullo_epi16(_mm256_sub_epi16(sw, vw), kv), 6));
    };
    const __m256i vl = _mm256_unpacklo_epi8(v, zero), vh = _mm256_unpackhi_epi8(v, zero);
    __m256i ml = moveHalf(_mm256_unpacklo_epi8(s, zero), vl), mh = moveHalf(_mm256_unpackhi_epi8(s, zero), vh);
    if (m64 != ~uint64_t{0}) {
      // Limited to a byte before the mix, as the moved curve is.
      const __m256i moved = _mm256_packus_epi16(ml, mh);
      // m * 128 / 255 as (m * 32897) >> 16, equal for 0..255, each pixel's
      // weight in its four 16-bit lanes.
      const __m256i m = _mm256_shuffle_epi8(_mm256_broadcastq_epi64(m8), spread);
      const __m256i wl = _mm256_mulhi_epu16(_mm256_unpacklo_epi8(m, zero), k32897);
      const __m256i wh = _mm256_mulhi_epu16(_mm256_unpackhi_epi8(m, zero), k32897);
      ml = _mm256_add_epi16(
          vl, _mm256_srai_epi16(_mm256_mullo_epi16(_mm256_sub_epi16(_mm256_unpacklo_epi8(moved, zero), vl), wl), 7));
      mh = _mm256_add_epi16(
          vh, _mm256_srai_epi16(_mm256_mullo_epi16(_mm256_sub_epi16(_mm256_unpackhi_epi8(moved, zero), vh), wh), 7));
    }
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(p), _mm256_blendv_epi8(_mm256_packus_epi16(ml, mh), v, alpha));
  }
  return x;
}

ZORV_AVX2 int HairChromaRowAvx2(uint8_t *row, const uint8_t *unified, const uint8_t *hair, const uint8_t *protect,
                                int n, int ws) {
  return protect != nullptr ? hairChromaRowAvx2<true>(row, unified, hair, protect, n, ws)
                            : hairChromaRowAvx2<false>(row, unified, hair, protect, n, ws);
}

}  // namespace zorvai::fx

#endif  // __x86_64__
