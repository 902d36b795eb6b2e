// Reads what the engine needs from an ONNX model: the graph's inputs and
// outputs with their element types, dims and layouts. A small protobuf
// reader of our own: it checks the wire format of every message it walks and
// refuses truncated or inconsistent bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ZorvInference.h"

namespace zorv::inference::onnx {

struct ValueInfo {
  std::string name;
  int elemType = 0;           // ONNX element type (1 = float)
  std::vector<int64_t> dims;  // -1 for a dynamic dimension
  DimensionType layout = DimensionType::NCHW;
};

struct Graph {
  std::vector<ValueInfo> inputs;  // graph inputs that are not initialisers
  std::vector<ValueInfo> outputs;
  size_t nodeCount = 0;
};

// Nullopt for bytes that are not a model with a graph, at least one node, one
// input and one output, all of them float tensors with known ranks.
std::optional<Graph> readGraph(const uint8_t *data, size_t size);

// The layout a 4-D value takes when the model does not state it.
DimensionType guessLayout(const std::vector<int64_t> &dims);

}  // namespace zorv::inference::onnx
