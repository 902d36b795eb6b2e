// The part of a weight row that can change pixels. Row loops that run
// branch-free (so that the compiler works on several pixels at once) rely on
// a weight of 0 leaving a pixel as it is; in a portrait most of a skin or
// hair mask is 0, so they run only from the first non-zero weight of a row
// to its last.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zorv {

// [first, end) of the n values v[0], v[step], ...: from the first non-zero
// one to the last; first == end when all are 0.
inline void NonZeroSpan(const uint8_t *v, int n, int step, int &first, int &end) {
  first = 0;
  while (first < n && v[static_cast<size_t>(first) * static_cast<size_t>(step)] == 0) ++first;
  end = n;
  while (end > first && v[static_cast<size_t>(end - 1) * static_cast<size_t>(step)] == 0) --end;
}

}  // namespace zorv
