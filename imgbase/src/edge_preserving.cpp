// Bi-exponential edge-preserving smoother. Along a row or column, a forward
// and a backward first-order recursive filter run with a feedback weight that
// falls with the photometric difference between neighbours; the two are
// merged so that the result is symmetric. Applying that operator to rows then
// columns, and to columns then rows, and averaging the two removes the bias of
// the axis order. Exposed as a stand-in for a bilateral filter, with the
// spatial decay derived from the photometric sigma.
#include "blur.h"

#include <algorithm>
#include <cmath>
#include <memory>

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

// Feedback weight for the difference d >= 0 between neighbours. The second
// operator of an axis order runs on non-integer samples; differences of 255
// or more use the table's last entry, so no sample can index past it.
inline double weight(const SmootherTables &t, double d) {
  return t.range[d >= 255.0 ? 255 : static_cast<int>(d)];
}

// Working images, left uninitialised: every value is written before it is read.
// Every element is written before it is read, so the planes are not zeroed.
struct Work {
  std::unique_ptr<double[]> first, second, phi;
  Work(size_t n, size_t phiSize)
      : first(std::make_unique_for_overwrite<double[]>(n)), second(std::make_unique_for_overwrite<double[]>(n)),
        phi(std::make_unique_for_overwrite<double[]>(phiSize)) {}
};

// Lines processed side by side: many columns at once (contiguous, so the
// steps vectorise), a few rows at once (independent recursions hide each
// other's latency).
constexpr int kColumnGroup = 64, kRowGroup = 8;

// The symmetric operator on `count` independent lines of img, in place. Sample
// j of line s is img[s * lineStep + j * sampleStep], j < len. phi holds
// len * group values.
void linesPass(double *img, int count, size_t lineStep, int len, size_t sampleStep, int group,
               const SmootherTables &t, double *phi) {
  double psi[kColumnGroup];
  for (int s0 = 0; s0 < count; s0 += group) {
    const int g = std::min(group, count - s0);
    double *base = img + s0 * lineStep;
    auto at = [&](int j, int i) -> double & { return base[i * lineStep + j * sampleStep]; };
    // Forward recursion.
    for (int i = 0; i < g; ++i) phi[i] = at(0, i);
    for (int j = 1; j < len; ++j) {
      const double *p = phi + static_cast<size_t>(j - 1) * group;
      double *q = phi + static_cast<size_t>(j) * group;
      for (int i = 0; i < g; ++i) {
        const double f = at(j, i);
        const double wt = weight(t, std::fabs(f - p[i]));
        q[i] = (1.0 - wt) * f + wt * p[i];
      }
    }
    // Backward recursion, merged with the forward one as it goes.
    for (int i = 0; i < g; ++i) {
      double &f = at(len - 1, i);
      psi[i] = f;
      f = (phi[static_cast<size_t>(len - 1) * group + i] + psi[i]) * t.c1 - f * t.c2;
    }
    for (int j = len - 2; j >= 0; --j) {
      const double *p = phi + static_cast<size_t>(j) * group;
      for (int i = 0; i < g; ++i) {
        double &f = at(j, i);
        const double wt = weight(t, std::fabs(f - psi[i]));
        psi[i] = (1.0 - wt) * f + wt * psi[i];
        f = (p[i] + psi[i]) * t.c1 - f * t.c2;
      }
    }
  }
}

void columnsPass(double *img, int w, int h, const SmootherTables &t, Work &wk) {
  linesPass(img, w, 1, h, static_cast<size_t>(w), kColumnGroup, t, wk.phi.get());
}
void rowsPass(double *img, int w, int h, const SmootherTables &t, Work &wk) {
  linesPass(img, h, static_cast<size_t>(w), w, 1, kRowGroup, t, wk.phi.get());
}

// Smooths one 8-bit channel in place: p addresses sample (0, 0), samples are
// `step` bytes apart in a row and rows `rowBytes` apart.
void smoothChannel(u8 *p, int w, int h, size_t rowBytes, int step, const SmootherTables &t, Work &wk) {
  double *a = wk.first.get(), *b = wk.second.get();
  for (int y = 0; y < h; ++y) {
    const u8 *s = p + y * rowBytes;
    for (int x = 0; x < w; ++x) a[static_cast<size_t>(y) * w + x] = s[static_cast<size_t>(x) * step];
  }
  std::copy(a, a + static_cast<size_t>(w) * h, b);
  rowsPass(a, w, h, t, wk);  // rows, then columns
  columnsPass(a, w, h, t, wk);
  columnsPass(b, w, h, t, wk);  // columns, then rows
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
  Work wk(static_cast<size_t>(w) * static_cast<size_t>(h),
          std::max(static_cast<size_t>(h) * kColumnGroup, static_cast<size_t>(w) * kRowGroup));
  for (int c = 0; c < channels; ++c) smoothChannel(p + c, w, h, rowBytes, step, t, wk);
  return 0;
}

// Spatial decay used with a given photometric sigma.
inline double decayFor(double sigma) { return 0.001 * sigma; }

}  // namespace

int ApplyBiExponentialEdgePreservingSmoother(double sigma, double lambda, unsigned char *data, int width,
                                             int height, int stride) {
  if (!zorv::bgraView(data, width, height, stride).valid()) return ERR_INVALID_PARAM;
  return smooth(sigma, lambda, data, width, height, static_cast<size_t>(stride), 4, 4);
}

int ApplyBiExponentialEdgePreservingSmootherOneChannel(double sigma, double lambda, unsigned char *plane,
                                                       int width, int height) {
  if (!zorv::planeView(plane, width, height).valid()) return ERR_INVALID_PARAM;
  return smooth(sigma, lambda, plane, width, height, static_cast<size_t>(width), 1, 1);
}

int f_TBilateralfilterOneChannel(unsigned char *data, int width, int height, int stride, double sigma) {
  if (!zorv::bgraView(data, width, height, stride).valid() || sigma == 0.0) return ERR_INVALID_PARAM;
  SmootherTables probe;
  if (!makeTables(sigma, decayFor(sigma), probe)) return ERR_INVALID_PARAM;
  return zorv::filterLuma(data, width, height, stride, [sigma, width, height](u8 *Y) {
    return ApplyBiExponentialEdgePreservingSmootherOneChannel(sigma, decayFor(sigma), Y, width, height);
  });
}

void f_BilateralfilterOneChannel(unsigned char *data, int width, int height, int stride, double sigma) {
  (void)f_TBilateralfilterOneChannel(data, width, height, stride, sigma);
}

extern "C" {
ZORV_API int f_TBilateralfilter(unsigned char *data, int width, int height, int stride, double sigma) {
  if (data == nullptr || sigma == 0.0) return ERR_INVALID_PARAM;
  return zorv::guarded(
      [&] { return ApplyBiExponentialEdgePreservingSmoother(sigma, decayFor(sigma), data, width, height, stride); });
}
ZORV_API int f_QJ_ImgBase_Bilateralfilter_FourChannel(unsigned char *data, int width, int height, int stride,
                                                      double sigma) {
  return f_TBilateralfilter(data, width, height, stride, sigma);
}
}
