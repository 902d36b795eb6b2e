// Shared pieces of the skin-tone operations: the face contour, polygon row
// fill, nearest-neighbour mask sampling, the hue of a mean colour, the
// per-pixel HSV rebuild and the plane blurs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "skin_tables.h"

namespace zorv::skin {

constexpr int kFacePoints = 101;

// The face contour: the jaw (points 0..18), then across the brows
// (34, 33, 32, 31, 22, 21, 20, 19); closed back to point 0.
constexpr int kContourCount = 27;
struct Contour {
  int xs[kContourCount];
  int ys[kContourCount];
  int minX, minY, maxX, maxY;  // bounding box of the corners
};
Contour faceContour(const int *face);

// Writes 255 into row[x] for xa <= x < xb where (x, y) lies inside the
// polygon by the crossing-number rule of f_QJ_ImgBase_IsInnerPoint (same
// arithmetic, evaluated once per row instead of once per pixel); other bytes
// of the range are left as they are. Returns the number of inside pixels.
int64_t fillPolygonRow(const Contour &c, int y, int xa, int xb, uint8_t *row);

// Bounding box of the 101 face points, edges included.
struct FaceBounds {
  int64_t minX, minY, maxX, maxY;
};
FaceBounds faceBounds(const int *face);

// Padded bounding rectangle of the 101 face points: left, top, right, bottom,
// 8 pixels of margin, clamped to 0..width and 0..height.
void faceRect(const int *face, int width, int height, int rect[4]);

// Nearest-neighbour reading of a mask plane of any size for image pixels:
// image (x, y) reads mask row clamp(y * mh / h), column clamp(x * mw / w).
class MaskSampler {
 public:
  MaskSampler(const uint8_t *mask, int maskWidth, int maskHeight, int width, int height);
  const uint8_t *row(int y) const;  // the mask row for image row y
  int col(int x) const { return cols_[static_cast<size_t>(x)]; }
  uint8_t at(int x, int y) const { return row(y)[col(x)]; }

 private:
  const uint8_t *mask_;
  int mw_, mh_, h_;
  std::vector<int> cols_;
};

// Hue table index (1/256 degree) and saturation (1/1024) of a colour.
struct HueSat {
  int h;
  int sat;
};
HueSat hueOf(int r, int g, int b);

// Rebuild parameters of one call: channel weights of the hue, the mean
// saturation, the new value L by brightness V (0..255 -> 0..281) and the
// strength weight m (0..128).
struct Rebuild {
  int f1, f3, f5;
  int sat;
  int m;
  int value[256];
  // The rebuilt blue, green and red bytes before the weight mixes, which
  // depend on the largest channel v and the spread d = v - smallest only:
  // at [v * 256 + d] (d <= v), blue in the low byte, alpha byte 0.
  std::vector<uint32_t> channels;
};
Rebuild makeRebuild(int r, int g, int b, int strength, const int *valueByV);

// One pixel (B, G, R bytes) rebuilt with mask weight w (0..255).
inline void rebuildPixel(const Rebuild &p, uint8_t *px, int w) {
  const int b = px[0], g = px[1], r = px[2];
  int v = b > g ? b : g;
  v = v > r ? v : r;
  int mn = b < g ? b : g;
  mn = mn < r ? mn : r;
  const int sp = v == 0 ? 0 : ((v - mn) * 1024) / v;
  const int s = (sp + p.sat) >> 3;
  const int l = p.value[v];
  const int prod = s * l;
  const int nw[3] = {l - ((p.f1 * prod) >> 15), l - ((p.f3 * prod) >> 15), l - ((p.f5 * prod) >> 15)};
  for (int c = 0; c < 3; ++c) {
    const int own = px[c];
    const int n = nw[c] < 0 ? 0 : (nw[c] >= 256 ? 255 : (nw[c] * 255) >> 8);
    const int x = n * w + own * (255 - w);
    const int mixed = (x + (x >> 8) + 1) >> 8;
    const int out = own * (128 - p.m) + mixed * p.m;
    px[c] = static_cast<uint8_t>(out >= 32640 ? 255 : (out < 0 ? 0 : out >> 7));
  }
}

// rebuildPixel over a row of n BGRA pixels with weights w[x] (0..255), the
// form the operations run: branch-free (weight 0 leaves a pixel as it is)
// and with the saturation's division looked up (spreadTable), so the
// compiler works on several pixels at once; built for AVX2 as well.
void rebuildRow(const Rebuild &p, uint8_t *row, const uint8_t *w, int n);

// ((v - mn) * 1024) / v for a largest channel v (0..255) and a spread
// d = v - mn (0..v), at [v * 256 + d]; 0 for v = 0.
const int32_t *spreadTable();

// Overlay blend of f_QJ_ImgBase_PS_ModeSuperposition for every (layer value,
// channel) pair: table[layer * 256 + channel], built once per call.
std::vector<uint8_t> overlayTable();

// In-place plane blurs of the skin variants (throw std::bad_alloc when the
// library runs out of memory).
void expBlurPlane(uint8_t *plane, int width, int height, int radius);
void gaussBlurPlane(uint8_t *plane, int width, int height, float sigma);

// Sums of blue, green and red over chosen pixels, and their count.
struct Sums {
  int64_t b = 0, g = 0, r = 0, n = 0;
  void add(const uint8_t *px) {
    b += px[0];
    g += px[1];
    r += px[2];
    ++n;
  }
};
// Adds the n pixels of a BGRA row whose mask byte is at least 128 to s (the
// vector code where the processor has it).
void addMaskedRow(const uint8_t *row, const uint8_t *mrow, int n, Sums &s);

}  // namespace zorv::skin
