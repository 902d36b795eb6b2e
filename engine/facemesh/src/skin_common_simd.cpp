// The vector forms of the skin-tone rows (the HSV rebuild of a row and the
// sums of masked pixels) and their choice, made once: AVX2 kernels that do
// the leading whole groups of eight pixels and return how many they did, the
// plain loops that finish the row (built for AVX2 and for the baseline), and
// the table that picks both from zorv::simd::level().
#include <algorithm>
#include <cstddef>
#include <cstdint>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "skin_common.h"
#include "zorv/simd_level.h"

namespace zorv::skin {
namespace {

// One channel of rebuildPixel: own value, new lightness l, hue weight f,
// s * l, mask weight w and strength weight m. The limits are written as
// clamps: 256 * 255 >> 8 and 32640 >> 7 are the reference's 255.
inline uint8_t rebuildChannel(int own, int l, int f, int prod, int w, int m) {
  const int nv = (std::clamp(l - ((f * prod) >> 15), 0, 256) * 255) >> 8;
  const int xm = nv * w + own * (255 - w);
  const int mixed = (xm + (xm >> 8) + 1) >> 8;
  return static_cast<uint8_t>(std::clamp(own * (128 - m) + mixed * m, 0, 32640) >> 7);
}

#if defined(__x86_64__)
// rebuildPixel on eight pixels at a time. The rebuilt bytes before the mixes
// come from p.channels by the largest channel and the spread (scalar loads:
// faster than a gather here); the two mixes run in 16-bit lanes:
// - nv w + own (255 - w) as one multiply-add of the biased byte pairs
//   (nv - 128, own - 128) by (w, 255 - w), which is that sum minus 128 * 255
//   and lies within 16 signed bits; adding 128 * 255 back wraps to the
//   unsigned value (at most 255 * 255);
// - own (128 - m) + mixed m, floored by 128, as own + ((mixed - own) m >> 7)
//   (own * 128 leaves the floor unchanged; |mixed - own| m <= 255 * 128).
// Both lie within 0..255 already, so the limits of the plain form never act.
// Returns the number of pixels done (a multiple of 8).
ZORV_AVX2 int rebuildRowAvx2(const Rebuild &p, uint8_t *row, const uint8_t *weights, int n) {
  const uint32_t *table = p.channels.data();
  const __m256i low = _mm256_set1_epi32(0xFF), zero = _mm256_setzero_si256();
  const __m256i flip = _mm256_set1_epi8(static_cast<char>(0x80)), ones = _mm256_set1_epi8(static_cast<char>(0xFF));
  const __m256i alpha = _mm256_set1_epi32(static_cast<int>(0xFF000000u));
  const __m256i unbias = _mm256_set1_epi16(static_cast<short>(128 * 255)), one = _mm256_set1_epi16(1);
  const __m256i m = _mm256_set1_epi16(static_cast<short>(p.m));
  const __m256i perByte = _mm256_setr_epi8(0, 0, 0, 0, 4, 4, 4, 4, 8, 8, 8, 8, 12, 12, 12, 12, 0, 0, 0, 0, 4, 4, 4, 4,
                                           8, 8, 8, 8, 12, 12, 12, 12);
  alignas(32) uint32_t at[8];
  int x = 0;
  for (; x + 8 <= n; x += 8) {
    // Weight 0 mixes a pixel back into itself: eight of them stay as they are.
    const __m128i w8 = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(weights + x));
    if (_mm_cvtsi128_si64(w8) == 0) continue;
    uint8_t *px = row + static_cast<size_t>(x) * 4;
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(px));
    // The low byte of each pixel's lane holds max and min of blue, green, red.
    const __m256i g = _mm256_srli_epi32(v, 8), r = _mm256_srli_epi32(v, 16);
    const __m256i hi = _mm256_max_epu8(_mm256_max_epu8(v, g), r), lo = _mm256_min_epu8(_mm256_min_epu8(v, g), r);
    _mm256_store_si256(reinterpret_cast<__m256i *>(at),
                       _mm256_or_si256(_mm256_slli_epi32(_mm256_and_si256(hi, low), 8),
                                       _mm256_and_si256(_mm256_sub_epi8(hi, lo), low)));
    const __m256i nv = _mm256_setr_epi32(static_cast<int>(table[at[0]]), static_cast<int>(table[at[1]]),
                                         static_cast<int>(table[at[2]]), static_cast<int>(table[at[3]]),
                                         static_cast<int>(table[at[4]]), static_cast<int>(table[at[5]]),
                                         static_cast<int>(table[at[6]]), static_cast<int>(table[at[7]]));
    const __m256i w = _mm256_shuffle_epi8(_mm256_cvtepu8_epi32(w8), perByte);
    const __m256i rest = _mm256_xor_si256(w, ones);  // 255 - w
    const __m256i nvb = _mm256_xor_si256(nv, flip), ownb = _mm256_xor_si256(v, flip);
    auto half = [&](__m256i pairs, __m256i mixPairs, __m256i own) ZORV_AVX2 {
      const __m256i xm = _mm256_add_epi16(_mm256_maddubs_epi16(pairs, mixPairs), unbias);
      const __m256i mixed = _mm256_srli_epi16(_mm256_add_epi16(_mm256_add_epi16(xm, _mm256_srli_epi16(xm, 8)), one), 8);
      return _mm256_add_epi16(own, _mm256_srai_epi16(_mm256_mullo_epi16(_mm256_sub_epi16(mixed, own), m), 7));
    };
    const __m256i outLo =
        half(_mm256_unpacklo_epi8(w, rest), _mm256_unpacklo_epi8(nvb, ownb), _mm256_unpacklo_epi8(v, zero));
    const __m256i outHi =
        half(_mm256_unpackhi_epi8(w, rest), _mm256_unpackhi_epi8(nvb, ownb), _mm256_unpackhi_epi8(v, zero));
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(px),
                        _mm256_blendv_epi8(_mm256_packus_epi16(outLo, outHi), v, alpha));
  }
  return x;
}
#else
int rebuildRowAvx2(const Rebuild &, uint8_t *, const uint8_t *, int) { return 0; }
#endif

