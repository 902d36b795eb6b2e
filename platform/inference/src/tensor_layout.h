// Layout helpers shared by the tensor and session code.
#pragma once

#include <cstdint>
#include <vector>

#include "ZorvInference.h"

namespace zorv::inference {

// Logical dims; a tensor of another rank than 4 is one row of w elements.
struct Dims4 {
  int64_t n, c, h, w;
  bool fourD;
};

Dims4 logicalDims(const std::vector<int> &shape, DimensionType layout);
size_t storageCount(const Dims4 &d, DimensionType layout);
std::vector<int> shapeFor(const Dims4 &d, DimensionType layout);
// Copies storageCount(d, from) values from one layout into another.
void convertLayout(const float *src, const Dims4 &d, DimensionType from, float *dst, DimensionType to);

// The engine's access to a tensor's pending shape pass.
struct TensorAccess {
  static void setPending(Tensor &t, void *owner, void (*refresh)(void *)) {
    t.pendingOwner_ = owner;
    t.pendingRefresh_ = refresh;
  }
  // Tensor::reshape without clearing the storage, for a run's output that is
  // copied in whole next.
  static bool reshapeForOverwrite(Tensor &t, const std::vector<int> &shape) { return t.reshapeForOverwrite(shape); }
  // Whether the tensor is empty because its storage could not be allocated.
  static bool outOfMemory(const Tensor &t) { return t.noMemory_; }
};

}  // namespace zorv::inference
