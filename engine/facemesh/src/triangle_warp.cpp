// Per-triangle warping and blending of the face mesh.
#include "triangle_warp.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>

#include "ZorvBase.h"
#include "zorv/simd_level.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace zorv::facemesh {
namespace {

// ---- pixel walk ------------------------------------------------------------

// Positions lo + k, k = 0 .. trunc(hi - lo) - 1, clamped into 0 .. size - 1.
// Every position left of the image clamps to the same 0, every one right of
// it to size - 1, and a repeated position decides its pixel the same way each
// time (the coverage map stops a second write), so each such run is visited
// once: the walk costs at most size + 2 steps however far off the triangle is.
bool axisPositions(float lo, float hi, int size, std::vector<float> &out) {
  out.clear();
  const float span = hi - lo;
  if (!(span >= 1.0f)) return false;  // no whole step, or not finite
  const int64_t count = span >= 1e15f ? int64_t(1e15) : static_cast<int64_t>(span);
  const float last = static_cast<float>(size - 1);
  auto pos = [lo](int64_t k) { return lo + static_cast<float>(k); };
  // First k at or right of 0 and last k at or left of size - 1; the estimates
  // are corrected against the float positions themselves.
  int64_t k0 = lo >= 0.0f ? 0 : std::min<int64_t>(count, static_cast<int64_t>(std::ceil(-static_cast<double>(lo))));
  for (int i = 0; i < 64 && k0 > 0 && pos(k0 - 1) >= 0.0f; ++i) --k0;
  for (int i = 0; i < 64 && k0 < count && pos(k0) < 0.0f; ++i) ++k0;
  const double lastK = std::floor(static_cast<double>(last) - static_cast<double>(lo));
  int64_t k1 = lastK < 0 ? -1 : std::min<int64_t>(count - 1, static_cast<int64_t>(std::min(lastK, 1e15)));
  for (int i = 0; i < 64 && k1 + 1 < count && pos(k1 + 1) <= last; ++i) ++k1;
  for (int i = 0; i < 64 && k1 >= 0 && pos(k1) > last; ++i) --k1;
  if (k0 > 0) out.push_back(0.0f);
  for (int64_t k = k0; k <= k1; ++k) out.push_back(pos(k));
  if (k1 < count - 1) out.push_back(last);
  return !out.empty();
}

// The visited columns and rows of one destination triangle; empty for a
// degenerate triangle (coincident or collinear vertices), which has no inside.
//
// Within a row only the columns near the triangle are tested: each edge's
// half-plane is widened by a margin larger than any rounding error of the
// single-precision point test, so every column left out is one the test
// would reject. The margin grows for slivers, whose test is least precise.
//
// The position lists are the warp's scratch, lent to the walk for one
// triangle (their storage swapped in and back): the walk owns its vectors
// while it runs, and no triangle allocates.
struct Walk {
  std::vector<float> xs, ys;
  explicit Walk(TriangleScratch &scratch) : scratch_(scratch) {
    xs.swap(scratch_.xs);
    ys.swap(scratch_.ys);
  }
  ~Walk() {
    xs.swap(scratch_.xs);
    ys.swap(scratch_.ys);
  }
  Walk(const Walk &) = delete;
  Walk &operator=(const Walk &) = delete;
  struct Edge {
    double ax, ay, dx, dy, widen;  // inside: cross(d, P - a) >= -widen, orientation folded into d
  } edges[3];

  bool init(const Triangle &t, int width, int height) {
    const double x[3] = {t.x1, t.x2, t.x3}, y[3] = {t.y1, t.y2, t.y3};
    const double area2 = (x[1] - x[0]) * (y[2] - y[0]) - (x[2] - x[0]) * (y[1] - y[0]);
    if (!(area2 != 0.0) || !std::isfinite(area2)) return false;
    double longest = 0, shortest = HUGE_VAL;
    for (int e = 0; e < 3; ++e) {
      const double len = std::hypot(x[(e + 1) % 3] - x[e], y[(e + 1) % 3] - y[e]);
      longest = std::max(longest, len);
      shortest = std::min(shortest, len);
    }
    const double l2 = longest * longest;
    const double margin = 2.0 + l2 * l2 / (std::fabs(area2) * shortest) * 0x1p-12;
    const double sign = area2 > 0 ? 1.0 : -1.0;
    for (int e = 0; e < 3; ++e) {
      const int b = (e + 1) % 3;
      const double dx = (x[b] - x[e]) * sign, dy = (y[b] - y[e]) * sign;
      edges[e] = Edge{x[e], y[e], dx, dy, margin * std::hypot(dx, dy)};
    }
    const float minX = std::min({t.x1, t.x2, t.x3}), maxX = std::max({t.x1, t.x2, t.x3});
    const float minY = std::min({t.y1, t.y2, t.y3}), maxY = std::max({t.y1, t.y2, t.y3});
    return axisPositions(minX, maxX, width, xs) && axisPositions(minY, maxY, height, ys);
  }

