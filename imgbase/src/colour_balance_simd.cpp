// AVX2 kernels of the table-driven adjustments: byte tables looked up by
// shuffles, and the colour balance that keeps the lightness, thirty-two
// pixels a step in 16-bit lanes, giving the bytes of the plain per-pixel path
// in colour_balance.cpp (RGBToHSL of the table colour, HSLToRGB with the
// pixel's own lightness; the tests compare them over the colour cube).
#include "colour.h"

#include "colour_simd.h"

#include <cstring>

#if defined(__x86_64__) && defined(__GNUC__)

namespace {

using namespace zorv::simd;

// A 256-entry byte table looked up for 32 bytes at once. Each half of the
// table (top bit 0 or 1) is looked up by the low seven bits in eight 16-entry
// shuffles: shuffle k takes the index lowered by 16 k, which gives 0 where
// that goes below zero, so a byte takes part in the shuffles 0 .. (its bits
// 4-6); shuffle k holds the table's piece k exclusive-or piece k - 1, so
// those add up to its own entry. The top bit then picks the half.
struct ByteTable {
  __m256i low[8], high[8];
  ZORV_AVX2 static __m256i piece(const uint8_t *half, int k) {
    const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i *>(half + 16 * k));
    return _mm256_broadcastsi128_si256(
        k == 0 ? here : _mm_xor_si128(here, _mm_loadu_si128(reinterpret_cast<const __m128i *>(half + 16 * (k - 1)))));
  }
  ZORV_AVX2 explicit ByteTable(const uint8_t *table) {
    for (int k = 0; k < 8; ++k) {
      low[k] = piece(table, k);
      high[k] = piece(table + 128, k);
    }
  }
  ZORV_AVX2 __m256i operator()(__m256i v) const {
    const __m256i sixteen = _mm256_set1_epi8(16);
    __m256i t = _mm256_and_si256(v, _mm256_set1_epi8(0x7F));
    __m256i lo = _mm256_shuffle_epi8(low[0], t), hi = _mm256_shuffle_epi8(high[0], t);
    for (int k = 1; k < 8; ++k) {
      t = _mm256_sub_epi8(t, sixteen);
      lo = _mm256_xor_si256(lo, _mm256_shuffle_epi8(low[k], t));
      hi = _mm256_xor_si256(hi, _mm256_shuffle_epi8(high[k], t));
    }
    return _mm256_blendv_epi8(lo, hi, v);
  }
};

// Every value and product of the lightness-keeping step fits 16 bits, so
// sixteen pixels share one vector (colour_simd.h).

// (sum * 240 + 255) / 510 for sum in 0..510: the same as (16 sum + 17) / 34,
// and n / 34 is (n * 61681) >> 21 exactly for n below 2^16.
ZORV_AVX2 inline __m256i lightness16(__m256i sum) {
  return _mm256_srli_epi16(_mm256_mulhi_epu16(_mm256_add_epi16(_mm256_slli_epi16(sum, 4), set16(17)), set16(61681)), 5);
}
// One channel of HSLToRGB for the hue h (any value in -80..320) with the
// pixel's m1, m2 and their span (products below 2^16: span <= 240, t <= 40,
// level <= 240).
ZORV_AVX2 inline __m256i hueLevel16(__m256i h, __m256i m1, __m256i m2, __m256i span) {
  const __m256i zero = _mm256_setzero_si256();
  h = _mm256_add_epi16(h, _mm256_and_si256(_mm256_cmpgt_epi16(zero, h), set16(240)));
  h = _mm256_sub_epi16(h, _mm256_and_si256(_mm256_cmpgt_epi16(h, set16(240)), set16(240)));
  const __m256i rising = _mm256_cmpgt_epi16(set16(40), h), flat = _mm256_cmpgt_epi16(set16(120), h);
  const __m256i falling = _mm256_cmpgt_epi16(set16(160), h);
  const __m256i t = sel16(rising, h, _mm256_sub_epi16(set16(160), h));
  const __m256i ramp = _mm256_add_epi16(m1, div40x16(_mm256_add_epi16(_mm256_mullo_epi16(span, t), set16(20))));
  const __m256i level = sel16(rising, ramp, sel16(flat, m2, sel16(falling, ramp, m1)));
  const __m256i v = div240x16(_mm256_add_epi16(_mm256_mullo_epi16(level, set16(255)), set16(120)));
  return _mm256_min_epi16(_mm256_max_epi16(v, zero), set16(255));
}

