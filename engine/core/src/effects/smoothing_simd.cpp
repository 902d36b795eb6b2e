// AVX2 form of the skin-detail row (see smoothing.h): sixteen pixels at a
// time with the integer formulas of the plain form, so both give the same
// bytes.
#include <immintrin.h>

#include "effects/smoothing.h"
#include "zorv/simd_level.h"

namespace zorvai::fx {
namespace {

// Y, Cb and Cr of eight pixels (32-bit lanes) from their R, G and B.
struct Ycc {
  __m256i y, cb, cr;
};
ZORV_AVX2 inline __m256i mul(__m256i v, int k) { return _mm256_mullo_epi32(v, _mm256_set1_epi32(k)); }
ZORV_AVX2 inline Ycc toYcc(__m256i r, __m256i g, __m256i b) {
  const __m256i half = _mm256_set1_epi32(524288), c128 = _mm256_set1_epi32(128);
  Ycc o;
  o.y = _mm256_srai_epi32(_mm256_add_epi32(_mm256_add_epi32(mul(r, 313524), mul(g, 615514)),
                                           _mm256_add_epi32(mul(b, 119538), half)), 20);
  o.cb = _mm256_add_epi32(
      _mm256_srai_epi32(_mm256_add_epi32(_mm256_sub_epi32(_mm256_sub_epi32(_mm256_slli_epi32(b, 19), mul(r, 176932)),
                                                          mul(g, 347354)), half), 20), c128);
  o.cr = _mm256_add_epi32(
      _mm256_srai_epi32(_mm256_add_epi32(_mm256_sub_epi32(_mm256_sub_epi32(_mm256_slli_epi32(r, 19), mul(g, 439025)),
                                                          mul(b, 85261)), half), 20), c128);
  return o;
}

// The superposition blend of a layer value over a base value (both 0..255)
// on sixteen 16-bit lanes; every product fits 16 bits unsigned.
ZORV_AVX2 inline __m256i superpose(__m256i base, __m256i layer) {
  const __m256i c255 = _mm256_set1_epi16(255);
  const __m256i light = _mm256_max_epi16(
      _mm256_sub_epi16(c255, _mm256_srli_epi16(
                                 _mm256_mullo_epi16(_mm256_sub_epi16(c255, base), _mm256_sub_epi16(c255, layer)), 7)),
      _mm256_setzero_si256());
  const __m256i dark = _mm256_min_epi16(_mm256_srli_epi16(_mm256_mullo_epi16(base, layer), 7), c255);
  return _mm256_blendv_epi8(dark, light, _mm256_cmpgt_epi16(base, _mm256_set1_epi16(128)));
}

// Both superpositions of one channel for sixteen pixels given as two groups
// of eight 32-bit lanes; the answer in the same two groups. The pack puts
// each group's halves in the low quarters of the 128-bit lanes, which the
// unpacks read back in order.
ZORV_AVX2 inline void twice(__m256i own0, __m256i own1, __m256i high0, __m256i high1, __m256i &out0, __m256i &out1) {
  const __m256i o = _mm256_packs_epi32(own0, own1), h = _mm256_packs_epi32(high0, high1);
  const __m256i r = superpose(superpose(h, o), h);
  out0 = _mm256_unpacklo_epi16(r, _mm256_setzero_si256());
  out1 = _mm256_unpackhi_epi16(r, _mm256_setzero_si256());
}

ZORV_AVX2 inline __m256i clampByte(__m256i v) {
  return _mm256_min_epi32(_mm256_max_epi32(v, _mm256_setzero_si256()), _mm256_set1_epi32(255));
}
// v + ((colour - v) * w >> 7): the mix (v * (128 - w) + colour * w) >> 7.
ZORV_AVX2 inline __m256i mixTo(__m256i v, __m256i colour, __m256i w) {
  return _mm256_add_epi32(v, _mm256_srai_epi32(_mm256_mullo_epi32(_mm256_sub_epi32(colour, v), w), 7));
}

// Eight pixels' channels, their high-pass values and their conversions.
struct Group {
  __m256i px, b, g, r, w;
  Ycc own, high;
};
ZORV_AVX2 inline __m256i bytes8(const uint8_t *p) {
  return _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(p)));
}
ZORV_AVX2 inline __m256i highPass(__m256i v, const uint8_t *blurred) {
  const __m256i d = _mm256_sub_epi32(v, bytes8(blurred));
  return _mm256_add_epi32(_mm256_min_epi32(_mm256_max_epi32(d, _mm256_set1_epi32(-128)), _mm256_set1_epi32(127)),
                          _mm256_set1_epi32(128));
}
ZORV_AVX2 inline void load(Group &q, const uint8_t *row, const uint8_t *blurB, const uint8_t *blurG,
                           const uint8_t *blurR) {
  const __m256i m8 = _mm256_set1_epi32(255);
  q.px = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(row));
  q.b = _mm256_and_si256(q.px, m8);
  q.g = _mm256_and_si256(_mm256_srli_epi32(q.px, 8), m8);
  q.r = _mm256_and_si256(_mm256_srli_epi32(q.px, 16), m8);
  q.own = toYcc(q.r, q.g, q.b);
  q.high = toYcc(highPass(q.r, blurR), highPass(q.g, blurG), highPass(q.b, blurB));
}
ZORV_AVX2 inline void store(const Group &q, __m256i y, __m256i cb, __m256i cr, uint8_t *row) {
  const __m256i half = _mm256_set1_epi32(524288), c128 = _mm256_set1_epi32(128);
  cb = _mm256_sub_epi32(cb, c128);
  cr = _mm256_sub_epi32(cr, c128);
  const __m256i r = clampByte(_mm256_add_epi32(y, _mm256_srai_epi32(_mm256_add_epi32(mul(cr, 1470104), half), 20)));
  const __m256i g = clampByte(_mm256_add_epi32(
      y, _mm256_srai_epi32(_mm256_add_epi32(_mm256_add_epi32(mul(cb, -360856), mul(cr, -748829)), half), 20)));
  const __m256i b = clampByte(_mm256_add_epi32(y, _mm256_srai_epi32(_mm256_add_epi32(mul(cb, 1858077), half), 20)));
  const __m256i out = _mm256_or_si256(
      _mm256_or_si256(mixTo(q.b, b, q.w), _mm256_slli_epi32(mixTo(q.g, g, q.w), 8)),
      _mm256_or_si256(_mm256_slli_epi32(mixTo(q.r, r, q.w), 16),
                      _mm256_and_si256(q.px, _mm256_set1_epi32(static_cast<int>(0xFF000000u)))));
  _mm256_storeu_si256(reinterpret_cast<__m256i *>(row), out);
}

}  // namespace

