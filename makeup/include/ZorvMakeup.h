/*
 * libZorvMakeup: makeup compositing onto a face by its landmarks, and image
 * warps by thin-plate splines and moving least squares. Works in place on
 * caller-owned BGRA buffers; returns 0 or a status code of ZorvBase.h.
 */
#ifndef ZORV_MAKEUP_H
#define ZORV_MAKEUP_H

#include "ZorvBase.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- makeup parameter record and entry --------------------------------- */
/* One material layer of the makeup record. */
typedef struct MakeupItem {
  int enable;            /* drawn only when exactly 1 */
  int strength;          /* 1..100 (larger values count as 100); 0 or less skips the item */
  const char *image1;    /* first material image (UTF-8 path); NULL skips that image */
  const char *image2;    /* second material image (eye and eye-shadow layers) */
  const char *keyPoints; /* material key points "x0 y0 x1 y1 ..." in material pixels;
                            at most 36 values are read, missing values read as 0,
                            NULL means no points */
  int blendMode;         /* 0..5 (see the makeup operations); other values count as 0 */
  int reserved;          /* not read */
  int color[3];          /* red, green, blue 0..255: the colour recolouring takes */
  int colorFlag;         /* recolour switch: eye-shadow items recolour when non-zero,
                            eye and cheek items when zero */
} MakeupItem;

/* The lip colour of the makeup record. */
typedef struct MakeupLipsItem {
  int color[3];          /* red, green, blue 0..255 */
  int strength;          /* 1..100; 0 or less: no lip colour */
  int enable;            /* coloured only when exactly 1 */
  int highlightStrength; /* 0..100 */
} MakeupLipsItem;

/* The makeup record, passed by value. Items: 0, 1 the eyebrows; 2, 4 eye
 * layers (lashes or liner) of the first eye and 3, 5 of the second; 6..8
 * eye-shadow layers of the first eye and 9..11 of the second; 12, 13 the
 * cheeks. */
typedef struct ZorvMakeupParams {
  MakeupItem items[14];
  MakeupLipsItem lips;
} ZorvMakeupParams;

/* Largest material image the makeup draws: each side at most
 * ZORV_MAKEUP_MAX_MATERIAL_SIDE pixels and ZORV_MAKEUP_MAX_MATERIAL_PIXELS in
 * all. A larger material, or one that does not decode, skips its draw. */
#define ZORV_MAKEUP_MAX_MATERIAL_SIDE 8192
#define ZORV_MAKEUP_MAX_MATERIAL_PIXELS (1LL << 24)

/* Paints one face of a BGRA image in place: eye shadow (items 6..11), then the
 * eyebrows (0, 1), the eye layers (2..5), the cheeks (12, 13) and the lips,
 * each layer over the earlier ones; then pixels where the hair mask marks
 * hair come back towards the unpainted image. face is one face record (101
 * landmark pairs, 205 ints). hairMask has the image's geometry and stride; the
 * first byte of each pixel is read: 0 or 1 no hair, 2..255 the weight of the
 * unpainted pixel (255: fully restored). stride (at least width * 4) applies
 * to the image and the mask alike.
 * Returns 0 after a completed run (the results of the single layers are not
 * reported); ERR_INVALID_PARAM for a null image, mask or face, a size below
 * 1 x 1 or beyond ZORV_MAX_IMAGE_PIXELS, or a short stride; ERR_OUT_OF_MEMORY
 * when the working copy cannot be allocated. On an error the image is
 * untouched. */
ZORV_API int f_QJ_MakeupFromBuffer(unsigned char *image, int width, int height, int stride, const int *face,
                                   const unsigned char *hairMask, ZorvMakeupParams params);

/* ---- makeup operations --------------------------------------------------- */
/* Material overlays. The material (BGRA, its alpha the coverage) is fitted
 * onto the face by the affine map that sends the material points onto the face
 * points; each image pixel of the fitted area takes a bilinear material
 * sample, blended by blendMode (0 the material value, 1 darken, 2 multiply,
 * 3 overlay, 4 soft light, 5 lighten; other values count as 0), weighted by
 * the material alpha and by strength (0..100, larger values count as 100).
 * Recolouring keeps the material's brightness and takes the chroma of color
 * (red, green, blue). Blue, green and red of the image change; alpha stays.
 * Results: 0 (also, drawing nothing, for strength <= 0 and for collinear
 * points); ERR_INVALID_PARAM for a null color (strength > 0), a null buffer or
 * point list, a point coordinate beyond +-2^24, a size below 1 x 1 or a short
 * stride (image untouched);
 * ERR_OUT_OF_MEMORY (image untouched). */

