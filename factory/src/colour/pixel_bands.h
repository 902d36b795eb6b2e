// Passes over consecutive BGRA pixels spread over threads in fixed blocks.
#pragma once

#include <algorithm>
#include <cstdint>

#include "zorv/parallel.h"

namespace zorv::factory {

namespace colour {

// Pixels per band unit: the bands are whole blocks, so the split does not
// depend on the row layout.
inline constexpr int64_t kPixelBlock = 1 << 14;

// Calls body(begin, end) on disjoint pixel ranges covering [0, count). Each
// range's work must not depend on the others.
template <class F>
void pixelBands(int64_t count, F &&body) {
  const int64_t blocks = (count + kPixelBlock - 1) / kPixelBlock;
  zorv::parallelBands(static_cast<int>(blocks), count,
                      [&](int first, int last) { body(first * kPixelBlock, std::min(count, last * kPixelBlock)); });
}

}  // namespace colour

}  // namespace zorv::factory
