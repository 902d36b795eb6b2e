// Local-statistics smoothing: every sample is pulled towards the mean of its
// square window by a gain v / (v + noise), v the window variance, so flat
// areas are flattened while edges and texture keep their values.
#include "blur_util.h"
#include "zorv_internal.h"

#include <climits>
#include <cstring>

using zorv::Scratch;

namespace {

constexpr int kNullImage = 1;

// Output sample for value x with window mean m and gain k.
inline uint8_t lsnSample(int x, uint64_t mean, float k) {
  const double t = static_cast<double>(static_cast<float>(x) * k) +
                   static_cast<double>(1.0f - k) * static_cast<double>(mean);
  return static_cast<uint8_t>(zorv::limit255(static_cast<int>(t)));
}

struct Maps {
  Scratch<uint64_t> mean, sq;
  explicit Maps(size_t n) : mean(n, true), sq(n, true) {}
  bool ok() const { return mean.ok() && sq.ok(); }
};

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
  if (noise < 0 || radius < 0 || !zorv::validBgra(data, width, height, stride)) return ERR_INVALID_PARAM;
  return 0;
}

}  // namespace

int MeanCovMapCalculate(const unsigned char *plane, int width, int height, int stride, uint64_t *mean,
                        uint64_t *meanSq, int radius) {
  if (plane == nullptr || mean == nullptr || meanSq == nullptr) return kNullImage;
  if (radius == 0) return 0;
  if (radius < 0 || width <= 0 || height <= 0 || stride != width) return ERR_INVALID_PARAM;
  const int r = zorv::reducedBoxRadius(width, height, radius);
  const uint64_t side = 2 * static_cast<uint64_t>(r) + 1, area = side * side;
  const zorv::ExactDiv divMean(area, 255 * area), divSq(area, 255 * 255 * area);
  auto writer = [&](uint64_t *map, const zorv::ExactDiv &div) {
    return [=, &div](int y, const auto *sums) {
      uint64_t *out = map + static_cast<size_t>(y) * width;
      for (int x = 0; x < width; ++x) out[x] = div(sums[x]);
    };
  };
  if (!zorv::boxWindowSums<1, zorv::MirrorBorder, false>(plane, width, height, width, r, divMean.narrow(),
                                                         writer(mean, divMean)) ||
      !zorv::boxWindowSums<1, zorv::MirrorBorder, true>(plane, width, height, width, r, divSq.narrow(),
                                                        writer(meanSq, divSq)))
    return ERR_OUT_OF_MEMORY;
  return 0;
}

int LSNFilterOneChannel(unsigned char *plane, int width, int height, int radius, int noise) {
  if (plane == nullptr) return kNullImage;
  if (radius == 0) return 0;
  if (radius < 0 || noise <= 0 || width <= 0 || height <= 0) return ERR_INVALID_PARAM;
  const size_t n = static_cast<size_t>(width) * height;
  Scratch<uint8_t> out(n);
  Maps maps(n);
  if (!out.ok() || !maps.ok()) return ERR_OUT_OF_MEMORY;
  const int st = MeanCovMapCalculate(plane, width, height, width, maps.mean.get(), maps.sq.get(), radius);
  if (st != 0) return st;
  const float fnoise = static_cast<float>(noise);
  for (size_t i = 0; i < n; ++i) {
    const float m = static_cast<float>(maps.mean[i]);
    const float v = static_cast<float>(maps.sq[i]) - m * m;
    out[i] = lsnSample(plane[i], maps.mean[i], v / (v + fnoise));
  }
  std::memcpy(plane, out.get(), n);
  return 0;
}

int LSNFilter(const unsigned char *src, int width, int height, int /*unused*/, unsigned char *dst, int radius,
              int noise) {
  if (src == nullptr || dst == nullptr) return kNullImage;
  if (radius < 0 || noise <= 0 || width <= 0 || height <= 0) return ERR_INVALID_PARAM;
  const size_t n = static_cast<size_t>(width) * height;
  if (radius == 0) {
    std::memmove(dst, src, n);
    return 0;
  }
  Maps maps(n);
  if (!maps.ok()) return ERR_OUT_OF_MEMORY;
  const int st = MeanCovMapCalculate(src, width, height, width, maps.mean.get(), maps.sq.get(), radius);
  if (st != 0) return st;
  for (size_t i = 0; i < n; ++i) {
    const uint64_t m = maps.mean[i];
    const int v = static_cast<int>(static_cast<uint32_t>(maps.sq[i] - m * m));
    const float k = static_cast<float>(v) / static_cast<float>(static_cast<int64_t>(v) + noise);
    dst[i] = lsnSample(src[i], m, k);
  }
  return 0;
}