  // Index range [first, last) of xs to test in row Y.
  void columns(float Y, size_t &first, size_t &last) const {
    double lo = -HUGE_VAL, hi = HUGE_VAL;
    for (const Edge &e : edges) {
      // cross(d, P - a) = dx (Y - ay) - dy (X - ax) >= -widen
      const double k = e.dx * (static_cast<double>(Y) - e.ay) + e.dy * e.ax + e.widen;
      if (e.dy == 0.0) {
        if (k < 0) lo = HUGE_VAL;
      } else if (e.dy > 0) {
        hi = std::min(hi, k / e.dy);
      } else {
        lo = std::max(lo, k / e.dy);
      }
    }
    if (!(lo <= hi)) {
      first = last = 0;
      return;
    }
    first = static_cast<size_t>(std::lower_bound(xs.begin(), xs.end(), lo) - xs.begin());
    last = static_cast<size_t>(std::upper_bound(xs.begin(), xs.end(), hi) - xs.begin());
  }

  // Rows outer, columns inner; f(column index, row index, X, Y, pixel) returns
  // whether it wrote the pixel, which then counts as covered.
  template <class F>
  void run(const Triangle &t, uint8_t *image, int stride, Coverage &coverage, F &&f) const {
    run(
        t, image, stride, coverage, [](float, size_t, size_t) {}, f);
  }
  // The same, with onRow(Y, first, last) called before the columns of a row.
  template <class R, class F>
  void run(const Triangle &t, uint8_t *image, int stride, Coverage &coverage, R &&onRow, F &&f) const {
    const int covX0 = coverage.x0();
    for (size_t j = 0; j < ys.size(); ++j) {
      const float Y = ys[j];
      const int py = static_cast<int>(Y);
      uint8_t *row = image + static_cast<int64_t>(py) * stride;
      uint8_t *covRow = coverage.row(py);
      size_t first, last;
      columns(Y, first, last);
      if (first >= last) continue;
      onRow(Y, first, last);  // may take the row's first columns itself (first moves)
      for (size_t i = first; i < last; ++i) {
        const float X = xs[i];
        const int px = static_cast<int>(X);
        uint8_t &covered = covRow[px - covX0];
        if (covered != 0) continue;
        if (!f_QJ_ImgBase_IsInTriangle(X, Y, t.x1, t.y1, t.x2, t.y2, t.x3, t.y3)) continue;
        if (f(i, j, X, Y, row + 4 * static_cast<int64_t>(px))) covered = 1;
      }
    }
  }

 private:
  TriangleScratch &scratch_;
};

bool finiteMatrix(const float *m) {
  for (int i = 0; i < 6; ++i)
    if (!std::isfinite(m[i])) return false;
  return true;
}

// Per-column and per-row terms of the affine source position
// sx = (m0 X + m2) + m1 Y + 0.5, sy = m3 X + (m4 Y + m5) + 0.5; the vectors
// are lent by the warp's scratch like the walk's.
struct AffineTerms {
  std::vector<float> colX, colY, rowX, rowY;
  explicit AffineTerms(TriangleScratch &scratch) : scratch_(scratch) { swapScratch(); }
  ~AffineTerms() { swapScratch(); }
  AffineTerms(const AffineTerms &) = delete;
  AffineTerms &operator=(const AffineTerms &) = delete;
  void init(const float *m, const Walk &w) {
    colX.resize(w.xs.size());
    colY.resize(w.xs.size());
    rowX.resize(w.ys.size());
    rowY.resize(w.ys.size());
    for (size_t i = 0; i < w.xs.size(); ++i) {
      colX[i] = m[0] * w.xs[i] + m[2];
      colY[i] = m[3] * w.xs[i];
    }
    for (size_t j = 0; j < w.ys.size(); ++j) {
      rowX[j] = m[1] * w.ys[j];
      rowY[j] = m[4] * w.ys[j] + m[5];
    }
  }
  float sx(size_t i, size_t j) const { return colX[i] + rowX[j] + 0.5f; }
  float sy(size_t i, size_t j) const { return colY[i] + rowY[j] + 0.5f; }

