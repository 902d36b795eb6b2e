// Four-tap resampling of BGRA buffers: a separable filter with the 10-bit
// Lanczos weight table, first along rows (horizontal pass) and then along
// columns (vertical pass). Output index i of an axis of length dst reads around
// source index i * src / dst, with phase (i * src * 64 / dst) mod 64; taps
// outside the source repeat its border samples. Each pass rounds with +512,
// shifts right by 10 and limits to 0..255, so phase 0 reproduces the source
// sample exactly and a same-size resample is a copy.
//
// The horizontal pass is run at most once per source row, into a ring of four
// filtered rows that the vertical pass combines; rows whose weight is zero are
// never filtered.
#include "geometry.h"

#include <cstdint>
#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

using zorv::kResampleWeights;

// One axis of the map: for output index i the first tap t[i] - 1 (before
// clamping) and the phase.
struct Axis {
  std::vector<int> first;
  std::vector<uint8_t> phase;
};

Axis buildAxis(int srcLen, int dstLen) {
  Axis a;
  a.first.resize(dstLen);
  a.phase.resize(dstLen);
  for (int i = 0; i < dstLen; ++i) {
    const int64_t num = static_cast<int64_t>(i) * srcLen;
    a.first[i] = static_cast<int>(num / dstLen) - 1;
    // (num * 64 / dstLen) mod 64, without forming num * 64.
    a.phase[i] = static_cast<uint8_t>((num % dstLen) * 64 / dstLen);
  }
  return a;
}

inline int clampIndex(int v, int last) { return v < 0 ? 0 : (v > last ? last : v); }

// Two 16-bit weights packed as the multiplier pair of a 16-bit multiply-add.
inline int32_t packPair(int lo, int hi) {
  return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint16_t>(lo)) |
                              (static_cast<uint32_t>(static_cast<uint16_t>(hi)) << 16));
}

inline uint8_t rounded(int sum) { return static_cast<uint8_t>(zorv::saturateByte((sum + 512) >> 10)); }

// Column taps prepared once per call.
struct ColumnTaps {
  const Axis *axis;
  std::vector<int32_t> w01, w23;     // packed weight pairs per output column
  int innerBegin = 0, innerEnd = 0;  // columns whose four taps all lie inside the row
};

ColumnTaps prepareColumns(const Axis &cols, int srcW) {
  ColumnTaps c;
  c.axis = &cols;
  const int n = static_cast<int>(cols.first.size());
  c.w01.resize(n);
  c.w23.resize(n);
  for (int x = 0; x < n; ++x) {
    const int p = cols.phase[x];
    c.w01[x] = packPair(kResampleWeights[0][p], kResampleWeights[1][p]);
    c.w23[x] = packPair(kResampleWeights[2][p], kResampleWeights[3][p]);
  }
  // first[] is non-decreasing, so the inner columns form one range.
  int b = 0;
  while (b < n && cols.first[b] < 0) ++b;
  int e = b;
  while (e < n && cols.first[e] + 3 <= srcW - 1) ++e;
  c.innerBegin = b;
  c.innerEnd = e;
  return c;
}

// One output pixel of the horizontal pass with clamped taps.
void filterPixelClamped(const uint8_t *row, int srcW, int first, int phase, uint8_t *out) {
  int idx[4];
  for (int k = 0; k < 4; ++k) idx[k] = clampIndex(first + k, srcW - 1) * 4;
  for (int ch = 0; ch < 4; ++ch) {
    int s = 0;
    for (int k = 0; k < 4; ++k) s += kResampleWeights[k][phase] * row[idx[k] + ch];
    out[ch] = rounded(s);
  }
}

#if defined(__SSE2__)
// Four channels of one output pixel from the 16 bytes of its four source
// pixels: (w0 p0 + w1 p1) + (w2 p2 + w3 p3), rounded and shifted.
inline __m128i filterPixelSse(const uint8_t *p, int32_t w01, int32_t w23) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
  const __m128i shifted = _mm_srli_si128(v, 4);
  const __m128i p01 = _mm_unpacklo_epi8(_mm_unpacklo_epi8(v, shifted), zero);  // (p0c, p1c) pairs
  const __m128i p23 = _mm_unpacklo_epi8(_mm_unpackhi_epi8(v, shifted), zero);  // (p2c, p3c) pairs
  const __m128i s = _mm_add_epi32(_mm_madd_epi16(p01, _mm_set1_epi32(w01)), _mm_madd_epi16(p23, _mm_set1_epi32(w23)));
  return _mm_srai_epi32(_mm_add_epi32(s, _mm_set1_epi32(512)), 10);
}
#endif

// Horizontal pass over one source row into dstW filtered pixels.
// At the scalar level every pixel takes the clamped form (clamping changes
// nothing inside the row).
void filterRow(const uint8_t *row, int srcW, const ColumnTaps &c, uint8_t *out, bool sse2) {
  const Axis &a = *c.axis;
  const int dstW = static_cast<int>(a.first.size());
  int x = 0;
  for (; x < c.innerBegin; ++x) filterPixelClamped(row, srcW, a.first[x], a.phase[x], out + 4 * x);
#if defined(__SSE2__)
  for (; sse2 && x + 4 <= c.innerEnd; x += 4) {
    const __m128i r0 = filterPixelSse(row + 4 * a.first[x], c.w01[x], c.w23[x]);
    const __m128i r1 = filterPixelSse(row + 4 * a.first[x + 1], c.w01[x + 1], c.w23[x + 1]);
    const __m128i r2 = filterPixelSse(row + 4 * a.first[x + 2], c.w01[x + 2], c.w23[x + 2]);
    const __m128i r3 = filterPixelSse(row + 4 * a.first[x + 3], c.w01[x + 3], c.w23[x + 3]);
    const __m128i packed = _mm_packus_epi16(_mm_packs_epi32(r0, r1), _mm_packs_epi32(r2, r3));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out + 4 * x), packed);
  }
