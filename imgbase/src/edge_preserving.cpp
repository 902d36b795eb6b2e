// Bi-exponential edge-preserving smoother. Along a row or column, a forward
// and a backward first-order recursive filter run with a feedback weight that
// falls with the photometric difference between neighbours; the two are
// merged so that the result is symmetric. Applying that operator to rows then
// columns, and to columns then rows, and averaging the two removes the bias of
// the axis order. Exposed as a stand-in for a bilateral filter, with the
// spatial decay derived from the photometric sigma.
#include "zorv_internal.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

namespace {

using u8 = unsigned char;

struct SmootherTables {
  double range[256];  // (1 - lambda) * e^(-k^2 / (2 sigma^2))
  double c1, c2;      // merge weights 1/(2 - lambda) and lambda/(2 - lambda)
};

// Fills the tables, or returns false when sigma and lambda give no usable
// filter: the feedback weights must lie in [0, 1] (so lambda in [0, 1]) and
// -0.5/sigma^2 must be a finite number.
bool makeTables(double sigma, double lambda, SmootherTables &t) {
  if (!(sigma > 0.0) || !(lambda >= 0.0 && lambda <= 1.0)) return false;
  const double a = -0.5 / (sigma * sigma);
  if (!std::isfinite(a)) return false;
  for (int k = 0; k < 256; ++k) t.range[k] = std::exp(a * k * k) * (1.0 - lambda);
  t.c1 = 1.0 / (2.0 - lambda);
  t.c2 = lambda / (2.0 - lambda);
  return true;
}

// Feedback weight for the difference d >= 0 between neighbours. After the
// first operator samples may exceed 255, so differences beyond the table use
// its last entry.
inline double weight(const SmootherTables &t, double d) {
  return t.range[d >= 255.0 ? 255 : static_cast<int>(d)];
}

struct Work {
  std::vector<double> first, second, scratch, phi, psi;
  Work(size_t n, size_t longest) : first(n), second(n), scratch(n), phi(n), psi(longest) {}
};

// The symmetric operator on every column of img (w columns, h rows), in place;
// the columns are independent, so each step runs across a whole row.
void columnsPass(double *img, int w, int h, const SmootherTables &t, double *phi, double *psi) {
  const size_t W = static_cast<size_t>(w);
  std::copy(img, img + W, phi);
  for (int j = 1; j < h; ++j) {
    const double *f = img + j * W;
    const double *p = phi + (j - 1) * W;
    double *q = phi + j * W;
    for (size_t x = 0; x < W; ++x) {
      const double wt = weight(t, std::fabs(f[x] - p[x]));
      q[x] = (1.0 - wt) * f[x] + wt * p[x];
    }
  }
  double *last = img + (h - 1) * W;
  std::copy(last, last + W, psi);
  for (size_t x = 0; x < W; ++x) last[x] = (phi[(h - 1) * W + x] + psi[x]) * t.c1 - last[x] * t.c2;
  for (int j = h - 2; j >= 0; --j) {
    double *f = img + j * W;
    const double *p = phi + j * W;
    for (size_t x = 0; x < W; ++x) {
      const double wt = weight(t, std::fabs(f[x] - psi[x]));
      psi[x] = (1.0 - wt) * f[x] + wt * psi[x];
      f[x] = (p[x] + psi[x]) * t.c1 - f[x] * t.c2;
    }
  }
}

// dst (w rows of h) = transpose of src (h rows of w), in cache-sized tiles.
void transpose(const double *src, double *dst, int w, int h) {
  constexpr int kTile = 32;
  for (int y0 = 0; y0 < h; y0 += kTile)
    for (int x0 = 0; x0 < w; x0 += kTile)
      for (int y = y0; y < std::min(h, y0 + kTile); ++y)
        for (int x = x0; x < std::min(w, x0 + kTile); ++x)
          dst[static_cast<size_t>(x) * h + y] = src[static_cast<size_t>(y) * w + x];
}

// The operator on every row: run as columns of the transposed image.
void rowsPass(double *img, int w, int h, const SmootherTables &t, Work &wk) {
  transpose(img, wk.scratch.data(), w, h);
  columnsPass(wk.scratch.data(), h, w, t, wk.phi.data(), wk.psi.data());
  transpose(wk.scratch.data(), img, h, w);
}

// Smooths one 8-bit channel in place: p addresses sample (0, 0), samples are
// `step` bytes apart in a row and rows `rowBytes` apart.
void smoothChannel(u8 *p, int w, int h, size_t rowBytes, int step, const SmootherTables &t, Work &wk) {
  double *a = wk.first.data(), *b = wk.second.data();
  for (int y = 0; y < h; ++y) {
    const u8 *s = p + y * rowBytes;
    for (int x = 0; x < w; ++x) a[static_cast<size_t>(y) * w + x] = s[static_cast<size_t>(x) * step];
  }
  std::copy(wk.first.begin(), wk.first.end(), wk.second.begin());
  rowsPass(a, w, h, t, wk);  // rows, then columns
  columnsPass(a, w, h, t, wk.phi.data(), wk.psi.data());
  columnsPass(b, w, h, t, wk.phi.data(), wk.psi.data());  // columns, then rows
  rowsPass(b, w, h, t, wk);
  for (int y = 0; y < h; ++y) {
    u8 *d = p + y * rowBytes;
    for (int x = 0; x < w; ++x) {
      const size_t i = static_cast<size_t>(y) * w + x;
      const double v = (a[i] + b[i]) * 0.5;
      d[static_cast<size_t>(x) * step] = static_cast<u8>(v >= 255.0 ? 255 : (v <= 0.0 ? 0 : static_cast<int>(v)));
    }
  }
}

// Smooths `channels` interleaved channels (each `step` bytes apart) in place.
int smooth(double sigma, double lambda, u8 *p, int w, int h, size_t rowBytes, int step, int channels) {
  SmootherTables t;
  if (!makeTables(sigma, lambda, t)) return ERR_INVALID_PARAM;
  try {
    Work wk(static_cast<size_t>(w) * static_cast<size_t>(h), static_cast<size_t>(std::max(w, h)));
    for (int c = 0; c < channels; ++c) smoothChannel(p + c, w, h, rowBytes, step, t, wk);
  } catch (const std::bad_alloc &) {
    return ERR_OUT_OF_MEMORY;
  }
  return 0;
}

// Spatial decay used with a given photometric sigma.
inline double decayFor(double sigma) { return 0.001 * sigma; }

}  // namespace

