// Building blocks shared by the blur families: owned scratch arrays, exact
// division by a constant, border index maps and the running box-sum engine
// behind the box means and the local-statistics maps.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace zorv {

// A malloc'ed array released at scope exit. ok() is false when the request
// (n elements, n*sizeof(T) computed without overflow) could not be met.
template <class T>
class Scratch {
 public:
  explicit Scratch(size_t n, bool zeroed = false) {
    if (n == 0) n = 1;
    if (n > SIZE_MAX / sizeof(T)) return;
    p_ = static_cast<T *>(zeroed ? std::calloc(n, sizeof(T)) : std::malloc(n * sizeof(T)));
  }
  ~Scratch() { std::free(p_); }
  Scratch(const Scratch &) = delete;
  Scratch &operator=(const Scratch &) = delete;
  bool ok() const { return p_ != nullptr; }
  T *get() const { return p_; }
  T &operator[](size_t i) const { return p_[i]; }

 private:
  T *p_ = nullptr;
};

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
  uint32_t div32(uint32_t s) const { return static_cast<uint32_t>((static_cast<uint64_t>(s) * m_) >> k_); }

 private:
  uint64_t maxNum_, m_;
  int k_;
};

// Copies rowBytes of every row between two images of the same stride.
inline void copyRows(const uint8_t *src, uint8_t *dst, int height, ptrdiff_t stride, size_t rowBytes) {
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
// whole window sum). For every row y in order it calls emit(y, sums) with the
// width*C window sums of that row. The cost per sample does not depend on r.
// Returns false, before emitting anything, when the scratch memory cannot be had.
template <int C, class Border, bool Square, class SumT, class Emit>
bool boxWindowSums(const uint8_t *src, int width, int height, ptrdiff_t stride, int r, Emit emit) {
  const size_t n = static_cast<size_t>(width) * C;
  Scratch<SumT> col(n, true), sums(n);
  if (!col.ok() || !sums.ok()) return false;
  auto value = [](uint8_t v) -> SumT { return Square ? SumT(v) * v : v; };
  auto row = [&](int y) { return src + static_cast<ptrdiff_t>(y) * stride; };
  Border::forWindow(-r, r, height, [&](int y, uint64_t cnt) {
    const uint8_t *p = row(y);
    for (size_t i = 0; i < n; ++i) col[i] += value(p[i]) * static_cast<SumT>(cnt);
  });
  SumT *c = col.get(), *s = sums.get();
  // Steps x -> x+1 for x in [lo, hi) need no border map (x - r >= 0 and x + r + 1 < width).
  const int last = width - 1;
  const int lo = r < last ? r : last;
  const int64_t hiRaw = static_cast<int64_t>(width) - r - 1;
  const int hi = hiRaw > lo ? static_cast<int>(hiRaw) : lo;
  for (int y = 0; y < height; ++y) {
    SumT acc[C] = {};
    Border::forWindow(-r, r, width, [&](int x, uint64_t cnt) {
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
      step(x, Border::map(static_cast<int>(a > INT32_MAX ? INT32_MAX : a), width), Border::map(x - r, width));
    };
    int x = 0;
    for (; x < lo; ++x) mapped(x);
    for (; x < hi; ++x) step(x, static_cast<size_t>(x) + r + 1, static_cast<size_t>(x - r));
    for (; x < last; ++x) mapped(x);
    for (int k = 0; k < C; ++k) s[static_cast<size_t>(last) * C + k] = acc[k];
    emit(y, static_cast<const SumT *>(s));
    if (y + 1 == height) break;
    const int64_t ya = static_cast<int64_t>(y) + r + 1;
    const uint8_t *pa = row(Border::map(static_cast<int>(ya > INT32_MAX ? INT32_MAX : ya), height));
    const uint8_t *ps = row(Border::map(y - r, height));
    for (size_t i = 0; i < n; ++i) c[i] += value(pa[i]) - value(ps[i]);
  }
  return true;
}

// The same with 32-bit sums when narrow, else 64-bit; emit takes either.
template <int C, class Border, bool Square, class Emit>
bool boxWindowSums(const uint8_t *src, int width, int height, ptrdiff_t stride, int r, bool narrow, Emit emit) {
  return narrow ? boxWindowSums<C, Border, Square, uint32_t>(src, width, height, stride, r, emit)
                : boxWindowSums<C, Border, Square, uint64_t>(src, width, height, stride, r, emit);
}

// Radius used by the box mean and the local-statistics maps: at most
// min(width, height)/2 - 1, so mirrored indices stay inside the image.
inline int reducedBoxRadius(int width, int height, int radius) {
  const int m = (width < height ? width : height) / 2;
  if (m < radius) return m > 0 ? m - 1 : 0;
  return radius;
}

}  // namespace zorv
