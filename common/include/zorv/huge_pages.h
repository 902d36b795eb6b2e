// Huge pages for fresh whole-photo blocks. A block of tens of megabytes that
// is written for the first time maps in one page fault per 4 KB page, and
// those faults cost more than the copy or the arithmetic done in it; asked
// for as 2 MB pages it maps in a few dozen. Advice only: a kernel without
// transparent huge pages (or with them off) changes nothing, and memory
// already touched stays as it is.
#pragma once

#include <sys/mman.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace zorv {

inline constexpr size_t kHugePageBytes = size_t{2} << 20;

// Asks for huge pages behind the whole 2 MB pages of [p, p + n).
inline void preferHugePages(void *p, size_t n) noexcept {
#ifdef MADV_HUGEPAGE
  const uintptr_t begin = (reinterpret_cast<uintptr_t>(p) + kHugePageBytes - 1) & ~(kHugePageBytes - 1);
  const uintptr_t end = (reinterpret_cast<uintptr_t>(p) + n) & ~(kHugePageBytes - 1);
  if (end > begin) (void)::madvise(reinterpret_cast<void *>(begin), end - begin, MADV_HUGEPAGE);
#else
  (void)p;
  (void)n;
#endif
}

// malloc(bytes) with huge pages asked for when the block can hold one; null
// when there is no memory. Released with std::free.
inline void *mallocHugePages(size_t bytes) noexcept {
  void *block = std::malloc(bytes > 0 ? bytes : 1);
  if (block != nullptr && bytes >= 2 * kHugePageBytes) preferHugePages(block, bytes);
  return block;
}

}  // namespace zorv
