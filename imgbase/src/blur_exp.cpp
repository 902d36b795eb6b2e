// Exponential blur: a first-order recursive filter in 7-bit fixed point, run
// forwards then backwards along every row, then along every column. Its cost
// per sample does not depend on the radius. Also the high-passes against it
// and the in-place exported forms.
#include "blur_util.h"
#include "zorv_internal.h"

#include <climits>
#include <cmath>
#include <cstring>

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
// they overlap in the pipeline and vectorise across rows).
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

template <int C>
void expRows(const uint8_t *src, uint8_t *dst, int width, int height, ptrdiff_t stride, int alpha) {
  constexpr int G = C == 4 ? 4 : 8;
  int y = 0;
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

// Column pass with one 16-bit state per byte of a row (values * 128 stay
// within 0..32640). dst may equal src.
void expColumnPass(const uint8_t *src, uint8_t *dst, int width, int height, int stride, int channels, int alpha,
                   int16_t *z) {
  const size_t n = static_cast<size_t>(width) * channels;
  for (size_t i = 0; i < n; ++i) z[i] = static_cast<int16_t>(src[i] << 7);
  for (int y = 0; y < height; ++y) {
    const uint8_t *s = src + static_cast<ptrdiff_t>(y) * stride;
    uint8_t *d = dst + static_cast<ptrdiff_t>(y) * stride;
    for (size_t i = 0; i < n; ++i) {
      z[i] = static_cast<int16_t>(expStep(z[i], s[i], alpha));
      d[i] = expOut(z[i]);
    }
  }
  for (int y = height - 1; y >= 0; --y) {
    uint8_t *d = dst + static_cast<ptrdiff_t>(y) * stride;
    for (size_t i = 0; i < n; ++i) {
      z[i] = static_cast<int16_t>(expStep(z[i], d[i], alpha));
      d[i] = expOut(z[i]);
    }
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
