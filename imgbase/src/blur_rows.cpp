// Row kernels shared by the box-sum engine and the byte quotients. They are
// plain loops that the compiler vectorises, built twice (for the baseline and,
// inlined into functions compiled for AVX2, for AVX2); the AVX2 build runs only
// at that vector level.
#include "blur_util.h"

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

namespace zorv {
namespace {

#define ZORV_ROW_LOOP __attribute__((always_inline)) inline

ZORV_ROW_LOOP void columnStepLoop(uint32_t *__restrict c, const uint8_t *__restrict add, const uint8_t *__restrict sub,
                                  size_t n) {
  for (size_t i = 0; i < n; ++i) c[i] += static_cast<uint32_t>(add[i]) - static_cast<uint32_t>(sub[i]);
}
ZORV_ROW_LOOP void columnStepSquaresLoop(uint32_t *__restrict c, const uint8_t *__restrict add,
                                         const uint8_t *__restrict sub, size_t n) {
  for (size_t i = 0; i < n; ++i)
    c[i] += static_cast<uint32_t>(add[i]) * add[i] - static_cast<uint32_t>(sub[i]) * sub[i];
}
ZORV_ROW_LOOP void floatQuotientLoop(const int32_t *__restrict s, uint8_t *__restrict out, size_t n, float inv) {
  for (size_t i = 0; i < n; ++i)
    out[i] = static_cast<uint8_t>(static_cast<int32_t>((static_cast<float>(s[i]) + 0.5f) * inv));
}

#if defined(__x86_64__) && defined(__GNUC__)
#define ZORV_ROW_AVX2 1
__attribute__((target("avx2"))) void columnStepAvx2(uint32_t *__restrict c, const uint8_t *__restrict add,
                                                    const uint8_t *__restrict sub, size_t n) {
  columnStepLoop(c, add, sub, n);
}
__attribute__((target("avx2"))) void columnStepSquaresAvx2(uint32_t *__restrict c, const uint8_t *__restrict add,
                                                           const uint8_t *__restrict sub, size_t n) {
  columnStepSquaresLoop(c, add, sub, n);
}
__attribute__((target("avx2"))) int windowSumsAvx2(const uint32_t *c, uint32_t *s, int x, int hi, int r,
                                                   uint32_t &acc) {
  // Eight steps at once: the window sums of x..x+7 are the running sum plus
  // the exclusive prefix of the eight column differences (prefix within each
  // 128-bit half, then the low half's total added to the high half).
  __m256i carry = _mm256_set1_epi32(static_cast<int>(acc));
  const __m256i last = _mm256_set1_epi32(7);
  for (; x + 8 <= hi; x += 8) {
    const __m256i d = _mm256_sub_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(c + x + r + 1)),
                                       _mm256_loadu_si256(reinterpret_cast<const __m256i *>(c + x - r)));
    __m256i p = _mm256_add_epi32(d, _mm256_slli_si256(d, 4));
    p = _mm256_add_epi32(p, _mm256_slli_si256(p, 8));
    const __m256i lowTotal = _mm256_shuffle_epi32(p, 0xFF);
    p = _mm256_add_epi32(p, _mm256_permute2x128_si256(lowTotal, lowTotal, 0x08));
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(s + x), _mm256_add_epi32(carry, _mm256_sub_epi32(p, d)));
    carry = _mm256_add_epi32(carry, _mm256_permutevar8x32_epi32(p, last));
  }
  acc = static_cast<uint32_t>(_mm256_cvtsi256_si32(carry));
  return x;
}
__attribute__((target("avx2"))) void floatQuotientAvx2(const int32_t *__restrict s, uint8_t *__restrict out, size_t n,
                                                       float inv) {
  floatQuotientLoop(s, out, n, inv);
}
#endif

bool avx2() { return simd::atLeast(simd::Level::Avx2); }

}  // namespace

void columnStep32(uint32_t *c, const uint8_t *add, const uint8_t *sub, size_t n) {
#if defined(ZORV_ROW_AVX2)
  if (avx2()) return columnStepAvx2(c, add, sub, n);
#endif
  columnStepLoop(c, add, sub, n);
}

void columnStepSquares32(uint32_t *c, const uint8_t *add, const uint8_t *sub, size_t n) {
#if defined(ZORV_ROW_AVX2)
  if (avx2()) return columnStepSquaresAvx2(c, add, sub, n);
#endif
  columnStepSquaresLoop(c, add, sub, n);
}

int windowSums32(const uint32_t *c, uint32_t *s, int x, int hi, int r, uint32_t &acc) {
#if defined(ZORV_ROW_AVX2)
  if (avx2()) return windowSumsAvx2(c, s, x, hi, r, acc);
#endif
  (void)c, (void)s, (void)hi, (void)r, (void)acc;
  return x;
}

void floatQuotientBytes(const int32_t *s, uint8_t *out, size_t n, float inv) {
#if defined(ZORV_ROW_AVX2)
  if (avx2()) return floatQuotientAvx2(s, out, n, inv);
#endif
  floatQuotientLoop(s, out, n, inv);
}

}  // namespace zorv
