// Private declarations of the blur family of libZorvBase: Gaussian,
// exponential, box-mean and local-statistics blurs, the edge-preserving
// smoothers, and the luma-only helper they share.
#pragma once

#include "ZorvBase.h"
#include "zorv/guarded.h"
#include "zorv/image_view.h"
#include "zorv/saturate.h"
#include "zorv/simd_level.h"
#include "ZorvBasePixel.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace zorv {

// Smooths only the luma of a BGRA buffer: the pixels are split into Y, Cb and
// Cr (Cb and Cr reach 256, so they are kept in 16 bits), filter(plane) works
// on the width x height Y plane in place and returns a status, and B, G, R
// are rebuilt from the new Y and the old chroma; alpha is kept. The buffer is
// untouched when the planes cannot be had (std::bad_alloc, before any write)
// or filter fails (its status is returned).
template <class Filter>
int filterLuma(unsigned char *data, int width, int height, int stride, Filter &&filter) {
  const size_t n = static_cast<size_t>(width) * static_cast<size_t>(height);
  // Both planes are filled before they are read, so they are not zeroed.
  const auto luma = std::make_unique_for_overwrite<unsigned char[]>(n);
  const auto chroma = std::make_unique_for_overwrite<int16_t[]>(2 * n);
  for (int y = 0; y < height; ++y) {
    const unsigned char *p = data + static_cast<ptrdiff_t>(y) * stride;
    const size_t row = static_cast<size_t>(y) * width;
    for (int x = 0; x < width; ++x, p += 4) {
      int Y, Cb, Cr;
      rgbToYCbCr(p[2], p[1], p[0], Y, Cb, Cr);
      luma[row + x] = static_cast<unsigned char>(Y);
      chroma[2 * (row + x)] = static_cast<int16_t>(Cb);
      chroma[2 * (row + x) + 1] = static_cast<int16_t>(Cr);
    }
  }
  const int st = filter(luma.get());
  if (st != 0) return st;
  for (int y = 0; y < height; ++y) {
    unsigned char *p = data + static_cast<ptrdiff_t>(y) * stride;
    const size_t row = static_cast<size_t>(y) * width;
    for (int x = 0; x < width; ++x, p += 4) {
      int R, G, B;
      yCbCrToRgb(luma[row + x], chroma[2 * (row + x)], chroma[2 * (row + x) + 1], R, G, B);
      p[0] = static_cast<unsigned char>(B);
      p[1] = static_cast<unsigned char>(G);
      p[2] = static_cast<unsigned char>(R);
    }
  }
  return 0;
}

}  // namespace zorv

// ---- blurs ---------------------------------------------------------------------------
// Status codes of the exponential blur.
constexpr int kExpOk = 0, kExpBadSize = 1, kExpNoMemory = 2, kExpNullBuffer = 3, kExpBadChannels = 5;

// Gaussian family.
int f_TFastGaussFilterOneChannel(unsigned char *src, int width, int height, unsigned char *dst, float sigma);
int f_TFastGaussFilter(unsigned char *src, int width, int height, int stride, unsigned char *dst, float sigma);
int f_THighPass(unsigned char *src, int width, int height, int stride, unsigned char *dst, float sigma);
int f_THighPassOneChannel(unsigned char *src, int width, int height, int unused, unsigned char *dst, float sigma);
int f_TUSM(unsigned char *data, int width, int height, int stride, float radius, int amount, int threshold);
void IM_GetBoxRadiusForGauss(float sigma, int *sizes, int n);
int f_GaussFilter_3Mean(unsigned char *data, int width, int height, int stride, float sigma);
int f_GaussFilter_3Mean_1Channel(unsigned char *data, int width, int height, float sigma);
int f_THighPass_3Mean(unsigned char *src, int width, int height, int stride, unsigned char *dst, float sigma);
namespace zorv {
// Kernel radius and weights (2r+1 bytes, centre 128) for sigma; returns the sum.
int gaussKernel(float sigma, int r, unsigned char *weights);
}  // namespace zorv

