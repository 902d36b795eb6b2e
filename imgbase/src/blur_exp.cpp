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
  if (width < 1 || height < 1 || radius < 1) return kExpBadSize;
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

// Forward then backward recursion along x over a strip buffer holding 32
// independent lanes per position (the strip's rows side by side).
void expLanes32(uint8_t *buf, int width, int alpha) {
  const __m128i a = _mm_set1_epi16(static_cast<int16_t>(alpha));
  __m128i z[4];
  widen7(_mm_loadu_si128(reinterpret_cast<const __m128i *>(buf)), z[0], z[1]);
  widen7(_mm_loadu_si128(reinterpret_cast<const __m128i *>(buf + 16)), z[2], z[3]);
  auto step = [&](uint8_t *p) {
    __m128i v[4];
    widen7(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p)), v[0], v[1]);
    widen7(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 16)), v[2], v[3]);
    for (int i = 0; i < 4; ++i) z[i] = expStep8(z[i], v[i], a);
    _mm_storeu_si128(reinterpret_cast<__m128i *>(p), expOut16(z[0], z[1]));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(p + 16), expOut16(z[2], z[3]));
  };
  for (int x = 0; x < width; ++x) step(buf + static_cast<size_t>(x) * 32);
  for (int x = width - 1; x >= 0; --x) step(buf + static_cast<size_t>(x) * 32);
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

// Moves a strip of 32 / C rows between the image (rows stride apart) and
// the strip buffer (32 bytes per position), in either direction.
template <int C>
void stripGather(const uint8_t *img, ptrdiff_t stride, int width, uint8_t *buf) {
  constexpr int rows = 32 / C, block = C == 4 ? 4 : 16;
  int x = 0;
  for (; x + block <= width; x += block)
    for (int half = 0; half < 2; ++half) {
      const uint8_t *s = img + half * (rows / 2) * stride + static_cast<ptrdiff_t>(x) * C;
      uint8_t *d = buf + static_cast<size_t>(x) * 32 + half * 16;
      if (C == 4)
        transpose4x4(s, stride, d, 32);
      else
        transpose16x16(s, stride, d, 32);
    }
  for (; x < width; ++x)
    for (int g = 0; g < rows; ++g)
      for (int c = 0; c < C; ++c) buf[static_cast<size_t>(x) * 32 + g * C + c] = img[g * stride + x * C + c];
}
template <int C>
void stripScatter(const uint8_t *buf, int width, uint8_t *img, ptrdiff_t stride) {
  constexpr int rows = 32 / C, block = C == 4 ? 4 : 16;
  int x = 0;
  for (; x + block <= width; x += block)
    for (int half = 0; half < 2; ++half) {
      const uint8_t *s = buf + static_cast<size_t>(x) * 32 + half * 16;
      uint8_t *d = img + half * (rows / 2) * stride + static_cast<ptrdiff_t>(x) * C;
      if (C == 4)
        transpose4x4(s, 32, d, stride);
      else
        transpose16x16(s, 32, d, stride);
    }
  for (; x < width; ++x)
    for (int g = 0; g < rows; ++g)
      for (int c = 0; c < C; ++c) img[g * stride + x * C + c] = buf[static_cast<size_t>(x) * 32 + g * C + c];
}
#endif

// Row pass: strips of 32 lanes through the vector recursion, the remaining
// rows (and every row without the vector unit or its strip buffer) by the
// interleaved scalar recursion.
template <int C>
void expRows(const uint8_t *src, uint8_t *dst, int width, int height, ptrdiff_t stride, int alpha) {
  int y = 0;
#if defined(__SSE2__)
  constexpr int rows = 32 / C;
  Scratch<uint8_t> buf(static_cast<size_t>(width) * 32);
  if (buf.ok())
    for (; y + rows <= height; y += rows) {
      stripGather<C>(src + y * stride, stride, width, buf.get());
      expLanes32(buf.get(), width, alpha);
      stripScatter<C>(buf.get(), width, dst + y * stride, stride);
    }
#endif
  constexpr int G = C == 4 ? 4 : 8;
  for (; y + G <= height; y += G)
    expRowGroup<C, G>(src + y * stride, dst + y * stride, width, stride, alpha);
  for (; y < height; ++y) expRowGroup<C, 1>(src + y * stride, dst + y * stride, width, stride, alpha);
}

