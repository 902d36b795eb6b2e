// Private declarations of libZorvBase: the implementation functions behind the
// exports and small inline helpers shared by the pixel loops. Nothing here is
// visible outside the library (the build hides every non-exported symbol).
#pragma once

#include "ZorvBase.h"

#include <cstddef>
#include <cstdint>

namespace zorv {

// Clamp to the byte range 0..255 ("limit").
inline int limit255(int v) { return v < 0 ? 0 : (v > 255 ? 255 : v); }

// True when a BGRA buffer description is usable: non-null, positive size and
// a stride that holds a row of width pixels.
inline bool validBgra(const void *p, int width, int height, int stride) {
  return p != nullptr && width > 0 && height > 0 && stride >= 0 &&
         static_cast<int64_t>(stride) >= static_cast<int64_t>(width) * 4;
}
inline bool validPlane(const void *p, int width, int height) {
  return p != nullptr && width > 0 && height > 0;
}

// Integer YCbCr with 20-bit fixed-point coefficients. Cb and Cr are 1..256 from
// RGB input (256 occurs for pure blue / pure red), so they never fit a byte.
inline void rgbToYCbCr(int R, int G, int B, int &Y, int &Cb, int &Cr) {
  Y = (313524 * R + 615514 * G + 119538 * B + 524288) >> 20;
  Cb = (((B << 19) - 176932 * R - 347354 * G + 524288) >> 20) + 128;
  Cr = (((R << 19) - 439025 * G - 85261 * B + 524288) >> 20) + 128;
}
inline void yCbCrToRgb(int Y, int Cb, int Cr, int &R, int &G, int &B) {
  const int cb = Cb - 128, cr = Cr - 128;
  R = limit255(Y + ((1470104 * cr + 524288) >> 20));
  G = limit255(Y + ((-360856 * cb - 748829 * cr + 524288) >> 20));
  B = limit255(Y + ((1858077 * cb + 524288) >> 20));
}

}  // namespace zorv

// ---- image files -----------------------------------------------------------
unsigned char *QJImgBase_ImageLoad(char *path, int *width, int *height, int *channels);
// Decodes from memory with the same rules as the file loader (used by the
// file loader itself and by the fuzz targets).
unsigned char *QJImgBase_ImageLoadFromMemory(const unsigned char *bytes, size_t size, int *width,
                                             int *height, int *channels);
int QJImgBase_ImageSave(const char *path, int width, int height, const void *pixels);

// ---- colour-space conversions -----------------------------------------------
void RGBToHSL(int R, int G, int B, int *H, int *S, int *L);
void HSLToRGB(int H, int S, int L, int *R, int *G, int *B);
int HueToRGB(int m1, int m2, int hue);
void RGBToHCV(int R, int G, int B, float *hue, float *chroma, float *value);
void RGBToHSLMK(int R, int G, int B, float *hue, float *saturation, float *lightness);
void HUEToRGB(float hue, float *r, float *g, float *b);
void HSLToRGBMK(float hue, float saturation, float lightness, int *R, int *G, int *B);
void RGBToYCbCr(int R, int G, int B, int *Y, int *Cb, int *Cr);
void YCbCrToRGB(int Y, int Cb, int Cr, int *R, int *G, int *B);

// ---- blend formulas -----------------------------------------------------------
int ModeDarkness(int a, int b);
int ModeMultiply(int a, int b);
int ModeColorDark(int a, int b);
int ModeLinearDark(int a, int b);
int ModeLighten(int a, int b);
int ModeFilterColor(int a, int b);
int ModeColorLighten(int a, int b);
int ModeColorLinearLighten(int a, int b);
int ModeSuperposition(int a, int b);
int ModeSmoothLight(int a, int b);
int ModeStrongLight(int a, int b);
int ModeHightLight(int a, int b);
int ModeLinearLight(int a, int b);
int ModePointLight(int a, int b);
int ModeDifference(int a, int b);
int ModeExclude(int a, int b);
int ModeSubtract(int a, int b);
int ModeDivide(int a, int b);
int ModeGray(int v1, int v2, int v3);
void ModeDark(int a1, int a2, int a3, int b1, int b2, int b3, int *o1, int *o2, int *o3);
void ModeLightColor(int a1, int a2, int a3, int b1, int b2, int b3, int *o1, int *o2, int *o3);
void ModeSolidColorMixing(int a1, int a2, int a3, int b1, int b2, int b3, int *o1, int *o2, int *o3);
void ModeColorInverse(int v1, int v2, int v3, int *o1, int *o2, int *o3);

// ---- colour adjustments ---------------------------------------------------------
// (colour adjustments: begin)
// (colour adjustments: end)

