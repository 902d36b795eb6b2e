/*
 * libZorvBase: image primitives on 8-bit BGRA buffers and grey planes.
 *
 * Conventions shared by every export:
 *  - A BGRA buffer is (pointer, width, height, stride in bytes); bytes per
 *    pixel are blue, green, red, alpha. A grey plane is (pointer, width,
 *    height) with rows of width bytes.
 *  - Colours passed as values are int triples in the order red, green, blue.
 *  - Functions return 0 on success or one of the status codes below; no
 *    exception ever crosses this boundary.
 *  - Memory returned by the library comes from malloc; release it with free.
 */
#ifndef ZORV_BASE_H
#define ZORV_BASE_H

#include <stdbool.h>
#include <stddef.h>

#if defined(_WIN32)
#define ZORV_API __declspec(dllexport)
#else
#define ZORV_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ---- status codes --------------------------------------------------- */
#define ERR_OUT_OF_MEMORY   0x10001000
#define ERR_INVALID_PARAM   0x10001002
#define ERR_NOT_INITIALIZED 0x10001011

/* Largest image (in pixels) that the loader decodes. Larger images are
 * refused from their header, before any pixel memory is allocated. */
#define ZORV_MAX_IMAGE_PIXELS 200000000LL

/* ---- image files ------------------------------------------------------ */
/* Decodes JPEG, PNG, BMP, GIF (first frame), TGA, PSD, PIC, PNM or HDR into a
 * new tight BGRA block (free it with free). channels receives the channel
 * count stored in the file. NULL on failure. Paths are UTF-8. */
ZORV_API unsigned char *f_QJ_ImgBase_ImageLoad(char *path, int *width, int *height, int *channels);
/* Encodes a tight BGRA block by the lower-cased extension: ".bmp" (24 bit),
 * ".jpg" (quality 95), ".jpeg" (quality 100), ".png" (RGBA, level 8),
 * ".tga" (RGBA, RLE). 0 on success; ERR_INVALID_PARAM for an unknown
 * extension or bad arguments; ERR_OUT_OF_MEMORY; or -1 when the file could not
 * be written (no partial file is left under the target name). */
ZORV_API int f_QJ_ImgBase_ImageSave(const char *path, int width, int height, const void *pixels);

/* ---- colour-space conversions ---------------------------------------- */
ZORV_API void f_QJ_ImgBase_RGBToYCbCr(int R, int G, int B, int *Y, int *Cb, int *Cr);
ZORV_API void f_QJ_ImgBase_YCbCrToRGB(int Y, int Cb, int Cr, int *R, int *G, int *B);

/* ---- blend formulas (a = base value, b = blend value) ------------------ */
ZORV_API int f_QJ_ImgBase_PS_ModeDarkness(int a, int b);
ZORV_API int f_QJ_ImgBase_PS_ModeMultiply(int a, int b);
ZORV_API int f_QJ_ImgBase_PS_ModeColorDark(int a, int b);
ZORV_API int f_QJ_ImgBase_PS_ModeLinearDark(int a, int b);
ZORV_API int f_QJ_ImgBase_PS_ModeLighten(int a, int b);
ZORV_API int f_QJ_ImgBase_PS_ModeFilterColor(int a, int b);
ZORV_API int f_QJ_ImgBase_PS_ModeColorLighten(int a, int b);
ZORV_API int f_QJ_ImgBase_PS_ModeColorLinearLighten(int a, int b);
ZORV_API int f_QJ_ImgBase_PS_ModeSuperposition(int a, int b);
ZORV_API int f_QJ_ImgBase_PS_ModeSmoothLight(int a, int b);
ZORV_API int f_QJ_ImgBase_PS_ModeStrongLight(int a, int b);
ZORV_API int f_QJ_ImgBase_PS_ModeHightLight(int a, int b);
ZORV_API int f_QJ_ImgBase_PS_ModeLinearLight(int a, int b);
ZORV_API int f_QJ_ImgBase_PS_ModePointLight(int a, int b);
ZORV_API int f_QJ_ImgBase_PS_ModeDifference(int a, int b);
ZORV_API int f_QJ_ImgBase_PS_ModeExclude(int a, int b);
ZORV_API int f_QJ_ImgBase_PS_ModeSubtract(int a, int b);
ZORV_API int f_QJ_ImgBase_PS_ModeDivide(int a, int b);
ZORV_API int f_QJ_ImgBase_PS_ModeGray(int v1, int v2, int v3);
ZORV_API void f_QJ_ImgBase_PS_ModeDark(int a1, int a2, int a3, int b1, int b2, int b3, int *o1, int *o2, int *o3);
ZORV_API void f_QJ_ImgBase_PS_ModeLightColor(int a1, int a2, int a3, int b1, int b2, int b3, int *o1, int *o2, int *o3);
ZORV_API void f_QJ_ImgBase_PS_ModeSolidColorMixing(int a1, int a2, int a3, int b1, int b2, int b3, int *o1, int *o2, int *o3);
ZORV_API void f_QJ_ImgBase_PS_ModeColorInverse(int v1, int v2, int v3, int *o1, int *o2, int *o3);

/* ---- string helpers ---------------------------------------------------- */
/* New string: first followed by second. NULL when out of memory. */
ZORV_API char *f_QJ_ImgBase_GetStrCat(const char *first, const char *second);
/* New string: prefix, number in decimal, suffix. NULL when out of memory. */
ZORV_API char *f_QJ_ImgBase_GetNumSavePath(const char *prefix, int number, const char *suffix);

