// Exponential blur: a first-order recursive filter in 7-bit fixed point, run
// forwards then backwards along every row, then along every column. Its cost
// per sample does not depend on the radius. Also the high-passes against it
// and the in-place exported forms.
#include "blur_util.h"
#include "zorv_internal.h"

#include <climits>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__SSE2__) && defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

using zorv::Scratch;

int zorv::expBlurAlpha(int radius) {
  const float a = (1.0f - std::exp(-2.3f / (static_cast<float>(radius) + 1.0f))) * 65536.0f;
  const int ai = static_cast<int>(a);
  return ai > 32768 ? 32767 : ai;
}

namespace {

// One update of the recursive filter: the state z (value * 128) moves
// towards v * 128 by alpha / 65536, rounded.
inline int expStep(int z, int v, int alpha) { return z + ((((v << 7) - z) * alpha + 32768) >> 16); }
inline uint8_t expOut(int z) { return static_cast<uint8_t>((z + 64) >> 7); }

// Status tests shared by every entry, in their fixed order: null buffer,
// size or radius, channel count. channels receives stride / width.
int expCheck(const void *src, const void *dst, int width, int height, int stride, int radius, int &channels) {
  if (src == nullptr || dst == nullptr) return kExpNullBuffer;
  if (!zorv::validSize(width, height) || radius < 1) return kExpBadSize;
  channels = stride / width;
  if (channels != 1 && channels != 4) return kExpBadChannels;
  return kExpOk;
}

// Row pass over G rows at once (independent recursions interleaved so that
// they overlap in the pipeline). Used where the vector path does not apply.
template <int C, int G>
void expRowGroup(const uint8_t *s, uint8_t *d, int width, ptrdiff_t stride, int alpha) {
  constexpr int L = C * G;
  int z[L];
  for (int g = 0; g < G; ++g)
    for (int c = 0; c < C; ++c) z[g * C + c] = s[g * stride + c] << 7;
  for (int x = 0; x < width; ++x) {
    for (int g = 0; g < G; ++g)
      for (int c = 0; c < C; ++c) {
        const ptrdiff_t o = g * stride + static_cast<ptrdiff_t>(x) * C + c;
        z[g * C + c] = expStep(z[g * C + c], s[o], alpha);
        d[o] = expOut(z[g * C + c]);
      }
  }
  for (int x = width - 1; x >= 0; --x) {
    for (int g = 0; g < G; ++g)
      for (int c = 0; c < C; ++c) {
        const ptrdiff_t o = g * stride + static_cast<ptrdiff_t>(x) * C + c;
        z[g * C + c] = expStep(z[g * C + c], d[o], alpha);
        d[o] = expOut(z[g * C + c]);
      }
  }
}

#if defined(__SSE2__)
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

// Bytes per position of a strip buffer: the strip's rows side by side, as
// many independent recursions as keep the multipliers busy.
constexpr int kLane = 64;

// Forward then backward recursion along x over a strip buffer.
void expLanes(uint8_t *buf, int width, int alpha) {
  const __m128i a = _mm_set1_epi16(static_cast<int16_t>(alpha));
  constexpr int R = kLane / 8;
  __m128i z[R];
  for (int k = 0; k < R / 2; ++k) widen7(_mm_loadu_si128(reinterpret_cast<const __m128i *>(buf + 16 * k)), z[2 * k], z[2 * k + 1]);
  auto step = [&](uint8_t *p) {
    for (int k = 0; k < R / 2; ++k) {
      __m128i v0, v1;
      widen7(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 16 * k)), v0, v1);
      z[2 * k] = expStep8(z[2 * k], v0, a);
      z[2 * k + 1] = expStep8(z[2 * k + 1], v1, a);
      _mm_storeu_si128(reinterpret_cast<__m128i *>(p + 16 * k), expOut16(z[2 * k], z[2 * k + 1]));
    }
  };
  for (int x = 0; x < width; ++x) step(buf + static_cast<size_t>(x) * kLane);
  for (int x = width - 1; x >= 0; --x) step(buf + static_cast<size_t>(x) * kLane);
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