ZORV_AVX2 void SkinDetailRowAvx2(const uint8_t *table, uint8_t *row, const uint8_t *blurB, const uint8_t *blurG,
                                 const uint8_t *blurR, const uint8_t *mask, int n, int e) {
  const __m256i ev = _mm256_set1_epi32(e), c256 = _mm256_set1_epi32(256);
  int x = 0;
  for (; x + 16 <= n; x += 16) {
    Group q[2];
    for (int h = 0; h < 2; ++h)
      q[h].w = _mm256_srai_epi32(_mm256_mullo_epi32(bytes8(mask + x + 8 * h), ev), 20);
    // Weight 0 leaves a pixel as it is.
    if (_mm256_testz_si256(_mm256_or_si256(q[0].w, q[1].w), _mm256_or_si256(q[0].w, q[1].w))) continue;
    for (int h = 0; h < 2; ++h)
      load(q[h], row + static_cast<size_t>(x + 8 * h) * 4, blurB + x + 8 * h, blurG + x + 8 * h, blurR + x + 8 * h);
    __m256i chroma = _mm256_setzero_si256();
    for (const Group &g : q)
      chroma = _mm256_or_si256(chroma, _mm256_or_si256(_mm256_or_si256(g.own.cb, g.own.cr),
                                                       _mm256_or_si256(g.high.cb, g.high.cr)));
    if (!_mm256_testz_si256(chroma, c256)) {  // a Cb or Cr of 256: the table knows those
      SkinDetailPixels(table, row + static_cast<size_t>(x) * 4, blurB + x, blurG + x, blurR + x, mask + x, 16, e);
      continue;
    }
    __m256i y[2], cb[2], cr[2];
    twice(q[0].own.y, q[1].own.y, q[0].high.y, q[1].high.y, y[0], y[1]);
    twice(q[0].own.cb, q[1].own.cb, q[0].high.cb, q[1].high.cb, cb[0], cb[1]);
    twice(q[0].own.cr, q[1].own.cr, q[0].high.cr, q[1].high.cr, cr[0], cr[1]);
    for (int h = 0; h < 2; ++h) store(q[h], y[h], cb[h], cr[h], row + static_cast<size_t>(x + 8 * h) * 4);
  }
  SkinDetailPixels(table, row + static_cast<size_t>(x) * 4, blurB + x, blurG + x, blurR + x, mask + x, n - x, e);
}

}  // namespace zorvai::fx

namespace zorvai::fx {

ZORV_AVX2 int MixRowByWeightsAvx2(uint8_t *row, const uint8_t *src, const uint8_t *weights, int n) {
  // Each pixel's weight in its blue, green and red bytes, 0 in alpha.
  const __m256i spread = _mm256_setr_epi8(0, 0, 0, -128, 1, 1, 1, -128, 2, 2, 2, -128, 3, 3, 3, -128, 4, 4, 4, -128, 5,
                                          5, 5, -128, 6, 6, 6, -128, 7, 7, 7, -128);
  const __m256i zero = _mm256_setzero_si256();
  int x = 0;
  for (; x + 8 <= n; x += 8) {
    uint8_t *p = row + static_cast<size_t>(x) * 4;
    const __m256i w = _mm256_shuffle_epi8(
        _mm256_broadcastq_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(weights + x))), spread);
    const __m256i r = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p));
    const __m256i s = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(src + static_cast<size_t>(x) * 4));
    // row + ((src - row) * w >> 7) is the floor of (src * w + row * (128 - w)) / 128.
    auto half = [&](__m256i rv, __m256i sv, __m256i wv) __attribute__((target("avx2"))) {
      return _mm256_add_epi16(rv, _mm256_srai_epi16(_mm256_mullo_epi16(_mm256_sub_epi16(sv, rv), wv), 7));
    };
    const __m256i lo = half(_mm256_unpacklo_epi8(r, zero), _mm256_unpacklo_epi8(s, zero), _mm256_unpacklo_epi8(w, zero));
    const __m256i hi = half(_mm256_unpackhi_epi8(r, zero), _mm256_unpackhi_epi8(s, zero), _mm256_unpackhi_epi8(w, zero));
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(p), _mm256_packus_epi16(lo, hi));
  }
  return x;
}

}  // namespace zorvai::fx
