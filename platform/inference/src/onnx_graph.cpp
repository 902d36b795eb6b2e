/*
 * Turns the raw protobuf bytes of an ONNX model into a Graph, or nullopt when the bytes are
 * malformed or the model falls outside what the engine accepts. readGraph walks the outer message
 * first, keeping the graph's bytes and the metadata, then walks the graph and hands each node,
 * weight and value description to its own checker. Nested messages are read by further Readers
 * over the same buffer, so that buffer must stay alive during the call. Names gathered on the way
 * are checked for order only after the walk, and tensor layouts are settled last.
 */
#include "onnx_graph.h"

#include <map>
#include <set>

namespace zorv::inference::onnx {
namespace {

// The group wire types 3 and 4 are left out on purpose of the switch in next(), which fails on
// them.
enum WireType { VARINT = 0, FIXED64 = 1, LENGTH = 2, FIXED32 = 5 };

// One protobuf message: iterates its fields, failing on any malformed byte.
class Reader {
 public:
  Reader(const uint8_t *p, size_t n) : p_(p), end_(p + n) {}

  // Advances to the next field; false at the end or on an error (see ok()).
  bool next() {
    // ok_ stays false once set, so a loop over next() cannot resume after an error.
    if (p_ == end_ || !ok_) return false;
    uint64_t key;
    if (!varint(&key)) return fail();
    // The key packs the field number above three bits of wire type: 58 gives field 7 (58 >> 3) and
    // wire type 2 (58 & 7), a length-delimited field.
    field_ = static_cast<uint32_t>(key >> 3);
    wire_ = static_cast<int>(key & 7);
    if (field_ == 0) return fail();
    switch (wire_) {
      case VARINT:
        if (!varint(&value_)) return fail();
        return true;
      case FIXED64:
        return skip(8);
      case FIXED32:
        return skip(4);
      case LENGTH: {
        uint64_t len;
        // The length is compared with the bytes left before p_ moves, in 64 bits, so a huge value
        // can neither wrap nor push p_ past end_.
        if (!varint(&len) || len > static_cast<uint64_t>(end_ - p_)) return fail();
        bytes_ = p_;
        size_ = static_cast<size_t>(len);
        p_ += len;
        return true;
      }
      default:
        return fail();
    }
  }
  // Tells a clean end from a malformed message once next() has returned false. A nested reader's
  // failure does not reach its parent, so callers ask at each level.
  bool ok() const { return ok_; }
  uint32_t field() const { return field_; }
  bool isLength() const { return wire_ == LENGTH; }
  bool isVarint() const { return wire_ == VARINT; }
  uint64_t value() const { return value_; }
  // Meaningful only right after next() has stopped on a length-delimited field; after other fields
  // bytes_ and size_ still describe an earlier one. The same holds for text(), which copies the
  // bytes.
  Reader sub() const { return Reader(bytes_, size_); }
  std::string text() const { return std::string(reinterpret_cast<const char *>(bytes_), size_); }