// Moves a strip of kLane / C rows between the image (rows stride apart) and
// the strip buffer (kLane bytes per position), in either direction.
template <int C>
void stripGather(const uint8_t *img, ptrdiff_t stride, int width, uint8_t *buf) {
  constexpr int rows = kLane / C, parts = kLane / 16, block = C == 4 ? 4 : 16;
  int x = 0;
  for (; x + block <= width; x += block)
    for (int q = 0; q < parts; ++q) {
      const uint8_t *s = img + q * (rows / parts) * stride + static_cast<ptrdiff_t>(x) * C;
      uint8_t *d = buf + static_cast<size_t>(x) * kLane + q * 16;
      if (C == 4)
        transpose4x4(s, stride, d, kLane);
      else
        transpose16x16(s, stride, d, kLane);
    }
  for (; x < width; ++x)
    for (int g = 0; g < rows; ++g)
      for (int c = 0; c < C; ++c) buf[static_cast<size_t>(x) * kLane + g * C + c] = img[g * stride + x * C + c];
}
template <int C>
void stripScatter(const uint8_t *buf, int width, uint8_t *img, ptrdiff_t stride) {
  constexpr int rows = kLane / C, parts = kLane / 16, block = C == 4 ? 4 : 16;
  int x = 0;
  for (; x + block <= width; x += block)
    for (int q = 0; q < parts; ++q) {
      const uint8_t *s = buf + static_cast<size_t>(x) * kLane + q * 16;
      uint8_t *d = img + q * (rows / parts) * stride + static_cast<ptrdiff_t>(x) * C;
      if (C == 4)
        transpose4x4(s, kLane, d, stride);
      else
        transpose16x16(s, kLane, d, stride);
    }
  for (; x < width; ++x)
    for (int g = 0; g < rows; ++g)
      for (int c = 0; c < C; ++c) img[g * stride + x * C + c] = buf[static_cast<size_t>(x) * kLane + g * C + c];
}
#endif

#if defined(__SSE2__) && defined(__x86_64__) && defined(__GNUC__)
#define ZORV_EXP_AVX2 1
// The same recursions on 256-bit registers, compiled for processors with
// AVX2 and chosen at run time. Self-contained: everything they call is an
// intrinsic, so nothing built for AVX2 is shared with the baseline code.
__attribute__((target("avx2"))) void expLanesAvx2(uint8_t *buf, int width, int alpha) {
  const __m256i a = _mm256_set1_epi16(static_cast<int16_t>(alpha)), half = _mm256_set1_epi16(64);
  constexpr int R = kLane / 16;
  __m256i z[R];
  for (int k = 0; k < R / 2; ++k) {
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(buf + 32 * k));
    z[2 * k] = _mm256_slli_epi16(_mm256_cvtepu8_epi16(_mm256_castsi256_si128(b)), 7);
    z[2 * k + 1] = _mm256_slli_epi16(_mm256_cvtepu8_epi16(_mm256_extracti128_si256(b, 1)), 7);
  }
  auto visit = [&](uint8_t *p) __attribute__((target("avx2"))) {
    for (int k = 0; k < R / 2; ++k) {
      const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p + 32 * k));
      const __m256i v[2] = {_mm256_slli_epi16(_mm256_cvtepu8_epi16(_mm256_castsi256_si128(b)), 7),
                            _mm256_slli_epi16(_mm256_cvtepu8_epi16(_mm256_extracti128_si256(b, 1)), 7)};
      __m256i t[2];
      for (int h = 0; h < 2; ++h) {
        __m256i &zk = z[2 * k + h];
        const __m256i d = _mm256_sub_epi16(v[h], zk);
        zk = _mm256_add_epi16(zk, _mm256_add_epi16(_mm256_mulhi_epi16(d, a), _mm256_srli_epi16(_mm256_mullo_epi16(d, a), 15)));
        t[h] = _mm256_srli_epi16(_mm256_add_epi16(zk, half), 7);
      }
      _mm256_storeu_si256(reinterpret_cast<__m256i *>(p + 32 * k),
                          _mm256_permute4x64_epi64(_mm256_packus_epi16(t[0], t[1]), 0xD8));
    }
  };
  for (int x = 0; x < width; ++x) visit(buf + static_cast<size_t>(x) * kLane);
  for (int x = width - 1; x >= 0; --x) visit(buf + static_cast<size_t>(x) * kLane);
}

