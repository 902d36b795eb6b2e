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

#include "zorv/status.h"

#if defined(_WIN32)
#define ZORV_API __declspec(dllexport)
#else
#define ZORV_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ---- status codes --------------------------------------------------- */
/* ERR_OUT_OF_MEMORY, ERR_INVALID_PARAM, ERR_NOT_INITIALIZED and
 * ZORV_MAX_IMAGE_PIXELS (the largest image the loader decodes), shared with
 * the other libraries. */

/* ---- image files ------------------------------------------------------ */
/* Decodes JPEG, PNG, BMP, GIF (first frame), TGA, PSD, PIC, PNM or HDR into a
 * new tight BGRA block (free it with free). channels receives the channel
 * count stored in the file. NULL on failure: a file that is not a regular
 * file (a FIFO, a device, a folder), an image above ZORV_MAX_IMAGE_PIXELS,
 * a file shorter than its header announces or cut before its end. Paths are
 * UTF-8. */
ZORV_API unsigned char *f_QJ_ImgBase_ImageLoad(char *path, int *width, int *height, int *channels);
/* Encodes a tight BGRA block by the lower-cased extension: ".bmp" (24 bit),
 * ".jpg" (quality 95), ".jpeg" (quality 100), ".png" (RGBA, level 8),
 * ".tga" (RGBA, RLE). 0 on success; ERR_INVALID_PARAM for an unknown
 * extension or bad arguments; ERR_OUT_OF_MEMORY; or -1 when the file could not
 * be written (no partial file is left under the target name). */
ZORV_API int f_QJ_ImgBase_ImageSave(const char *path, int width, int height, const void *pixels);
/* Saves (here and in the INI writer) write ".halvo-XXXXXX.tmp" beside the
 * target and rename it into place. Removes from folder the temporaries that
 * saves killed midway left behind: names of exactly that pattern, regular files
 * of this user, not locked by a save and untouched for a minute; nothing else.
 * Every save does this for its own folder. The number removed, or
 * ERR_INVALID_PARAM for a null folder. */
ZORV_API int f_QJ_ImgBase_RemoveStaleTemporaries(const char *folder);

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
ZORV_API void f_QJ_ImgBase_PS_ModeSolidColorMixing(int a1, int a2, int a3, int b1, int b2, int b3, int *o1, int *o2,
                                                   int *o3);
ZORV_API void f_QJ_ImgBase_PS_ModeColorInverse(int v1, int v2, int v3, int *o1, int *o2, int *o3);

/* ---- string helpers ---------------------------------------------------- */
/* New string: first followed by second. NULL when out of memory. */
ZORV_API char *f_QJ_ImgBase_GetStrCat(const char *first, const char *second);
/* New string: prefix, number in decimal, suffix. NULL when out of memory. */
ZORV_API char *f_QJ_ImgBase_GetNumSavePath(const char *prefix, int number, const char *suffix);

/* ---- colour adjustments ------------------------------------------------ */
/* Whole-image adjustments of a BGRA buffer (data, width, height, stride), in
 * place; bytes B, G, R are changed and alpha is left as it is. Every one of
 * them answers ERR_INVALID_PARAM (buffer untouched) for a null buffer, a
 * non-positive size or a stride shorter than width * 4. */
/* Black-and-white: grey from the pixel's max, mid and min weighted by the
 * colour of its max (red, green, blue) and of its max+mid pair (yellow, cyan,
 * magenta), weights in percent. */
ZORV_API int f_QJ_ImgBase_Blackwhite(unsigned char *data, int width, int height, int stride, int red, int green,
                                     int blue, int yellow, int cyan, int magenta);
/* Brightness/contrast around a threshold level; contrast >= 255 thresholds. */
ZORV_API int f_QJ_ImgBase_LinearBrightContrastAdjust(unsigned char *data, int width, int height, int stride,
                                                     int brightness, int contrast, int threshold);
/* As above with the brightness applied as a factor too. */
ZORV_API int f_QJ_ImgBase_NLinearBrightContrastAdjust(unsigned char *data, int width, int height, int stride,
                                                      int brightness, int contrast, int threshold);