int f_TLSNBlur_OneChannel(unsigned char *plane, int width, int height, int radius, int noise) {
  if (plane == nullptr) return kNullImage;
  if (radius < 0 || noise <= 0 || width <= 0 || height <= 0) return ERR_INVALID_PARAM;
  if (radius == 0) return 0;
  const size_t n = static_cast<size_t>(width) * height;
  Scratch<uint8_t> out(n);
  if (!out.ok()) return ERR_OUT_OF_MEMORY;
  const int st = LSNFilter(plane, width, height, width, out.get(), radius, noise);
  if (st != 0) return st;
  std::memcpy(plane, out.get(), n);
  return 0;
}

int f_TLSNBlur_FourChannel(unsigned char *data, int width, int height, int stride, int radius, int strength) {
  int noise = 0;
  const int bad = checkBgraEntry(data, width, height, stride, radius, strength, noise);
  if (bad != 0 || radius == 0) return bad;
  const size_t n = static_cast<size_t>(width) * height;
  Scratch<uint8_t> planes(3 * n);
  if (!planes.ok()) return ERR_OUT_OF_MEMORY;
  for (int y = 0; y < height; ++y) {
    const uint8_t *p = data + static_cast<ptrdiff_t>(y) * stride;
    for (int x = 0; x < width; ++x)
      for (int c = 0; c < 3; ++c) planes[c * n + static_cast<size_t>(y) * width + x] = p[4 * x + c];
  }
  for (int c = 0; c < 3; ++c) {
    const int st = LSNFilterOneChannel(planes.get() + c * n, width, height, radius, noise);
    if (st != 0) return st;  // data is written only after all three planes succeeded
  }
  for (int y = 0; y < height; ++y) {
    uint8_t *p = data + static_cast<ptrdiff_t>(y) * stride;
    for (int x = 0; x < width; ++x)
      for (int c = 0; c < 3; ++c) p[4 * x + c] = planes[c * n + static_cast<size_t>(y) * width + x];
  }
  return 0;
}

int f_TLSNBlur_YUVChannel(unsigned char *data, int width, int height, int stride, int radius, int strength) {
  int noise = 0;
  const int bad = checkBgraEntry(data, width, height, stride, radius, strength, noise);
  if (bad != 0 || radius == 0) return bad;
  const size_t n = static_cast<size_t>(width) * height;
  // Cb and Cr reach 256, so they are kept in 16 bits.
  Scratch<uint8_t> luma(n), smooth(n);
  Scratch<int16_t> chroma(2 * n);
  if (!luma.ok() || !smooth.ok() || !chroma.ok()) return ERR_OUT_OF_MEMORY;
  for (int y = 0; y < height; ++y) {
    const uint8_t *p = data + static_cast<ptrdiff_t>(y) * stride;
    for (int x = 0; x < width; ++x) {
      int Y, Cb, Cr;
      zorv::rgbToYCbCr(p[4 * x + 2], p[4 * x + 1], p[4 * x], Y, Cb, Cr);
      const size_t i = static_cast<size_t>(y) * width + x;
      luma[i] = static_cast<uint8_t>(Y);
      chroma[2 * i] = static_cast<int16_t>(Cb);
      chroma[2 * i + 1] = static_cast<int16_t>(Cr);
    }
  }
  const int st = LSNFilter(luma.get(), width, height, width, smooth.get(), radius, noise);
  if (st != 0) return st;
  for (int y = 0; y < height; ++y) {
    uint8_t *p = data + static_cast<ptrdiff_t>(y) * stride;
    for (int x = 0; x < width; ++x) {
      const size_t i = static_cast<size_t>(y) * width + x;
      int R, G, B;
      zorv::yCbCrToRgb(smooth[i], chroma[2 * i], chroma[2 * i + 1], R, G, B);
      p[4 * x] = static_cast<uint8_t>(B);
      p[4 * x + 1] = static_cast<uint8_t>(G);
      p[4 * x + 2] = static_cast<uint8_t>(R);
    }
  }
  return 0;
}

extern "C" {
ZORV_API int f_QJ_ImgBase_LSNBlur_OneChannel(unsigned char *data, int width, int height, int radius, int noise) {
  return f_TLSNBlur_OneChannel(data, width, height, radius, noise);
}
ZORV_API int f_QJ_ImgBase_LSNBlur_FourChannel(unsigned char *data, int width, int height, int stride, int radius,
                                              int strength) {
  return f_TLSNBlur_FourChannel(data, width, height, stride, radius, strength);
}
ZORV_API int f_QJ_ImgBase_LSNBlur_YUVChannel(unsigned char *data, int width, int height, int stride, int radius,
                                             int strength) {
  return f_TLSNBlur_YUVChannel(data, width, height, stride, radius, strength);
}
}
