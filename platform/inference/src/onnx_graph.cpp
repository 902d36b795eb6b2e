#include "onnx_graph.h"

#include <map>
#include <set>

namespace zinf::onnx {
namespace {

enum WireType { VARINT = 0, FIXED64 = 1, LENGTH = 2, FIXED32 = 5 };

// One protobuf message: iterates its fields, failing on any malformed byte.
class Reader {
 public:
  Reader(const uint8_t *p, size_t n) : p_(p), end_(p + n) {}

  // Advances to the next field; false at the end or on an error (see ok()).
  bool next() {
    if (p_ == end_ || !ok_) return false;
    uint64_t key;
    if (!varint(&key)) return fail();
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
  bool ok() const { return ok_; }
  uint32_t field() const { return field_; }
  bool isLength() const { return wire_ == LENGTH; }
  bool isVarint() const { return wire_ == VARINT; }
  uint64_t value() const { return value_; }
  Reader sub() const { return Reader(bytes_, size_); }
  std::string text() const { return std::string(reinterpret_cast<const char *>(bytes_), size_); }

 private:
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
    int64_t d = -1;
    Reader dim = r.sub();
    while (dim.next())
      if (dim.field() == kDimValue && dim.isVarint()) d = static_cast<int64_t>(dim.value());
    if (!dim.ok() || d < -1 || d > INT32_MAX) return false;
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

std::string initializerName(Reader r) {
  std::string name;
  while (r.next())
    if (r.field() == kTensorName && r.isLength()) name = r.text();
  return r.ok() ? name : std::string();
}

}  // namespace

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
  Reader graph = *graphBytes;
  while (graph.next()) {
    if (!graph.isLength()) continue;
    if (graph.field() == kGraphNode) {
      ++g.nodeCount;
    } else if (graph.field() == kGraphInitializer) {
      initializers.insert(initializerName(graph.sub()));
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
  if (g.nodeCount == 0 || g.inputs.empty() || g.outputs.empty()) return std::nullopt;
  for (const auto *list : {&g.inputs, &g.outputs})
    for (const auto &vi : *list)
      if (vi.elemType != kFloat) return std::nullopt;

  for (auto *list : {&g.inputs, &g.outputs}) {
    for (auto &vi : *list) {
      auto it = meta.find("layout:" + vi.name);
      if (it != meta.end() && (it->second == "NHWC" || it->second == "NCHW"))
        vi.layout = it->second == "NHWC" ? DimensionType::NHWC : DimensionType::NCHW;
      else
        vi.layout = guessLayout(vi.dims);
    }
  }
  return g;
}

}  // namespace zinf::onnx
