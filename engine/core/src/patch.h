// Helpers of the patch sampling and merging members of ZorvAI (patch.cpp):
// the single-precision affine map and the 11-bit bilinear sample.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class ZorvAI;

namespace zorvai {

// (x, y) through the affine map m = (a0 .. a5): (a0 x + a1 y + a2, a3 x + a4 y + a5).
inline void MapPoint(const float *m, float x, float y, float *outX, float *outY) {
  *outX = m[0] * x + m[1] * y + m[2];
  *outY = m[3] * x + m[4] * y + m[5];
}

// The 11-bit bilinear cell of a position: its top-left pixel (x0, y0, the
// truncation) and the four pixel weights, which sum to 2^22.
struct BilinearCell {
  int x0, y0;
  int wTopLeft, wTopRight, wBottomLeft, wBottomRight;
};

inline BilinearCell CellAt(float x, float y) {
  BilinearCell c;
  c.x0 = static_cast<int>(x);
  c.y0 = static_cast<int>(y);
  const int fx = static_cast<int>((x - static_cast<float>(c.x0)) * 2048.0f);
  const int fy = static_cast<int>((y - static_cast<float>(c.y0)) * 2048.0f);
  c.wTopLeft = (2048 - fx) * (2048 - fy);
  c.wTopRight = fx * (2048 - fy);
  c.wBottomLeft = (2048 - fx) * fy;
  c.wBottomRight = fx * fy;
  return c;
}

// One channel of a BGRA image at a cell, at most 255:
// ((tl (2048 - fx) + tr fx) (2048 - fy) + (bl (2048 - fx) + br fx) fy) >> 22.
inline int BilinearChannel(const unsigned char *cellTopLeft, size_t stride, const BilinearCell &c, int channel) {
  const unsigned char *top = cellTopLeft + channel;
  const unsigned char *bottom = top + stride;
  const int v =
      (top[0] * c.wTopLeft + top[4] * c.wTopRight + bottom[0] * c.wBottomLeft + bottom[4] * c.wBottomRight) >> 22;
  return v > 255 ? 255 : v;
}

// The top-left pixel of a cell in a BGRA image.
inline const unsigned char *CellPixel(const unsigned char *image, size_t stride, const BilinearCell &c) {
  return image + static_cast<size_t>(c.y0) * stride + static_cast<size_t>(c.x0) * 4;
}

// v truncated toward zero and held to 0..hi (NaN gives 0).
inline int ClampTruncate(float v, int hi) {
  if (!(v >= 0.0f)) return 0;
  if (v >= static_cast<float>(hi)) return hi;
  return static_cast<int>(v);
}

// The blends of a patch written back into the photo (modes 1/4, 2, 3, 5 of
// the write-back, and the layer merge), per photo pixel with photo value o,
// patch value s and patch alpha a. SoftThenLinear is the smooth-light write of
// the patch followed by the linear-light write of `second` (same size and
// place) in one visit of every pixel: the bytes of the two writes in turn.
enum class PatchBlend { Patch, SoftLight, LinearLight, SoftLightByAlpha, LayerMerge, SoftThenLinear };

// One write-back of a patch into the photo.
struct PatchWrite {
  unsigned char *image;
  size_t stride;
  const unsigned char *patch;
  size_t patchStride;
  int patchWidth, patchHeight;
  const float *imageToPatch;
  PatchBlend blend;
  // The engine's tables: [s][o] blends (lying in one array, linear light
  // first, smooth light last) and [n][w] = n * w. The vector form computes
  // linear light by the engine's formula instead of reading its table.
  const unsigned char (*linearLight)[256];
  const unsigned char (*softLight)[256];
  const int32_t (*product)[129];
  // For the layer merge: [s][o] = softLight[s][softLight[s][o]], with three
  // bytes to spare after its end (the vector form reads four at a time).
  const unsigned char *softLightTwice = nullptr;
  // Optional, for the blends that skip alpha 0: per patch row y the first
  // and last columns with alpha above 0, at [2 y] and [2 y + 1] (first > last
  // when there are none). Given only when imageToPatch is monotone along rows
  // (the vector form then skips eight pixels whose cells all lie outside the
  // spans without reading them).
  const int32_t *alphaSpans = nullptr;
  // For SoftThenLinear: the patch written with linear light after the first
  // (same width, height, stride and map).
  const unsigned char *second = nullptr;
  // Optional, for SoftThenLinear: every pixel is then mixed back with its
  // value before the two writes o: (v k + o (128 - k)) >> 7 with
  // k = keep[keepMask[y * keepMaskStride + x]] (0..128), keep 256 entries.
  const unsigned char *keepMask = nullptr;
  size_t keepMaskStride = 0;
  const int32_t *keep = nullptr;
  // The photo position of image[0]: photo pixel (x, y) lies at
  // image + (y - originY) * stride + (x - originX) * 4 (a piece of the photo
  // held elsewhere).
  int originX = 0, originY = 0;
};

// The spans above for a patch (out: 2 * patchHeight); with a second patch of
// the same size, of the pixels with alpha above 0 in either.
void AlphaSpans(const unsigned char *patch, size_t patchStride, int patchWidth, int patchHeight, int32_t *out,
                const unsigned char *second = nullptr);

// The layer merge's table: out[s * 256 + o] = softLight[s][softLight[s][o]].
void SoftLightTwice(const unsigned char (*softLight)[256], unsigned char *out);

// ZorvAI::f_WriteSoftThenLinear with every written pixel then mixed back
// with its value before the writes by keep[keepMask[y * width + x]] (see
// PatchWrite::keep): the bytes of the two writes followed by that mix over
// the photo, without a copy of the photo.
void WriteSoftThenLinearKept(ZorvAI &engine, unsigned char *image, int width, int height, int stride,
                             const unsigned char *softPatch, const unsigned char *linearPatch, int patchWidth,
                             int patchHeight, int patchStride, float *imageToPatch, float *patchToImage,
                             const unsigned char *keepMask, const int32_t *keep);

// The layer merge of f_MergeFaceLayerData a few pixels at a time, for a
// caller that needs the merged photo only at some pixels: the bytes the merge
// of the whole photo would give there. Keeps pointers to the patch and maps.
// Throws std::bad_alloc.
class LayerMerger {
 public:
  LayerMerger(ZorvAI &engine, int width, int height, const unsigned char *patch, int patchWidth, int patchHeight,
              int patchStride, const float *imageToPatch, const float *patchToImage);
  // out[0 .. 4n) = the n (1..8) photo pixels from (x, y) on, given as they
  // are in `in`, merged with the patch.
  void merge(int y, int x, int n, const unsigned char *in, unsigned char *out) const;
  // merge() through a plain function pointer: self is the LayerMerger.
  static void Fill(const void *self, int y, int x, int n, const unsigned char *in, unsigned char *out);

