// Bi-exponential edge-preserving smoother. Along a row or column, a forward
// and a backward first-order recursive filter run with a feedback weight that
// falls with the photometric difference between neighbours; the two are
// merged so that the result is symmetric. Applying that operator to rows then
// columns, and to columns then rows, and averaging the two removes the bias of
// the axis order. Exposed as a stand-in for a bilateral filter, with the
// spatial decay derived from the photometric sigma.
//
// Two forms give the same bits. The plain one (the scalar level) holds two
// whole-image planes of doubles and runs each pass over a whole plane. The
// banded one (the vector levels) works down the image in bands of rows that
// stay in cache: a column recursion entering a band from above carries on from
// the last row of the band before, and one entering it from below starts from
// the value it had there, which a first sweep up the image recorded at every
// band edge. It reads each row more than once but needs only a few rows of
// doubles besides the recorded edges, where the plain form streams two planes
// of eight bytes a sample through memory for every pass.
#include "blur.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace {

using u8 = unsigned char;
using zorv::SmootherTables;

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
inline double weight(const SmootherTables &t, double d) { return t.range[d >= 255.0 ? 255 : static_cast<int>(d)]; }

// Working images, left uninitialised: every value is written before it is read.
// Every element is written before it is read, so the planes are not zeroed.
struct Work {
  std::unique_ptr<double[]> first, second, phi;
  Work(size_t n, size_t phiSize)
      : first(std::make_unique_for_overwrite<double[]>(n)),
        second(std::make_unique_for_overwrite<double[]>(n)),
        phi(std::make_unique_for_overwrite<double[]>(phiSize)) {}
};

// Lines processed side by side: many columns at once (contiguous, so the
// steps vectorise), a few rows at once (independent recursions hide each
// other's latency).
constexpr int kColumnGroup = 64, kRowGroup = 8;

