// The vector forms of the skin-texture rows (see smoothing_simd.h): the AVX2
// kernels of the skin-detail row, the row mix by weights and the smoothing's
// write-back, the plain loops built for AVX2 and for the baseline, and the
// table that chooses among them once. Every form keeps the integer formulas
// of the plain forms, so all give the same bytes.
#include <immintrin.h>

#include <algorithm>
#include <cstring>

#include "effects/smoothing.h"
#include "effects/smoothing_simd.h"
#include "zorv/simd_level.h"

namespace zorvai::fx {
namespace {

// Y, Cb and Cr of eight pixels (32-bit lanes) from their R, G and B. The
// 128 added to Cb and Cr is added before the shift as 128 << 20.
struct Ycc {
  __m256i y, cb, cr;
};
ZORV_AVX2 inline __m256i mul(__m256i v, int k) { return _mm256_mullo_epi32(v, _mm256_set1_epi32(k)); }
ZORV_AVX2 inline __m256i plus(__m256i v, int k) { return _mm256_add_epi32(v, _mm256_set1_epi32(k)); }
ZORV_AVX2 inline Ycc toYcc(__m256i r, __m256i g, __m256i b) {
  constexpr int half = 524288, chromaHalf = 524288 + (128 << 20);
  Ycc o;
  o.y = _mm256_srai_epi32(
      _mm256_add_epi32(_mm256_add_epi32(mul(r, 313524), mul(g, 615514)), plus(mul(b, 119538), half)), 20);
  o.cb = _mm256_srai_epi32(
      plus(_mm256_sub_epi32(_mm256_sub_epi32(_mm256_slli_epi32(b, 19), mul(r, 176932)), mul(g, 347354)), chromaHalf),
      20);
  o.cr = _mm256_srai_epi32(
      plus(_mm256_sub_epi32(_mm256_sub_epi32(_mm256_slli_epi32(r, 19), mul(g, 439025)), mul(b, 85261)), chromaHalf),
      20);
  return o;
}

// The superposition blend of a layer value over a base value, both 0..255,
// on sixteen 16-bit lanes. Above 128 it is 255 - ((255 - base) * (255 -
// layer) >> 7), else base * layer >> 7; 255 - v is v ^ 255 for a byte, so
// both sides are one product between flips. Neither side leaves 0..255.
ZORV_AVX2 inline __m256i superpose(__m256i base, __m256i layer) {
  const __m256i flip = _mm256_and_si256(_mm256_cmpgt_epi16(base, _mm256_set1_epi16(128)), _mm256_set1_epi16(255));
  const __m256i product = _mm256_mullo_epi16(_mm256_xor_si256(base, flip), _mm256_xor_si256(layer, flip));
  return _mm256_xor_si256(_mm256_srli_epi16(product, 7), flip);
}

// Sixteen pixels as two groups of eight 32-bit lanes packed into sixteen
// 16-bit lanes: each group's halves land in the low quarters of the 128-bit
// lanes, so the unpacks of 16-bit lanes give the groups back in order.
ZORV_AVX2 inline __m256i pack(__m256i g0, __m256i g1) { return _mm256_packs_epi32(g0, g1); }

// Both superpositions of one channel; the answer in the two groups.
ZORV_AVX2 inline void twice(__m256i own0, __m256i own1, __m256i high0, __m256i high1, __m256i &out0, __m256i &out1) {
  const __m256i h = pack(high0, high1);
  const __m256i r = superpose(superpose(h, pack(own0, own1)), h);
  out0 = _mm256_unpacklo_epi16(r, _mm256_setzero_si256());
  out1 = _mm256_unpackhi_epi16(r, _mm256_setzero_si256());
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
  return plus(_mm256_min_epi32(_mm256_max_epi32(d, _mm256_set1_epi32(-128)), _mm256_set1_epi32(127)), 128);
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

// One colour channel of the detail from Y and its chroma term (the 128
// taken from Cb and Cr inside the constant), held to 0..255 on sixteen
// lanes.
ZORV_AVX2 inline __m256i channel(__m256i y0, __m256i y1, __m256i t0, __m256i t1) {
  const __m256i v =
      pack(_mm256_add_epi32(y0, _mm256_srai_epi32(t0, 20)), _mm256_add_epi32(y1, _mm256_srai_epi32(t1, 20)));
  return _mm256_min_epi16(_mm256_max_epi16(v, _mm256_setzero_si256()), _mm256_set1_epi16(255));
}
// v + ((colour - v) * w >> 7): the mix (v * (128 - w) + colour * w) >> 7 on
// sixteen lanes, every product within 16 bits.
ZORV_AVX2 inline __m256i mixTo(__m256i v, __m256i colour, __m256i w) {
  return _mm256_add_epi16(v, _mm256_srai_epi16(_mm256_mullo_epi16(_mm256_sub_epi16(colour, v), w), 7));
}

// The chroma term of green from Cb and Cr (the 128 taken from each inside
// the constant).
ZORV_AVX2 inline __m256i greenTerm(__m256i cb, __m256i cr) {
  constexpr int half = 524288;
  return plus(_mm256_add_epi32(mul(cb, -360856), mul(cr, -748829)), half + (360856 + 748829) * 128);
}

// The detail colour of sixteen pixels from their superposed Y, Cb and Cr,
// mixed into the pixels by their weights; alpha kept.
ZORV_AVX2 inline void store(const Group (&q)[2], const __m256i (&y)[2], const __m256i (&cb)[2], const __m256i (&cr)[2],
                            uint8_t *row) {
  constexpr int half = 524288;
  const __m256i R = channel(y[0], y[1], plus(mul(cr[0], 1470104), half - 1470104 * 128),
                            plus(mul(cr[1], 1470104), half - 1470104 * 128));
  const __m256i B = channel(y[0], y[1], plus(mul(cb[0], 1858077), half - 1858077 * 128),
                            plus(mul(cb[1], 1858077), half - 1858077 * 128));
  const __m256i G = channel(y[0], y[1], greenTerm(cb[0], cr[0]), greenTerm(cb[1], cr[1]));
  const __m256i w = pack(q[0].w, q[1].w);
  const __m256i mB = mixTo(pack(q[0].b, q[1].b), B, w), mG = mixTo(pack(q[0].g, q[1].g), G, w),
                mR = mixTo(pack(q[0].r, q[1].r), R, w);
  const __m256i alpha =
      _mm256_slli_epi16(_mm256_packus_epi32(_mm256_srli_epi32(q[0].px, 24), _mm256_srli_epi32(q[1].px, 24)), 8);
  const __m256i bg = _mm256_or_si256(mB, _mm256_slli_epi16(mG, 8)), ra = _mm256_or_si256(mR, alpha);
  _mm256_storeu_si256(reinterpret_cast<__m256i *>(row), _mm256_unpacklo_epi16(bg, ra));
  _mm256_storeu_si256(reinterpret_cast<__m256i *>(row + 32), _mm256_unpackhi_epi16(bg, ra));
}

}  // namespace

ZORV_AVX2 void SkinDetailRowAvx2(const uint8_t *table, uint8_t *row, const uint8_t *blurB, const uint8_t *blurG,
                                 const uint8_t *blurR, const uint8_t *mask, int n, int e) {
  const __m256i ev = _mm256_set1_epi32(e), c256 = _mm256_set1_epi32(256);
  int x = 0;
  for (; x + 16 <= n; x += 16) {
    Group q[2];
    for (int h = 0; h < 2; ++h) q[h].w = _mm256_srai_epi32(_mm256_mullo_epi32(bytes8(mask + x + 8 * h), ev), 20);
    // Weight 0 leaves a pixel as it is.
    if (_mm256_testz_si256(_mm256_or_si256(q[0].w, q[1].w), _mm256_or_si256(q[0].w, q[1].w))) continue;
    for (int h = 0; h < 2; ++h)
      load(q[h], row + static_cast<size_t>(x + 8 * h) * 4, blurB + x + 8 * h, blurG + x + 8 * h, blurR + x + 8 * h);
    __m256i chroma = _mm256_setzero_si256();
    for (const Group &g : q)
      chroma = _mm256_or_si256(
          chroma, _mm256_or_si256(_mm256_or_si256(g.own.cb, g.own.cr), _mm256_or_si256(g.high.cb, g.high.cr)));
    if (!_mm256_testz_si256(chroma, c256)) {  // a Cb or Cr of 256: the table knows those
      SkinDetailPixels(table, row + static_cast<size_t>(x) * 4, blurB + x, blurG + x, blurR + x, mask + x, 16, e);
      continue;
    }
    __m256i y[2], cb[2], cr[2];
    twice(q[0].own.y, q[1].own.y, q[0].high.y, q[1].high.y, y[0], y[1]);
    twice(q[0].own.cb, q[1].own.cb, q[0].high.cb, q[1].high.cb, cb[0], cb[1]);
    twice(q[0].own.cr, q[1].own.cr, q[0].high.cr, q[1].high.cr, cr[0], cr[1]);
    store(q, y, cb, cr, row + static_cast<size_t>(x) * 4);
  }
  SkinDetailPixels(table, row + static_cast<size_t>(x) * 4, blurB + x, blurG + x, blurR + x, mask + x, n - x, e);
}

namespace {

// Eight bytes from p.
ZORV_AVX2 inline __m128i load8(const uint8_t *p) { return _mm_loadl_epi64(reinterpret_cast<const __m128i *>(p)); }

// Words rv mixed towards sv by the weights wv (0..128): rv + ((sv - rv) * wv >> 7).
ZORV_AVX2 inline __m256i mixWords(__m256i rv, __m256i sv, __m256i wv) {
  return _mm256_add_epi16(rv, _mm256_srai_epi16(_mm256_mullo_epi16(_mm256_sub_epi16(sv, rv), wv), 7));
}

// Eight BGRA pixels at p mixed towards src by the per-byte weights w (0..128,
// 0 in alpha): p + ((src - p) * w >> 7), the floor of
// (src * w + p * (128 - w)) / 128.
ZORV_AVX2 inline void mix8(uint8_t *p, __m256i s, __m256i w) {
  const __m256i zero = _mm256_setzero_si256(), r = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p));
  const __m256i lo =
      mixWords(_mm256_unpacklo_epi8(r, zero), _mm256_unpacklo_epi8(s, zero), _mm256_unpacklo_epi8(w, zero));
  const __m256i hi =
      mixWords(_mm256_unpackhi_epi8(r, zero), _mm256_unpackhi_epi8(s, zero), _mm256_unpackhi_epi8(w, zero));
  _mm256_storeu_si256(reinterpret_cast<__m256i *>(p), _mm256_packus_epi16(lo, hi));
}

}  // namespace