/* Channel mixer. channel: 0 red, 1 green, 2 blue, 3 all (monochrome only);
 * weights and constant in percent. ERR_INVALID_PARAM for a channel that does
 * not fit the mode. */
ZORV_API int f_QJ_ImgBase_ChannelMixProcess(unsigned char *data, int width, int height, int stride, int channel,
                                            int red, int green, int blue, int constant, bool monochrome,
                                            bool constantOnly);
/* Saturation, -255 (grey) upwards. */
ZORV_API int f_QJ_ImgBase_SaturationAdjust(unsigned char *data, int width, int height, int stride, int saturation);
/* Hue rotation in degrees and saturation in percent. */
ZORV_API int f_QJ_ImgBase_HueAndSaturationAdjust(unsigned char *data, int width, int height, int stride, int hue,
                                                 int saturation);
/* Colour balance of one tone range (0 shadows, 1 midtones, 2 highlights; a
 * range below 0 is taken as 0 and above 2 as 2); values -100..100 (limited to
 * it). */
ZORV_API int f_QJ_ImgBase_ColorBalance(unsigned char *data, int width, int height, int stride, int cyanRed,
                                       int magentaGreen, int yellowBlue, int toneRange, bool preserveLuminosity);
/* Colour temperature, -100 (cool) .. 100 (warm); values beyond are limited. */
ZORV_API int f_QJ_ImgBase_ColorTemperatureAdjust(unsigned char *data, int width, int height, int stride,
                                                 int temperature);
/* Levels on all channels (0) or one (1 blue, 2 green, 3 red; other values
 * change nothing). ERR_INVALID_PARAM when the input white does not lie above
 * the input black. */
ZORV_API int f_QJ_ImgBase_CurveAdjust(unsigned char *data, int width, int height, int stride, int channel,
                                      unsigned char inputBlack, unsigned char midpoint, unsigned char inputWhite,
                                      unsigned char outputBlack, unsigned char outputWhite);
/* Shadow lift: f1 * f2 / 100 levels at full weight on the darkest pixels. */
ZORV_API int f_QJ_ImgBase_ShadowAdjust(unsigned char *data, int width, int height, int stride, int factor1,
                                       int factor2);
/* Highlight lift: f1 * f2 / 100 levels at full weight on the brightest pixels. */
ZORV_API int f_QJ_ImgBase_HighlightAdjust(unsigned char *data, int width, int height, int stride, int factor1,
                                          int factor2);
/* Highlight and shadow curves, each -100..100. */
ZORV_API int f_QJ_ImgBase_HighlightShadowPreciseAdjust(unsigned char *data, int width, int height, int stride,
                                                       float highlight, float shadow);
/* Automatic levels per channel (0.1 % clip), mixed by strength in percent. */
ZORV_API int f_QJ_ImgBase_AutoColorGradationAdjust(unsigned char *data, int width, int height, int stride,
                                                   int strength);
/* Automatic contrast: one common stretch of B, G and R. */
ZORV_API int f_QJ_ImgBase_AutoContrastAdjust(unsigned char *data, int width, int height, int stride);
/* 3D look-up through a 512 x 512 BGRA LUT image (8 x 8 tiles of 64 x 64),
 * mixed by strength in percent. ERR_INVALID_PARAM for a null LUT. */
ZORV_API int f_QJ_ImgBase_LutFilter(unsigned char *data, int width, int height, int stride, const unsigned char *lut,
                                    int strength);

/* ---- INI file ------------------------------------------------------------ */
/* One INI file held in memory for the whole process (use from one thread at
 * a time). Sections and keys match without regard to ASCII case; a NULL
 * section means the keys before the first section header. Lines may end in
 * LF, CR, CR LF or LF CR; '#' and ';' start comments outside quotes. */
/* Loads path (fewer than 256 characters), releasing any file loaded before.
 * 1 loaded, 0 not. */
