// Per-triangle warping and blending of the face mesh.
#include "triangle_warp.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>

#include "ZorvBase.h"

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
struct Walk {
  std::vector<float> xs, ys;
  bool init(const Triangle &t, int width, int height) {
    const double area2 = (static_cast<double>(t.x2) - t.x1) * (static_cast<double>(t.y3) - t.y1) -
                         (static_cast<double>(t.x3) - t.x1) * (static_cast<double>(t.y2) - t.y1);
    if (!(area2 != 0.0) || !std::isfinite(area2)) return false;
    const float minX = std::min({t.x1, t.x2, t.x3}), maxX = std::max({t.x1, t.x2, t.x3});
    const float minY = std::min({t.y1, t.y2, t.y3}), maxY = std::max({t.y1, t.y2, t.y3});
    return axisPositions(minX, maxX, width, xs) && axisPositions(minY, maxY, height, ys);
  }
  // Rows outer, columns inner; f(column index, row index, X, Y, pixel) returns
  // whether it wrote the pixel, which then counts as covered.
  template <class F>
  void run(const Triangle &t, uint8_t *image, int stride, Coverage &coverage, F &&f) const {
    for (size_t j = 0; j < ys.size(); ++j) {
      const float Y = ys[j];
      const int py = static_cast<int>(Y);
      uint8_t *row = image + static_cast<int64_t>(py) * stride;
      uint8_t *covRow = coverage.row(py);
      const int covX0 = coverage.x0();
      for (size_t i = 0; i < xs.size(); ++i) {
        const float X = xs[i];
        const int px = static_cast<int>(X);
        uint8_t &covered = covRow[px - covX0];
        if (covered != 0) continue;
        if (!f_QJ_ImgBase_IsInTriangle(X, Y, t.x1, t.y1, t.x2, t.y2, t.x3, t.y3)) continue;
        if (f(i, j, X, Y, row + 4 * static_cast<int64_t>(px))) covered = 1;
      }
    }
  }
};

bool finiteMatrix(const float *m) {
  for (int i = 0; i < 6; ++i)
    if (!std::isfinite(m[i])) return false;
  return true;
}

// Per-column and per-row terms of the affine source position
// sx = (m0 X + m2) + m1 Y + 0.5, sy = m3 X + (m4 Y + m5) + 0.5.
struct AffineTerms {
  std::vector<float> colX, colY, rowX, rowY;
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
};

// ---- sampling --------------------------------------------------------------

// Float bilinear cell: the top-left corner clamped to the image's last full
// cell, the fractions left unclamped so that positions outside extrapolate
// linearly from the border cell.
struct FloatCell {
  const uint8_t *r0, *r1;  // pixel (N, O) and (N, O + 1)
  float fx, fy;
  bool init(const SourceImage &s, float sx, float sy) {
    if (!std::isfinite(sx) || !std::isfinite(sy)) return false;
    float n = std::floor(sx), o = std::floor(sy);
    const float nMax = static_cast<float>(s.width - 2), oMax = static_cast<float>(s.height - 2);
    if (n < 0.0f) n = 0.0f; else if (n >= nMax) n = nMax;
    if (o < 0.0f) o = 0.0f; else if (o >= oMax) o = oMax;
    fx = sx - n;
    fy = sy - o;
    r0 = s.row(static_cast<int>(o)) + 4 * static_cast<int64_t>(n);
    r1 = s.row(static_cast<int>(o) + 1) + 4 * static_cast<int64_t>(n);
    return true;
  }
  float value(int k) const {
    const float top = static_cast<float>(r0[k]) + static_cast<float>(r0[4 + k] - r0[k]) * fx;
    const float bottom = static_cast<float>(r1[k]) + static_cast<float>(r1[4 + k] - r1[k]) * fx;
    return top + (bottom - top) * fy;
  }
};

// Extrapolated samples can be far outside 0..255; they are held within
// +-2^20 (every blend below saturates long before) and NaN counts as 0.
inline int sampleToInt(float v) {
  if (!(v == v)) return 0;
  v = std::min(std::max(v, -1048576.0f), 1048576.0f);
  return static_cast<int>(v);
}

