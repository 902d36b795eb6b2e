// Vector kernels of the exponential blur (SSE2 and AVX2), chosen by the
// caller from the run-time vector level; blur_exp.cpp holds the plain
// recursion and the passes that use these kernels. Every kernel gives the
// same bytes as the plain recursion.
#include "blur.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

namespace {

// The update step on eight 16-bit lanes: v7 holds v * 128. The 32-bit
// product (v*128 - z) * alpha is split into its high half and the carry of
// its low half, which is exactly ((v*128 - z) * alpha + 32768) >> 16.
inline __m128i expStep8(__m128i z, __m128i v7, __m128i a) {
  const __m128i d = _mm_sub_epi16(v7, z);
  const __m128i hi = _mm_mulhi_epi16(d, a), lo = _mm_mullo_epi16(d, a);
  return _mm_add_epi16(z, _mm_add_epi16(hi, _mm_srli_epi16(lo, 15)));
}
inline __m128i expOut16(__m128i z0, __m128i z1) {
  const __m128i half = _mm_set1_epi16(64);
  return _mm_packus_epi16(_mm_srli_epi16(_mm_add_epi16(z0, half), 7), _mm_srli_epi16(_mm_add_epi16(z1, half), 7));
}
inline void widen7(__m128i b, __m128i &lo, __m128i &hi) {
  const __m128i zero = _mm_setzero_si128();
  lo = _mm_slli_epi16(_mm_unpacklo_epi8(b, zero), 7);
  hi = _mm_slli_epi16(_mm_unpackhi_epi8(b, zero), 7);
}

// Forward then backward recursion along x over a strip buffer.
void expLanesSse2(uint8_t *buf, int width, int alpha) {
  const __m128i a = _mm_set1_epi16(static_cast<int16_t>(alpha));
  constexpr int R = zorv::kExpLane / 8;
  __m128i z[R];
  for (int k = 0; k < R / 2; ++k)
    widen7(_mm_loadu_si128(reinterpret_cast<const __m128i *>(buf + 16 * k)), z[2 * k], z[2 * k + 1]);
  auto step = [&](uint8_t *p) {
    for (int k = 0; k < R / 2; ++k) {
      __m128i v0, v1;
      widen7(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 16 * k)), v0, v1);
      z[2 * k] = expStep8(z[2 * k], v0, a);
      z[2 * k + 1] = expStep8(z[2 * k + 1], v1, a);
      _mm_storeu_si128(reinterpret_cast<__m128i *>(p + 16 * k), expOut16(z[2 * k], z[2 * k + 1]));
    }
  };
  for (int x = 0; x < width; ++x) step(buf + static_cast<size_t>(x) * zorv::kExpLane);
  for (int x = width - 1; x >= 0; --x) step(buf + static_cast<size_t>(x) * zorv::kExpLane);
}

// 16x16 byte transpose: four rounds of pairing register j with j + 8 rotate
// the (row, column) bits of every byte until row and column have swapped.
void transpose16x16(const uint8_t *s, ptrdiff_t ss, uint8_t *d, ptrdiff_t ds) {
  __m128i r[16], t[16];
  for (int i = 0; i < 16; ++i) r[i] = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s + i * ss));
  for (int round = 0; round < 4; ++round) {
    for (int j = 0; j < 8; ++j) {
      t[2 * j] = _mm_unpacklo_epi8(r[j], r[j + 8]);
      t[2 * j + 1] = _mm_unpackhi_epi8(r[j], r[j + 8]);
    }
    for (int i = 0; i < 16; ++i) r[i] = t[i];
  }
  for (int i = 0; i < 16; ++i) _mm_storeu_si128(reinterpret_cast<__m128i *>(d + i * ds), r[i]);
}

// 4x4 transpose of 32-bit elements (four BGRA pixels of four rows).
void transpose4x4(const uint8_t *s, ptrdiff_t ss, uint8_t *d, ptrdiff_t ds) {
  const __m128i r0 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s));
  const __m128i r1 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s + ss));
  const __m128i r2 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s + 2 * ss));
  const __m128i r3 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s + 3 * ss));
  const __m128i t0 = _mm_unpacklo_epi32(r0, r1), t1 = _mm_unpacklo_epi32(r2, r3);
  const __m128i t2 = _mm_unpackhi_epi32(r0, r1), t3 = _mm_unpackhi_epi32(r2, r3);
  _mm_storeu_si128(reinterpret_cast<__m128i *>(d), _mm_unpacklo_epi64(t0, t1));
  _mm_storeu_si128(reinterpret_cast<__m128i *>(d + ds), _mm_unpackhi_epi64(t0, t1));
  _mm_storeu_si128(reinterpret_cast<__m128i *>(d + 2 * ds), _mm_unpacklo_epi64(t2, t3));
  _mm_storeu_si128(reinterpret_cast<__m128i *>(d + 3 * ds), _mm_unpackhi_epi64(t2, t3));
}