/* ---- colour adjustments ------------------------------------------------ */
/* (colour adjustments: begin) */
/* Whole-image adjustments of a BGRA buffer (data, width, height, stride), in
 * place; bytes B, G, R are changed and alpha is left as it is. Every one of
 * them answers ERR_INVALID_PARAM (buffer untouched) for a null buffer, a
 * non-positive size or a stride shorter than width * 4. */
/* Black-and-white: grey from the pixel's max, mid and min weighted by the
 * colour of its max (red, green, blue) and of its max+mid pair (yellow, cyan,
 * magenta), weights in percent. */
ZORV_API int f_QJ_ImgBase_Blackwhite(unsigned char *data, int width, int height, int stride, int red, int green, int blue, int yellow, int cyan, int magenta);
/* Brightness/contrast around a threshold level; contrast >= 255 thresholds. */
ZORV_API int f_QJ_ImgBase_LinearBrightContrastAdjust(unsigned char *data, int width, int height, int stride, int brightness, int contrast, int threshold);
/* As above with the brightness applied as a factor too. */
ZORV_API int f_QJ_ImgBase_NLinearBrightContrastAdjust(unsigned char *data, int width, int height, int stride, int brightness, int contrast, int threshold);
/* Channel mixer. channel: 0 red, 1 green, 2 blue, 3 all (monochrome only);
 * weights and constant in percent. ERR_INVALID_PARAM for a channel that does
 * not fit the mode. */
ZORV_API int f_QJ_ImgBase_ChannelMixProcess(unsigned char *data, int width, int height, int stride, int channel, int red, int green, int blue, int constant, bool monochrome, bool constantOnly);
/* Saturation, -255 (grey) upwards. */
ZORV_API int f_QJ_ImgBase_SaturationAdjust(unsigned char *data, int width, int height, int stride, int saturation);
/* Hue rotation in degrees and saturation in percent. */
ZORV_API int f_QJ_ImgBase_HueAndSaturationAdjust(unsigned char *data, int width, int height, int stride, int hue, int saturation);
/* Colour balance of one tone range (0 shadows, 1 midtones, 2 highlights; any
 * other range is ERR_INVALID_PARAM); values -100..100 (limited to it). */
ZORV_API int f_QJ_ImgBase_ColorBalance(unsigned char *data, int width, int height, int stride, int cyanRed, int magentaGreen, int yellowBlue, int toneRange, bool preserveLuminosity);
/* Colour temperature, -100 (cool) .. 100 (warm); values beyond are limited. */
ZORV_API int f_QJ_ImgBase_ColorTemperatureAdjust(unsigned char *data, int width, int height, int stride, int temperature);
/* Levels on all channels (0) or one (1 blue, 2 green, 3 red; other values
 * change nothing). ERR_INVALID_PARAM when the input white does not lie above
 * the input black. */
ZORV_API int f_QJ_ImgBase_CurveAdjust(unsigned char *data, int width, int height, int stride, int channel, unsigned char inputBlack, unsigned char midpoint, unsigned char inputWhite, unsigned char outputBlack, unsigned char outputWhite);
/* Shadow lift: f1 * f2 / 100 levels at full weight on the darkest pixels. */
ZORV_API int f_QJ_ImgBase_ShadowAdjust(unsigned char *data, int width, int height, int stride, int factor1, int factor2);
/* Highlight lift: f1 * f2 / 100 levels at full weight on the brightest pixels. */
ZORV_API int f_QJ_ImgBase_HighlightAdjust(unsigned char *data, int width, int height, int stride, int factor1, int factor2);
/* Highlight and shadow curves, each -100..100. */
ZORV_API int f_QJ_ImgBase_HighlightShadowPreciseAdjust(unsigned char *data, int width, int height, int stride, float highlight, float shadow);
/* Automatic levels per channel (0.1 % clip), mixed by strength in percent. */
ZORV_API int f_QJ_ImgBase_AutoColorGradationAdjust(unsigned char *data, int width, int height, int stride, int strength);
/* Automatic contrast: one common stretch of B, G and R. */
ZORV_API int f_QJ_ImgBase_AutoContrastAdjust(unsigned char *data, int width, int height, int stride);
/* 3D look-up through a 512 x 512 BGRA LUT image (8 x 8 tiles of 64 x 64),
 * mixed by strength in percent. ERR_INVALID_PARAM for a null LUT. */
ZORV_API int f_QJ_ImgBase_LutFilter(unsigned char *data, int width, int height, int stride, const unsigned char *lut, int strength);
/* (colour adjustments: end) */

/* ---- INI file ------------------------------------------------------------ */
/* (ini: begin) */
/* (ini: end) */

/* ---- blurs: Gaussian, exponential, mean, local statistics --------------- */
/* (blurs: begin) */
/* (blurs: end) */

/* ---- rank filters, edge-preserving smoothers, edges, sharpening --------- */
/* (rank and edges: begin) */
/* (rank and edges: end) */

/* ---- geometry, curves and resampling -------------------------------------- */
/* (geometry: begin) */
/* (geometry: end) */

/* ---- drawing, face-aligned crop, logo stamp ------------------------------ */
/* (drawing: begin) */
/* (drawing: end) */

#ifdef __cplusplus
}
#endif

#endif /* ZORV_BASE_H */