ZORV_AVX2 int MixRowByWeightsAvx2(uint8_t *row, const uint8_t *src, const uint8_t *weights, int n) {
  // Each pixel's weight in its blue, green and red bytes, 0 in alpha.
  const __m256i spread = _mm256_setr_epi8(0, 0, 0, -128, 1, 1, 1, -128, 2, 2, 2, -128, 3, 3, 3, -128, 4, 4, 4, -128, 5,
                                          5, 5, -128, 6, 6, 6, -128, 7, 7, 7, -128);
  int x = 0;
  for (; x + 8 <= n; x += 8)
    mix8(row + static_cast<size_t>(x) * 4,
         _mm256_loadu_si256(reinterpret_cast<const __m256i *>(src + static_cast<size_t>(x) * 4)),
         _mm256_shuffle_epi8(_mm256_broadcastq_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(weights + x))),
                             spread));
  return x;
}

ZORV_AVX2 int SoftSkinMixAvx2(const uint8_t *b, const uint8_t *g, const uint8_t *r, int hw, int x0, int n,
                              const uint8_t *mask, int a, uint8_t *row) {
  if (x0 % 2 != 0) return 0;
  const __m256i av = _mm256_set1_epi32(a), spread = _mm256_set1_epi32(0x010101);
  // Sixteen pixels take the eight half pixels from x0 / 2 on, each twice.
  const int groups = std::max(0, std::min(n / 16, (hw - x0 / 2) / 8));
  for (int k = 0; k < groups; ++k) {
    const int h = x0 / 2 + 8 * k, x = 16 * k;
    const __m128i bg = _mm_unpacklo_epi8(load8(b + h), load8(g + h)),
                  r0 = _mm_unpacklo_epi8(load8(r + h), _mm_setzero_si128());
    const __m128i p0 = _mm_unpacklo_epi16(bg, r0), p1 = _mm_unpackhi_epi16(bg, r0);  // half pixels 0..3, 4..7
    const __m256i s0 = _mm256_set_m128i(_mm_unpackhi_epi32(p0, p0), _mm_unpacklo_epi32(p0, p0));
    const __m256i s1 = _mm256_set_m128i(_mm_unpackhi_epi32(p1, p1), _mm_unpacklo_epi32(p1, p1));
    const __m128i m = _mm_loadu_si128(reinterpret_cast<const __m128i *>(mask + x));
    // Weight (m * a) >> 23 in the blue, green and red bytes of each pixel.
    auto weights = [&](__m128i m8) ZORV_AVX2 {
      return _mm256_mullo_epi32(_mm256_srli_epi32(_mm256_mullo_epi32(_mm256_cvtepu8_epi32(m8), av), 23), spread);
    };
    mix8(row + static_cast<size_t>(x) * 4, s0, weights(m));
    mix8(row + static_cast<size_t>(x + 8) * 4, s1, weights(_mm_srli_si128(m, 8)));
  }
  return 16 * groups;
}

