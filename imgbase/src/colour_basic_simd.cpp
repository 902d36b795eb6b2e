// AVX2 kernels of the basic colour adjustments: eight pixels per step in
// 32-bit lanes, each giving the bytes of the plain integer formula in
// colour_basic.cpp (the tests compare them over the colour cube).
#include "colour.h"

#include "colour_simd.h"

#include <algorithm>
#include <initializer_list>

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
        _mm256_mulhi_epu16(_mm256_add_epi32(times16(f, 255), splat8(30)), _mm256_set1_epi16(static_cast<short>(34953))),
        5);
    // |(255 - S) * (m - 128)| <= 32640.
    m = _mm256_sub_epi32(
        m, div255Small(_mm256_mullo_epi32(_mm256_sub_epi32(splat8(255), S), _mm256_sub_epi32(m, splat8(128)))));
    // Above the middle the numerator is positive; below it (255 - m)'s part is
    // m * (128 - L) >= 0 taken away: both divisions by 128 are shifts.
    const __m256i up = _mm256_add_epi32(
        m,
        _mm256_srli_epi32(
            _mm256_add_epi32(times16(_mm256_sub_epi32(splat8(255), m), _mm256_sub_epi32(L, splat8(128))), splat8(64)),
            7));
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

// ---- sixteen pixels in 16-bit lanes ----------------------------------------------
// Every value of the hue step and every product but the saturation stretch's
// fits 16 bits, so sixteen pixels share one vector (colour_simd.h).

// The saturation step: none, raised (w > 0) or lowered (-255 <= w < 0).
enum class Saturation { None, Raise, Lower };

// The constants of one call, made once before the loop: held in memory, the
// loop reads them as operands instead of building them again each time.
struct Constants16 {
  __m256i one, c30, c60, c64, c120, c128, c240, c255, c256, c257, c360, c510, minus128, c1093, c34953, allOnes;
  __m256i hue, pickScale, pickBase;  // the rotation; bytes 2 sector, 2 sector + 1 of a 16-bit lane
  ChannelShuffles channels;
  // Per sector (0..6) and channel, 16-bit masks of the sectors that put the
  // pixel's max or its new middle value m there (the rest take the min).
  __m256i rMax, rM, gMax, gM, bMax, bM;
  // Saturation: w's part in the test S + w < 255, 255 - w, the q of those
  // pixels (w < 255), 65025; when lowering, q = 255 a + b as a and |b|.
  __m256i wPart, smallDen, smallQ, c65025, lowerA, lowerAbsB;
  bool anySmall;

  ZORV_AVX2 static __m256i sectors(std::initializer_list<int> list) {
    alignas(16) int16_t m[8] = {};
    for (int s : list) m[s] = -1;
    return _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i *>(m)));
  }
  ZORV_AVX2 Constants16(int h, int w)
      : one(set16(1)),
        c30(set16(30)),
        c60(set16(60)),
        c64(set16(64)),
        c120(set16(120)),
        c128(set16(128)),
        c240(set16(240)),
        c255(set16(255)),
        c256(set16(256)),
        c257(set16(257)),
        c360(set16(360)),
        c510(set16(510)),
        minus128(set16(-128)),
        c1093(set16(1093)),
        c34953(set16(34953)),
        allOnes(set16(-1)),
        hue(set16(h)),
        pickScale(set16(0x0202)),
        pickBase(set16(0x0100)),
        rMax(sectors({0, 5, 6})),
        rM(sectors({1, 4})),
        gMax(sectors({1, 2})),
        gM(sectors({0, 3, 6})),
        bMax(sectors({3, 4})),
        bM(sectors({2, 5})),
        wPart(set16(std::clamp(w, 0, 255))),
        smallDen(set16(255 - std::clamp(w, 0, 254))),
        smallQ(set16(w > 0 && w < 255 ? 65025 / (255 - w) - 255 : 0)),
        c65025(set16(65025)),
        lowerA(set16(w == -255 ? -1 : 0)),
        lowerAbsB(set16(w < 0 && w > -255 ? -w : 0)),
        anySmall(w > 0 && w < 255) {}
};

