// Pieces shared by the per-face model effects (face models, teeth): the
// network patch of one face with its affine pair, the photo rectangle a patch
// can write, the mid-grey pull and the skin-prior weights.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class ZorvAI;

namespace zorvai {

// Landmarks of the five-point face alignment, in template order: eye centres
// 95 and 96, nose 98, mouth corners 75 and 81.
inline constexpr int kAlignLandmarks[5] = {95, 96, 98, 75, 81};

// A network patch: its size, target positions (x, y) of the alignment points.
struct PatchTemplate {
  int width, height;
  float points[10];
};

// A rectangle of photo pixels, both ends included.
struct PixelRect {
  int x0, y0, x1, y1;
  bool empty() const { return x1 < x0 || y1 < y0; }
  PixelRect unite(const PixelRect &o) const;
};

// One face patch: tight BGRA rows, filled with 255, and the maps between the
// photo and the patch.
struct FacePatch {
  int width = 0, height = 0;
  std::vector<uint8_t> px;
  float imageToPatch[6] = {};
  float patchToImage[6] = {};
  int stride() const { return width * 4; }
  uint8_t *data() { return px.data(); }

  // Fits the maps of n points (x, y floats) onto the template's n targets and
  // takes the template's size. False when the points have no spread (a
  // coincident or empty face record): the face is left alone.
  bool fit(const PatchTemplate &t, const float *points, int n);
  // fit() on the five alignment landmarks of a face record.
  bool fitFace(const PatchTemplate &t, const int *face);
  // The patch pixels, all 255. Throws std::bad_alloc.
  void allocate();
  // fitFace(), allocate() and the photo sampled into the patch; false as
  // for fitFace(). Throws std::bad_alloc.
  bool sampleFace(ZorvAI &engine, const PatchTemplate &t, const int *face, const uint8_t *image, int imageWidth,
                  int imageHeight, int imageStride);

  // The photo pixels a write-back of this patch can reach (width x height
  // photo), with a pixel to spare on every side.
  PixelRect footprint(int imageWidth, int imageHeight) const;

  // Alpha of every patch pixel from the blue byte of the skin prior
  // (priorWidth x priorHeight, rows of priorStride bytes), stretched over the
  // patch, times percent / 100.
  void setPriorAlpha(const uint8_t *prior, int priorWidth, int priorHeight, int priorStride, int percent = 100);
  // Blue, green and red pulled toward mid-grey 128: weight s * 128 / 100.
  void pullToGrey(int s);
};

// The photo sampled into the patch (bilinear, alpha 255), and the patch
// written back into the photo with one of the engine's blend modes 1..5.
void SamplePatch(ZorvAI &engine, const uint8_t *image, int width, int height, int stride, FacePatch &patch);
void WritePatch(ZorvAI &engine, uint8_t *image, int width, int height, int stride, FacePatch &patch, int mode);

// A copy of the photo rectangle r (rows of (x1 - x0 + 1) * 4 bytes). Throws
// std::bad_alloc.
struct RegionCopy {
  PixelRect r{0, 0, -1, -1};
  size_t rowBytes = 0;
  std::vector<uint8_t> px;
  RegionCopy(const uint8_t *image, int stride, const PixelRect &rect);
  const uint8_t *row(int y) const { return px.data() + static_cast<size_t>(y - r.y0) * rowBytes; }
  const uint8_t *at(int x, int y) const { return row(y) + static_cast<size_t>(x - r.x0) * 4; }
};

// Row y, columns x0 .. x0 + width - 1 (below 2^24), of the polygon (xs, ys,
// n corners) filled with 255 inside and 0 outside, as the base library's
// point-in-polygon test decides each pixel: every edge crossing the row
// toggles the pixels right of its crossing (the same single-precision
// crossing) that are at or right of one of its ends. toggles: width + 1
// bytes of scratch.
void FillPolygonRow(const int *xs, const int *ys, int n, int y, int x0, int width, unsigned char *row,
                    unsigned char *toggles);

}  // namespace zorvai