ZORV_API int f_QJ_INI_FileLoad(const char *path);
/* Releases the loaded file. */
ZORV_API void f_QJ_INI_FileFree(void);
/* Copies the value (one pair of matching surrounding quotes removed, at most
 * size - 1 characters, NUL-terminated) into buffer; when the key is missing
 * or empty, copies def instead (empty when def is NULL). buffer may be NULL;
 * with size <= 0 the buffer is not touched. 1 found, 0 not. */
ZORV_API int f_QJ_INI_GetString(const char *section, const char *key, char *buffer, int size, const char *def);
/* The value read as an int (0x prefix hexadecimal, leading 0 octal, decimal
 * otherwise; parsing stops at the first character that does not fit), or def. */
ZORV_API int f_QJ_INI_GetInt(const char *section, const char *key, int def);
/* The value read as a floating-point number (always with '.' as the decimal
 * point), or def. */
ZORV_API double f_QJ_INI_GetDouble(const char *section, const char *key, double def);
/* Sets key to value (NULL deletes the key) and rewrites the file: a line that
 * exists is replaced keeping its comment, a new key goes after the last key
 * of its section, a new section is appended. The file is replaced as a whole
 * (written beside it, then renamed), so a failed write leaves it unchanged.
 * 1 written, 0 not (nothing loaded, NULL key, key to delete not present, or
 * the write failed). */
ZORV_API int f_QJ_INI_SetString(const char *section, const char *key, const char *value);
/* Sets key to value written as "0x%x" (base 16), "0%o" (base 8) or "%d". */
ZORV_API int f_QJ_INI_SetInt(const char *section, const char *key, int value, int base);

/* ---- blurs: Gaussian, exponential, mean, local statistics --------------- */
/* Separable Gaussian with an 8-bit kernel of radius trunc(3*sigma), reflecting
 * borders. BGRA: pixels of alpha 0 count as white. 0, ERR_INVALID_PARAM or
 * ERR_OUT_OF_MEMORY (dst untouched). */
ZORV_API int f_QJ_ImgBase_FastGaussFilter_FourChannel(unsigned char *src, int width, int height, int stride,
                                                      unsigned char *dst, float sigma);
ZORV_API int f_QJ_ImgBase_FastGaussFilter_OneChannel(unsigned char *src, int width, int height, unsigned char *dst,
                                                     float sigma);
/* Detail against the Gaussian: clamp(src - blur, -128, 127) + 128 in B, G, R;
 * alpha keeps the blurred alpha. */
ZORV_API int f_QJ_ImgBase_HighPass_FourChannel(unsigned char *src, int width, int height, int stride,
                                               unsigned char *dst, float sigma);
/* Unsharp mask in place: amount 0..500 %, soft threshold 0..255, radius 0..100. */
ZORV_API int f_QJ_ImgBase_USM_FourChannel(unsigned char *data, int width, int height, int stride, float radius,
                                          int amount, int threshold);
/* Gaussian approximated by three box means, in place. */
ZORV_API int f_QJ_ImgBase_GaussFilter_3Mean_FourChannel(unsigned char *data, int width, int height, int stride,
                                                        float sigma);
ZORV_API int f_QJ_ImgBase_GaussFilter_3Mean_OneChannel(unsigned char *data, int width, int height, float sigma);
ZORV_API int f_QJ_ImgBase_HighPass_3Mean_FourChannel(unsigned char *src, int width, int height, int stride,
                                                     unsigned char *dst, float sigma);

/* Exponential (recursive) blur in place, forwards and backwards along rows
 * then columns. Status: 0, 1 (bad size or radius < 1), 2 (no memory),
 * 3 (null buffer), 5 (stride / width is not 1 or 4). The buffer is either
 * fully filtered or left as it was. */
ZORV_API int f_QJ_ImgBase_ExpBlur_FourChannel(unsigned char *data, int width, int height, int stride, int radius);
ZORV_API int f_QJ_ImgBase_ExpBlur_OneChannel(unsigned char *data, int width, int height, int radius);
/* High-pass against the exponential blur, in place (radius truncated). */
ZORV_API int f_QJ_ImgBase_HighPass_FourChannel_Expfilter(unsigned char *data, int width, int height, int stride,
                                                         float radius);