// Sixteen pixels (a, b): their channels and those of their table colours
// in 16-bit lanes. Of the distances of the table colour's channels from its
// max, that of the max is 0 and that of the min 40 (the rounding half never
// reaches a whole spread), so only the middle channel's needs a division.
ZORV_AVX2 inline void preserveSixteen(__m256i &a, __m256i &b, __m256i B, __m256i G, __m256i R, __m256i tB, __m256i tG,
                                      __m256i tR) {
  const __m256i one = set16(1), zero = _mm256_setzero_si256();
  const __m256i L0 = lightness16(
      _mm256_add_epi16(_mm256_max_epi16(_mm256_max_epi16(R, G), B), _mm256_min_epi16(_mm256_min_epi16(R, G), B)));
  const __m256i mx = _mm256_max_epi16(_mm256_max_epi16(tR, tG), tB),
                mn = _mm256_min_epi16(_mm256_min_epi16(tR, tG), tB);
  const __m256i sum = _mm256_add_epi16(mx, mn);
  const __m256i diff = _mm256_max_epi16(_mm256_sub_epi16(mx, mn), one);
  const __m256i l = lightness16(sum);
  const __m256i den =
      _mm256_max_epi16(sel16(_mm256_cmpgt_epi16(l, set16(120)), _mm256_sub_epi16(set16(510), sum), sum), one);
  const __m256i grey = _mm256_cmpeq_epi16(mx, mn);
  // diff * 240 + den / 2 <= 61455, den <= 256, S <= 240.
  const __m256i S = _mm256_andnot_si256(
      grey, smallQuotient16(_mm256_add_epi16(_mm256_mullo_epi16(diff, set16(240)), _mm256_srli_epi16(den, 1)), den));
  const __m256i mid = _mm256_sub_epi16(_mm256_sub_epi16(_mm256_add_epi16(_mm256_add_epi16(tR, tG), tB), mx), mn);
  const __m256i dMid = smallQuotient16(
      _mm256_add_epi16(_mm256_mullo_epi16(_mm256_sub_epi16(mx, mid), set16(40)), _mm256_srli_epi16(diff, 1)), diff);
  const __m256i forty = set16(40);
  const __m256i dR = sel16(_mm256_cmpeq_epi16(tR, mx), zero, sel16(_mm256_cmpeq_epi16(tR, mn), forty, dMid));
  const __m256i dG = sel16(_mm256_cmpeq_epi16(tG, mx), zero, sel16(_mm256_cmpeq_epi16(tG, mn), forty, dMid));
  const __m256i dB = sel16(_mm256_cmpeq_epi16(tB, mx), zero, sel16(_mm256_cmpeq_epi16(tB, mn), forty, dMid));
  const __m256i rTop = _mm256_cmpeq_epi16(tR, mx), gTop = _mm256_cmpeq_epi16(tG, mx);
  __m256i H = sel16(rTop, _mm256_sub_epi16(dB, dG),
                    sel16(gTop, _mm256_add_epi16(set16(80), _mm256_sub_epi16(dR, dB)),
                          _mm256_add_epi16(set16(160), _mm256_sub_epi16(dG, dR))));
  H = _mm256_add_epi16(H, _mm256_and_si256(_mm256_cmpgt_epi16(zero, H), set16(240)));
  H = _mm256_sub_epi16(H, _mm256_and_si256(_mm256_cmpgt_epi16(H, set16(240)), set16(240)));
  // L0 * (240 + S) + 120 and L0 * S + 120 stay below 57721.
  const __m256i lowL = _mm256_cmpgt_epi16(set16(121), L0);
  const __m256i m2 = sel16(
      lowL, div240x16(_mm256_add_epi16(_mm256_mullo_epi16(L0, _mm256_add_epi16(set16(240), S)), set16(120))),
      _mm256_sub_epi16(_mm256_add_epi16(L0, S), div240x16(_mm256_add_epi16(_mm256_mullo_epi16(L0, S), set16(120)))));
  const __m256i m1 = _mm256_sub_epi16(_mm256_add_epi16(L0, L0), m2), span = _mm256_sub_epi16(m2, m1);
  const __m256i noSat = _mm256_cmpeq_epi16(S, zero);
  const __m256i achromatic = div240x16(_mm256_mullo_epi16(L0, set16(255)));
  const __m256i outR = sel16(noSat, achromatic, hueLevel16(_mm256_add_epi16(H, set16(80)), m1, m2, span));
  const __m256i outG = sel16(noSat, achromatic, hueLevel16(H, m1, m2, span));
  const __m256i outB = sel16(noSat, achromatic, hueLevel16(_mm256_sub_epi16(H, set16(80)), m1, m2, span));
  pixels16(outB, outG, outR, zero, a, b);
}

