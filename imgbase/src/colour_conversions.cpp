// Colour-space conversions: integer HLS on a 0..240 scale, float HCV/HSL on
// 0..1, and integer YCbCr with 20-bit fixed-point coefficients.
#include "colour.h"

#include <cmath>

namespace {
// Wraps once only, so h must lie within -240..480. 240 itself is kept, which leaves both 0 and 240
// standing for red.
inline int wrap240(int h) {
  if (h < 0) return h + 240;
  if (h > 240) return h - 240;
  return h;
}
inline float clamp01(float v) { return v < 0.f ? 0.f : (v > 1.f ? 1.f : v); }
}  // namespace

void RGBToHSL(int R, int G, int B, int *H, int *S, int *L) {
  int mx = R > G ? R : G;
  if (B > mx) mx = B;
  int mn = R < G ? R : G;
  if (B < mn) mn = B;
  const int sum = mx + mn;
  const int l = (sum * 240 + 255) / 510;
  *L = l;
  // Greys leave before any division: diff would be 0, and black (sum 0) or white (sum 510) would
  // also zero a saturation divisor.
  if (mx == mn) {
    *S = 0;
    *H = 160;
    return;
  }
  const int diff = mx - mn;
  *S = l <= 120 ? (diff * 240 + sum / 2) / sum : (diff * 240 + (510 - sum) / 2) / (510 - sum);
  const int dR = ((mx - R) * 40 + diff / 2) / diff;
  const int dG = ((mx - G) * 40 + diff / 2) / diff;
  const int dB = ((mx - B) * 40 + diff / 2) / diff;
  int h;
  // Ties may take either branch: yellow gives dB = 40 and dG = dR = 0, hence 40 here and 80 - 40 =
  // 40 below. Magenta gives 0 - 40, wrapped to 200.
  if (R == mx)
    h = dB - dG;
  else if (G == mx)
    h = 80 + dR - dB;
  else
    h = 160 + dG - dR;
  *H = wrap240(h);
}

int HueToRGB(int m1, int m2, int h) {
  if (h < 0) h += 240;
  if (h > 240) h -= 240;
  if (h < 40) return m1 + ((m2 - m1) * h + 20) / 40;
  if (h < 120) return m2;
  if (h < 160) return m1 + ((m2 - m1) * (160 - h) + 20) / 40;
  return m1;
}

void HSLToRGB(int H, int S, int L, int *R, int *G, int *B) {
  if (S == 0) {
    *R = *G = *B = L * 255 / 240;
    return;
  }
  // Pure red (H 0, S 240, L 120) gives m2 = 240 and m1 = 0; the hues 80, 0 and 160 then yield 255,
  // 0, 0.
  const int m2 = L <= 120 ? (L * (240 + S) + 120) / 240 : L + S - (L * S + 120) / 240;
  const int m1 = 2 * L - m2;
  *R = (HueToRGB(m1, m2, wrap240(H + 80)) * 255 + 120) / 240;
  *G = (HueToRGB(m1, m2, wrap240(H)) * 255 + 120) / 240;
  *B = (HueToRGB(m1, m2, wrap240(H - 80)) * 255 + 120) / 240;
}

void RGBToHCV(int R, int G, int B, float *hue, float *chroma, float *value) {
  const float r = R / 255.f, g = G / 255.f, b = B / 255.f;
  float px, py, pz, pw;
  // Two compares sort the channels while z and w carry the hue offset of the winner. Pure blue
  // keeps 2/3; pure green carries -1/3, which fabs folds to 1/3.
  if (b > g) {
    px = b;
    py = g;
    pz = -1.f;
    pw = 2.f / 3.f;
  } else {
    px = g;
    py = b;
    pz = 0.f;
    pw = -1.f / 3.f;
  }
  float qx, qy, qz, qw;
  if (px > r) {
    qx = px;
    qy = py;
    qz = pw;
    qw = r;
  } else {
    qx = r;
    qy = py;
    qz = pz;
    qw = px;
  }
  const float c = qx - (qw < qy ? qw : qy);
  *chroma = c;
  *value = qx;
  *hue = static_cast<float>(std::fabs(static_cast<double>(qw - qy) / (static_cast<double>(6.f * c) + 1e-7) + qz));
}

void RGBToHSLMK(int R, int G, int B, float *hue, float *saturation, float *lightness) {
  float c = 0.f, v = 0.f;
  RGBToHCV(R, G, B, hue, &c, &v);
  // Midpoint of the largest and smallest channel. At black and white the divisor below is only the
  // 1e-7 term, so saturation comes out 0 instead of 0 / 0.
  const float l = v - c * 0.5f;
  *lightness = l;
  *saturation = static_cast<float>(c / (1.0 - std::fabs(2.f * l - 1.f) + 1e-7));
}

void HUEToRGB(float h, float *r, float *g, float *b) {
  *r = clamp01(std::fabs(6.f * h - 3.f) - 1.f);
  *g = clamp01(2.f - std::fabs(6.f * h - 2.f));
  *b = clamp01(2.f - std::fabs(6.f * h - 4.f));
}

void HSLToRGBMK(float hue, float saturation, float lightness, int *R, int *G, int *B) {
  float k[3];
  HUEToRGB(hue, &k[0], &k[1], &k[2]);
  // Chroma: widest at lightness 0.5, zero at 0 and 1.
  const float q = (1.f - std::fabs(2.f * lightness - 1.f)) * saturation;
  int out[3];
  for (int i = 0; i < 3; ++i) {
    const float x = ((k[i] - 0.5f) * q + lightness) * 255.f;
    // Truncates rather than rounds, so a grey of lightness 0.5 becomes 127.
    out[i] = x < 0.f ? 0 : (x >= 255.f ? 255 : static_cast<int>(x));
  }
  *R = out[0];
  *G = out[1];
  *B = out[2];
}

// The output pointers are dereferenced unchecked, so none may be null.
void RGBToYCbCr(int R, int G, int B, int *Y, int *Cb, int *Cr) { zorv::rgbToYCbCr(R, G, B, *Y, *Cb, *Cr); }
void YCbCrToRGB(int Y, int Cb, int Cr, int *R, int *G, int *B) { zorv::yCbCrToRgb(Y, Cb, Cr, *R, *G, *B); }

extern "C" {
ZORV_API void f_QJ_ImgBase_RGBToYCbCr(int R, int G, int B, int *Y, int *Cb, int *Cr) { RGBToYCbCr(R, G, B, Y, Cb, Cr); }
ZORV_API void f_QJ_ImgBase_YCbCrToRGB(int Y, int Cb, int Cr, int *R, int *G, int *B) { YCbCrToRGB(Y, Cb, Cr, R, G, B); }
}
