// Closed curve through points: a chain of cubic Bezier segments, one per edge
// of the closed polygon, whose control points come from the edge midpoints,
// sampled at a fixed parameter step into a denser closed polygon.
#include "geometry.h"

#include <climits>
#include <cmath>
#include <cstdint>

namespace {

// Per-coordinate arithmetic shift right by one bit (halves round toward minus
// infinity). The sum is formed in 64 bits so extreme coordinates cannot overflow.
int halfSum(int a, int b) { return static_cast<int>((static_cast<int64_t>(a) + b) >> 1); }

TIPoint midpoint(const TIPoint &a, const TIPoint &b) { return {halfSum(a.x, b.x), halfSum(a.y, b.y)}; }

// p + trunc(0.6 * (m - mm)) per coordinate. The difference and the sum are
// taken in 64 bits: for coordinates near the int range they leave it.
int64_t shrunkOffset(int p, int m, int mm) {
  constexpr float kShrink = 0.6f;
  return p + static_cast<int64_t>(kShrink * static_cast<float>(static_cast<int64_t>(m) - mm));
}

// A curve sample converted toward zero; samples beyond the int range (only
// possible for points near it) are held at its ends.
int truncToInt(float v) {
  if (v >= 2147483648.0f) return INT_MAX;
  if (v <= -2147483648.0f) return INT_MIN;
  return static_cast<int>(v);
}

// Samples per segment: how many of 1, 1 - step, 1 - 2*step, ... (float
// arithmetic) are not negative. -1 when the step is not a positive finite
// number or is too small to move the parameter away from 1.
int64_t samplesPerSegment(float step) {
  if (!(step > 0.0f) || !std::isfinite(step) || !(1.0f - step < 1.0f)) return -1;
  int64_t m = 0;
  for (float v = 1.0f; v >= 0.0f; v -= step) ++m;
  return m;
}

}  // namespace

void f_CurveControls(const TIPoint *points, int n, int k, CurvePoint *before, CurvePoint *after) {
  const TIPoint &prev = points[(k + n - 1) % n], &p = points[k], &next = points[(k + 1) % n];
  const TIPoint midBefore = midpoint(prev, p), midAfter = midpoint(p, next);
  const TIPoint mm = midpoint(midBefore, midAfter);
  *before = {shrunkOffset(p.x, midBefore.x, mm.x), shrunkOffset(p.y, midBefore.y, mm.y)};
  *after = {shrunkOffset(p.x, midAfter.x, mm.x), shrunkOffset(p.y, midAfter.y, mm.y)};
}

int f_CurvePointCount(int n, float step) {
  if (n < 0) return -1;
  const int64_t m = samplesPerSegment(step);
  if (m < 0) return -1;
  const int64_t total = m * n;
  return total > INT_MAX ? -1 : static_cast<int>(total);
}

int f_CreateCurve(const TIPoint *points, int n, TIPoint *curve, float step, int capacity) {
  const int total = f_CurvePointCount(n, step);
  if (total < 0 || (points == nullptr && n > 0) || (curve == nullptr && total > 0) || capacity < total)
    return ERR_INVALID_PARAM;
  if (total == 0) return 0;
  const int m = total / n;
  int out = 0;
  CurvePoint before{}, afterStart{}, afterEnd{};
  f_CurveControls(points, n, 0, &before, &afterStart);
  for (int j = 0; j < n; ++j) {
    const TIPoint &p0 = points[j], &p1 = points[(j + 1) % n];
    CurvePoint c2{};
    f_CurveControls(points, n, (j + 1) % n, &c2, &afterEnd);
    const float x0 = static_cast<float>(p0.x), y0 = static_cast<float>(p0.y);
    const float x1 = static_cast<float>(3 * afterStart.x), y1 = static_cast<float>(3 * afterStart.y);
    const float x2 = static_cast<float>(3 * c2.x), y2 = static_cast<float>(3 * c2.y);
    const float x3 = static_cast<float>(p1.x), y3 = static_cast<float>(p1.y);
    float v = 1.0f;
    for (int s = 0; s < m; ++s, v -= step) {
      const float u = 1.0f - v;
      const float b0 = v * v * v, b1 = v * v * u, b2 = v * u * u, b3 = u * u * u;
      curve[out].x = truncToInt(b0 * x0 + b1 * x1 + b2 * x2 + b3 * x3);
      curve[out].y = truncToInt(b0 * y0 + b1 * y1 + b2 * y2 + b3 * y3);
      ++out;
    }
    afterStart = afterEnd;
  }
  return 0;
}

extern "C" {
ZORV_API int f_QJ_ImgBase_CurvePointCount(int n, float step) { return f_CurvePointCount(n, step); }
ZORV_API int f_QJ_ImgBase_CreateCurve(const TIPoint *points, int n, TIPoint *curve, float step, int capacity) {
  return f_CreateCurve(points, n, curve, step, capacity);
}
}