#else
  (void)sse2;
#endif
  for (; x < dstW; ++x) filterPixelClamped(row, srcW, a.first[x], a.phase[x], out + 4 * x);
}

// Vertical pass: one output row from four filtered rows with the weights of
// one phase.
void combineRows(const uint8_t *const rows[4], int phase, uint8_t *out, size_t bytes, bool sse2) {
  const int w0 = kResampleWeights[0][phase], w1 = kResampleWeights[1][phase];
  const int w2 = kResampleWeights[2][phase], w3 = kResampleWeights[3][phase];
  if (w0 == 0 && w2 == 0 && w3 == 0) {  // phase 0: the row itself
    std::memcpy(out, rows[1], bytes);
    return;
  }
  size_t i = 0;
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128(), bias = _mm_set1_epi32(512);
  const __m128i m01 = _mm_set1_epi32(packPair(w0, w1)), m23 = _mm_set1_epi32(packPair(w2, w3));
  auto quarter = [&](__m128i ab, __m128i cd) {
    const __m128i s = _mm_add_epi32(_mm_madd_epi16(ab, m01), _mm_madd_epi16(cd, m23));
    return _mm_srai_epi32(_mm_add_epi32(s, bias), 10);
  };
  for (; sse2 && i + 16 <= bytes; i += 16) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(rows[0] + i));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(rows[1] + i));
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i *>(rows[2] + i));
    const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i *>(rows[3] + i));
    const __m128i abLo = _mm_unpacklo_epi8(a, b), abHi = _mm_unpackhi_epi8(a, b);
    const __m128i cdLo = _mm_unpacklo_epi8(c, d), cdHi = _mm_unpackhi_epi8(c, d);
    const __m128i s0 = quarter(_mm_unpacklo_epi8(abLo, zero), _mm_unpacklo_epi8(cdLo, zero));
    const __m128i s1 = quarter(_mm_unpackhi_epi8(abLo, zero), _mm_unpackhi_epi8(cdLo, zero));
    const __m128i s2 = quarter(_mm_unpacklo_epi8(abHi, zero), _mm_unpacklo_epi8(cdHi, zero));
    const __m128i s3 = quarter(_mm_unpackhi_epi8(abHi, zero), _mm_unpackhi_epi8(cdHi, zero));
    const __m128i packed = _mm_packus_epi16(_mm_packs_epi32(s0, s1), _mm_packs_epi32(s2, s3));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out + i), packed);
  }
#else
  (void)sse2;
#endif
  for (; i < bytes; ++i) out[i] = rounded(w0 * rows[0][i] + w1 * rows[1][i] + w2 * rows[2][i] + w3 * rows[3][i]);
}

}  // namespace

int f_TZoom(const unsigned char *src, int srcWidth, int srcHeight, int srcStride, unsigned char *dst, int dstWidth,
            int dstHeight, int dstStride) {
  if (!zorv::bgraView(src, srcWidth, srcHeight, srcStride).valid() ||
      !zorv::bgraView(dst, dstWidth, dstHeight, dstStride).valid())
    return ERR_INVALID_PARAM;
  const bool sse2 = zorv::simd::atLeast(zorv::simd::Level::Sse2);
  const Axis cols = buildAxis(srcWidth, dstWidth);
  const Axis rows = buildAxis(srcHeight, dstHeight);
  const ColumnTaps taps = prepareColumns(cols, srcWidth);
  const size_t rowBytes = static_cast<size_t>(dstWidth) * 4;
  // Filtered source row r lives in slot r mod 4: the taps of one output row
  // are four consecutive source rows (repeated at the borders), so they
  // never compete for a slot. Zero-initialised, so a zero-weight tap that
  // reads a slot not yet filled multiplies defined bytes.
  std::vector<uint8_t> ring(4 * rowBytes);
  int held[4] = {-1, -1, -1, -1};
  for (int y = 0; y < dstHeight; ++y) {
    const int phase = rows.phase[y];
    const uint8_t *tapRows[4];
    for (int k = 0; k < 4; ++k) {
      const int r = clampIndex(rows.first[y] + k, srcHeight - 1);
      const int slot = r & 3;
      uint8_t *buf = ring.data() + slot * rowBytes;
      if (kResampleWeights[k][phase] != 0 && held[slot] != r) {
        filterRow(src + static_cast<size_t>(r) * srcStride, srcWidth, taps, buf, sse2);
        held[slot] = r;
      }
      tapRows[k] = buf;
    }
    combineRows(tapRows, phase, dst + static_cast<size_t>(y) * dstStride, rowBytes, sse2);
  }
  return 0;
}

int f_TResample(const unsigned char *src, int srcWidth, int srcHeight, int srcStride, unsigned char *dst, int dstWidth,
                int dstHeight, int dstStride) {
  return f_TZoom(src, srcWidth, srcHeight, srcStride, dst, dstWidth, dstHeight, dstStride);
}

extern "C" ZORV_API int f_QJ_ImgBase_ResampleSSE(const unsigned char *src, int srcWidth, int srcHeight, int srcStride,
                                                 unsigned char *dst, int dstWidth, int dstHeight, int dstStride) {
  return zorv::guarded(
      [&] { return f_TResample(src, srcWidth, srcHeight, srcStride, dst, dstWidth, dstHeight, dstStride); });
}