// ---- INI file ---------------------------------------------------------------------
// (ini: begin)
// (ini: end)

// ---- blurs ---------------------------------------------------------------------------
// (blurs: begin)
// Status codes of the exponential blur.
constexpr int kExpOk = 0, kExpBadSize = 1, kExpNoMemory = 2, kExpNullBuffer = 3, kExpBadChannels = 5;

// Gaussian family.
int f_TFastGaussFilterOneChannel(unsigned char *src, int width, int height, unsigned char *dst, float sigma);
int f_TFastGaussFilter(unsigned char *src, int width, int height, int stride, unsigned char *dst, float sigma);
int f_THighPass(unsigned char *src, int width, int height, int stride, unsigned char *dst, float sigma);
int f_THighPassOneChannel(unsigned char *src, int width, int height, int unused, unsigned char *dst, float sigma);
int f_TUSM(unsigned char *data, int width, int height, int stride, float radius, int amount, int threshold);
void IM_GetBoxRadiusForGauss(float sigma, int *sizes, int n);
int f_GaussFilter_3Mean(unsigned char *data, int width, int height, int stride, float sigma);
int f_GaussFilter_3Mean_1Channel(unsigned char *data, int width, int height, float sigma);
int f_THighPass_3Mean(unsigned char *src, int width, int height, int stride, unsigned char *dst, float sigma);
namespace zorv {
// Kernel radius and weights (2r+1 bytes, centre 128) for sigma; returns the sum.
int gaussKernel(float sigma, int r, unsigned char *weights);
}  // namespace zorv

// Exponential blur and box means.
int IM_Hori_ExpBlur_PureC(unsigned char *src, unsigned char *dst, int width, int height, int stride, int radius);
int IM_Vert_ExpBlur_PureC(unsigned char *src, unsigned char *dst, int width, int height, int stride, int radius);
int IM_ExpBlur_PureC(unsigned char *src, unsigned char *dst, int width, int height, int stride, int radius);
int f_TExpBlur(unsigned char *src, int width, int height, int stride, unsigned char *dst, int radius);
int f_TExpBlurOneChannel(unsigned char *src, int width, int height, unsigned char *dst, int radius);
int f_THighPass_Expfilter(unsigned char *src, int width, int height, int stride, unsigned char *dst, float radius);
int f_THighPassOneChannel_Expfilter(unsigned char *src, int width, int height, unsigned char *dst, float radius);
int f_TFastMeanFilter(unsigned char *src, int width, int height, int stride, unsigned char *dst, int radius);
int f_TFastMeanFilter_gpt(unsigned char *src, int width, int height, int stride, unsigned char *dst, int radius);
int f_THighPass_Meanfilter(unsigned char *src, int width, int height, int stride, unsigned char *dst, float radius);
int f_TFastMeanFilterOneChannel(unsigned char *src, int width, int height, unsigned char *dst, int radius);
int FastMeanFilterOneChannel_C(unsigned char *src, int width, int height, unsigned char *dst, int radius);
namespace zorv {
// Fixed-point coefficient of the exponential blur for a radius >= 1.
int expBlurAlpha(int radius);
// Widest vector path of the exponential blur on this processor: 0 scalar,
// 1 SSE2, 2 AVX2. expBlurAtLevel is the full blur on a path no wider than
// level (every path gives the same bytes).
int expVectorLevel();
int expBlurAtLevel(unsigned char *src, unsigned char *dst, int width, int height, int stride, int radius, int level);
}  // namespace zorv

// Local-statistics smoothing.
int MeanCovMapCalculate(const unsigned char *plane, int width, int height, int stride, uint64_t *mean,
                        uint64_t *meanSq, int radius);
int LSNFilterOneChannel(unsigned char *plane, int width, int height, int radius, int noise);
int LSNFilter(const unsigned char *src, int width, int height, int unused, unsigned char *dst, int radius,
              int noise);
int f_TLSNBlur_OneChannel(unsigned char *plane, int width, int height, int radius, int noise);
int f_TLSNBlur_FourChannel(unsigned char *data, int width, int height, int stride, int radius, int strength);
int f_TLSNBlur_YUVChannel(unsigned char *data, int width, int height, int stride, int radius, int strength);
// (blurs: end)

// ---- rank filters, edge-preserving smoothers, edges, sharpening ------------------------
// (rank and edges: begin)
// (rank and edges: end)

// ---- geometry, curves and resampling ------------------------------------------------------
// (geometry: begin)
// (geometry: end)

// ---- drawing, crop, stamp --------------------------------------------------------------------
// (drawing: begin)
// (drawing: end)
