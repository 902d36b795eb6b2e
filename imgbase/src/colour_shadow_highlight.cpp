// Tone adjustments: shadow lift, highlight lift (one brightness change per
// pixel, weighted by how dark or bright it is) and the precise highlight/shadow
// curves.
#include "zorv_internal.h"

#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

using zorv::limit255;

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
// Four pixels of a lift in 16-bit lanes. Each pixel's B + G + R collects in
// the first lane of its 64-bit half; idx and the weight follow exactly
// (idx^2 / 255 as a multiply-high by 0x8081 and a shift, exact for 16-bit
// values); the change (w * e) >> 16 is w * (e >> 16) + ((w * (e & 0xFFFF)) >> 16),
// which fits 16 bits because |e| < 2^22. The saturating pack limits to 0..255.
template <bool Shadow>
inline void liftFour(unsigned char *p, __m128i eHigh, __m128i eLow) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i colourLanes = _mm_set_epi16(0, -1, -1, -1, 0, -1, -1, -1);
  auto half = [&](__m128i x) {
    __m128i s = _mm_add_epi16(x, _mm_srli_epi64(x, 16));
    s = _mm_add_epi16(s, _mm_srli_epi64(x, 32));
    const __m128i idx = _mm_srli_epi16(_mm_mullo_epi16(s, _mm_set1_epi16(85)), 8);
    const __m128i q =
        _mm_srli_epi16(_mm_mulhi_epu16(_mm_mullo_epi16(idx, idx), _mm_set1_epi16(static_cast<short>(0x8081))), 7);
    const __m128i w = Shadow ? _mm_sub_epi16(_mm_set1_epi16(255), q) : q;
    __m128i d = _mm_add_epi16(_mm_mullo_epi16(w, eHigh), _mm_mulhi_epu16(w, eLow));
    d = _mm_shufflehi_epi16(_mm_shufflelo_epi16(d, _MM_SHUFFLE(3, 0, 0, 0)), _MM_SHUFFLE(3, 0, 0, 0));
    return _mm_add_epi16(x, _mm_and_si128(d, colourLanes));
  };
  const __m128i px = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
  const __m128i out = _mm_packus_epi16(half(_mm_unpacklo_epi8(px, zero)), half(_mm_unpackhi_epi8(px, zero)));
  _mm_storeu_si128(reinterpret_cast<__m128i *>(p), out);
}
#endif

inline int highlightWeight(int i) { return i * i / 255; }
inline int shadowWeight(int i) { return 255 - i * i / 255; }

// Shared body of the two lifts: the tone weight 0..255 of a pixel comes from
// its mean index idx = ((B + G + R) * 85) >> 8.
template <bool Shadow>
int lift(unsigned char *data, int width, int height, int stride, int factor1, int factor2) {
  if (!zorv::validBgra(data, width, height, stride)) return ERR_INVALID_PARAM;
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
#if defined(__SSE2__)
  const __m128i eHigh = _mm_set1_epi16(static_cast<short>(e >> 16));
  const __m128i eLow = _mm_set1_epi16(static_cast<short>(static_cast<uint16_t>(e & 0xFFFF)));
#endif
  for (int y = 0; y < height; ++y) {
    unsigned char *p = data + static_cast<int64_t>(y) * stride;
    int x = 0;
#if defined(__SSE2__)
    for (; x + 4 <= width; x += 4, p += 16) liftFour<Shadow>(p, eHigh, eLow);
#endif
    for (; x < width; ++x, p += 4) {
      const int dl = delta[((p[0] + p[1] + p[2]) * 85) >> 8];
      p[0] = static_cast<unsigned char>(limit255(p[0] + dl));
      p[1] = static_cast<unsigned char>(limit255(p[1] + dl));
      p[2] = static_cast<unsigned char>(limit255(p[2] + dl));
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
  if (!zorv::validBgra(data, width, height, stride)) return ERR_INVALID_PARAM;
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
