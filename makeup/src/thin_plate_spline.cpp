// Thin-plate spline between two point sets: coefficient solve, point mapping,
// canvas of a warped frame and nearest-pixel image warps.
#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "ZorvMakeup.h"
#include "overlay_core.h"

namespace {

// Radial basis r^2 ln r^2 of a squared distance.
inline double radial(double r2) { return r2 == 0.0 ? 0.0 : r2 * std::log(r2); }

// Rounds half up: floor(v + 0.5), so that negative coordinates round like
// positive ones (truncating v + 0.5 toward zero would carry an exact -4 to -3).
// Values far outside the int range (from a wild spline) are pinned well
// inside it, so the conversion stays defined and the canvas check can refuse
// them.
inline int roundCoordinate(double v) {
  constexpr double kLimit = 1 << 30;
  v = std::floor(v + 0.5);
  // Written as a negated comparison because a comparison with NaN is false; v <= -kLimit would let
  // NaN through to the cast.
  if (!(v > -kLimit)) return -(1 << 30);  // also NaN
  if (v > kLimit) return 1 << 30;
  return static_cast<int>(v);
}

// True when no two points are alike and not all lie on one line.
bool spansPlane(const std::vector<Point_2i> &p) {
  // With lambda 0, two equal points would give two equal rows in the spline matrix, which then has
  // no inverse.
  const size_t n = p.size();
  for (size_t i = 0; i < n; ++i)
    for (size_t j = i + 1; j < n; ++j)
      if (p[i].x == p[j].x && p[i].y == p[j].y) return false;
  // Equal points were refused above, so p[0] to p[1] is a real direction and a zero cross product
  // means p[k] lies on that line. For (0,0), (2,2), (3,4) it is 2 * 4 - 2 * 3 = 2, so they span
  // the plane. Fewer than three points skip the loop and give false.
  for (size_t k = 2; k < n; ++k) {
    // Differences of two ints need 33 bits and their products can pass the int64 range, hence the
    // 128-bit type.
    const __int128 ux = int64_t{p[1].x} - p[0].x, uy = int64_t{p[1].y} - p[0].y;
    const __int128 vx = int64_t{p[k].x} - p[0].x, vy = int64_t{p[k].y} - p[0].y;
    if (ux * vy - uy * vx != 0) return true;
  }
  return false;
}

// The spline's radial centres as doubles, for the per-pixel loops.
struct Centres {
  // x[k] and y[k] belong to the coefficient pair at w[2k], w[2k + 1], so the order of the points
  // must stay that of the solve.
  std::vector<double> x, y;
  explicit Centres(const std::vector<Point_2i> &p) : x(p.size()), y(p.size()) {
    for (size_t k = 0; k < p.size(); ++k) {
      x[k] = p[k].x;
      y[k] = p[k].y;
    }
  }
};

// Maps (px, py) with the coefficients w of centres c: *ox, *oy before rounding.
inline void mapDouble(const Centres &c, const float *w, double px, double py, double *ox, double *oy) {
  // w holds 2n + 6 floats as rows of (y, x): n radial weights, then the constant, the factor of py
  // and the factor of px. With zero weights and a tail of 0, 0, 1, 0, 0, 1 the point maps onto
  // itself.
  const size_t n = c.x.size();
  double sy = 0.0, sx = 0.0;
  for (size_t k = 0; k < n; ++k) {
    const double dx = px - c.x[k], dy = py - c.y[k];
    const double u = radial(dx * dx + dy * dy);
    sy += static_cast<double>(w[2 * k]) * u;
    sx += static_cast<double>(w[2 * k + 1]) * u;
  }
  const float *a = w + 2 * n;
  *oy = static_cast<double>(a[0]) + static_cast<double>(a[2]) * py + static_cast<double>(a[4]) * px + sy;
  *ox = static_cast<double>(a[1]) + static_cast<double>(a[3]) * py + static_cast<double>(a[5]) * px + sx;
}

// Takes centres already converted, for loops over many points; the overload below builds them,
// with two allocations, on each call.
inline Point_2i mapPoint(const Point_2i &point, const Centres &c, const float *coefficients) {
  double x, y;
  mapDouble(c, coefficients, point.x, point.y, &x, &y);
  return Point_2i{roundCoordinate(x), roundCoordinate(y)};
}

inline Point_2i mapPoint(const Point_2i &point, const std::vector<Point_2i> &centres, const float *coefficients) {
  return mapPoint(point, Centres(centres), coefficients);
}

// Nearest-pixel back warp shared by _WarpImage and WarpImage: destination
// pixel (j, i) samples the source where (originX + j, originY + i) maps.
void warpNearest(const Centres &c, const float *w, int originX, int originY, const unsigned char *src, int sw, int sh,
                 int64_t sstride, unsigned char *dst, int dw, int dh, int64_t dstride) {
  for (int i = 0; i < dh; ++i) {
    unsigned char *out = dst + i * dstride;
    // The sum is taken in 64 bits so that a large origin plus the row number cannot overflow an
    // int.
    const double py = static_cast<double>(int64_t{originY} + i);
    for (int j = 0; j < dw; ++j) {
      double fx, fy;
      mapDouble(c, w, static_cast<double>(int64_t{originX} + j), py, &fx, &fy);
      const int sx = roundCoordinate(fx), sy = roundCoordinate(fy);
      // Pixels that map outside the source are cleared to zero, alpha included, so the whole
      // destination rectangle gets written and old content does not show through.
      if (sx >= 0 && sx < sw && sy >= 0 && sy < sh)
        std::memcpy(out + 4 * j, src + sy * sstride + 4 * int64_t{sx}, 4);
      else
        std::memset(out + 4 * j, 0, 4);
    }
  }
}

// Solved coefficients smaller than this in magnitude are set to zero.
constexpr float kSmallCoefficient = 1e-6f;
// The lambda getPointValue solves with; the image calls take theirs from the caller.
constexpr float kPointLambda = 0.01f;

}  // namespace

