// Separable Gaussian with an 8-bit integer kernel (grey planes and BGRA
// buffers), the high-passes against it and the unsharp mask.
#include "blur_util.h"
#include "blur.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__SSE2__) && defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

using zorv::simd::Level;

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

#if defined(__SSE2__) && defined(__x86_64__) && defined(__GNUC__)
#define ZORV_GAUSS_AVX2 1
// The vector block of symConvolve on 256-bit registers, run only at the AVX2
// level, thirty-two samples at a time; it only calls
// intrinsics. Unpacking and packing both work within 128-bit halves, so the
// samples come back in order. Returns how many samples it did.
__attribute__((target("avx2"))) size_t symConvolveAvx2(const uint8_t *const *lo, const uint8_t *const *hi,
                                                       const uint8_t *k, int r, size_t n, float inverse, uint8_t *out) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256 inv = _mm256_set1_ps(inverse), half = _mm256_set1_ps(0.5f);
  size_t e0 = 0;
  for (; e0 + 32 <= n; e0 += 32) {
    const __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(lo[0] + e0));
    const __m256i k0 = _mm256_set1_epi16(k[r]);
    const __m256i p0 = _mm256_mullo_epi16(_mm256_unpacklo_epi8(c, zero), k0);
    const __m256i p1 = _mm256_mullo_epi16(_mm256_unpackhi_epi8(c, zero), k0);
    __m256i s0 = _mm256_unpacklo_epi16(p0, zero), s1 = _mm256_unpackhi_epi16(p0, zero);
    __m256i s2 = _mm256_unpacklo_epi16(p1, zero), s3 = _mm256_unpackhi_epi16(p1, zero);
    for (int j = 1; j <= r; ++j) {
      const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(lo[j] + e0));
      const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(hi[j] + e0));
      const __m256i kj = _mm256_set1_epi16(k[r + j]);
      const __m256i ql =
          _mm256_mullo_epi16(_mm256_add_epi16(_mm256_unpacklo_epi8(a, zero), _mm256_unpacklo_epi8(b, zero)), kj);
      const __m256i qh =
          _mm256_mullo_epi16(_mm256_add_epi16(_mm256_unpackhi_epi8(a, zero), _mm256_unpackhi_epi8(b, zero)), kj);
      s0 = _mm256_add_epi32(s0, _mm256_unpacklo_epi16(ql, zero));
      s1 = _mm256_add_epi32(s1, _mm256_unpackhi_epi16(ql, zero));
      s2 = _mm256_add_epi32(s2, _mm256_unpacklo_epi16(qh, zero));
      s3 = _mm256_add_epi32(s3, _mm256_unpackhi_epi16(qh, zero));
    }
    const __m256i q0 = _mm256_cvttps_epi32(_mm256_mul_ps(_mm256_add_ps(_mm256_cvtepi32_ps(s0), half), inv));
    const __m256i q1 = _mm256_cvttps_epi32(_mm256_mul_ps(_mm256_add_ps(_mm256_cvtepi32_ps(s1), half), inv));
    const __m256i q2 = _mm256_cvttps_epi32(_mm256_mul_ps(_mm256_add_ps(_mm256_cvtepi32_ps(s2), half), inv));
    const __m256i q3 = _mm256_cvttps_epi32(_mm256_mul_ps(_mm256_add_ps(_mm256_cvtepi32_ps(s3), half), inv));
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + e0),
                        _mm256_packus_epi16(_mm256_packs_epi32(q0, q1), _mm256_packs_epi32(q2, q3)));
  }
  return e0;
}
#endif

