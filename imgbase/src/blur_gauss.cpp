// Separable Gaussian with an 8-bit integer kernel (grey planes and BGRA
// buffers), the high-passes against it and the unsharp mask.
#include "blur_util.h"
#include "zorv_internal.h"

#include <cmath>
#include <cstring>

using zorv::Scratch;

int zorv::gaussKernel(float sigma, int r, unsigned char *weights) {
  int sum = 0;
  for (int j = -r; j <= r; ++j) {
    const float e = std::exp(-static_cast<float>(static_cast<int64_t>(j) * j) / (2.0f * sigma * sigma));
    const int w = static_cast<int>(128.0f * e);
    weights[j + r] = static_cast<unsigned char>(w);
    sum += w;
  }
  return sum;
}

namespace {

// Largest accepted sigma: a kernel radius of 3e5 samples already exceeds any image side.
constexpr float kMaxSigma = 1e5f;

// Reflection without repeating the edge sample, folded again for offsets
// beyond the opposite edge (kernels wider than the axis).
int reflect(int64_t t, int n) {
  if (n == 1) return 0;
  const int64_t period = 2 * static_cast<int64_t>(n) - 2;
  t %= period;
  if (t < 0) t += period;
  return static_cast<int>(t < n ? t : period - t);
}

// out[e] = floor((k0*lo[0][e] + sum_j k_j*(lo[j][e] + hi[j][e])) / S) for e < n,
// worked in chunks that keep the accumulator in the first-level cache.
void symConvolve(const uint8_t *const *lo, const uint8_t *const *hi, const uint8_t *k, int r, size_t n, int sum,
                 uint8_t *out, int32_t *acc) {
  constexpr size_t kChunk = 512;
  const double inv = 1.0 / sum;
  for (size_t e0 = 0; e0 < n; e0 += kChunk) {
    const size_t m = n - e0 < kChunk ? n - e0 : kChunk;
    const uint8_t *c = lo[0] + e0;
    const int k0 = k[r];
    for (size_t e = 0; e < m; ++e) acc[e] = k0 * c[e];
    for (int j = 1; j <= r; ++j) {
      const uint8_t *a = lo[j] + e0, *b = hi[j] + e0;
      const int kj = k[r + j];
      for (size_t e = 0; e < m; ++e) acc[e] += kj * (a[e] + b[e]);
    }
    // (T + 0.5) / S lies strictly inside [floor(T/S), floor(T/S) + 1), far
    // enough from both ends for the double product to truncate exactly.
    for (size_t e = 0; e < m; ++e) out[e0 + e] = static_cast<uint8_t>((acc[e] + 0.5) * inv);
  }
}

// Two-pass Gaussian of C interleaved channels with kernel radius r >= 1.
// With C == 4, pixels of alpha 0 enter the row pass as white with alpha 0.
template <int C>
int gaussBlur(const uint8_t *src, int width, int height, ptrdiff_t stride, uint8_t *dst, float sigma, int r) {
  const size_t rowLen = static_cast<size_t>(width) * C;
  const size_t extLen = (static_cast<size_t>(width) + 2 * static_cast<size_t>(r)) * C;
  Scratch<uint8_t> inter(rowLen * static_cast<size_t>(height));
  if (!inter.ok()) return ERR_OUT_OF_MEMORY;
  Scratch<uint8_t> kernel(2 * static_cast<size_t>(r) + 1), ext(extLen);
  Scratch<const uint8_t *> lo(static_cast<size_t>(r) + 1), hi(static_cast<size_t>(r) + 1);
  Scratch<int32_t> acc(512);
  if (!inter.ok() || !kernel.ok() || !ext.ok() || !lo.ok() || !hi.ok() || !acc.ok()) return ERR_OUT_OF_MEMORY;
  const int sum = zorv::gaussKernel(sigma, r, kernel.get());

  for (int y = 0; y < height; ++y) {
    const uint8_t *s = src + static_cast<ptrdiff_t>(y) * stride;
    uint8_t *e = ext.get();
    for (int64_t i = 0; i < static_cast<int64_t>(width) + 2 * r; ++i) {
      const uint8_t *p = s + static_cast<size_t>(reflect(i - r, width)) * C;
      uint8_t *q = e + static_cast<size_t>(i) * C;
      if (C == 4 && p[3] == 0) {
        q[0] = q[1] = q[2] = 255;
        q[3] = 0;
      } else {
        for (int c = 0; c < C; ++c) q[c] = p[c];
      }
    }
    for (int j = 0; j <= r; ++j) {
      lo[j] = e + static_cast<size_t>(r - j) * C;
      hi[j] = e + static_cast<size_t>(r + j) * C;
    }
    symConvolve(lo.get(), hi.get(), kernel.get(), r, rowLen, sum, inter.get() + rowLen * y, acc.get());
  }
  for (int y = 0; y < height; ++y) {
    for (int j = 0; j <= r; ++j) {
      lo[j] = inter.get() + rowLen * reflect(static_cast<int64_t>(y) - j, height);
      hi[j] = inter.get() + rowLen * reflect(static_cast<int64_t>(y) + j, height);
    }
    symConvolve(lo.get(), hi.get(), kernel.get(), r, rowLen, sum, dst + static_cast<ptrdiff_t>(y) * stride,
                acc.get());
  }
  return 0;
}


bool badSigma(float sigma) { return !(sigma >= 0.0f) || sigma > kMaxSigma; }

}  // namespace

