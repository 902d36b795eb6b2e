// Tone adjustments: shadow lift, highlight lift (one brightness change per
// pixel, weighted by how dark or bright it is) and the precise highlight/shadow
// curves.
#include "zorv_internal.h"

#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

namespace {

// Curve factor of a user value: tan of the value mapped onto 0..pi/2
// (positive values compressed by 0.68), single precision.
float curveFactor(float p) {
  const float a = p > 0.f ? 0.68f * p : p;
  return std::tan((a + 100.f) * 0.0078539755f);
}

// Scales a curve value to a level in double precision, limited and truncated.
int toLevel(float y) {
  const double v = static_cast<double>(y) * 255.0;
  if (!(v > 0.0)) return 0;
  if (v >= 255.0) return 255;
  return static_cast<int>(v);
}

#if defined(__SSE2__)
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
    return _mm_add_epi32(_mm_madd_epi16(_mm_and_si128(v, lowBytes), ones),
                         _mm_and_si128(_mm_srli_epi32(v, 8), byte0));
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
#endif

#if defined(__x86_64__) && defined(__GNUC__)
#define ZORV_LIFT_AVX2 1
// The eight-pixel step above on sixteen pixels at once (AVX2 works in two
// 128-bit halves, so the same lane order holds in each half).
template <bool Shadow>
__attribute__((target("avx2"))) void liftRowAvx2(unsigned char *p, int count, int64_t e) {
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
}
#endif

inline int highlightWeight(int i) { return i * i / 255; }
inline int shadowWeight(int i) { return 255 - i * i / 255; }

// Shared body of the two lifts: the tone weight 0..255 of a pixel comes from
// its mean index idx = ((B + G + R) * 85) >> 8.
template <bool Shadow>
int lift(unsigned char *data, int width, int height, int stride, int factor1, int factor2) {
  if (!zorv::bgraView(data, width, height, stride).valid()) return ERR_INVALID_PARAM;
  // Change at full weight in 16.16 fixed point, f1 * f2 / 100 levels. The
  // product is taken in 64 bits and held to +-2^20: every pixel with a
  // non-zero weight already saturates there, so no result changes.
  int64_t prod = static_cast<int64_t>(factor1) * factor2;
  if (prod > (1 << 20)) prod = 1 << 20;
  if (prod < -(1 << 20)) prod = -(1 << 20);
  if (prod == 0) return 0;
  const int64_t e = prod * 65536 / 25500;
  int delta[255];
  for (int idx = 0; idx < 255; ++idx) {
    const int64_t d = (static_cast<int64_t>(Shadow ? shadowWeight(idx) : highlightWeight(idx)) * e) >> 16;
    delta[idx] = static_cast<int>(d < -256 ? -256 : (d > 256 ? 256 : d));
  }
#if defined(ZORV_LIFT_AVX2)
  const bool avx2 = zorv::haveAvx2();
#endif
#if defined(__SSE2__)
  const __m128i eHigh = _mm_set1_epi16(static_cast<short>(e >> 16));
  const __m128i eLow = _mm_set1_epi16(static_cast<short>(static_cast<uint16_t>(e & 0xFFFF)));
#endif
  for (int y = 0; y < height; ++y) {
    unsigned char *p = data + static_cast<int64_t>(y) * stride;
    int x = 0;
#if defined(ZORV_LIFT_AVX2)
    if (avx2) {
      liftRowAvx2<Shadow>(p, width, e);
      x = width & ~15;
      p += static_cast<int64_t>(x) * 4;
    }
#endif
#if defined(__SSE2__)
    for (; x + 8 <= width; x += 8, p += 32) liftEight<Shadow>(p, eHigh, eLow);
#endif
    for (; x < width; ++x, p += 4) {
      const int dl = delta[((p[0] + p[1] + p[2]) * 85) >> 8];
      p[0] = static_cast<unsigned char>(zorv::saturateByte(p[0] + dl));
      p[1] = static_cast<unsigned char>(zorv::saturateByte(p[1] + dl));
      p[2] = static_cast<unsigned char>(zorv::saturateByte(p[2] + dl));
    }
  }
  return 0;
}

}  // namespace

int f_TShadowAdjust(unsigned char *data, int width, int height, int stride, int factor1, int factor2) {
  return lift<true>(data, width, height, stride, factor1, factor2);
}

int f_THighlightAdjust(unsigned char *data, int width, int height, int stride, int factor1, int factor2) {
  return lift<false>(data, width, height, stride, factor1, factor2);
}

int GetShadowValue(float x, float k) {
  return toLevel(k * x + 4.f * (k - 1.f) * x * x * x + 4.f * (1.f - k) * x * x);
}

int GetHighlightValue(float x, float k) {
  return toLevel((5.f * k - 4.f) * x + 4.f * (k - 1.f) * x * x * x + 8.f * (1.f - k) * x * x + 1.f - k);
}

int f_THighlightShadowPreciseAdjust(unsigned char *data, int width, int height, int stride, float highlight,
                                    float shadow) {
  if (!zorv::bgraView(data, width, height, stride).valid()) return ERR_INVALID_PARAM;
  const float kH = curveFactor(highlight), kS = curveFactor(shadow);
  // Every channel value is mapped on its own, so the cubic is evaluated once
  // per level into a table.
  const float h1 = 5.f * kH - 4.f, h3 = 4.f * (kH - 1.f), h2 = 8.f * (1.f - kH);
  const float s3 = 4.f * (kS - 1.f), s2 = 4.f * (1.f - kS);
  unsigned char table[256];
  for (int v = 0; v < 256; ++v) {
    const float x = static_cast<float>(v) / 255.f;
    const float q = x * x;
    float y;
    if (v >= 128)
      y = x * h1 + (h3 * q * x + q * h2) + 1.f - kH;
    else
      y = x * kS + (s3 * q * x + q * s2);
    table[v] = static_cast<unsigned char>(toLevel(y));
  }
  Curve(data, width, height, stride, table, table, table);
  return 0;
}

extern "C" {
ZORV_API int f_QJ_ImgBase_ShadowAdjust(unsigned char *data, int width, int height, int stride, int factor1,
                                       int factor2) {
  return f_TShadowAdjust(data, width, height, stride, factor1, factor2);
}
ZORV_API int f_QJ_ImgBase_HighlightAdjust(unsigned char *data, int width, int height, int stride, int factor1,
                                          int factor2) {
  return f_THighlightAdjust(data, width, height, stride, factor1, factor2);
}
ZORV_API int f_QJ_ImgBase_HighlightShadowPreciseAdjust(unsigned char *data, int width, int height, int stride,
                                                       float highlight, float shadow) {
  return f_THighlightShadowPreciseAdjust(data, width, height, stride, highlight, shadow);
}
}