 private:
  void swapScratch() {
    colX.swap(scratch_.colX);
    colY.swap(scratch_.colY);
    rowX.swap(scratch_.rowX);
    rowY.swap(scratch_.rowY);
  }
  TriangleScratch &scratch_;
};

// ---- sampling --------------------------------------------------------------

// A position past an edge of 0..last mirrored back across that edge's pixel
// (a position more than an image size away stays outside and is then held at
// the edge by the clamps of FloatCell).
inline float mirrored(float v, float last) { return v < 0.0f ? -v : v > last ? 2.0f * last - v : v; }

// Float bilinear cell. A position outside the image is mirrored back into it,
// then the top-left corner is clamped to the image's last full cell and the
// fractions to 0..1, so every sample comes from inside the image. Where a
// warp's mesh reaches past the edge, extrapolating from the border cell
// turned a thin dark border into a black band, and holding positions at the
// edge would smear the border pixels inward as a band of their colour.
struct FloatCell {
  const uint8_t *p00, *p10, *p01, *p11;  // pixels (N, O), (N + 1, O), (N, O + 1), (N + 1, O + 1)
  float fx, fy;
  bool init(const SourceImage &s, float sx, float sy) {
    if (!std::isfinite(sx) || !std::isfinite(sy)) return false;
    sx = mirrored(sx, static_cast<float>(s.width - 1));
    sy = mirrored(sy, static_cast<float>(s.height - 1));
    float n = std::floor(sx), o = std::floor(sy);
    const float nMax = static_cast<float>(s.width - 2), oMax = static_cast<float>(s.height - 2);
    if (n < 0.0f)
      n = 0.0f;
    else if (n >= nMax)
      n = nMax;
    if (o < 0.0f)
      o = 0.0f;
    else if (o >= oMax)
      o = oMax;
    fx = std::clamp(sx - n, 0.0f, 1.0f);
    fy = std::clamp(sy - o, 0.0f, 1.0f);
    const int x = static_cast<int>(n), y = static_cast<int>(o);
    p00 = s.pixel(x, y);
    p10 = s.pixel(x + 1, y);
    p01 = s.pixel(x, y + 1);
    p11 = s.pixel(x + 1, y + 1);
    return true;
  }
  float value(int k) const {
    const float top = static_cast<float>(p00[k]) + static_cast<float>(p10[k] - p00[k]) * fx;
    const float bottom = static_cast<float>(p01[k]) + static_cast<float>(p11[k] - p01[k]) * fx;
    return top + (bottom - top) * fy;
  }
};

// Samples lie within 0..255 (up to rounding); they are held within +-2^20
// all the same and NaN counts as 0.
inline int sampleToInt(float v) {
  if (!(v == v)) return 0;
  v = std::min(std::max(v, -1048576.0f), 1048576.0f);
  return static_cast<int>(v);
}

// Fixed-point bilinear sample with 11-bit weights; the position itself is
// clamped (no extrapolation). S[k] is the channel value times 2^22.
// Channels 0 .. channels - 1 only.
template <int channels = 4>
[[gnu::always_inline]] inline bool fixedSample(const SourceImage &s, float sx, float sy, int S[4]) {
  if (!std::isfinite(sx) || !std::isfinite(sy)) return false;
  const float x = std::min(std::max(sx, 0.0f), static_cast<float>(s.width - 2));
  const float y = std::min(std::max(sy, 0.0f), static_cast<float>(s.height - 2));
  const int ix = static_cast<int>(x), iy = static_cast<int>(y);
  const int ax = static_cast<int>((x - static_cast<float>(ix)) * 2048.0f);
  const int ay = static_cast<int>((y - static_cast<float>(iy)) * 2048.0f);
  const uint8_t *p00 = s.pixel(ix, iy), *p10 = s.pixel(ix + 1, iy);
  const uint8_t *p01 = s.pixel(ix, iy + 1), *p11 = s.pixel(ix + 1, iy + 1);
  for (int k = 0; k < channels; ++k)
    S[k] = (p00[k] * (2048 - ax) + p10[k] * ax) * (2048 - ay) + (p01[k] * (2048 - ax) + p11[k] * ax) * ay;
  return true;
}

// ---- blending ---------------------------------------------------------------

inline int limit7(int64_t t) { return t < 0 ? 0 : (t > 32639 ? 255 : static_cast<int>(t >> 7)); }

inline int strengthWeight(int strength) { return std::clamp(strength, 0, 100) * 128 / 100; }

// Blend of the sample v into d by the weight w (0..128, or beyond for
// extrapolated alpha), then of that toward d by the strength weight D.
inline uint8_t weightedThenStrength(int v, int w, int d, int D) {
  const int t = limit7(static_cast<int64_t>(v) * w + static_cast<int64_t>(d) * (128 - w));
  return static_cast<uint8_t>(limit7(static_cast<int64_t>(t) * D + static_cast<int64_t>(d) * (128 - D)));
}

using BlendFormula = int (*)(int, int);

// The pixel walk with the source position from an affine map; f(sx, sy,
// pixel) decides and blends one pixel. A map that could not be fitted (not
// finite) or a degenerate triangle does nothing.
template <class F>
void walkAffine(const Triangle &dst, const float *matrix, uint8_t *image, int width, int height, int stride,
                Coverage &coverage, F &&f) {
  Walk walk(coverage.scratch());
  if (!finiteMatrix(matrix) || !walk.init(dst, width, height)) return;
  AffineTerms at(coverage.scratch());
  at.init(matrix, walk);
  walk.run(dst, image, stride, coverage,
           [&](size_t i, size_t j, float, float, uint8_t *p) { return f(at.sx(i, j), at.sy(i, j), p); });
}

// ---- two-triangle ray map --------------------------------------------------

// The same float operations, in the same order, on one value or on four
// lanes: the four-lane form gives bit-identical positions.
inline float sqrtOf(float a) { return std::sqrt(a); }
inline bool isZero(float a) { return a == 0.0f; }
inline float select(bool m, float a, float b) { return m ? a : b; }
#if defined(__SSE2__)
struct F4 {
  __m128 v;
  F4() = default;
  F4(__m128 x) : v(x) {}
  explicit F4(float s) : v(_mm_set1_ps(s)) {}
};
inline F4 operator+(F4 a, F4 b) { return _mm_add_ps(a.v, b.v); }
inline F4 operator-(F4 a, F4 b) { return _mm_sub_ps(a.v, b.v); }
inline F4 operator*(F4 a, F4 b) { return _mm_mul_ps(a.v, b.v); }
inline F4 operator/(F4 a, F4 b) { return _mm_div_ps(a.v, b.v); }
inline F4 sqrtOf(F4 a) { return _mm_sqrt_ps(a.v); }
inline F4 isZero(F4 a) { return _mm_cmpeq_ps(a.v, _mm_setzero_ps()); }
inline F4 select(F4 m, F4 a, F4 b) { return _mm_or_ps(_mm_and_ps(m.v, a.v), _mm_andnot_ps(m.v, b.v)); }
#endif

// Row kinds: the pixel's row through V1 (dy = 0), the general case, and an
// opposite edge V2 V3 that is vertical.
enum RayKind { kRayFlat, kRayGeneral, kRayVertical };

// Source position of the pixel at dx = X - V1.x in a row: I is where the
// ray from V1 through the pixel meets the line V2 V3; P is I's place along
// V2 V3 and L the pixel's place along V1 I (both shrunk slightly by the
// "+ 1" terms), applied to the source triangle.
template <class V>
inline void rayAt(const RayMap &m, RayKind kind, float dyRow, float ixFlat, V dx, V &sx, V &sy) {
  const Triangle &v = m.dst, &q = m.src;
  const V dy(dyRow);
  V ix, iy;
  if (kind == kRayFlat) {
    ix = V(ixFlat);
    iy = V(v.y1);
  } else if (kind == kRayGeneral) {
    const V r = dx / dy, rg = r * V(m.g);
    ix = (V(v.x1) + r * V(m.v21y) - rg * V(v.x2)) / (V(1.0f) - rg);
    iy = V(m.g) * ix - V(m.gV2x) + V(v.y2);
  } else {
    ix = V(v.x2);
    iy = select(isZero(dx * V(m.v21x)), V(v.y1), V(v.y1) + (dy / dx) * V(m.v21x));
  }
  const V i2x = ix - V(v.x2), i2y = iy - V(v.y2), i1x = ix - V(v.x1), i1y = iy - V(v.y1);
  const V P = sqrtOf(i2x * i2x + i2y * i2y) / V(m.edgeLen);
  const V L = sqrtOf(dx * dx + dy * dy) / sqrtOf(i1x * i1x + i1y * i1y + V(1.0f));
  sx = V(q.x1) + L * ((V(q.x2) + P * V(m.s32x)) - V(q.x1));
  sy = V(q.y1) + L * ((V(q.y2) + P * V(m.s32y)) - V(q.y1));
}

}  // namespace

