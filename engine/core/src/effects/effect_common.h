// Pieces shared by the skin effects and masks: the engine's lookup tables as
// the effects read them, the weighted byte mix, argument checks and tight
// working copies of a photo.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "ZorvBase.h"
#include "ZorvBasePixel.h"
#include "effects/scratch.h"
#include "entry_guard.h"
#include "zorv/huge_pages.h"
#include "zorv/parallel.h"
#include "zorv/saturate.h"
#include "zorv_ai.h"

namespace zorvai::fx {

// The engine's blend tables ([mode][blend value][base value]; 0 linear light,
// 1 superposition, 2 smooth light) and weight-product table ([n][w] = n * w).
struct Tables {
  const uint8_t (*blend)[256][256];
  const int (*product)[129];

  // (x * w + y * (128 - w)) >> 7 for bytes x, y and a weight w in 0..128:
  // the product table's sum, multiplied out so that pixel loops need no
  // table reads (for these inputs it stays within 0..255 on its own).
  static int mix(int x, int y, int w) { return (x * w + y * (128 - w)) >> 7; }
  // The same mix read from the product table, limited to 0..255: the
  // reference the multiplied form is tested against.
  int mixByTable(int x, int y, int w) const {
    const int v = (product[x][w] + product[y][128 - w]) >> 7;
    return v < 0 ? 0 : (v > 255 ? 255 : v);
  }
  int superposition(int base, int layer) const { return blend[1][layer][base]; }
  // The same for a layer value of 0..256 (Cb and Cr of pure blue and pure
  // red are 256): the tables lie one after the other, and layer 256 reads
  // the first row of the next one, as the skin-detail formula always has.
  int superpositionOfChroma(int base, int layer) const { return (&blend[1][0][0])[layer * 256 + base]; }
  int smoothLight(int base, int layer) const { return blend[2][layer][base]; }
};

inline Tables TablesOf(const ZorvAI &engine) { return Tables{engine.blendTables, engine.productTable}; }

// The shared saturating helper, as the byte it is stored as.
inline uint8_t clampByte(int v) { return static_cast<uint8_t>(zorv::saturateByte(v)); }

// A photo and the skin mask of its size that a skin effect works under (the
// photo at least 2 x 2: the bilinear and half-size steps need a 2 x 2 cell).
inline bool argsOk(const uint8_t *image, int width, int height, int stride, const uint8_t *mask) {
  return SampledPhoto(image, width, height, stride) && mask != nullptr;
}

inline size_t pixelCount(int width, int height) { return static_cast<size_t>(width) * static_cast<size_t>(height); }

inline uint8_t *rowOf(uint8_t *image, int stride, int y) {
  return image + static_cast<size_t>(y) * static_cast<size_t>(stride);
}
inline const uint8_t *rowOf(const uint8_t *image, int stride, int y) {
  return image + static_cast<size_t>(y) * static_cast<size_t>(stride);
}

// The photo's pixels with rows of width * 4 bytes (the layout the networks
// read), whatever the photo's own stride; from the pass's scratch pool when
// one is active. Throws std::bad_alloc.
inline PixelBuffer tightCopy(const uint8_t *image, int width, int height, int stride) {
  const size_t row = static_cast<size_t>(width) * 4;
  PixelBuffer out(row * static_cast<size_t>(height));
  for (int y = 0; y < height; ++y) std::memcpy(out.data() + row * static_cast<size_t>(y), rowOf(image, stride, y), row);
  return out;
}

// Blue, green and red of src into dst, alpha 255.
inline void copyOpaque(uint8_t *dst, const uint8_t *src) {
  dst[0] = src[0];
  dst[1] = src[1];
  dst[2] = src[2];
  dst[3] = 255;
}

// Calls fn(pixel, maskValue, index) for every photo pixel whose mask value is
// not 0; index = y * width + x addresses the mask and tight copies.
template <class Fn>
void forEachMasked(uint8_t *image, int width, int height, int stride, const uint8_t *mask, Fn &&fn) {
  for (int y = 0; y < height; ++y) {
    uint8_t *row = rowOf(image, stride, y);
    const size_t base = static_cast<size_t>(y) * static_cast<size_t>(width);
    for (int x = 0; x < width; ++x) {
      const int m = mask[base + static_cast<size_t>(x)];
      if (m != 0) fn(row + static_cast<size_t>(x) * 4, m, base + static_cast<size_t>(x));
    }
  }
}

// Copies n bytes from src to dst and, when dst2 is not null, to dst2 too,
// reading src once. The stores go past the caches straight to memory: for a
// whole-photo copy, far larger than the caches and not read back before it
// has left them, that spares reading every destination line in first.
inline void streamCopy(uint8_t *dst, uint8_t *dst2, const uint8_t *src, size_t n) {
#if defined(__SSE2__)
  const size_t head = (16 - (reinterpret_cast<uintptr_t>(dst) & 15)) & 15;
  const bool together =
      dst2 == nullptr || ((reinterpret_cast<uintptr_t>(dst) ^ reinterpret_cast<uintptr_t>(dst2)) & 15) == 0;
  if (together && n >= head + 64) {
    std::memcpy(dst, src, head);
    if (dst2 != nullptr) std::memcpy(dst2, src, head);
    size_t i = head;
    auto put = [&](uint8_t *out, __m128i a, __m128i b, __m128i c, __m128i d) {
      _mm_stream_si128(reinterpret_cast<__m128i *>(out + i), a);
      _mm_stream_si128(reinterpret_cast<__m128i *>(out + i + 16), b);
      _mm_stream_si128(reinterpret_cast<__m128i *>(out + i + 32), c);
      _mm_stream_si128(reinterpret_cast<__m128i *>(out + i + 48), d);
    };
    for (; i + 64 <= n; i += 64) {
      const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(src + i));
      const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(src + i + 16));
      const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i *>(src + i + 32));
      const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i *>(src + i + 48));
      put(dst, a, b, c, d);
      if (dst2 != nullptr) put(dst2, a, b, c, d);
    }
    _mm_sfence();  // the streamed stores are seen before anything that follows
    std::memcpy(dst + i, src + i, n - i);
    if (dst2 != nullptr) std::memcpy(dst2 + i, src + i, n - i);
    return;
  }