// out[e] = floor((k0*lo[0][e] + sum_j k_j*(lo[j][e] + hi[j][e])) / S) for e < n.
// At a vector level the vector path keeps sixteen 32-bit sums in registers over all taps; each
// tap product k_j*(a + b) <= 128*510 fits an unsigned 16-bit lane. The rest
// is worked in chunks that keep the accumulator in the first-level cache.
void symConvolve(const uint8_t *const *lo, const uint8_t *const *hi, const uint8_t *k, int r, size_t n,
                 const zorv::ByteQuotient &quotient, uint8_t *out, int32_t *acc, Level level) {
  size_t e0 = 0;
#if defined(ZORV_GAUSS_AVX2)
  if (quotient.floatExact() && level >= Level::Avx2) e0 = symConvolveAvx2(lo, hi, k, r, n, quotient.inverse(), out);
#endif
#if defined(__SSE2__)
  if (quotient.floatExact() && level >= Level::Sse2) {
    const __m128i zero = _mm_setzero_si128();
    const __m128 inv = _mm_set1_ps(quotient.inverse()), half = _mm_set1_ps(0.5f);
    for (; e0 + 16 <= n; e0 += 16) {
      const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i *>(lo[0] + e0));
      const __m128i k0 = _mm_set1_epi16(k[r]);
      const __m128i p0 = _mm_mullo_epi16(_mm_unpacklo_epi8(c, zero), k0);
      const __m128i p1 = _mm_mullo_epi16(_mm_unpackhi_epi8(c, zero), k0);
      __m128i s0 = _mm_unpacklo_epi16(p0, zero), s1 = _mm_unpackhi_epi16(p0, zero);
      __m128i s2 = _mm_unpacklo_epi16(p1, zero), s3 = _mm_unpackhi_epi16(p1, zero);
      for (int j = 1; j <= r; ++j) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(lo[j] + e0));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(hi[j] + e0));
        const __m128i kj = _mm_set1_epi16(k[r + j]);
        const __m128i ql = _mm_mullo_epi16(_mm_add_epi16(_mm_unpacklo_epi8(a, zero), _mm_unpacklo_epi8(b, zero)), kj);
        const __m128i qh = _mm_mullo_epi16(_mm_add_epi16(_mm_unpackhi_epi8(a, zero), _mm_unpackhi_epi8(b, zero)), kj);
        s0 = _mm_add_epi32(s0, _mm_unpacklo_epi16(ql, zero));
        s1 = _mm_add_epi32(s1, _mm_unpackhi_epi16(ql, zero));
        s2 = _mm_add_epi32(s2, _mm_unpacklo_epi16(qh, zero));
        s3 = _mm_add_epi32(s3, _mm_unpackhi_epi16(qh, zero));
      }
      auto q = [&](__m128i t) { return _mm_cvttps_epi32(_mm_mul_ps(_mm_add_ps(_mm_cvtepi32_ps(t), half), inv)); };
      const __m128i lo16 = _mm_packs_epi32(q(s0), q(s1)), hi16 = _mm_packs_epi32(q(s2), q(s3));
      _mm_storeu_si128(reinterpret_cast<__m128i *>(out + e0), _mm_packus_epi16(lo16, hi16));
    }
  }
#endif
  constexpr size_t kChunk = 512;
  for (; e0 < n; e0 += kChunk) {
    const size_t m = n - e0 < kChunk ? n - e0 : kChunk;
    const uint8_t *c = lo[0] + e0;
    const int k0 = k[r];
    for (size_t e = 0; e < m; ++e) acc[e] = k0 * c[e];
    for (int j = 1; j <= r; ++j) {
      const uint8_t *a = lo[j] + e0, *b = hi[j] + e0;
      const int kj = k[r + j];
      for (size_t e = 0; e < m; ++e) acc[e] += kj * (a[e] + b[e]);
    }
    quotient(acc, out + e0, m);
  }
}

// Source row y extended by r reflected samples on each side; with C == 4,
// pixels of alpha 0 become white with alpha 0.
template <int C>
void extendRow(const uint8_t *s, int width, int r, uint8_t *ext, Level level) {
  if constexpr (C == 4) {
    int x = 0;
#if defined(__SSE2__)
    const __m128i alphaBits = _mm_set1_epi32(static_cast<int>(0xFF000000u)), white = _mm_set1_epi32(0x00FFFFFF);
    for (; level >= Level::Sse2 && x + 4 <= width; x += 4) {
      const __m128i px = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s + 4 * static_cast<size_t>(x)));
      const __m128i clear = _mm_cmpeq_epi32(_mm_and_si128(px, alphaBits), _mm_setzero_si128());
      const __m128i v = _mm_or_si128(_mm_and_si128(clear, white), _mm_andnot_si128(clear, px));
      _mm_storeu_si128(reinterpret_cast<__m128i *>(ext + 4 * (static_cast<size_t>(x) + r)), v);
    }
#else
    (void)level;
#endif
    for (; x < width; ++x) {
      uint32_t px;
      std::memcpy(&px, s + 4 * static_cast<size_t>(x), 4);
      if ((px >> 24) == 0) px = 0x00FFFFFFu;
      std::memcpy(ext + 4 * (static_cast<size_t>(x) + r), &px, 4);
    }
  } else {
    (void)level;
    std::memcpy(ext + r, s, static_cast<size_t>(width));
  }
  // Border samples copy the already converted interior ones.
  for (int i = 0; i < r; ++i) {
    std::memcpy(ext + static_cast<size_t>(i) * C, ext + (static_cast<size_t>(reflect(i - r, width)) + r) * C, C);
    const int64_t t = static_cast<int64_t>(width) + i;
    std::memcpy(ext + (static_cast<size_t>(t) + r) * C, ext + (static_cast<size_t>(reflect(t, width)) + r) * C, C);
  }
}

