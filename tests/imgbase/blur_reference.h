// Straightforward scalar versions of the blurs, written from their formulas
// with no running sums or interleaving, used to check the fast paths on
// random images.
#pragma once

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

// Huge requests must fail with NULL (not abort) under the address sanitizer,
// so that the out-of-memory paths can be driven with oversized images. Each
// test program includes this header once.
extern "C" __attribute__((visibility("default"), used)) const char *__asan_default_options() {
  return "allocator_may_return_null=1";
}

namespace ref {

using Bytes = std::vector<uint8_t>;

inline Bytes randomBytes(size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  Bytes v(n);
  for (auto &b : v) b = static_cast<uint8_t>(rng() & 0xFF);
  return v;
}

inline int expAlpha(int radius) {
  const float a = (1.0f - std::exp(-2.3f / static_cast<float>(radius + 1))) * 65536.0f;
  return static_cast<int>(a) > 32768 ? 32767 : static_cast<int>(a);
}

// One recursive line: forwards from the source, then backwards over the result.
inline void expLine(const uint8_t *src, uint8_t *dst, int n, ptrdiff_t step, int alpha) {
  int z = src[0] * 128;
  auto upd = [&](int v) {
    z = z + (((v * 128 - z) * alpha + 32768) >> 16);
    return static_cast<uint8_t>((z + 64) >> 7);
  };
  for (int i = 0; i < n; ++i) dst[i * step] = upd(src[i * step]);
  for (int i = n - 1; i >= 0; --i) dst[i * step] = upd(dst[i * step]);
}

// Rows then columns; only the first width*channels bytes of a row are touched.
inline void expBlur(const uint8_t *src, uint8_t *dst, int w, int h, int stride, int ch, int radius) {
  const int a = expAlpha(radius);
  for (int y = 0; y < h; ++y)
    for (int c = 0; c < ch; ++c) expLine(src + y * stride + c, dst + y * stride + c, w, ch, a);
  Bytes col(static_cast<size_t>(h) * stride);
  for (size_t i = 0; i < col.size(); ++i) col[i] = dst[i];
  for (int i = 0; i < w * ch; ++i) expLine(col.data() + i, dst + i, h, stride, a);
}

// Box mean of C channels with a border map, by direct window summation.
template <class Map>
void boxMean(const uint8_t *src, uint8_t *dst, int w, int h, int stride, int C, int r, Map map) {
  const uint64_t n = static_cast<uint64_t>(2 * r + 1) * (2 * r + 1);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < C; ++c) {
        uint64_t s = 0;
        for (int j = -r; j <= r; ++j)
          for (int i = -r; i <= r; ++i) s += src[map(y + j, h) * stride + map(x + i, w) * C + c];
        dst[y * stride + x * C + c] = static_cast<uint8_t>(s / n);
      }
}
inline int mirror(int i, int n) { return i < 0 ? -i : (i >= n ? 2 * n - 2 - i : i); }
inline int clampIdx(int i, int n) { return i < 0 ? 0 : (i >= n ? n - 1 : i); }

// Reflection folded again for kernels wider than the axis.
inline int fold(int t, int n) {
  if (n == 1) return 0;
  const int p = 2 * n - 2;
  t = ((t % p) + p) % p;
  return t < n ? t : p - t;
}

// Two-pass Gaussian with the 8-bit kernel; C == 4 turns alpha-0 pixels white.
inline void gauss(const uint8_t *src, uint8_t *dst, int w, int h, int stride, int C, float sigma, int r) {
  std::vector<int> k(2 * r + 1);
  int sum = 0;
  for (int j = -r; j <= r; ++j)
    sum += k[j + r] = static_cast<int>(128.0f * std::exp(-float(j * j) / (2 * sigma * sigma)));
  Bytes mid(static_cast<size_t>(h) * w * C);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < C; ++c) {
        int t = 0;
        for (int j = -r; j <= r; ++j) {
          const uint8_t *p = src + y * stride + fold(x + j, w) * C;
          const int v = (C == 4 && p[3] == 0) ? (c < 3 ? 255 : 0) : p[c];
          t += v * k[j + r];
        }
        mid[(y * w + x) * C + c] = static_cast<uint8_t>(t / sum);
      }
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w * C; ++x) {
      int t = 0;
      for (int j = -r; j <= r; ++j) t += mid[fold(y + j, h) * w * C + x] * k[j + r];
      dst[y * stride + x] = static_cast<uint8_t>(t / sum);
    }
}

}  // namespace ref
