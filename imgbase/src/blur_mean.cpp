// Box means kept by running column sums (four-channel with mirrored borders,
// grey with repeated edges), the high-pass against the four-channel mean and
// the three-box Gaussian built from them.
#include "blur_util.h"
#include "zorv_internal.h"

#include <cmath>
#include <cstring>

using zorv::Scratch;

namespace {

// Box mean of C interleaved channels into dst (same stride as src).
template <int C, class Border>
bool boxMean(const uint8_t *src, int width, int height, ptrdiff_t stride, uint8_t *dst, int r) {
  const uint64_t side = 2 * static_cast<uint64_t>(r) + 1;
  const uint64_t area = side * side;
  const zorv::ExactDiv div(area, 255 * area);
  const size_t n = static_cast<size_t>(width) * C;
  return zorv::boxWindowSums<C, Border, false>(
      src, width, height, stride, r, div.narrow(), [&](int y, const auto *sums) {
        uint8_t *out = dst + static_cast<ptrdiff_t>(y) * stride;
        if constexpr (sizeof(*sums) == 4) {
          for (size_t i = 0; i < n; ++i) out[i] = static_cast<uint8_t>(div.div32(sums[i]));
        } else {
          for (size_t i = 0; i < n; ++i) out[i] = static_cast<uint8_t>(div(sums[i]));
        }
      });
}


}  // namespace

int f_TFastMeanFilter(unsigned char *src, int width, int height, int stride, unsigned char *dst, int radius) {
  if (src == nullptr || dst == nullptr) return ERR_INVALID_PARAM;
  if (radius == 0) return 0;
  if (radius < 0 || !zorv::validBgra(src, width, height, stride)) return ERR_INVALID_PARAM;
  const int r = zorv::reducedBoxRadius(width, height, radius);
  return boxMean<4, zorv::MirrorBorder>(src, width, height, stride, dst, r) ? 0 : ERR_OUT_OF_MEMORY;
}

int f_TFastMeanFilter_gpt(unsigned char *src, int width, int height, int stride, unsigned char *dst, int radius) {
  if (src == nullptr || dst == nullptr) return ERR_INVALID_PARAM;
  if (radius < 0 || !zorv::validBgra(src, width, height, stride)) return ERR_INVALID_PARAM;
  zorv::copyRows(src, dst, height, stride, static_cast<size_t>(width) * 4);
  return f_TFastMeanFilter(src, width, height, stride, dst, radius);
}

int f_THighPass_Meanfilter(unsigned char *src, int width, int height, int stride, unsigned char *dst, float radius) {
  if (src == nullptr || dst == nullptr) return ERR_INVALID_PARAM;
  if (!(radius > 0.0f)) return radius == 0.0f ? 0 : ERR_INVALID_PARAM;  // negative or NaN
  if (!zorv::validBgra(src, width, height, stride)) return ERR_INVALID_PARAM;
  const int r = radius >= 2147483520.0f ? INT32_MAX : static_cast<int>(radius);
  if (r == 0) {  // a window of one pixel: the mean is the pixel itself
    zorv::highPassBgra(src, src, dst, width, height, stride);
    return 0;
  }
  const int st = f_TFastMeanFilter(src, width, height, stride, dst, r);
  if (st != 0) return st;
  zorv::highPassBgra(src, dst, dst, width, height, stride);
  return 0;
}

int FastMeanFilterOneChannel_C(unsigned char *src, int width, int height, unsigned char *dst, int radius) {
  if (radius == 0) return 0;
  if (radius < 0 || !zorv::validPlane(src, width, height) || dst == nullptr) return ERR_INVALID_PARAM;
  return boxMean<1, zorv::ClampBorder>(src, width, height, width, dst, radius) ? 0 : ERR_OUT_OF_MEMORY;
}

int f_TFastMeanFilterOneChannel(unsigned char *src, int width, int height, unsigned char *dst, int radius) {
  return FastMeanFilterOneChannel_C(src, width, height, dst, radius);
}

void IM_GetBoxRadiusForGauss(float sigma, int *sizes, int n) {
  if (n <= 0 || sizes == nullptr) return;
  const double s2 = static_cast<double>(sigma) * sigma;
  const int q = static_cast<int>(std::floor(std::sqrt(12.0 * s2 / n + 1.0)));
  const int wl = (q % 2 == 1) ? q : q - 1;
  const int wu = wl + 2;
  const double m = std::round((12.0 * s2 - n * static_cast<double>(wl) * wl - 4.0 * n * wl - 3.0 * n) /
                              (-4.0 * wl - 4.0));
  for (int i = 0; i < n; ++i) sizes[i] = i < m ? wl : wu;
}