ZORV_API int f_QJ_ImgBase_HighPass_OneChannel_Expfilter(unsigned char *data, int width, int height, float radius);

/* Box means of a (2r+1) x (2r+1) window; cost independent of the radius.
 * Four-channel: mirrored borders, radius reduced on small images. Grey: edge
 * samples repeat. Radius 0 leaves dst untouched. */
ZORV_API int f_QJ_ImgBase_FastMeanFilter_FourChannel(unsigned char *src, int width, int height, int stride,
                                                     unsigned char *dst, int radius);
ZORV_API int f_QJ_ImgBase_FastMeanFilter_OneChannel(unsigned char *src, int width, int height, unsigned char *dst,
                                                    int radius);
ZORV_API int f_QJ_ImgBase_HighPass_Meanfilter_FourChannel(unsigned char *src, int width, int height, int stride,
                                                          unsigned char *dst, float radius);

/* Local-statistics smoothing in place: each sample is pulled towards its
 * window mean by v / (v + noise), v the window variance. The BGRA and luma
 * forms use noise = 5 * strength + 10. 0, 1 (null image), ERR_INVALID_PARAM
 * (negative radius, noise <= 0, negative strength) or ERR_OUT_OF_MEMORY. */
ZORV_API int f_QJ_ImgBase_LSNBlur_OneChannel(unsigned char *data, int width, int height, int radius, int noise);
ZORV_API int f_QJ_ImgBase_LSNBlur_FourChannel(unsigned char *data, int width, int height, int stride, int radius,
                                              int strength);
ZORV_API int f_QJ_ImgBase_LSNBlur_YUVChannel(unsigned char *data, int width, int height, int stride, int radius,
                                             int strength);

/* ---- rank filters, edge-preserving smoothers, edges, sharpening --------- */
/* Rank filters over a square window of the given radius, clipped at the image
 * border. src and dst are distinct BGRA buffers of the same geometry; B, G and
 * R of dst are written, alpha of dst never. The radius is reduced to a third
 * of the smaller side; radius 0 leaves dst unwritten. 0, ERR_INVALID_PARAM
 * (null buffer, bad geometry, negative radius) or ERR_OUT_OF_MEMORY. The
 * median of a window of n samples is its ((n + 1) / 2)-th smallest. */
ZORV_API int f_QJ_ImgBase_MedianFilter_FourChannel(const unsigned char *src, int width, int height, int stride,
                                                   unsigned char *dst, int radius);
ZORV_API int f_QJ_ImgBase_MaxFilter_FourChannel(const unsigned char *src, int width, int height, int stride,
                                                unsigned char *dst, int radius);
ZORV_API int f_QJ_ImgBase_MinFilter_FourChannel(const unsigned char *src, int width, int height, int stride,
                                                unsigned char *dst, int radius);
/* Weighted median: samples weigh e^(-(v - centre)^2 / 1800); the radius is
 * used unchanged. Same buffers, statuses and alpha rule as above. */
ZORV_API int f_QJ_ImgBase_WeMedianFilter_FourChannel(const unsigned char *src, int width, int height, int stride,
                                                     unsigned char *dst, int radius);
/* Edge-preserving smoothing of all four channels, in place, with photometric
 * sigma in (0, 1000] (spatial decay 0.001 * sigma). ERR_INVALID_PARAM for a
 * null buffer, bad geometry or a sigma outside that range; ERR_OUT_OF_MEMORY.
 * Both names are the same function. */
ZORV_API int f_QJ_ImgBase_Bilateralfilter_FourChannel(unsigned char *data, int width, int height, int stride,
                                                      double sigma);
ZORV_API int f_TBilateralfilter(unsigned char *data, int width, int height, int stride, double sigma);
/* Sobel gradient magnitude per colour channel, in place; the outer frame
 * becomes 0, alpha is kept. 0, -1 (null buffer or bad geometry) or
 * ERR_OUT_OF_MEMORY. */