// Exponential blur and box means.
int IM_Hori_ExpBlur_PureC(unsigned char *src, unsigned char *dst, int width, int height, int stride, int radius);
int IM_Vert_ExpBlur_PureC(unsigned char *src, unsigned char *dst, int width, int height, int stride, int radius);
int IM_ExpBlur_PureC(unsigned char *src, unsigned char *dst, int width, int height, int stride, int radius);
int f_TExpBlur(unsigned char *src, int width, int height, int stride, unsigned char *dst, int radius);
int f_TExpBlurOneChannel(unsigned char *src, int width, int height, unsigned char *dst, int radius);
int f_THighPass_Expfilter(unsigned char *src, int width, int height, int stride, unsigned char *dst, float radius);
int f_THighPassOneChannel_Expfilter(unsigned char *src, int width, int height, unsigned char *dst, float radius);
int f_TFastMeanFilter(unsigned char *src, int width, int height, int stride, unsigned char *dst, int radius);
int f_TFastMeanFilter_gpt(unsigned char *src, int width, int height, int stride, unsigned char *dst, int radius);
int f_THighPass_Meanfilter(unsigned char *src, int width, int height, int stride, unsigned char *dst, float radius);
int f_TFastMeanFilterOneChannel(unsigned char *src, int width, int height, unsigned char *dst, int radius);
int FastMeanFilterOneChannel_C(unsigned char *src, int width, int height, unsigned char *dst, int radius);
namespace zorv {
// Fixed-point coefficient of the exponential blur for a radius >= 1.
int expBlurAlpha(int radius);

// Vector kernels of the exponential blur (blur_exp_simd.cpp), run by the
// passes at the SSE2 and AVX2 levels; each gives the bytes of the plain
// recursion. A strip buffer holds kExpLane bytes per column: kExpLane /
// channels rows side by side.
constexpr int kExpLane = 64;
// Forward and backward row recursion over the kExpLane / channels rows at src
// (rows stride apart) into the same rows of dst, through buf (width *
// kExpLane bytes); AVX2 lanes when avx2 is set, else SSE2.
void expStrip(int channels, const uint8_t *src, uint8_t *dst, ptrdiff_t stride, int width, int alpha, uint8_t *buf,
              bool avx2);
// One column-pass step over the first multiple of 16 (SSE2) or 32 (AVX2)
// bytes of a row of n; return how many bytes they did.
size_t expColumnStepSse2(int16_t *z, const uint8_t *in, uint8_t *out, size_t n, int alpha);
size_t expColumnStepAvx2(int16_t *z, const uint8_t *in, uint8_t *out, size_t n, int alpha);
}  // namespace zorv

// Local-statistics smoothing.
int MeanCovMapCalculate(const unsigned char *plane, int width, int height, int stride, uint64_t *mean, uint64_t *meanSq,
                        int radius);
int LSNFilterOneChannel(unsigned char *plane, int width, int height, int radius, int noise);
int LSNFilter(const unsigned char *src, int width, int height, int unused, unsigned char *dst, int radius, int noise);
int f_TLSNBlur_OneChannel(unsigned char *plane, int width, int height, int radius, int noise);
int f_TLSNBlur_FourChannel(unsigned char *data, int width, int height, int stride, int radius, int strength);
int f_TLSNBlur_YUVChannel(unsigned char *data, int width, int height, int stride, int radius, int strength);

// ---- edge-preserving smoothers ---------------------------------------------
// Edge-preserving smoother with photometric sigma and spatial decay lambda in
// [0, 1]: all four channels of a BGRA buffer, or one plane. 0,
// ERR_INVALID_PARAM or ERR_OUT_OF_MEMORY.
int ApplyBiExponentialEdgePreservingSmoother(double sigma, double lambda, unsigned char *data, int width, int height,
                                             int stride);
int ApplyBiExponentialEdgePreservingSmootherOneChannel(double sigma, double lambda, unsigned char *plane, int width,
                                                       int height);
// Smooths only the luma of a BGRA buffer; alpha is kept.
int f_TBilateralfilterOneChannel(unsigned char *data, int width, int height, int stride, double sigma);
void f_BilateralfilterOneChannel(unsigned char *data, int width, int height, int stride, double sigma);
namespace zorv {
struct SmootherTables {
  double range[256];  // (1 - lambda) * e^(-k^2 / (2 sigma^2))
  double c1, c2;      // merge weights 1/(2 - lambda) and lambda/(2 - lambda)
};
// AVX2 steps of the smoother's recursions (edge_preserving_simd.cpp), with the
// bits of the plain steps in edge_preserving.cpp. Across n neighbouring
// lines, with w = range[min(trunc |f[i] - other[i]|, 255)]:
//   forward:  out[i] = (1 - w) * f[i] + w * prev[i];
//   backward: psi[i] = (1 - w) * f[i] + w * psi[i], then, when phi is given,
//             out[i] = (phi[i] + psi[i]) * c1 - f[i] * c2 (out may be f).
// They do the first multiple of 4 lines and return how many.
int smootherForwardAvx2(const double *f, const double *prev, double *out, int n, const SmootherTables &t);
int smootherBackwardAvx2(const double *f, double *psi, const double *phi, double *out, int n, const SmootherTables &t);
// The whole operator along `count` rows of w values (rows w apart) in place,
// kSmootherStripRows rows at a time (then four) through strip and phi
// (kSmootherStripRows * w values each); returns how many rows it did (a
// multiple of 4).
constexpr int kStripVectors = 8, kSmootherStripRows = 4 * kStripVectors;
int smootherRowsAvx2(double *rows, int w, int count, const SmootherTables &t, double *phi, double *strip);
// One row of a channel (samples `step` bytes apart, step 1 or 4) into a and
// b as doubles, and the average of two rows back into the channel as
// trunc(min(255, (a + b) * 0.5)). They touch no byte past the row's last
// sample, do the first multiple of 4 samples they can and return how many.
int smootherLoadAvx2(const unsigned char *src, int step, int w, double *a, double *b);
int smootherStoreAvx2(const double *a, const double *b, unsigned char *dst, int step, int w);
}  // namespace zorv
