// Building blocks shared by the blur families: exact division by a constant,
// border index maps and the running box-sum engine behind the box means and
// the local-statistics maps.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "zorv/simd_level.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace zorv {

// floor(s / n) for 0 <= s <= maxNum through one widening multiply and shift:
// with 2^k > maxNum * n and m = floor(2^k / n) + 1 the error term stays below
// 1/n, so the quotient is exact. When maxNum and m fit 32 bits the product
// fits 64 bits (narrow form, which vectorises).
class ExactDiv {
 public:
  ExactDiv(uint64_t n, uint64_t maxNum) : maxNum_(maxNum) {
    const unsigned __int128 bound = static_cast<unsigned __int128>(maxNum) * n;
    k_ = 0;
    while (k_ < 127 && (static_cast<unsigned __int128>(1) << k_) <= bound) ++k_;
    m_ = static_cast<uint64_t>((static_cast<unsigned __int128>(1) << k_) / n + 1);
  }
  uint64_t operator()(uint64_t s) const {
    return static_cast<uint64_t>((static_cast<unsigned __int128>(s) * m_) >> k_);
  }
  bool narrow() const { return maxNum_ <= UINT32_MAX && m_ <= UINT32_MAX && k_ < 64; }
  // Quotients of n narrow sums into bytes (the caller knows they are < 256).
  void bytes32(const uint32_t *__restrict s, uint8_t *__restrict out, size_t n) const {
    const uint64_t m = m_;
    const int k = k_;
    for (size_t i = 0; i < n; ++i) out[i] = static_cast<uint8_t>((static_cast<uint64_t>(s[i]) * m) >> k);
  }

 private:
  uint64_t maxNum_, m_;
  int k_;
};

// Row kernels (blur_rows.cpp): c[i] += add[i] - sub[i] (or their squares)
// for 32-bit column sums, and out[i] = trunc((s[i] + 0.5f) * inv). Each is a
// plain loop built twice, for the baseline and for AVX2, and runs the AVX2
// build only at that vector level.
void columnStep32(uint32_t *c, const uint8_t *add, const uint8_t *sub, size_t n);
void columnStepSquares32(uint32_t *c, const uint8_t *add, const uint8_t *sub, size_t n);
void floatQuotientBytes(const int32_t *s, uint8_t *out, size_t n, float inv);
// At the AVX2 level, the one-channel window sums s[x] = acc, acc += c[x + r +
// 1] - c[x - r] eight positions at a time from x while x + 8 <= hi; returns
// the first position not done (x itself below AVX2), acc updated.
int windowSums32(const uint32_t *c, uint32_t *s, int x, int hi, int r, uint32_t &acc);

// floor(s / n) into bytes for sums 0 <= s <= 255 n held in 32 bits.
// (s + 0.5) / n lies at least 0.5/n inside its integer interval and the
// single-precision product errs by less than 3.1e-5 below 256, so up to
// n = 16000 the float product truncates to the exact quotient; larger
// divisors take the exact multiply-shift.
class ByteQuotient {
 public:
  explicit ByteQuotient(uint32_t n) : n_(n), inv_(1.0f / static_cast<float>(n)), div_(n, 255ull * n) {}
  // True when trunc((s + 0.5f) * inverse()) is the quotient.
  bool floatExact() const { return n_ <= 16000; }
  float inverse() const { return inv_; }
  template <class T>
  void operator()(const T *__restrict s, uint8_t *__restrict out, size_t count) const {
    static_assert(sizeof(T) == 4, "32-bit sums");
    if (floatExact()) {
      floatQuotientBytes(reinterpret_cast<const int32_t *>(s), out, count, inv_);  // sums stay below 2^31
    } else if (div_.narrow()) {
      div_.bytes32(reinterpret_cast<const uint32_t *>(s), out, count);
    } else {
      for (size_t i = 0; i < count; ++i) out[i] = static_cast<uint8_t>(div_(static_cast<uint32_t>(s[i])));
    }
  }

 private:
  uint32_t n_;
  float inv_;
  ExactDiv div_;
};

// Copies rowBytes of every row between two images of the same stride.
inline void copyRows(const uint8_t *src, uint8_t *dst, int height, ptrdiff_t stride, size_t rowBytes) {
  if (src == dst) return;
  for (int y = 0; y < height; ++y)
    std::memcpy(dst + static_cast<ptrdiff_t>(y) * stride, src + static_cast<ptrdiff_t>(y) * stride, rowBytes);
}

// High-pass byte: clamp(src - blurred, -128, 127) + 128.
inline uint8_t highPassByte(int src, int blurred) {
  const int d = src - blurred;
  return static_cast<uint8_t>((d < -128 ? -128 : (d > 127 ? 127 : d)) + 128);
}

