// Local-statistics smoothing: every sample is pulled towards the mean of its
// square window by a gain v / (v + noise), v the window variance, so flat
// areas are flattened while edges and texture keep their values.
#include "blur_util.h"
#include "blur.h"

#include <zorv/simd_level.h>

#include <climits>
#include <cstring>
#include <optional>

namespace {

constexpr int kNullImage = 1;

// Output sample for value x with window mean m and gain k. The mean of
// 8-bit samples is at most 255, so it converts to double as a signed int (the
// same value; vector lanes convert signed ints in one step).
inline uint8_t lsnSample(int x, uint32_t mean, float k) {
  const double t = static_cast<double>(static_cast<float>(x) * k) +
                   static_cast<double>(1.0f - k) * static_cast<double>(static_cast<int32_t>(mean));
  return static_cast<uint8_t>(zorv::saturateByte(static_cast<int>(t)));
}

// Gain from the window mean and mean square: the variance in single
// precision (one-plane kernel) or in 32-bit integers (src-to-dst kernel).
template <bool IntVariance>
inline float lsnGain(uint32_t mean, uint32_t meanSq, int noise) {
  if constexpr (IntVariance) {
    const int v = static_cast<int>(meanSq - mean * mean);
    return static_cast<float>(v) / static_cast<float>(static_cast<int64_t>(v) + noise);
  } else {
    const float m = static_cast<float>(mean);
    const float v = static_cast<float>(meanSq) - m * m;
    return v / (v + static_cast<float>(noise));
  }
}

// Largest noise for which v + noise fits an int: |v| <= 255 * 255 for means
// of 8-bit samples.
constexpr int kNoiseForIntSum = INT_MAX - 255 * 255;

// The samples of a row with the integer variance, for noise up to
// kNoiseForIntSum: v + noise is then an exact int, and its conversion to
// float rounds as the 64-bit one of lsnGain does, so the bytes are the same;
// in this form the loop vectorises (eight lanes under AVX2).
ZORV_VECTOR_BODY void lsnSamplesIntSumBody(const uint8_t *__restrict in, const uint32_t *__restrict mean,
                                           const uint32_t *__restrict meanSq, size_t n, int noise,
                                           uint8_t *__restrict out) {
  for (size_t i = 0; i < n; ++i) {
    const int v = static_cast<int>(meanSq[i] - mean[i] * mean[i]);
    const float k = static_cast<float>(v) / static_cast<float>(v + noise);
    out[i] = lsnSample(in[i], mean[i], k);
  }
}
ZORV_AVX2_OR_BASE(void, lsnSamplesIntSum,
                  (const uint8_t *in, const uint32_t *mean, const uint32_t *meanSq, size_t n, int noise, uint8_t *out),
                  (in, mean, meanSq, n, noise, out))

// Window means of a row from 32-bit sums by the float / double products
// (valid up to 16000 samples a window, see lsnRows).
ZORV_VECTOR_BODY void lsnMeansByProductsBody(const uint32_t *__restrict a, const uint32_t *__restrict b, size_t n,
                                             float invF, double invD, uint32_t *__restrict mean,
                                             uint32_t *__restrict meanSq) {
  for (size_t i = 0; i < n; ++i)
    mean[i] =
        static_cast<uint32_t>(static_cast<int32_t>((static_cast<float>(static_cast<int32_t>(a[i])) + 0.5f) * invF));
  for (size_t i = 0; i < n; ++i)
    meanSq[i] =
        static_cast<uint32_t>(static_cast<int32_t>((static_cast<double>(static_cast<int32_t>(b[i])) + 0.5) * invD));
}
ZORV_AVX2_OR_BASE(void, lsnMeansByProducts,
                  (const uint32_t *a, const uint32_t *b, size_t n, float invF, double invD, uint32_t *mean,
                   uint32_t *meanSq),
                  (a, b, n, invF, invD, mean, meanSq))

// Smooths B, G, R of BGRA rows (C == 4, alpha copied) or grey rows (C == 1)
// from the running window sums, row by row into dst or, through the delay
// ring, over src itself.
template <int C, bool IntVariance, class SumT>
void lsnRows(const zorv::BoxWork &values, const zorv::BoxWork &squares, const uint8_t *src, int width, int height,
             ptrdiff_t stride, int r, int noise, uint8_t *dst, zorv::DelayedRows *delayed, uint32_t *means) {
  const uint64_t side = 2 * static_cast<uint64_t>(r) + 1, area = side * side;
  const zorv::ExactDiv divMean(area, 255 * area), divSq(area, 255 * 255 * area);
  // Up to 16000 samples a window's sums stay below 2^31 and the float
  // (mean) and double (mean square) products of (s + 0.5) / N truncate to
  // the exact quotients, in vector lanes; beyond, the exact multiply-shift.
  const bool products = sizeof(SumT) == 4 && area <= 16000;
  const float invF = 1.0f / static_cast<float>(area);
  const double invD = 1.0 / static_cast<double>(area);
  const size_t n = static_cast<size_t>(width) * C;
  uint32_t *__restrict mean = means, *__restrict meanSq = means + n;
  zorv::BoxRows<C, zorv::MirrorBorder, false, SumT> sums(values, src, width, height, stride, r);
  zorv::BoxRows<C, zorv::MirrorBorder, true, SumT> sumsSq(squares, src, width, height, stride, r);
  for (int y = 0; y < height; ++y) {
    const SumT *__restrict a = sums.next(), *__restrict b = sumsSq.next();
    if constexpr (sizeof(SumT) == 4) {
      if (products) lsnMeansByProducts(a, b, n, invF, invD, mean, meanSq);
    }
    if (!products) {
      for (size_t i = 0; i < n; ++i) {
        mean[i] = static_cast<uint32_t>(divMean(a[i]));
        meanSq[i] = static_cast<uint32_t>(divSq(b[i]));
      }
    }
    const uint8_t *__restrict in = src + static_cast<ptrdiff_t>(y) * stride;
    uint8_t *__restrict out = delayed ? delayed->row(y) : dst + static_cast<ptrdiff_t>(y) * stride;
    if (IntVariance && noise <= kNoiseForIntSum)
      lsnSamplesIntSum(in, mean, meanSq, n, noise, out);
    else
      for (size_t i = 0; i < n; ++i)
        out[i] = lsnSample(in[i], mean[i], lsnGain<IntVariance>(mean[i], meanSq[i], noise));
    if constexpr (C == 4)
      for (int x = 0; x < width; ++x) out[4 * x + 3] = in[4 * x + 3];  // alpha is kept
  }
  if (delayed) delayed->finish();
}

// Local-statistics smoothing of C-channel rows with arguments already
// checked and radius >= 1; dst may equal src. All memory is taken before
// anything is written.
template <int C, bool IntVariance>
int lsnSmooth(const uint8_t *src, int width, int height, ptrdiff_t stride, int radius, int noise, uint8_t *dst) {
  const int r = zorv::reducedBoxRadius(width, height, radius);
  const uint64_t side = 2 * static_cast<uint64_t>(r) + 1;
  const bool narrow = 255ull * 255 * side * side <= UINT32_MAX;
  const size_t rowBytes = static_cast<size_t>(width) * C;
  std::optional<zorv::DelayedRows> delayed;
  if (dst == src) delayed.emplace(dst, stride, rowBytes, height, r);
  const zorv::BoxWork values(rowBytes), squares(rowBytes);
  std::vector<uint32_t> means(2 * rowBytes);
  zorv::DelayedRows *ring = delayed ? &*delayed : nullptr;
  if (narrow)
    lsnRows<C, IntVariance, uint32_t>(values, squares, src, width, height, stride, r, noise, dst, ring, means.data());
  else
    lsnRows<C, IntVariance, uint64_t>(values, squares, src, width, height, stride, r, noise, dst, ring, means.data());
  return 0;
}

// Noise level of the BGRA and luma forms: 5 * strength + 10, or -1 when the
// strength is negative or too large for an int.
int noiseFromStrength(int strength) {
  if (strength < 0 || strength > (INT_MAX - 10) / 5) return -1;
  return 5 * strength + 10;
}

// Argument tests of the BGRA and luma entries: 1 for a null image,
// ERR_INVALID_PARAM for a bad size, radius or strength, else 0 with noise set.
int checkBgraEntry(const uint8_t *data, int width, int height, int stride, int radius, int strength, int &noise) {
  if (data == nullptr) return kNullImage;
  noise = noiseFromStrength(strength);
  if (noise < 0 || radius < 0 || !zorv::bgraView(data, width, height, stride).valid()) return ERR_INVALID_PARAM;
  return 0;
}

}  // namespace