/* Three point pairs; recolours when keepMaterialColors is false. */
ZORV_API int f_QJ_Makeup_EyeLash(unsigned char *image, int width, int height, int stride, const int *facePoints,
                                 const unsigned char *material, int materialWidth, int materialHeight,
                                 int materialStride, const int *materialPoints, int blendMode, const int *color,
                                 bool keepMaterialColors, int strength);
/* The same as f_QJ_Makeup_EyeLash. */
ZORV_API int f_QJ_Makeup_EyeLine(unsigned char *image, int width, int height, int stride, const int *facePoints,
                                 const unsigned char *material, int materialWidth, int materialHeight,
                                 int materialStride, const int *materialPoints, int blendMode, const int *color,
                                 bool keepMaterialColors, int strength);
/* The same as f_QJ_Makeup_EyeLash. */
ZORV_API int f_QJ_Makeup_Blush(unsigned char *image, int width, int height, int stride, const int *facePoints,
                               const unsigned char *material, int materialWidth, int materialHeight, int materialStride,
                               const int *materialPoints, int blendMode, const int *color, bool keepMaterialColors,
                               int strength);
/* Four point pairs: pixels below the line from face point 0 to face point 2
 * are mapped by the pairs 0, 3, 2, the others by the pairs 0, 1, 2 (which
 * also bound the area). Recolours when recolor is true. */
ZORV_API int f_QJ_Makeup_EyeShadow(unsigned char *image, int width, int height, int stride, const int *facePoints,
                                   const unsigned char *material, int materialWidth, int materialHeight,
                                   int materialStride, const int *materialPoints, int blendMode, const int *color,
                                   bool recolor, int strength);
/* Eyelid: an overlay of three point pairs with a multiply blend in the
 * material's own colours. The int before strength is not read. */
ZORV_API int f_QJ_Makeup_EyeLid(unsigned char *image, int width, int height, int stride, const int *facePoints,
                                const unsigned char *material, int materialWidth, int materialHeight,
                                int materialStride, const int *materialPoints, int unused, int strength);

/* Iris: irisPoints are four rim points in order around the iris, then its
 * centre. The material spans the circle of radius r around the centre (r =
 * radius, or a quarter of the distance of rim points 0 and 2 when radius is
 * negative) and is painted inside both the circle and the smooth outline
 * through the rim points, faded towards the rim. colorMode 0 recolours the
 * material to color, 1 keeps the photo's brightness with the material's
 * chroma, other values paste the material's colours. blendMode and strength
 * as for the overlays. The int before blendMode is not read. Results as for
 * the overlays. */
ZORV_API int f_QJ_Makeup_BeautyIris(unsigned char *image, int width, int height, int stride, const int *irisPoints,
                                    const unsigned char *material, int materialWidth, int materialHeight,
                                    int materialStride, int unused, int blendMode, int radius, const int *color,
                                    int colorMode, int strength);

/* Brings back hair in front of the makeup: pixel (x, y) of image takes the
 * unpainted pixel with the weight of the mask pixel (x * maskWidth / width,
 * y * maskHeight / height) (first byte; 0 or 1 no hair, 255 full weight).
 * image and unpainted are tight BGRA (rows of width * 4 bytes); the int after
 * height is not read. Alpha stays. Returns 0 (also, doing nothing, for a null
 * mask or an empty image); ERR_INVALID_PARAM for a null image or unpainted
 * copy, an empty mask or a mask stride below maskWidth * 4. */
ZORV_API int f_QJ_Makeup_HairRecovery(unsigned char *image, const unsigned char *unpainted, int width, int height,
                                      int unused, const unsigned char *mask, int maskWidth, int maskHeight,
                                      int maskStride);

/* Lip colouring: tints the upper and the lower lip of a face record (205
 * ints) towards upperColor and lowerColor (red, green, blue) relative to the
 * local mean colour, by strength (0..100), and adds a highlight of
 * highlightStrength (0..100). An open mouth (facing inner lip points more
 * than 15 apart) keeps its inner mouth (P75, P88..P90, P81, P92..P94)
 * uncoloured. Returns 0 (also, doing nothing, for strength
 * <= 0); ERR_INVALID_PARAM for a null buffer, face or colour, a lip landmark
 * (75..94) beyond +-2^24, a size below 1 x 1 or a short stride;
 * ERR_OUT_OF_MEMORY; or the status of the mask blur.
 * The image is untouched unless 0 is returned. */
ZORV_API int f_QJ_Makeup_ColorLips(unsigned char *image, int width, int height, int stride, const int *face,
                                   const int *upperColor, const int *lowerColor, int strength, int highlightStrength);

