// Row kernels shared by the box-sum engine and the byte quotients. They are
// plain loops that the compiler vectorises, built twice (AVX2 and baseline)
// with the variant picked when the library loads.
#include "blur_util.h"

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define ZORV_ROW_KERNEL __attribute__((target_clones("avx2", "default")))
#else
#define ZORV_ROW_KERNEL
#endif

namespace zorv {

ZORV_ROW_KERNEL void columnStep32(uint32_t *__restrict c, const uint8_t *__restrict add,
                                  const uint8_t *__restrict sub, size_t n) {
  for (size_t i = 0; i < n; ++i) c[i] += static_cast<uint32_t>(add[i]) - static_cast<uint32_t>(sub[i]);
}

ZORV_ROW_KERNEL void columnStepSquares32(uint32_t *__restrict c, const uint8_t *__restrict add,
                                         const uint8_t *__restrict sub, size_t n) {
  for (size_t i = 0; i < n; ++i)
    c[i] += static_cast<uint32_t>(add[i]) * add[i] - static_cast<uint32_t>(sub[i]) * sub[i];
}

ZORV_ROW_KERNEL void floatQuotientBytes(const int32_t *__restrict s, uint8_t *__restrict out, size_t n, float inv) {
  for (size_t i = 0; i < n; ++i)
    out[i] = static_cast<uint8_t>(static_cast<int32_t>((static_cast<float>(s[i]) + 0.5f) * inv));
}

}  // namespace zorv