// Two-pass Gaussian of C interleaved channels with kernel radius r >= 1,
// producing output rows in order from source rows it asks for in order.
// Row-filtered lines live in a ring of min(2r+1, height) rows: output row y
// needs the lines reflect(y-r .. y+r), which all lie in y-r .. y+r (or, for
// a ring of height rows, are all rows). Source row t is asked for (once)
// before output row t is produced, so a caller may write output row y over
// source row y.
template <int C, class Source>
class GaussRows {
 public:
  GaussRows(int width, int height, float sigma, int r, Source source)
      : width_(width),
        height_(height),
        r_(r),
        rowLen_(static_cast<size_t>(width) * C),
        ringRows_(2 * static_cast<int64_t>(r) + 1 < height ? 2 * r + 1 : height),
        source_(source),
        ring_(rowLen_ * static_cast<size_t>(ringRows_)),
        kernel_(2 * static_cast<size_t>(r) + 1),
        ext_((static_cast<size_t>(width) + 2 * static_cast<size_t>(r)) * C),
        lo_(static_cast<size_t>(r) + 1),
        hi_(static_cast<size_t>(r) + 1),
        acc_(512),
        quotient_(static_cast<uint32_t>(zorv::gaussKernel(sigma, r, kernel_.data()))) {}
  // Writes the next output row (rowLen bytes) to out.
  void next(uint8_t *out) {
    const int y = y_++;
    const int need = static_cast<int>(std::min<int64_t>(height_ - 1, static_cast<int64_t>(y) + r_));
    const uint8_t **lo = lo_.data(), **hi = hi_.data();
    for (; done_ <= need; ++done_) {
      extendRow<C>(source_(done_), width_, r_, ext_.data(), level_);
      for (int j = 0; j <= r_; ++j) {
        lo[j] = ext_.data() + static_cast<size_t>(r_ - j) * C;
        hi[j] = ext_.data() + static_cast<size_t>(r_ + j) * C;
      }
      symConvolve(lo, hi, kernel_.data(), r_, rowLen_, quotient_, line(done_), acc_.data(), level_);
    }
    for (int j = 0; j <= r_; ++j) {
      lo[j] = line(reflect(static_cast<int64_t>(y) - j, height_));
      hi[j] = line(reflect(static_cast<int64_t>(y) + j, height_));
    }
    symConvolve(lo, hi, kernel_.data(), r_, rowLen_, quotient_, out, acc_.data(), level_);
  }

 private:
  uint8_t *line(int row) { return ring_.data() + rowLen_ * static_cast<size_t>(row % ringRows_); }

  int width_, height_, r_;
  size_t rowLen_;
  int ringRows_;
  Source source_;
  std::vector<uint8_t> ring_, kernel_, ext_;
  std::vector<const uint8_t *> lo_, hi_;
  std::vector<int32_t> acc_;
  zorv::ByteQuotient quotient_;
  Level level_ = zorv::simd::level();
  int y_ = 0, done_ = 0;  // next output row; rows 0 .. done_-1 are row-filtered
};

template <int C, class Source>
GaussRows<C, Source> gaussRows(int width, int height, float sigma, int r, Source source) {
  return GaussRows<C, Source>(width, height, sigma, r, source);
}

// The Gaussian of an image into dst (which may be src itself).
template <int C>
int gaussBlur(const uint8_t *src, int width, int height, ptrdiff_t stride, uint8_t *dst, float sigma, int r) {
  auto rows = gaussRows<C>(width, height, sigma, r, [=](int t) { return src + static_cast<ptrdiff_t>(t) * stride; });
  for (int y = 0; y < height; ++y) rows.next(dst + static_cast<ptrdiff_t>(y) * stride);
  return 0;
}

bool badSigma(float sigma) { return !(sigma >= 0.0f) || sigma > kMaxSigma; }

}  // namespace

