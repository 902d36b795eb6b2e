// Per-triangle operations of the mesh warps: each fills the pixels of one
// destination triangle from a source image and blends them in, marking what
// it writes in a coverage map (one byte per destination pixel) shared by all
// triangles of one warp, so that every pixel is written at most once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "face_mesh.h"
#include "layer_source.h"

namespace zorv::facemesh {

// A BGRA image to sample from. When band is set, the pixels of the rect
// bandX0..bandX1, bandY0..bandY1 are read from it (a copy of that rect, rows
// of (bandX1 - bandX0 + 1) * 4 bytes) and all others from pixels: a warp that
// reads its own image copies only the pixels it may write.
struct SourceImage {
  const uint8_t *pixels;
  int width, height, stride;
  const uint8_t *band = nullptr;
  int bandX0 = 0, bandY0 = 0, bandX1 = -1, bandY1 = -1;
  // Optional (no band): how many pixels have blue, green or red above 0 over
  // [0, x) x [0, y), at [y * (width + 1) + x] (see CountColoured).
  const int32_t *colouredCounts = nullptr;
  const uint8_t *pixel(int x, int y) const {
    if (x >= bandX0 && x <= bandX1 && y >= bandY0 && y <= bandY1)
      return band + (static_cast<size_t>(y - bandY0) * static_cast<size_t>(bandX1 - bandX0 + 1) +
                     static_cast<size_t>(x - bandX0)) *
                        4;
    return pixels + static_cast<int64_t>(y) * stride + 4 * static_cast<int64_t>(x);
  }
};

// Column and row buffers that the triangle operations of one warp reuse.
// Reserved for a width x height image, they hold any triangle's walk, so a
// warp takes its working memory before its first triangle writes.
struct TriangleScratch {
  std::vector<float> xs, ys;                  // the walked columns and rows
  std::vector<float> colX, colY, rowX, rowY;  // affine terms per column and row
  std::vector<float> rowSx, rowSy;            // source positions of one row
  void reserve(int width, int height);
};

// The coverage map of one warp: a byte per destination pixel of the window
// x0..x1, y0..y1, 0 = not yet written, 1 = written. The window holds every
// pixel the warp's triangles can visit (their boxes clamped into the image).
// It carries the warp's triangle scratch, reserved by whole() and over().
class Coverage {
 public:
  Coverage(int x0, int y0, int x1, int y1);
  static Coverage whole(int width, int height);
  // The window over the boxes of n triangles, clamped into a width x height image.
  static Coverage over(const Triangle *mesh, int n, int width, int height);
  uint8_t &at(int x, int y) { return bytes_[static_cast<size_t>(y - y0_) * w_ + static_cast<size_t>(x - x0_)]; }
  uint8_t *row(int y) { return bytes_.data() + static_cast<size_t>(y - y0_) * w_; }
  int x0() const { return x0_; }
  int y0() const { return y0_; }
  int x1() const { return x0_ + static_cast<int>(w_) - 1; }
  int y1() const { return y0_ + static_cast<int>(bytes_.size() / (w_ ? w_ : 1)) - 1; }
  const std::vector<uint8_t> &bytes() const { return bytes_; }
  TriangleScratch &scratch() { return scratch_; }

 private:
  int x0_, y0_;
  size_t w_;
  std::vector<uint8_t> bytes_;
  TriangleScratch scratch_;
};

// Source positions of the two-triangle ray map used by TriangleProcess, a
// row at a time: for the columns X[0..n) of row Y of the destination
// triangle, the position in the source triangle. At the SSE2 vector level
// four lanes at a time; both forms give the same bits.
struct RayMap {
  Triangle dst, src;
  float edgeLen, g, gV2x, v21x, v21y, s32x, s32y;
  RayMap(const Triangle &dst, const Triangle &src);
  void row(float Y, const float *X, size_t n, float *sx, float *sy) const;
};

// Sampling over the source and blending into the destination with the
// source alpha as weight, then toward the original by strength (0..100).
// matrix maps destination positions into the source.
int FaceMeshTriangleProcess(Triangle dst, uint8_t *image, int width, int height, int stride, Triangle srcTri,
                            const SourceImage &src, const float *matrix, int strength, Coverage &coverage);

// Modes: 0 plain alpha blend, 1..9 a blend formula through modeTable (from
// buildModeTable), 10 destination alpha = 255 - source alpha only.
int FaceMeshTriangleProcess(Triangle dst, uint8_t *image, int width, int height, int stride, Triangle srcTri,
                            const SourceImage &src, int mode, const float *matrix, int strength, Coverage &coverage,
                            const uint8_t *modeTable);

// 256 x 256 table of a blend mode 1..9: entry s * 256 + d is the formula with
// the destination d as base and the source s as blend. Empty for other modes.
std::vector<uint8_t> buildModeTable(int mode);
constexpr int kOverlayMode = 3;  // the overlay formula's mode number

// Source position from the two triangles (the ray from the first vertex
// through the pixel, cut by the opposite edge), no matrix.
int TriangleProcess(Triangle dst, uint8_t *image, int width, int height, int stride, Triangle srcTri,
                    const SourceImage &src, int unused, int strength, Coverage &coverage);

// Three successive blends of image toward layer (same size and stride),
// weighted by the blue, green and red of the map at the mapped position and by
// strengths[2], [1], [0].
int FaceMaskRGBReservedMeshTriangleProcess(Triangle dst, uint8_t *image, int width, int height, int stride,
                                           const uint8_t *layer, Triangle mapTri, const SourceImage &map,
                                           const float *matrix, Coverage &coverage, const int *strengths);
// The same with the layer from a LayerSource (made on demand when it has a
// fill).
int FaceMaskRGBReservedMeshTriangleProcess(Triangle dst, uint8_t *image, int width, int height, int stride,
                                           const LayerSource &layer, Triangle mapTri, const SourceImage &map,
                                           const float *matrix, Coverage &coverage, const int *strengths);

}  // namespace zorv::facemesh

namespace zorv::facemesh {

// The counts of SourceImage::colouredCounts for an image without band.
std::vector<int32_t> CountColoured(const SourceImage &s);

// Eight columns of one row of the map-weighted blend
// (FaceMaskRGBReservedMeshTriangleProcess) at once: columns X[i .. i + 7],
// which lie on eight consecutive pixels, of row Y of triangle dst, with the
// affine terms of the map position (sx = (colX + rowX) + 0.5, sy = (colY +
// rowY) + 0.5), the map (no band), the weight table per channel, the image
// row, the layer row and the coverage byte of the row's first column. The
// same bytes as the pixel-by-pixel walk (AVX2; callers check the processor).
struct MapBlendRow {
  Triangle dst;
  const float *X, *colX, *colY;
  float Y, rowX, rowY;
  const SourceImage *map;
  const int (*weight)[256];
  uint8_t *row;
  const uint8_t *layerRow;
  uint8_t *covRow;
  int covX0;
  // Set when the layer is made on demand (layerRow is then null): its
  // source and the row's y.
  const LayerSource *layerSource = nullptr;
  int y = 0;
};
void MapBlendColumnsAvx2(const MapBlendRow &r, size_t i);
// Whether the vector form can address the map with 32-bit offsets.
bool MapBlendAvx2Fits(const SourceImage &map);

}  // namespace zorv::facemesh
