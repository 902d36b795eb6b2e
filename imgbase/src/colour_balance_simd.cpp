// AVX2 kernels of the table-driven adjustments: the colour balance that keeps
// the lightness, eight pixels per step in 32-bit lanes, giving the bytes of
// the plain per-pixel path in colour_balance.cpp (RGBToHSL of the table
// colour, HSLToRGB with the pixel's own lightness; the tests compare them
// over the colour cube), and one byte table on B, G and R by shuffles.
#include "colour.h"

#include "colour_simd.h"

#include <algorithm>

#if defined(__x86_64__) && defined(__GNUC__)

namespace {

using namespace zorv::simd;

// (sum * 240 + 255) / 510 for sum in 0..510: the same as (16 sum + 17) / 34,
// and n / 34 is (n * 61681) >> 21 exactly for n below 2^16.
ZORV_AVX2 inline __m256i lightnessOf(__m256i sum) {
  const __m256i n = _mm256_add_epi32(_mm256_slli_epi32(sum, 4), splat8(17));
  return _mm256_srli_epi32(_mm256_mulhi_epu16(n, _mm256_set1_epi16(static_cast<short>(61681))), 5);
}

// One channel of HSLToRGB for the hue h (any value in -80..320) with the
// pixel's m1, m2 and their span.
ZORV_AVX2 inline __m256i hueLevel(__m256i h, __m256i m1, __m256i m2, __m256i span) {
  h = _mm256_add_epi32(h, _mm256_and_si256(_mm256_cmpgt_epi32(_mm256_setzero_si256(), h), splat8(240)));
  h = _mm256_sub_epi32(h, _mm256_and_si256(_mm256_cmpgt_epi32(h, splat8(240)), splat8(240)));
  const __m256i rising = _mm256_cmpgt_epi32(splat8(40), h), flat = _mm256_cmpgt_epi32(splat8(120), h);
  const __m256i falling = _mm256_cmpgt_epi32(splat8(160), h);
  const __m256i t = sel(rising, h, _mm256_sub_epi32(splat8(160), h));
  const __m256i ramp = _mm256_add_epi32(m1, div40(_mm256_add_epi32(times16(span, t), splat8(20))));
  const __m256i level = sel(rising, ramp, sel(flat, m2, sel(falling, ramp, m1)));
  return limitByte(div240(_mm256_add_epi32(times16(level, 255), splat8(120))));
}

// Eight pixels: the lightness of the pixel, hue and saturation of its table
// colour (tr, tg, tb), and the colour of those three. Of the distances of
// the table colour's channels from its max, that of the max is 0 and that of
// the min 40 (the rounding half never reaches a whole spread), so only the
// middle channel's needs a division.
ZORV_AVX2 inline __m256i preserveEight(__m256i v, __m256i tr, __m256i tg, __m256i tb) {
  const __m256i one = splat8(1);
  __m256i B, G, R;
  split(v, B, G, R);
  const __m256i L0 = lightnessOf(_mm256_add_epi32(max3(R, G, B), min3(R, G, B)));
  // Hue and saturation of the table colour (RGBToHSL).
  const __m256i mx = max3(tr, tg, tb), mn = min3(tr, tg, tb);
  const __m256i sum = _mm256_add_epi32(mx, mn);
  const __m256i diff = _mm256_max_epi32(_mm256_sub_epi32(mx, mn), one);  // a grey colour has S = 0 below
  const __m256i l = lightnessOf(sum);
  const __m256i den = _mm256_max_epi32(sel(_mm256_cmpgt_epi32(l, splat8(120)), _mm256_sub_epi32(splat8(510), sum), sum), one);
  const __m256i grey = _mm256_cmpeq_epi32(mx, mn);
  const __m256i S = _mm256_andnot_si256(
      grey, quotient(_mm256_add_epi32(times16(diff, 240), _mm256_srli_epi32(den, 1)), den));
  const __m256i mid = _mm256_sub_epi32(_mm256_sub_epi32(_mm256_add_epi32(_mm256_add_epi32(tr, tg), tb), mx), mn);
  const __m256i dMid = quotient(_mm256_add_epi32(times16(_mm256_sub_epi32(mx, mid), 40), _mm256_srli_epi32(diff, 1)), diff);
  auto dist = [&](__m256i c) __attribute__((target("avx2"))) {
    return sel(_mm256_cmpeq_epi32(c, mx), _mm256_setzero_si256(), sel(_mm256_cmpeq_epi32(c, mn), splat8(40), dMid));
  };
  const __m256i dR = dist(tr), dG = dist(tg), dB = dist(tb);
  const __m256i rTop = _mm256_cmpeq_epi32(tr, mx), gTop = _mm256_cmpeq_epi32(tg, mx);
  __m256i H = sel(rTop, _mm256_sub_epi32(dB, dG),
                  sel(gTop, _mm256_add_epi32(splat8(80), _mm256_sub_epi32(dR, dB)),
                      _mm256_add_epi32(splat8(160), _mm256_sub_epi32(dG, dR))));
  H = _mm256_add_epi32(H, _mm256_and_si256(_mm256_cmpgt_epi32(_mm256_setzero_si256(), H), splat8(240)));
  H = _mm256_sub_epi32(H, _mm256_and_si256(_mm256_cmpgt_epi32(H, splat8(240)), splat8(240)));
  // The colour of (H, S, L0) (HSLToRGB).
  const __m256i lowL = _mm256_cmpgt_epi32(splat8(121), L0);
  const __m256i m2 = sel(lowL, div240(_mm256_add_epi32(times16(L0, _mm256_add_epi32(splat8(240), S)), splat8(120))),
                         _mm256_sub_epi32(_mm256_add_epi32(L0, S), div240(_mm256_add_epi32(times16(L0, S), splat8(120)))));
  const __m256i m1 = _mm256_sub_epi32(_mm256_add_epi32(L0, L0), m2), span = _mm256_sub_epi32(m2, m1);
  // No saturation (a grey table colour, or a spread too small to show at
  // this lightness): the grey of L0.
  const __m256i noSat = _mm256_cmpeq_epi32(S, _mm256_setzero_si256());
  const __m256i achromatic = limitByte(div240(times16(L0, 255)));
  const __m256i outR = sel(noSat, achromatic, hueLevel(_mm256_add_epi32(H, splat8(80)), m1, m2, span));
  const __m256i outG = sel(noSat, achromatic, hueLevel(H, m1, m2, span));
  const __m256i outB = sel(noSat, achromatic, hueLevel(_mm256_sub_epi32(H, splat8(80)), m1, m2, span));
  return join(outB, outG, outR, v);
}

ZORV_AVX2 int preserveRow(unsigned char *p, int count, const int32_t *rT, const int32_t *gT, const int32_t *bT) {
  // The table colours of a run of pixels first (plain loads beat gathers).
  constexpr int kRun = 64;
  alignas(32) uint32_t moved[kRun];
  int x = 0;
  while (x + 8 <= count) {
    const int n = std::min(kRun, (count - x) / 8 * 8);
    for (int i = 0; i < n; ++i) {
      const unsigned char *q = p + 4 * i;
      moved[i] = static_cast<uint32_t>(bT[q[0]]) | static_cast<uint32_t>(gT[q[1]]) << 8 | static_cast<uint32_t>(rT[q[2]]) << 16;
    }
    for (int i = 0; i < n; i += 8, p += 32) {
      const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p));
      __m256i tb, tg, tr;
      split(_mm256_load_si256(reinterpret_cast<const __m256i *>(moved + i)), tb, tg, tr);
      _mm256_storeu_si256(reinterpret_cast<__m256i *>(p), preserveEight(v, tr, tg, tb));
    }
    x += n;
  }
  return x;
}