RayMap::RayMap(const Triangle &d, const Triangle &s) : dst(d), src(s) {
  const float e23x = d.x3 - d.x2, e23y = d.y3 - d.y2;
  edgeLen = std::sqrt(e23x * e23x + e23y * e23y + 1.0f);
  g = d.x3 != d.x2 ? (d.y3 - d.y2) / (d.x3 - d.x2) : 0.0f;
  gV2x = g * d.x2;
  v21x = d.x2 - d.x1;
  v21y = d.y2 - d.y1;
  s32x = s.x3 - s.x2;
  s32y = s.y3 - s.y2;
}

void RayMap::row(float Y, const float *X, size_t n, float *sx, float *sy) const {
  const Triangle &v = dst;
  const float dy = Y - v.y1;
  RayKind kind = v.x3 != v.x2 ? kRayGeneral : kRayVertical;
  float ixFlat = 0.0f;
  if (dy == 0.0f) {
    kind = kRayFlat;
    ixFlat = (v.y1 - v.y2) * (v.y3 - v.y2) == 0.0f || v.x3 == v.x2
                 ? v.x2
                 : v.x2 + (v.x3 - v.x2) / (v.y3 - v.y2) * (v.y1 - v.y2);
  }
  size_t i = 0;
#if defined(__SSE2__)
  if (zorv::simd::atLeast(zorv::simd::Level::Sse2)) {
    for (; i + 4 <= n; i += 4) {
      F4 a, b;
      rayAt(*this, kind, dy, ixFlat, F4(_mm_loadu_ps(X + i)) - F4(v.x1), a, b);
      _mm_storeu_ps(sx + i, a.v);
      _mm_storeu_ps(sy + i, b.v);
    }
  }
#endif
  for (; i < n; ++i) rayAt(*this, kind, dy, ixFlat, X[i] - v.x1, sx[i], sy[i]);
}

