// Similarity moving-least-squares image deformation, evaluated on a grid of
// nodes and interpolated bilinearly between them.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "ZorvMakeup.h"
#include "overlay_core.h"
#include "zorv/guarded.h"

namespace zorv::makeup {
namespace {

struct PointD {
  double x, y;
};

// Node positions along one axis: 0, g, 2g, ... below size, then size - 1 as
// the last node when the step passes it.
std::vector<int> gridNodes(int size, int g) {
  // With size 10 and g 4 the nodes are 0, 4, 8 and then 9. With size 9 they are 0, 4, 8, because
  // the step already landed on size - 1. The 64-bit x keeps the last addition of a large g from
  // overflowing.
  std::vector<int> nodes;
  for (int64_t x = 0;; x += g) {
    if (x < size) {
      nodes.push_back(static_cast<int>(x));
    } else {
      // x - g was the last node pushed, so this test holds just when that node lies before size -
      // 1 and prevents a duplicate last node.
      if (x < int64_t{size} + g - 1) nodes.push_back(size - 1);
      break;
    }
  }
  return nodes;
}

double boxArea(const std::vector<PointD> &p) {
  // The start values lie outside the int range the points come from, so the first point replaces
  // all four.
  double minX = 1e10, minY = 1e10, maxX = -1e10, maxY = -1e10;
  for (const PointD &q : p) {
    minX = std::min(minX, q.x);
    maxX = std::max(maxX, q.x);
    minY = std::min(minY, q.y);
    maxY = std::max(maxY, q.y);
  }
  return (maxX - minX) * (maxY - minY);
}

// Image of node v under the similarity deformation that carries b onto a.
PointD deform(const std::vector<PointD> &a, const std::vector<PointD> &b, std::vector<double> &w, PointD v) {
  const size_t n = b.size();
  // A node exactly on a destination point takes its partner directly; its weight below would
  // divide by zero.
  for (size_t k = 0; k < n; ++k)
    if (b[k].x == v.x && b[k].y == v.y) return a[k];
  double sw = 0.0;
  PointD ps{0.0, 0.0}, qs{0.0, 0.0};
  for (size_t k = 0; k < n; ++k) {
    const double ex = v.x - b[k].x, ey = v.y - b[k].y;
    // Nearer points dominate by inverse squared distance: distances 1 and 3 give weights 1 and
    // 1/9. ps and qs become the weighted centres of b and a once divided by sw.
    w[k] = 1.0 / (ex * ex + ey * ey);
    sw += w[k];
    ps.x += w[k] * b[k].x;
    ps.y += w[k] * b[k].y;
    qs.x += w[k] * a[k].x;
    qs.y += w[k] * a[k].y;
  }
  ps.x /= sw;
  ps.y /= sw;
  qs.x /= sw;
  qs.y /= sw;
  // mu is the weighted spread of b around its centre, and dividing by it gives the fit its scale.
  double mu = 0.0;
  for (size_t k = 0; k < n; ++k) {
    const double ex = b[k].x - ps.x, ey = b[k].y - ps.y;
    mu += w[k] * (ex * ex + ey * ey);
  }
  const double dx = v.x - ps.x, dy = v.y - ps.y;
  // All destination points at one place leave no rotation or scale to fit:
  // the node then follows the plain shift of the weighted centres.
  if (!(mu > 0.0)) return PointD{v.x + qs.x - ps.x, v.y + qs.y - ps.y};
  // a[k] is used without subtracting qs, because the weighted offsets of b from ps sum to zero and
  // the qs part would cancel. When a equals b the sum gives back v itself, a displacement of zero.
  PointD f = qs;
  for (size_t k = 0; k < n; ++k) {
    const double ex = b[k].x - ps.x, ey = b[k].y - ps.y;
    const double s = ex * dx + ey * dy, t = -ey * dx + ex * dy;
    const double c = w[k] / mu;
    f.x += c * (s * a[k].x - t * a[k].y);
    f.y += c * (t * a[k].x + s * a[k].y);
  }
  return f;
}

// Clamps a sample position to 0..hi; NaN goes to 0.
inline double clampPos(double v, double hi) {
  // The negated test catches NaN, for which v > 0.0 is false; the caller converts the result to
  // int, which is undefined for NaN.
  if (!(v > 0.0)) return 0.0;
  return v > hi ? hi : v;
}

// Works backwards: pointsB lie in the destination and pointsA in the source, so each destination
// pixel looks up where to read. The buffers must not overlap, since pixels are written while later
// ones still read the source.
int mlsWarp(const unsigned char *source, int sw, int sh, int64_t sstride, unsigned char *destination, int dw, int dh,
            int64_t dstride, const int *pointsA, const int *pointsB, int n, double alpha, int preScale, int gridSize) {
  // Leaving here also guarantees that the upper bound of the clamp below is at least 1.
  if (dw <= 0 || dh <= 0) return 0;
  // Any step of at least the image size leaves the same corner nodes and one
  // cell, so larger steps are cut there, which keeps the sweeps in range.
  const int g = std::clamp(gridSize, 1, std::max(dw, dh));
  std::vector<PointD> a(n), b(n);
  for (int k = 0; k < n; ++k) {
    a[k] = PointD{static_cast<double>(pointsA[2 * k]), static_cast<double>(pointsA[2 * k + 1])};
    b[k] = PointD{static_cast<double>(pointsB[2 * k]), static_cast<double>(pointsB[2 * k + 1])};
  }
  if (preScale != 0) {
    // Scales a about the origin until both bounding boxes have equal area. Boxes of 200 x 200 for
    // a and 100 x 100 for b give r = 2, so every a is halved.
    const double r = std::sqrt(boxArea(a) / boxArea(b));
    for (PointD &p : a) {
      p.x *= 1.0 / r;
      p.y *= 1.0 / r;
    }
  }

  // Displacement at the grid nodes only.
  const std::vector<int> nx = gridNodes(dw, g), ny = gridNodes(dh, g);
  const size_t cols = nx.size();
  // With fewer than two pairs the displacements stay zero and each pixel samples its own position,
  // clamped to the source. w is scratch space shared by the deform calls, sized to n.
  std::vector<double> ndx(cols * ny.size(), 0.0), ndy(cols * ny.size(), 0.0), w(n);
  if (n >= 2) {
    for (size_t iy = 0; iy < ny.size(); ++iy)
      for (size_t ix = 0; ix < cols; ++ix) {
        const PointD v{static_cast<double>(nx[ix]), static_cast<double>(ny[iy])};
        const PointD f = deform(a, b, w, v);
        // Displacements are stored instead of positions so that alpha can scale the shift alone: 0
        // means no shift, 1 the full one.
        ndx[iy * cols + ix] = f.x - v.x;
        ndy[iy * cols + ix] = f.y - v.y;
      }
  }

  // Sampling stops at the last but one column and row, 98 for a width of 100; a one-pixel side
  // gives 0 instead of -1.
  const double maxX = std::max(sw - 2, 0), maxY = std::max(sh - 2, 0);
  const size_t cellWidth = static_cast<size_t>(std::min(g, dw));
  // The last allocation, made before the first destination write, so running out of memory leaves
  // the destination as it was.
  std::vector<double> topX(cellWidth), bottomX(cellWidth), topY(cellWidth), bottomY(cellWidth);
  for (int64_t y0 = 0; y0 < dh; y0 += g) {
    // The last row of cells takes what remains. With dh 10 and g 4 the cell at 8 has height 2 and
    // runs between nodes 8 and 9; with dh 9 it has height 1 and both its node rows are the same.
    const bool fullRow = y0 + g < dh;
    const int ch = fullRow ? g : static_cast<int>(dh - y0);
    const size_t r0 = static_cast<size_t>(y0 / g), r1 = fullRow ? r0 + 1 : ny.size() - 1;
    for (int64_t x0 = 0; x0 < dw; x0 += g) {
      const bool fullCol = x0 + g < dw;
      const int cw = fullCol ? g : static_cast<int>(dw - x0);
      const size_t c0 = static_cast<size_t>(x0 / g), c1 = fullCol ? c0 + 1 : cols - 1;
      const double dx00 = ndx[r0 * cols + c0], dx10 = ndx[r0 * cols + c1];
      const double dx01 = ndx[r1 * cols + c0], dx11 = ndx[r1 * cols + c1];
      const double dy00 = ndy[r0 * cols + c0], dy10 = ndy[r0 * cols + c1];
      const double dy01 = ndy[r1 * cols + c0], dy11 = ndy[r1 * cols + c1];
      // The horizontal blends of the node displacements depend on u alone.
      for (int u = 0; u < cw; ++u) {
        // bt stays below 1, as the next cell starts on its own left node.
        const double bt = static_cast<double>(u) / cw;
        topX[u] = dx00 * (1 - bt) + dx10 * bt;
        bottomX[u] = dx01 * (1 - bt) + dx11 * bt;
        topY[u] = dy00 * (1 - bt) + dy10 * bt;
        bottomY[u] = dy01 * (1 - bt) + dy11 * bt;
      }
      for (int v = 0; v < ch; ++v) {
        const double gm = static_cast<double>(v) / ch;
        unsigned char *out = destination + (y0 + v) * dstride + 4 * x0;
        for (int u = 0; u < cw; ++u, out += 4) {
          const double DX = topX[u] * (1 - gm) + bottomX[u] * gm;
          const double DY = topY[u] * (1 - gm) + bottomY[u] * gm;
          const double sx = clampPos(DX * alpha + static_cast<double>(x0 + u), maxX);
          const double sy = clampPos(DY * alpha + static_cast<double>(y0 + v), maxY);
          // Truncation equals floor here because clampPos leaves no negative position.
          const int ix = static_cast<int>(sx), iy = static_cast<int>(sy);
          // ceil of a non-negative position, without a library call
          const int ix1 = std::min(ix + (sx > ix ? 1 : 0), sw - 1);
          const int iy1 = std::min(iy + (sy > iy ? 1 : 0), sh - 1);
          const double fx = sx - ix, fy = sy - iy;
          const unsigned char *s00 = source + iy * sstride + 4 * int64_t{ix};
          const unsigned char *s10 = source + iy * sstride + 4 * int64_t{ix1};
          const unsigned char *s01 = source + iy1 * sstride + 4 * int64_t{ix};
          const unsigned char *s11 = source + iy1 * sstride + 4 * int64_t{ix1};
          // The four weights sum to 1, so the result needs no clamp; the fraction is cut off.
          // Alpha is interpolated like the colours.
          for (int c = 0; c < 4; ++c)
            out[c] = static_cast<unsigned char>((s00[c] * (1 - fx) + s10[c] * fx) * (1 - fy) +
                                                (s01[c] * (1 - fx) + s11[c] * fx) * fy);
        }
      }
    }
  }
  return 0;
}

}  // namespace
}  // namespace zorv::makeup