int ApplyBiExponentialEdgePreservingSmoother(double sigma, double lambda, unsigned char *data, int width,
                                             int height, int stride) {
  if (!zorv::validBgra(data, width, height, stride)) return ERR_INVALID_PARAM;
  return smooth(sigma, lambda, data, width, height, static_cast<size_t>(stride), 4, 4);
}

int ApplyBiExponentialEdgePreservingSmootherOneChannel(double sigma, double lambda, unsigned char *plane,
                                                       int width, int height) {
  if (!zorv::validPlane(plane, width, height)) return ERR_INVALID_PARAM;
  return smooth(sigma, lambda, plane, width, height, static_cast<size_t>(width), 1, 1);
}

int f_TBilateralfilterOneChannel(unsigned char *data, int width, int height, int stride, double sigma) {
  if (!zorv::validBgra(data, width, height, stride) || sigma == 0.0) return ERR_INVALID_PARAM;
  SmootherTables probe;
  if (!makeTables(sigma, decayFor(sigma), probe)) return ERR_INVALID_PARAM;
  const size_t n = static_cast<size_t>(width) * static_cast<size_t>(height);
  try {
    std::vector<u8> Y(n);
    std::vector<int16_t> Cb(n), Cr(n);
    for (int y = 0; y < height; ++y) {
      const u8 *s = data + static_cast<size_t>(y) * stride;
      for (int x = 0; x < width; ++x, s += 4) {
        const size_t i = static_cast<size_t>(y) * width + x;
        int L, cb, cr;
        zorv::rgbToYCbCr(s[2], s[1], s[0], L, cb, cr);
        Y[i] = static_cast<u8>(L);
        Cb[i] = static_cast<int16_t>(cb);
        Cr[i] = static_cast<int16_t>(cr);
      }
    }
    const int st = ApplyBiExponentialEdgePreservingSmootherOneChannel(sigma, decayFor(sigma), Y.data(), width, height);
    if (st != 0) return st;
    for (int y = 0; y < height; ++y) {
      u8 *d = data + static_cast<size_t>(y) * stride;
      for (int x = 0; x < width; ++x, d += 4) {
        const size_t i = static_cast<size_t>(y) * width + x;
        int R, G, B;
        zorv::yCbCrToRgb(Y[i], Cb[i], Cr[i], R, G, B);
        d[0] = static_cast<u8>(B);
        d[1] = static_cast<u8>(G);
        d[2] = static_cast<u8>(R);
      }
    }
  } catch (const std::bad_alloc &) {
    return ERR_OUT_OF_MEMORY;
  }
  return 0;
}

void f_BilateralfilterOneChannel(unsigned char *data, int width, int height, int stride, double sigma) {
  (void)f_TBilateralfilterOneChannel(data, width, height, stride, sigma);
}

extern "C" {
ZORV_API int f_TBilateralfilter(unsigned char *data, int width, int height, int stride, double sigma) {
  if (data == nullptr || sigma == 0.0) return ERR_INVALID_PARAM;
  return ApplyBiExponentialEdgePreservingSmoother(sigma, decayFor(sigma), data, width, height, stride);
}
ZORV_API int f_QJ_ImgBase_Bilateralfilter_FourChannel(unsigned char *data, int width, int height, int stride,
                                                      double sigma) {
  return f_TBilateralfilter(data, width, height, stride, sigma);
}
}
