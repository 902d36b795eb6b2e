// AVX2 steps of the bi-exponential edge-preserving smoother: four lines per
// vector of doubles, with the operations of the plain steps in
// edge_preserving.cpp in the same order (no fused multiply-adds), so every
// sample comes out with the same bits. Neighbouring columns are contiguous and
// run where they lie; rows are first turned into the columns of a strip of
// eight rows, four by four.
#include "blur.h"

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>

namespace {

// Feedback weights for the differences d: range[min(trunc |d|, 255)].
ZORV_AVX2 inline __m256d weightOf(const double *range, __m256d d) {
  const __m256d mag = _mm256_min_pd(_mm256_andnot_pd(_mm256_set1_pd(-0.0), d), _mm256_set1_pd(255.0));
  const __m128i k = _mm256_cvttpd_epi32(mag);
  // Four loads beat a gather here.
  return _mm256_setr_pd(
      range[static_cast<uint32_t>(_mm_cvtsi128_si32(k))], range[static_cast<uint32_t>(_mm_extract_epi32(k, 1))],
      range[static_cast<uint32_t>(_mm_extract_epi32(k, 2))], range[static_cast<uint32_t>(_mm_extract_epi32(k, 3))]);
}

// (1 - w) * f + w * other.
ZORV_AVX2 inline __m256d mix(__m256d w, __m256d f, __m256d other) {
  return _mm256_add_pd(_mm256_mul_pd(_mm256_sub_pd(_mm256_set1_pd(1.0), w), f), _mm256_mul_pd(w, other));
}

ZORV_AVX2 int forward(const double *f, const double *prev, double *out, int n, const double *range) {
  int i = 0;
  for (; i + 4 <= n; i += 4) {
    const __m256d fv = _mm256_loadu_pd(f + i), pv = _mm256_loadu_pd(prev + i);
    _mm256_storeu_pd(out + i, mix(weightOf(range, _mm256_sub_pd(fv, pv)), fv, pv));
  }
  return i;
}

ZORV_AVX2 int backward(const double *f, double *psi, const double *phi, double *out, int n,
                       const zorv::SmootherTables &t) {
  const __m256d c1 = _mm256_set1_pd(t.c1), c2 = _mm256_set1_pd(t.c2);
  int i = 0;
  for (; i + 4 <= n; i += 4) {
    const __m256d fv = _mm256_loadu_pd(f + i), sv = _mm256_loadu_pd(psi + i);
    const __m256d s = mix(weightOf(t.range, _mm256_sub_pd(fv, sv)), fv, sv);
    _mm256_storeu_pd(psi + i, s);
    if (phi)
      _mm256_storeu_pd(
          out + i, _mm256_sub_pd(_mm256_mul_pd(_mm256_add_pd(_mm256_loadu_pd(phi + i), s), c1), _mm256_mul_pd(fv, c2)));
  }
  return i;
}

// The operator along the 4 * V lines of a strip (sample j of line i at
// strip[j * 4V + i]), in place; phi holds len * 4V values. The V recursions
// are independent, so their latencies overlap.
template <int V>
ZORV_AVX2 void stripLines(double *strip, int len, const zorv::SmootherTables &t, double *phi) {
  constexpr int L = 4 * V;
  __m256d run[V];
  for (int v = 0; v < V; ++v) {
    run[v] = _mm256_loadu_pd(strip + 4 * v);
    _mm256_storeu_pd(phi + 4 * v, run[v]);
  }
  for (int j = 1; j < len; ++j)
    for (int v = 0; v < V; ++v) {
      const __m256d fv = _mm256_loadu_pd(strip + j * L + 4 * v);
      run[v] = mix(weightOf(t.range, _mm256_sub_pd(fv, run[v])), fv, run[v]);
      _mm256_storeu_pd(phi + j * L + 4 * v, run[v]);
    }
  const __m256d c1 = _mm256_set1_pd(t.c1), c2 = _mm256_set1_pd(t.c2);
  auto merge = [&](double *f, __m256d fv, __m256d s, const double *p) __attribute__((target("avx2"))) {
    _mm256_storeu_pd(f, _mm256_sub_pd(_mm256_mul_pd(_mm256_add_pd(_mm256_loadu_pd(p), s), c1), _mm256_mul_pd(fv, c2)));
  };
  for (int v = 0; v < V; ++v) {
    double *f = strip + (len - 1) * L + 4 * v;
    run[v] = _mm256_loadu_pd(f);
    merge(f, run[v], run[v], phi + (len - 1) * L + 4 * v);
  }
  for (int j = len - 2; j >= 0; --j)
    for (int v = 0; v < V; ++v) {
      double *f = strip + j * L + 4 * v;
      const __m256d fv = _mm256_loadu_pd(f);
      run[v] = mix(weightOf(t.range, _mm256_sub_pd(fv, run[v])), fv, run[v]);
      merge(f, fv, run[v], phi + j * L + 4 * v);
    }
}

// Swaps rows and columns of the 4 x 4 block whose rows start at a, b, c, d
// (four values each) into the rows starting at o0..o3.
ZORV_AVX2 inline void transpose4(const double *a, const double *b, const double *c, const double *d, double *o0,
                                 double *o1, double *o2, double *o3) {
  const __m256d r0 = _mm256_loadu_pd(a), r1 = _mm256_loadu_pd(b), r2 = _mm256_loadu_pd(c), r3 = _mm256_loadu_pd(d);
  const __m256d t0 = _mm256_unpacklo_pd(r0, r1), t1 = _mm256_unpackhi_pd(r0, r1);
  const __m256d t2 = _mm256_unpacklo_pd(r2, r3), t3 = _mm256_unpackhi_pd(r2, r3);
  _mm256_storeu_pd(o0, _mm256_permute2f128_pd(t0, t2, 0x20));
  _mm256_storeu_pd(o1, _mm256_permute2f128_pd(t1, t3, 0x20));
  _mm256_storeu_pd(o2, _mm256_permute2f128_pd(t0, t2, 0x31));
  _mm256_storeu_pd(o3, _mm256_permute2f128_pd(t1, t3, 0x31));
}

// Copies L rows of w values (rows w apart) into the strip, sample j of row i
// at strip[j * L + i], or back when toStrip is false.
ZORV_AVX2 void stripCopy(double *rows, int w, int L, double *strip, bool toStrip) {
  int j = 0;
  for (; j + 4 <= w; j += 4)
    for (int i = 0; i < L; i += 4) {
      double *r[4], *s[4];
      for (int k = 0; k < 4; ++k) {
        r[k] = rows + static_cast<size_t>(i + k) * w + j;
        s[k] = strip + static_cast<size_t>(j + k) * L + i;
      }
      if (toStrip)
        transpose4(r[0], r[1], r[2], r[3], s[0], s[1], s[2], s[3]);
      else
        transpose4(s[0], s[1], s[2], s[3], r[0], r[1], r[2], r[3]);
    }
  for (; j < w; ++j)
    for (int i = 0; i < L; ++i) {
      double &v = rows[static_cast<size_t>(i) * w + j], &s = strip[static_cast<size_t>(j) * L + i];
      if (toStrip)
        s = v;
      else
        v = s;
    }
}

// The operator along rows y0.. of L = 4V rows each, while L rows are left.
template <int V>
int stripsOf(double *rows, int w, int y0, int count, const zorv::SmootherTables &t, double *phi, double *strip) {
  constexpr int L = 4 * V;
  for (; y0 + L <= count; y0 += L) {
    double *r = rows + static_cast<size_t>(y0) * w;
    stripCopy(r, w, L, strip, true);
    stripLines<V>(strip, w, t, phi);
    stripCopy(r, w, L, strip, false);
  }
  return y0;
}

// With samples four bytes apart a vector spans 16 bytes from the channel's
// byte of the first pixel, which passes the row's last byte for the last
// pixels unless one more pixel follows; so the vectors stop one pixel early.
inline int vectorEnd(int step, int w) { return step == 4 ? w - 1 : w; }

ZORV_AVX2 int loadRow(const unsigned char *src, int step, int w, double *a, double *b) {
  const int end = vectorEnd(step, w);
  int x = 0;
  for (; x + 4 <= end; x += 4) {
    __m128i v;
    if (step == 4)
      v = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i *>(src + 4 * x)), _mm_set1_epi32(0xFF));
    else
      v = _mm_cvtepu8_epi32(_mm_loadu_si32(src + x));
    const __m256d d = _mm256_cvtepi32_pd(v);
    _mm256_storeu_pd(a + x, d);
    _mm256_storeu_pd(b + x, d);
  }
  return x;
}