int f_TFastGaussFilterOneChannel(unsigned char *src, int width, int height, unsigned char *dst, float sigma) {
  if (!zorv::validPlane(src, width, height) || dst == nullptr || badSigma(sigma)) return ERR_INVALID_PARAM;
  int r = static_cast<int>(3.0 * static_cast<double>(sigma));
  const int shorter = width < height ? width : height;
  if (r > 0 && shorter / 2 < r) r = shorter / 3;
  if (r == 0) {
    std::memcpy(dst, src, static_cast<size_t>(width) * height);
    return 0;
  }
  return gaussBlur<1>(src, width, height, width, dst, sigma, r);
}

int f_TFastGaussFilter(unsigned char *src, int width, int height, int stride, unsigned char *dst, float sigma) {
  if (src == nullptr) return ERR_INVALID_PARAM;
  if (width <= 0 || height <= 0) return 0;  // nothing to blur
  if (!zorv::validBgra(src, width, height, stride) || dst == nullptr || badSigma(sigma)) return ERR_INVALID_PARAM;
  const int r = static_cast<int>(3.0f * sigma);
  if (r == 0) {
    zorv::copyRows(src, dst, height, stride, static_cast<size_t>(width) * 4);
    return 0;
  }
  return gaussBlur<4>(src, width, height, stride, dst, sigma, r);
}

int f_THighPass(unsigned char *src, int width, int height, int stride, unsigned char *dst, float sigma) {
  if (src == nullptr || dst == nullptr) return ERR_INVALID_PARAM;
  const int st = f_TFastGaussFilter(src, width, height, stride, dst, sigma);
  if (st != 0) return st;
  zorv::highPassBgra(src, dst, dst, width, height, stride);
  return 0;
}

int f_THighPassOneChannel(unsigned char *src, int width, int height, int /*unused*/, unsigned char *dst,
                          float sigma) {
  if (src == nullptr || dst == nullptr) return ERR_INVALID_PARAM;
  const int st = f_TFastGaussFilterOneChannel(src, width, height, dst, sigma);
  if (st != 0) return st;
  zorv::highPassPlane(src, dst, static_cast<size_t>(width) * height);
  return 0;
}

int f_TUSM(unsigned char *data, int width, int height, int stride, float radius, int amount, int threshold) {
  if (radius == 0.0f) return 0;
  if (std::isnan(radius) || !zorv::validBgra(data, width, height, stride)) return ERR_INVALID_PARAM;
  radius = radius < 0.0f ? 0.0f : (radius > 100.0f ? 100.0f : radius);
  amount = amount < 0 ? 0 : (amount > 500 ? 500 : amount);
  threshold = threshold < 0 ? 0 : (threshold > 255 ? 255 : threshold);
  const int a = amount * 128 / 100;
  const size_t bytes = static_cast<size_t>(height) * static_cast<size_t>(stride);
  Scratch<uint8_t> blurred(bytes), mask(bytes), soft(bytes);
  if (!blurred.ok() || !mask.ok() || !soft.ok()) return ERR_OUT_OF_MEMORY;
  int st = f_TFastGaussFilter(data, width, height, stride, blurred.get(), radius);
  if (st != 0) return st;
  // The mask is opaque everywhere, so its blur never applies the transparent-pixel rule.
  for (int y = 0; y < height; ++y) {
    const ptrdiff_t o = static_cast<ptrdiff_t>(y) * stride;
    for (int i = 0; i < width * 4; i += 4) {
      for (int c = 0; c < 3; ++c) {
        const int d = data[o + i + c] - blurred[o + i + c];
        mask[o + i + c] = (d < 0 ? -d : d) >= threshold ? 128 : 0;
      }
      mask[o + i + 3] = 255;
    }
  }
  st = f_TFastGaussFilter(mask.get(), width, height, stride, soft.get(), radius);
  if (st != 0) return st;
  for (int y = 0; y < height; ++y) {
    const ptrdiff_t o = static_cast<ptrdiff_t>(y) * stride;
    for (int i = 0; i < width * 4; i += 4)
      for (int c = 0; c < 3; ++c) {
        const int img = data[o + i + c], m = soft[o + i + c];
        const int sharp = img + (img - blurred[o + i + c]) * a / 128;
        data[o + i + c] = static_cast<uint8_t>(zorv::limit255((sharp * m + img * (128 - m)) / 128));
      }
  }
  return 0;
}

extern "C" {
ZORV_API int f_QJ_ImgBase_FastGaussFilter_FourChannel(unsigned char *src, int width, int height, int stride,
                                                      unsigned char *dst, float sigma) {
  return f_TFastGaussFilter(src, width, height, stride, dst, sigma);
}
ZORV_API int f_QJ_ImgBase_FastGaussFilter_OneChannel(unsigned char *src, int width, int height, unsigned char *dst,
                                                     float sigma) {
  return f_TFastGaussFilterOneChannel(src, width, height, dst, sigma);
}
ZORV_API int f_QJ_ImgBase_HighPass_FourChannel(unsigned char *src, int width, int height, int stride,
                                               unsigned char *dst, float sigma) {
  return f_THighPass(src, width, height, stride, dst, sigma);
}
ZORV_API int f_QJ_ImgBase_USM_FourChannel(unsigned char *data, int width, int height, int stride, float radius,
                                          int amount, int threshold) {
  return f_TUSM(data, width, height, stride, radius, amount, threshold);
}
}
