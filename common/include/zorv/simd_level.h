// The run-time choice of vector code, made the same way in every library:
// the highest level the processor supports, lowered by the environment
// variable ZORV_SIMD_LEVEL ("scalar", "sse2" or "avx2") so that tests and CI
// can run the plain and SSE2 bodies on a machine that has AVX2. The choice is
// read once per library; a level above what the processor has is ignored.
#pragma once

#include <cstdlib>
#include <cstring>

namespace zorv::simd {

enum class Level : int { Scalar = 0, Sse2 = 1, Avx2 = 2 };

inline Level supported() noexcept {
#if defined(__x86_64__) && defined(__GNUC__)
  __builtin_cpu_init();  // the first call may come before the runtime's own set-up
  if (__builtin_cpu_supports("avx2")) return Level::Avx2;
  return Level::Sse2;  // part of the x86-64 baseline
#elif defined(__SSE2__)
  return Level::Sse2;
#else
  return Level::Scalar;
#endif
}

// The level named by ZORV_SIMD_LEVEL, or `fallback` when it is unset or unknown.
inline Level requested(Level fallback) noexcept {
  const char *v = std::getenv("ZORV_SIMD_LEVEL");
  if (v == nullptr) return fallback;
  if (std::strcmp(v, "scalar") == 0) return Level::Scalar;
  if (std::strcmp(v, "sse2") == 0) return Level::Sse2;
  if (std::strcmp(v, "avx2") == 0) return Level::Avx2;
  return fallback;
}

inline Level level() noexcept {
  static const Level chosen = [] {
    const Level hw = supported();
    const Level want = requested(hw);
    return static_cast<int>(want) < static_cast<int>(hw) ? want : hw;
  }();
  return chosen;
}

inline bool atLeast(Level l) noexcept { return static_cast<int>(level()) >= static_cast<int>(l); }

}  // namespace zorv::simd

// A loop written once and built twice, for AVX2 and for the baseline, with the
// build chosen by level(). The loop is `name##Body`, declared
// ZORV_VECTOR_BODY so that each build inlines it and the compiler vectorises
// it for that target; ZORV_AVX2_OR_BASE(ret, name, (params), (args)) then
// defines `name` with the same parameters. ZORV_AVX2_AND_BASE defines only
// the two builds, `name##Avx2` and `name##Base`, for a family that chooses
// its forms once (a table of function pointers filled from level()).
#define ZORV_VECTOR_BODY __attribute__((always_inline)) inline
// A function built for AVX2, to be called only at Level::Avx2.
#define ZORV_AVX2 __attribute__((target("avx2")))
#define ZORV_AVX2_AND_BASE(ret, name, params, args)           \
  ZORV_AVX2 ret name##Avx2 params { return name##Body args; } \
  ret name##Base params { return name##Body args; }
#define ZORV_AVX2_OR_BASE(ret, name, params, args)                                \
  ZORV_AVX2_AND_BASE(ret, name, params, args)                                     \
  ret name params {                                                               \
    if (::zorv::simd::atLeast(::zorv::simd::Level::Avx2)) return name##Avx2 args; \
    return name##Base args;                                                       \
  }