/* ---- warps: thin-plate spline, moving least squares, eyebrow ------------- */
/* Integer point, x (column) then y (row). */
typedef struct Point_2i {
  int x;
  int y;
} Point_2i;

/* Direction of a spline mapping: TPS_FORWARD maps the first point set's space
 * onto the second's, TPS_BACK the other way. */
typedef enum TPS_INTERPOLATION { TPS_FORWARD = 0, TPS_BACK = 1 } TPS_INTERPOLATION;

/* Largest canvas the spline image operations accept: each side at most
 * ZORV_TPS_MAX_CANVAS_SIDE pixels and ZORV_TPS_MAX_CANVAS_PIXELS in all. */
#define ZORV_TPS_MAX_CANVAS_SIDE 16384
#define ZORV_TPS_MAX_CANVAS_PIXELS (1LL << 26)

/* Similarity moving-least-squares warp of a BGRA buffer, evaluated at the nodes
 * of a grid of gridSize pixels (values below 1 count as 1) and interpolated
 * bilinearly between them; the source is sampled bilinearly. The content at
 * pointsA[k] (source) lands at pointsB[k] (destination); points are n
 * interleaved (x, y) pairs. alpha scales the displacement (0: none, 1: full);
 * preScale != 0 scales list A by the square root of the ratio of the two
 * lists' bounding-box areas. Every byte of every destination pixel is written.
 * Returns 0; ERR_INVALID_PARAM for a null buffer, a source smaller than 1 x 1,
 * a stride below width * 4, a negative n, null points with n > 0 or a
 * non-finite alpha (the destination is then untouched); ERR_OUT_OF_MEMORY.
 * An empty destination is not an error: nothing is written. */
ZORV_API int f_TMLSImagewarpping(const unsigned char *source, int sourceWidth, int sourceHeight, int sourceStride,
                                 unsigned char *destination, int destinationWidth, int destinationHeight,
                                 int destinationStride, const int *pointsA, const int *pointsB, int n, double alpha,
                                 int preScale, int gridSize);

/* Puts a brow material (BGRA, its alpha shapes the brow) onto one eyebrow of
 * the image in place. imageInfo and materialInfo are (width, height, stride).
 * browOutline: 10 face points (ends 0 and 5, points i and 10 - i facing each
 * other); materialKeyPoints: 18 material points, 0..9 the material brow's
 * outline in the same order; faceAnchors / materialAnchors: anchorCount
 * matching points (at least 3, at most 64, no two alike, not all on one line)
 * that fit the material onto the face by a thin-plate spline. The photo's brow
 * region is reshaped towards the material outline, then the bent material is
 * multiplied on, weighted by its alpha and strength (0..128, larger values
 * count as 128; 128 is full weight). recolor recolours the material to color
 * (red, green, blue) first.
 * Returns 0 (also, doing nothing, for strength <= 0); ERR_INVALID_PARAM for a
 * null color, a null buffer or point list, a bad size or stride, a bad anchor
 * set or a spline whose canvas would be too large: the image is then
 * untouched. ERR_OUT_OF_MEMORY when the work buffers cannot be allocated. */
ZORV_API int f_QJ_Makeup_EyeBrow(unsigned char *image, const int *imageInfo, const unsigned char *material,
                                 const int *materialInfo, const int *browOutline, const int *materialKeyPoints,
                                 const int *faceAnchors, const int *materialAnchors, int anchorCount, int strength,
                                 const int *color, bool recolor);

#ifdef __cplusplus
} /* extern "C" */
#include <vector>

/*
 * Thin-plate spline between two point sets of equal length n. The forward
 * direction maps the first set's space onto the second's, the back direction
 * the other way. Coefficient arrays are (n + 3) rows of 2 floats, owned by the
 * caller (2n + 6 floats): column 0 gives the output y, column 1 the output x;
 * rows 0..n-1 weigh the radial terms, row n is the constant, rows n + 1 and
 * n + 2 the factors of the input y and x. Mapped coordinates are rounded half
 * up (floor of value + 0.5), negative ones alike.
 *
 * The coefficient solves need at least 3 points per set, no two points of a
 * set alike and not all on one line; otherwise, or when the solve is singular
 * or yields non-finite values, they return ERR_INVALID_PARAM and zero the
 * coefficients (every point then maps to (0, 0)).
 *
 * Methods that need working memory throw std::bad_alloc when it cannot be
 * had (the C exports answer ERR_OUT_OF_MEMORY instead).
 */
