// Raster drawing in a solid colour: brush, point markers, rings, lines,
// rectangles, triangles, polygons, circles and ellipses, outlined and filled.
//
// Every shape is defined by its exact geometry around its own centre or
// corners; the image edge only clips it (a shape partly outside the image
// keeps its position and loses the part outside). Shapes are painted as
// horizontal spans: per row the extent is solved in exact integer arithmetic
// (64 or 128 bits, so large radii cannot overflow), then the span is clipped.
// Bytes 0..2 of a painted pixel get B, G, R (low 8 bits each); alpha is
// never touched.
#include "drawing.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <bit>
#include <cstring>
#include <vector>

static_assert(std::endian::native == std::endian::little, "pixels are written as little-endian words");

namespace {

using i64 = int64_t;
using u128 = unsigned __int128;

struct Canvas {
  unsigned char *data;
  int w, h, stride;
  unsigned char b, g, r;

  // Paints columns xa..xb (inclusive) of row y, clipped to the image.
  void span(i64 y, i64 xa, i64 xb) const {
    if (y < 0 || y >= h) return;
    xa = std::max<i64>(xa, 0);
    xb = std::min<i64>(xb, w - 1);
    if (xa > xb) return;
    unsigned char *p = data + static_cast<size_t>(y) * static_cast<size_t>(stride) + static_cast<size_t>(xa) * 4;
    // Whole pixels at a time: keep each alpha byte, replace the other three.
    const uint32_t colour = static_cast<uint32_t>(b) | static_cast<uint32_t>(g) << 8 | static_cast<uint32_t>(r) << 16;
    const uint32_t alphaMask = 0xFF000000u;
    for (i64 x = xa; x <= xb; ++x, p += 4) {
      uint32_t v;
      std::memcpy(&v, p, 4);
      v = (v & alphaMask) | colour;
      std::memcpy(p, &v, 4);
    }
  }
  // The rows from y0 to y1 that lie in the image.
  i64 firstRow(i64 y0) const { return std::max<i64>(y0, 0); }
  i64 lastRow(i64 y1) const { return std::min<i64>(y1, h - 1); }
};

bool makeCanvas(unsigned char *data, int w, int h, int stride, int R, int G, int B, Canvas &c) {
  if (!zorv::bgraView(data, w, h, stride).valid()) return false;
  c = Canvas{
      data, w, h, stride, static_cast<unsigned char>(B), static_cast<unsigned char>(G), static_cast<unsigned char>(R)};
  return true;
}

// Largest s with s * s <= v.
uint64_t isqrt(uint64_t v) {
  uint64_t s = static_cast<uint64_t>(std::sqrt(static_cast<double>(v)));
  while (s > 0 && s * s > v) --s;
  while ((s + 1) * (s + 1) <= v) ++s;
  return s;
}

// num / den, in 64 bits when both fit (the common case) and 128 otherwise.
uint64_t quotient(u128 num, u128 den) {
  if ((num >> 64) == 0) return static_cast<uint64_t>(num) / static_cast<uint64_t>(den);
  return static_cast<uint64_t>(num / den);
}

// Pixels at squared distance d2 from (cx, cy) with inner^2 < d2 < r^2; an
// inner radius below 0 removes nothing, so the whole disc is painted.
void annulus(const Canvas &c, i64 cx, i64 cy, i64 r, i64 inner) {
  if (r <= 0 || inner >= r) return;
  const i64 r2 = r * r;
  const i64 in2 = inner < 0 ? -1 : inner * inner;
  for (i64 y = c.firstRow(cy - r + 1), y1 = c.lastRow(cy + r - 1); y <= y1; ++y) {
    const i64 dy2 = (y - cy) * (y - cy);
    if (r2 - dy2 < 1) continue;
    const i64 ho = static_cast<i64>(isqrt(static_cast<uint64_t>(r2 - dy2 - 1)));  // dx^2 < r2 - dy2
    if (in2 - dy2 < 0) {
      c.span(y, cx - ho, cx + ho);
      continue;
    }
    const i64 hi = static_cast<i64>(isqrt(static_cast<uint64_t>(in2 - dy2)));  // dx^2 <= in2 - dy2 is left out
    c.span(y, cx - ho, cx - hi - 1);
    c.span(y, cx + hi + 1, cx + ho);
  }
}

// Pixels inside or on the ellipse with semi-axes (rx, ry) and, when a and b
// are given (>= 0), on or outside the inner ellipse with semi-axes (a, b).
void ellipseBand(const Canvas &c, i64 cx, i64 cy, i64 rx, i64 ry, i64 a, i64 b) {
  if (rx <= 0 || ry <= 0) return;
  const u128 rx2 = static_cast<u128>(rx * rx), ry2 = static_cast<u128>(ry * ry);
  const u128 a2 = static_cast<u128>(a < 0 ? 0 : a * a), b2 = static_cast<u128>(b < 0 ? 0 : b * b);
  for (i64 y = c.firstRow(cy - ry), y1 = c.lastRow(cy + ry); y <= y1; ++y) {
    const u128 dy2 = static_cast<u128>((y - cy) * (y - cy));
    // dx^2 * ry^2 + dy^2 * rx^2 <= rx^2 * ry^2
    const i64 ho = static_cast<i64>(isqrt(quotient(rx2 * (ry2 - dy2), ry2)));
    // Strictly inside the inner ellipse: dx^2 * b^2 < a^2 * (b^2 - dy^2).
    if (a <= 0 || b <= 0 || dy2 >= b2) {
      c.span(y, cx - ho, cx + ho);
      continue;
    }
    const i64 hi = static_cast<i64>(isqrt(quotient(a2 * (b2 - dy2) - 1, b2)));
    c.span(y, cx - ho, cx - hi - 1);
    c.span(y, cx + hi + 1, cx + ho);
  }
}

// The brush: a disc of radius size (size 1 is the single pixel).
void brush(const Canvas &c, i64 x, i64 y, int size) { annulus(c, x, y, size, -1); }

// Integer Bresenham line with the brush at every step.
void line(const Canvas &c, i64 x1, i64 y1, i64 x2, i64 y2, int size) {
  if (size <= 0) return;
  // A line whose brush cannot reach the image paints nothing.
  if (std::max(x1, x2) + size <= 0 || std::min(x1, x2) - size >= c.w || std::max(y1, y2) + size <= 0 ||
      std::min(y1, y2) - size >= c.h)
    return;
  const i64 dx = x2 > x1 ? x2 - x1 : x1 - x2, dy = y2 > y1 ? y2 - y1 : y1 - y2;
  const i64 sx = x1 < x2 ? 1 : -1, sy = y1 < y2 ? 1 : -1;
  i64 err = (dx > dy ? dx : -dy) / 2;
  i64 x = x1, y = y1;
  brush(c, x, y, size);
  while (x != x2 || y != y2) {
    const i64 e = err;
    if (e > -dx) {
      err -= dy;
      x += sx;
    }
    if (e < dy) {
      err += dx;
      y += sy;
    }
    brush(c, x, y, size);
  }
}

// Fills the pixels that the crossing-number test of the closed polygon finds
// inside: on row y an edge from corner a to corner b counts when one end has
// y' >= y and the other y' < y, at xc = (xb - xa) * ((y - ya) / (yb - ya)) + xa
// in float, and pixel x is inside when an odd number of crossings have
// x > xc. Right and bottom edges therefore belong to the shape, left and top
// edges do not. Per row the crossings are sorted and painted as spans; an
// edge counts on the rows min(ya, yb) + 1 .. max(ya, yb), so only the edges
// active on a row are visited.
void fillPolygon(const Canvas &c, const int *pts, int count) {
  if (pts == nullptr || count < 1) return;
  struct Edge {
    i64 xa, ya, xb, yb, top, bottom;  // rows top .. bottom
  };
  std::vector<Edge> edges;
  const size_t n = static_cast<size_t>(count);
  for (size_t i = 0, j = n - 1; i < n; j = i++) {
    const i64 xa = pts[2 * i], ya = pts[2 * i + 1], xb = pts[2 * j], yb = pts[2 * j + 1];
    if (ya != yb) edges.push_back({xa, ya, xb, yb, std::min(ya, yb) + 1, std::max(ya, yb)});
  }
  if (edges.empty()) return;
  std::sort(edges.begin(), edges.end(), [](const Edge &l, const Edge &r) { return l.top < r.top; });
  i64 maxy = edges[0].bottom;
  for (const Edge &e : edges) maxy = std::max(maxy, e.bottom);
  // Every allocation comes before the first pixel is painted.
  std::vector<const Edge *> active;
  std::vector<float> xs;
  active.reserve(edges.size());
  xs.reserve(edges.size());
  size_t nextEdge = 0;
  for (i64 y = c.firstRow(edges[0].top), y1 = c.lastRow(maxy); y <= y1; ++y) {
    while (nextEdge < edges.size() && edges[nextEdge].top <= y) active.push_back(&edges[nextEdge++]);
    active.erase(std::remove_if(active.begin(), active.end(), [y](const Edge *e) { return e->bottom < y; }),
                 active.end());
    xs.clear();
    for (const Edge *e : active)
      xs.push_back(static_cast<float>(e->xb - e->xa) *
                       (static_cast<float>(y - e->ya) / static_cast<float>(e->yb - e->ya)) +
                   static_cast<float>(e->xa));
    std::sort(xs.begin(), xs.end());
    // x > xc exactly when x >= floor(xc) + 1.
    const auto column = [&](float v) { return static_cast<i64>(std::floor(std::clamp(v, -1e12f, 1e12f))); };
    for (size_t k = 0; k + 1 < xs.size(); k += 2) c.span(y, column(xs[k]) + 1, column(xs[k + 1]));
  }
}

}  // namespace