int MeanCovMapCalculate(const unsigned char *plane, int width, int height, int stride, uint64_t *mean, uint64_t *meanSq,
                        int radius) {
  if (plane == nullptr || mean == nullptr || meanSq == nullptr) return kNullImage;
  if (radius == 0) return 0;
  if (radius < 0 || !zorv::validSize(width, height) || stride != width) return ERR_INVALID_PARAM;
  const int r = zorv::reducedBoxRadius(width, height, radius);
  const uint64_t side = 2 * static_cast<uint64_t>(r) + 1, area = side * side;
  const zorv::ExactDiv divMean(area, 255 * area), divSq(area, 255 * 255 * area);
  auto writer = [&](uint64_t *map, const zorv::ExactDiv &div) {
    return [=, &div](int y, const auto *sums) {
      uint64_t *out = map + static_cast<size_t>(y) * width;
      for (int x = 0; x < width; ++x) out[x] = div(sums[x]);
    };
  };
  // One working memory for both maps, taken before either is written.
  const zorv::BoxWork work(static_cast<size_t>(width));
  zorv::boxWindowSums<1, zorv::MirrorBorder, false>(work, plane, width, height, width, r, divMean.narrow(),
                                                    writer(mean, divMean));
  zorv::boxWindowSums<1, zorv::MirrorBorder, true>(work, plane, width, height, width, r, divSq.narrow(),
                                                   writer(meanSq, divSq));
  return 0;
}

