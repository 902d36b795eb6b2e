// The band splitter shared by the whole-image loops.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <new>
#include <vector>

#include "zorv/parallel.h"

namespace {

// One range to split. The cost decides whether the single-band check applies: it does for {1000,
// 100}, because 100 is below 1 << 18 = 262144, while the other cases lie above that limit.
struct Case {
  int count;
  long long cost;
};

class ParallelBands : public ::testing::TestWithParam<Case> {};

TEST_P(ParallelBands, CoversEveryIndexOnce) {
  const Case c = GetParam();
  std::vector<std::atomic<int>> hits(static_cast<size_t>(c.count));
  std::mutex m;
  std::vector<std::pair<int, int>> bands;
  zorv::parallelBands(c.count, c.cost, [&](int b, int e) {
    for (int i = b; i < e; ++i) hits[static_cast<size_t>(i)]++;
    // Bands may run on several threads at once. The counters in hits are atomic, but emplace_back
    // on the shared vector needs the lock.
    std::lock_guard<std::mutex> lock(m);
    bands.emplace_back(b, e);
  });
  for (int i = 0; i < c.count; ++i) EXPECT_EQ(hits[static_cast<size_t>(i)].load(), 1) << i;
  for (auto [b, e] : bands) EXPECT_LT(b, e);  // no empty band
  if (c.cost < (1 << 18)) {
    EXPECT_EQ(bands.size(), 1u);  // small jobs stay whole
  }
}

INSTANTIATE_TEST_SUITE_P(Sizes, ParallelBands,
                         ::testing::Values(Case{1, 1LL << 30}, Case{3, 1LL << 30}, Case{1000, 100},
                                           Case{4000, 4000LL * 6000}, Case{7, 1LL << 20}));

TEST(ParallelBandsErrors, NothingRunsForAnEmptyRange) {
  int calls = 0;
  zorv::parallelBands(0, 1LL << 30, [&](int, int) { ++calls; });
  EXPECT_EQ(calls, 0);
}

TEST(ParallelBandsErrors, AFailedBandReachesTheCallerAfterAllBandsEnd) {
  std::atomic<int> finished{0};
  EXPECT_THROW(zorv::parallelBands(64, 1LL << 30,
                                   [&](int b, int) {
                                     // The band that starts at index 0 throws before it can count
                                     // itself; every other band adds one.
                                     if (b == 0) throw std::bad_alloc();
                                     finished++;
                                   }),
               std::bad_alloc);
  // The + 1 stands for the throwing band. With 8 threads, 64 indices give 8 bands and finished
  // must already be 7 when the exception arrives.
  EXPECT_EQ(finished.load() + 1, std::min(64, zorv::threadCount()));
}

}  // namespace