CThinPlateSpline::CThinPlateSpline() = default;

// Lists of different length leave both members empty, and ComputeSplineCoeffs later refuses them
// for having fewer than three points.
CThinPlateSpline::CThinPlateSpline(const std::vector<Point_2i> &first, const std::vector<Point_2i> &second) {
  if (first.size() != second.size()) return;
  m_first = first;
  m_second = second;
}

CThinPlateSpline::~CThinPlateSpline() = default;

// The origin is the canvas's top left corner in mapped coordinates. CalcImageWH sets it, and the
// warps and ComputeMapsInt add it to their pixel positions.
int CThinPlateSpline::canvasOriginX() const { return m_originX; }
int CThinPlateSpline::canvasOriginY() const { return m_originY; }

// Subtracts in double, so far apart int coordinates cannot overflow. Points (0,0) and (3,4) give
// 25 ln 25, about 80.47.
double CThinPlateSpline::fktU(const Point_2i &p, const Point_2i &q) const {
  const double dx = static_cast<double>(p.x) - q.x, dy = static_cast<double>(p.y) - q.y;
  return radial(dx * dx + dy * dy);
}

// Solves L * coefficients = Y, where L comes from the centres q and Y from the targets t. Forward
// takes first as centres, any other direction second, and the result must be evaluated with those
// same centres. The buffer needs 2n + 6 floats.
int CThinPlateSpline::ComputeSplineCoeffs(const std::vector<Point_2i> &first, const std::vector<Point_2i> &second,
                                          float lambda, float *coefficients, TPS_INTERPOLATION direction) const {
  if (!coefficients) return ERR_INVALID_PARAM;
  const bool forward = direction == TPS_FORWARD;
  const std::vector<Point_2i> &q = forward ? first : second;
  const std::vector<Point_2i> &t = forward ? second : first;
  const size_t n = std::min(q.size(), t.size());
  const size_t cols = 2 * n + 6;
  // Cleared before the checks, so the refusals below leave zeros rather than stale coefficients.
  std::fill(coefficients, coefficients + cols, 0.0f);
  if (q.size() != t.size() || n < 3 || !std::isfinite(lambda) || !spansPlane(q)) return ERR_INVALID_PARAM;

  // One row per point plus three for the affine part. The bottom right 3 x 3 block stays zero.
  const size_t s = n + 3;
  std::vector<float> L(s * s, 0.0f), inv(s * s), Y(s * 2, 0.0f);
  for (size_t i = 0; i < n; ++i) {
    // At centre i the spline yields the target minus lambda times that centre's weight, so lambda
    // 0 passes through the targets, up to rounding.
    for (size_t j = 0; j < n; ++j) L[i * s + j] = i == j ? lambda : static_cast<float>(fktU(q[i], q[j]));
    L[i * s + n] = 1.0f;
    L[i * s + n + 1] = static_cast<float>(q[i].y);
    L[i * s + n + 2] = static_cast<float>(q[i].x);
    // The last three rows make the radial weights sum to zero, also when multiplied by y or by x.
    // That is why the last three rows of Y stay zero.
    L[n * s + i] = 1.0f;
    L[(n + 1) * s + i] = static_cast<float>(q[i].y);
    L[(n + 2) * s + i] = static_cast<float>(q[i].x);
    // y goes before x, the order in which mapDouble reads the coefficients.
    Y[2 * i] = static_cast<float>(t[i].y);
    Y[2 * i + 1] = static_cast<float>(t[i].x);
  }
  if (MatInvert(L.data(), inv.data(), static_cast<int>(s), static_cast<int>(s)) != 0) return ERR_INVALID_PARAM;
  MatMultiply(inv.data(), Y.data(), coefficients, static_cast<int>(s), static_cast<int>(s), 2);
  for (size_t k = 0; k < cols; ++k) {
    // A nearly singular system can overflow float; the whole set is then dropped, since a partly
    // zeroed one would still map points.
    if (!std::isfinite(coefficients[k])) {
      std::fill(coefficients, coefficients + cols, 0.0f);
      return ERR_INVALID_PARAM;
    }
    if (coefficients[k] > -kSmallCoefficient && coefficients[k] < kSmallCoefficient) coefficients[k] = 0.0f;
  }
  return 0;
}