// B, G, R of dst become the high-pass of src against blur; A takes blur's
// alpha. blur may be dst itself.
inline void highPassBgra(const uint8_t *src, const uint8_t *blur, uint8_t *dst, int width, int height,
                         ptrdiff_t stride) {
  for (int y = 0; y < height; ++y) {
    const uint8_t *s = src + y * stride, *b = blur + y * stride;
    uint8_t *o = dst + y * stride;
    for (int i = 0; i < width * 4; i += 4) {
      for (int c = 0; c < 3; ++c) o[i + c] = highPassByte(s[i + c], b[i + c]);
      o[i + 3] = b[i + 3];
    }
  }
}
inline void highPassPlane(const uint8_t *src, uint8_t *blurToDst, size_t n) {
  for (size_t i = 0; i < n; ++i) blurToDst[i] = highPassByte(src[i], blurToDst[i]);
}

// Border maps for an axis of n samples. Mirror does not repeat the edge
// sample and needs the overhang below n; Clamp repeats the edge sample and
// takes any overhang.
struct MirrorBorder {
  static int map(int i, int n) { return i < 0 ? -i : (i >= n ? 2 * n - 2 - i : i); }
  // Calls f(index, count) for the samples of the window lo..hi.
  template <class F>
  static void forWindow(int lo, int hi, int n, F f) {
    for (int j = lo; j <= hi; ++j) f(map(j, n), 1);
  }
};
struct ClampBorder {
  static int map(int i, int n) { return i < 0 ? 0 : (i >= n ? n - 1 : i); }
  template <class F>
  static void forWindow(int lo, int hi, int n, F f) {
    const int64_t below = (hi < 0 ? hi : -1) - static_cast<int64_t>(lo) + 1;
    const int64_t above = static_cast<int64_t>(hi) - (lo > n ? lo : n) + 1;
    if (below > 0) f(0, static_cast<uint64_t>(below));
    for (int j = lo < 0 ? 0 : lo, e = hi < n - 1 ? hi : n - 1; j <= e; ++j) f(j, 1);
    if (above > 0) f(n - 1, static_cast<uint64_t>(above));
  }
};

// Running (2r+1) x (2r+1) window sums over an 8-bit image of C interleaved
// channels (samples squared when Square), kept in SumT (which must hold a
// whole window sum), handed out row by row. The cost per sample does not
// depend on r. boxWindowSums calls emit(y, sums) for every row in order.
// Working memory of the box-sum engine for rows of n samples: the column
// sums and one row of window sums, in 32 or 64 bits as the call needs.
class BoxWork {
 public:
  explicit BoxWork(size_t n) : col_(n), sums_(n) {}
  template <class T>
  T *col() const {
    return reinterpret_cast<T *>(col_.data());
  }
  template <class T>
  T *sums() const {
    return reinterpret_cast<T *>(sums_.data());
  }

 private:
  mutable std::vector<uint64_t> col_, sums_;
};

template <int C, class Border, bool Square, class SumT>
class BoxRows {
 public:
  BoxRows(const BoxWork &work, const uint8_t *src, int width, int height, ptrdiff_t stride, int r)
      : src_(src),
        stride_(stride),
        width_(width),
        height_(height),
        r_(r),
        n_(static_cast<size_t>(width) * C),
        c_(work.col<SumT>()),
        s_(work.sums<SumT>()) {
    std::fill(c_, c_ + n_, SumT(0));
    Border::forWindow(-r, r, height, [&](int y, uint64_t cnt) {
      const uint8_t *p = line(y);
      for (size_t i = 0; i < n_; ++i) c_[i] += value(p[i]) * static_cast<SumT>(cnt);
    });
    // Steps x -> x+1 for x in [lo_, hi_) need no border map (x - r >= 0 and x + r + 1 < width).
    last_ = width - 1;
    lo_ = r < last_ ? r : last_;
    const int64_t hiRaw = static_cast<int64_t>(width) - r - 1;
    hi_ = hiRaw > lo_ ? static_cast<int>(hiRaw) : lo_;
  }

  // The width*C window sums of the next row (rows 0, 1, 2, ... in turn).
  const SumT *next() {
    if (y_ > 0) advanceColumns(y_ - 1);
    ++y_;
    SumT acc[C] = {};
    SumT *c = c_, *s = s_;
    const int r = r_;
    Border::forWindow(-r, r, width_, [&](int x, uint64_t cnt) {
      for (int k = 0; k < C; ++k) acc[k] += c[static_cast<size_t>(x) * C + k] * static_cast<SumT>(cnt);
    });
    auto step = [&](int x, size_t add, size_t sub) {
      for (int k = 0; k < C; ++k) {
        s[static_cast<size_t>(x) * C + k] = acc[k];
        acc[k] += c[add * C + k] - c[sub * C + k];
      }
    };
    auto mapped = [&](int x) {
      const int64_t a = static_cast<int64_t>(x) + r + 1;
      step(x, Border::map(static_cast<int>(a > INT32_MAX ? INT32_MAX : a), width_), Border::map(x - r, width_));
    };
    int x = 0;
    for (; x < lo_; ++x) mapped(x);
#if defined(__SSE2__)
    if constexpr (C == 1 && sizeof(SumT) == 4) {
      if (sse2_) {
        x = windowSums32(c, s, x, hi_, r, acc[0]);
        // Four steps at once: the window sums of x..x+3 are the running sum
        // plus the exclusive prefix of the four column differences.
        __m128i carry = _mm_set1_epi32(static_cast<int>(acc[0]));
        for (; x + 4 <= hi_; x += 4) {
          __m128i d = _mm_sub_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i *>(c + x + r + 1)),
                                    _mm_loadu_si128(reinterpret_cast<const __m128i *>(c + x - r)));
          d = _mm_add_epi32(d, _mm_slli_si128(d, 4));
          d = _mm_add_epi32(d, _mm_slli_si128(d, 8));
          _mm_storeu_si128(reinterpret_cast<__m128i *>(s + x), _mm_add_epi32(carry, _mm_slli_si128(d, 4)));
          carry = _mm_add_epi32(carry, _mm_shuffle_epi32(d, 0xFF));
        }
        acc[0] = static_cast<SumT>(_mm_cvtsi128_si32(carry));
      }
    }
