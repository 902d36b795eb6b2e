// Small in-place neighbourhood operators: Sobel gradient magnitude (BGRA and
// grey), iterative two-class threshold segmentation and five-point Laplace
// sharpening.
#include "rank_edges.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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
      : data_(data),
        rowBytes_(rowBytes),
        stride_(stride),
        keep_(2 * rowBytes),
        up_(keep_.data()),
        mid_(keep_.data() + rowBytes) {}
  // Call for y = 0, 1, 2, ... in order before rewriting row y.
  void advance(int y) {
    std::swap(up_, mid_);
    std::memcpy(mid_, data_ + static_cast<size_t>(y) * stride_, rowBytes_);
  }
  const u8 *up() const { return up_; }
  const u8 *mid() const { return mid_; }

 private:
  u8 *data_;
  size_t rowBytes_, stride_;
  std::vector<u8> keep_;
  u8 *up_, *mid_;
};

// Rewrites an image (`px` bytes per pixel) in place: the outer one-pixel
// frame with frame(pixel), the inside of each other row with
// op(U, M, D, out, n, scratch), where U, M and D are the original rows above,
// at and below, all pointers sit on pixel 1 and n counts the bytes of pixels
// 1 .. width-2; scratch holds n ints.
template <class RowOp, class Frame>
int inPlace3x3(u8 *data, int width, int height, size_t stride, int px, RowOp op, Frame frame) {
  const size_t rowBytes = static_cast<size_t>(width) * px;
  OriginalRows rows(data, rowBytes, stride);
  std::vector<int32_t> scratch(rowBytes);
  for (int y = 0; y < height; ++y) {
    u8 *d = data + static_cast<size_t>(y) * stride;
    rows.advance(y);
    if (y == 0 || y == height - 1 || width < 3) {
      for (int x = 0; x < width; ++x) frame(d + static_cast<size_t>(x) * px);
      continue;
    }
    frame(d);
    op(rows.up() + px, rows.mid() + px, d + stride + px, d + px, rowBytes - 2 * px, scratch.data());
    frame(d + rowBytes - px);
  }
  return 0;
}

// Sobel magnitudes floor(sqrt(gx^2 + gy^2)), capped at 255, of n samples
// whose horizontal neighbours lie s bytes away. The square is capped at
// 255^2 first, which keeps the result; up to there the single-precision
// square root truncates to exactly floor(sqrt).
void sobelRow(const u8 *U, const u8 *M, const u8 *D, u8 *out, size_t n, int s, int32_t *sq) {
  for (size_t i = 0; i < n; ++i) {
    const int gx = (U[i + s] + 2 * M[i + s] + D[i + s]) - (U[i - s] + 2 * M[i - s] + D[i - s]);
    const int gy = (U[i - s] + 2 * U[i] + U[i + s]) - (D[i - s] + 2 * D[i] + D[i + s]);
    sq[i] = std::min(gx * gx + gy * gy, 255 * 255);
  }
  size_t i = 0;
#if defined(__SSE2__)
  if (zorv::simd::atLeast(zorv::simd::Level::Sse2)) {
    const size_t whole = n & ~size_t{3};
    for (; i < whole; i += 4) {
      __m128i *p = reinterpret_cast<__m128i *>(sq + i);
      _mm_storeu_si128(p, _mm_cvttps_epi32(_mm_sqrt_ps(_mm_cvtepi32_ps(_mm_loadu_si128(p)))));
    }
  }
#endif
  for (; i < n; ++i) sq[i] = static_cast<int32_t>(std::sqrt(static_cast<float>(sq[i])));
  for (i = 0; i < n; ++i) out[i] = static_cast<u8>(sq[i]);
}

// Puts back the alpha bytes of n bytes of BGRA pixels from the original row.
void keepAlpha(const u8 *orig, u8 *out, size_t n) {
  for (size_t i = 3; i < n; i += 4) out[i] = orig[i];
}

// Five-point Laplace sharpening of bytes i0 .. n-1 of a BGRA row, blended with
// weight w out of 128: s = c * (128 - w) + L * w, 0 below 0, s >> 7 up to
// 254, else 255. 64-bit, for any weight.
void laplaceTail(const u8 *U, const u8 *M, const u8 *D, u8 *out, size_t i0, size_t n, int64_t w) {
  for (size_t i = i0; i < n; ++i) {
    const int64_t c = M[i];
    const int64_t L = 5 * c - M[i - 4] - M[i + 4] - U[i] - D[i];
    const int64_t s = c * (128 - w) + L * w;
    out[i] = static_cast<u8>(s < 0 ? 0 : (s < 32640 ? s >> 7 : 255));
  }
}