// Thirty-two pixels of the lightness-keeping step: their channels in 16-bit
// lanes, the tables looked up 32 bytes at once by shuffles.
ZORV_AVX2 inline void preserveThirtyTwo(unsigned char *p, const ChannelShuffles &cs, const ByteTable *const lut[3]) {
  const __m256i zero = _mm256_setzero_si256();
  __m256i px[4];
  for (int i = 0; i < 4; ++i) px[i] = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p + 32 * i));
  __m256i ch[3][2], moved[3][2];
  for (int c = 0; c < 3; ++c) {
    ch[c][0] = channel16(px[0], px[1], c, cs);
    ch[c][1] = channel16(px[2], px[3], c, cs);
    const __m256i t = (*lut[c])(_mm256_packus_epi16(ch[c][0], ch[c][1]));
    moved[c][0] = _mm256_unpacklo_epi8(t, zero);
    moved[c][1] = _mm256_unpackhi_epi8(t, zero);
  }
  for (int h = 0; h < 2; ++h)
    preserveSixteen(px[2 * h], px[2 * h + 1], ch[0][h], ch[1][h], ch[2][h], moved[0][h], moved[1][h], moved[2][h]);
  for (int i = 0; i < 4; ++i) _mm256_storeu_si256(reinterpret_cast<__m256i *>(p + 32 * i), px[i]);
}

// The step on a whole row; the last pixels (fewer than 32) through a
// padded copy.
ZORV_AVX2 void preserveRow(unsigned char *p, int count, const uint8_t *rT, const uint8_t *gT, const uint8_t *bT) {
  const ChannelShuffles cs;
  const ByteTable lutR(rT), lutG(gT), lutB(bT);
  const ByteTable *const lut[3] = {&lutB, &lutG, &lutR};
  int x = 0;
  for (; x + 32 <= count; x += 32, p += 128) preserveThirtyTwo(p, cs, lut);
  if (x < count) {
    alignas(32) unsigned char tail[128] = {};
    const size_t bytes = static_cast<size_t>(count - x) * 4;
    std::memcpy(tail, p, bytes);
    preserveThirtyTwo(tail, cs, lut);
    std::memcpy(p, tail, bytes);
  }
}

// One byte table on B, G and R of eight pixels per step, alpha kept.
ZORV_AVX2 int curveRowSame(unsigned char *p, int count, const uint8_t *table) {
  const ByteTable lut(table);
  const __m256i alpha = _mm256_set1_epi32(static_cast<int>(0xFF000000u));
  int x = 0;
  for (; x + 8 <= count; x += 8, p += 32) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p));
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(p), _mm256_blendv_epi8(lut(v), v, alpha));
  }
  return x;
}

}  // namespace

namespace zorv {

int curveRowSameAvx2(unsigned char *p, int count, const uint8_t *table) { return curveRowSame(p, count, table); }

void preserveLuminosityRowAvx2(unsigned char *p, int count, const uint8_t *rT, const uint8_t *gT, const uint8_t *bT) {
  preserveRow(p, count, rT, gT, bT);
}

}  // namespace zorv

#else  // no AVX2 here: the level never reaches Avx2, so nothing calls these

namespace zorv {
void preserveLuminosityRowAvx2(unsigned char *, int, const uint8_t *, const uint8_t *, const uint8_t *) {}
int curveRowSameAvx2(unsigned char *, int, const uint8_t *) { return 0; }
}  // namespace zorv

#endif
