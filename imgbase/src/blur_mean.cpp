// Box means kept by running column sums (four-channel with mirrored borders,
// grey with repeated edges), the high-pass against the four-channel mean and
// the three-box Gaussian built from them.
#include "blur_util.h"
#include "blur.h"

#include <cmath>
#include <cstring>
#include <optional>

namespace {

// Box mean of C interleaved channels into dst (same stride as src), or, with
// delayed rows, over src itself.
template <int C, class Border>
void boxMean(const zorv::BoxWork &work, const uint8_t *src, int width, int height, ptrdiff_t stride, uint8_t *dst,
             int r, zorv::DelayedRows *delayed) {
  const uint64_t side = 2 * static_cast<uint64_t>(r) + 1;
  const uint64_t area = side * side;
  const zorv::ExactDiv div(area, 255 * area);
  const bool narrow = 255 * area <= UINT32_MAX;
  const zorv::ByteQuotient quotient(narrow ? static_cast<uint32_t>(area) : 1);
  const size_t n = static_cast<size_t>(width) * C;
  zorv::boxWindowSums<C, Border, false>(work, src, width, height, stride, r, narrow, [&](int y, const auto *sums) {
    uint8_t *out = delayed ? delayed->row(y) : dst + static_cast<ptrdiff_t>(y) * stride;
    if constexpr (sizeof(*sums) == 4) {
      quotient(sums, out, n);
    } else {
      for (size_t i = 0; i < n; ++i) out[i] = static_cast<uint8_t>(div(sums[i]));
    }
  });
  if (delayed) delayed->finish();
}

// The four-channel and grey box means on given working memory (rows of
// width*4 or width samples), arguments already checked.
void meanBgra(const zorv::BoxWork &work, const uint8_t *src, int width, int height, int stride, uint8_t *dst,
              int radius, zorv::DelayedRows *delayed) {
  boxMean<4, zorv::MirrorBorder>(work, src, width, height, stride, dst, zorv::reducedBoxRadius(width, height, radius),
                                 delayed);
}
void meanGrey(const zorv::BoxWork &work, const uint8_t *src, int width, int height, uint8_t *dst, int radius,
              zorv::DelayedRows *delayed) {
  boxMean<1, zorv::ClampBorder>(work, src, width, height, width, dst, radius, delayed);
}

// Working memory of one mean: the engine's rows and, when filtering in
// place, the delay ring.
struct MeanWork {
  std::optional<zorv::DelayedRows> delayed;
  zorv::BoxWork boxWork;
  MeanWork(uint8_t *data, bool inPlace, ptrdiff_t stride, size_t rowBytes, int height, int r) : boxWork(rowBytes) {
    if (inPlace) delayed.emplace(data, stride, rowBytes, height, r);
  }
  const zorv::BoxWork &box() const { return boxWork; }
  zorv::DelayedRows *ring() { return delayed ? &*delayed : nullptr; }
};

}  // namespace

int f_TFastMeanFilter(unsigned char *src, int width, int height, int stride, unsigned char *dst, int radius) {
  if (src == nullptr || dst == nullptr) return ERR_INVALID_PARAM;
  if (radius == 0) return 0;
  if (radius < 0 || !zorv::bgraView(src, width, height, stride).valid()) return ERR_INVALID_PARAM;
  MeanWork work(dst, dst == src, stride, static_cast<size_t>(width) * 4, height, radius);
  meanBgra(work.box(), src, width, height, stride, dst, radius, work.ring());
  return 0;
}

int f_TFastMeanFilter_gpt(unsigned char *src, int width, int height, int stride, unsigned char *dst, int radius) {
  if (src == nullptr || dst == nullptr) return ERR_INVALID_PARAM;
  if (radius < 0 || !zorv::bgraView(src, width, height, stride).valid()) return ERR_INVALID_PARAM;
  if (radius == 0) {  // the mean of a one-pixel window is the pixel
    zorv::copyRows(src, dst, height, stride, static_cast<size_t>(width) * 4);
    return 0;
  }
  return f_TFastMeanFilter(src, width, height, stride, dst, radius);  // writes every byte of every row
}

int f_THighPass_Meanfilter(unsigned char *src, int width, int height, int stride, unsigned char *dst, float radius) {
  if (src == nullptr || dst == nullptr) return ERR_INVALID_PARAM;
  if (!(radius > 0.0f)) return radius == 0.0f ? 0 : ERR_INVALID_PARAM;  // negative or NaN
  if (!zorv::bgraView(src, width, height, stride).valid()) return ERR_INVALID_PARAM;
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
  if (radius < 0 || !zorv::planeView(src, width, height).valid() || dst == nullptr) return ERR_INVALID_PARAM;
  MeanWork work(dst, dst == src, width, static_cast<size_t>(width), height, radius);
  meanGrey(work.box(), src, width, height, dst, radius, work.ring());
  return 0;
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
  const double m =
      std::round((12.0 * s2 - n * static_cast<double>(wl) * wl - 4.0 * n * wl - 3.0 * n) / (-4.0 * wl - 4.0));
  for (int i = 0; i < n; ++i) sizes[i] = i < m ? wl : wu;
}

