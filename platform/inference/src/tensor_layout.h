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
  // Points the tensor at values held elsewhere (a session's output block),
  // dropping its own storage; false (the tensor empty) for a shape that does
  // not fit.
  static bool view(Tensor &t, const std::vector<int> &shape, float *values) {
    if (!Tensor::fits(shape, t.layout_)) return t.reshapeFailed();
    t.own_.reset();
    t.capacity_ = 0;
    t.shape_ = shape;
    t.count_ = storageCount(logicalDims(shape, t.layout_), t.layout_);
    t.data_ = values;
    t.noMemory_ = false;
    return true;
  }
  // Whether the tensor is empty because its storage could not be allocated.
  static bool outOfMemory(const Tensor &t) { return t.noMemory_; }
};

}  // namespace zorv::inference
