// AVX2 kernels of the basic colour adjustments: eight pixels per step in
// 32-bit lanes, each giving the bytes of the plain integer formula in
// colour_basic.cpp (the tests compare them over the colour cube).
#include "colour.h"

#include "colour_simd.h"

#if defined(__x86_64__) && defined(__GNUC__)

namespace {

using namespace zorv::simd;

// Lanes of -1 where a sector (0..6) puts the pixel's max or its new middle
// value m into a channel; the rest take the min. R: max in 0, 5, 6, m in 1,
// 4; G: max in 1, 2, m in 0, 3, 6; B: max in 3, 4, m in 2, 5.
ZORV_AVX2 inline __m256i bySector(__m256i sector, __m256i isMax, __m256i isM, __m256i mx, __m256i m, __m256i mn) {
  return sel(_mm256_permutevar8x32_epi32(isMax, sector), mx, sel(_mm256_permutevar8x32_epi32(isM, sector), m, mn));
}

// Eight pixels of hue/saturation, for |hue| <= 300 (one wrap brings every
// rotated hue into 0..360) and w >= -65025 (every product stays below 2^24
// in size). The divisions by the pixel's own spread and sum and by the
// saturation are single-precision quotients (exact below 2^24); those by 255
// are exact integer sequences.
ZORV_AVX2 inline __m256i hueSaturationEight(__m256i v, int hue, int w) {
  const __m256i one = splat8(1);
  __m256i B, G, R;
  split(v, B, G, R);
  const __m256i mx = max3(R, G, B), mn = min3(R, G, B);
  const __m256i grey = _mm256_cmpeq_epi32(mx, mn);
  const __m256i sum = _mm256_add_epi32(mx, mn), L = _mm256_srli_epi32(sum, 1);
  const __m256i d = _mm256_max_epi32(_mm256_sub_epi32(mx, mn), one);  // 1 only for grey, which is kept
  const __m256i low = _mm256_cmpgt_epi32(splat8(256), sum);
  const __m256i den = _mm256_max_epi32(sel(low, sum, _mm256_sub_epi32(splat8(510), sum)), one);
  const __m256i S = quotient(times16(d, 255), den);
  if (hue != 0) {
    const __m256i rTop = _mm256_cmpeq_epi32(R, mx), gTop = _mm256_andnot_si256(rTop, _mm256_cmpeq_epi32(G, mx));
    const __m256i num = sel(rTop, _mm256_sub_epi32(G, B), sel(gTop, _mm256_sub_epi32(B, R), _mm256_sub_epi32(R, G)));
    const __m256i base = sel(rTop, _mm256_setzero_si256(), sel(gTop, splat8(120), splat8(240)));
    __m256i h = _mm256_add_epi32(_mm256_add_epi32(quotient(_mm256_mullo_epi32(num, splat8(60)), d), base), splat8(hue));
    h = _mm256_add_epi32(h, _mm256_and_si256(_mm256_cmpgt_epi32(_mm256_setzero_si256(), h), splat8(360)));
    h = _mm256_sub_epi32(h, _mm256_and_si256(_mm256_cmpgt_epi32(h, splat8(360)), splat8(360)));
    // h / 60 for h in 0..360 is (h * 1093) >> 16 exactly.
    const __m256i sector = _mm256_mulhi_epu16(h, _mm256_set1_epi16(1093));
    __m256i f = _mm256_sub_epi32(h, times16(sector, 60));
    const __m256i odd = _mm256_cmpeq_epi32(_mm256_and_si256(sector, one), one);
    f = sel(odd, _mm256_sub_epi32(splat8(60), f), f);
    // (f * 255 + 30) / 60 for f in 0..60 is ((n * 34953) >> 16) >> 5 exactly.
    __m256i m = _mm256_srli_epi32(
        _mm256_mulhi_epu16(_mm256_add_epi32(times16(f, 255), splat8(30)), _mm256_set1_epi16(static_cast<short>(34953))), 5);
    // |(255 - S) * (m - 128)| <= 32640.
    m = _mm256_sub_epi32(m, div255Small(_mm256_mullo_epi32(_mm256_sub_epi32(splat8(255), S), _mm256_sub_epi32(m, splat8(128)))));
    // Above the middle the numerator is positive; below it (255 - m)'s part is
    // m * (128 - L) >= 0 taken away: both divisions by 128 are shifts.
    const __m256i up = _mm256_add_epi32(
        m, _mm256_srli_epi32(_mm256_add_epi32(times16(_mm256_sub_epi32(splat8(255), m), _mm256_sub_epi32(L, splat8(128))), splat8(64)), 7));
    const __m256i down = _mm256_sub_epi32(m, _mm256_srli_epi32(times16(m, _mm256_sub_epi32(splat8(128), L)), 7));
    m = limitByte(sel(_mm256_cmpgt_epi32(sum, splat8(257)), up, sel(low, down, m)));
    const __m256i rMax = _mm256_setr_epi32(-1, 0, 0, 0, 0, -1, -1, 0), rM = _mm256_setr_epi32(0, -1, 0, 0, -1, 0, 0, 0);
    const __m256i gMax = _mm256_setr_epi32(0, -1, -1, 0, 0, 0, 0, 0), gM = _mm256_setr_epi32(-1, 0, 0, -1, 0, 0, -1, 0);
    const __m256i bMax = _mm256_setr_epi32(0, 0, 0, -1, -1, 0, 0, 0), bM = _mm256_setr_epi32(0, 0, -1, 0, 0, -1, 0, 0);
    R = bySector(sector, rMax, rM, mx, m, mn);
    G = bySector(sector, gMax, gM, mx, m, mn);
    B = bySector(sector, bMax, bM, mx, m, mn);
  }
  if (w != 0) {
    __m256i q = splat8(w);
    if (w > 0) {
      const __m256i small = _mm256_cmpgt_epi32(splat8(255), _mm256_add_epi32(S, q));
      const __m256i den2 = _mm256_max_epi32(sel(small, _mm256_sub_epi32(splat8(255), q), S), one);
      q = _mm256_sub_epi32(quotient(splat8(65025), den2), splat8(255));
    }
    auto stretch = [&](__m256i x) __attribute__((target("avx2"))) {
      return limitByte(_mm256_add_epi32(x, div255(_mm256_mullo_epi32(_mm256_sub_epi32(x, L), q))));
    };
    R = stretch(R);
    G = stretch(G);
    B = stretch(B);
  }
  // Grey pixels keep their colour.
  return sel(grey, v, join(B, G, R, v));
}

ZORV_AVX2 int hueSaturationRow(unsigned char *p, int count, int hue, int w) {
  int x = 0;
  for (; x + 8 <= count; x += 8, p += 32)
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(p),
                        hueSaturationEight(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(p)), hue, w));
  return x;
}

}  // namespace

namespace zorv {

int hueSaturationRowAvx2(unsigned char *p, int count, int hue, int w) { return hueSaturationRow(p, count, hue, w); }

}  // namespace zorv

#else  // no AVX2 here: the level never reaches Avx2, so nothing calls these

namespace zorv {
int hueSaturationRowAvx2(unsigned char *, int, int, int) { return 0; }
}  // namespace zorv

#endif