// n / d truncated toward zero for n in 0..65535 and d in 1..32767; the
// single-precision quotient is exact, as n < 2^24.
ZORV_AVX2 inline __m256i quotient16(__m256i n, __m256i d) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i lo = quotient(_mm256_unpacklo_epi16(n, zero), _mm256_unpacklo_epi16(d, zero));
  const __m256i hi = quotient(_mm256_unpackhi_epi16(n, zero), _mm256_unpackhi_epi16(d, zero));
  return _mm256_packus_epi32(lo, hi);
}
ZORV_AVX2 inline __m256i limit16(__m256i v, const Constants16 &k) {
  return _mm256_min_epi16(_mm256_max_epi16(v, _mm256_setzero_si256()), k.c255);
}
ZORV_AVX2 inline __m256i bySector16(__m256i pick, __m256i isMax, __m256i isM, __m256i mx, __m256i m, __m256i mn) {
  return sel16(_mm256_shuffle_epi8(isMax, pick), mx, sel16(_mm256_shuffle_epi8(isM, pick), m, mn));
}
// Unsigned n / 255 for n in 0..65534: (n + 1 + (n >> 8)) >> 8.
ZORV_AVX2 inline __m256i div255u16(__m256i n, const Constants16 &k) {
  return _mm256_srli_epi16(_mm256_add_epi16(_mm256_add_epi16(n, k.one), _mm256_srli_epi16(n, 8)), 8);
}

// One channel x: limit(x + trunc((x - L) q / 255)) with q = 255 a + b, a and
// b of one sign (b's magnitude |b| given), as (x - L) a + trunc((x - L) b /
// 255). When raising (a >= 0), a difference beyond +-128 with a >= 1
// saturates whether or not it is held to +-128, which keeps the product
// (x - L) a within 16 bits; the sums saturate at 16 bits, past any level that
// limits to 0 or 255. When lowering, a is -1 or 0 and b <= 0.
template <Saturation Mode>
ZORV_AVX2 inline __m256i stretch16(__m256i x, __m256i L, __m256i a, __m256i absB, const Constants16 &k) {
  const __m256i delta = _mm256_sub_epi16(x, L);
  const __m256i held =
      Mode == Saturation::Raise ? _mm256_min_epi16(_mm256_max_epi16(delta, k.minus128), k.c128) : delta;
  const __m256i whole = _mm256_mullo_epi16(held, a);
  const __m256i part = div255u16(_mm256_mullo_epi16(_mm256_abs_epi16(delta), absB), k);
  const __m256i signedPart =
      _mm256_sign_epi16(part, Mode == Saturation::Lower ? _mm256_sub_epi16(_mm256_setzero_si256(), delta) : delta);
  return limit16(_mm256_adds_epi16(_mm256_adds_epi16(x, whole), signedPart), k);
}