void setpixel(unsigned char *data, int width, int height, int stride, int x, int y, int R, int G, int B, int size) {
  Canvas c;
  if (makeCanvas(data, width, height, stride, R, G, B, c)) brush(c, x, y, size);
}

void ImgDrawPoints(unsigned char *data, int width, int height, int stride, const int *points, int count, int R, int G,
                   int B, int radius) {
  Canvas c;
  if (points == nullptr || !makeCanvas(data, width, height, stride, R, G, B, c)) return;
  for (size_t i = 0; i < static_cast<size_t>(std::max(count, 0)); ++i)
    annulus(c, points[2 * i], points[2 * i + 1], radius, -1);
}

void ImgDrawHollowPoints(unsigned char *data, int width, int height, int stride, const int *points, int count, int R,
                         int G, int B, int thickness, int radius) {
  Canvas c;
  if (points == nullptr || radius < thickness || !makeCanvas(data, width, height, stride, R, G, B, c)) return;
  const i64 inner = std::max<i64>(0, static_cast<i64>(radius) - thickness);
  for (size_t i = 0; i < static_cast<size_t>(std::max(count, 0)); ++i)
    annulus(c, points[2 * i], points[2 * i + 1], radius, inner);
}

void ImgDrawLine(unsigned char *data, int width, int height, int stride, int x1, int y1, int x2, int y2, int R, int G,
                 int B, int size) {
  Canvas c;
  if (makeCanvas(data, width, height, stride, R, G, B, c)) line(c, x1, y1, x2, y2, size);
}

