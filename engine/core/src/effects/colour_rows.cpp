// Row loops of hair colour unification and custom skin colour: the AVX2
// form of the hair chroma row and the threaded loops over the photo.
#include <immintrin.h>

#include <bit>
#include <cstring>

#include "effects/skin_tone.h"
#include "nonzero_span.h"
#include "zorv/parallel.h"
#include "zorv/simd_level.h"

namespace zorvai::fx {
namespace {

// Pixels are read and written as whole 32-bit words, blue the lowest byte.
static_assert(std::endian::native == std::endian::little);

// Lane helpers of the AVX2 row: the byte of each 32-bit lane at a shift,
// eight pixels, a product with a constant, and (v + 2^19) >> 20.
__attribute__((target("avx2"))) inline __m256i laneByte(__m256i v, int shift) {
  return _mm256_and_si256(_mm256_srl_epi32(v, _mm_cvtsi32_si128(shift)), _mm256_set1_epi32(255));
}
__attribute__((target("avx2"))) inline __m256i load(const uint8_t *p) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p));
}
__attribute__((target("avx2"))) inline __m256i times(__m256i v, int k) {
  return _mm256_mullo_epi32(v, _mm256_set1_epi32(k));
}
__attribute__((target("avx2"))) inline __m256i round20(__m256i v) {
  return _mm256_srai_epi32(_mm256_add_epi32(v, _mm256_set1_epi32(524288)), 20);
}
// (x * w + y * w1) >> 7 for bytes and weights that sum to 128: every product
// stays below 2^15, so the 16-bit multiply gives it whole.
__attribute__((target("avx2"))) inline __m256i mixLanes(__m256i x, __m256i y, __m256i w, __m256i w1) {
  return _mm256_srli_epi32(_mm256_add_epi32(_mm256_mullo_epi16(x, w), _mm256_mullo_epi16(y, w1)), 7);
}

// HairChromaRow eight pixels at a time with AVX2, whole pixels read and
// written (alpha kept); returns the number of pixels done.
template <bool Protected>
__attribute__((target("avx2"))) int hairChromaRowAvx2(uint8_t *row, const uint8_t *unified, const uint8_t *hair,
                                                       const uint8_t *protect, int n, int ws) {
  const __m256i zero = _mm256_setzero_si256(), k255 = _mm256_set1_epi32(255), k128 = _mm256_set1_epi32(128);
  const __m256i wS = _mm256_set1_epi32(ws), wS1 = _mm256_set1_epi32(128 - ws);
  auto clampByte = [&](__m256i v) __attribute__((target("avx2"))) {
    return _mm256_min_epi32(_mm256_max_epi32(v, zero), k255);
  };
  int x = 0;
  for (; x + 8 <= n; x += 8) {
    const size_t at = static_cast<size_t>(x) * 4;
    // Eight pixels without hair (weight 0 in every blue byte) keep their bytes.
    const __m256i hairLanes = laneByte(load(hair + at), 0);
    if (_mm256_testz_si256(hairLanes, hairLanes)) continue;
    const __m256i p = load(row + at), u = load(unified + at);
    const __m256i b = laneByte(p, 0), g = laneByte(p, 8), r = laneByte(p, 16);
    const __m256i b2 = laneByte(u, 0), g2 = laneByte(u, 8), r2 = laneByte(u, 16);
    // The photo's luma with the unified colour's chroma (Cb - 128, Cr - 128).
    const __m256i y = round20(_mm256_add_epi32(_mm256_add_epi32(times(r, 313524), times(g, 615514)), times(b, 119538)));
    const __m256i cb =
        round20(_mm256_sub_epi32(_mm256_sub_epi32(_mm256_slli_epi32(b2, 19), times(r2, 176932)), times(g2, 347354)));
    const __m256i cr =
        round20(_mm256_sub_epi32(_mm256_sub_epi32(_mm256_slli_epi32(r2, 19), times(g2, 439025)), times(b2, 85261)));
    const __m256i R = clampByte(_mm256_add_epi32(y, round20(times(cr, 1470104))));
    const __m256i G = clampByte(_mm256_add_epi32(y, round20(_mm256_sub_epi32(times(cb, -360856), times(cr, 748829)))));
    const __m256i B = clampByte(_mm256_add_epi32(y, round20(times(cb, 1858077))));
    const __m256i wl = _mm256_srli_epi32(times(hairLanes, 32897), 16);
    __m256i we = zero;
    if constexpr (Protected)
      we = _mm256_srli_epi32(
          times(_mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(protect + x))), 32897), 16);
    const __m256i wl1 = _mm256_sub_epi32(k128, wl), we1 = _mm256_sub_epi32(k128, we);
    auto channel = [&](__m256i net, __m256i own) __attribute__((target("avx2"))) {
      return mixLanes(mixLanes(own, mixLanes(net, own, wl, wl1), we, we1), own, wS, wS1);
    };
    const __m256i alphaOf = _mm256_andnot_si256(_mm256_set1_epi32(0xFFFFFF), p);
    const __m256i out =
        _mm256_or_si256(_mm256_or_si256(alphaOf, channel(B, b)),
                        _mm256_or_si256(_mm256_slli_epi32(channel(G, g), 8), _mm256_slli_epi32(channel(R, r), 16)));
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(row + at), out);
  }
  return x;
}

