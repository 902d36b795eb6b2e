// The face lift's warp row, four pixels at a time (AVX2).
#pragma once

#include <cstddef>
#include <cstdint>

namespace zorv::skin {

// One row of a lift pass: the pixels below the radius around (cx, cy) sample
// the snapshot (the image before the pass, rows from snapTop and columns from
// snapLeft on, rows of snapStride bytes) at (x, y) - W(q) d,
// W(q) = (a / (a + km))^2 with a = r2 - q, computed as the weight table's
// entries are.
struct LiftRow {
  uint8_t *row;  // image row y
  const uint8_t *snap;
  int64_t snapTop, snapLeft;
  size_t snapStride, snapBytes;
  int width, height;
  int64_t y, cx, cy, r2, km;
  double dx, dy;
};

// Pixels x0, x0 + 1, ... in whole runs of four, before x1; returns the first
// pixel left for the plain loop. Same bytes as the plain loop.
int64_t LiftRowAvx2(const LiftRow &r, int64_t x0, int64_t x1);

}  // namespace zorv::skin