// Fits coefficients solved with TPS_FORWARD, whose centres are m_first. The trailing ints are
// ignored.
Point_2i CThinPlateSpline::Interpolate_Forward_(const Point_2i &point, const float *coefficients, int, int) const {
  return mapPoint(point, m_first, coefficients);
}

// The counterpart for back coefficients, whose centres are m_second.
Point_2i CThinPlateSpline::Interpolate_Back_(const Point_2i &point, const float *coefficients, int, int) const {
  return mapPoint(point, m_second, coefficients);
}

Point_2i CThinPlateSpline::Interpolate(const Point_2i &point, TPS_INTERPOLATION direction, const float *coefficients,
                                       int rows, int rowLength) const {
  return direction != TPS_FORWARD ? Interpolate_Back_(point, coefficients, rows, rowLength)
                                  : Interpolate_Forward_(point, coefficients, rows, rowLength);
}

int CThinPlateSpline::CalcImageWH(const int *sourceSize, int *canvasSize, TPS_INTERPOLATION direction,
                                  const float *coefficients, int rows, int rowLength) {
  if (!sourceSize || !canvasSize || !coefficients) return ERR_INVALID_PARAM;
  const int w = sourceSize[0], h = sourceSize[1];
  // Corners and edge midpoints, with w and h themselves as the far edges. A 100 x 50 source gives
  // midpoints such as (50, 0) and (100, 25).
  const Point_2i frame[8] = {{0, 0}, {w, 0}, {0, h}, {w, h}, {0, h >> 1}, {w, h >> 1}, {w >> 1, 0}, {w >> 1, h}};
  // roundCoordinate pins at plus or minus 2^30, so a span can reach 2^31, one more than an int
  // holds.
  int64_t minX = INT64_MAX, minY = INT64_MAX, maxX = INT64_MIN, maxY = INT64_MIN;
  for (const Point_2i &p : frame) {
    const Point_2i m = Interpolate(p, direction, coefficients, rows, rowLength);
    minX = std::min<int64_t>(minX, m.x);
    maxX = std::max<int64_t>(maxX, m.x);
    minY = std::min<int64_t>(minY, m.y);
    maxY = std::max<int64_t>(maxY, m.y);
  }
  // Mapped x from -10 to 110 gives width 120 and origin -10. Spans stay within 2^31, so the
  // product below fits in 64 bits.
  const int64_t cw = maxX - minX, ch = maxY - minY;
  if (cw > ZORV_TPS_MAX_CANVAS_SIDE || ch > ZORV_TPS_MAX_CANVAS_SIDE || cw * ch > ZORV_TPS_MAX_CANVAS_PIXELS) {
    canvasSize[0] = canvasSize[1] = 0;
    m_originX = m_originY = 0;
    return ERR_INVALID_PARAM;
  }
  canvasSize[0] = static_cast<int>(cw);
  canvasSize[1] = static_cast<int>(ch);
  m_originX = static_cast<int>(minX);
  m_originY = static_cast<int>(minY);
  return 0;
}