// Moves a strip of zorv::kExpLane / C rows between the image (rows stride apart) and
// the strip buffer (zorv::kExpLane bytes per position), in either direction.
// The gather reads the strip's rows side by side, more streams than the
// processor's prefetcher follows: each row's cache line `kGatherAhead` bytes
// on is asked for when the gather enters a new line of the rows.
constexpr int kGatherAhead = 512;
template <int C>
void stripGather(const uint8_t *img, ptrdiff_t stride, int width, uint8_t *buf) {
  constexpr int rows = zorv::kExpLane / C, parts = zorv::kExpLane / 16, block = C == 4 ? 4 : 16;
  int x = 0;
  for (; x + block <= width; x += block) {
    if ((x * C) % 64 == 0 && (x * C) + kGatherAhead < width * C)
      for (int g = 0; g < rows; ++g)
        _mm_prefetch(reinterpret_cast<const char *>(img + g * stride + x * C + kGatherAhead), _MM_HINT_T0);
    for (int q = 0; q < parts; ++q) {
      const uint8_t *s = img + q * (rows / parts) * stride + static_cast<ptrdiff_t>(x) * C;
      uint8_t *d = buf + static_cast<size_t>(x) * zorv::kExpLane + q * 16;
      if (C == 4)
        transpose4x4(s, stride, d, zorv::kExpLane);
      else
        transpose16x16(s, stride, d, zorv::kExpLane);
    }
  }
  for (; x < width; ++x)
    for (int g = 0; g < rows; ++g)
      for (int c = 0; c < C; ++c)
        buf[static_cast<size_t>(x) * zorv::kExpLane + g * C + c] = img[g * stride + x * C + c];
}
template <int C>
void stripScatter(const uint8_t *buf, int width, uint8_t *img, ptrdiff_t stride) {
  constexpr int rows = zorv::kExpLane / C, parts = zorv::kExpLane / 16, block = C == 4 ? 4 : 16;
  int x = 0;
  for (; x + block <= width; x += block)
    for (int q = 0; q < parts; ++q) {
      const uint8_t *s = buf + static_cast<size_t>(x) * zorv::kExpLane + q * 16;
      uint8_t *d = img + q * (rows / parts) * stride + static_cast<ptrdiff_t>(x) * C;
      if (C == 4)
        transpose4x4(s, zorv::kExpLane, d, stride);
      else
        transpose16x16(s, zorv::kExpLane, d, stride);
    }
  for (; x < width; ++x)
    for (int g = 0; g < rows; ++g)
      for (int c = 0; c < C; ++c)
        img[g * stride + x * C + c] = buf[static_cast<size_t>(x) * zorv::kExpLane + g * C + c];
}

#if defined(__x86_64__) && defined(__GNUC__)
#define ZORV_EXP_AVX2 1
// The same recursions on 256-bit registers, compiled for AVX2 and run only at
// that level. Self-contained: everything they call is an intrinsic, so
// nothing built for AVX2 is shared with the baseline code.
__attribute__((target("avx2"))) void expLanesAvx2(uint8_t *buf, int width, int alpha) {
  const __m256i a = _mm256_set1_epi16(static_cast<int16_t>(alpha)), half = _mm256_set1_epi16(64);
  constexpr int R = zorv::kExpLane / 16;
  __m256i z[R];
  for (int k = 0; k < R / 2; ++k) {
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(buf + 32 * k));
    z[2 * k] = _mm256_slli_epi16(_mm256_cvtepu8_epi16(_mm256_castsi256_si128(b)), 7);
    z[2 * k + 1] = _mm256_slli_epi16(_mm256_cvtepu8_epi16(_mm256_extracti128_si256(b, 1)), 7);
  }
  auto visit = [&](uint8_t * p) __attribute__((target("avx2"))) {
    for (int k = 0; k < R / 2; ++k) {
      const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p + 32 * k));
      const __m256i v[2] = {_mm256_slli_epi16(_mm256_cvtepu8_epi16(_mm256_castsi256_si128(b)), 7),
                            _mm256_slli_epi16(_mm256_cvtepu8_epi16(_mm256_extracti128_si256(b, 1)), 7)};
      __m256i t[2];
      for (int h = 0; h < 2; ++h) {
        __m256i &zk = z[2 * k + h];
        const __m256i d = _mm256_sub_epi16(v[h], zk);
        zk = _mm256_add_epi16(
            zk, _mm256_add_epi16(_mm256_mulhi_epi16(d, a), _mm256_srli_epi16(_mm256_mullo_epi16(d, a), 15)));
        t[h] = _mm256_srli_epi16(_mm256_add_epi16(zk, half), 7);
      }
      _mm256_storeu_si256(reinterpret_cast<__m256i *>(p + 32 * k),
                          _mm256_permute4x64_epi64(_mm256_packus_epi16(t[0], t[1]), 0xD8));
    }
  };
  for (int x = 0; x < width; ++x) visit(buf + static_cast<size_t>(x) * zorv::kExpLane);
  for (int x = width - 1; x >= 0; --x) visit(buf + static_cast<size_t>(x) * zorv::kExpLane);
}