namespace {

// ---- plain loops, built twice --------------------------------------------------

// Blue, green and red of n BGRA pixels `step` pixels apart (1: every pixel,
// 2: every other one) into three planes.
template <int step>
inline void splitPlanesOf(const uint8_t *__restrict src, int n, uint8_t *__restrict b, uint8_t *__restrict g,
                          uint8_t *__restrict r) {
  for (int x = 0; x < n; ++x) {
    uint32_t v;
    std::memcpy(&v, src + static_cast<size_t>(x) * 4 * step, 4);
    b[x] = static_cast<uint8_t>(v);
    g[x] = static_cast<uint8_t>(v >> 8);
    r[x] = static_cast<uint8_t>(v >> 16);
  }
}
ZORV_VECTOR_BODY void splitPlanesBody(const uint8_t *__restrict src, int n, uint8_t *__restrict b,
                                      uint8_t *__restrict g, uint8_t *__restrict r) {
  splitPlanesOf<1>(src, n, b, g, r);
}
ZORV_VECTOR_BODY void splitPlanesHalfBody(const uint8_t *__restrict src, int n, uint8_t *__restrict b,
                                          uint8_t *__restrict g, uint8_t *__restrict r) {
  splitPlanesOf<2>(src, n, b, g, r);
}

ZORV_VECTOR_BODY void widenHalfRowBody(const uint8_t *__restrict b, const uint8_t *__restrict g,
                                       const uint8_t *__restrict r, int hw, int x0, int n, uint32_t *__restrict out) {
  // The pairs that lie inside the half row, then any pixel past its end.
  const int h0 = x0 / 2;
  int j = 0;
  if (x0 % 2 == 1 && n > 0) {
    out[0] = b[h0] | (g[h0] << 8) | (r[h0] << 16);
    j = 1;
  }
  const int pairs = std::max(0, std::min((n - j) / 2, hw - (x0 + j) / 2));
  const int first = (x0 + j) / 2;
  for (int k = 0; k < pairs; ++k) {
    const uint32_t v = b[first + k] | (g[first + k] << 8) | (r[first + k] << 16);
    out[j + 2 * k] = v;
    out[j + 2 * k + 1] = v;
  }
  for (j += 2 * pairs; j < n; ++j) {
    const int h = std::min((x0 + j) / 2, hw - 1);
    out[j] = b[h] | (g[h] << 8) | (r[h] << 16);
  }
}

// mask * k / 25500 as (mask * a) >> 23 with a = SmoothWeightFactor(k): the
// same floor for every mask byte.
ZORV_VECTOR_BODY void smoothWeightsBody(const uint8_t *__restrict mask, int n, int a, uint8_t *__restrict out) {
  for (int x = 0; x < n; ++x) out[x] = static_cast<uint8_t>((mask[x] * a) >> 23);
}

ZORV_VECTOR_BODY void byteWeightsBody(const uint8_t *__restrict weights, int n, uint32_t *__restrict out) {
  for (int x = 0; x < n; ++x) out[x] = weights[x] * 0x010101u;
}

ZORV_VECTOR_BODY void mixBytesBody(uint8_t *__restrict row, const uint8_t *__restrict src, const uint8_t *__restrict w,
                                   size_t n) {
  for (size_t i = 0; i < n; ++i) row[i] = static_cast<uint8_t>((src[i] * w[i] + row[i] * (128 - w[i])) >> 7);
}

// Alpha is the high byte of a little-endian word.
ZORV_VECTOR_BODY void opaqueRowBody(uint32_t *px, int n) {
  for (int k = 0; k < n; ++k) px[k] |= 0xFF000000u;
}

// clang-format off
ZORV_AVX2_AND_BASE(void, splitPlanes, (const uint8_t *__restrict src, int n, uint8_t *__restrict b,
                    uint8_t *__restrict g, uint8_t *__restrict r),
                   (src, n, b, g, r))
ZORV_AVX2_AND_BASE(void, splitPlanesHalf, (const uint8_t *__restrict src, int n, uint8_t *__restrict b,
                    uint8_t *__restrict g, uint8_t *__restrict r),
                   (src, n, b, g, r))
ZORV_AVX2_AND_BASE(void, widenHalfRow, (const uint8_t *__restrict b, const uint8_t *__restrict g,
                    const uint8_t *__restrict r, int hw, int x0, int n, uint32_t *__restrict out),
                   (b, g, r, hw, x0, n, out))
ZORV_AVX2_AND_BASE(void, smoothWeights, (const uint8_t *__restrict mask, int n, int a, uint8_t *__restrict out),
                   (mask, n, a, out))
ZORV_AVX2_AND_BASE(void, byteWeights, (const uint8_t *__restrict weights, int n, uint32_t *__restrict out),
                   (weights, n, out))
ZORV_AVX2_AND_BASE(void, mixBytes, (uint8_t *__restrict row, const uint8_t *__restrict src,
                    const uint8_t *__restrict w, size_t n),
                   (row, src, w, n))
ZORV_AVX2_AND_BASE(void, opaqueRow, (uint32_t *px, int n), (px, n))
// clang-format on

// The AVX2 skin-detail row as the table holds it: the kernel needs no scratch.
ZORV_AVX2 void skinDetailRowAvx2(const DetailTable &table, uint8_t *row, const uint8_t *blurB, const uint8_t *blurG,
                                 const uint8_t *blurR, const uint8_t *mask, int n, int e, int16_t *) {
  SkinDetailRowAvx2(table.v.data(), row, blurB, blurG, blurR, mask, n, e);
}

}  // namespace