ZORV_AVX2 int storeRow(const double *a, const double *b, unsigned char *dst, int step, int w) {
  const int end = vectorEnd(step, w);
  int x = 0;
  for (; x + 4 <= end; x += 4) {
    const __m256d v = _mm256_mul_pd(_mm256_add_pd(_mm256_loadu_pd(a + x), _mm256_loadu_pd(b + x)), _mm256_set1_pd(0.5));
    // At or above 255: 255; at or below 0: 0; else truncated.
    const __m128i q = _mm256_cvttpd_epi32(_mm256_max_pd(_mm256_min_pd(v, _mm256_set1_pd(255.0)), _mm256_setzero_pd()));
    if (step == 4) {
      __m128i *d = reinterpret_cast<__m128i *>(dst + 4 * x);
      const __m128i keep = _mm_set1_epi32(static_cast<int>(0xFFFFFF00u));
      _mm_storeu_si128(d, _mm_or_si128(_mm_and_si128(_mm_loadu_si128(d), keep), q));
    } else {
      const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(q, q), _mm_setzero_si128());
      _mm_storeu_si32(dst + x, bytes);
    }
  }
  return x;
}

}  // namespace

namespace zorv {

int smootherForwardAvx2(const double *f, const double *prev, double *out, int n, const SmootherTables &t) {
  return forward(f, prev, out, n, t.range);
}

int smootherBackwardAvx2(const double *f, double *psi, const double *phi, double *out, int n, const SmootherTables &t) {
  return backward(f, psi, phi, out, n, t);
}

int smootherLoadAvx2(const unsigned char *src, int step, int w, double *a, double *b) {
  return loadRow(src, step, w, a, b);
}

int smootherStoreAvx2(const double *a, const double *b, unsigned char *dst, int step, int w) {
  return storeRow(a, b, dst, step, w);
}

int smootherRowsAvx2(double *rows, int w, int count, const SmootherTables &t, double *phi, double *strip) {
  const int y = stripsOf<kStripVectors>(rows, w, 0, count, t, phi, strip);
  return stripsOf<1>(rows, w, y, count, t, phi, strip);
}

}  // namespace zorv

#else  // no AVX2 here: the level never reaches Avx2, so nothing calls these

namespace zorv {
int smootherForwardAvx2(const double *, const double *, double *, int, const SmootherTables &) { return 0; }
int smootherBackwardAvx2(const double *, double *, const double *, double *, int, const SmootherTables &) { return 0; }
int smootherLoadAvx2(const unsigned char *src, int step, int w, double *a, double *b) {
  return loadRow(src, step, w, a, b);
}

int smootherStoreAvx2(const double *a, const double *b, unsigned char *dst, int step, int w) {
  return storeRow(a, b, dst, step, w);
}

int smootherRowsAvx2(double *, int, int, const SmootherTables &, double *, double *) { return 0; }
}  // namespace zorv

#endif