Coverage::Coverage(int x0, int y0, int x1, int y1)
    : x0_(x0),
      y0_(y0),
      w_(x1 >= x0 && y1 >= y0 ? static_cast<size_t>(x1 - x0 + 1) : 0),
      bytes_(w_ * (y1 >= y0 ? static_cast<size_t>(y1 - y0 + 1) : 0), 0) {}

Coverage Coverage::over(const Triangle *mesh, int n, int width, int height) {
  const float maxX = static_cast<float>(width - 1), maxY = static_cast<float>(height - 1);
  auto clampTo = [](float v, float hi) { return static_cast<int>(std::min(std::max(v, 0.0f), hi)); };
  int x0 = width - 1, y0 = height - 1, x1 = 0, y1 = 0;
  for (int k = 0; k < n; ++k) {
    const Triangle &t = mesh[k];
    x0 = std::min(x0, clampTo(std::min({t.x1, t.x2, t.x3}), maxX));
    y0 = std::min(y0, clampTo(std::min({t.y1, t.y2, t.y3}), maxY));
    x1 = std::max(x1, clampTo(std::max({t.x1, t.x2, t.x3}), maxX));
    y1 = std::max(y1, clampTo(std::max({t.y1, t.y2, t.y3}), maxY));
  }
  Coverage c = x0 <= x1 && y0 <= y1 ? Coverage(x0, y0, x1, y1) : Coverage(0, 0, -1, -1);
  c.scratch_.reserve(width, height);
  return c;
}