// Column step over the first multiple of 32 bytes of a row; returns how many were done.
__attribute__((target("avx2"))) size_t expColumnStepAvx2(int16_t *z, const uint8_t *in, uint8_t *out, size_t n,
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
      zk = _mm256_add_epi16(zk, _mm256_add_epi16(_mm256_mulhi_epi16(d, a), _mm256_srli_epi16(_mm256_mullo_epi16(d, a), 15)));
      _mm256_storeu_si256(reinterpret_cast<__m256i *>(z + i + 16 * k), zk);
      t[k] = _mm256_srli_epi16(_mm256_add_epi16(zk, half), 7);
    }
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + i),
                        _mm256_permute4x64_epi64(_mm256_packus_epi16(t[0], t[1]), 0xD8));
  }
  return i;
}
#endif

// Row pass: strips of kLane lanes through the vector recursion, the remaining
// rows (and every row without the vector unit or its strip buffer) by the
// interleaved scalar recursion. done(y0, y1) is told, in order, when rows
// y0..y1-1 of dst are final (so a caller can work on them while cached).
template <int C, class Done>
void expRows(const uint8_t *src, uint8_t *dst, int width, int height, ptrdiff_t stride, int alpha, int level,
             Done done) {
  int y = 0;
#if defined(__SSE2__)
  constexpr int rows = kLane / C;
  Scratch<uint8_t> buf(level >= 1 ? static_cast<size_t>(width) * kLane : 0);
  if (level >= 1 && buf.ok())
    for (; y + rows <= height; y += rows) {
      stripGather<C>(src + y * stride, stride, width, buf.get());
#if defined(ZORV_EXP_AVX2)
      if (level >= 2)
        expLanesAvx2(buf.get(), width, alpha);
      else
#endif
        expLanes(buf.get(), width, alpha);
      stripScatter<C>(buf.get(), width, dst + y * stride, stride);
      done(y, y + rows);
    }
#endif
  constexpr int G = C == 4 ? 4 : 8;
  for (; y + G <= height; y += G) {
    expRowGroup<C, G>(src + y * stride, dst + y * stride, width, stride, alpha);
    done(y, y + G);
  }
  for (; y < height; ++y) {
    expRowGroup<C, 1>(src + y * stride, dst + y * stride, width, stride, alpha);
    done(y, y + 1);
  }
}

template <class Done>
void expRowPass(const uint8_t *src, uint8_t *dst, int width, int height, int stride, int channels, int alpha,
                int level, Done done) {
  if (channels == 4)
    expRows<4>(src, dst, width, height, stride, alpha, level, done);
  else
    expRows<1>(src, dst, width, height, stride, alpha, level, done);
}

// One direction of the column pass over one row: states z, input row in,
// output row out (may be the same row).
void expColumnStep(int16_t *z, const uint8_t *in, uint8_t *out, size_t n, int alpha, int level) {
  size_t i = 0;
#if defined(ZORV_EXP_AVX2)
  if (level >= 2) i = expColumnStepAvx2(z, in, out, n, alpha);
#endif
#if defined(__SSE2__)
  const __m128i a = _mm_set1_epi16(static_cast<int16_t>(alpha));
  for (; level >= 1 && i + 16 <= n; i += 16) {
    __m128i v0, v1;
    widen7(_mm_loadu_si128(reinterpret_cast<const __m128i *>(in + i)), v0, v1);
    const __m128i z0 = expStep8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(z + i)), v0, a);
    const __m128i z1 = expStep8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(z + i + 8)), v1, a);
    _mm_storeu_si128(reinterpret_cast<__m128i *>(z + i), z0);
    _mm_storeu_si128(reinterpret_cast<__m128i *>(z + i + 8), z1);
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out + i), expOut16(z0, z1));
  }
