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
/* Drawing in a solid colour (R, G, B; low 8 bits each) into a BGRA buffer;
 * alpha is never touched. Point lists are interleaved pairs x0, y0, x1, y1...
 * Shapes keep their position and are clipped at the image edge. A "disc" of
 * radius r holds the pixels strictly closer than r to its centre (radius 1:
 * the centre pixel alone); the line brush of size s is the disc of radius s.
 * Filled polygons and triangles hold the pixels that the crossing-number test
 * finds inside (right and bottom edges included, left and top edges not). */
/* A disc of the given radius at each point. */
ZORV_API void f_QJ_ImgBase_ImgDrawPoints(unsigned char *data, int width, int height, int stride, const int *points, int count, int R, int G, int B, int radius);
/* A ring at each point: radius - thickness < distance < radius (distances
 * compared squared). Nothing when radius < thickness. */
ZORV_API void f_QJ_ImgBase_ImgDrawHollowPoints(unsigned char *data, int width, int height, int stride, const int *points, int count, int R, int G, int B, int thickness, int radius);
/* Bresenham line from (x1, y1) to (x2, y2), both ends included. */
ZORV_API void f_QJ_ImgBase_ImgDrawLine(unsigned char *data, int width, int height, int stride, int x1, int y1, int x2, int y2, int R, int G, int B, int size);
/* Outline through the corners (x, y) and (x + w, y + h). */
ZORV_API void f_QJ_ImgBase_ImgDrawRectangle(unsigned char *data, int width, int height, int stride, int x, int y, int w, int h, int R, int G, int B, int size);
ZORV_API void f_QJ_ImgBase_ImgDrawTriangle(unsigned char *data, int width, int height, int stride, int x1, int y1, int x2, int y2, int x3, int y3, int R, int G, int B, int size);
/* The ring of f_QJ_ImgBase_ImgDrawHollowPoints around one point; nothing for
 * a thickness below 1. */
ZORV_API void f_QJ_ImgBase_ImgDrawCircle(unsigned char *data, int width, int height, int stride, int x, int y, int radius, int R, int G, int B, int thickness);
ZORV_API void f_QJ_ImgBase_ImgDrawFillCircle(unsigned char *data, int width, int height, int stride, int x, int y, int radius, int R, int G, int B);
/* Columns x .. x + w - 1 of rows y .. y + h - 1. */
ZORV_API void f_QJ_ImgBase_ImgDrawFillRectangle(unsigned char *data, int width, int height, int stride, int x, int y, int w, int h, int R, int G, int B);
ZORV_API void f_QJ_ImgBase_ImgDrawFillTriangle(unsigned char *data, int width, int height, int stride, int x1, int y1, int x2, int y2, int x3, int y3, int R, int G, int B);
/* Lines P0-P1, ..., P(n-2)-P(n-1) and the closing line P0-P(n-1). */
ZORV_API void f_QJ_ImgBase_ImgDrawPolygon(unsigned char *data, int width, int height, int stride, const int *points, int count, int R, int G, int B, int size);
ZORV_API void f_QJ_ImgBase_ImgDrawFillPolygon(unsigned char *data, int width, int height, int stride, const int *points, int count, int R, int G, int B);
/* Ellipse outline: the pixels on or inside the ellipse with semi-axes
 * (rx, ry) and on or outside the one with semi-axes (rx - thickness,
 * ry - thickness). Nothing for rx or ry below 1 or thickness below 1. */
ZORV_API void f_QJ_ImgBase_ImgDrawEclipse(unsigned char *data, int width, int height, int stride, int cx, int cy, int rx, int ry, int R, int G, int B, int thickness);
/* The pixels with dx^2 * ry^2 + dy^2 * rx^2 <= rx^2 * ry^2. */
ZORV_API void f_QJ_ImgBase_ImgDrawFillEclipse(unsigned char *data, int width, int height, int stride, int cx, int cy, int rx, int ry, int R, int G, int B);

/* Stamps the built-in 96 x 32 grey logo near the lower-right corner: logo
 * width e = trunc((width / 100) / 5 * 96) with width / 100 in whole hundreds,
 * height e / 3, nearest-sample scaling, right edge 10 pixels from the right
 * border and bottom edge 5 pixels from the bottom border; the three colour
 * bytes get the logo's grey, alpha keeps its value. No logo below 3 pixels of
 * width (images narrower than 100 pixels). */
ZORV_API void f_QJ_ImgBase_WaterMark(unsigned char *data, int width, int height, int stride);
/* (drawing: end) */

#ifdef __cplusplus
}
#endif

#endif /* ZORV_BASE_H */
