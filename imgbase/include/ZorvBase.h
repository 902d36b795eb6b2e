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
/* (colour adjustments: end) */

/* ---- INI file ------------------------------------------------------------ */
/* (ini: begin) */
/* (ini: end) */

/* ---- blurs: Gaussian, exponential, mean, local statistics --------------- */
/* (blurs: begin) */
/* (blurs: end) */

/* ---- rank filters, edge-preserving smoothers, edges, sharpening --------- */
/* (rank and edges: begin) */
/* Rank filters over a square window of the given radius, clipped at the image
 * border. src and dst are distinct BGRA buffers of the same geometry; B, G and
 * R of dst are written, alpha of dst never. The radius is reduced to a third
 * of the smaller side; radius 0 leaves dst unwritten. 0, ERR_INVALID_PARAM
 * (null buffer, bad geometry, negative radius) or ERR_OUT_OF_MEMORY. The
 * median of a window of n samples is its ((n + 1) / 2)-th smallest. */
ZORV_API int f_QJ_ImgBase_MedianFilter_FourChannel(const unsigned char *src, int width, int height, int stride, unsigned char *dst, int radius);
ZORV_API int f_QJ_ImgBase_MaxFilter_FourChannel(const unsigned char *src, int width, int height, int stride, unsigned char *dst, int radius);
ZORV_API int f_QJ_ImgBase_MinFilter_FourChannel(const unsigned char *src, int width, int height, int stride, unsigned char *dst, int radius);
/* Weighted median: samples weigh e^(-(v - centre)^2 / 1800); the radius is
 * used unchanged. Same buffers, statuses and alpha rule as above. */
ZORV_API int f_QJ_ImgBase_WeMedianFilter_FourChannel(const unsigned char *src, int width, int height, int stride, unsigned char *dst, int radius);
/* Edge-preserving smoothing of all four channels, in place, with photometric
 * sigma in (0, 1000] (spatial decay 0.001 * sigma). ERR_INVALID_PARAM for a
 * null buffer, bad geometry or a sigma outside that range; ERR_OUT_OF_MEMORY.
 * Both names are the same function. */
ZORV_API int f_QJ_ImgBase_Bilateralfilter_FourChannel(unsigned char *data, int width, int height, int stride, double sigma);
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