namespace {

// Three box passes through two scratch images (data -> a -> b -> a), then a
// back over data, so data is written only once everything succeeded. A pass
// of radius 0 is a copy. mean is the four-channel or the grey box mean.
template <class Mean>
int threeBoxGauss(uint8_t *data, int height, ptrdiff_t stride, size_t rowBytes, float sigma, Mean mean) {
  if (!(sigma >= 0.0f) || sigma > 1e6f) return ERR_INVALID_PARAM;
  int sizes[3];
  IM_GetBoxRadiusForGauss(sigma, sizes, 3);
  const size_t bytes = static_cast<size_t>(height) * static_cast<size_t>(stride);
  Scratch<uint8_t> a(bytes), b(bytes);
  if (!a.ok() || !b.ok()) return ERR_OUT_OF_MEMORY;
  uint8_t *const bufs[2] = {a.get(), b.get()};
  const uint8_t *from = data;
  for (int i = 0; i < 3; ++i) {
    uint8_t *to = bufs[i % 2];
    const int r = (sizes[i] - 1) / 2;
    if (r == 0) {
      zorv::copyRows(from, to, height, stride, rowBytes);
    } else {
      const int st = mean(const_cast<uint8_t *>(from), to, r);
      if (st != 0) return st;
    }
    from = to;
  }
  zorv::copyRows(from, data, height, stride, rowBytes);
  return 0;
}

}  // namespace

int f_GaussFilter_3Mean(unsigned char *data, int width, int height, int stride, float sigma) {
  if (!zorv::validBgra(data, width, height, stride)) return ERR_INVALID_PARAM;
  return threeBoxGauss(data, height, stride, static_cast<size_t>(width) * 4, sigma,
                       [&](uint8_t *s, uint8_t *d, int r) { return f_TFastMeanFilter(s, width, height, stride, d, r); });
}

int f_GaussFilter_3Mean_1Channel(unsigned char *data, int width, int height, float sigma) {
  if (!zorv::validPlane(data, width, height)) return ERR_INVALID_PARAM;
  return threeBoxGauss(data, height, width, static_cast<size_t>(width), sigma,
                       [&](uint8_t *s, uint8_t *d, int r) { return f_TFastMeanFilterOneChannel(s, width, height, d, r); });
}

int f_THighPass_3Mean(unsigned char *src, int width, int height, int stride, unsigned char *dst, float sigma) {
  if (src == nullptr || dst == nullptr || !zorv::validBgra(src, width, height, stride)) return ERR_INVALID_PARAM;
  if (!(sigma >= 0.0f) || sigma > 1e6f) return ERR_INVALID_PARAM;
  Scratch<uint8_t> blur(static_cast<size_t>(height) * static_cast<size_t>(stride));
  if (!blur.ok()) return ERR_OUT_OF_MEMORY;
  zorv::copyRows(src, blur.get(), height, stride, static_cast<size_t>(width) * 4);
  const int st = f_GaussFilter_3Mean(blur.get(), width, height, stride, sigma);
  if (st != 0) return st;
  zorv::highPassBgra(src, blur.get(), dst, width, height, stride);
  return 0;
}

extern "C" {
ZORV_API int f_QJ_ImgBase_FastMeanFilter_FourChannel(unsigned char *src, int width, int height, int stride,
                                                     unsigned char *dst, int radius) {
  return f_TFastMeanFilter(src, width, height, stride, dst, radius);
}
ZORV_API int f_QJ_ImgBase_FastMeanFilter_OneChannel(unsigned char *src, int width, int height, unsigned char *dst,
                                                    int radius) {
  return f_TFastMeanFilterOneChannel(src, width, height, dst, radius);
}
ZORV_API int f_QJ_ImgBase_HighPass_Meanfilter_FourChannel(unsigned char *src, int width, int height, int stride,
                                                          unsigned char *dst, float radius) {
  return f_THighPass_Meanfilter(src, width, height, stride, dst, radius);
}
ZORV_API int f_QJ_ImgBase_GaussFilter_3Mean_FourChannel(unsigned char *data, int width, int height, int stride,
                                                        float sigma) {
  return f_GaussFilter_3Mean(data, width, height, stride, sigma);
}
ZORV_API int f_QJ_ImgBase_GaussFilter_3Mean_OneChannel(unsigned char *data, int width, int height, float sigma) {
  return f_GaussFilter_3Mean_1Channel(data, width, height, sigma);
}
ZORV_API int f_QJ_ImgBase_HighPass_3Mean_FourChannel(unsigned char *src, int width, int height, int stride,
                                                     unsigned char *dst, float sigma) {
  return f_THighPass_3Mean(src, width, height, stride, dst, sigma);
}
}
