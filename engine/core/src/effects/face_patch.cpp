/*
 * Carries a face between the photo and a fixed-size network patch, and prepares the patch's colour
 * and alpha for blending back. Fitting the landmarks sets the patch size and both affine maps,
 * which allocation, sampling, write-back and the footprint all read, so it has to come first. The
 * pixel buffer must be allocated before anything samples into it or edits it. The rectangle copy
 * and the polygon row filler stand apart from the patch and share no state with it.
 */
#include "effects/face_patch.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "ZorvBase.h"
#include "zorv_ai.h"

namespace zorvai {

PixelRect PixelRect::unite(const PixelRect &o) const {
  // An empty rectangle still holds coordinates: {0, 0, -1, -1} put through the min/max below would
  // drag the union's corner to 0, 0.
  if (empty()) return o;
  if (o.empty()) return *this;
  return {std::min(x0, o.x0), std::min(y0, o.y0), std::max(x1, o.x1), std::max(y1, o.y1)};
}

bool FacePatch::fit(const PatchTemplate &t, const float *points, int n) {
  // The size is taken only after a successful fit, so a failed fit leaves width and height as they
  // were.
  if (f_QJ_ImgBase_ComputeImageNPointsAffineMatrix(t.points, points, n, imageToPatch, patchToImage) != 0) return false;
  width = t.width;
  height = t.height;
  return true;
}

bool FacePatch::fitFace(const PatchTemplate &t, const int *face) {
  float points[10];
  for (int i = 0; i < 5; ++i) {
    points[2 * i] = static_cast<float>(face[2 * kAlignLandmarks[i]]);
    points[2 * i + 1] = static_cast<float>(face[2 * kAlignLandmarks[i] + 1]);
  }
  return fit(t, points, 5);
}

void FacePatch::allocate() { px.assign(static_cast<size_t>(width) * static_cast<size_t>(height) * 4, 255); }

bool FacePatch::sampleFace(ZorvAI &engine, const PatchTemplate &t, const int *face, const uint8_t *image,
                           int imageWidth, int imageHeight, int imageStride) {
  if (!fitFace(t, face)) return false;
  allocate();
  SamplePatch(engine, image, imageWidth, imageHeight, imageStride, *this);
  return true;
}

void SamplePatch(ZorvAI &engine, const uint8_t *image, int width, int height, int stride, FacePatch &p) {
  // Mode 0 is the sampling direction, with the photo as source; the cast is needed because the
  // same call takes a writable photo for the blend modes.
  engine.f_GetNetData(const_cast<uint8_t *>(image), width, height, stride, p.data(), p.width, p.height, p.stride(),
                      p.imageToPatch, p.patchToImage, 0);
}

void WritePatch(ZorvAI &engine, uint8_t *image, int width, int height, int stride, FacePatch &p, int mode) {
  engine.f_GetNetData(image, width, height, stride, p.data(), p.width, p.height, p.stride(), p.imageToPatch,
                      p.patchToImage, mode);
}

PixelRect FacePatch::footprint(int imageWidth, int imageHeight) const {
  // An affine map turns the patch into a parallelogram, so its four mapped corners bound every
  // pixel.
  const double corners[4][2] = {{0, 0}, {double(width), 0}, {0, double(height)}, {double(width), double(height)}};
  double lx = INFINITY, ly = INFINITY, hx = -INFINITY, hy = -INFINITY;
  const float *m = patchToImage;
  for (const auto &c : corners) {
    const double x = double(m[0]) * c[0] + double(m[1]) * c[1] + double(m[2]);
    const double y = double(m[3]) * c[0] + double(m[4]) * c[1] + double(m[5]);
    lx = std::min(lx, x);
    hx = std::max(hx, x);
    ly = std::min(ly, y);
    hy = std::max(hy, y);
  }
  // Converting a non-finite value to int is undefined, so such a map yields the empty rectangle.
  if (!(std::isfinite(lx) && std::isfinite(ly) && std::isfinite(hx) && std::isfinite(hy))) return {0, 0, -1, -1};
  const double mx = imageWidth - 1, my = imageHeight - 1;
  // Clamping happens in double, before the cast, so far-off corners cannot overflow int. An x span
  // of 10.4 to 20.2 becomes columns 9 to 22.
  return {static_cast<int>(std::clamp(std::floor(lx) - 1, 0.0, mx)),
          static_cast<int>(std::clamp(std::floor(ly) - 1, 0.0, my)),
          static_cast<int>(std::clamp(std::ceil(hx) + 1, 0.0, mx)),
          static_cast<int>(std::clamp(std::ceil(hy) + 1, 0.0, my))};
}

void FacePatch::setPriorAlpha(const uint8_t *prior, int priorWidth, int priorHeight, int priorStride, int percent) {
  // The prior column of every patch column and the scaled value of every
  // prior byte, once per call.
  std::vector<size_t> columns(static_cast<size_t>(width));
  // Column 100 of a 384-wide patch over a 512-wide prior reads column 133, stored as byte offset
  // 532.
  for (int x = 0; x < width; ++x)
    columns[static_cast<size_t>(x)] =
        static_cast<size_t>(std::clamp(static_cast<int>(int64_t(x) * priorWidth / width), 0, priorWidth - 1)) * 4;
  uint8_t scaled[256];
  // percent has to stay within 0..100, or the product may no longer fit a byte.
  for (int v = 0; v < 256; ++v) scaled[v] = static_cast<uint8_t>(v * percent / 100);
  for (int y = 0; y < height; ++y) {
    const int row = std::clamp(static_cast<int>(int64_t(y) * priorHeight / height), 0, priorHeight - 1);
    const uint8_t *src = prior + static_cast<size_t>(row) * static_cast<size_t>(priorStride);
    uint8_t *dst = px.data() + static_cast<size_t>(y) * static_cast<size_t>(stride()) + 3;
    for (int x = 0; x < width; ++x, dst += 4) *dst = scaled[src[columns[static_cast<size_t>(x)]]];
  }
}

void FacePatch::pullToGrey(int s) {
  // With s = 50, w is 64 and grey 8192, so 200 becomes (12800 + 8192) >> 7 = 164. s = 100 changes
  // nothing; s = 0 gives flat 128.
  const int w = s * 128 / 100, grey = 128 * (128 - w);
  uint8_t pulled[256];
  for (int v = 0; v < 256; ++v) pulled[v] = static_cast<uint8_t>(std::clamp((v * w + grey) >> 7, 0, 255));
  for (size_t i = 0; i < px.size(); i += 4)
    for (int c = 0; c < 3; ++c) px[i + c] = pulled[px[i + c]];
}

RegionCopy::RegionCopy(const uint8_t *image, int stride, const PixelRect &rect) : r(rect) {
  // No pixels are held for an empty rectangle, so row() and at() must not be used then.
  if (r.empty()) return;
  rowBytes = static_cast<size_t>(r.x1 - r.x0 + 1) * 4;
  px.resize(rowBytes * static_cast<size_t>(r.y1 - r.y0 + 1));
  for (int y = r.y0; y <= r.y1; ++y)
    std::memcpy(px.data() + static_cast<size_t>(y - r.y0) * rowBytes,
                image + static_cast<size_t>(y) * static_cast<size_t>(stride) + static_cast<size_t>(r.x0) * 4, rowBytes);
}

void FillPolygonRow(const int *xs, const int *ys, int n, int y, int x0, int width, unsigned char *row,
                    unsigned char *toggles) {
  // toggles[x]: whether an odd number of edges start toggling at column x0 + x.
  std::fill(toggles, toggles + width + 1, 0);
  for (int i = 0, j = n - 1; i < n; j = i++) {
    const int yi = ys[i], yj = ys[j];
    // Counting y on one side only makes a corner shared by two edges toggle consistently, and
    // skips horizontal edges, which would divide by zero below.
    if ((yi >= y) == (yj >= y)) continue;
    // For the edge (10, 0) to (20, 10), row 5 crosses at 15, so toggling starts at column 16.
    const float xc =
        static_cast<float>(static_cast<int64_t>(xs[j]) - xs[i]) *
            (static_cast<float>(static_cast<int64_t>(y) - yi) / static_cast<float>(static_cast<int64_t>(yj) - yi)) +
        static_cast<float>(xs[i]);
    // Columns are exact in single precision: x > xc from floor(xc) + 1 on.
    const double first =
        std::max(static_cast<double>(std::min(xs[i], xs[j])), std::floor(static_cast<double>(xc)) + 1.0);
    // Crossings left of the window land in column 0 and flip the whole row; those past its right
    // end land in the spare slot, which the scan below never reads.
    toggles[static_cast<size_t>(std::clamp(first - x0, 0.0, static_cast<double>(width)))] ^= 1;
  }
  unsigned char inside = 0;
  for (int x = 0; x < width; ++x) {
    inside ^= toggles[static_cast<size_t>(x)];
    row[x] = inside ? 255 : 0;
  }
}

}  // namespace zorvai