void ImgDrawRectangle(unsigned char *data, int width, int height, int stride, int x, int y, int w, int h, int R, int G,
                      int B, int size) {
  Canvas c;
  if (size <= 0 || !makeCanvas(data, width, height, stride, R, G, B, c)) return;
  const i64 x2 = static_cast<i64>(x) + w, y2 = static_cast<i64>(y) + h;
  line(c, x, y, x2, y, size);
  line(c, x, y, x, y2, size);
  line(c, x2, y2, x, y2, size);
  line(c, x2, y2, x2, y, size);
}

void ImgDrawTriangle(unsigned char *data, int width, int height, int stride, int x1, int y1, int x2, int y2, int x3,
                     int y3, int R, int G, int B, int size) {
  Canvas c;
  if (size <= 0 || !makeCanvas(data, width, height, stride, R, G, B, c)) return;
  line(c, x1, y1, x2, y2, size);
  line(c, x1, y1, x3, y3, size);
  line(c, x2, y2, x3, y3, size);
}

void ImgDrawCircle(unsigned char *data, int width, int height, int stride, int x, int y, int radius, int R, int G,
                   int B, int thickness) {
  if (thickness < 1) return;
  const int centre[2] = {x, y};
  ImgDrawHollowPoints(data, width, height, stride, centre, 1, R, G, B, thickness, radius);
}