ZORV_VECTOR_BODY void rebuildRowPortableBody(const Rebuild &p, uint8_t *__restrict row,
                                             const uint8_t *__restrict weights, int n) {
  const int f1 = p.f1, f3 = p.f3, f5 = p.f5, sat = p.sat, m = p.m;
  const int *value = p.value;
  const int32_t *spread = spreadTable();
  for (int x = 0; x < n; ++x) {
    uint8_t *px = row + static_cast<size_t>(x) * 4;
    const int b = px[0], g = px[1], r = px[2], w = weights[x];
    const int v = std::max(std::max(b, g), r), mn = std::min(std::min(b, g), r);
    const int sp = spread[v * 256 + (v - mn)];
    const int s = (sp + sat) >> 3;
    const int l = value[v];
    const int prod = s * l;
    px[0] = rebuildChannel(b, l, f1, prod, w, m);
    px[1] = rebuildChannel(g, l, f3, prod, w, m);
    px[2] = rebuildChannel(r, l, f5, prod, w, m);
  }
}
// clang-format off
ZORV_AVX2_AND_BASE(void, rebuildRowPortable, (const Rebuild &p, uint8_t *__restrict row,
                    const uint8_t *__restrict weights, int n),
                   (p, row, weights, n))
// clang-format on

// Adds the blue, green and red of the n pixels of row whose mask byte is at
// least 128 to s, without a branch per pixel so that the compiler works on
// several pixels at once (32-bit partial sums of at most 65536 pixels).
ZORV_VECTOR_BODY void addMaskedRowPortableBody(const uint8_t *__restrict row, const uint8_t *__restrict mrow, int n,
                                               Sums &s) {
  for (int x0 = 0; x0 < n; x0 += 65536) {
    const int x1 = std::min(n, x0 + 65536);
    uint32_t b = 0, g = 0, r = 0, k = 0;
    for (int x = x0; x < x1; ++x) {
      const uint32_t on = mrow[x] >> 7;  // 1 for 128..255
      const uint8_t *px = row + static_cast<size_t>(x) * 4;
      b += px[0] * on;
      g += px[1] * on;
      r += px[2] * on;
      k += on;
    }
    s.b += b;
    s.g += g;
    s.r += r;
    s.n += k;
  }
}

