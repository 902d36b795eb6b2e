// The non-zero part of a weight row that the branch-free row loops work on.
#include <gtest/gtest.h>

#include <vector>

#include "nonzero_span.h"

namespace {

TEST(NonZeroSpan, FromFirstToLastNonZeroValue) {
  struct Case {
    std::vector<uint8_t> v;
    int step, first, end;
  };
  const Case cases[] = {
      {{0, 0, 5, 0, 7, 0}, 1, 2, 5},
      {{9, 0, 0, 1}, 1, 0, 4},
      {{0, 0, 0}, 1, 3, 3},  // all zero: empty
      {{}, 1, 0, 0},
      {{3}, 1, 0, 1},
      // Every fourth byte (the blue of BGRA pixels); the others do not count.
      {{0, 9, 9, 9, 4, 0, 0, 0, 0, 9, 9, 9}, 4, 1, 2},
  };
  for (const Case &c : cases) {
    int first = -1, end = -1;
    zorv::NonZeroSpan(c.v.data(), static_cast<int>(c.v.size()) / c.step, c.step, first, end);
    EXPECT_EQ(first, c.first);
    EXPECT_EQ(end, c.end);
  }
}

}  // namespace