int f_TFastGaussFilterOneChannel(unsigned char *src, int width, int height, unsigned char *dst, float sigma) {
  if (!zorv::planeView(src, width, height).valid() || dst == nullptr || badSigma(sigma)) return ERR_INVALID_PARAM;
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
  if (!zorv::bgraView(src, width, height, stride).valid() || dst == nullptr || badSigma(sigma))
    return ERR_INVALID_PARAM;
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

int f_THighPassOneChannel(unsigned char *src, int width, int height, int /*unused*/, unsigned char *dst, float sigma) {
  if (src == nullptr || dst == nullptr) return ERR_INVALID_PARAM;
  const int st = f_TFastGaussFilterOneChannel(src, width, height, dst, sigma);
  if (st != 0) return st;
  zorv::highPassPlane(src, dst, static_cast<size_t>(width) * height);
  return 0;
}

int f_TUSM(unsigned char *data, int width, int height, int stride, float radius, int amount, int threshold) {
  if (radius == 0.0f) return 0;
  if (std::isnan(radius) || !zorv::bgraView(data, width, height, stride).valid()) return ERR_INVALID_PARAM;
  radius = radius < 0.0f ? 0.0f : (radius > 100.0f ? 100.0f : radius);
  amount = amount < 0 ? 0 : (amount > 500 ? 500 : amount);
  threshold = threshold < 0 ? 0 : (threshold > 255 ? 255 : threshold);
  const int a = amount * 128 / 100;
  const int r = static_cast<int>(3.0f * radius);
  if (r == 0) return 0;  // the blur is then a copy: no difference anywhere, nothing changes
  // Streamed row by row: output row y needs the soft mask of row y, which
  // needs mask rows up to y + r, which need blurred rows up to y + r, which
  // need image rows up to y + 2r; rows above y are never read again, so row
  // y is written back at once. Blurred rows y .. y + r are kept.
  const size_t rowLen = static_cast<size_t>(width) * 4;
  const int keep = static_cast<int64_t>(r) + 1 < height ? r + 1 : height;
  std::vector<uint8_t> blurred(rowLen * static_cast<size_t>(keep)), mask(rowLen), soft(rowLen);
  auto line = [=](int t) { return data + static_cast<ptrdiff_t>(t) * stride; };
  auto blurredRow = [&](int t) { return blurred.data() + rowLen * static_cast<size_t>(t % keep); };
  auto image = gaussRows<4>(width, height, radius, r, line);
  int blurredDone = 0;
  // Mask row t: 128 where |image - blurred| >= threshold; opaque, so its blur
  // never applies the transparent-pixel rule.
  auto maskRow = [&](int t) -> const uint8_t * {
    for (; blurredDone <= t; ++blurredDone) image.next(blurredRow(blurredDone));
    const uint8_t *img = line(t), *b = blurredRow(t);
    uint8_t *m = mask.data();
    for (size_t i = 0; i < rowLen; i += 4) {
      for (int c = 0; c < 3; ++c) {
        const int d = img[i + c] - b[i + c];
        m[i + c] = (d < 0 ? -d : d) >= threshold ? 128 : 0;
      }
      m[i + 3] = 255;
    }
    return m;
  };
  auto softMask = gaussRows<4>(width, height, radius, r, maskRow);
  for (int y = 0; y < height; ++y) {
    softMask.next(soft.data());
    uint8_t *img = line(y);
    const uint8_t *b = blurredRow(y), *m = soft.data();
    for (size_t i = 0; i < rowLen; i += 4)
      for (int c = 0; c < 3; ++c) {
        const int v = img[i + c], w = m[i + c];
        const int sharp = v + (v - b[i + c]) * a / 128;
        img[i + c] = static_cast<uint8_t>(zorv::saturateByte((sharp * w + v * (128 - w)) / 128));
      }
  }
  return 0;
}

extern "C" {
ZORV_API int f_QJ_ImgBase_FastGaussFilter_FourChannel(unsigned char *src, int width, int height, int stride,
                                                      unsigned char *dst, float sigma) {
  return zorv::guarded([&] { return f_TFastGaussFilter(src, width, height, stride, dst, sigma); });
}
ZORV_API int f_QJ_ImgBase_FastGaussFilter_OneChannel(unsigned char *src, int width, int height, unsigned char *dst,
                                                     float sigma) {
  return zorv::guarded([&] { return f_TFastGaussFilterOneChannel(src, width, height, dst, sigma); });
}
ZORV_API int f_QJ_ImgBase_HighPass_FourChannel(unsigned char *src, int width, int height, int stride,
                                               unsigned char *dst, float sigma) {
  return zorv::guarded([&] { return f_THighPass(src, width, height, stride, dst, sigma); });
}
ZORV_API int f_QJ_ImgBase_USM_FourChannel(unsigned char *data, int width, int height, int stride, float radius,
                                          int amount, int threshold) {
  return zorv::guarded([&] { return f_TUSM(data, width, height, stride, radius, amount, threshold); });
}
}
