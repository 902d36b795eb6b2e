// Plane geometry: affine fits, point tests, circumcircle, bounding box and the
// key-point text parser. All functions are stateless; the point tests run once
// per pixel in their callers' loops, so they use a handful of float operations
// and never allocate.
#include "geometry.h"

#include <cmath>
#include <cstdint>

namespace {

// Largest float magnitude that still truncates to an int without overflow
// (2^31 is the first float outside the int range).
constexpr float kIntRangeLimit = 2147483648.0f;

bool truncatesToInt(float v) { return v > -kIntRangeLimit && v < kIntRangeLimit; }

// One interleaved point set, seen through its integer centre: coordinates
// truncated toward zero, summed and divided by n in integer division
// (truncating toward zero). The caller's array is only read.
struct PointSet {
  const float *pts;
  int n;
  float cx = 0.0f, cy = 0.0f;

  PointSet(const float *p, int count) : pts(p), n(count) {
    int64_t sx = 0, sy = 0;
    for (int i = 0; i < n; ++i) {
      sx += static_cast<int>(pts[2 * static_cast<size_t>(i)]);
      sy += static_cast<int>(pts[2 * static_cast<size_t>(i) + 1]);
    }
    cx = static_cast<float>(sx / n);
    cy = static_cast<float>(sy / n);
  }
  float x(int i) const { return pts[2 * static_cast<size_t>(i)] - cx; }
  float y(int i) const { return pts[2 * static_cast<size_t>(i) + 1] - cy; }

  // Pooled spread of the 2n centred coordinates: the standard deviation of
  // all of them about their common mean.
  float spread() const {
    const float count = static_cast<float>(2 * static_cast<int64_t>(n));
    float sum = 0.0f;
    for (int i = 0; i < n; ++i) sum += x(i) + y(i);
    const float mean = sum / count;
    float sq = 0.0f;
    for (int i = 0; i < n; ++i) {
      const float dx = x(i) - mean, dy = y(i) - mean;
      sq += dx * dx + dy * dy;
    }
    return std::sqrt(sq / count);
  }
};

// Writes the matrix with linear part (l0 l1; l3 l4) whose translation takes
// the centre (fx, fy) onto the centre (tx, ty).
void writeSimilarity(float *m, float l0, float l1, float l3, float l4, float fx, float fy, float tx, float ty) {
  m[0] = l0;
  m[1] = l1;
  m[2] = tx - (l0 * fx + l1 * fy);
  m[3] = l3;
  m[4] = l4;
  m[5] = ty - (l3 * fx + l4 * fy);
}

}  // namespace