// The symmetric operator on `count` independent lines of img, in place. Sample
// j of line s is img[s * lineStep + j * sampleStep], j < len. phi holds
// len * group values.
void linesPass(double *img, int count, size_t lineStep, int len, size_t sampleStep, int group, const SmootherTables &t,
               double *phi) {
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

// ---- banded form ---------------------------------------------------------------

// Rows per band, and columns per piece of a band that the column recursions
// take at a time (so that a piece's rows stay in the level-2 cache).
constexpr int kBandRows = 32, kPieceColumns = 512;

// Plain steps of the recursions over lines from..n-1 (see blur.h).
void forwardPlain(const double *f, const double *prev, double *out, int from, int n, const SmootherTables &t) {
  for (int i = from; i < n; ++i) {
    const double wt = weight(t, std::fabs(f[i] - prev[i]));
    out[i] = (1.0 - wt) * f[i] + wt * prev[i];
  }
}
void backwardPlain(const double *f, double *psi, const double *phi, double *out, int from, int n,
                   const SmootherTables &t) {
  for (int i = from; i < n; ++i) {
    const double fi = f[i];
    const double wt = weight(t, std::fabs(fi - psi[i]));
    psi[i] = (1.0 - wt) * fi + wt * psi[i];
    if (phi) out[i] = (phi[i] + psi[i]) * t.c1 - fi * t.c2;
  }
}

// The steps at the run-time level: AVX2 for the lines it takes, plain for the rest.
struct Steps {
  bool avx2 = zorv::simd::atLeast(zorv::simd::Level::Avx2);
  void forward(const double *f, const double *prev, double *out, int n, const SmootherTables &t) const {
    forwardPlain(f, prev, out, avx2 ? zorv::smootherForwardAvx2(f, prev, out, n, t) : 0, n, t);
  }
  void backward(const double *f, double *psi, const double *phi, double *out, int n, const SmootherTables &t) const {
    backwardPlain(f, psi, phi, out, avx2 ? zorv::smootherBackwardAvx2(f, psi, phi, out, n, t) : 0, n, t);
  }
  // Row r of a band from the channel into a and b; a row of the average back.
  void load(const u8 *src, int step, int w, double *a, double *b) const {
    for (int x = avx2 ? zorv::smootherLoadAvx2(src, step, w, a, b) : 0; x < w; ++x)
      a[x] = b[x] = src[static_cast<size_t>(x) * step];
  }
  void store(const double *a, const double *b, u8 *dst, int step, int w) const {
    for (int x = avx2 ? zorv::smootherStoreAvx2(a, b, dst, step, w) : 0; x < w; ++x) {
      const double v = (a[x] + b[x]) * 0.5;
      dst[static_cast<size_t>(x) * step] = static_cast<u8>(v >= 255.0 ? 255 : (v <= 0.0 ? 0 : static_cast<int>(v)));
    }
  }
  // The operator along count rows of w values in place.
  void rows(double *r, int w, int count, const SmootherTables &t, double *phi, double *strip) const {
    const int done = avx2 ? zorv::smootherRowsAvx2(r, w, count, t, phi, strip) : 0;
    linesPass(r + static_cast<size_t>(done) * w, count - done, static_cast<size_t>(w), w, 1, kRowGroup, t, phi);
  }
};

// Working memory of the banded form, left uninitialised (every value is
// written before it is read): the recorded column values at the band edges
// of both axis orders, three band buffers, and rows of carried values.
struct BandWork {
  int w, h, bands;
  std::unique_ptr<double[]> edgesA, edgesB, bandA, bandB, bandPhi, carryA, carryB, psiA, psiB, rowPhi, strip;
  BandWork(int width, int height)
      : w(width),
        h(height),
        bands((height + kBandRows - 1) / kBandRows),
        edgesA(make(static_cast<size_t>(bands - 1) * w)),
        edgesB(make(static_cast<size_t>(bands - 1) * w)),
        bandA(make(static_cast<size_t>(kBandRows) * w)),
        bandB(make(static_cast<size_t>(kBandRows) * w)),
        bandPhi(make(static_cast<size_t>(kBandRows) * w)),
        carryA(make(w)),
        carryB(make(w)),
        psiA(make(w)),
        psiB(make(w)),
        rowPhi(make(static_cast<size_t>(std::max(kRowGroup, zorv::kSmootherStripRows)) * w)),
        strip(make(static_cast<size_t>(zorv::kSmootherStripRows) * w)) {}
  static std::unique_ptr<double[]> make(size_t n) { return std::make_unique_for_overwrite<double[]>(n ? n : 1); }
  // Recorded value of the column recursion at the first row of band k (k >= 1).
  double *edgeA(int k) const { return edgesA.get() + static_cast<size_t>(k - 1) * w; }
  double *edgeB(int k) const { return edgesB.get() + static_cast<size_t>(k - 1) * w; }
};

// Smooths one 8-bit channel in place by bands (see the top of the file): p
// addresses sample (0, 0), samples are `step` bytes apart in a row and rows
// `rowBytes` apart.
void smoothChannelBanded(u8 *p, size_t rowBytes, int step, const SmootherTables &t, BandWork &wk, const Steps &st) {
  const int w = wk.w, h = wk.h;
  auto row = [w](auto *band, int r) { return band + static_cast<size_t>(r) * w; };
  // Rows y0 .. y0+n-1 of the channel into both band buffers.
  auto load = [&](int y0, int n, double *a, double *b) {
    for (int r = 0; r < n; ++r) st.load(p + static_cast<size_t>(y0 + r) * rowBytes, step, w, row(a, r), row(b, r));
  };
  // The backward column recursion of rows y1-1 .. y0 of a band over the rows
  // in `band` (row r is image row y0 + r), carried in psi from the band
  // below, recording its value at band edges.
  auto recordEdges = [&](const double *band, int y0, int y1, double *psi, double *(BandWork::*edge)(int) const) {
    for (int y = y1 - 1; y >= y0; --y) {
      const double *f = row(band, y - y0);
      if (y == h - 1)
        std::copy(f, f + w, psi);
      else
        st.backward(f, psi, nullptr, nullptr, w, t);
      if (y > 0 && y % kBandRows == 0) std::copy(psi, psi + w, (wk.*edge)(y / kBandRows));
    }
  };
  // The column operator over the rows of one band in place: the forward
  // recursion carried on from `carry` (the last row of the band before), the
  // backward one from the recorded edge below (or the last image row).
  auto columnsOfBand = [&](double *band, int k, int y0, int n, double *carry, double *(BandWork::*edge)(int) const) {
    double *phi = wk.bandPhi.get();
    for (int x0 = 0; x0 < w; x0 += kPieceColumns) {
      const int m = std::min(kPieceColumns, w - x0);
      for (int r = 0; r < n; ++r) {
        const double *f = row(band, r) + x0;
        double *q = row(phi, r) + x0;
        if (y0 + r == 0)
          std::copy(f, f + m, q);
        else
          st.forward(f, r == 0 ? carry + x0 : row(phi, r - 1) + x0, q, m, t);
      }
      std::copy(row(phi, n - 1) + x0, row(phi, n - 1) + x0 + m, carry + x0);
      double *s = wk.psiA.get() + x0;
      for (int r = n - 1; r >= 0; --r) {
        double *f = row(band, r) + x0;
        const double *q = row(phi, r) + x0;
        if (y0 + r == h - 1) {
          for (int i = 0; i < m; ++i) {
            s[i] = f[i];
            f[i] = (q[i] + s[i]) * t.c1 - f[i] * t.c2;
          }
        } else {
          if (r == n - 1) std::copy((wk.*edge)(k + 1) + x0, (wk.*edge)(k + 1) + x0 + m, s);
          st.backward(f, s, q, f, m, t);
        }
      }
    }
  };
  double *a = wk.bandA.get(), *b = wk.bandB.get();
  // First sweep, up the image: rows then columns (order A) and columns of
  // the input (order B), recording both backward column recursions at the
  // band edges.
  for (int k = wk.bands - 1; k >= 0; --k) {
    const int y0 = k * kBandRows, y1 = std::min(h, y0 + kBandRows), n = y1 - y0;
    load(y0, n, a, b);
    st.rows(a, w, n, t, wk.rowPhi.get(), wk.strip.get());
    recordEdges(a, y0, y1, wk.psiA.get(), &BandWork::edgeA);
    recordEdges(b, y0, y1, wk.psiB.get(), &BandWork::edgeB);
  }
  // Second sweep, down the image: both orders band by band, then the average.
  for (int k = 0; k < wk.bands; ++k) {
    const int y0 = k * kBandRows, y1 = std::min(h, y0 + kBandRows), n = y1 - y0;
    load(y0, n, a, b);
    st.rows(a, w, n, t, wk.rowPhi.get(), wk.strip.get());  // A: rows, then columns
    columnsOfBand(a, k, y0, n, wk.carryA.get(), &BandWork::edgeA);
    columnsOfBand(b, k, y0, n, wk.carryB.get(), &BandWork::edgeB);  // B: columns, then rows
    st.rows(b, w, n, t, wk.rowPhi.get(), wk.strip.get());
    for (int r = 0; r < n; ++r) st.store(row(a, r), row(b, r), p + static_cast<size_t>(y0 + r) * rowBytes, step, w);
  }
}

// Smooths `channels` interleaved channels (each `step` bytes apart) in place:
// the plain form at the scalar level, the banded one above it.
int smooth(double sigma, double lambda, u8 *p, int w, int h, size_t rowBytes, int step, int channels) {
  SmootherTables t;
  if (!makeTables(sigma, lambda, t)) return ERR_INVALID_PARAM;
  if (!zorv::simd::atLeast(zorv::simd::Level::Sse2)) {
    Work wk(static_cast<size_t>(w) * static_cast<size_t>(h),
            std::max(static_cast<size_t>(h) * kColumnGroup, static_cast<size_t>(w) * kRowGroup));
    for (int c = 0; c < channels; ++c) smoothChannel(p + c, w, h, rowBytes, step, t, wk);
    return 0;
  }
  BandWork wk(w, h);
  const Steps st;
  for (int c = 0; c < channels; ++c) smoothChannelBanded(p + c, rowBytes, step, t, wk, st);
  return 0;
}

// Spatial decay used with a given photometric sigma.
inline double decayFor(double sigma) { return 0.001 * sigma; }

}  // namespace

int ApplyBiExponentialEdgePreservingSmoother(double sigma, double lambda, unsigned char *data, int width, int height,
                                             int stride) {
  if (!zorv::bgraView(data, width, height, stride).valid()) return ERR_INVALID_PARAM;
  return smooth(sigma, lambda, data, width, height, static_cast<size_t>(stride), 4, 4);
}

int ApplyBiExponentialEdgePreservingSmootherOneChannel(double sigma, double lambda, unsigned char *plane, int width,
                                                       int height) {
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