// CustomColorRows' pixels x0 .. of one row eight at a time with AVX2: the
// three table entries of each pixel gathered four bytes at a time (the table
// has three bytes of room at its end), weight 0 giving the pixel back as it
// is; eight pixels without mask are left alone. Returns the pixels done.
__attribute__((target("avx2"))) int customColorRowAvx2(const uint8_t *finished, uint8_t *px, const uint8_t *mask,
                                                       int n) {
  const int *base = reinterpret_cast<const int *>(finished);
  const __m256i k255 = _mm256_set1_epi32(255), k32897 = _mm256_set1_epi32(32897);
  const __m256i green = _mm256_set1_epi32(129 * 256), red = _mm256_set1_epi32(2 * 129 * 256);
  const __m256i alpha = _mm256_set1_epi32(static_cast<int>(0xFF000000u));
  int x = 0;
  for (; x + 8 <= n; x += 8) {
    const __m128i m8 = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(mask + x));
    if (_mm_cvtsi128_si64(m8) == 0) continue;
    uint8_t *p = px + static_cast<size_t>(x) * 4;
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p));
    // m * 128 / 255 as (m * 32897) >> 16 (equal for 0..255), times 256.
    const __m256i w = _mm256_slli_epi32(_mm256_srli_epi32(_mm256_mullo_epi32(_mm256_cvtepu8_epi32(m8), k32897), 16), 8);
    const __m256i b = _mm256_add_epi32(w, _mm256_and_si256(v, k255));
    const __m256i g = _mm256_add_epi32(_mm256_add_epi32(w, green), _mm256_and_si256(_mm256_srli_epi32(v, 8), k255));
    const __m256i r = _mm256_add_epi32(_mm256_add_epi32(w, red), _mm256_and_si256(_mm256_srli_epi32(v, 16), k255));
    const __m256i nb = _mm256_and_si256(_mm256_i32gather_epi32(base, b, 1), k255);
    const __m256i ng = _mm256_slli_epi32(_mm256_and_si256(_mm256_i32gather_epi32(base, g, 1), k255), 8);
    const __m256i nr = _mm256_slli_epi32(_mm256_and_si256(_mm256_i32gather_epi32(base, r, 1), k255), 16);
    const __m256i out = _mm256_or_si256(_mm256_or_si256(_mm256_and_si256(v, alpha), nb), _mm256_or_si256(ng, nr));
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(p), out);
  }
  return x;
}

}  // namespace

int HairChromaRowVector(uint8_t *row, const uint8_t *unified, const uint8_t *hair, const uint8_t *protect, int n,
                        int ws) {
  if (!zorv::simd::atLeast(zorv::simd::Level::Avx2)) return 0;
  return protect != nullptr ? hairChromaRowAvx2<true>(row, unified, hair, protect, n, ws)
                            : hairChromaRowAvx2<false>(row, unified, hair, protect, n, ws);
}

void HairChromaRows(uint8_t *image, int width, int height, int stride, const uint8_t *unified, const uint8_t *hair,
                    const uint8_t *protect, int ws) {
  zorv::parallelBands(height, static_cast<long long>(width) * height, [=](int y0, int y1) {
    for (int y = y0; y < y1; ++y) {
      const size_t at = static_cast<size_t>(y) * static_cast<size_t>(width);
      int x0, x1;
      zorv::NonZeroSpan(hair + at * 4, width, 4, x0, x1);
      HairChromaRow(rowOf(image, stride, y) + static_cast<size_t>(x0) * 4, unified + (at + x0) * 4,
                    hair + (at + x0) * 4, protect != nullptr ? protect + at + x0 : nullptr, x1 - x0, ws);
    }
  });
}

void CustomColorRows(const uint8_t *finished, uint8_t *image, int width, int height, int stride, const uint8_t *mask) {
  uint8_t weight[256];
  for (int m = 0; m < 256; ++m) weight[m] = static_cast<uint8_t>(m * 128 / 255);
  const bool avx2 = zorv::simd::atLeast(zorv::simd::Level::Avx2);
  zorv::parallelBands(height, static_cast<long long>(width) * height, [=, &weight](int y0, int y1) {
    const uint8_t *tb = finished, *tg = finished + 129 * 256, *tr = finished + 2 * 129 * 256;
    for (int y = y0; y < y1; ++y) {
      uint8_t *row = rowOf(image, stride, y);
      const uint8_t *mrow = mask + static_cast<size_t>(y) * static_cast<size_t>(width);
      const int done = avx2 ? customColorRowAvx2(finished, row, mrow, width) : 0;
      uint8_t *px = row + static_cast<size_t>(done) * 4;
      for (int x = done; x < width; ++x, px += 4) {
        const int m = mrow[x];
        if (m == 0) continue;
        // The pixel read and written whole, its alpha kept.
        const size_t w = static_cast<size_t>(weight[m]) * 256;
        uint32_t v;
        std::memcpy(&v, px, 4);
        v = (v & 0xFF000000u) | tb[w + (v & 255)] | static_cast<uint32_t>(tg[w + ((v >> 8) & 255)]) << 8 |
            static_cast<uint32_t>(tr[w + ((v >> 16) & 255)]) << 16;
        std::memcpy(px, &v, 4);
      }
    }
  });
}

void CustomColorRowsReference(const uint8_t (*moved)[256], uint8_t *image, int width, int height, int stride,
                              const uint8_t *mask) {
  forEachMasked(image, width, height, stride, mask, [&](uint8_t *px, int m, size_t) {
    const int wm = m * 128 / 255;
    for (int c = 0; c < 3; ++c) px[c] = static_cast<uint8_t>(Tables::mix(moved[c][px[c]], px[c], wm));
  });
}

}  // namespace zorvai::fx
