// Processor features looked up once for the run-time choice of vector paths.
#include "zorv_internal.h"

bool zorv::haveAvx2() {
#if defined(__x86_64__) && defined(__GNUC__)
  static const bool yes = [] {
    __builtin_cpu_init();  // the first call may come before the runtime's own set-up
    return __builtin_cpu_supports("avx2") != 0;
  }();
  return yes;
#else
  return false;
#endif
}