Coverage Coverage::whole(int width, int height) {
  Coverage c(0, 0, width - 1, height - 1);
  c.scratch_.reserve(width, height);
  return c;
}

// A walk visits at most size + 2 positions along an axis of size pixels
// (runs clamped to the first or last pixel are visited once); only beyond
// 2^24 pixels, where float positions repeat, can a walk outgrow this and
// allocate on its own.
void TriangleScratch::reserve(int width, int height) {
  const size_t columns = static_cast<size_t>(std::max(width, 0)) + 2;
  const size_t rows = static_cast<size_t>(std::max(height, 0)) + 2;
  for (std::vector<float> *v : {&xs, &colX, &colY, &rowSx, &rowSy}) v->reserve(columns);
  for (std::vector<float> *v : {&ys, &rowX, &rowY}) v->reserve(rows);
}

int FaceMeshTriangleProcess(Triangle dst, uint8_t *image, int width, int height, int stride, Triangle,
                            const SourceImage &s, const float *matrix, int strength, Coverage &coverage) {
  const int D = strengthWeight(strength);
  walkAffine(dst, matrix, image, width, height, stride, coverage, [&](float sx, float sy, uint8_t *p) {
    FloatCell c;
    if (!c.init(s, sx, sy)) return false;
    const int a = sampleToInt(c.value(3) + 0.5f);
    const int w = a * 128 / 255;
    if (w == 0) return false;
    for (int k = 0; k < 3; ++k) p[k] = weightedThenStrength(sampleToInt(c.value(k) + 0.5f), w, p[k], D);
    return true;
  });
  return 0;
}

std::vector<int32_t> CountColoured(const SourceImage &s) {
  const size_t w = static_cast<size_t>(s.width) + 1;
  std::vector<int32_t> counts(w * (static_cast<size_t>(s.height) + 1), 0);
  for (int y = 0; y < s.height; ++y) {
    const uint8_t *p = s.pixels + static_cast<int64_t>(y) * s.stride;
    int32_t run = 0;
    for (int x = 0; x < s.width; ++x, p += 4) {
      run += (p[0] | p[1] | p[2]) != 0;
      counts[(static_cast<size_t>(y) + 1) * w + static_cast<size_t>(x) + 1] =
          counts[static_cast<size_t>(y) * w + static_cast<size_t>(x) + 1] + run;
    }
  }
  return counts;
}

std::vector<uint8_t> buildModeTable(int mode) {
  static const BlendFormula formulas[10] = {
      nullptr,
      f_QJ_ImgBase_PS_ModeDarkness,
      f_QJ_ImgBase_PS_ModeMultiply,
      f_QJ_ImgBase_PS_ModeSuperposition,
      f_QJ_ImgBase_PS_ModeSmoothLight,
      f_QJ_ImgBase_PS_ModeLighten,
      f_QJ_ImgBase_PS_ModeColorDark,
      f_QJ_ImgBase_PS_ModeLinearDark,
      f_QJ_ImgBase_PS_ModeFilterColor,
      f_QJ_ImgBase_PS_ModeColorLighten,
  };
  std::vector<uint8_t> table;
  if (mode < 1 || mode > 9) return table;
  table.resize(65536);
  for (int s = 0; s < 256; ++s)
    for (int d = 0; d < 256; ++d) table[s * 256 + d] = static_cast<uint8_t>(std::clamp(formulas[mode](d, s), 0, 255));
  return table;
}

