// Small in-place neighbourhood operators: Sobel gradient magnitude (BGRA and
// grey), iterative two-class threshold segmentation and five-point Laplace
// sharpening.
#include "zorv_internal.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

namespace {

using u8 = unsigned char;

// Status of the grey Sobel for a null plane.
constexpr int kSobelNullPlane = 0x10002001;

// Lets a 3x3 operator rewrite a buffer in place row by row: before row y is
// rewritten, the original rows y-1 and y are kept here; row y+1 is still
// original in the buffer itself.
class OriginalRows {
 public:
  OriginalRows(u8 *data, size_t rowBytes, size_t stride)
      : data_(data), rowBytes_(rowBytes), stride_(stride), keep_(2 * rowBytes) {}
  // Call for y = 0, 1, 2, ... in order before rewriting row y.
  void advance(int y) {
    if (y > 0) std::swap_ranges(keep_.begin(), keep_.begin() + rowBytes_, keep_.begin() + rowBytes_);
    std::memcpy(keep_.data() + rowBytes_, data_ + static_cast<size_t>(y) * stride_, rowBytes_);
  }
  const u8 *up() const { return keep_.data(); }
  const u8 *mid() const { return keep_.data() + rowBytes_; }

 private:
  u8 *data_;
  size_t rowBytes_, stride_;
  std::vector<u8> keep_;
};

// Sobel magnitude floor(sqrt(gx^2 + gy^2)) capped at 255, for samples `s`
// bytes apart in the rows above (U), at (M) and below (D) the pixel.
inline u8 sobel(const u8 *U, const u8 *M, const u8 *D, int s) {
  const int gx = (U[s] + 2 * M[s] + D[s]) - (U[-s] + 2 * M[-s] + D[-s]);
  const int gy = (U[-s] + 2 * U[0] + U[s]) - (D[-s] + 2 * D[0] + D[s]);
  const int m = static_cast<int>(std::sqrt(static_cast<double>(gx * gx + gy * gy)));
  return static_cast<u8>(std::min(m, 255));
}

// Rewrites every pixel of an image (`px` bytes per pixel, `channels` of them
// filtered) with op(U, M, D) of its 3x3 neighbourhood, the outer frame with
// frame(p). Rows are read from their original content.
template <class Op, class Frame>
int inPlace3x3(u8 *data, int width, int height, size_t stride, int px, Op op, Frame frame) {
  const size_t rowBytes = static_cast<size_t>(width) * px;
  try {
    OriginalRows rows(data, rowBytes, stride);
    for (int y = 0; y < height; ++y) {
      u8 *d = data + static_cast<size_t>(y) * stride;
      rows.advance(y);
      if (y == 0 || y == height - 1 || width < 3) {
        for (int x = 0; x < width; ++x) frame(d + static_cast<size_t>(x) * px);
        continue;
      }
      const u8 *D = data + static_cast<size_t>(y + 1) * stride;
      frame(d);
      for (int x = 1; x < width - 1; ++x) {
        const size_t o = static_cast<size_t>(x) * px;
        op(rows.up() + o, rows.mid() + o, D + o, d + o);
      }
      frame(d + rowBytes - px);
    }
  } catch (const std::bad_alloc &) {
    return ERR_OUT_OF_MEMORY;
  }
  return 0;
}

}  // namespace

extern "C" {

ZORV_API int f_QJ_ImgBase_SobelFilter(unsigned char *data, int width, int height, int stride) {
  if (!zorv::validBgra(data, width, height, stride)) return -1;
  return inPlace3x3(
      data, width, height, static_cast<size_t>(stride), 4,
      [](const u8 *U, const u8 *M, const u8 *D, u8 *o) {
        for (int c = 0; c < 3; ++c) o[c] = sobel(U + c, M + c, D + c, 4);
      },
      [](u8 *o) { o[0] = o[1] = o[2] = 0; });
}

ZORV_API int f_QJ_ImgBase_SobelFilter_OneChannel(unsigned char *plane, int width, int height) {
  if (plane == nullptr) return kSobelNullPlane;
  if (!zorv::validPlane(plane, width, height)) return ERR_INVALID_PARAM;
  return inPlace3x3(
      plane, width, height, static_cast<size_t>(width), 1,
      [](const u8 *U, const u8 *M, const u8 *D, u8 *o) { *o = sobel(U, M, D, 1); }, [](u8 *o) { *o = 0; });
}

ZORV_API int f_QJ_ImgBase_LaplaceSharpen(unsigned char *data, int width, int height, int stride, int strength) {
  if (!zorv::validBgra(data, width, height, stride)) return ERR_INVALID_PARAM;
  if (width <= 2 || height <= 2) return 0;
  // Strength convention: percent to a weight out of 128, truncated toward
  // zero and not clamped (64-bit, so no strength can overflow).
  const int64_t w = static_cast<int64_t>(strength) * 128 / 100;
  return inPlace3x3(
      data, width, height, static_cast<size_t>(stride), 4,
      [w](const u8 *U, const u8 *M, const u8 *D, u8 *o) {
        for (int c = 0; c < 3; ++c) {
          const int centre = M[c];
          const int L = 5 * centre - M[c - 4] - M[c + 4] - U[c] - D[c];
          const int64_t s = centre * (128 - w) + L * w;
          o[c] = static_cast<u8>(s < 0 ? 0 : (s < 32640 ? s >> 7 : 255));
        }
      },
      [](u8 *) {});
}

ZORV_API int f_QJ_ImgBase_IterativeThSegment(unsigned char *data, int width, int height) {
  if (!zorv::validPlane(data, width, height)) return ERR_INVALID_PARAM;
  const size_t n = static_cast<size_t>(width) * static_cast<size_t>(height);
  // Pixel value v = b0 * b1 / 255 of the first two bytes; the thresholding only
  // needs how many pixels hold each v.
  int64_t hist[256] = {};
  for (size_t i = 0; i < n; ++i) ++hist[data[4 * i] * data[4 * i + 1] / 255];
  int64_t total = 0;
  for (int v = 0; v < 256; ++v) total += hist[v] * v;
  int T = static_cast<int>(total / static_cast<int64_t>(n));
  float previous = 256.0f;
  // The iteration settles within a few rounds; the cap only guards the loop.
  for (int round = 0; round < 256; ++round) {
    int64_t sum[2] = {}, count[2] = {};
    for (int v = 0; v < 256; ++v) {
      sum[v >= T] += hist[v] * v;
      count[v >= T] += hist[v];
    }
    const float lower = static_cast<float>(sum[0]) / static_cast<float>(std::max<int64_t>(count[0], 1));
    const float upper = static_cast<float>(sum[1]) / static_cast<float>(std::max<int64_t>(count[1], 1));
    const float e = (lower + upper) * 0.5f;
    if (std::fabs(e - previous) < 1.0f) break;
    T = static_cast<int>(e);
    previous = e;
  }
  for (size_t i = 0; i < n; ++i) {
    u8 *p = data + 4 * i;
    const u8 out = (p[0] * p[1] / 255 < T) ? 255 : 0;
    p[0] = p[1] = p[2] = out;
  }
  return 0;
}

}  // extern "C"