// One byte table on B, G and R of eight pixels per step, alpha kept. Each
// half of the 256-entry table (top bit 0 or 1) is looked up by the low seven
// bits in eight 16-entry shuffles: shuffle k takes the index lowered by
// 16 k, which gives 0 where that goes below zero, so a byte takes part in
// the shuffles 0 .. (its bits 4-6); shuffle k holds the table's piece k
// exclusive-or piece k - 1, so those add up to its own entry. The top bit
// then picks the half.
ZORV_AVX2 int curveRowSame(unsigned char *p, int count, const uint8_t *table) {
  __m256i low[8], high[8];
  for (int k = 0; k < 8; ++k) {
    auto piece = [&](int at) __attribute__((target("avx2"))) {
      const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i *>(table + at + 16 * k));
      return _mm256_broadcastsi128_si256(
          k == 0 ? here : _mm_xor_si128(here, _mm_loadu_si128(reinterpret_cast<const __m128i *>(table + at + 16 * (k - 1)))));
    };
    low[k] = piece(0);
    high[k] = piece(128);
  }
  const __m256i seven = _mm256_set1_epi8(0x7F), sixteen = _mm256_set1_epi8(16);
  const __m256i alpha = _mm256_set1_epi32(static_cast<int>(0xFF000000u));
  int x = 0;
  for (; x + 8 <= count; x += 8, p += 32) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p));
    __m256i t = _mm256_and_si256(v, seven);
    __m256i lo = _mm256_shuffle_epi8(low[0], t), hi = _mm256_shuffle_epi8(high[0], t);
    for (int k = 1; k < 8; ++k) {
      t = _mm256_sub_epi8(t, sixteen);
      lo = _mm256_xor_si256(lo, _mm256_shuffle_epi8(low[k], t));
      hi = _mm256_xor_si256(hi, _mm256_shuffle_epi8(high[k], t));
    }
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(p), _mm256_blendv_epi8(_mm256_blendv_epi8(lo, hi, v), v, alpha));
  }
  return x;
}

}  // namespace

namespace zorv {

int curveRowSameAvx2(unsigned char *p, int count, const uint8_t *table) { return curveRowSame(p, count, table); }

int preserveLuminosityRowAvx2(unsigned char *p, int count, const int32_t *rT, const int32_t *gT, const int32_t *bT) {
  return preserveRow(p, count, rT, gT, bT);
}

}  // namespace zorv

#else  // no AVX2 here: the level never reaches Avx2, so nothing calls these

namespace zorv {
int preserveLuminosityRowAvx2(unsigned char *, int, const int32_t *, const int32_t *, const int32_t *) { return 0; }
int curveRowSameAvx2(unsigned char *, int, const uint8_t *) { return 0; }
}  // namespace zorv

#endif