int FaceMeshTriangleProcess(Triangle dst, uint8_t *image, int width, int height, int stride, Triangle,
                            const SourceImage &s, int mode, const float *matrix, int strength, Coverage &coverage,
                            const uint8_t *modeTable) {
  if (mode < 0 || mode > 10 || (mode >= 1 && mode <= 9 && modeTable == nullptr)) return 0;
  const int D = strengthWeight(strength);
  if (mode == 10) {
    walkAffine(dst, matrix, image, width, height, stride, coverage, [&](float sx, float sy, uint8_t *p) {
      FloatCell c;
      if (!c.init(s, sx, sy)) return false;
      const int v = std::max(255 - sampleToInt(c.value(3) + 0.5f), 0);
      if (v > 254) return false;
      p[3] = static_cast<uint8_t>(v);
      return true;
    });
  } else if (mode == 0) {
    walkAffine(dst, matrix, image, width, height, stride, coverage, [&](float sx, float sy, uint8_t *p) {
      int S[4];
      if (!fixedSample(s, sx, sy, S)) return false;
      const int a = std::min(S[3] >> 22, 255);
      if (a < 2) return false;
      const int w = a * 128 / 255;
      for (int k = 0; k < 3; ++k) p[k] = weightedThenStrength(std::min(S[k] >> 22, 255), w, p[k], D);
      return true;
    });
  } else {
    walkAffine(dst, matrix, image, width, height, stride, coverage, [&](float sx, float sy, uint8_t *p) {
      int S[4];
      if (!fixedSample(s, sx, sy, S)) return false;
      if (S[3] < (2 << 22)) return false;
      const int w = S[3] >> 23;
      for (int k = 0; k < 3; ++k) {
        const int d = p[k];
        const int b = modeTable[(S[k] >> 22) * 256 + d];
        p[k] = static_cast<uint8_t>((d * (128 - w) + w * ((b * D + d * (128 - D)) >> 7)) >> 7);
      }
      return true;
    });
  }
  return 0;
}

int TriangleProcess(Triangle dst, uint8_t *image, int width, int height, int stride, Triangle srcTri,
                    const SourceImage &s, int, int strength, Coverage &coverage) {
  Walk walk(coverage.scratch());
  if (!walk.init(dst, width, height)) return 0;
  const int D = strengthWeight(strength);
  const RayMap ray(dst, srcTri);
  std::vector<float> rowSx, rowSy;  // lent by the warp's scratch, given back below
  rowSx.swap(coverage.scratch().rowSx);
  rowSy.swap(coverage.scratch().rowSy);
  rowSx.resize(walk.xs.size());
  rowSy.resize(walk.xs.size());
  size_t rowFirst = 0;
  auto onRow = [&](float Y, size_t first, size_t last) {
    rowFirst = first;
    ray.row(Y, walk.xs.data() + first, last - first, rowSx.data(), rowSy.data());
  };
  walk.run(dst, image, stride, coverage, onRow, [&](size_t i, size_t, float, float, uint8_t *p) {
    FloatCell c;
    if (!c.init(s, rowSx[i - rowFirst], rowSy[i - rowFirst])) return false;
    const int a = sampleToInt(c.value(3));
    if (a == 0) return false;
    for (int k = 0; k < 3; ++k) {
      const int d = p[k];
      const int64_t t = static_cast<int64_t>(sampleToInt(c.value(k))) * a + static_cast<int64_t>(255 - a) * d;
      const int t1 = t < 0 ? 0 : (t >= 65025 ? 255 : static_cast<int>(t / 255));
      p[k] = static_cast<uint8_t>(limit7(static_cast<int64_t>(t1) * D + static_cast<int64_t>(d) * (128 - D)));
    }
    return true;
  });
  rowSx.swap(coverage.scratch().rowSx);
  rowSy.swap(coverage.scratch().rowSy);
  return 0;
}

namespace {

// Layer pixels made on demand for pixel-by-pixel blends, eight at a time along
// a row: a pixel's layer value is made from the photo pixel before its blend,
// and a pixel of the block made earlier has not been blended since (each
// pixel is blended once, and only pixels not yet blended use the block).
struct MadeLayer {
  uint8_t px[32];
  int y = -1, x = 0, n = 0;
  const uint8_t *at(const LayerSource &layer, const uint8_t *image, int width, int stride, const uint8_t *p) {
    const int64_t offset = p - image;
    const int py = static_cast<int>(offset / stride), pxl = static_cast<int>(offset % stride / 4);
    if (py != y || pxl < x || pxl >= x + n) {
      n = std::min(8, width - pxl);
      layer.fill(layer.ctx, py, pxl, n, p, px);
      y = py;
      x = pxl;
    }
    return px + 4 * (pxl - x);
  }
};

}  // namespace