#endif
  std::memcpy(dst, src, n);
  if (dst2 != nullptr) std::memcpy(dst2, src, n);
}

// From this many bytes on a tight copy streams past the caches; a smaller
// one stays in them for the step that reads it next.
constexpr size_t kStreamCopyFrom = size_t{8} << 20;

// Copies the rows of a photo into dst, and into dst2 when it is not null, as
// tight rows of width x 4 bytes, the rows split over threads. A photo whose
// rows are tight already goes over in one copy per band.
inline void copyRowsTightInto(uint8_t *dst, uint8_t *dst2, const uint8_t *image, int width, int height, int stride) {
  const size_t row = static_cast<size_t>(width) * 4;
  const bool tight = static_cast<size_t>(stride) == row;
  const bool stream = row * static_cast<size_t>(height) >= kStreamCopyFrom;
  auto copy = [=](size_t at, const uint8_t *src, size_t n) {
    if (stream) return streamCopy(dst + at, dst2 != nullptr ? dst2 + at : nullptr, src, n);
    std::memcpy(dst + at, src, n);
    if (dst2 != nullptr) std::memcpy(dst2 + at, src, n);
  };
  zorv::parallelBands(height, static_cast<long long>(width) * height, [=](int y0, int y1) {
    if (tight) return copy(row * static_cast<size_t>(y0), rowOf(image, stride, y0), row * static_cast<size_t>(y1 - y0));
    for (int y = y0; y < y1; ++y) copy(row * static_cast<size_t>(y), rowOf(image, stride, y), row);
  });
}

// Copies the rows of a photo into dst as tight rows of width x 4 bytes.
inline void copyRowsTight(uint8_t *dst, const uint8_t *image, int width, int height, int stride) {
  copyRowsTightInto(dst, nullptr, image, width, height, stride);
}

// A buffer for a whole-photo copy (width x 4 x height bytes) that prefers
// huge pages: a fresh one maps far faster. Throws std::bad_alloc.
inline PixelBuffer photoBuffer(int width, int height) {
  PixelBuffer out(static_cast<size_t>(width) * 4 * static_cast<size_t>(height));
  zorv::preferHugePages(out.data(), out.size());
  return out;
}

// tightCopy for the whole-photo copies the networks work on: the buffer
// prefers huge pages and the rows are copied over threads. Throws
// std::bad_alloc.
inline PixelBuffer tightCopyLarge(const uint8_t *image, int width, int height, int stride) {
  PixelBuffer out = photoBuffer(width, height);
  copyRowsTight(out.data(), image, width, height, stride);
  return out;
}

}  // namespace zorvai::fx
