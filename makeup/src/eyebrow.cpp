// Eyebrow transfer: bends a brow material onto the face with a thin-plate
// spline, reshapes the photo's brow region (down to the brow's lower edge)
// by moving least squares and multiplies the bent material on.
#include "eyebrow.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "ZorvMakeup.h"
#include "overlay_core.h"
#include "zorv/guarded.h"

namespace zorv::makeup {
namespace {

constexpr int kOutlinePoints = 10;
constexpr int kKeyPoints = 18;
constexpr int kMaxAnchors = 64;
constexpr int kMaxStrength = 128;  // full weight of an opaque material pixel
constexpr int kRegionMargin = 10;
constexpr float kSplineLambda = 0.01f;

// Control points far outside any image are pinned so that the region
// arithmetic stays in range; they weigh nothing near the region anyway.
int pinned(int64_t v) { return static_cast<int>(std::clamp<int64_t>(v, -(int64_t{1} << 30), int64_t{1} << 30)); }

// Origin and size of the region along one axis over the twenty values v.
void regionAxis(const int64_t *v, int count, int size, int *origin, int *extent) {
  const auto [lo, hi] = std::minmax_element(v, v + count);
  const int64_t o =
      std::min<int64_t>(std::max<int64_t>(std::min<int64_t>(*lo, 100000), kRegionMargin) - kRegionMargin, size - 1);
  const int64_t end = std::min<int64_t>(size - 1, std::max<int64_t>(*hi, 0) + kRegionMargin);
  *origin = static_cast<int>(o);
  *extent = static_cast<int>(end - o);
}

}  // namespace

BrowRegion computeBrowRegion(int width, int height, const int *outline, const int *mapped) {
  BrowRegion r;
  int64_t xs[2 * kOutlinePoints], ys[2 * kOutlinePoints];
  for (int i = 0; i < kOutlinePoints; ++i) {
    xs[i] = outline[2 * i];
    ys[i] = outline[2 * i + 1];
    xs[kOutlinePoints + i] = mapped[2 * i];
    ys[kOutlinePoints + i] = mapped[2 * i + 1];
  }
  regionAxis(xs, 2 * kOutlinePoints, width, &r.ox, &r.rw);
  regionAxis(ys, 2 * kOutlinePoints, height, &r.oy, &r.rh);

  int rel[2 * kOutlinePoints];
  for (int i = 0; i < kOutlinePoints; ++i) {
    r.a[2 * i] = pinned(xs[i] - r.ox);
    r.a[2 * i + 1] = pinned(ys[i] - r.oy);
    rel[2 * i] = mapped[2 * i] - r.ox;
    rel[2 * i + 1] = mapped[2 * i + 1] - r.oy;
  }
  for (int i = 0; i < kOutlinePoints; ++i)
    for (int c = 0; c < 2; ++c) {
      const int v = rel[2 * i + c];
      if (i == 0 || i == 5) {
        r.b[2 * i + c] = v;
      } else {
        const int m = (v + rel[2 * (10 - i) + c]) / 2;
        r.b[2 * i + c] = (v + 3 * m) / 4;
      }
    }
  const int w = r.rw, h = r.rh;
  const int border[16] = {0, 0, 0, h / 2, 0, h - 1, w / 2, h - 1, w - 1, h - 1, w - 1, h / 2, w - 1, 0, w / 2, 0};
  std::memcpy(r.a + 2 * kOutlinePoints, border, sizeof(border));
  std::memcpy(r.b + 2 * kOutlinePoints, border, sizeof(border));
  return r;
}

float browLowerEdgeAt(const int *outline, int x) {
  // Points 1..4 run along one edge and 6..9 back along the other; the ends
  // 0 and 5 close both.
  int64_t first = 0, second = 0;
  for (int i = 1; i <= 4; ++i) {
    first += outline[2 * i + 1];
    second += outline[2 * (10 - i) + 1];
  }
  const int from = first > second ? 1 : 6;
  std::array<std::pair<int, int>, 6> edge;
  edge[0] = {outline[0], outline[1]};
  edge[1] = {outline[10], outline[11]};
  for (int k = 0; k < 4; ++k) edge[2 + k] = {outline[2 * (from + k)], outline[2 * (from + k) + 1]};
  std::stable_sort(edge.begin(), edge.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
  if (x <= edge.front().first) return static_cast<float>(edge.front().second);
  if (x >= edge.back().first) return static_cast<float>(edge.back().second);
  size_t k = 1;
  while (edge[k].first < x) ++k;
  const auto &a = edge[k - 1], &b = edge[k];
  if (b.first == a.first) return static_cast<float>(std::max(a.second, b.second));
  const float t = static_cast<float>(x - a.first) / static_cast<float>(b.first - a.first);
  return static_cast<float>(a.second) + t * static_cast<float>(b.second - a.second);
}

void recolorCanvas(unsigned char *canvas, int width, int height, const int *color) {
  // The brightness (b + g + r) * 1365 >> 12 stays within 0..254: one
  // conversion per brightness level serves the whole canvas.
  unsigned char bgr[256][3];
  fillChromaTable(color[0], color[1], color[2], bgr);
  const size_t count = static_cast<size_t>(width) * height;
  for (size_t i = 0; i < count; ++i) {
    unsigned char *p = canvas + 4 * i;
    const int level = ((p[0] + p[1] + p[2]) * 1365) >> 12;
    std::memcpy(p, bgr[level], 3);
  }
}

int SelectPointCpyMode(unsigned char *image, const int *imageInfo, const unsigned char *canvas, const int *canvasInfo,
                       const int *canvasOrigin, int strength, int) {
  const int cw = canvasInfo[0], ch = canvasInfo[1];
  if (cw <= 0 || ch <= 0) return 0;
  const int w = imageInfo[0], h = imageInfo[1];
  const int64_t stride = imageInfo[2], cstride = canvasInfo[2];
  // Multiply results by canvas value, filled on first use: a brow material
  // has few distinct values, and the blend formula lives in the base library.
  std::array<unsigned char, 256 * 256> multiply;
  std::array<bool, 256> ready{};
  const int64_t x0 = std::max<int64_t>(canvasOrigin[0], 0), x1 = std::min<int64_t>(int64_t{canvasOrigin[0]} + cw, w);
  const int64_t y0 = std::max<int64_t>(canvasOrigin[1], 0), y1 = std::min<int64_t>(int64_t{canvasOrigin[1]} + ch, h);
  for (int64_t y = y0; y < y1; ++y) {
    const unsigned char *src = canvas + (y - canvasOrigin[1]) * cstride;
    unsigned char *dst = image + y * stride;
    for (int64_t x = x0; x < x1; ++x) {
      const unsigned char *p = src + 4 * (x - canvasOrigin[0]);
      unsigned char *q = dst + 4 * x;
      const int v = (p[3] * strength) >> 7;
      if (v > 0) {
        for (int c = 0; c < 3; ++c) {
          unsigned char *row = &multiply[256 * p[c]];
          if (!ready[p[c]]) {
            for (int base = 0; base < 256; ++base)
              row[base] = static_cast<unsigned char>(f_QJ_ImgBase_PS_ModeMultiply(base, p[c]));
            ready[p[c]] = true;
          }
          q[c] = static_cast<unsigned char>((row[q[c]] * v + q[c] * (255 - v)) / 255);
        }
      }
      q[3] = 255;
    }
  }
  return 0;
}

int f_EyeBrowProcess(unsigned char *image, const int *imageInfo, const unsigned char *material, const int *materialInfo,
                     const int *browOutline, const int *materialKeyPoints, const int *faceAnchors,
                     const int *materialAnchors, int anchorCount, int strength, const int *color, bool recolor) {
  if (strength <= 0) return 0;
  if (!image || !material || !browOutline || !materialKeyPoints || !faceAnchors || !materialAnchors || !color ||
      !validInfo(imageInfo) || !validInfo(materialInfo) || anchorCount < 3 || anchorCount > kMaxAnchors)
    return ERR_INVALID_PARAM;
  strength = std::min(strength, kMaxStrength);
  const int width = imageInfo[0], height = imageInfo[1];

  std::vector<Point_2i> materialSet(anchorCount), faceSet(anchorCount);
  for (int k = 0; k < anchorCount; ++k) {
    materialSet[k] = Point_2i{materialAnchors[2 * k], materialAnchors[2 * k + 1]};
    faceSet[k] = Point_2i{faceAnchors[2 * k], faceAnchors[2 * k + 1]};
  }
  CThinPlateSpline spline(materialSet, faceSet);
  std::vector<float> coefficients(2 * anchorCount + 6);
  int canvasSize[2] = {0, 0};
  const int materialSize[2] = {materialInfo[0], materialInfo[1]};
  if (spline._ComputeImageCoeffs(materialSize, canvasSize, kSplineLambda, coefficients.data()) != 0)
    return ERR_INVALID_PARAM;
  const int canvasInfo[3] = {canvasSize[0], canvasSize[1], canvasSize[0] * 4};
  std::vector<unsigned char> canvas(static_cast<size_t>(canvasSize[0]) * canvasSize[1] * 4);
  spline._WarpImage(material, materialInfo, canvas.data(), canvasInfo, coefficients.data());
  if (recolor) recolorCanvas(canvas.data(), canvasSize[0], canvasSize[1], color);

  int mapped[2 * kKeyPoints];
  const int imageSize[2] = {width, height};
  if (spline.getPointValue(imageSize, materialKeyPoints, mapped, kKeyPoints) != 0) return ERR_INVALID_PARAM;

  // Reshape the brow region: the outline moves onto the narrowed material
  // outline while the region border stays in place.
  const BrowRegion region = computeBrowRegion(width, height, browOutline, mapped);
  if (region.rw > 0 && region.rh > 0) {
    // The warp reads a copy of the region and writes every region pixel
    // straight back into the image.
    const size_t rowBytes = static_cast<size_t>(region.rw) * 4;
    unsigned char *at = image + int64_t{region.oy} * imageInfo[2] + int64_t{region.ox} * 4;
    std::vector<unsigned char> copy(rowBytes * region.rh);
    for (int y = 0; y < region.rh; ++y)
      std::memcpy(copy.data() + y * rowBytes, at + int64_t{y} * imageInfo[2], rowBytes);
    // The grid step is at least one pixel, also for regions narrower than 8.
    const int rc =
        f_TMLSImagewarpping(copy.data(), region.rw, region.rh, region.rw * 4, at, region.rw, region.rh, imageInfo[2],
                            region.a, region.b, kKeyPoints, 1.0, 0, std::max(region.rw / 8, 1));
    if (rc != 0) return rc;
    // The region's margin reaches below the brow, where the eye lies: the
    // pixels below the brow's lower edge take their own values back, so
    // that the reshape never moves the eye.
    for (int x = 0; x < region.rw; ++x) {
      const float edge = browLowerEdgeAt(browOutline, region.ox + x) - static_cast<float>(region.oy);
      const int firstKept = std::max(0, static_cast<int>(std::floor(edge)) + 1);
      for (int y = firstKept; y < region.rh; ++y)
        std::memcpy(at + int64_t{y} * imageInfo[2] + int64_t{x} * 4, copy.data() + y * rowBytes + x * 4, 4);
    }
  }
  const int origin[2] = {spline.canvasOriginX(), spline.canvasOriginY()};
  SelectPointCpyMode(image, imageInfo, canvas.data(), canvasInfo, origin, strength, 2);
  return 0;
}

}  // namespace zorv::makeup

extern "C" ZORV_API int f_QJ_Makeup_EyeBrow(unsigned char *image, const int *imageInfo, const unsigned char *material,
                                            const int *materialInfo, const int *browOutline,
                                            const int *materialKeyPoints, const int *faceAnchors,
                                            const int *materialAnchors, int anchorCount, int strength, const int *color,
                                            bool recolor) {
  if (strength <= 0) return 0;
  if (!color) return ERR_INVALID_PARAM;
  return zorv::guarded([&] {
    return zorv::makeup::f_EyeBrowProcess(image, imageInfo, material, materialInfo, browOutline, materialKeyPoints,
                                          faceAnchors, materialAnchors, anchorCount, strength, color, recolor);
  });
}
