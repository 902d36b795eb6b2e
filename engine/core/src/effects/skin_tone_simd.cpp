// The AVX2 kernels of the skin-tone rows: whitening and rosiness,
// translucency and even skin tone, eight BGRA pixels at a time. Each does the
// leading whole groups of eight of a row and returns how many pixels it did;
// the rows in skin_tone.cpp finish the rest by the plain form.
#if defined(__x86_64__)

#include <immintrin.h>

#include <cstring>
#include <type_traits>

#include "effects/byte_mix_avx2.h"
#include "effects/skin_tone.h"
#include "effects/skin_tone_simd.h"
#include "zorv/simd_level.h"

namespace zorvai::fx {
namespace {

constexpr Lanes8 lanes8(int k) { return {{k, k, k, k, k, k, k, k}}; }

}  // namespace

const Lanes8 kYccMultipliers[kYccMultiplierCount] = {lanes8(313524), lanes8(615514), lanes8(119538), lanes8(176932),
                                                     lanes8(347354), lanes8(439025), lanes8(85261),  lanes8(1470104),
                                                     lanes8(360856), lanes8(748829), lanes8(1858077)};

namespace {

// Eight BGRA pixels at a time. Every mix (x * w + y * (128 - w)) >> 7 is
// one multiply-add of byte pairs (see mixBiased), and lookup entries are
// read four bytes at a time; weight 0 leaves a pixel as it is, so no pixel
// needs a branch.

// Entry numbers in a lookup image of the colours of eight pixels.
ZORV_AVX2 inline __m256i lutIndices(__m256i v) {
  const __m256i blueTile = _mm256_slli_epi32(_mm256_and_si256(v, _mm256_set1_epi32(0xE0)), 10);
  const __m256i blueCol = _mm256_slli_epi32(_mm256_and_si256(v, _mm256_set1_epi32(0x1C)), 4);
  const __m256i green = _mm256_srli_epi32(_mm256_and_si256(v, _mm256_set1_epi32(0xFC00)), 1);
  const __m256i red = _mm256_and_si256(_mm256_srli_epi32(v, 18), _mm256_set1_epi32(0x3F));
  return _mm256_or_si256(_mm256_or_si256(blueTile, blueCol), _mm256_or_si256(green, red));
}

// The entries are read one by one rather than by a gather instruction: on
// the processors this runs on, eight scalar loads from a lookup image too
// large for the near caches finish sooner than one gather.
ZORV_AVX2 inline __m256i lutGather(const uint8_t *lut, __m256i v) {
  const __m256i i = lutIndices(v);
  const __m128i lo = _mm256_castsi256_si128(i), hi = _mm256_extracti128_si256(i, 1);
  const uint64_t a = static_cast<uint64_t>(_mm_cvtsi128_si64(lo)), b = static_cast<uint64_t>(_mm_extract_epi64(lo, 1));
  const uint64_t c = static_cast<uint64_t>(_mm_cvtsi128_si64(hi)), d = static_cast<uint64_t>(_mm_extract_epi64(hi, 1));
  auto at = [lut](uint64_t k) {
    int e;
    std::memcpy(&e, lut + (k & 0xFFFFFFFFu) * 4, 4);
    return e;
  };
  return _mm256_setr_epi32(at(a), at(a >> 32), at(b), at(b >> 32), at(c), at(c >> 32), at(d), at(d >> 32));
}

ZORV_AVX2 inline __m256i maskLanes(const uint8_t *mask) {
  return _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(mask)));
}

// Colour bytes of out, alpha of px.
ZORV_AVX2 inline __m256i keepAlpha(__m256i out, __m256i px) {
  return _mm256_blendv_epi8(out, px, _mm256_set1_epi32(static_cast<int>(0xFF000000u)));
}

// Groups of U x 8 pixels: each lookup stage is issued for all U groups
// before the next stage, so that the processor overlaps their gathers.

// Rosiness then whitening of U groups of eight biased pixels vb, at the
// luts' constant weights; biased results.
template <int U>
ZORV_AVX2 inline void skinColorLuts8(const SkinColorLuts &s, const __m256i (&vb)[U], __m256i (&out)[U]) {
  const PairWeights wR = uniformPairs(s.wR), wW = uniformPairs(s.wW);
  __m256i x1[U];
  for (int u = 0; u < U; ++u) x1[u] = mixBiased(biased(lutGather(s.rosiness, biased(vb[u]))), vb[u], wR);
  for (int u = 0; u < U; ++u) out[u] = mixBiased(biased(lutGather(s.whitening, biased(x1[u]))), x1[u], wW);
}