// Sixteen pixels (a: the first eight, b: the next) of hue/saturation, for
// |hue| <= 300 and w >= -255, the rotation and the saturation step chosen at
// compile time.
template <bool Rotate, Saturation Mode>
ZORV_AVX2 inline void hueSaturationSixteen(__m256i &a, __m256i &b, const Constants16 &k) {
  const __m256i zero = _mm256_setzero_si256();
  __m256i B = channel16(a, b, 0, k.channels), G = channel16(a, b, 1, k.channels), R = channel16(a, b, 2, k.channels);
  const __m256i mx = _mm256_max_epi16(_mm256_max_epi16(R, G), B), mn = _mm256_min_epi16(_mm256_min_epi16(R, G), B);
  const __m256i grey = _mm256_cmpeq_epi16(mx, mn);
  const __m256i sum = _mm256_add_epi16(mx, mn), L = _mm256_srli_epi16(sum, 1);
  const __m256i d = _mm256_max_epi16(_mm256_sub_epi16(mx, mn), k.one);  // 1 only for grey, which is kept
  const __m256i low = _mm256_cmpgt_epi16(k.c256, sum);
  const __m256i den = _mm256_max_epi16(sel16(low, sum, _mm256_sub_epi16(k.c510, sum)), k.one);
  const __m256i S = smallQuotient16(_mm256_mullo_epi16(d, k.c255), den);
  if constexpr (Rotate) {
    const __m256i rTop = _mm256_cmpeq_epi16(R, mx), gTop = _mm256_andnot_si256(rTop, _mm256_cmpeq_epi16(G, mx));
    const __m256i num =
        sel16(rTop, _mm256_sub_epi16(G, B), sel16(gTop, _mm256_sub_epi16(B, R), _mm256_sub_epi16(R, G)));
    const __m256i base = sel16(rTop, zero, sel16(gTop, k.c120, k.c240));
    const __m256i hueStep =
        _mm256_sign_epi16(smallQuotient16(_mm256_abs_epi16(_mm256_mullo_epi16(num, k.c60)), d), num);
    __m256i h = _mm256_add_epi16(_mm256_add_epi16(hueStep, base), k.hue);
    h = _mm256_add_epi16(h, _mm256_and_si256(_mm256_cmpgt_epi16(zero, h), k.c360));
    h = _mm256_sub_epi16(h, _mm256_and_si256(_mm256_cmpgt_epi16(h, k.c360), k.c360));
    const __m256i sector = _mm256_mulhi_epu16(h, k.c1093);  // h / 60 for h in 0..360
    __m256i f = _mm256_sub_epi16(h, _mm256_mullo_epi16(sector, k.c60));
    f = sel16(_mm256_cmpeq_epi16(_mm256_and_si256(sector, k.one), k.one), _mm256_sub_epi16(k.c60, f), f);
    // (f * 255 + 30) / 60 for f in 0..60 is ((n * 34953) >> 16) >> 5 exactly.
    __m256i m =
        _mm256_srli_epi16(_mm256_mulhi_epu16(_mm256_add_epi16(_mm256_mullo_epi16(f, k.c255), k.c30), k.c34953), 5);
    // |(255 - S) * (m - 128)| <= 32640.
    const __m256i t = _mm256_mullo_epi16(_mm256_sub_epi16(k.c255, S), _mm256_sub_epi16(m, k.c128));
    m = _mm256_sub_epi16(m, _mm256_sign_epi16(div255u16(_mm256_abs_epi16(t), k), t));
    // Above the middle the numerator is positive; below it (255 - m)'s part is
    // m * (128 - L) >= 0 taken away: both divisions by 128 are shifts.
    const __m256i up = _mm256_add_epi16(
        m,
        _mm256_srai_epi16(
            _mm256_add_epi16(_mm256_mullo_epi16(_mm256_sub_epi16(k.c255, m), _mm256_sub_epi16(L, k.c128)), k.c64), 7));
    const __m256i down = _mm256_sub_epi16(m, _mm256_srai_epi16(_mm256_mullo_epi16(m, _mm256_sub_epi16(k.c128, L)), 7));
    m = limit16(sel16(_mm256_cmpgt_epi16(sum, k.c257), up, sel16(low, down, m)), k);
    const __m256i pick = _mm256_add_epi16(_mm256_mullo_epi16(sector, k.pickScale), k.pickBase);
    R = bySector16(pick, k.rMax, k.rM, mx, m, mn);
    G = bySector16(pick, k.gMax, k.gM, mx, m, mn);
    B = bySector16(pick, k.bMax, k.bM, mx, m, mn);
  }
  if constexpr (Mode != Saturation::None) {
    __m256i sa, absB;
    if constexpr (Mode == Saturation::Raise) {
      const __m256i small = _mm256_cmpgt_epi16(k.c255, _mm256_adds_epi16(S, k.wPart));
      // q = 65025 / den2 - 255 in 0..64770 (unsigned 16-bit from here), one
      // value for every pixel whose saturation stays below 255 - w: in a
      // photo most are, so the division is left out when all sixteen are.
      __m256i q;
      if (k.anySmall && _mm256_movemask_epi8(small) == -1) {
        q = k.smallQ;
      } else {
        const __m256i den2 = _mm256_max_epi16(sel16(small, k.smallDen, S), k.one);
        q = _mm256_sub_epi16(quotient16(k.c65025, den2), k.c255);
      }
      sa = div255u16(q, k);
      absB = _mm256_sub_epi16(q, _mm256_mullo_epi16(sa, k.c255));
    } else {
      sa = k.lowerA;
      absB = k.lowerAbsB;
    }
    R = stretch16<Mode>(R, L, sa, absB, k);
    G = stretch16<Mode>(G, L, sa, absB, k);
    B = stretch16<Mode>(B, L, sa, absB, k);
  }
  pixels16(B, G, R, grey, a, b);  // grey pixels keep their colour
}

template <bool Rotate, Saturation Mode>
ZORV_AVX2 int sixteensRow(unsigned char *p, int count, const Constants16 &k) {
  int x = 0;
  for (; x + 16 <= count; x += 16, p += 64) {
    __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p));
    __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p + 32));
    hueSaturationSixteen<Rotate, Mode>(a, b, k);
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(p), a);
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(p + 32), b);
  }
  return x;
}

template <bool Rotate>
ZORV_AVX2 int sixteensRow(unsigned char *p, int count, int w, const Constants16 &k) {
  if (w > 0) return sixteensRow<Rotate, Saturation::Raise>(p, count, k);
  if (w < 0) return sixteensRow<Rotate, Saturation::Lower>(p, count, k);
  return sixteensRow<Rotate, Saturation::None>(p, count, k);
}

ZORV_AVX2 int hueSaturationRow(unsigned char *p, int count, int hue, int w) {
  int x = 0;
  if (w >= -255 && count >= 16) {
    const Constants16 k(hue, w);
    x = hue != 0 ? sixteensRow<true>(p, count, w, k) : sixteensRow<false>(p, count, w, k);
    p += static_cast<ptrdiff_t>(x) * 4;
  }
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