int CThinPlateSpline::_CalcImageWH(const int *sourceSize, int *canvasSize, float lambda) {
  if (!canvasSize) return ERR_INVALID_PARAM;
  std::vector<float> forward(2 * m_first.size() + 6);
  const int rows = static_cast<int>(m_first.size()) + 3;
  const int rc = ComputeSplineCoeffs(m_first, m_second, lambda, forward.data(), TPS_FORWARD);
  // Runs even when the solve failed: with the zeroed coefficients the frame maps to (0, 0), which
  // resets the origin left by an earlier canvas. The solve's error is reported afterwards.
  const int rcCanvas = CalcImageWH(sourceSize, canvasSize, TPS_FORWARD, forward.data(), rows, 2);
  if (rc != 0) {
    canvasSize[0] = canvasSize[1] = 0;
    return rc;
  }
  return rcCanvas;
}

int CThinPlateSpline::_ComputeImageCoeffs(const int *sourceSize, int *canvasSize, float lambda, float *coefficients,
                                          int, int) {
  if (!coefficients || !canvasSize) return ERR_INVALID_PARAM;
  // The two directions are solved for different uses: back coefficients take canvas pixels to the
  // source, while the forward ones inside _CalcImageWH find how large the canvas must be. If
  // either fails, both outputs are cleared together.
  const int rcBack = ComputeSplineCoeffs(m_first, m_second, lambda, coefficients, TPS_BACK);
  const int rcCanvas = _CalcImageWH(sourceSize, canvasSize, lambda);
  if (rcBack == 0 && rcCanvas == 0) return 0;
  canvasSize[0] = canvasSize[1] = 0;
  std::fill(coefficients, coefficients + 2 * m_second.size() + 6, 0.0f);
  return ERR_INVALID_PARAM;
}

void CThinPlateSpline::_WarpImage(const unsigned char *source, const int *sourceInfo, unsigned char *destination,
                                  const int *destinationInfo, const float *coefficients, int, int) const {
  if (!source || !destination || !coefficients || !zorv::makeup::validInfo(sourceInfo) ||
      !zorv::makeup::validInfo(destinationInfo))
    return;
  // Needs back coefficients, as the centres are m_second, and the origin from the canvas call that
  // sized the destination.
  warpNearest(Centres(m_second), coefficients, m_originX, m_originY, source, sourceInfo[0], sourceInfo[1],
              sourceInfo[2], destination, destinationInfo[0], destinationInfo[1], destinationInfo[2]);
}

int CThinPlateSpline::getPointValue(const int *size, const int *pointsIn, int *pointsOut, int count) const {
  // A count of 0 is accepted with null point arrays.
  if (!size || count < 0 || (count > 0 && (!pointsIn || !pointsOut))) return ERR_INVALID_PARAM;
  std::vector<float> forward(2 * m_first.size() + 6);
  const int rc = ComputeSplineCoeffs(m_first, m_second, kPointLambda, forward.data(), TPS_FORWARD);
  if (rc != 0) return rc;
  // At least 0, because std::clamp requires its lower bound not to exceed the upper one. With
  // width 640 a point mapped to x = 700 ends at 639.
  const int maxX = std::max(size[0] - 1, 0), maxY = std::max(size[1] - 1, 0);
  const Centres centres(m_first);
  for (int k = 0; k < count; ++k) {
    // Both inputs of a pair are read before its outputs are written, so pointsIn and pointsOut may
    // be the same array.
    const Point_2i m = mapPoint(Point_2i{pointsIn[2 * k], pointsIn[2 * k + 1]}, centres, forward.data());
    pointsOut[2 * k] = std::clamp(m.x, 0, maxX);
    pointsOut[2 * k + 1] = std::clamp(m.y, 0, maxY);
  }
  return 0;
}

