// Tone adjustments: shadow lift, highlight lift (one brightness change per
// pixel, weighted by how dark or bright it is) and the precise highlight/shadow
// curves.
#include "colour.h"

#include <cmath>
#include <cstring>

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
  const zorv::simd::Level level = zorv::simd::level();
  for (int y = 0; y < height; ++y) {
    unsigned char *p = data + static_cast<int64_t>(y) * stride;
    int x = 0;
    if (level >= zorv::simd::Level::Avx2) x = zorv::liftRowAvx2(p, width, e, Shadow);
    if (level >= zorv::simd::Level::Sse2) x += zorv::liftRowSse2(p + static_cast<int64_t>(x) * 4, width - x, e, Shadow);
    p += static_cast<int64_t>(x) * 4;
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

int GetShadowValue(float x, float k) { return toLevel(k * x + 4.f * (k - 1.f) * x * x * x + 4.f * (1.f - k) * x * x); }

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
