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
/* (makeup entry: begin) */
/* (makeup entry: end) */

/* ---- makeup operations --------------------------------------------------- */
/* (makeup operations: begin) */
/* (makeup operations: end) */

/* ---- warps: thin-plate spline, moving least squares, eyebrow ------------- */
/* (warps: begin) */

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
ZORV_API int f_TMLSImagewarpping(const unsigned char *source, int sourceWidth, int sourceHeight, int sourceStride, unsigned char *destination, int destinationWidth, int destinationHeight, int destinationStride, const int *pointsA, const int *pointsB, int n, double alpha, int preScale, int gridSize);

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
ZORV_API int f_QJ_Makeup_EyeBrow(unsigned char *image, const int *imageInfo, const unsigned char *material, const int *materialInfo, const int *browOutline, const int *materialKeyPoints, const int *faceAnchors, const int *materialAnchors, int anchorCount, int strength, const int *color, bool recolor);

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
  int ComputeSplineCoeffs(const std::vector<Point_2i> &first, const std::vector<Point_2i> &second, float lambda, float *coefficients, TPS_INTERPOLATION direction) const;
  Point_2i Interpolate_Forward_(const Point_2i &point, const float *coefficients, int rows, int rowLength) const;
  Point_2i Interpolate_Back_(const Point_2i &point, const float *coefficients, int rows, int rowLength) const;
  Point_2i Interpolate(const Point_2i &point, TPS_INTERPOLATION direction, const float *coefficients, int rows, int rowLength) const;
  /* Bounding box of the mapped frame of a sourceSize (width, height) image:
   * canvasSize = (max x - min x, max y - min y); the canvas origin becomes
   * (min x, min y). 0, or ERR_INVALID_PARAM (canvas (0, 0), origin (0, 0))
   * when the canvas exceeds the limits above. */
  int CalcImageWH(const int *sourceSize, int *canvasSize, TPS_INTERPOLATION direction, const float *coefficients, int rows, int rowLength);
  /* Forward canvas with lambda (coefficients in a scratch array). */
  int _CalcImageWH(const int *sourceSize, int *canvasSize, float lambda);
  /* Back coefficients into the caller's array and the forward canvas. On
   * failure canvasSize is (0, 0) and the coefficients are zero. */
  int _ComputeImageCoeffs(const int *sourceSize, int *canvasSize, float lambda, float *coefficients, int rows = 0, int rowLength = 0);
  /* Fills a destination canvas (width, height, stride) by nearest-pixel back
   * mapping from the canvas origin; pixels mapped outside the source
   * (width, height, stride) become 0, 0, 0, 0. */
  void _WarpImage(const unsigned char *source, const int *sourceInfo, unsigned char *destination, const int *destinationInfo, const float *coefficients, int rows = 0, int rowLength = 0) const;
  /* Maps count interleaved points forward (lambda 0.01) and clamps them to
   * 0..width-1, 0..height-1 of size. 0 or ERR_INVALID_PARAM. */
  int getPointValue(const int *size, const int *pointsIn, int *pointsOut, int count) const;
  /* Per-pixel integer maps of a width x height grid from the canvas origin. */
  void ComputeMapsInt(int *mapX, int *mapY, int width, int height, TPS_INTERPOLATION direction, const float *coefficients, int rows, int rowLength) const;
  void ReMapInt(const unsigned char *source, int sourceWidth, int sourceHeight, int sourceStride, unsigned char *destination, int width, int height, int destinationStride, const int *mapX, const int *mapY) const;
  /* Same-size warp of a whole image in the given direction. */
  int WarpImage(const unsigned char *source, int width, int height, int sourceStride, unsigned char *destination, int destinationStride, float lambda, TPS_INTERPOLATION direction);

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

/* (warps: end) */

#ifdef __cplusplus
}
#endif

#endif /* ZORV_MAKEUP_H */
