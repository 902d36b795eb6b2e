// Exponential blur: a first-order recursive filter in 7-bit fixed point, run
// forwards then backwards along every row, then along every column. Its cost
// per sample does not depend on the radius. Also the high-passes against it
// and the in-place exported forms.
#include "blur_util.h"
#include "blur.h"

#include <climits>
#include <cmath>
#include <cstring>
#include <vector>

using zorv::simd::Level;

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

// Row pass: at a vector level, strips of kExpLane lanes through the vector
// recursion; the remaining rows (and every row at the scalar level) by the
// interleaved scalar recursion. done(y0, y1) is told, in order, when rows
// y0..y1-1 of dst are final (so a caller can work on them while cached).
// buf is the strip buffer (width * kExpLane bytes, empty at the scalar level).
template <int C, class Done>
void expRows(const uint8_t *src, uint8_t *dst, int width, int height, ptrdiff_t stride, int alpha, Level level,
             uint8_t *buf, Done done) {
  int y = 0;
  if (level >= Level::Sse2) {
    constexpr int rows = zorv::kExpLane / C;
    for (; y + rows <= height; y += rows) {
      zorv::expStrip(C, src + y * stride, dst + y * stride, stride, width, alpha, buf, level >= Level::Avx2);
      done(y, y + rows);
    }
  }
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

// Working memory of a row pass: the strip buffer, at a vector level only.
std::vector<uint8_t> stripBuffer(int width, Level level) {
  return std::vector<uint8_t>(level >= Level::Sse2 ? static_cast<size_t>(width) * zorv::kExpLane : 0);
}

template <class Done>
void expRowPass(const uint8_t *src, uint8_t *dst, int width, int height, int stride, int channels, int alpha,
                Level level, uint8_t *buf, Done done) {
  if (channels == 4)
    expRows<4>(src, dst, width, height, stride, alpha, level, buf, done);
  else
    expRows<1>(src, dst, width, height, stride, alpha, level, buf, done);
}

// One direction of the column pass over one row: states z, input row in,
// output row out (may be the same row).
void expColumnStep(int16_t *z, const uint8_t *in, uint8_t *out, size_t n, int alpha, Level level) {
  size_t i = 0;
  if (level >= Level::Avx2) i = zorv::expColumnStepAvx2(z, in, out, n, alpha);
  if (level >= Level::Sse2) i += zorv::expColumnStepSse2(z + i, in + i, out + i, n - i, alpha);
  for (; i < n; ++i) {
    z[i] = static_cast<int16_t>(expStep(z[i], in[i], alpha));
    out[i] = expOut(z[i]);
  }
}

// Column pass with one 16-bit state per byte of a row (values * 128 stay
// within 0..32640). dst may equal src.
void expColumnPass(const uint8_t *src, uint8_t *dst, int width, int height, int stride, int channels, int alpha,
                   int16_t *z, Level level) {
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

std::vector<int16_t> columnStates(int width, int channels) {
  return std::vector<int16_t>(static_cast<size_t>(width) * channels);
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
  const std::vector<uint8_t> work(data, data + static_cast<size_t>(height) * static_cast<size_t>(stride));
  return filter(const_cast<uint8_t *>(work.data()));
}

}  // namespace

int IM_Hori_ExpBlur_PureC(unsigned char *src, unsigned char *dst, int width, int height, int stride, int radius) {
  int channels = 0;
  const int st = expCheck(src, dst, width, height, stride, radius, channels);
  if (st != kExpOk) return st;
  const Level level = zorv::simd::level();
  std::vector<uint8_t> buf = stripBuffer(width, level);
  expRowPass(src, dst, width, height, stride, channels, zorv::expBlurAlpha(radius), level, buf.data(), [](int, int) {});
  return kExpOk;
}

int IM_Vert_ExpBlur_PureC(unsigned char *src, unsigned char *dst, int width, int height, int stride, int radius) {
  int channels = 0;
  const int st = expCheck(src, dst, width, height, stride, radius, channels);
  if (st != kExpOk) return st;
  std::vector<int16_t> z = columnStates(width, channels);
  expColumnPass(src, dst, width, height, stride, channels, zorv::expBlurAlpha(radius), z.data(), zorv::simd::level());
  return kExpOk;
}

int IM_ExpBlur_PureC(unsigned char *src, unsigned char *dst, int width, int height, int stride, int radius) {
  int channels = 0;
  const int st = expCheck(src, dst, width, height, stride, radius, channels);
  if (st != kExpOk) return st;
  // The working memory is taken before dst is written, so a failure leaves dst alone.
  const Level level = zorv::simd::level();
  std::vector<int16_t> z = columnStates(width, channels);
  std::vector<uint8_t> buf = stripBuffer(width, level);
  const int alpha = zorv::expBlurAlpha(radius);
  // The forward column recursion follows the row pass strip by strip while
  // the rows are still cached; the backward one runs over the finished image.
  const size_t n = static_cast<size_t>(width) * channels;
  int16_t *states = z.data();
  expRowPass(src, dst, width, height, stride, channels, alpha, level, buf.data(), [&](int y0, int y1) {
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
// over the caller's buffer directly; its allocations (the column states and
// the strip buffer) come before the first write, so a failure leaves the
// buffer as it was. This family reports a failed allocation as status 2.
ZORV_API int f_QJ_ImgBase_ExpBlur_FourChannel(unsigned char *data, int width, int height, int stride, int radius) {
  return zorv::guardedOr(kExpNoMemory, [&] { return f_TExpBlur(data, width, height, stride, data, radius); });
}
ZORV_API int f_QJ_ImgBase_ExpBlur_OneChannel(unsigned char *data, int width, int height, int radius) {
  return zorv::guardedOr(kExpNoMemory, [&] { return f_TExpBlurOneChannel(data, width, height, data, radius); });
}
ZORV_API int f_QJ_ImgBase_HighPass_FourChannel_Expfilter(unsigned char *data, int width, int height, int stride,
                                                         float radius) {
  if (!(radius >= 1.0f) && data != nullptr) return f_THighPass_Expfilter(data, width, height, stride, data, radius);
  return zorv::guardedOr(kExpNoMemory, [&] {
    return inPlace(data, width, height, stride, ERR_INVALID_PARAM, [&](unsigned char *copy) {
      return f_THighPass_Expfilter(copy, width, height, stride, data, radius);
    });
  });
}
ZORV_API int f_QJ_ImgBase_HighPass_OneChannel_Expfilter(unsigned char *data, int width, int height, float radius) {
  if (!(radius >= 1.0f) && data != nullptr) return f_THighPassOneChannel_Expfilter(data, width, height, data, radius);
  return zorv::guardedOr(kExpNoMemory, [&] {
    return inPlace(data, width, height, width, ERR_INVALID_PARAM, [&](unsigned char *copy) {
      return f_THighPassOneChannel_Expfilter(copy, width, height, data, radius);
    });
  });
}
}