template <int U>
ZORV_AVX2 inline void skinColorGroups(const SkinColorLuts &s, uint8_t *p, const uint8_t *mask) {
  __m256i v[U], vb[U], out[U];
  for (int u = 0; u < U; ++u) {
    v[u] = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p + 32 * u));
    vb[u] = biased(v[u]);
  }
  skinColorLuts8<U>(s, vb, out);
  for (int u = 0; u < U; ++u) {
    const PairWeights mh = pixelPairs(_mm256_srli_epi32(maskLanes(mask + 8 * u), 1));
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(p + 32 * u), keepAlpha(biased(mixBiased(out[u], vb[u], mh)), v[u]));
  }
}

template <int U>
ZORV_AVX2 inline void translucencyGroups(const TranslucencyLuts &t, uint8_t *p, const uint8_t *mask) {
  const PairWeights wT = uniformPairs(t.wT);
  __m256i v[U], vb[U], lit[U];
  for (int u = 0; u < U; ++u) {
    v[u] = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p + 32 * u));
    vb[u] = biased(v[u]);
    lit[u] = mixBiased(biased(lutGather(t.lut, v[u])), vb[u], wT);
  }
  if (t.withColor) {
    __m256i coloured[U];
    skinColorLuts8<U>(t.colour, lit, coloured);
    for (int u = 0; u < U; ++u)
      lit[u] = mixBiased(coloured[u], lit[u], pixelPairs(_mm256_srli_epi32(maskLanes(mask + 8 * u), 1)));
  }
  for (int u = 0; u < U; ++u) {
    // m * 128 / 255 as (m * 32897) >> 16, equal for 0..255 (the high 16
    // bits of each lane's low half; its high half is 0).
    const PairWeights wm = pixelPairs(_mm256_mulhi_epu16(maskLanes(mask + 8 * u), _mm256_set1_epi32(32897)));
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(p + 32 * u), keepAlpha(biased(mixBiased(lit[u], vb[u], wm)), v[u]));
  }
}

// Whether 32 (8) mask bytes are all 0: their pixels stay as they are.
ZORV_AVX2 inline bool maskZero32(const uint8_t *mask) {
  const __m256i m = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(mask));
  return _mm256_testz_si256(m, m) != 0;
}
inline bool maskZero8(const uint8_t *mask) {
  uint64_t m;
  std::memcpy(&m, mask, 8);
  return m == 0;
}

// Runs groups(U, pixels, mask) over a row in groups of 32 pixels (U = 4),
// then of 8 (U = 1), passing over groups whose mask is all 0. Returns the
// number of pixels done (a multiple of 8).
template <class Groups>
ZORV_AVX2 inline int maskedGroupsAvx2(uint8_t *row, const uint8_t *mask, int n, Groups &&groups) {
  int x = 0;
  for (; x + 32 <= n; x += 32)
    if (!maskZero32(mask + x)) groups(std::integral_constant<int, 4>{}, row + static_cast<size_t>(x) * 4, mask + x);
  for (; x + 8 <= n; x += 8)
    if (!maskZero8(mask + x)) groups(std::integral_constant<int, 1>{}, row + static_cast<size_t>(x) * 4, mask + x);
  return x;
}

}  // namespace

ZORV_AVX2 int SkinColorRowAvx2(const SkinColorLuts &s, uint8_t *row, const uint8_t *mask, int n) {
  return maskedGroupsAvx2(row, mask, n, [&s](auto u, uint8_t *p, const uint8_t *m) ZORV_AVX2 {
    skinColorGroups<decltype(u)::value>(s, p, m);
  });
}

ZORV_AVX2 int TranslucencyRowAvx2(const TranslucencyLuts &t, uint8_t *row, const uint8_t *mask, int n) {
  return maskedGroupsAvx2(row, mask, n, [&t](auto u, uint8_t *p, const uint8_t *m) ZORV_AVX2 {
    translucencyGroups<decltype(u)::value>(t, p, m);
  });
}

