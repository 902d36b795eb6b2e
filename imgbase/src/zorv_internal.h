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
// (blurs: end)

// ---- rank filters, edge-preserving smoothers, edges, sharpening ------------------------
// (rank and edges: begin)
int f_TMedianFilter(const unsigned char *src, int width, int height, int stride, unsigned char *dst, int radius);
int f_TMaxFilter(const unsigned char *src, int width, int height, int stride, unsigned char *dst, int radius);
int f_TMinFilter(const unsigned char *src, int width, int height, int stride, unsigned char *dst, int radius);
int f_TWeMedianFilter(const unsigned char *src, int width, int height, int stride, unsigned char *dst, int radius);
// Weighted median of one plane (rows `step` bytes apart in both planes) with
// the 256 x 256 weight table W[centre * 256 + sample].
void IM_WeightedMedianBlur_Special_BCB(const unsigned char *plane, const float *W, unsigned char *out, int width,
                                       int height, int step, int radius);
// Edge-preserving smoother with photometric sigma and spatial decay lambda in
// [0, 1]: all four channels of a BGRA buffer, or one plane. 0,
// ERR_INVALID_PARAM or ERR_OUT_OF_MEMORY.
int ApplyBiExponentialEdgePreservingSmoother(double sigma, double lambda, unsigned char *data, int width,
                                             int height, int stride);
int ApplyBiExponentialEdgePreservingSmootherOneChannel(double sigma, double lambda, unsigned char *plane,
                                                       int width, int height);
// Smooths only the luma of a BGRA buffer; alpha is kept.
int f_TBilateralfilterOneChannel(unsigned char *data, int width, int height, int stride, double sigma);
void f_BilateralfilterOneChannel(unsigned char *data, int width, int height, int stride, double sigma);
// (rank and edges: end)

// ---- geometry, curves and resampling ------------------------------------------------------
// (geometry: begin)
// (geometry: end)

// ---- drawing, crop, stamp --------------------------------------------------------------------
// (drawing: begin)
// (drawing: end)