int FaceMaskRGBReservedMeshTriangleProcess(Triangle dst, uint8_t *image, int width, int height, int stride,
                                           const uint8_t *layer, Triangle mapTri, const SourceImage &m,
                                           const float *matrix, Coverage &coverage, const int *strengths) {
  LayerSource source;
  source.pixels = layer;
  return FaceMaskRGBReservedMeshTriangleProcess(dst, image, width, height, stride, source, mapTri, m, matrix, coverage,
                                                strengths);
}

int FaceMaskRGBReservedMeshTriangleProcess(Triangle dst, uint8_t *image, int width, int height, int stride,
                                           const LayerSource &layer, Triangle, const SourceImage &m,
                                           const float *matrix, Coverage &coverage, const int *strengths) {
  // Weight of a map value v for each channel: v * 128 * strength / 25500.
  int weight[3][256];
  for (int k = 0; k < 3; ++k) {
    const int strength = std::clamp(strengths[2 - k], 0, 100);
    for (int v = 0; v < 256; ++v) weight[k][v] = v * 128 * strength / 25500;
  }
  MadeLayer made;
  auto blend = [&](float sx, float sy, uint8_t *p) {
    int S[4];
    if (!fixedSample<3>(m, sx, sy, S)) return false;
    const int wB = weight[0][S[0] >> 22], wG = weight[1][S[1] >> 22], wR = weight[2][S[2] >> 22];
    if ((wB | wG | wR) == 0) return true;  // all three blends keep the pixel
    const uint8_t *q;
    if (layer.fill == nullptr) {
      q = layer.pixels + (p - image);
    } else {
      q = made.at(layer, image, width, stride, p);
    }
    for (int w : {wB, wG, wR})
      for (int k = 0; k < 3; ++k) p[k] = static_cast<uint8_t>((q[k] * w + p[k] * (128 - w)) >> 7);
    return true;
  };
  Walk walk(coverage.scratch());
  if (!finiteMatrix(matrix) || !walk.init(dst, width, height)) return 0;
  AffineTerms at(coverage.scratch());
  at.init(matrix, walk);
  auto pixel = [&](size_t i, size_t j, float, float, uint8_t *p) { return blend(at.sx(i, j), at.sy(i, j), p); };
  if (!zorv::simd::atLeast(zorv::simd::Level::Avx2) || !MapBlendAvx2Fits(m)) {
    walk.run(dst, image, stride, coverage, pixel);
    return 0;
  }
  // The walk with runs of eight consecutive pixels of a row taken eight at a
  // time (pixels are independent: their order within a row does not matter);
  // the row is done here, pixel by pixel where no such run starts.
  walk.run(
      dst, image, stride, coverage,
      [&](float Y, size_t &first, size_t last) {
        const int64_t py = static_cast<int>(Y);
        const float rowX = matrix[1] * Y, rowY = matrix[4] * Y + matrix[5];
        uint8_t *row = image + py * stride, *covRow = coverage.row(static_cast<int>(py));
        const MapBlendRow r{dst,
                            walk.xs.data(),
                            at.colX.data(),
                            at.colY.data(),
                            Y,
                            rowX,
                            rowY,
                            &m,
                            weight,
                            row,
                            layer.fill == nullptr ? layer.pixels + py * stride : nullptr,
                            covRow,
                            coverage.x0(),
                            layer.fill == nullptr ? nullptr : &layer,
                            static_cast<int>(py)};
        for (size_t i = first; i < last;) {
          const int x0 = static_cast<int>(walk.xs[i]);
          bool run = i + 8 <= last;
          for (size_t k = 1; run && k < 8; ++k) run = static_cast<int>(walk.xs[i + k]) == x0 + static_cast<int>(k);
          if (run) {
            MapBlendColumnsAvx2(r, i);
            i += 8;
            continue;
          }
          uint8_t &covered = covRow[x0 - coverage.x0()];
          if (covered == 0 &&
              f_QJ_ImgBase_IsInTriangle(walk.xs[i], Y, dst.x1, dst.y1, dst.x2, dst.y2, dst.x3, dst.y3) &&
              blend(at.colX[i] + rowX + 0.5f, at.colY[i] + rowY + 0.5f, row + 4 * static_cast<int64_t>(x0)))
            covered = 1;
          ++i;
        }
        first = last;
      },
      pixel);
  return 0;
}

}  // namespace zorv::facemesh