namespace {

// Even skin tone on groups of U x 8 pixels in 32-bit lanes: the reference's
// integer formula, the smooth-light table read by a gather. Each stage runs
// for all U groups before the next, so that the gathers of the groups are in
// flight together instead of each holding up the rest of its group's work.
template <int U>
ZORV_AVX2 inline void evenToneGroups(const int *smoothEnds, const Lanes8 *multipliers, uint8_t *p, const uint8_t *net,
                                     const uint8_t *mask, const PairWeights &wsv) {
  const __m256i byte = _mm256_set1_epi32(0xFF), round = _mm256_set1_epi32(524288);
  auto mul = [multipliers](__m256i v, YccMultiplier k) ZORV_AVX2 {
    return _mm256_mullo_epi32(v, _mm256_load_si256(reinterpret_cast<const __m256i *>(multipliers[k].lane)));
  };
  __m256i v[U], cb[U], cr[U], light[U];
  for (int u = 0; u < U; ++u) {
    v[u] = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p + 32 * u));
    const __m256i nv = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(net + 32 * u));
    const __m256i b = _mm256_and_si256(v[u], byte), g = _mm256_and_si256(_mm256_srli_epi32(v[u], 8), byte),
                  r = _mm256_and_si256(_mm256_srli_epi32(v[u], 16), byte);
    // Blue + green and red + 0 of each network pixel by one byte multiply-add,
    // then their sum by a second.
    const __m256i sum =
        _mm256_madd_epi16(_mm256_maddubs_epi16(nv, _mm256_set1_epi32(0x00010101)), _mm256_set1_epi16(1));
    // sum / 3 as (sum * 43691) >> 17, equal for 0..765, in the low 16 bits of each lane.
    const __m256i mean = _mm256_srli_epi32(_mm256_mulhi_epu16(sum, _mm256_set1_epi32(43691)), 1);
    const __m256i Y = _mm256_srai_epi32(
        _mm256_add_epi32(_mm256_add_epi32(mul(r, kYR), mul(g, kYG)), _mm256_add_epi32(mul(b, kYB), round)), 20);
    cb[u] = _mm256_srai_epi32(
        _mm256_add_epi32(_mm256_sub_epi32(_mm256_slli_epi32(b, 19), _mm256_add_epi32(mul(r, kCbR), mul(g, kCbG))),
                         round),
        20);
    cr[u] = _mm256_srai_epi32(
        _mm256_add_epi32(_mm256_sub_epi32(_mm256_slli_epi32(r, 19), _mm256_add_epi32(mul(g, kCrG), mul(b, kCrB))),
                         round),
        20);
    light[u] = _mm256_add_epi32(_mm256_slli_epi32(mean, 8), Y);  // the table entry [mean][Y]
  }
  for (int u = 0; u < U; ++u) light[u] = _mm256_srli_epi32(_mm256_i32gather_epi32(smoothEnds, light[u], 1), 24);
  for (int u = 0; u < U; ++u) {
    auto channel = [&](__m256i offset) ZORV_AVX2 { return _mm256_add_epi32(light[u], _mm256_srai_epi32(offset, 20)); };
    const __m256i R = channel(_mm256_add_epi32(mul(cr[u], kRCr), round));
    const __m256i G = channel(_mm256_sub_epi32(round, _mm256_add_epi32(mul(cb[u], kGCb), mul(cr[u], kGCr))));
    const __m256i B = channel(_mm256_add_epi32(mul(cb[u], kBCb), round));
    // The mask weight: 128 from 172 on, else ((m & ~1) * 3) >> 2 (below 128).
    const __m256i m = _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(mask + 8 * u)));
    const __m256i even = _mm256_andnot_si256(_mm256_set1_epi32(1), m);
    const PairWeights wk = pixelPairs(_mm256_srli_epi32(
        _mm256_min_epi32(_mm256_add_epi32(even, _mm256_slli_epi32(even, 1)), _mm256_set1_epi32(512)), 2));
    // A channel lies well within 16 bits before it is limited to a byte.
    const __m256i toned = packPixels(B, G, R);
    const __m256i vb = biased(v[u]);
    const __m256i out = biased(mixBiased(mixBiased(biased(toned), vb, wsv), vb, wk));
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(p + 32 * u), keepAlpha(out, v[u]));
  }
}

}  // namespace

// Pixels without mask keep their bytes (weight 0): groups whose mask is all
// 0 are skipped.
ZORV_AVX2 int EvenToneRowAvx2(const Tables &t, uint8_t *row, const uint8_t *net, const uint8_t *mask, int n, int ws) {
  // Entry [mean][Y] is the top byte of the four bytes that end at it; the
  // table before it (superposition) keeps the first reads inside the tables.
  const int *smoothEnds = reinterpret_cast<const int *>(&t.blend[2][0][0] - 3);
  const PairWeights wsv = uniformPairs(ws);
  const Lanes8 *multipliers = yccMultipliers();
  int x = 0;
  for (; x + 32 <= n; x += 32)
    if (!maskZero32(mask + x))
      evenToneGroups<4>(smoothEnds, multipliers, row + static_cast<size_t>(x) * 4, net + static_cast<size_t>(x) * 4,
                        mask + x, wsv);
  for (; x + 8 <= n; x += 8)
    if (!maskZero8(mask + x))
      evenToneGroups<1>(smoothEnds, multipliers, row + static_cast<size_t>(x) * 4, net + static_cast<size_t>(x) * 4,
                        mask + x, wsv);
  return x;
}

}  // namespace zorvai::fx

#endif  // __x86_64__