#endif
    for (; x < hi_; ++x) step(x, static_cast<size_t>(x) + r + 1, static_cast<size_t>(x - r));
    for (; x < last_; ++x) mapped(x);
    for (int k = 0; k < C; ++k) s[static_cast<size_t>(last_) * C + k] = acc[k];
    return s;
  }

 private:
  static SumT value(uint8_t v) { return Square ? SumT(v) * v : v; }
  const uint8_t *line(int y) const { return src_ + static_cast<ptrdiff_t>(y) * stride_; }
  // Column sums from the window of row y to that of row y + 1.
  void advanceColumns(int y) {
    const int64_t ya = static_cast<int64_t>(y) + r_ + 1;
    const uint8_t *pa = line(Border::map(static_cast<int>(ya > INT32_MAX ? INT32_MAX : ya), height_));
    const uint8_t *ps = line(Border::map(y - r_, height_));
    SumT *c = c_;
    if constexpr (sizeof(SumT) == 4) {
      if (Square)
        columnStepSquares32(c, pa, ps, n_);
      else
        columnStep32(c, pa, ps, n_);
    } else {
      for (size_t i = 0; i < n_; ++i) c[i] += value(pa[i]) - value(ps[i]);
    }
  }

  const uint8_t *src_;
  ptrdiff_t stride_;
  int width_, height_, r_;
  size_t n_;
  SumT *c_, *s_;
  int last_ = 0, lo_ = 0, hi_ = 0, y_ = 0;
  bool sse2_ = simd::atLeast(simd::Level::Sse2);
};

template <int C, class Border, bool Square, class SumT, class Emit>
void boxWindowSums(const BoxWork &work, const uint8_t *src, int width, int height, ptrdiff_t stride, int r, Emit emit) {
  BoxRows<C, Border, Square, SumT> rows(work, src, width, height, stride, r);
  for (int y = 0; y < height; ++y) emit(y, rows.next());
}

// The same with 32-bit sums when narrow, else 64-bit; emit takes either.
template <int C, class Border, bool Square, class Emit>
void boxWindowSums(const BoxWork &work, const uint8_t *src, int width, int height, ptrdiff_t stride, int r, bool narrow,
                   Emit emit) {
  if (narrow)
    boxWindowSums<C, Border, Square, uint32_t>(work, src, width, height, stride, r, emit);
  else
    boxWindowSums<C, Border, Square, uint64_t>(work, src, width, height, stride, r, emit);
}

// Lets a window filter write over its own source. Row t of the source is
// last read when the window sums of row t + r + 1 are formed (rows re-read
// through a border map near the bottom always lie after t), so each output
// row waits in a ring of min(r + 1, height) rows and is written out then.
class DelayedRows {
 public:
  DelayedRows(uint8_t *dst, ptrdiff_t stride, size_t rowBytes, int height, int r)
      : dst_(dst),
        stride_(stride),
        rowBytes_(rowBytes),
        height_(height),
        slots_(static_cast<int>(static_cast<int64_t>(r) + 1 < height ? r + 1 : height)),
        ring_(rowBytes * static_cast<size_t>(slots_)) {}
  // The output row y, once row y - slots has gone to dst. Call for y = 0, 1, ...
  uint8_t *row(int y) {
    if (y >= slots_) flush(y - slots_);
    return slot(y);
  }
  // Writes the rows still waiting.
  void finish() {
    for (int t = height_ - slots_; t < height_; ++t) flush(t);
  }

 private:
  uint8_t *slot(int y) { return ring_.data() + rowBytes_ * static_cast<size_t>(y % slots_); }
  void flush(int t) { std::memcpy(dst_ + static_cast<ptrdiff_t>(t) * stride_, slot(t), rowBytes_); }

  uint8_t *dst_;
  ptrdiff_t stride_;
  size_t rowBytes_;
  int height_, slots_;
  std::vector<uint8_t> ring_;
};

// Radius used by the box mean and the local-statistics maps: at most
// min(width, height)/2 - 1, so mirrored indices stay inside the image.
inline int reducedBoxRadius(int width, int height, int radius) {
  const int m = (width < height ? width : height) / 2;
  if (m < radius) return m > 0 ? m - 1 : 0;
  return radius;
}

}  // namespace zorv