namespace {

// Three box passes over data in place. All working memory is taken first,
// so no pass can fail once data is being written; prepare() runs then, before
// the first pass. A pass of radius 0 changes nothing. mean(box, ring, r) is
// the four-channel or the grey box mean.
template <class Mean, class Prepare>
int threeBoxGauss(uint8_t *data, int height, ptrdiff_t stride, size_t rowBytes, float sigma, Mean mean,
                  Prepare prepare) {
  if (!(sigma >= 0.0f) || sigma > 1e6f) return ERR_INVALID_PARAM;
  int sizes[3];
  IM_GetBoxRadiusForGauss(sigma, sizes, 3);
  std::optional<MeanWork> work[3];
  for (int i = 0; i < 3; ++i) work[i].emplace(data, true, stride, rowBytes, height, (sizes[i] - 1) / 2);
  prepare();
  for (int i = 0; i < 3; ++i) {
    const int r = (sizes[i] - 1) / 2;
    if (r > 0) mean(work[i]->box(), work[i]->ring(), r);
  }
  return 0;
}

// The four-channel three-box Gaussian of data in place, arguments checked.
template <class Prepare>
int threeBoxBgra(uint8_t *data, int width, int height, int stride, float sigma, Prepare prepare) {
  return threeBoxGauss(
      data, height, stride, static_cast<size_t>(width) * 4, sigma,
      [&](const zorv::BoxWork &box, zorv::DelayedRows *ring, int r) {
        meanBgra(box, data, width, height, stride, data, r, ring);
      },
      prepare);
}

}  // namespace

int f_GaussFilter_3Mean(unsigned char *data, int width, int height, int stride, float sigma) {
  if (!zorv::bgraView(data, width, height, stride).valid()) return ERR_INVALID_PARAM;
  return threeBoxBgra(data, width, height, stride, sigma, [] {});
}

int f_GaussFilter_3Mean_1Channel(unsigned char *data, int width, int height, float sigma) {
  if (!zorv::planeView(data, width, height).valid()) return ERR_INVALID_PARAM;
  return threeBoxGauss(
      data, height, width, static_cast<size_t>(width), sigma,
      [&](const zorv::BoxWork &box, zorv::DelayedRows *ring, int r) {
        meanGrey(box, data, width, height, data, r, ring);
      },
      [] {});
}

int f_THighPass_3Mean(unsigned char *src, int width, int height, int stride, unsigned char *dst, float sigma) {
  if (src == nullptr || dst == nullptr || !zorv::bgraView(src, width, height, stride).valid()) return ERR_INVALID_PARAM;
  if (!(sigma >= 0.0f) || sigma > 1e6f) return ERR_INVALID_PARAM;
  // The blur runs on dst in place: src is copied there once the working memory is had.
  const int st = threeBoxBgra(dst, width, height, stride, sigma,
                              [&] { zorv::copyRows(src, dst, height, stride, static_cast<size_t>(width) * 4); });
  if (st != 0) return st;
  zorv::highPassBgra(src, dst, dst, width, height, stride);
  return 0;
}

extern "C" {
ZORV_API int f_QJ_ImgBase_FastMeanFilter_FourChannel(unsigned char *src, int width, int height, int stride,
                                                     unsigned char *dst, int radius) {
  return zorv::guarded([&] { return f_TFastMeanFilter(src, width, height, stride, dst, radius); });
}
ZORV_API int f_QJ_ImgBase_FastMeanFilter_OneChannel(unsigned char *src, int width, int height, unsigned char *dst,
                                                    int radius) {
  return zorv::guarded([&] { return f_TFastMeanFilterOneChannel(src, width, height, dst, radius); });
}
ZORV_API int f_QJ_ImgBase_HighPass_Meanfilter_FourChannel(unsigned char *src, int width, int height, int stride,
                                                          unsigned char *dst, float radius) {
  return zorv::guarded([&] { return f_THighPass_Meanfilter(src, width, height, stride, dst, radius); });
}
ZORV_API int f_QJ_ImgBase_GaussFilter_3Mean_FourChannel(unsigned char *data, int width, int height, int stride,
                                                        float sigma) {
  return zorv::guarded([&] { return f_GaussFilter_3Mean(data, width, height, stride, sigma); });
}
ZORV_API int f_QJ_ImgBase_GaussFilter_3Mean_OneChannel(unsigned char *data, int width, int height, float sigma) {
  return zorv::guarded([&] { return f_GaussFilter_3Mean_1Channel(data, width, height, sigma); });
}
ZORV_API int f_QJ_ImgBase_HighPass_3Mean_FourChannel(unsigned char *src, int width, int height, int stride,
                                                     unsigned char *dst, float sigma) {
  return zorv::guarded([&] { return f_THighPass_3Mean(src, width, height, stride, dst, sigma); });
}
}
