// Splitting independent rows (or columns) of an image over threads. The work
// of each band must not depend on the others, so the result is the same byte
// for byte whatever the number of threads. The number of threads is the
// processor count, or ZORV_THREADS when set (ZORV_THREADS=1 runs everything
// on the calling thread, which the one-core benchmarks use). Small jobs stay
// on the calling thread: starting a thread costs more than they do.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <exception>
#include <thread>
#include <vector>

namespace zorv {

// Set while a OneThread lives on the calling thread.
inline bool &oneThreadHere() noexcept {
  thread_local bool one = false;
  return one;
}

// While one lives, the work the calling thread starts runs on it alone, as
// with ZORV_THREADS=1 (tests compare the threaded result with this one).
class OneThread {
 public:
  OneThread() : previous_(oneThreadHere()) { oneThreadHere() = true; }
  ~OneThread() { oneThreadHere() = previous_; }
  OneThread(const OneThread &) = delete;
  OneThread &operator=(const OneThread &) = delete;

 private:
  bool previous_;
};

inline int threadCount() noexcept {
  if (oneThreadHere()) return 1;
  static const int n = [] {
    if (const char *v = std::getenv("ZORV_THREADS")) {
      const int k = std::atoi(v);
      if (k >= 1) return std::min(k, 64);
    }
    const unsigned hw = std::thread::hardware_concurrency();
    return hw == 0 ? 1 : static_cast<int>(std::min(hw, 64u));
  }();
  return n;
}

// Calls body(begin, end) on disjoint bands that together cover [0, count).
// `cost` is the number of pixels (or comparable units) the whole job touches;
// below about a quarter megapixel the job runs in one piece. An exception in
// any band (a failed allocation) is passed on to the caller after every band
// has finished.
template <class F>
void parallelBands(int count, long long cost, F &&body) {
  constexpr long long kMinCostPerThread = 1 << 18;
  int threads = threadCount();
  if (count <= 0) return;
  threads = static_cast<int>(std::min<long long>({static_cast<long long>(threads), static_cast<long long>(count),
                                                  std::max<long long>(1, cost / kMinCostPerThread)}));
  if (threads <= 1) {
    body(0, count);
    return;
  }
  std::vector<std::exception_ptr> errors(static_cast<size_t>(threads));
  auto band = [&](int t) {
    const int b = static_cast<int>(static_cast<long long>(count) * t / threads);
    const int e = static_cast<int>(static_cast<long long>(count) * (t + 1) / threads);
    try {
      body(b, e);
    } catch (...) {
      errors[static_cast<size_t>(t)] = std::current_exception();
    }
  };
  std::vector<std::thread> pool;
  try {
    pool.reserve(static_cast<size_t>(threads - 1));
    for (int t = 1; t < threads; ++t) pool.emplace_back(band, t);
  } catch (...) {
    // No thread could be started: the bands not handed out run here.
    for (int t = static_cast<int>(pool.size()) + 1; t < threads; ++t) band(t);
  }
  band(0);
  for (auto &th : pool) th.join();
  for (auto &err : errors)
    if (err) std::rethrow_exception(err);
}

// Calls task(i) once for every i in [0, n), side by side: up to one worker
// per thread, each taking the next task not yet taken; the calling thread
// starts with task 0. For a few large independent jobs (a network run each),
// which need not cost the same. With one thread the tasks run in order. An
// exception in any task is passed on after every worker has finished.
template <class F>
void parallelTasks(int n, F &&task) {
  if (n <= 0) return;
  const int workers = std::min(threadCount(), n);
  std::atomic<int> next{1};
  parallelBands(workers, static_cast<long long>(workers) << 18, [&](int b, int e) {
    if (b == e) return;
    if (b == 0) task(0);
    for (int i = next++; i < n; i = next++) task(i);
  });
}

}  // namespace zorv