void CThinPlateSpline::ComputeMapsInt(int *mapX, int *mapY, int width, int height, TPS_INTERPOLATION direction,
                                      const float *coefficients, int, int) const {
  if (!mapX || !mapY || !coefficients || (direction != TPS_FORWARD && direction != TPS_BACK)) return;
  // Centres must match the direction the coefficients were solved for; nothing here can detect a
  // mix-up.
  const Centres c(direction == TPS_FORWARD ? m_first : m_second);
  for (int i = 0; i < height; ++i)
    for (int j = 0; j < width; ++j) {
      double fx, fy;
      mapDouble(c, coefficients, static_cast<double>(int64_t{m_originX} + j),
                static_cast<double>(int64_t{m_originY} + i), &fx, &fy);
      // Maps are packed rows of width ints without padding, the layout ReMapInt reads, so both
      // calls need the same width.
      const size_t at = static_cast<size_t>(i) * width + j;
      mapX[at] = roundCoordinate(fx);
      mapY[at] = roundCoordinate(fy);
    }
}

void CThinPlateSpline::ReMapInt(const unsigned char *source, int sourceWidth, int sourceHeight, int sourceStride,
                                unsigned char *destination, int width, int height, int destinationStride,
                                const int *mapX, const int *mapY) const {
  // A negative width would turn into a huge size_t in the index below; a height of 0 or less just
  // skips the loop.
  if (!source || !destination || !mapX || !mapY || width <= 0) return;
  for (int i = 0; i < height; ++i) {
    unsigned char *out = destination + int64_t{i} * destinationStride;
    for (int j = 0; j < width; ++j) {
      const size_t at = static_cast<size_t>(i) * width + j;
      const int sx = mapX[at], sy = mapY[at];
      if (sx >= 0 && sx < sourceWidth && sy >= 0 && sy < sourceHeight)
        std::memcpy(out + 4 * j, source + int64_t{sy} * sourceStride + 4 * int64_t{sx}, 4);
      else
        std::memset(out + 4 * j, 0, 4);
    }
  }
}

int CThinPlateSpline::WarpImage(const unsigned char *source, int width, int height, int sourceStride,
                                unsigned char *destination, int destinationStride, float lambda,
                                TPS_INTERPOLATION direction) {
  const int info[3] = {width, height, sourceStride};
  const int dstInfo[3] = {width, height, destinationStride};
  if (!source || !destination || !zorv::makeup::validInfo(info) || !zorv::makeup::validInfo(dstInfo))
    return ERR_INVALID_PARAM;
  // Must choose as ComputeSplineCoeffs does, or the weights would be paired with the wrong points.
  const std::vector<Point_2i> &centres = direction == TPS_FORWARD ? m_first : m_second;
  std::vector<float> w(2 * centres.size() + 6);
  // A failed solve returns before the destination is touched. On success the origin of the last
  // canvas call still shifts the sampled positions.
  const int rc = ComputeSplineCoeffs(m_first, m_second, lambda, w.data(), direction);
  if (rc != 0) return rc;
  // The maps of the whole frame are produced and consumed pixel by pixel, so
  // no width x height map arrays are needed.
  warpNearest(Centres(centres), w.data(), m_originX, m_originY, source, width, height, sourceStride, destination, width,
              height, destinationStride);
  return 0;
}

// Row-major m x k times k x p. product must not overlap the inputs, which are still read after its
// first elements are written.
void CThinPlateSpline::MatMultiply(const float *left, const float *right, float *product, int m, int k, int p) const {
  if (m <= 0 || p <= 0) return;
  for (int i = 0; i < m; ++i)
    for (int j = 0; j < p; ++j) {
      float s = 0.0f;
      for (int t = 0; t < k; ++t) s += left[i * k + t] * right[t * p + j];
      product[i * p + j] = s;
    }
}