 private:
  // Seven bits per byte, lowest group first: 0x88 0x02 gives 8 + (2 << 7) = 264. The value is
  // stored only on success.
  bool varint(uint64_t *out) {
    uint64_t v = 0;
    for (int shift = 0; shift < 64; shift += 7) {
      if (p_ == end_) return false;
      uint8_t b = *p_++;
      v |= static_cast<uint64_t>(b & 0x7f) << shift;
      if (!(b & 0x80)) {
        *out = v;
        return true;
      }
    }
    // Ten bytes have been read and the last still announces another, which is too long for 64
    // bits.
    return false;
  }
  bool skip(size_t n) {
    if (static_cast<size_t>(end_ - p_) < n) return fail();
    p_ += n;
    return true;
  }
  bool fail() {
    ok_ = false;
    return false;
  }
  // p_ is the next unread byte and end_ is one past the last; p_ never exceeds end_.
  const uint8_t *p_, *end_;
  const uint8_t *bytes_ = nullptr;
  size_t size_ = 0;
  uint64_t value_ = 0;
  uint32_t field_ = 0;
  int wire_ = 0;
  bool ok_ = true;
};

// Field numbers of the ONNX messages read here.
constexpr uint32_t kModelGraph = 7, kModelMetadata = 14;
constexpr uint32_t kEntryKey = 1, kEntryValue = 2;
constexpr uint32_t kGraphNode = 1, kGraphInitializer = 5, kGraphInput = 11, kGraphOutput = 12;
constexpr uint32_t kTensorName = 8;
constexpr uint32_t kValueName = 1, kValueType = 2;
constexpr uint32_t kTypeTensor = 1, kTensorElemType = 1, kTensorShape = 2;
constexpr uint32_t kShapeDim = 1, kDimValue = 1;
constexpr int kFloat = 1;

bool readDims(Reader r, std::vector<int64_t> *dims) {
  while (r.next()) {
    if (r.field() != kShapeDim || !r.isLength()) continue;
    // A dimension without a number, such as a symbolic one, keeps -1 for unknown.
    int64_t d = -1;
    Reader dim = r.sub();
    while (dim.next())
      if (dim.field() == kDimValue && dim.isVarint()) d = static_cast<int64_t>(dim.value());
    // The upper limit lets toShape in the interpreter narrow a dimension to int without loss.
    if (!dim.ok() || d < -1 || d > INT32_MAX) return false;
    // Zero is stored as unknown too, so callers see either a positive size or -1.
    dims->push_back(d == 0 ? -1 : d);
  }
  return r.ok();
}

bool readValueInfo(Reader r, ValueInfo *vi) {
  bool shaped = false;
  while (r.next()) {
    if (r.field() == kValueName && r.isLength()) {
      vi->name = r.text();
    } else if (r.field() == kValueType && r.isLength()) {
      Reader type = r.sub();
      while (type.next()) {
        if (type.field() != kTypeTensor || !type.isLength()) continue;
        Reader tensor = type.sub();
        while (tensor.next()) {
          if (tensor.field() == kTensorElemType && tensor.isVarint()) {
            vi->elemType = static_cast<int>(tensor.value());
          } else if (tensor.field() == kTensorShape && tensor.isLength()) {
            if (!readDims(tensor.sub(), &vi->dims)) return false;
            // The presence of a shape is what counts: an empty one describes a scalar and passes,
            // while a value with no shape is refused below.
            shaped = true;
          }
        }
        if (!tensor.ok()) return false;
      }
      if (!type.ok()) return false;
    }
  }
  return r.ok() && shaped && !vi->name.empty();
}

// Decodes a packed run of varints; false when the bytes end inside one.
bool packedVarints(const Reader &r, std::vector<uint64_t> *out) {
  uint64_t v = 0;
  int shift = 0;
  for (unsigned char b : r.text()) {
    // shift reaches 70 after ten bytes, so an eleventh byte of the same value is refused before it
    // could be shifted out of range.
    if (shift > 63) return false;
    v |= static_cast<uint64_t>(b & 0x7f) << shift;
    shift += 7;
    if (!(b & 0x80)) {
      out->push_back(v);
      v = 0;
      shift = 0;
    }
  }
  return shift == 0;
}

// Bytes per element of the ONNX data types the engine reads (0: refused).
size_t elementBytes(uint64_t type) {
  switch (type) {
    case 2:
    case 3:
    case 9:
      return 1;  // uint8, int8, bool
    case 4:
    case 5:
    case 10:
      return 2;  // uint16, int16, float16
    case 1:
    case 6:
    case 12:
      return 4;  // float, int32, uint32
    case 7:
    case 11:
    case 13:
      return 8;  // int64, double, uint64
    default:
      return 0;
  }
}

constexpr uint32_t kTensorDims = 1, kTensorDataType = 2, kTensorFloats = 4, kTensorInt32s = 5, kTensorInt64s = 7,
                   kTensorRaw = 9, kTensorDoubles = 10, kTensorUint64s = 11, kTensorLocation = 14;

// Checks that a tensor's data holds exactly as many elements as its dims say,
// so that no reader of the weights runs past them. Returns its name, or
// nullopt for a tensor that fails the check.
std::optional<std::string> checkTensor(Reader r) {
  std::string name;
  uint64_t type = 0;
  int64_t count = 1;
  int64_t values = 0;  // elements found in the typed fields
  // -1 means the field is absent, which differs from a raw field of zero bytes.
  int64_t raw = -1;    // raw_data bytes
  bool dims = false;
  auto addCount = [&](int64_t d) {
    // Dividing the limit instead of multiplying first keeps count from overflowing. With count at
    // most 2^40, the byte size computed at the end is at most 2^43. A zero dimension is allowed
    // and makes count 0.
    if (d < 0 || (d > 0 && count > (int64_t{1} << 40) / d)) return false;
    count *= d;
    dims = true;
    return true;
  };
  while (r.next()) {
    const uint32_t f = r.field();
    if (f == kTensorDims) {
      if (r.isVarint()) {
        if (!addCount(static_cast<int64_t>(r.value()))) return std::nullopt;
      } else if (r.isLength()) {
        std::vector<uint64_t> packed;
        if (!packedVarints(r, &packed)) return std::nullopt;
        for (uint64_t d : packed)
          if (!addCount(static_cast<int64_t>(d))) return std::nullopt;
      }
    } else if (f == kTensorDataType && r.isVarint()) {
      type = r.value();
    } else if (f == kTensorName && r.isLength()) {
      name = r.text();
    } else if (f == kTensorRaw && r.isLength()) {
      raw = static_cast<int64_t>(r.text().size());
    } else if (f == kTensorLocation && r.isVarint() && r.value() != 0) {
      return std::nullopt;  // weights in an external file
    } else if (f == kTensorFloats || f == kTensorDoubles) {
      const int64_t width = f == kTensorFloats ? 4 : 8;
      if (r.isLength()) {
        const int64_t len = static_cast<int64_t>(r.text().size());
        if (len % width) return std::nullopt;
        values += len / width;
      } else {
        values += 1;
      }
    } else if (f == kTensorInt32s || f == kTensorInt64s || f == kTensorUint64s) {
      if (r.isLength()) {
        std::vector<uint64_t> packed;
        if (!packedVarints(r, &packed)) return std::nullopt;
        values += static_cast<int64_t>(packed.size());
      } else {
        values += 1;
      }
    }
  }
  const size_t bytes = elementBytes(type);
  if (!r.ok() || bytes == 0) return std::nullopt;
  if (!dims) count = 1;  // a scalar
  // The data must sit in one place only. A 2x3 float tensor needs either 24 raw bytes and no typed
  // values, or no raw field and exactly 6 typed values.
  if (raw >= 0 ? raw != count * static_cast<int64_t>(bytes) || values != 0 : values != count) return std::nullopt;
  return name;
}

constexpr uint32_t kNodeInput = 1, kNodeOutput = 2, kNodeAttribute = 5;
constexpr uint32_t kAttrTensor = 5, kAttrGraph = 6, kAttrTensors = 10, kAttrGraphs = 11;

// Names are collected first and checked later, because weights and graph inputs may follow the
// nodes in the bytes.
struct NodeIO {
  std::vector<std::string> inputs, outputs;
};

// A node is accepted when every tensor among its attributes passes the check;
// nodes carrying sub-graphs are refused. Its value names go to `io`.
bool checkNode(Reader r, NodeIO *io) {
  while (r.next()) {
    // Empty input names are kept; they stand for omitted optional inputs, and readGraph lets them
    // pass.
    if (r.isLength() && r.field() == kNodeInput) io->inputs.push_back(r.text());
    if (r.isLength() && r.field() == kNodeOutput) io->outputs.push_back(r.text());
    if (r.field() != kNodeAttribute || !r.isLength()) continue;
    Reader attr = r.sub();
    while (attr.next()) {
      if (!attr.isLength()) continue;
      if (attr.field() == kAttrGraph || attr.field() == kAttrGraphs) return false;
      // The test is for a missing result, not an empty name, so an unnamed attribute tensor is
      // accepted.
      if ((attr.field() == kAttrTensor || attr.field() == kAttrTensors) && !checkTensor(attr.sub())) return false;
    }
    if (!attr.ok()) return false;
  }
  return r.ok();
}

}  // namespace

// Guesses channels-last only when the last dimension looks like a channel count and the second
// does not: {1, 224, 224, 3} gives NHWC, while {1, 3, 224, 224} and the ambiguous {1, 3, 4, 4}
// give NCHW. An unknown dimension (-1) does not count as small.
DimensionType guessLayout(const std::vector<int64_t> &dims) {
  auto small = [](int64_t d) { return d >= 1 && d <= 4; };
  if (dims.size() == 4 && small(dims[3]) && !small(dims[1])) return DimensionType::NHWC;
  return DimensionType::NCHW;
}

std::optional<Graph> readGraph(const uint8_t *data, size_t size) {
  if (!data || size == 0) return std::nullopt;
  Reader model(data, size);
  std::optional<Reader> graphBytes;
  std::map<std::string, std::string> meta;
  while (model.next()) {
    if (model.field() == kModelGraph && model.isLength()) {
      // If the field is repeated, the last graph wins. Its walk waits until the outer message has
      // proved well formed.
      graphBytes = model.sub();
    } else if (model.field() == kModelMetadata && model.isLength()) {
      Reader entry = model.sub();
      std::string key, value;
      while (entry.next()) {
        if (entry.field() == kEntryKey && entry.isLength()) key = entry.text();
        if (entry.field() == kEntryValue && entry.isLength()) value = entry.text();
      }
      if (!entry.ok()) return std::nullopt;
      meta[key] = value;
    }
  }
  if (!model.ok() || !graphBytes) return std::nullopt;

  Graph g;
  std::vector<ValueInfo> declaredInputs;
  std::set<std::string> initializers;
  std::vector<NodeIO> nodes;
  Reader graph = *graphBytes;
  while (graph.next()) {
    if (!graph.isLength()) continue;
    if (graph.field() == kGraphNode) {
      nodes.emplace_back();
      if (!checkNode(graph.sub(), &nodes.back())) return std::nullopt;
      ++g.nodeCount;
    } else if (graph.field() == kGraphInitializer) {
      auto name = checkTensor(graph.sub());
      if (!name) return std::nullopt;
      initializers.insert(*name);
    } else if (graph.field() == kGraphInput || graph.field() == kGraphOutput) {
      ValueInfo vi;
      if (!readValueInfo(graph.sub(), &vi)) return std::nullopt;
      (graph.field() == kGraphInput ? declaredInputs : g.outputs).push_back(std::move(vi));
    }
  }
  if (!graph.ok()) return std::nullopt;
  // Older models also list their initialisers (weights) among the inputs.
  for (auto &vi : declaredInputs)
    if (!initializers.count(vi.name)) g.inputs.push_back(std::move(vi));
  // Weights have already been dropped from the inputs, so a model whose listed inputs are all
  // weights is refused here.
  if (g.nodeCount == 0 || g.inputs.empty() || g.outputs.empty()) return std::nullopt;
  // The interpreter wraps input tensors as 32-bit float matrices, so other element types are
  // refused. Weights may have other types.
  for (const auto *list : {&g.inputs, &g.outputs})
    for (const auto &vi : *list)
      if (vi.elemType != kFloat) return std::nullopt;
  // Nodes come in order: each reads only graph inputs, weights and values of
  // the nodes before it, and every graph output is produced.
  std::set<std::string> known = initializers;
  for (const auto &vi : g.inputs) known.insert(vi.name);
  for (const auto &node : nodes) {
    // Inputs are checked before the node's own outputs are added, so a node that reads its own
    // result is refused.
    for (const auto &name : node.inputs)
      if (!name.empty() && !known.count(name)) return std::nullopt;
    // A failed insert means the name is already taken by an input, a weight or another output.
    for (const auto &name : node.outputs)
      if (name.empty() || !known.insert(name).second) return std::nullopt;
  }
  for (const auto &vi : g.outputs)
    if (!known.count(vi.name)) return std::nullopt;

  for (auto *list : {&g.inputs, &g.outputs}) {
    for (auto &vi : *list) {
      // A metadata entry such as "layout:data" set to "NHWC" overrides the guess for the value
      // named data; an unrecognised layout text falls back to the guess.
      auto it = meta.find("layout:" + vi.name);
      if (it != meta.end() && (it->second == "NHWC" || it->second == "NCHW"))
        vi.layout = it->second == "NHWC" ? DimensionType::NHWC : DimensionType::NCHW;
      else
        vi.layout = guessLayout(vi.dims);
    }
  }
  return g;
}

}  // namespace zorv::inference::onnx