#endif
  for (; i < n; ++i) {
    z[i] = static_cast<int16_t>(expStep(z[i], in[i], alpha));
    out[i] = expOut(z[i]);
  }
}

// Column pass with one 16-bit state per byte of a row (values * 128 stay
// within 0..32640). dst may equal src.
void expColumnPass(const uint8_t *src, uint8_t *dst, int width, int height, int stride, int channels, int alpha,
                   int16_t *z, int level) {
  const size_t n = static_cast<size_t>(width) * channels;
  for (size_t i = 0; i < n; ++i) z[i] = static_cast<int16_t>(src[i] << 7);
  for (int y = 0; y < height; ++y)
    expColumnStep(z, src + static_cast<ptrdiff_t>(y) * stride, dst + static_cast<ptrdiff_t>(y) * stride, n, alpha,
                  level);
  for (int y = height - 1; y >= 0; --y) {
    uint8_t *d = dst + static_cast<ptrdiff_t>(y) * stride;
    expColumnStep(z, d, d, n, alpha, level);
  }
}

Scratch<int16_t> columnStates(int width, int channels) {
  return Scratch<int16_t>(static_cast<size_t>(width) * channels);
}

int clampRadius(float radius) {
  if (!(radius >= 1.0f)) return 0;  // below 1, negative or NaN: reported as a bad radius
  return radius >= 2147483520.0f ? INT_MAX : static_cast<int>(radius);
}

// In-place form of the high-passes (which need the source after blurring):
// filter from a copy of data into data. The buffer is either fully filtered
// or, on any failure, left as it was.
template <class Filter>
int inPlace(unsigned char *data, int width, int height, int stride, int nullStatus, Filter filter) {
  if (data == nullptr) return nullStatus;
  int channels = 0;
  const int st = expCheck(data, data, width, height, stride, 1, channels);
  if (st != kExpOk) return st;
  Scratch<uint8_t> work(static_cast<size_t>(height) * static_cast<size_t>(stride));
  if (!work.ok()) return kExpNoMemory;
  std::memcpy(work.get(), data, static_cast<size_t>(height) * static_cast<size_t>(stride));
  return filter(work.get());
}

}  // namespace

int IM_Hori_ExpBlur_PureC(unsigned char *src, unsigned char *dst, int width, int height, int stride, int radius) {
  int channels = 0;
  const int st = expCheck(src, dst, width, height, stride, radius, channels);
  if (st != kExpOk) return st;
  expRowPass(src, dst, width, height, stride, channels, zorv::expBlurAlpha(radius), zorv::expVectorLevel(),
             [](int, int) {});
  return kExpOk;
}

int IM_Vert_ExpBlur_PureC(unsigned char *src, unsigned char *dst, int width, int height, int stride, int radius) {
  int channels = 0;
  const int st = expCheck(src, dst, width, height, stride, radius, channels);
  if (st != kExpOk) return st;
  Scratch<int16_t> z = columnStates(width, channels);
  if (!z.ok()) return kExpNoMemory;
  expColumnPass(src, dst, width, height, stride, channels, zorv::expBlurAlpha(radius), z.get(),
                zorv::expVectorLevel());
  return kExpOk;
}

int zorv::expBlurAtLevel(unsigned char *src, unsigned char *dst, int width, int height, int stride, int radius,
                         int level) {
  int channels = 0;
  const int st = expCheck(src, dst, width, height, stride, radius, channels);
  if (st != kExpOk) return st;
  // The column states are taken before dst is written, so a failure leaves dst alone.
  Scratch<int16_t> z = columnStates(width, channels);
  if (!z.ok()) return kExpNoMemory;
  const int alpha = zorv::expBlurAlpha(radius);
  // The forward column recursion follows the row pass strip by strip while
  // the rows are still cached; the backward one runs over the finished image.
  const size_t n = static_cast<size_t>(width) * channels;
  int16_t *states = z.get();
  expRowPass(src, dst, width, height, stride, channels, alpha, level, [&](int y0, int y1) {
    if (y0 == 0)
      for (size_t i = 0; i < n; ++i) states[i] = static_cast<int16_t>(dst[i] << 7);
    for (int y = y0; y < y1; ++y) {
      uint8_t *d = dst + static_cast<ptrdiff_t>(y) * stride;
      expColumnStep(states, d, d, n, alpha, level);
    }
  });
  for (int y = height - 1; y >= 0; --y) {
    uint8_t *d = dst + static_cast<ptrdiff_t>(y) * stride;
    expColumnStep(states, d, d, n, alpha, level);
  }
  return kExpOk;
}