void expRowPass(const uint8_t *src, uint8_t *dst, int width, int height, int stride, int channels, int alpha) {
  if (channels == 4)
    expRows<4>(src, dst, width, height, stride, alpha);
  else
    expRows<1>(src, dst, width, height, stride, alpha);
}

// One direction of the column pass over one row: states z, input row in,
// output row out (may be the same row).
void expColumnStep(int16_t *z, const uint8_t *in, uint8_t *out, size_t n, int alpha) {
  size_t i = 0;
#if defined(__SSE2__)
  const __m128i a = _mm_set1_epi16(static_cast<int16_t>(alpha));
  for (; i + 16 <= n; i += 16) {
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
                   int16_t *z) {
  const size_t n = static_cast<size_t>(width) * channels;
  for (size_t i = 0; i < n; ++i) z[i] = static_cast<int16_t>(src[i] << 7);
  for (int y = 0; y < height; ++y)
    expColumnStep(z, src + static_cast<ptrdiff_t>(y) * stride, dst + static_cast<ptrdiff_t>(y) * stride, n, alpha);
  for (int y = height - 1; y >= 0; --y) {
    uint8_t *d = dst + static_cast<ptrdiff_t>(y) * stride;
    expColumnStep(z, d, d, n, alpha);
  }
}

Scratch<int16_t> columnStates(int width, int channels) {
  return Scratch<int16_t>(static_cast<size_t>(width) * channels);
}

int clampRadius(float radius) {
  if (!(radius >= 1.0f)) return 0;  // below 1, negative or NaN: reported as a bad radius
  return radius >= 2147483520.0f ? INT_MAX : static_cast<int>(radius);
}

// In-place form: filter from a copy of data into data. The buffer is either
// fully filtered or, on any failure, left as it was.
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
  expRowPass(src, dst, width, height, stride, channels, zorv::expBlurAlpha(radius));
  return kExpOk;
}

int IM_Vert_ExpBlur_PureC(unsigned char *src, unsigned char *dst, int width, int height, int stride, int radius) {
  int channels = 0;
  const int st = expCheck(src, dst, width, height, stride, radius, channels);
  if (st != kExpOk) return st;
  Scratch<int16_t> z = columnStates(width, channels);
  if (!z.ok()) return kExpNoMemory;
  expColumnPass(src, dst, width, height, stride, channels, zorv::expBlurAlpha(radius), z.get());
  return kExpOk;
}

int IM_ExpBlur_PureC(unsigned char *src, unsigned char *dst, int width, int height, int stride, int radius) {
  int channels = 0;
  const int st = expCheck(src, dst, width, height, stride, radius, channels);
  if (st != kExpOk) return st;
  // The column states are taken before dst is written, so a failure leaves dst alone.
  Scratch<int16_t> z = columnStates(width, channels);
  if (!z.ok()) return kExpNoMemory;
  const int alpha = zorv::expBlurAlpha(radius);
  expRowPass(src, dst, width, height, stride, channels, alpha);
  expColumnPass(dst, dst, width, height, stride, channels, alpha, z.get());
  return kExpOk;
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
ZORV_API int f_QJ_ImgBase_ExpBlur_FourChannel(unsigned char *data, int width, int height, int stride, int radius) {
  if (radius < 1 && data != nullptr) return f_TExpBlur(data, width, height, stride, data, radius);
  return inPlace(data, width, height, stride, kExpNullBuffer,
                 [&](unsigned char *copy) { return f_TExpBlur(copy, width, height, stride, data, radius); });
}
ZORV_API int f_QJ_ImgBase_ExpBlur_OneChannel(unsigned char *data, int width, int height, int radius) {
  if (radius < 1 && data != nullptr) return f_TExpBlurOneChannel(data, width, height, data, radius);
  return inPlace(data, width, height, width, kExpNullBuffer,
                 [&](unsigned char *copy) { return f_TExpBlurOneChannel(copy, width, height, data, radius); });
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