void ImgDrawFillCircle(unsigned char *data, int width, int height, int stride, int x, int y, int radius, int R, int G,
                       int B) {
  Canvas c;
  if (makeCanvas(data, width, height, stride, R, G, B, c)) annulus(c, x, y, radius, -1);
}

void ImgDrawFillRectangle(unsigned char *data, int width, int height, int stride, int x, int y, int w, int h, int R,
                          int G, int B) {
  Canvas c;
  if (!makeCanvas(data, width, height, stride, R, G, B, c)) return;
  const i64 x2 = static_cast<i64>(x) + w - 1, y2 = static_cast<i64>(y) + h - 1;
  if (x2 < x) return;
  for (i64 row = c.firstRow(y), last = c.lastRow(y2); row <= last; ++row) c.span(row, x, x2);
}

void ImgDrawFillTriangle(unsigned char *data, int width, int height, int stride, int x1, int y1, int x2, int y2, int x3,
                         int y3, int R, int G, int B) {
  Canvas c;
  const int corners[6] = {x1, y1, x2, y2, x3, y3};
  if (makeCanvas(data, width, height, stride, R, G, B, c)) fillPolygon(c, corners, 3);
}

void ImgDrawPolygon(unsigned char *data, int width, int height, int stride, const int *points, int count, int R, int G,
                    int B, int size) {
  Canvas c;
  if (points == nullptr || count < 1 || size < 1 || !makeCanvas(data, width, height, stride, R, G, B, c)) return;
  const size_t last = static_cast<size_t>(count) - 1;
  for (size_t i = 0; i < last; ++i)
    line(c, points[2 * i], points[2 * i + 1], points[2 * i + 2], points[2 * i + 3], size);
  line(c, points[0], points[1], points[2 * last], points[2 * last + 1], size);
}

void ImgDrawFillPolygon(unsigned char *data, int width, int height, int stride, const int *points, int count, int R,
                        int G, int B) {
  Canvas c;
  if (makeCanvas(data, width, height, stride, R, G, B, c)) fillPolygon(c, points, count);
}

void ImgDrawEclipse(unsigned char *data, int width, int height, int stride, int cx, int cy, int rx, int ry, int R,
                    int G, int B, int thickness) {
  Canvas c;
  if (thickness < 1 || !makeCanvas(data, width, height, stride, R, G, B, c)) return;
  ellipseBand(c, cx, cy, rx, ry, std::max<i64>(0, static_cast<i64>(rx) - thickness),
              std::max<i64>(0, static_cast<i64>(ry) - thickness));
}

void ImgDrawFillEclipse(unsigned char *data, int width, int height, int stride, int cx, int cy, int rx, int ry, int R,
                        int G, int B) {
  Canvas c;
  if (makeCanvas(data, width, height, stride, R, G, B, c)) ellipseBand(c, cx, cy, rx, ry, -1, -1);
}