ZORV_API int f_QJ_ImgBase_SobelFilter(unsigned char *data, int width, int height, int stride);
/* Sobel gradient magnitude of a grey plane, in place. 0, 0x10002001 for a
 * null plane, ERR_INVALID_PARAM for a non-positive size, ERR_OUT_OF_MEMORY. */
ZORV_API int f_QJ_ImgBase_SobelFilter_OneChannel(unsigned char *plane, int width, int height);
/* Two-class automatic threshold of v = b0 * b1 / 255 (first two bytes of each
 * four-byte pixel, rows of width * 4 bytes): B, G, R become 255 below the
 * threshold, 0 otherwise. 0, or ERR_INVALID_PARAM for a null or empty image. */
ZORV_API int f_QJ_ImgBase_IterativeThSegment(unsigned char *data, int width, int height);
/* Five-point Laplace sharpening blended by strength percent (not clamped),
 * in place; the outer frame and alpha are kept. 0, ERR_INVALID_PARAM (null
 * buffer, bad geometry) or ERR_OUT_OF_MEMORY. */
ZORV_API int f_QJ_ImgBase_LaplaceSharpen(unsigned char *data, int width, int height, int stride, int strength);

/* ---- geometry, curves and resampling -------------------------------------- */
/* An integer point: pixel column x, row y. Arrays of TIPoint are contiguous. */
typedef struct TIPoint {
  int x;
  int y;
} TIPoint;

/* Affine matrices are six floats m0..m5 (a 2x3 matrix stored row by row)
 * mapping (x, y) to (m0*x + m1*y + m2, m3*x + m4*y + m5). */

/* Exact affine map taking source point i onto target point i. When the three
 * source points are collinear (or matrix is NULL) the matrix is not touched. */
ZORV_API void f_QJ_ImgBase_ComputeImageAffineMatrix(float *matrix, float tx1, float ty1, float tx2, float ty2,
                                                    float tx3, float ty3, float sx1, float sy1, float sx2, float sy2,
                                                    float sx3, float sy3);
/* Similarity fit (uniform scale, orthogonal part, translation) of n pairs of
 * interleaved points: forward maps set A onto set B, inverse maps B onto A.
 * Centres are the integer means of the truncated coordinates. 0 on success;
 * ERR_INVALID_PARAM for NULL pointers, n < 2, a coordinate that is not a
 * finite number in int range, a set without spread (all its centred
 * coordinates equal) or a singular fitted linear part. On failure nothing is
 * written. */
ZORV_API int f_QJ_ImgBase_ComputeImageNPointsAffineMatrix(const float *pointsA, const float *pointsB, int n,
                                                          float *inverse, float *forward);
/* True when the three points lie on one line (|cross product| <= 1e-6). */
ZORV_API bool f_QJ_ImgBase_IsCoLinear(float x1, float y1, float x2, float y2, float x3, float y3);
/* True when (px, py) lies inside the triangle or on its edges (any corner order). */
ZORV_API bool f_QJ_ImgBase_IsInTriangle(float px, float py, float x1, float y1, float x2, float y2, float x3, float y3);
/* line = (x1, y1, x2, y2). True when (y - y1)(x2 - x1) - (y2 - y1)(x - x1) > 0,
 * that is below the line (larger y) when x2 > x1. False for a NULL line. */
ZORV_API bool f_QJ_ImgBase_IsBelowLine(const int *line, float x, float y);
/* Crossing-number test of (x, y) against the closed polygon of n corners
 * (xs[i], ys[i]). False for n <= 0 or NULL arrays. */
ZORV_API bool f_QJ_ImgBase_IsInnerPoint(const int *xs, const int *ys, int n, int x, int y);
/* Circle through the three points (x1, y1, x2, y2, x3, y3). For collinear
 * points the outputs are the infinities/NaNs of the division by zero. */
ZORV_API void f_QJ_ImgBase_Cilrcumcircle3Points(const int *points, float *radius, float *centreX, float *centreY);
/* rect = (min x, min y, max x - min x, max y - min y) over n points. 0, or
 * ERR_INVALID_PARAM (rect untouched) for n < 3 or NULL pointers. */
