// This test program's own operator new, which can refuse allocations to
// simulate memory running out at a chosen point, and which notes the largest
// single request it sees. While armed, the allocations of at least a minimum
// size are numbered from 0 and those whose number lies in the refused range
// throw std::bad_alloc (the others are granted). Include this header in
// exactly one source file of a program.
#pragma once

#include <atomic>
#include <climits>
#include <cstddef>
#include <cstdlib>
#include <new>
#include <vector>

namespace zorv::test::failing_new {
inline std::atomic<bool> armed{false};
inline std::atomic<long> counted{0};
inline std::atomic<long> firstRefused{-1};  // -1: none
inline std::atomic<long> lastRefused{-1};
inline std::atomic<std::size_t> minimum{0};
inline std::atomic<std::size_t> largest{0};
}  // namespace zorv::test::failing_new

void *operator new(std::size_t n) {
  namespace f = zorv::test::failing_new;
  std::size_t seen = f::largest.load(std::memory_order_relaxed);
  while (n > seen && !f::largest.compare_exchange_weak(seen, n, std::memory_order_relaxed)) {
  }
  if (f::armed.load(std::memory_order_relaxed) && n >= f::minimum.load(std::memory_order_relaxed)) {
    const long number = f::counted.fetch_add(1);
    const long first = f::firstRefused.load();
    if (first >= 0 && number >= first && number <= f::lastRefused.load()) throw std::bad_alloc();
  }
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
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void *p) noexcept { std::free(p); }
void operator delete(void *p, std::size_t) noexcept { std::free(p); }
void operator delete[](void *p) noexcept { std::free(p); }
void operator delete[](void *p, std::size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop

namespace zorv::test {

// Runs f() with the allocations numbered first..last among those of at least
// `minimumBytes` refused (first -1: none); counted tells how many such
// allocations f made.
template <class F>
auto withAllocationsRefused(long first, long last, std::size_t minimumBytes, long &counted, F &&f) {
  namespace fn = failing_new;
  fn::counted = 0;
  fn::firstRefused = first;
  fn::lastRefused = last;
  fn::minimum = minimumBytes;
  fn::armed = true;
  auto result = f();
  fn::armed = false;
  counted = fn::counted.load();
  return result;
}

// Only the allocation number `refusedNumber` (-1: none) is refused.
template <class F>
auto withAllocationRefused(long refusedNumber, std::size_t minimumBytes, long &counted, F &&f) {
  return withAllocationsRefused(refusedNumber, refusedNumber, minimumBytes, counted, static_cast<F &&>(f));
}

// The first `granted` allocations succeed and every later one is refused.
template <class F>
auto withAllocationsRefusedFrom(long granted, F &&f) {
  long counted = 0;
  return withAllocationsRefused(granted, LONG_MAX, 0, counted, static_cast<F &&>(f));
}

// Every allocation is refused.
template <class F>
auto withoutMemory(F &&f) {
  return withAllocationsRefusedFrom(0, static_cast<F &&>(f));
}

// The largest single request since the last reset.
inline std::size_t largestAllocation() { return failing_new::largest.load(); }
inline void resetLargestAllocation() { failing_new::largest = 0; }

// The numbers to refuse for a call that makes `total` counted allocations:
// the first `first` one by one, then about `spread` more spread over the rest.
inline std::vector<long> refusalsOver(long total, long first, long spread) {
  std::vector<long> out;
  for (long k = 0; k < first && k < total; ++k) out.push_back(k);
  for (long k = first; k<total; k += total / spread> 0 ? total / spread : 1) out.push_back(k);
  return out;
}

}  // namespace zorv::test
