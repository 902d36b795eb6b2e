// Shared core of the material overlays (see overlay_core.h).
#include "overlay_core.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "ZorvBase.h"

namespace zorv::makeup {

// info holds width, height and stride. It also fills the pixel pointer argument, so the answer
// concerns the geometry only and the caller must check the image pointer itself.
bool validInfo(const int *info) { return info && zorv::bgraView(info, info[0], info[1], info[2]).valid(); }

bool pointsInRange(const int *xy, int pairs) {
  for (int k = 0; k < 2 * pairs; ++k)
    if (xy[k] < -kMaxPointCoordinate || xy[k] > kMaxPointCoordinate) return false;
  return true;
}

// Maps 0..100 onto 0..128 so that blends can divide by a shift of 7: 50 gives 64, 99 gives 126 and
// 100 gives 128.
int strengthWeight(int strength) { return std::clamp(strength, 0, 100) * 128 / 100; }

void clampColor(const int *color, int out[3]) {
  for (int c = 0; c < 3; ++c) out[c] = std::clamp(color[c], 0, 255);
}

// Fills 65536 bytes, one row per material value m and one column per image value b, the layout
// renderOverlay indexes as m * 256 + b. A mode outside 1..5 stores m, so the material simply
// replaces the image.
void buildBlendTable(int mode, unsigned char *table) {
  using Blend = int (*)(int, int);
  static constexpr Blend kModes[] = {nullptr,
                                     f_QJ_ImgBase_PS_ModeDarkness,
                                     f_QJ_ImgBase_PS_ModeMultiply,
                                     f_QJ_ImgBase_PS_ModeSuperposition,
                                     f_QJ_ImgBase_PS_ModeSmoothLight,
                                     f_QJ_ImgBase_PS_ModeLighten};
  const Blend blend = mode >= 1 && mode <= 5 ? kModes[mode] : nullptr;
  for (int m = 0; m < 256; ++m) {
    unsigned char *row = table + m * 256;
    for (int b = 0; b < 256; ++b) row[b] = static_cast<unsigned char>(blend ? std::clamp(blend(b, m), 0, 255) : m);
  }
}

// i0, i1 and i2 are pair numbers, not array offsets: pair 3 reads ints 6 and 7. The to points are
// passed ahead of the from points, and swapping them would change the direction of the map.
Affine fitAffine(const int *from, const int *to, int i0, int i1, int i2) {
  Affine a;
  auto f = [](int v) { return static_cast<float>(v); };
  f_QJ_ImgBase_ComputeImageAffineMatrix(a.m, f(to[2 * i0]), f(to[2 * i0 + 1]), f(to[2 * i1]), f(to[2 * i1 + 1]),
                                        f(to[2 * i2]), f(to[2 * i2 + 1]), f(from[2 * i0]), f(from[2 * i0 + 1]),
                                        f(from[2 * i1]), f(from[2 * i1 + 1]), f(from[2 * i2]), f(from[2 * i2 + 1]));
  return a;
}

namespace {
// value + 0.5 truncated toward zero, clamped to 0..hi first in float.
int roundedInto(float value, int hi) {
  // Clamping comes before the conversion because an out-of-range float to int is undefined. With
  // hi 99, 3.6 gives 4, -7 gives 0 and 250 gives 99.
  float t = value + 0.5f;
  if (!(t > 0.f)) t = 0.f;  // also NaN
  if (t > static_cast<float>(hi)) t = static_cast<float>(hi);
  return static_cast<int>(t);
}
}  // namespace

// An affine map keeps edges straight, so the four corners bound the whole material. A 100 x 50
// material shifted by (10, 20) in a 200 x 200 image gives x 10..109 and y 20..69. renderOverlay
// stops before x1 and y1, so a material wholly to one side collapses to an empty area.
Area fittedArea(const Affine &p, int materialWidth, int materialHeight, int width, int height) {
  const float cx[4] = {0.f, static_cast<float>(materialWidth - 1), static_cast<float>(materialWidth - 1), 0.f};
  const float cy[4] = {0.f, 0.f, static_cast<float>(materialHeight - 1), static_cast<float>(materialHeight - 1)};
  Area area{width - 1, height - 1, 0, 0};
  for (int k = 0; k < 4; ++k) {
    const int x = roundedInto(p.m[0] * cx[k] + p.m[1] * cy[k] + p.m[2], width - 1);
    const int y = roundedInto(p.m[3] * cx[k] + p.m[4] * cy[k] + p.m[5], height - 1);
    area.x0 = std::min(area.x0, x);
    area.x1 = std::max(area.x1, x);
    area.y0 = std::min(area.y0, y);
    area.y1 = std::max(area.y1, y);
  }
  return area;
}

// Holds the colour's Cb and Cr fixed and runs luma through 0..255, so entry v is the tint at
// brightness v, stored blue first.
void fillChromaTable(int red, int green, int blue, unsigned char bgr[256][3]) {
  int y = 0, cb = 0, cr = 0;
  f_QJ_ImgBase_RGBToYCbCr(red, green, blue, &y, &cb, &cr);
  for (int v = 0; v < 256; ++v) {
    int r = 0, g = 0, b = 0;
    f_QJ_ImgBase_YCbCrToRGB(v, cb, cr, &r, &g, &b);
    bgr[v][0] = static_cast<unsigned char>(b);
    bgr[v][1] = static_cast<unsigned char>(g);
    bgr[v][2] = static_cast<unsigned char>(r);
  }
}

Recolor makeRecolor(bool on, const int *color) {
  Recolor r;
  r.on = on;
  // color is not read when recolouring is off, so it may be null then; the table must not be used
  // in that case.
  if (!on) return r;
  int c[3];
  clampColor(color, c);
  fillChromaTable(c[0], c[1], c[2], r.rgb);
  return r;
}

namespace {

// Per-column and per-row terms of a sampling map over the area.
struct MapTerms {
  // Splits u = m0 * x + m1 * y + m2, and v likewise, into a column and a row part, leaving one
  // addition per coordinate for each pixel. The area must not be empty or inverted, which
  // renderOverlay checks before calling fill.
  std::vector<float> colU, colV, rowU, rowV;
  void fill(const Affine &s, const Area &area) {
    const int nx = area.x1 - area.x0, ny = area.y1 - area.y0;
    colU.resize(nx);
    colV.resize(nx);
    rowU.resize(ny);
    rowV.resize(ny);
    for (int i = 0; i < nx; ++i) {
      const float x = static_cast<float>(area.x0 + i);
      colU[i] = s.m[0] * x;
      colV[i] = s.m[3] * x;
    }
    for (int j = 0; j < ny; ++j) {
      const float y = static_cast<float>(area.y0 + j);
      rowU[j] = s.m[1] * y + s.m[2];
      rowV[j] = s.m[4] * y + s.m[5];
    }
  }
};

// 14-bit bilinear sample of the four channels at (u, v), 0 < u <= width - 1,
// 0 < v <= height - 1.
inline void sampleBilinear(const MaterialView &m, float u, float v, int out[4]) {
  // At u = width - 1 the cell is pulled back by one and fx becomes 16384, which yields the right
  // neighbour exactly without reading past the row. This needs a material at least 2 wide and 2
  // high.
  const int ix = std::min(static_cast<int>(std::floor(u)), m.width - 2);
  const int iy = std::min(static_cast<int>(std::floor(v)), m.height - 2);
  const int fx = static_cast<int>((u - static_cast<float>(ix)) * 16384.f);
  const int fy = static_cast<int>((v - static_cast<float>(iy)) * 16384.f);
  const unsigned char *p0 = m.row(iy) + int64_t{ix} * 4;
  const unsigned char *p1 = p0 + m.stride;
  for (int c = 0; c < 4; ++c) {
    // From 100 to 200 at a quarter of the way, fx is 4096 and the result 100 + 25 = 125.
    const int top = p0[c] + (((p0[c + 4] - p0[c]) * fx) >> 14);
    const int bottom = p1[c] + (((p1[c + 4] - p1[c]) * fx) >> 14);
    out[c] = top + (((bottom - top) * fy) >> 14);
  }
}

}  // namespace

// Finds the first x in the row whose side of the line differs from that of x0, or x1 if there is
// none. The halving relies on the side changing at most once along a row and on x1 > x0.
int belowSwitch(const int *line, int y, int x0, int x1) {
  const float fy = static_cast<float>(y);
  const bool first = f_QJ_ImgBase_IsBelowLine(line, static_cast<float>(x0), fy);
  if (f_QJ_ImgBase_IsBelowLine(line, static_cast<float>(x1 - 1), fy) == first) return x1;
  int lo = x0, hi = x1 - 1;  // answer at lo is first, at hi is not
  while (hi - lo > 1) {
    const int mid = lo + (hi - lo) / 2;
    (f_QJ_ImgBase_IsBelowLine(line, static_cast<float>(mid), fy) == first ? lo : hi) = mid;
  }
  return hi;
}

void renderOverlay(const Overlay &job) {
  const Area &area = job.area;
  const MaterialView &mat = job.material;
  if (area.x1 <= area.x0 || area.y1 <= area.y0 || mat.width < 2 || mat.height < 2) return;
  MapTerms upper, lower;
  upper.fill(job.upper, area);
  // Without a split, lower stays empty; below is then false and flip is x1, which the loop never
  // reaches, so lower is not read.
  if (job.split) lower.fill(job.lower, area);
  const float uMax = static_cast<float>(mat.width - 1), vMax = static_cast<float>(mat.height - 1);
  const int w = job.weight, keep = 128 - w;
  const unsigned char *table = job.table;
  for (int j = 0; j < area.y1 - area.y0; ++j) {
    const int y = area.y0 + j;
    unsigned char *row = job.image.row(y);
    // The side is tested at the row's start and toggled once at flip, which spares a line test per
    // pixel.
    bool below = job.split && f_QJ_ImgBase_IsBelowLine(job.line, static_cast<float>(area.x0), static_cast<float>(y));
    const int flip = job.split ? belowSwitch(job.line, y, area.x0, area.x1) : area.x1;
    for (int i = 0; i < area.x1 - area.x0; ++i) {
      const int x = area.x0 + i;
      if (x == flip) below = !below;
      const MapTerms &t = below ? lower : upper;
      const float u = t.colU[i] + t.rowU[j];
      const float v = t.colV[i] + t.rowV[j];
      // Written as a negated range so that NaN coordinates are skipped too.
      if (!(u > 0.f && u <= uMax && v > 0.f && v <= vMax)) continue;
      int s[4];
      sampleBilinear(mat, u, v, s);
      const int a = alphaWeight(s[3]);
      if (a == 0) continue;  // the blend would give the pixel back unchanged
      const unsigned char *m = nullptr;
      unsigned char own[3];
      if (job.recolor && job.recolor->on) {
        int luma = 0, cb = 0, cr = 0;
        f_QJ_ImgBase_RGBToYCbCr(s[2], s[1], s[0], &luma, &cb, &cr);
        // The sample's luma picks the tint, so the material's light and dark survive while its hue
        // is replaced.
        m = job.recolor->rgb[std::clamp(luma, 0, 255)];
      } else {
        for (int c = 0; c < 3; ++c) own[c] = static_cast<unsigned char>(s[c]);
        m = own;
      }
      unsigned char *px = row + int64_t{x} * 4;
      for (int c = 0; c < 3; ++c) {
        const int b = px[c];
        // Two mixes follow, first by material alpha, then by strength. With b 100, table value
        // 200, a 64 and w 64, blended is 150 and the pixel becomes 125. The image's alpha byte is
        // left alone.
        const int blended = (table[m[c] * 256 + b] * a + b * (128 - a)) >> 7;
        const int sum = b * keep + blended * w;
        px[c] = static_cast<unsigned char>(sum < 0 ? 0 : std::min(sum >> 7, 255));
      }
    }
  }
}

}  // namespace zorv::makeup