ZORV_API int f_QJ_ImgBase_FindRectFromPoint(const TIPoint *points, int n, int *rect);
/* Parses every run of the digits 0-9 in text as one non-negative int (other
 * characters only separate; a minus sign is skipped). At most capacity values
 * are written to values, in order; *count (when count is not NULL) receives
 * the number of runs in the whole text, so count > capacity tells that values
 * were left out. 0, or ERR_INVALID_PARAM (nothing written) for a NULL text, a
 * negative capacity or NULL values with capacity > 0. */
ZORV_API int f_QJ_ImgBase_GetPointsFromString(const char *text, int *values, int capacity, int *count);

/* Number of points f_QJ_ImgBase_CreateCurve writes for n points at this
 * step: n times the count of the values 1, 1 - step, 1 - 2*step, ... (float
 * arithmetic) that are not negative (6 per point for 0.2, 5 for 0.25). -1 for
 * n < 0, a step that is not a positive finite number or is too small to make
 * progress, or a count beyond the int range. */
ZORV_API int f_QJ_ImgBase_CurvePointCount(int n, float step);
/* Smooth closed curve through the closed polygon points[0..n-1]: one cubic
 * Bezier segment per edge, sampled from parameter 1 down to 0 by step, so
 * segment j starts exactly at points[j]. Writes f_QJ_ImgBase_CurvePointCount
 * (n, step) points to curve. 0, or ERR_INVALID_PARAM (nothing written) when
 * that count is -1, capacity is smaller than it, or a needed pointer is NULL. */
ZORV_API int f_QJ_ImgBase_CreateCurve(const TIPoint *points, int n, TIPoint *curve, float step, int capacity);

/* Resizes a BGRA buffer (all four channels) with a separable four-tap
 * Lanczos filter of 64 phases: output column x reads around source column
 * x * srcWidth / dstWidth, output row y around source row
 * y * srcHeight / dstHeight; border samples repeat. Every destination pixel is
 * written; a same-size resample is an exact copy. 0, ERR_INVALID_PARAM for a
 * NULL buffer, a size below 1 or a stride shorter than a row, or
 * ERR_OUT_OF_MEMORY (nothing written). */
ZORV_API int f_QJ_ImgBase_ResampleSSE(const unsigned char *src, int srcWidth, int srcHeight, int srcStride,
                                      unsigned char *dst, int dstWidth, int dstHeight, int dstStride);

/* ---- drawing, face-aligned crop, logo stamp ------------------------------ */
/* Drawing in a solid colour (R, G, B; low 8 bits each) into a BGRA buffer;
 * alpha is never touched. Point lists are interleaved pairs x0, y0, x1, y1...
 * Shapes keep their position and are clipped at the image edge. A "disc" of
 * radius r holds the pixels strictly closer than r to its centre (radius 1:
 * the centre pixel alone); the line brush of size s is the disc of radius s.
 * Filled polygons and triangles hold the pixels that the crossing-number test
 * finds inside (right and bottom edges included, left and top edges not). */
/* A disc of the given radius at each point. */
ZORV_API void f_QJ_ImgBase_ImgDrawPoints(unsigned char *data, int width, int height, int stride, const int *points,
                                         int count, int R, int G, int B, int radius);
/* A ring at each point: radius - thickness < distance < radius (distances
 * compared squared). Nothing when radius < thickness. */
ZORV_API void f_QJ_ImgBase_ImgDrawHollowPoints(unsigned char *data, int width, int height, int stride,
                                               const int *points, int count, int R, int G, int B, int thickness,
                                               int radius);
/* Bresenham line from (x1, y1) to (x2, y2), both ends included. */
ZORV_API void f_QJ_ImgBase_ImgDrawLine(unsigned char *data, int width, int height, int stride, int x1, int y1, int x2,
                                       int y2, int R, int G, int B, int size);
/* Outline through the corners (x, y) and (x + w, y + h). */
ZORV_API void f_QJ_ImgBase_ImgDrawRectangle(unsigned char *data, int width, int height, int stride, int x, int y, int w,
                                            int h, int R, int G, int B, int size);
