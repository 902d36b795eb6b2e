// Input rule shared by every exported face-geometry and skin function:
// a call either gets usable arguments or answers ERR_INVALID_PARAM with its
// outputs untouched. Strength-like values are clamped, never rejected.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "ZorvBase.h"
#include "zorv/image_view.h"
#include "zorv/saturate.h"

namespace zorv::guard {

// Landmark and template coordinates beyond this magnitude are not an image
// position of any kind; they are rejected, and computed points are held
// inside it so that int32 point arithmetic cannot overflow.
constexpr int kMaxCoord = 1 << 24;

// n (x, y) pairs, non-null, every coordinate within +-kMaxCoord.
inline bool pointsOk(const int *pts, int n) {
  if (pts == nullptr) return false;
  for (int i = 0; i < 2 * n; ++i)
    if (pts[i] < -kMaxCoord || pts[i] > kMaxCoord) return false;
  return true;
}

// User strengths are percentages.
inline int clampStrength(int v) { return std::clamp(v, 0, 100); }

// Truncation toward zero that is defined for every input: NaN gives 0,
// values beyond the int range saturate.
inline int truncSat(double v) {
  if (!(v == v)) return 0;
  if (v >= 2147483647.0) return std::numeric_limits<int>::max();
  if (v <= -2147483648.0) return std::numeric_limits<int>::min();
  return static_cast<int>(v);
}

// A computed point coordinate: truncated toward zero and held in +-kMaxCoord.
inline int truncCoord(double v) { return std::clamp(truncSat(v), -kMaxCoord, kMaxCoord); }

}  // namespace zorv::guard