// Fixed-point bilinear sample with 11-bit weights; the position itself is
// clamped (no extrapolation). S[k] is the channel value times 2^22.
bool fixedSample(const SourceImage &s, float sx, float sy, int S[4]) {
  if (!std::isfinite(sx) || !std::isfinite(sy)) return false;
  const float x = std::min(std::max(sx, 0.0f), static_cast<float>(s.width - 2));
  const float y = std::min(std::max(sy, 0.0f), static_cast<float>(s.height - 2));
  const int ix = static_cast<int>(x), iy = static_cast<int>(y);
  const int ax = static_cast<int>((x - static_cast<float>(ix)) * 2048.0f);
  const int ay = static_cast<int>((y - static_cast<float>(iy)) * 2048.0f);
  const uint8_t *r0 = s.row(iy) + 4 * static_cast<int64_t>(ix), *r1 = s.row(iy + 1) + 4 * static_cast<int64_t>(ix);
  for (int k = 0; k < 4; ++k)
    S[k] = (r0[k] * (2048 - ax) + r0[4 + k] * ax) * (2048 - ay) + (r1[k] * (2048 - ax) + r1[4 + k] * ax) * ay;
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
  Walk walk;
  if (!finiteMatrix(matrix) || !walk.init(dst, width, height)) return;
  AffineTerms at;
  at.init(matrix, walk);
  walk.run(dst, image, stride, coverage,
           [&](size_t i, size_t j, float, float, uint8_t *p) { return f(at.sx(i, j), at.sy(i, j), p); });
}

}  // namespace

Coverage::Coverage(int x0, int y0, int x1, int y1)
    : x0_(x0), y0_(y0), w_(x1 >= x0 && y1 >= y0 ? static_cast<size_t>(x1 - x0 + 1) : 0),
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
  return x0 <= x1 && y0 <= y1 ? Coverage(x0, y0, x1, y1) : Coverage(0, 0, -1, -1);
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
  Walk walk;
  if (!walk.init(dst, width, height)) return 0;
  const int D = strengthWeight(strength);
  const Triangle &v = dst;
  const Triangle &q = srcTri;
  const float e23x = v.x3 - v.x2, e23y = v.y3 - v.y2;
  const float edgeLen = std::sqrt(e23x * e23x + e23y * e23y + 1.0f);
  walk.run(dst, image, stride, coverage, [&](size_t, size_t, float X, float Y, uint8_t *p) {
    const float dx = X - v.x1, dy = Y - v.y1;
    // I: where the ray from V1 through (X, Y) meets the line V2 V3.
    float ix, iy;
    if (dy == 0.0f) {
      iy = v.y1;
      if ((v.y1 - v.y2) * (v.y3 - v.y2) == 0.0f || v.x3 == v.x2)
        ix = v.x2;
      else
        ix = v.x2 + (v.x3 - v.x2) / (v.y3 - v.y2) * (v.y1 - v.y2);
    } else if (v.x3 != v.x2) {
      const float g = (v.y3 - v.y2) / (v.x3 - v.x2);
      const float r = dx / dy;
      ix = (v.x1 + r * (v.y2 - v.y1) - r * g * v.x2) / (1.0f - r * g);
      iy = g * ix - g * v.x2 + v.y2;
    } else {
      ix = v.x2;
      iy = dx * (v.x2 - v.x1) == 0.0f ? v.y1 : v.y1 + (dy / dx) * (v.x2 - v.x1);
    }
    const float i2x = ix - v.x2, i2y = iy - v.y2, i1x = ix - v.x1, i1y = iy - v.y1;
    const float P = std::sqrt(i2x * i2x + i2y * i2y) / edgeLen;
    const float L = std::sqrt(dx * dx + dy * dy) / std::sqrt(i1x * i1x + i1y * i1y + 1.0f);
    const float sx = q.x1 + L * ((q.x2 + P * (q.x3 - q.x2)) - q.x1);
    const float sy = q.y1 + L * ((q.y2 + P * (q.y3 - q.y2)) - q.y1);
    FloatCell c;
    if (!c.init(s, sx, sy)) return false;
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
  return 0;
}

int FaceMaskRGBReservedMeshTriangleProcess(Triangle dst, uint8_t *image, int width, int height, int stride,
                                           const uint8_t *layer, Triangle, const SourceImage &m,
                                           const float *matrix, Coverage &coverage, const int *strengths) {
  const int sR = std::clamp(strengths[0], 0, 100), sG = std::clamp(strengths[1], 0, 100),
            sB = std::clamp(strengths[2], 0, 100);
  walkAffine(dst, matrix, image, width, height, stride, coverage, [&](float sx, float sy, uint8_t *p) {
    int S[4];
    if (!fixedSample(m, sx, sy, S)) return false;
    const int wB = (S[0] >> 22) * 128 * sB / 25500;
    const int wG = (S[1] >> 22) * 128 * sG / 25500;
    const int wR = (S[2] >> 22) * 128 * sR / 25500;
    const uint8_t *q = layer + (p - image);
    for (int w : {wB, wG, wR})
      for (int k = 0; k < 3; ++k) p[k] = static_cast<uint8_t>((q[k] * w + p[k] * (128 - w)) >> 7);
    return true;
  });
  return 0;
}

}  // namespace zorv::facemesh
