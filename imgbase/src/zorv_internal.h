// Private declarations of libZorvBase: the implementation functions behind the
// exports and small inline helpers shared by the pixel loops. Nothing here is
// visible outside the library (the build hides every non-exported symbol).
#pragma once

#include "ZorvBase.h"
#include "ZorvBasePixel.h"
#include "zorv/image_view.h"
#include "zorv/saturate.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>

namespace zorv {

// True when the processor runs AVX2 code (looked up once); the AVX2 paths
// give the same bytes as the narrower ones and are only chosen for speed.
bool haveAvx2();

// Smooths only the luma of a BGRA buffer: the pixels are split into Y, Cb and
// Cr (Cb and Cr reach 256, so they are kept in 16 bits), filter(plane) works
// on the width x height Y plane in place and returns a status, and B, G, R
// are rebuilt from the new Y and the old chroma; alpha is kept. The buffer is
// untouched when the planes cannot be had (ERR_OUT_OF_MEMORY) or filter fails
// (its status is returned).
template <class Filter>
int filterLuma(unsigned char *data, int width, int height, int stride, Filter &&filter) {
  const size_t n = static_cast<size_t>(width) * static_cast<size_t>(height);
  std::unique_ptr<unsigned char[]> luma(new (std::nothrow) unsigned char[n]);
  std::unique_ptr<int16_t[]> chroma(new (std::nothrow) int16_t[2 * n]);
  if (!luma || !chroma) return ERR_OUT_OF_MEMORY;
  for (int y = 0; y < height; ++y) {
    const unsigned char *p = data + static_cast<ptrdiff_t>(y) * stride;
    const size_t row = static_cast<size_t>(y) * width;
    for (int x = 0; x < width; ++x, p += 4) {
      int Y, Cb, Cr;
      rgbToYCbCr(p[2], p[1], p[0], Y, Cb, Cr);
      luma[row + x] = static_cast<unsigned char>(Y);
      chroma[2 * (row + x)] = static_cast<int16_t>(Cb);
      chroma[2 * (row + x) + 1] = static_cast<int16_t>(Cr);
    }
  }
  const int st = filter(luma.get());
  if (st != 0) return st;
  for (int y = 0; y < height; ++y) {
    unsigned char *p = data + static_cast<ptrdiff_t>(y) * stride;
    const size_t row = static_cast<size_t>(y) * width;
    for (int x = 0; x < width; ++x, p += 4) {
      int R, G, B;
      yCbCrToRgb(luma[row + x], chroma[2 * (row + x)], chroma[2 * (row + x) + 1], R, G, B);
      p[0] = static_cast<unsigned char>(B);
      p[1] = static_cast<unsigned char>(G);
      p[2] = static_cast<unsigned char>(R);
    }
  }
  return 0;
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
int f_TBlackwhite(unsigned char *data, int width, int height, int stride, int red, int green, int blue,
                  int yellow, int cyan, int magenta);
int f_TLinearBrightContrastAdjust(unsigned char *data, int width, int height, int stride, int brightness,
                                  int contrast, int threshold);
int f_TNLinearBrightContrastAdjust(unsigned char *data, int width, int height, int stride, int brightness,
                                   int contrast, int threshold);
int f_TChannelMixProcess(unsigned char *data, int width, int height, int stride, int channel, int red,
                         int green, int blue, int constant, bool monochrome, bool constantOnly);
int f_TSaturationAdjust(unsigned char *data, int width, int height, int stride, int saturation);
int f_THueAndSaturationAdjust(unsigned char *data, int width, int height, int stride, int hue,
                              int saturation);
// Monochrome step of the channel mixer over rows given by byte offsets.
void ConstAdjust(unsigned char *data, int width, int height, int unused, int channel, int red, int green,
                 int blue, int constant, const int *rowOffsets);
// One pixel of the hue/saturation adjustment; w is the saturation on the 0..255 scale.
void SetHueAndSaturation(int *R, int *G, int *B, int hue, int w);
void SwapRGB(int *a, int *b);
void AssignRGB(int *R, int *G, int *B, int r, int g, int b);

int f_TColorBalance(unsigned char *data, int width, int height, int stride, int cyanRed, int magentaGreen,
                    int yellowBlue, int toneRange, bool preserveLuminosity);
int f_TColorTemperatureAdjust(unsigned char *data, int width, int height, int stride, int temperature);
int f_TCurveAdjust(unsigned char *data, int width, int height, int stride, int channel,
                   unsigned char inputBlack, unsigned char midpoint, unsigned char inputWhite,
                   unsigned char outputBlack, unsigned char outputWhite);
// Transfer curves of the colour balance: shadows+, midtones+, highlights+,
// shadows-, midtones-, highlights-. Nothing is written when skip is set.
void InitTransferArray(double *a1, double *a2, double *a3, double *a4, double *a5, double *a6, bool skip);
// Hue and saturation from the tables' colour, lightness from the pixel's own.
void PreserveLuminosityAdjustCurve(unsigned char *data, int width, int height, int stride,
                                   const int *rTable, const int *gTable, const int *bTable);
// type: 0 all, 1 red, 2 green, 3 blue; ERR_INVALID_PARAM for another type.
int AdjustCurve(unsigned char *data, int width, int height, int stride, const int *rTable,
                const int *gTable, const int *bTable, int type);
// Levels table; false (table untouched) when the input white is not above the
// input black after the inputs are brought into range.
bool GetLevelTable(unsigned char *table, unsigned char inputBlack, unsigned char midpoint,
                   unsigned char inputWhite, unsigned char outputBlack, unsigned char outputWhite);
// Passes B, G and R of every pixel through their byte tables (the common
// per-pixel kernel of every table-driven adjustment).
void Curve(unsigned char *data, int width, int height, int stride, const unsigned char *bTable,
           const unsigned char *gTable, const unsigned char *rTable);

int f_TShadowAdjust(unsigned char *data, int width, int height, int stride, int factor1, int factor2);
int f_THighlightAdjust(unsigned char *data, int width, int height, int stride, int factor1, int factor2);
int f_THighlightShadowPreciseAdjust(unsigned char *data, int width, int height, int stride, float highlight,
                                    float shadow);
int GetShadowValue(float x, float k);
int GetHighlightValue(float x, float k);

namespace zorv {
// Full-strength colour-temperature curves, indexed by a channel value.
extern const uint8_t kCoolR[256], kCoolG[256], kCoolB[256];
extern const uint8_t kWarmR[256], kWarmG[256], kWarmB[256];
// 7-bit weight of a strength in percent, trunc(strength * 128 / 100), held to
// +-2^20: beyond that every mix saturates the same way, so results are kept.
int strengthWeight(int strength);

// Division of n >= 0 by d in 1..510 through a table of reciprocals:
// (n * ceil(2^32 / d)) >> 32 equals n / d whenever n * d < 2^32, which every
// per-pixel use here keeps (n below 2^17).
class ReciprocalDivider {
 public:
  ReciprocalDivider();
  int operator()(int n, int d) const {
    return static_cast<int>((static_cast<uint64_t>(n) * recip_[d]) >> 32);
  }

 private:
  uint64_t recip_[511];
};
// One shared instance, built on first use.
const ReciprocalDivider &reciprocalDivider();
}  // namespace zorv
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
// Closed curve through points (exported as f_QJ_ImgBase_CreateCurve and
// f_QJ_ImgBase_CurvePointCount).
int f_CreateCurve(const TIPoint *points, int n, TIPoint *curve, float step, int capacity);
int f_CurvePointCount(int n, float step);
// A curve control point. Controls of points near the int range can fall
// outside it, so they are kept in 64 bits.
struct CurvePoint {
  int64_t x;
  int64_t y;
  bool operator==(const CurvePoint &) const = default;
};
// The two control points around points[k] of the closed polygon: the segment
// between the midpoints of its two edges, moved onto points[k] and shortened
// to 0.6 of its length.
void f_CurveControls(const TIPoint *points, int n, int k, CurvePoint *before, CurvePoint *after);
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
