// This test program's own operator new, which can refuse one allocation to
// simulate memory running out at that point: inside withAllocationRefused the
// allocations of at least a minimum size are numbered from 0, and the one of
// the given number throws std::bad_alloc (the others are granted). Include
// this header in exactly one source file of a program.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>
#include <vector>

namespace zorv::test::refused {
inline std::atomic<bool> counting{false};
inline std::atomic<long> counted{0};
inline std::atomic<long> refused{-1};
inline std::atomic<std::size_t> minimum{0};
}  // namespace zorv::test::refused

void *operator new(std::size_t n) {
  namespace r = zorv::test::refused;
  if (r::counting.load(std::memory_order_relaxed) && n >= r::minimum.load(std::memory_order_relaxed) &&
      r::counted.fetch_add(1) == r::refused.load())
    throw std::bad_alloc();
  if (void *p = std::malloc(n != 0 ? n : 1)) return p;
  throw std::bad_alloc();
}
void *operator new[](std::size_t n) { return operator new(n); }
void *operator new(std::size_t n, const std::nothrow_t &) noexcept {
  try {
    return operator new(n);
  } catch (const std::bad_alloc &) {
    return nullptr;
  }
}
void *operator new[](std::size_t n, const std::nothrow_t &tag) noexcept { return operator new(n, tag); }
void operator delete(void *p) noexcept { std::free(p); }
void operator delete(void *p, std::size_t) noexcept { std::free(p); }
void operator delete[](void *p) noexcept { std::free(p); }
void operator delete[](void *p, std::size_t) noexcept { std::free(p); }

namespace zorv::test {

// Runs f() with the allocation number `refused` (-1: none) among those of at
// least `minimum` bytes refused; counted tells how many such allocations f made.
template <class F>
auto withAllocationRefused(long refusedNumber, std::size_t minimumBytes, long &counted, F &&f) {
  refused::counted = 0;
  refused::refused = refusedNumber;
  refused::minimum = minimumBytes;
  refused::counting = true;
  auto result = f();
  refused::counting = false;
  counted = refused::counted.load();
  return result;
}

// The numbers to refuse for a call that makes `total` counted allocations:
// the first `first` one by one, then about `spread` more spread over the rest.
inline std::vector<long> refusalsOver(long total, long first, long spread) {
  std::vector<long> out;
  for (long k = 0; k < first && k < total; ++k) out.push_back(k);
  for (long k = first; k < total; k += total / spread > 0 ? total / spread : 1) out.push_back(k);
  return out;
}

}  // namespace zorv::test