int zorv::expVectorLevel() {
#if defined(ZORV_EXP_AVX2)
  if (zorv::haveAvx2()) return 2;
#endif
#if defined(__SSE2__)
  return 1;
#else
  return 0;
#endif
}

int IM_ExpBlur_PureC(unsigned char *src, unsigned char *dst, int width, int height, int stride, int radius) {
  return zorv::expBlurAtLevel(src, dst, width, height, stride, radius, zorv::expVectorLevel());
}

int f_TExpBlur(unsigned char *src, int width, int height, int stride, unsigned char *dst, int radius) {
  return IM_ExpBlur_PureC(src, dst, width, height, stride, radius);
}

int f_TExpBlurOneChannel(unsigned char *src, int width, int height, unsigned char *dst, int radius) {
  return IM_ExpBlur_PureC(src, dst, width, height, width, radius);
}

int f_THighPass_Expfilter(unsigned char *src, int width, int height, int stride, unsigned char *dst, float radius) {
  if (src == nullptr || dst == nullptr) return ERR_INVALID_PARAM;
  // The B, G, R / A split needs four bytes per pixel.
  if (width >= 1 && height >= 1 && radius >= 1.0f && stride / width == 1) return kExpBadChannels;
  const int st = f_TExpBlur(src, width, height, stride, dst, clampRadius(radius));
  if (st != kExpOk) return st;
  zorv::highPassBgra(src, dst, dst, width, height, stride);
  return 0;
}

int f_THighPassOneChannel_Expfilter(unsigned char *src, int width, int height, unsigned char *dst, float radius) {
  if (src == nullptr || dst == nullptr) return ERR_INVALID_PARAM;
  const int st = f_TExpBlurOneChannel(src, width, height, dst, clampRadius(radius));
  if (st != kExpOk) return st;
  zorv::highPassPlane(src, dst, static_cast<size_t>(width) * height);
  return 0;
}

extern "C" {
// Every pass of the blur reads a sample before it writes it, so it runs
// over the caller's buffer directly; its only allocation (the column states)
// comes before the first write, so a failure leaves the buffer as it was.
ZORV_API int f_QJ_ImgBase_ExpBlur_FourChannel(unsigned char *data, int width, int height, int stride, int radius) {
  return f_TExpBlur(data, width, height, stride, data, radius);
}
ZORV_API int f_QJ_ImgBase_ExpBlur_OneChannel(unsigned char *data, int width, int height, int radius) {
  return f_TExpBlurOneChannel(data, width, height, data, radius);
}
ZORV_API int f_QJ_ImgBase_HighPass_FourChannel_Expfilter(unsigned char *data, int width, int height, int stride,
                                                        float radius) {
  if (!(radius >= 1.0f) && data != nullptr) return f_THighPass_Expfilter(data, width, height, stride, data, radius);
  return inPlace(data, width, height, stride, ERR_INVALID_PARAM, [&](unsigned char *copy) {
    return f_THighPass_Expfilter(copy, width, height, stride, data, radius);
  });
}
ZORV_API int f_QJ_ImgBase_HighPass_OneChannel_Expfilter(unsigned char *data, int width, int height, float radius) {
  if (!(radius >= 1.0f) && data != nullptr) return f_THighPassOneChannel_Expfilter(data, width, height, data, radius);
  return inPlace(data, width, height, width, ERR_INVALID_PARAM, [&](unsigned char *copy) {
    return f_THighPassOneChannel_Expfilter(copy, width, height, data, radius);
  });
}
}