extern "C" {

ZORV_API void f_QJ_ImgBase_ComputeImageAffineMatrix(float *matrix, float tx1, float ty1, float tx2, float ty2,
                                                    float tx3, float ty3, float sx1, float sy1, float sx2, float sy2,
                                                    float sx3, float sy3) {
  if (matrix == nullptr) return;
  const float d = sx3 * sy1 + sx1 * sy2 + sx2 * sy3 - sx3 * sy2 - sx1 * sy3 - sx2 * sy1;
  if (d == 0.0f) return;
  const float r = 1.0f / d;
  const float a = sy2 - sy3, b = sy3 - sy1, c = sy1 - sy2;
  const float e = sx3 - sx2, f = sx1 - sx3, g = sx2 - sx1;
  const float h = sx2 * sy3 - sx3 * sy2, i = sx3 * sy1 - sx1 * sy3, j = sx1 * sy2 - sx2 * sy1;
  matrix[0] = r * (tx1 * a + tx2 * b + tx3 * c);
  matrix[1] = r * (tx1 * e + tx2 * f + tx3 * g);
  matrix[2] = r * (tx1 * h + tx2 * i + tx3 * j);
  matrix[3] = r * (ty1 * a + ty2 * b + ty3 * c);
  matrix[4] = r * (ty1 * e + ty2 * f + ty3 * g);
  matrix[5] = r * (ty1 * h + ty2 * i + ty3 * j);
}

ZORV_API int f_QJ_ImgBase_ComputeImageNPointsAffineMatrix(const float *pointsA, const float *pointsB, int n,
                                                          float *inverse, float *forward) {
  if (pointsA == nullptr || pointsB == nullptr || inverse == nullptr || forward == nullptr || n < 2)
    return ERR_INVALID_PARAM;
  for (size_t i = 0; i < 2 * static_cast<size_t>(n); ++i)
    if (!truncatesToInt(pointsA[i]) || !truncatesToInt(pointsB[i])) return ERR_INVALID_PARAM;

  const PointSet setA(pointsA, n), setB(pointsB, n);
  const float sA = setA.spread(), sB = setB.spread();
  if (sA == 0.0f || sB == 0.0f) return ERR_INVALID_PARAM;  // a set without spread
  const float cAx = setA.cx, cAy = setA.cy, cBx = setB.cx, cBy = setB.cy;

  float h11 = 0.0f, h12 = 0.0f, h21 = 0.0f, h22 = 0.0f;
  for (int i = 0; i < n; ++i) {
    // Centred coordinates normalised by their set's spread.
    const float ax = setA.x(i) / sA, ay = setA.y(i) / sA, bx = setB.x(i) / sB, by = setB.y(i) / sB;
    h11 += bx * ax;
    h12 += bx * ay;
    h21 += by * ax;
    h22 += by * ay;
  }

  // Closed-form singular value decomposition of the 2x2 cross matrix.
  const double d11 = h11, d12 = h12, d21 = h21, d22 = h22;
  const double q0 = std::sqrt((d11 - d22) * (d11 - d22) + (d12 + d21) * (d12 + d21));
  const double q1 = std::sqrt((d11 + d22) * (d11 + d22) + (d21 - d12) * (d21 - d12));
  const float sigma1 = static_cast<float>((q0 + q1) * 0.5);
  const float sigma2 = static_cast<float>(std::fabs(static_cast<double>(sigma1) - q0));
  float s = 0.0f;
  if (sigma1 > sigma2) {
    const float theta = atan2f(2.0f * (h11 * h21 + h12 * h22), h11 * h11 + h12 * h12 - h21 * h21 - h22 * h22) * 0.5f;
    s = sinf(theta);
  }
  const float k = sqrtf(1.0f - s * s);
  constexpr float kEps = 1.1920929e-07f;
  float w1x = 1.0f, w1y = 0.0f;
  if (std::fabs(sigma1) > kEps) {
    w1x = (k * h11 + s * h21) / sigma1;
    w1y = (k * h12 + s * h22) / sigma1;
  }
  float w2x = -w1y, w2y = w1x;
  if (sigma2 > kEps) {
    w2x = (k * h21 - s * h11) / sigma2;
    w2y = (k * h22 - s * h12) / sigma2;
  }
  // Orthogonal factor U * W^T (a reflection when the sets are mirror images).
  const float r00 = k * w1x - s * w2x, r01 = k * w1y - s * w2y;
  const float r10 = s * w1x + k * w2x, r11 = s * w1y + k * w2y;

  const float g = sB / sA;
  const float f0 = g * r00, f1 = g * r01, f3 = g * r10, f4 = g * r11;
  const float det = f0 * f4 - f1 * f3;
  if (det == 0.0f) return ERR_INVALID_PARAM;
  const float i0 = f4 / det, i1 = -f1 / det, i3 = -f3 / det, i4 = f0 / det;

  writeSimilarity(forward, f0, f1, f3, f4, cAx, cAy, cBx, cBy);
  writeSimilarity(inverse, i0, i1, i3, i4, cBx, cBy, cAx, cAy);
  return 0;
}

ZORV_API bool f_QJ_ImgBase_IsCoLinear(float x1, float y1, float x2, float y2, float x3, float y3) {
  const float cross = (x2 - x1) * (y3 - y1) - (x3 - x1) * (y2 - y1);
  return std::fabs(static_cast<double>(cross)) <= 1e-6;
}

ZORV_API bool f_QJ_ImgBase_IsInTriangle(float px, float py, float x1, float y1, float x2, float y2, float x3,
                                        float y3) {
  // Barycentric test scaled by the Gram determinant, so no division is needed.
  const float e1x = x2 - x1, e1y = y2 - y1, e2x = x3 - x1, e2y = y3 - y1;
  const float wx = px - x1, wy = py - y1;
  const float g11 = e1x * e1x + e1y * e1y, g12 = e1x * e2x + e1y * e2y;
  const float g22 = e2x * e2x + e2y * e2y;
  const float g1w = e1x * wx + e1y * wy, g2w = e2x * wx + e2y * wy;
  const float u = g1w * g22 - g12 * g2w;
  const float t = g2w * g11 - g12 * g1w;
  return u >= 0.0f && t >= 0.0f && u + t - (g11 * g22 - g12 * g12) <= 0.0f;
}

ZORV_API bool f_QJ_ImgBase_IsBelowLine(const int *line, float x, float y) {
  if (line == nullptr) return false;
  // Differences in 64 bits: ends near the int range would overflow an int.
  const float dx = static_cast<float>(static_cast<int64_t>(line[2]) - line[0]);
  const float dy = static_cast<float>(static_cast<int64_t>(line[3]) - line[1]);
  return (y - static_cast<float>(line[1])) * dx - dy * (x - static_cast<float>(line[0])) > 0.0f;
}

ZORV_API bool f_QJ_ImgBase_IsInnerPoint(const int *xs, const int *ys, int n, int x, int y) {
  if (n <= 0 || xs == nullptr || ys == nullptr) return false;
  bool inside = false;
  const float fx = static_cast<float>(x);
  for (int i = 0, j = n - 1; i < n; j = i++) {
    const int yi = ys[i], yj = ys[j];
    if ((yi >= y) != (yj >= y) && (xs[i] <= x || xs[j] <= x)) {
      // Differences in 64 bits: corners near the int range would overflow an int.
      const float xc =
          static_cast<float>(static_cast<int64_t>(xs[j]) - xs[i]) *
              (static_cast<float>(static_cast<int64_t>(y) - yi) / static_cast<float>(static_cast<int64_t>(yj) - yi)) +
          static_cast<float>(xs[i]);
      if (fx > xc) inside = !inside;
    }
  }
  return inside;
}

ZORV_API void f_QJ_ImgBase_Cilrcumcircle3Points(const int *points, float *radius, float *centreX, float *centreY) {
  if (points == nullptr || radius == nullptr || centreX == nullptr || centreY == nullptr) return;
  const float x1 = static_cast<float>(points[0]), y1 = static_cast<float>(points[1]);
  const float x2 = static_cast<float>(points[2]), y2 = static_cast<float>(points[3]);
  const float x3 = static_cast<float>(points[4]), y3 = static_cast<float>(points[5]);
  const float a1 = 2.0f * (x2 - x1), b1 = 2.0f * (y2 - y1);
  const float e1 = x2 * x2 + y2 * y2 - x1 * x1 - y1 * y1;
  const float a2 = 2.0f * (x3 - x2), b2 = -2.0f * (y3 - y2);
  const float e2 = x3 * x3 + y3 * y3 - x2 * x2 - y2 * y2;
  const float den = a2 * b1 + b2 * a1;
  const float cx = (e2 * b1 + b2 * e1) / den;
  const float cy = (a2 * e1 - e2 * a1) / den;
  *centreX = cx;
  *centreY = cy;
  *radius = std::sqrt((cx - x1) * (cx - x1) + (cy - y1) * (cy - y1));
}

ZORV_API int f_QJ_ImgBase_FindRectFromPoint(const TIPoint *points, int n, int *rect) {
  if (points == nullptr || rect == nullptr || n < 3) return ERR_INVALID_PARAM;
  int minX = points[0].x, maxX = minX, minY = points[0].y, maxY = minY;
  for (int i = 1; i < n; ++i) {
    minX = points[i].x < minX ? points[i].x : minX;
    maxX = points[i].x > maxX ? points[i].x : maxX;
    minY = points[i].y < minY ? points[i].y : minY;
    maxY = points[i].y > maxY ? points[i].y : maxY;
  }
  rect[0] = minX;
  rect[1] = minY;
  rect[2] = static_cast<int>(static_cast<int64_t>(maxX) - minX);
  rect[3] = static_cast<int>(static_cast<int64_t>(maxY) - minY);
  return 0;
}

ZORV_API int f_QJ_ImgBase_GetPointsFromString(const char *text, int *values, int capacity, int *count) {
  if (text == nullptr || capacity < 0 || (values == nullptr && capacity > 0)) return ERR_INVALID_PARAM;
  int found = 0;
  bool inRun = false;
  uint32_t value = 0;  // unsigned: an overlong run wraps instead of overflowing
  for (const char *p = text;; ++p) {
    const char c = *p;
    if (c >= '0' && c <= '9') {
      value = (inRun ? value * 10u : 0u) + static_cast<uint32_t>(c - '0');
      inRun = true;
      continue;
    }
    if (inRun) {
      if (found < capacity) values[found] = static_cast<int>(value);
      if (found < INT32_MAX) ++found;
      inRun = false;
    }
    if (c == '\0') break;
  }
  if (count != nullptr) *count = found;
  return 0;
}

}  // extern "C"