// Column step over the first multiple of 32 bytes of a row; returns how many were done.
__attribute__((target("avx2"))) size_t columnStepAvx2(int16_t *z, const uint8_t *in, uint8_t *out, size_t n,
                                                      int alpha) {
  const __m256i a = _mm256_set1_epi16(static_cast<int16_t>(alpha)), half = _mm256_set1_epi16(64);
  size_t i = 0;
  for (; i + 32 <= n; i += 32) {
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(in + i));
    __m256i v[2] = {_mm256_slli_epi16(_mm256_cvtepu8_epi16(_mm256_castsi256_si128(b)), 7),
                    _mm256_slli_epi16(_mm256_cvtepu8_epi16(_mm256_extracti128_si256(b, 1)), 7)};
    __m256i t[2];
    for (int k = 0; k < 2; ++k) {
      __m256i zk = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(z + i + 16 * k));
      const __m256i d = _mm256_sub_epi16(v[k], zk);
      zk = _mm256_add_epi16(
          zk, _mm256_add_epi16(_mm256_mulhi_epi16(d, a), _mm256_srli_epi16(_mm256_mullo_epi16(d, a), 15)));
      _mm256_storeu_si256(reinterpret_cast<__m256i *>(z + i + 16 * k), zk);
      t[k] = _mm256_srli_epi16(_mm256_add_epi16(zk, half), 7);
    }
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + i),
                        _mm256_permute4x64_epi64(_mm256_packus_epi16(t[0], t[1]), 0xD8));
  }
  return i;
}
#endif

}  // namespace

namespace zorv {

void expStrip(int channels, const uint8_t *src, uint8_t *dst, ptrdiff_t stride, int width, int alpha, uint8_t *buf,
              bool avx2) {
  if (channels == 4)
    stripGather<4>(src, stride, width, buf);
  else
    stripGather<1>(src, stride, width, buf);
#if defined(ZORV_EXP_AVX2)
  if (avx2)
    expLanesAvx2(buf, width, alpha);
  else
#endif
    expLanesSse2(buf, width, alpha);
  (void)avx2;
  if (channels == 4)
    stripScatter<4>(buf, width, dst, stride);
  else
    stripScatter<1>(buf, width, dst, stride);
}

size_t expColumnStepSse2(int16_t *z, const uint8_t *in, uint8_t *out, size_t n, int alpha) {
  const __m128i a = _mm_set1_epi16(static_cast<int16_t>(alpha));
  size_t i = 0;
  for (; i + 16 <= n; i += 16) {
    __m128i v0, v1;
    widen7(_mm_loadu_si128(reinterpret_cast<const __m128i *>(in + i)), v0, v1);
    const __m128i z0 = expStep8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(z + i)), v0, a);
    const __m128i z1 = expStep8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(z + i + 8)), v1, a);
    _mm_storeu_si128(reinterpret_cast<__m128i *>(z + i), z0);
    _mm_storeu_si128(reinterpret_cast<__m128i *>(z + i + 8), z1);
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out + i), expOut16(z0, z1));
  }
  return i;
}

size_t expColumnStepAvx2(int16_t *z, const uint8_t *in, uint8_t *out, size_t n, int alpha) {
#if defined(ZORV_EXP_AVX2)
  return columnStepAvx2(z, in, out, n, alpha);
#else
  return expColumnStepSse2(z, in, out, n, alpha);
#endif
}

}  // namespace zorv

#else  // no vector unit: the level is always Scalar, so these are never called

namespace zorv {
void expStrip(int, const uint8_t *, uint8_t *, ptrdiff_t, int, int, uint8_t *, bool) {}
size_t expColumnStepSse2(int16_t *, const uint8_t *, uint8_t *, size_t, int) { return 0; }
size_t expColumnStepAvx2(int16_t *, const uint8_t *, uint8_t *, size_t, int) { return 0; }
}  // namespace zorv

#endif
