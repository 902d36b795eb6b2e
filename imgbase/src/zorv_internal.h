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
#include <cstdio>
#include <string>

namespace zorv {
// Replacing a file through a temporary file in the same folder (used by the
// image saver and the INI writer). openTemporary opens a fresh file beside
// path (an existing target's permission bits carried over); commitTemporary
// closes it and renames it over path when written is true and the close
// succeeded, otherwise deletes it; the target is then left as it was.
FILE *openTemporary(const char *path, std::string &tmpName);
bool commitTemporary(FILE *f, const std::string &tmpName, const char *path, bool written);
// Writes size bytes as the new contents of path, all or nothing.
bool replaceFile(const char *path, const char *bytes, size_t size);
}  // namespace zorv

int iniFileLoad(const char *path);
void iniFileFree();
int iniGetValue(const char *section, const char *key, char *buffer, int size, const char *def);
int iniGetString(const char *section, const char *key, char *buffer, int size, const char *def);
int iniGetInt(const char *section, const char *key, int def);
double iniGetDouble(const char *section, const char *key, double def);
int iniSetString(const char *section, const char *key, const char *value);
int iniSetInt(const char *section, const char *key, int value, int base);
// (ini: end)

// ---- blurs ---------------------------------------------------------------------------
// (blurs: begin)
// (blurs: end)

// ---- rank filters, edge-preserving smoothers, edges, sharpening ------------------------
// (rank and edges: begin)
// (rank and edges: end)

// ---- geometry, curves and resampling ------------------------------------------------------
// (geometry: begin)
// Closed curve through points (exported as f_QJ_ImgBase_CreateCurve and
// f_QJ_ImgBase_CurvePointCount).
int f_CreateCurve(const TIPoint *points, int n, TIPoint *curve, float step, int capacity);
int f_CurvePointCount(int n, float step);
// The two control points around points[k] of the closed polygon: the segment
// between the midpoints of its two edges, moved onto points[k] and shortened
// to 0.6 of its length.
void f_CurveControls(const TIPoint *points, int n, int k, TIPoint *before, TIPoint *after);
// Four-tap resampling (exported as f_QJ_ImgBase_ResampleSSE; f_TResample
// forwards to f_TZoom).
int f_TResample(const unsigned char *src, int srcWidth, int srcHeight, int srcStride, unsigned char *dst,
                int dstWidth, int dstHeight, int dstStride);
int f_TZoom(const unsigned char *src, int srcWidth, int srcHeight, int srcStride, unsigned char *dst,
            int dstWidth, int dstHeight, int dstStride);
namespace zorv {
// Resampling weights: kResampleWeights[k][p] is the weight of tap k (source
// offset k - 1) at phase p of 64; the four weights of a phase sum to 1024.
extern const int kResampleWeights[4][64];
}  // namespace zorv
// (geometry: end)

// ---- drawing, crop, stamp --------------------------------------------------------------------
// (drawing: begin)
// Drawing: the brush (a disc of radius size; size 1 is one pixel) and the
// shapes behind the f_QJ_ImgBase_ImgDraw* exports, same arguments.
void setpixel(unsigned char *data, int width, int height, int stride, int x, int y, int R, int G, int B, int size);
void ImgDrawPoints(unsigned char *data, int width, int height, int stride, const int *points, int count, int R,
                   int G, int B, int radius);
void ImgDrawHollowPoints(unsigned char *data, int width, int height, int stride, const int *points, int count,
                         int R, int G, int B, int thickness, int radius);
void ImgDrawLine(unsigned char *data, int width, int height, int stride, int x1, int y1, int x2, int y2, int R,
                 int G, int B, int size);
void ImgDrawRectangle(unsigned char *data, int width, int height, int stride, int x, int y, int w, int h, int R,
                      int G, int B, int size);
void ImgDrawTriangle(unsigned char *data, int width, int height, int stride, int x1, int y1, int x2, int y2, int x3,
                     int y3, int R, int G, int B, int size);
void ImgDrawCircle(unsigned char *data, int width, int height, int stride, int x, int y, int radius, int R, int G,
                   int B, int thickness);
void ImgDrawFillCircle(unsigned char *data, int width, int height, int stride, int x, int y, int radius, int R,
                       int G, int B);
void ImgDrawFillRectangle(unsigned char *data, int width, int height, int stride, int x, int y, int w, int h, int R,
                          int G, int B);
void ImgDrawFillTriangle(unsigned char *data, int width, int height, int stride, int x1, int y1, int x2, int y2,
                         int x3, int y3, int R, int G, int B);
void ImgDrawPolygon(unsigned char *data, int width, int height, int stride, const int *points, int count, int R,
                    int G, int B, int size);
void ImgDrawFillPolygon(unsigned char *data, int width, int height, int stride, const int *points, int count, int R,
                        int G, int B);
void ImgDrawEclipse(unsigned char *data, int width, int height, int stride, int cx, int cy, int rx, int ry, int R,
                    int G, int B, int thickness);
void ImgDrawFillEclipse(unsigned char *data, int width, int height, int stride, int cx, int cy, int rx, int ry, int R,
                        int G, int B);

namespace zorv {
// The grey logo stamped by f_QJ_ImgBase_WaterMark, row by row.
constexpr int kLogoWidth = 96, kLogoHeight = 32;
extern const unsigned char kLogo[kLogoHeight * kLogoWidth];
}  // namespace zorv
// (drawing: end)