extern "C" {
ZORV_API void f_QJ_ImgBase_ImgDrawPoints(unsigned char *data, int width, int height, int stride, const int *points,
                                         int count, int R, int G, int B, int radius) {
  ImgDrawPoints(data, width, height, stride, points, count, R, G, B, radius);
}
ZORV_API void f_QJ_ImgBase_ImgDrawHollowPoints(unsigned char *data, int width, int height, int stride,
                                               const int *points, int count, int R, int G, int B, int thickness,
                                               int radius) {
  ImgDrawHollowPoints(data, width, height, stride, points, count, R, G, B, thickness, radius);
}
ZORV_API void f_QJ_ImgBase_ImgDrawLine(unsigned char *data, int width, int height, int stride, int x1, int y1, int x2,
                                       int y2, int R, int G, int B, int size) {
  ImgDrawLine(data, width, height, stride, x1, y1, x2, y2, R, G, B, size);
}
ZORV_API void f_QJ_ImgBase_ImgDrawRectangle(unsigned char *data, int width, int height, int stride, int x, int y, int w,
                                            int h, int R, int G, int B, int size) {
  ImgDrawRectangle(data, width, height, stride, x, y, w, h, R, G, B, size);
}
ZORV_API void f_QJ_ImgBase_ImgDrawTriangle(unsigned char *data, int width, int height, int stride, int x1, int y1,
                                           int x2, int y2, int x3, int y3, int R, int G, int B, int size) {
  ImgDrawTriangle(data, width, height, stride, x1, y1, x2, y2, x3, y3, R, G, B, size);
}
ZORV_API void f_QJ_ImgBase_ImgDrawCircle(unsigned char *data, int width, int height, int stride, int x, int y,
                                         int radius, int R, int G, int B, int thickness) {
  ImgDrawCircle(data, width, height, stride, x, y, radius, R, G, B, thickness);
}
ZORV_API void f_QJ_ImgBase_ImgDrawFillCircle(unsigned char *data, int width, int height, int stride, int x, int y,
                                             int radius, int R, int G, int B) {
  ImgDrawFillCircle(data, width, height, stride, x, y, radius, R, G, B);
}
ZORV_API void f_QJ_ImgBase_ImgDrawFillRectangle(unsigned char *data, int width, int height, int stride, int x, int y,
                                                int w, int h, int R, int G, int B) {
  ImgDrawFillRectangle(data, width, height, stride, x, y, w, h, R, G, B);
}
ZORV_API void f_QJ_ImgBase_ImgDrawFillTriangle(unsigned char *data, int width, int height, int stride, int x1, int y1,
                                               int x2, int y2, int x3, int y3, int R, int G, int B) {
  (void)zorv::guarded([&] {
    ImgDrawFillTriangle(data, width, height, stride, x1, y1, x2, y2, x3, y3, R, G, B);
    return 0;
  });
}
ZORV_API void f_QJ_ImgBase_ImgDrawPolygon(unsigned char *data, int width, int height, int stride, const int *points,
                                          int count, int R, int G, int B, int size) {
  ImgDrawPolygon(data, width, height, stride, points, count, R, G, B, size);
}
ZORV_API void f_QJ_ImgBase_ImgDrawFillPolygon(unsigned char *data, int width, int height, int stride, const int *points,
                                              int count, int R, int G, int B) {
  // Without memory for the edge list nothing is drawn.
  (void)zorv::guarded([&] {
    ImgDrawFillPolygon(data, width, height, stride, points, count, R, G, B);
    return 0;
  });
}
ZORV_API void f_QJ_ImgBase_ImgDrawEclipse(unsigned char *data, int width, int height, int stride, int cx, int cy,
                                          int rx, int ry, int R, int G, int B, int thickness) {
  ImgDrawEclipse(data, width, height, stride, cx, cy, rx, ry, R, G, B, thickness);
}
ZORV_API void f_QJ_ImgBase_ImgDrawFillEclipse(unsigned char *data, int width, int height, int stride, int cx, int cy,
                                              int rx, int ry, int R, int G, int B) {
  ImgDrawFillEclipse(data, width, height, stride, cx, cy, rx, ry, R, G, B);
}
}