ZORV_API void f_QJ_ImgBase_ImgDrawTriangle(unsigned char *data, int width, int height, int stride, int x1, int y1,
                                           int x2, int y2, int x3, int y3, int R, int G, int B, int size);
/* The ring of f_QJ_ImgBase_ImgDrawHollowPoints around one point; nothing for
 * a thickness below 1. */
ZORV_API void f_QJ_ImgBase_ImgDrawCircle(unsigned char *data, int width, int height, int stride, int x, int y,
                                         int radius, int R, int G, int B, int thickness);
ZORV_API void f_QJ_ImgBase_ImgDrawFillCircle(unsigned char *data, int width, int height, int stride, int x, int y,
                                             int radius, int R, int G, int B);
/* Columns x .. x + w - 1 of rows y .. y + h - 1. */
ZORV_API void f_QJ_ImgBase_ImgDrawFillRectangle(unsigned char *data, int width, int height, int stride, int x, int y,
                                                int w, int h, int R, int G, int B);
ZORV_API void f_QJ_ImgBase_ImgDrawFillTriangle(unsigned char *data, int width, int height, int stride, int x1, int y1,
                                               int x2, int y2, int x3, int y3, int R, int G, int B);
/* Lines P0-P1, ..., P(n-2)-P(n-1) and the closing line P0-P(n-1). */
ZORV_API void f_QJ_ImgBase_ImgDrawPolygon(unsigned char *data, int width, int height, int stride, const int *points,
                                          int count, int R, int G, int B, int size);
ZORV_API void f_QJ_ImgBase_ImgDrawFillPolygon(unsigned char *data, int width, int height, int stride, const int *points,
                                              int count, int R, int G, int B);
/* Ellipse outline: the pixels on or inside the ellipse with semi-axes
 * (rx, ry) and on or outside the one with semi-axes (rx - thickness,
 * ry - thickness). Nothing for rx or ry below 1 or thickness below 1. */
ZORV_API void f_QJ_ImgBase_ImgDrawEclipse(unsigned char *data, int width, int height, int stride, int cx, int cy,
                                          int rx, int ry, int R, int G, int B, int thickness);
/* The pixels with dx^2 * ry^2 + dy^2 * rx^2 <= rx^2 * ry^2. */
ZORV_API void f_QJ_ImgBase_ImgDrawFillEclipse(unsigned char *data, int width, int height, int stride, int cx, int cy,
                                              int rx, int ry, int R, int G, int B);

/* Fits an upright 960 x 1280 portrait frame onto the face record's landmarks
 * 95, 96, 98, 75 and 81 (eye centres, nose tip, mouth corners) and cuts out
 * the part of the image the fitted frame covers, clipped to the image (up to
 * its last column and row). crop receives a new tight BGRA block (free it
 * with free) of cropWidth x cropHeight pixels, cropStride = 4 * cropWidth;
 * each of the 101 (x, y) pairs that landmarkRefs points to (202 pointers,
 * NULL entries skipped) is moved into the crop's frame. When the image or face
 * is missing, the fit fails or the frame covers no pixel, crop is NULL, the
 * sizes are 0 and no landmark is changed. */
ZORV_API void ImageCrop(const unsigned char *image, int width, int height, int stride, const int *face,
                        unsigned char **crop, int *cropWidth, int *cropHeight, int *cropStride, int **landmarkRefs);

/* Stamps the built-in 96 x 32 grey logo near the lower-right corner: logo
 * width e = trunc((width / 100) / 5 * 96) with width / 100 in whole hundreds,
 * height e / 3, nearest-sample scaling, right edge 10 pixels from the right
 * border and bottom edge 5 pixels from the bottom border; the three colour
 * bytes get the logo's grey, alpha keeps its value. No logo below 3 pixels of
 * width (images narrower than 100 pixels). */
ZORV_API void f_QJ_ImgBase_WaterMark(unsigned char *data, int width, int height, int stride);

#ifdef __cplusplus
}
#endif

#endif /* ZORV_BASE_H */