const SmoothingKernels &SmoothingKernels::chosen() {
  static const SmoothingKernels kernels = [] {
    SmoothingKernels k{
        SkinDetailRowSteps,
        [](uint8_t *, const uint8_t *, const uint8_t *, int) { return 0; },
        [](const uint8_t *, const uint8_t *, const uint8_t *, int, int, int, const uint8_t *, int, uint8_t *) {
          return 0;
        },
        splitPlanesBase,
        splitPlanesHalfBase,
        widenHalfRowBase,
        smoothWeightsBase,
        byteWeightsBase,
        mixBytesBase,
        opaqueRowBase,
    };
    if (zorv::simd::atLeast(zorv::simd::Level::Avx2)) {
      k.skinDetailRow = skinDetailRowAvx2;
      k.mixRowByWeights = MixRowByWeightsAvx2;
      k.softSkinMix = SoftSkinMixAvx2;
      k.splitPlanes = splitPlanesAvx2;
      k.splitPlanesHalf = splitPlanesHalfAvx2;
      k.widenHalfRow = widenHalfRowAvx2;
      k.smoothWeights = smoothWeightsAvx2;
      k.byteWeights = byteWeightsAvx2;
      k.mixBytes = mixBytesAvx2;
      k.opaqueRow = opaqueRowAvx2;
    }
    return k;
  }();
  return kernels;
}

}  // namespace zorvai::fx