 private:
  PatchWrite w_{};
  int x0_ = 0, y0_ = 0, x1_ = -1, y1_ = -1;  // the photo rectangle the whole-photo merge visits
  bool avx2_ = false;
  std::vector<unsigned char> twice_;
};

// The photo pixels (x, y), x0 <= x <= x1, whose patch position has a
// bilinear cell, blended with the patch. The plain form is the reference;
// the AVX2 form gives the same bytes (callers check the processor).
void WritePatchRow(const PatchWrite &w, int y, int x0, int x1);
void WritePatchRowAvx2(const PatchWrite &w, int y, int x0, int x1);
// Whether the AVX2 form can address the patch with 32-bit offsets.
bool PatchRowsAvx2Fit(const PatchWrite &w);

// One sampling of the photo into a patch.
struct PatchSample {
  const unsigned char *image;
  int width, height;
  size_t stride;
  unsigned char *patch;
  size_t patchStride;
  int patchWidth;
  const float *patchToImage;
};

// Patch row py: every pixel from its photo position, bilinear where the 2 x 2
// cell lies inside the photo, else the clamped nearest pixel; alpha 255.
void SamplePatchRow(const PatchSample &s, int py);
void SamplePatchRowAvx2(const PatchSample &s, int py);
bool SampleRowsAvx2Fit(const PatchSample &s);

}  // namespace zorvai