void CThinPlateSpline::MatTranspose(const float *src, float *dst, int, int columns, int rows) const {
  if (columns <= 0 || rows <= 0) return;
  // src has rows x columns elements, dst columns x rows. In a 2 x 3 source, row 0 column 1 moves
  // from index 1 to index 2.
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < columns; ++c) dst[c * rows + r] = src[r * columns + c];
}

void CThinPlateSpline::MatROICopy(float *dst, int dstRows, int dstColumns, const float *src, const int *rect) const {
  const int x = rect[0], y = rect[1], w = rect[2], h = rect[3];
  // A rectangle not wholly inside dst copies nothing; the sums are 64-bit so that large values
  // cannot wrap past the test. src is packed, w floats a row.
  if (x < 0 || y < 0 || w < 1 || h < 1 || int64_t{x} + w > dstColumns || int64_t{y} + h > dstRows) return;
  for (int r = 0; r < h; ++r) std::memcpy(dst + (y + r) * dstColumns + x, src + r * w, sizeof(float) * w);
}

void CThinPlateSpline::MatSetIdentity(float *m, int rows, int columns) const {
  if (rows <= 0 || columns <= 0) return;
  std::fill(m, m + static_cast<size_t>(rows) * columns, 0.0f);
  // On a non-square matrix the ones stop at the shorter side.
  for (int i = 0; i < rows && i < columns; ++i) m[i * columns + i] = 1.0f;
}

// Gaussian elimination that overwrites a and turns b into the solution of a x = b. Returns 0 when
// no usable pivot is found, otherwise 1 or -1 by the parity of row swaps. Steps are in bytes.
int CThinPlateSpline::MatLUImpl(float *a, int aStep, int n, float *b, int bStep, int m) const {
  if (n < 1) return 1;
  const int as = aStep / static_cast<int>(sizeof(float)), bs = bStep / static_cast<int>(sizeof(float));
  int sign = 1;
  for (int i = 0; i < n; ++i) {
    int k = i;
    // Takes the largest remaining entry of the column as pivot. The spline matrix needs this: with
    // lambda 0 its diagonal is zero, though it can be solved.
    for (int j = i + 1; j < n; ++j)
      if (std::fabs(a[j * as + i]) > std::fabs(a[k * as + i])) k = j;
    if (std::fabs(a[k * as + i]) < FLT_EPSILON) return 0;
    if (k != i) {
      // Starts at column i because the entries to its left are not read again.
      for (int j = i; j < n; ++j) std::swap(a[i * as + j], a[k * as + j]);
      for (int j = 0; j < m; ++j) std::swap(b[i * bs + j], b[k * bs + j]);
      sign = -sign;
    }
    // The negated reciprocal lets rows be added: pivot 2 over an entry 4 gives d = -0.5 and alpha
    // = -2. Column i below the pivot is not zeroed, as back substitution reads just the upper
    // triangle.
    const float d = -1.0f / a[i * as + i];
    for (int j = i + 1; j < n; ++j) {
      const float alpha = a[j * as + i] * d;
      for (int c = i + 1; c < n; ++c) a[j * as + c] += alpha * a[i * as + c];
      for (int c = 0; c < m; ++c) b[j * bs + c] += alpha * b[i * bs + c];
    }
  }
  // From the last row up, since each row needs the solutions of the rows below it.
  for (int i = n - 1; i >= 0; --i)
    for (int j = 0; j < m; ++j) {
      float s = b[i * bs + j];
      for (int k = i + 1; k < n; ++k) s -= a[i * as + k] * b[k * bs + j];
      b[i * bs + j] = s / a[i * as + i];
    }
  return sign;
}

int CThinPlateSpline::MatInvert(const float *src, float *dst, int n, int m) const {
  if (n != m || n < 1 || !src || !dst) return ERR_INVALID_PARAM;
  // Elimination destroys its input, so it works on a copy. The copy is taken before dst becomes
  // the identity, so src and dst may be the same buffer.
  std::vector<float> copy(src, src + static_cast<size_t>(n) * n);
  MatSetIdentity(dst, n, n);
  const int step = n * static_cast<int>(sizeof(float));
  // Solving against the identity leaves the inverse in dst. Either sign counts as success; on
  // failure dst holds partial results.
  return MatLUImpl(copy.data(), step, n, dst, step, n) == 0 ? ERR_INVALID_PARAM : 0;
}
