/*
 * Prepares what the skin-tone row loops need: geometry from a face's points, mask bytes matched to
 * image pixels, and lookup tables built from a mean colour. faceContour turns the points into a
 * closed polygon that fillPolygonRow rasterises one row at a time. makeRebuild passes the mean
 * colour through hueOf and combines it with spreadTable into the per-call table. Arguments are not
 * checked here, so pointers, sizes and strength must be valid on entry.
 */
#include "skin_common.h"
#include "triangle_warp.h"

#include "ZorvBase.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <new>

#include "zorv/guarded.h"

namespace zorv::skin {

namespace {
// Order matters: fillPolygonRow joins each entry to the one before it and the first to the last,
// so swapping two entries changes the filled shape.
constexpr int kContourOrder[kContourCount] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13,
                                              14, 15, 16, 17, 18, 34, 33, 32, 31, 22, 21, 20, 19};
}  // namespace

Contour faceContour(const int *face) {
  Contour c{};
  c.minX = c.minY = INT_MAX;
  c.maxX = c.maxY = INT_MIN;
  for (int i = 0; i < kContourCount; ++i) {
    c.xs[i] = face[2 * kContourOrder[i]];
    c.ys[i] = face[2 * kContourOrder[i] + 1];
    c.minX = std::min(c.minX, c.xs[i]);
    c.maxX = std::max(c.maxX, c.xs[i]);
    c.minY = std::min(c.minY, c.ys[i]);
    c.maxY = std::max(c.maxY, c.ys[i]);
  }
  return c;
}

int64_t fillPolygonRow(const Contour &c, int y, int xa, int xb, uint8_t *row) {
  // An edge toggles "inside" for every x at or right of both its lower end x
  // and its crossing abscissa; the row is inside where an odd number of
  // edges have toggled.
  int64_t starts[kContourCount];
  int n = 0;
  for (int i = 0, j = kContourCount - 1; i < kContourCount; j = i++) {
    const int yi = c.ys[i], yj = c.ys[j];
    // Counting an end on the row as below it makes a corner shared by two edges toggle
    // consistently. It also skips horizontal edges, so yj - yi is never 0 in the division.
    if ((yi >= y) == (yj >= y)) continue;
    const float xc =
        static_cast<float>(c.xs[j] - c.xs[i]) * (static_cast<float>(y - yi) / static_cast<float>(yj - yi)) +
        static_cast<float>(c.xs[i]);
    // First whole x strictly right of the crossing: 10.4 and 10.0 both give 11. The lower end x
    // wins the max only when float rounding puts the crossing left of the edge.
    const int64_t cross = static_cast<int64_t>(std::floor(static_cast<double>(xc))) + 1;
    starts[n++] = std::max<int64_t>(std::min(c.xs[i], c.xs[j]), cross);
  }
  std::sort(starts, starts + n);
  int64_t count = 0;
  // Sorted starts pair up as half-open spans: crossings at 10.4 and 20.0 give 11 and 21, so pixels
  // 11..20 are set and count grows by 10.
  for (int k = 0; k + 1 < n; k += 2) {
    const int64_t s = std::max<int64_t>(starts[k], xa), e = std::min<int64_t>(starts[k + 1], xb);
    if (s >= e) continue;
    std::memset(row + s, 255, static_cast<size_t>(e - s));
    count += e - s;
  }
  if (n % 2 == 1) {  // an unpaired start is open to the right
    const int64_t s = std::max<int64_t>(starts[n - 1], xa);
    if (s < xb) {
      std::memset(row + s, 255, static_cast<size_t>(xb - s));
      count += xb - s;
    }
  }
  return count;
}

// The 64-bit fields let faceRect add its margin without int overflow.
FaceBounds faceBounds(const int *face) {
  FaceBounds b{face[0], face[1], face[0], face[1]};
  for (int i = 1; i < kFacePoints; ++i) {
    b.minX = std::min<int64_t>(b.minX, face[2 * i]);
    b.maxX = std::max<int64_t>(b.maxX, face[2 * i]);
    b.minY = std::min<int64_t>(b.minY, face[2 * i + 1]);
    b.maxY = std::max<int64_t>(b.maxY, face[2 * i + 1]);
  }
  return b;
}

// A face wholly outside the image gives an empty rectangle: x from -20 to -10 becomes left 0 and
// right 0.
void faceRect(const int *face, int width, int height, int rect[4]) {
  const FaceBounds b = faceBounds(face);
  rect[0] = std::clamp<int64_t>(b.minX - 8, 0, width);
  rect[1] = std::clamp<int64_t>(b.minY - 8, 0, height);
  rect[2] = std::clamp<int64_t>(b.maxX + 8, 0, width);
  rect[3] = std::clamp<int64_t>(b.maxY + 8, 0, height);
}