extern "C" ZORV_API int f_TMLSImagewarpping(const unsigned char *source, int sourceWidth, int sourceHeight,
                                            int sourceStride, unsigned char *destination, int destinationWidth,
                                            int destinationHeight, int destinationStride, const int *pointsA,
                                            const int *pointsB, int n, double alpha, int preScale, int gridSize) {
  // Null point arrays are accepted when n is 0. The source is checked even if the destination
  // turns out to be empty.
  if (!destination || !zorv::bgraView(source, sourceWidth, sourceHeight, sourceStride).valid() || n < 0 ||
      (n > 0 && (!pointsA || !pointsB)) || !std::isfinite(alpha))
    return ERR_INVALID_PARAM;
  // An empty destination is a success with nothing to write, so it is answered before its view is
  // checked.
  if (destinationWidth <= 0 || destinationHeight <= 0) return 0;
  if (!zorv::bgraView(destination, destinationWidth, destinationHeight, destinationStride).valid())
    return ERR_INVALID_PARAM;
  return zorv::guarded([&] {
    return zorv::makeup::mlsWarp(source, sourceWidth, sourceHeight, sourceStride, destination, destinationWidth,
                                 destinationHeight, destinationStride, pointsA, pointsB, n, alpha, preScale, gridSize);
  });
}
