// Private declarations of the colour family of libZorvBase: colour-space
// conversions, blend formulas and the colour adjustments.
#pragma once

#include "ZorvBase.h"
#include "zorv/guarded.h"
#include "zorv/image_view.h"
#include "zorv/saturate.h"
#include "zorv/simd_level.h"
#include "ZorvBasePixel.h"

#include <cstddef>
#include <cstdint>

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
int f_TBlackwhite(unsigned char *data, int width, int height, int stride, int red, int green, int blue, int yellow,
                  int cyan, int magenta);
int f_TLinearBrightContrastAdjust(unsigned char *data, int width, int height, int stride, int brightness, int contrast,
                                  int threshold);
int f_TNLinearBrightContrastAdjust(unsigned char *data, int width, int height, int stride, int brightness, int contrast,
                                   int threshold);
int f_TChannelMixProcess(unsigned char *data, int width, int height, int stride, int channel, int red, int green,
                         int blue, int constant, bool monochrome, bool constantOnly);
int f_TSaturationAdjust(unsigned char *data, int width, int height, int stride, int saturation);
int f_THueAndSaturationAdjust(unsigned char *data, int width, int height, int stride, int hue, int saturation);
// Monochrome step of the channel mixer over rows given by byte offsets.
void ConstAdjust(unsigned char *data, int width, int height, int unused, int channel, int red, int green, int blue,
                 int constant, const int *rowOffsets);
// One pixel of the hue/saturation adjustment; w is the saturation on the 0..255 scale.
void SetHueAndSaturation(int *R, int *G, int *B, int hue, int w);
namespace zorv {
// Hue/saturation on the first pixels of a row of count pixels, eight at a
// time (colour_basic_simd.cpp), for |hue| <= 300 and w >= -65025; returns
// how many pixels it did (a multiple of 8).
int hueSaturationRowAvx2(unsigned char *p, int count, int hue, int w);
}  // namespace zorv
void SwapRGB(int *a, int *b);
void AssignRGB(int *R, int *G, int *B, int r, int g, int b);

int f_TColorBalance(unsigned char *data, int width, int height, int stride, int cyanRed, int magentaGreen,
                    int yellowBlue, int toneRange, bool preserveLuminosity);
int f_TColorTemperatureAdjust(unsigned char *data, int width, int height, int stride, int temperature);
int f_TCurveAdjust(unsigned char *data, int width, int height, int stride, int channel, unsigned char inputBlack,
                   unsigned char midpoint, unsigned char inputWhite, unsigned char outputBlack,
                   unsigned char outputWhite);
// Transfer curves of the colour balance: shadows+, midtones+, highlights+,
// shadows-, midtones-, highlights-. Nothing is written when skip is set.
void InitTransferArray(double *a1, double *a2, double *a3, double *a4, double *a5, double *a6, bool skip);
// Hue and saturation from the tables' colour, lightness from the pixel's own.
void PreserveLuminosityAdjustCurve(unsigned char *data, int width, int height, int stride, const int *rTable,
                                   const int *gTable, const int *bTable);
namespace zorv {
// That step on a row of count pixels (colour_balance_simd.cpp), with the
// tables limited to bytes.
void preserveLuminosityRowAvx2(unsigned char *p, int count, const uint8_t *rT, const uint8_t *gT, const uint8_t *bT);
// One byte table on B, G and R of the first pixels of a row (alpha kept),
// eight at a time; returns how many pixels it did (a multiple of 8).
int curveRowSameAvx2(unsigned char *p, int count, const uint8_t *table);
}  // namespace zorv
// type: 0 all, 1 red, 2 green, 3 blue; ERR_INVALID_PARAM for another type.
int AdjustCurve(unsigned char *data, int width, int height, int stride, const int *rTable, const int *gTable,
                const int *bTable, int type);
// Levels table; false (table untouched) when the input white is not above the
// input black after the inputs are brought into range.
bool GetLevelTable(unsigned char *table, unsigned char inputBlack, unsigned char midpoint, unsigned char inputWhite,
                   unsigned char outputBlack, unsigned char outputWhite);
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
// Vector kernels of the shadow (shadow set) and highlight lifts
// (colour_shadow_highlight_simd.cpp) over the first pixels of a row of count
// pixels, with e the change at full weight in 16.16 fixed point; they return
// how many pixels they did (a multiple of 8 or 16).
int liftRowSse2(unsigned char *p, int count, int64_t e, bool shadow);
int liftRowAvx2(unsigned char *p, int count, int64_t e, bool shadow);
}  // namespace zorv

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
  int operator()(int n, int d) const { return static_cast<int>((static_cast<uint64_t>(n) * recip_[d]) >> 32); }

 private:
  uint64_t recip_[511];
};
// One shared instance, built on first use.
const ReciprocalDivider &reciprocalDivider();
}  // namespace zorv