// Keeps the mask pointer without copying, so the mask must outlive the sampler. Columns are worked
// out once here: width 4 over a mask 2 wide maps x 0..3 to 0, 0, 1, 1.
MaskSampler::MaskSampler(const uint8_t *mask, int maskWidth, int maskHeight, int width, int height)
    : mask_(mask), mw_(maskWidth), mh_(maskHeight), h_(height), cols_(static_cast<size_t>(width)) {
  for (int x = 0; x < width; ++x)
    cols_[static_cast<size_t>(x)] = std::clamp<int64_t>(static_cast<int64_t>(x) * mw_ / width, 0, mw_ - 1);
}

// Mask rows are taken as packed, maskWidth bytes apart with no padding.
const uint8_t *MaskSampler::row(int y) const {
  const int my = std::clamp<int64_t>(static_cast<int64_t>(y) * mh_ / h_, 0, mh_ - 1);
  return mask_ + static_cast<size_t>(my) * static_cast<size_t>(mw_);
}

HueSat hueOf(int r, int g, int b) {
  const HueTables &t = hueTables();
  const int mx = std::max({r, g, b}), mn = std::min({r, g, b}), d = mx - mn;
  int hue = 0;
  if (d != 0) {
    // On ties red wins over green and green over blue. With red largest and g < b the product is
    // negative, and adding kHue360 lifts it back into range.
    if (r >= g && r >= b)
      hue = (g - b) * t.maxMin[d] + (g >= b ? 0 : kHue360);
    else if (g >= b)
      hue = (b - r) * t.maxMin[d] + kHue120;
    else
      hue = (r - g) * t.maxMin[d] + kHue240;
  }
  // Grey gives hue 0 and saturation 0, and black skips the division. (200, 100, 100) has
  // saturation 100 * 1024 / 200 = 512.
  return {hue >> 2, mx == 0 ? 0 : d * 1024 / mx};
}

// Built on first use and shared by all later calls. Row v = 0 and entries with d > v stay 0; v =
// 200, d = 50 holds 256.
const int32_t *spreadTable() {
  static const std::vector<int32_t> table = [] {
    std::vector<int32_t> t(256 * 256, 0);
    for (int v = 1; v < 256; ++v)
      for (int d = 0; d <= v; ++d) t[static_cast<size_t>(v) * 256 + static_cast<size_t>(d)] = (d * 1024) / v;
    return t;
  }();
  return table.data();
}

Rebuild makeRebuild(int r, int g, int b, int strength, const int *valueByV) {
  const HueTables &t = hueTables();
  const HueSat hs = hueOf(r, g, b);
  Rebuild p{};
  p.f1 = t.blue[hs.h];
  p.f3 = t.green[hs.h];
  p.f5 = t.red[hs.h];
  p.sat = hs.sat;
  // Maps 0..100 to 0..128, so 50 gives 64 and the later shift by 7 replaces a division.
  p.m = strength * 128 / 100;
  std::memcpy(p.value, valueByV, sizeof(p.value));
  p.channels.assign(256 * 256, 0);
  const int32_t *spread = spreadTable();
  for (int v = 0; v < 256; ++v) {
    const int l = p.value[v];
    for (int d = 0; d <= v; ++d) {
      // Must stay the same arithmetic as rebuildPixel and the plain row loop, which compute this
      // per pixel; otherwise results would differ between processors.
      const int prod = ((spread[v * 256 + d] + p.sat) >> 3) * l;
      const int f[3] = {p.f1, p.f3, p.f5};
      uint32_t packed = 0;
      // Clamping to 256 before scaling keeps each channel within one byte, so it cannot spill into
      // its neighbour; 256 becomes 255 and 200 becomes 199.
      for (int c = 0; c < 3; ++c)
        packed |= static_cast<uint32_t>((std::clamp(l - ((f[c] * prod) >> 15), 0, 256) * 255) >> 8) << (8 * c);
      p.channels[static_cast<size_t>(v) * 256 + static_cast<size_t>(d)] = packed;
    }
  }
  return p;
}

// The skin variants blur their face and luminance planes in place with the
// library's exponential and three-box Gaussian blurs; running out of memory
// there is reported like every other allocation failure of these entries.
void expBlurPlane(uint8_t *plane, int width, int height, int radius) {
  zorv::throwIfBlurOutOfMemory(f_QJ_ImgBase_ExpBlur_OneChannel(plane, width, height, radius));
}

void gaussBlurPlane(uint8_t *plane, int width, int height, float sigma) {
  if (f_QJ_ImgBase_GaussFilter_3Mean_OneChannel(plane, width, height, sigma) == ERR_OUT_OF_MEMORY)
    throw std::bad_alloc();
}

}  // namespace zorv::skin

namespace zorv::skin {
// The mesh warps' table of blend mode 3 is this overlay table: entry
// layer * 256 + channel holds the overlay of the channel as base under the
// layer as blend.
std::vector<uint8_t> overlayTable() { return facemesh::buildModeTable(facemesh::kOverlayMode); }
}  // namespace zorv::skin