class ZORV_API CThinPlateSpline {
 public:
  /* Both sets empty, canvas origin (0, 0). */
  CThinPlateSpline();
  /* Copies both sets when their lengths are equal; otherwise both stay empty. */
  CThinPlateSpline(const std::vector<Point_2i> &first, const std::vector<Point_2i> &second);
  ~CThinPlateSpline();

  /* Radial basis U = r^2 ln r^2 of the two points (0 for equal points). */
  double fktU(const Point_2i &p, const Point_2i &q) const;
  /* Solves the spline for the direction (centres: the first set forward, the
   * second back) with lambda on the kernel diagonal. 0 or ERR_INVALID_PARAM. */
  int ComputeSplineCoeffs(const std::vector<Point_2i> &first, const std::vector<Point_2i> &second, float lambda,
                          float *coefficients, TPS_INTERPOLATION direction) const;
  Point_2i Interpolate_Forward_(const Point_2i &point, const float *coefficients, int rows, int rowLength) const;
  Point_2i Interpolate_Back_(const Point_2i &point, const float *coefficients, int rows, int rowLength) const;
  Point_2i Interpolate(const Point_2i &point, TPS_INTERPOLATION direction, const float *coefficients, int rows,
                       int rowLength) const;
  /* Bounding box of the mapped frame of a sourceSize (width, height) image:
   * canvasSize = (max x - min x, max y - min y); the canvas origin becomes
   * (min x, min y). 0, or ERR_INVALID_PARAM (canvas (0, 0), origin (0, 0))
   * when the canvas exceeds the limits above. */
  int CalcImageWH(const int *sourceSize, int *canvasSize, TPS_INTERPOLATION direction, const float *coefficients,
                  int rows, int rowLength);
  /* Forward canvas with lambda (coefficients in a scratch array). */
  int _CalcImageWH(const int *sourceSize, int *canvasSize, float lambda);
  /* Back coefficients into the caller's array and the forward canvas. On
   * failure canvasSize is (0, 0) and the coefficients are zero. */
  int _ComputeImageCoeffs(const int *sourceSize, int *canvasSize, float lambda, float *coefficients, int rows = 0,
                          int rowLength = 0);
  /* Fills a destination canvas (width, height, stride) by nearest-pixel back
   * mapping from the canvas origin; pixels mapped outside the source
   * (width, height, stride) become 0, 0, 0, 0. */
  void _WarpImage(const unsigned char *source, const int *sourceInfo, unsigned char *destination,
                  const int *destinationInfo, const float *coefficients, int rows = 0, int rowLength = 0) const;
  /* Maps count interleaved points forward (lambda 0.01) and clamps them to
   * 0..width-1, 0..height-1 of size. 0 or ERR_INVALID_PARAM. */
  int getPointValue(const int *size, const int *pointsIn, int *pointsOut, int count) const;
  /* Per-pixel integer maps of a width x height grid from the canvas origin. */
  void ComputeMapsInt(int *mapX, int *mapY, int width, int height, TPS_INTERPOLATION direction,
                      const float *coefficients, int rows, int rowLength) const;
  void ReMapInt(const unsigned char *source, int sourceWidth, int sourceHeight, int sourceStride,
                unsigned char *destination, int width, int height, int destinationStride, const int *mapX,
                const int *mapY) const;
  /* Same-size warp of a whole image in the given direction. */
  int WarpImage(const unsigned char *source, int width, int height, int sourceStride, unsigned char *destination,
                int destinationStride, float lambda, TPS_INTERPOLATION direction);

  /* Row-major float matrix helpers. */
  void MatMultiply(const float *left, const float *right, float *product, int m, int k, int p) const;
  void MatTranspose(const float *src, float *dst, int unused, int columns, int rows) const;
  void MatROICopy(float *dst, int dstRows, int dstColumns, const float *src, const int *rect) const;
  void MatSetIdentity(float *m, int rows, int columns) const;
  /* Solves a * x = b in place by LU with partial pivoting (steps in bytes, b
   * has m columns): the sign of the row permutation, 0 for a singular a (then
   * a and b are partly reduced), 1 for n < 1. */
  int MatLUImpl(float *a, int aStep, int n, float *b, int bStep, int m) const;
  /* dst = inverse of src; 0, or ERR_INVALID_PARAM when n != m or src is singular. */
  int MatInvert(const float *src, float *dst, int n, int m) const;

  int canvasOriginX() const;
  int canvasOriginY() const;

 private:
  int m_originX = 0;
  int m_originY = 0;
  std::vector<Point_2i> m_first;
  std::vector<Point_2i> m_second;
};

extern "C" {
#endif

#ifdef __cplusplus
}
#endif

#endif /* ZORV_MAKEUP_H */