int LSNFilterOneChannel(unsigned char *plane, int width, int height, int radius, int noise) {
  if (plane == nullptr) return kNullImage;
  if (radius == 0) return 0;
  if (radius < 0 || noise <= 0 || !zorv::validSize(width, height)) return ERR_INVALID_PARAM;
  return lsnSmooth<1, false>(plane, width, height, width, radius, noise, plane);
}

int LSNFilter(const unsigned char *src, int width, int height, int /*unused*/, unsigned char *dst, int radius,
              int noise) {
  if (src == nullptr || dst == nullptr) return kNullImage;
  if (radius < 0 || noise <= 0 || !zorv::validSize(width, height)) return ERR_INVALID_PARAM;
  if (radius == 0) {
    std::memmove(dst, src, static_cast<size_t>(width) * height);
    return 0;
  }
  return lsnSmooth<1, true>(src, width, height, width, radius, noise, dst);
}

int f_TLSNBlur_OneChannel(unsigned char *plane, int width, int height, int radius, int noise) {
  if (plane == nullptr) return kNullImage;
  if (radius < 0 || noise <= 0 || !zorv::validSize(width, height)) return ERR_INVALID_PARAM;
  if (radius == 0) return 0;
  return LSNFilter(plane, width, height, width, plane, radius, noise);
}

// B, G and R are smoothed as three independent planes (the one-plane
// kernel), read and written in the buffer itself; alpha is kept.
int f_TLSNBlur_FourChannel(unsigned char *data, int width, int height, int stride, int radius, int strength) {
  int noise = 0;
  const int bad = checkBgraEntry(data, width, height, stride, radius, strength, noise);
  if (bad != 0 || radius == 0) return bad;
  return lsnSmooth<4, false>(data, width, height, stride, radius, noise, data);
}

int f_TLSNBlur_YUVChannel(unsigned char *data, int width, int height, int stride, int radius, int strength) {
  int noise = 0;
  const int bad = checkBgraEntry(data, width, height, stride, radius, strength, noise);
  if (bad != 0 || radius == 0) return bad;
  return zorv::filterLuma(data, width, height, stride,
                          [=](uint8_t *luma) { return LSNFilter(luma, width, height, width, luma, radius, noise); });
}

extern "C" {
ZORV_API int f_QJ_ImgBase_LSNBlur_OneChannel(unsigned char *data, int width, int height, int radius, int noise) {
  return zorv::guarded([&] { return f_TLSNBlur_OneChannel(data, width, height, radius, noise); });
}
ZORV_API int f_QJ_ImgBase_LSNBlur_FourChannel(unsigned char *data, int width, int height, int stride, int radius,
                                              int strength) {
  return zorv::guarded([&] { return f_TLSNBlur_FourChannel(data, width, height, stride, radius, strength); });
}
ZORV_API int f_QJ_ImgBase_LSNBlur_YUVChannel(unsigned char *data, int width, int height, int stride, int radius,
                                             int strength) {
  return zorv::guarded([&] { return f_TLSNBlur_YUVChannel(data, width, height, stride, radius, strength); });
}
}