#if defined(__x86_64__)
// The same eight pixels at a time with AVX2: a mask byte of 128 and more,
// sign-extended and shifted to all ones, keeps its pixel's bytes; byte shuffles put the kept blue,
// green and red bytes of each four pixels side by side and sums of absolute
// differences against 0 add them into 64-bit lanes; the count adds the mask
// bytes' top bits the same way. Returns the number of pixels done.
ZORV_AVX2 int addMaskedRowAvx2(const uint8_t *row, const uint8_t *mrow, int n, Sums &s) {
  const __m256i blueGreen = _mm256_setr_epi8(0, 4, 8, 12, -1, -1, -1, -1, 1, 5, 9, 13, -1, -1, -1, -1, 0, 4, 8, 12, -1,
                                             -1, -1, -1, 1, 5, 9, 13, -1, -1, -1, -1);
  const __m256i red = _mm256_setr_epi8(2, 6, 10, 14, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 2, 6, 10, 14, -1,
                                       -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
  const __m256i zero = _mm256_setzero_si256();
  __m256i bg = zero, r = zero;
  __m128i k = _mm_setzero_si128();
  int x = 0;
  for (; x + 8 <= n; x += 8) {
    const __m128i m8 = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(mrow + x));
    const __m256i kept =
        _mm256_and_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(row + static_cast<size_t>(x) * 4)),
                         _mm256_srai_epi32(_mm256_cvtepi8_epi32(m8), 7));
    bg = _mm256_add_epi64(bg, _mm256_sad_epu8(_mm256_shuffle_epi8(kept, blueGreen), zero));
    r = _mm256_add_epi64(r, _mm256_sad_epu8(_mm256_shuffle_epi8(kept, red), zero));
    k = _mm_add_epi64(k, _mm_sad_epu8(_mm_and_si128(_mm_srli_epi16(m8, 7), _mm_set1_epi8(1)), _mm_setzero_si128()));
  }
  alignas(32) int64_t sums[4], reds[4];
  _mm256_store_si256(reinterpret_cast<__m256i *>(sums), bg);
  _mm256_store_si256(reinterpret_cast<__m256i *>(reds), r);
  s.b += sums[0] + sums[2];
  s.g += sums[1] + sums[3];
  s.r += reds[0] + reds[2];
  s.n += _mm_cvtsi128_si64(k);
  return x;
}
#else
int addMaskedRowAvx2(const uint8_t *, const uint8_t *, int, Sums &) { return 0; }
#endif
// clang-format off
ZORV_AVX2_AND_BASE(void, addMaskedRowPortable, (const uint8_t *__restrict row, const uint8_t *__restrict mrow, int n,
                    Sums &s),
                   (row, mrow, n, s))
// clang-format on

// The forms the rows run. Below AVX2 the kernels do nothing and the plain
// loops' baseline builds do every pixel.
struct SkinRowKernels {
  int (*rebuild)(const Rebuild &, uint8_t *, const uint8_t *, int);
  void (*rebuildPlain)(const Rebuild &, uint8_t *, const uint8_t *, int);
  int (*addMasked)(const uint8_t *, const uint8_t *, int, Sums &);
  void (*addMaskedPlain)(const uint8_t *, const uint8_t *, int, Sums &);

  static const SkinRowKernels &chosen() {
    static const SkinRowKernels kernels = [] {
      SkinRowKernels k{
          [](const Rebuild &, uint8_t *, const uint8_t *, int) { return 0; },
          rebuildRowPortableBase,
          [](const uint8_t *, const uint8_t *, int, Sums &) { return 0; },
          addMaskedRowPortableBase,
      };
      if (zorv::simd::atLeast(zorv::simd::Level::Avx2)) {
        k.rebuild = rebuildRowAvx2;
        k.rebuildPlain = rebuildRowPortableAvx2;
        k.addMasked = addMaskedRowAvx2;
        k.addMaskedPlain = addMaskedRowPortableAvx2;
      }
      return k;
    }();
    return kernels;
  }
};

}  // namespace

void rebuildRow(const Rebuild &p, uint8_t *row, const uint8_t *weights, int n) {
  const SkinRowKernels &k = SkinRowKernels::chosen();
  const int done = k.rebuild(p, row, weights, n);
  k.rebuildPlain(p, row + static_cast<size_t>(done) * 4, weights + done, n - done);
}

void addMaskedRow(const uint8_t *row, const uint8_t *mrow, int n, Sums &s) {
  const SkinRowKernels &k = SkinRowKernels::chosen();
  const int done = k.addMasked(row, mrow, n, s);
  k.addMaskedPlain(row + static_cast<size_t>(done) * 4, mrow + done, n - done, s);
}

}  // namespace zorv::skin