// The same on 16 bytes at a time for |w| small enough that 128 - w and w fit
// 16 bits: c and L (both within 16 bits) are paired with (128 - w, w) in one
// multiply-add, and the two saturating packs of s >> 7 give the clamp.
void laplaceRow(const u8 *U, const u8 *M, const u8 *D, u8 *out, size_t n, int64_t w) {
  size_t i = 0;
#if defined(__SSE2__)
  if (zorv::simd::atLeast(zorv::simd::Level::Sse2) && w > -32000 && w < 32000) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i weights = _mm_set1_epi32(static_cast<int32_t>(((w & 0xFFFF) << 16) | ((128 - w) & 0xFFFF)));
    auto lap = [&](__m128i c, __m128i l, __m128i r, __m128i u, __m128i d) {  // 8 samples, 16 bits each
      const __m128i L = _mm_sub_epi16(_mm_sub_epi16(_mm_add_epi16(_mm_slli_epi16(c, 2), c), _mm_add_epi16(l, r)),
                                      _mm_add_epi16(u, d));
      const __m128i lo = _mm_srai_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(c, L), weights), 7);
      const __m128i hi = _mm_srai_epi32(_mm_madd_epi16(_mm_unpackhi_epi16(c, L), weights), 7);
      return _mm_packs_epi32(lo, hi);
    };
    auto load = [](const u8 *p) { return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p)); };
    for (; i + 16 <= n; i += 16) {
      const __m128i c = load(M + i), l = load(M + i - 4), r = load(M + i + 4), u = load(U + i), d = load(D + i);
      const __m128i a = lap(_mm_unpacklo_epi8(c, zero), _mm_unpacklo_epi8(l, zero), _mm_unpacklo_epi8(r, zero),
                            _mm_unpacklo_epi8(u, zero), _mm_unpacklo_epi8(d, zero));
      const __m128i b = lap(_mm_unpackhi_epi8(c, zero), _mm_unpackhi_epi8(l, zero), _mm_unpackhi_epi8(r, zero),
                            _mm_unpackhi_epi8(u, zero), _mm_unpackhi_epi8(d, zero));
      _mm_storeu_si128(reinterpret_cast<__m128i *>(out + i), _mm_packus_epi16(a, b));
    }
  }
#endif
  laplaceTail(U, M, D, out, i, n, w);
  keepAlpha(M, out, n);
}

}  // namespace

extern "C" {

ZORV_API int f_QJ_ImgBase_SobelFilter(unsigned char *data, int width, int height, int stride) {
  if (!zorv::bgraView(data, width, height, stride).valid()) return -1;
  return zorv::guarded([&] {
    return inPlace3x3(
        data, width, height, static_cast<size_t>(stride), 4,
        [](const u8 *U, const u8 *M, const u8 *D, u8 *out, size_t n, int32_t *sq) {
          sobelRow(U, M, D, out, n, 4, sq);
          keepAlpha(M, out, n);
        },
        [](u8 *o) { o[0] = o[1] = o[2] = 0; });
  });
}

ZORV_API int f_QJ_ImgBase_SobelFilter_OneChannel(unsigned char *plane, int width, int height) {
  if (plane == nullptr) return kSobelNullPlane;
  if (!zorv::planeView(plane, width, height).valid()) return ERR_INVALID_PARAM;
  return zorv::guarded([&] {
    return inPlace3x3(
        plane, width, height, static_cast<size_t>(width), 1,
        [](const u8 *U, const u8 *M, const u8 *D, u8 *out, size_t n, int32_t *sq) { sobelRow(U, M, D, out, n, 1, sq); },
        [](u8 *o) { *o = 0; });
  });
}

ZORV_API int f_QJ_ImgBase_LaplaceSharpen(unsigned char *data, int width, int height, int stride, int strength) {
  if (!zorv::bgraView(data, width, height, stride).valid()) return ERR_INVALID_PARAM;
  if (width <= 2 || height <= 2) return 0;
  // Strength convention: percent to a weight out of 128, truncated toward
  // zero and not clamped.
  const int64_t w = static_cast<int64_t>(strength) * 128 / 100;
  return zorv::guarded([&] {
    return inPlace3x3(
        data, width, height, static_cast<size_t>(stride), 4,
        [w](const u8 *U, const u8 *M, const u8 *D, u8 *out, size_t n, int32_t *) { laplaceRow(U, M, D, out, n, w); },
        [](u8 *) {});
  });
}

ZORV_API int f_QJ_ImgBase_IterativeThSegment(unsigned char *data, int width, int height) {
  if (!zorv::planeView(data, width, height).valid()) return ERR_INVALID_PARAM;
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
