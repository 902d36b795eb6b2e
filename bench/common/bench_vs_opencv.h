// "Ours beside OpenCV": the one comparison every harness uses. Each iteration
// runs our call and then OpenCV's (on one thread); the benchmark time is the
// processor time of our call on this thread (register with UseManualTime()),
// which other work on a shared machine barely moves, and the counter "vs_cv"
// is our processor time over OpenCV's (below 1 is faster), "cv_ms" OpenCV's
// mean per run. prep runs untimed before our call (e.g. to refresh a buffer
// that is filtered in place). Image sizes come from bench_util.h.
#pragma once

#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>

#include <ctime>
#include <functional>

namespace zorv::bench {

inline double threadSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + 1e-9 * static_cast<double>(ts.tv_nsec);
}

inline void vsOpenCv(benchmark::State &state, const std::function<void()> &ours, const std::function<void()> &cv,
                     const std::function<void()> &prep = {}) {
  cv::setNumThreads(1);
  double oursSum = 0, cvSum = 0;
  for (auto _ : state) {
    if (prep) prep();
    const double t0 = threadSeconds();
    ours();
    const double t1 = threadSeconds();
    cv();
    const double t2 = threadSeconds();
    oursSum += t1 - t0;
    cvSum += t2 - t1;
    state.SetIterationTime(t1 - t0);
  }
  state.counters["vs_cv"] = cvSum > 0 ? oursSum / cvSum : 0;
  state.counters["cv_ms"] = 1e3 * cvSum / static_cast<double>(state.iterations());
}

}  // namespace zorv::bench
