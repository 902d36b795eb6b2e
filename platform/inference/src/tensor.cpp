// Float tensors and the conversions between their layouts.
#include <algorithm>
#include <cstring>
#include <memory>

#include "ZorvInference.h"
#include "tensor_layout.h"
#include "zorv/guarded.h"

namespace zorv::inference {

// Works on logical n, c, h, w dims whatever the storage order: logicalDims reads a shape into
// Dims4, and the counts, offsets and conversions start from that. A Tensor keeps its values in
// own_ or in memory supplied from outside, with data_ pointing at the one in use. Creating and
// reshaping check fits before sizing storage. Copies in both directions end in copyToHostTensor,
// which syncs, compares logical dims and then calls convertLayout.
Dims4 logicalDims(const std::vector<int> &shape, DimensionType layout) {
  if (shape.size() != 4) {
    size_t n = 1;
    for (int d : shape) n *= static_cast<size_t>(std::max(d, 0));
    return {1, 1, 1, static_cast<int64_t>(n), false};
  }
  if (layout == DimensionType::NHWC) return {shape[0], shape[3], shape[1], shape[2], true};
  return {shape[0], shape[1], shape[2], shape[3], true};
}

size_t storageCount(const Dims4 &d, DimensionType layout) {
  int64_t c = d.c;
  // Channels are stored in whole groups of four, so 1x5x2x2 takes 8 * 4 = 32 floats, not 20.
  if (d.fourD && layout == DimensionType::NC4HW4) c = (c + 3) / 4 * 4;
  return static_cast<size_t>(d.n * c * d.h * d.w);
}

std::vector<int> shapeFor(const Dims4 &d, DimensionType layout) {
  auto i = [](int64_t v) { return static_cast<int>(v); };
  if (layout == DimensionType::NHWC) return {i(d.n), i(d.h), i(d.w), i(d.c)};
  return {i(d.n), i(d.c), i(d.h), i(d.w)};
}

namespace {

// Offset of element (n, c, h, w) in a 4-D layout.
inline size_t offsetOf(const Dims4 &d, DimensionType layout, int64_t n, int64_t c, int64_t h, int64_t w) {
  switch (layout) {
    case DimensionType::NHWC:
      return static_cast<size_t>(((n * d.h + h) * d.w + w) * d.c + c);
    case DimensionType::NC4HW4: {
      int64_t c4 = (d.c + 3) / 4;
      // With 6 channels and 2x2 planes, c = 5, h = 0, w = 1 lies in group 1, lane 1: ((1 * 2 + 0)
      // * 2 + 1) * 4 + 1 = 21.
      return static_cast<size_t>((((n * c4 + c / 4) * d.h + h) * d.w + w) * 4 + c % 4);
    }
    default:
      return static_cast<size_t>(((n * d.c + c) * d.h + h) * d.w + w);
  }
}

}  // namespace

void convertLayout(const float *src, const Dims4 &d, DimensionType from, float *dst, DimensionType to) {
  if (!d.fourD || from == to) {
    std::memcpy(dst, src, storageCount(d, from) * sizeof(float));
    return;
  }
  // Between planes (NCHW) and channels packed by four (NC4HW4) each plane is
  // one run of values four floats apart: no per-value offset arithmetic.
  const int64_t plane = d.h * d.w, c4 = (d.c + 3) / 4;
  if (from == DimensionType::NCHW && to == DimensionType::NC4HW4) {
    for (int64_t n = 0; n < d.n; ++n)
      for (int64_t c = 0; c < c4 * 4; ++c) {
        float *o = dst + (n * c4 + c / 4) * plane * 4 + c % 4;
        if (c >= d.c) {  // a padding channel
          for (int64_t i = 0; i < plane; ++i) o[i * 4] = 0.f;
          continue;
        }
        const float *s = src + (n * d.c + c) * plane;
        for (int64_t i = 0; i < plane; ++i) o[i * 4] = s[i];
      }
    return;
  }
  if (from == DimensionType::NC4HW4 && to == DimensionType::NCHW) {
    for (int64_t n = 0; n < d.n; ++n)
      for (int64_t c = 0; c < d.c; ++c) {
        const float *s = src + (n * c4 + c / 4) * plane * 4 + c % 4;
        float *o = dst + (n * d.c + c) * plane;
        for (int64_t i = 0; i < plane; ++i) o[i] = s[i * 4];
      }
    return;
  }
  // The loop below visits real channels only, so the padding lanes must be zeroed first.
  if (to == DimensionType::NC4HW4) std::fill(dst, dst + storageCount(d, to), 0.f);
  for (int64_t n = 0; n < d.n; ++n)
    for (int64_t c = 0; c < d.c; ++c)
      for (int64_t h = 0; h < d.h; ++h)
        for (int64_t w = 0; w < d.w; ++w) dst[offsetOf(d, to, n, c, h, w)] = src[offsetOf(d, from, n, c, h, w)];
}

float *Tensor::storage(size_t n) {
  // Reuses the block unless it is too small or more than twice the need: a capacity of 100 serves
  // n = 50 but is replaced for n = 49. Reused values are not cleared.
  if (!own_ || capacity_ < n || capacity_ / 2 > n) {
    // Releasing first avoids holding both blocks at once, and the zero capacity stays true if the
    // allocation throws.
    own_.reset();
    capacity_ = 0;
    // At least one float is allocated, so an empty tensor still gets a non-null pointer;
    // reshapeForOverwrite takes null as failure.
    own_ = std::make_unique_for_overwrite<float[]>(std::max<size_t>(n, 1));
    capacity_ = n;
  }
  return own_.get();
}

Tensor::Tensor(std::vector<int> shape, DimensionType layout, float *external)
    : shape_(std::move(shape)), layout_(layout) {
  count_ = storageCount(logicalDims(shape_, layout_), layout_);
  // External memory is neither owned nor cleared, and must hold count_ floats, padding included.
  if (external) {
    data_ = external;
  } else {
    data_ = storage(count_);
    std::fill_n(data_, count_, 0.f);
  }
}

// Takes the dims of like, not its values, reordered for the new layout: NHWC {1, 224, 224, 3}
// becomes {1, 3, 224, 224} for NC4HW4.
Tensor::Tensor(const Tensor *like, DimensionType layout, bool allocate) : layout_(layout) {
  if (!like) return;
  Dims4 d = logicalDims(like->shape(), like->layout_);
  shape_ = d.fourD ? shapeFor(d, layout) : like->shape();
  count_ = storageCount(d, layout);
  if (allocate) {
    data_ = storage(count_);
    std::fill_n(data_, count_, 0.f);
  } else {
    count_ = 0;
  }
}

Tensor::~Tensor() = default;

Tensor *Tensor::create(const std::vector<int> &shape, float *data, DimensionType layout) {
  if (!fits(shape, layout)) return nullptr;
  return zorv::guardedOr<Tensor *>(nullptr, [&] { return new Tensor(shape, layout, data); });
}

bool Tensor::fits(const std::vector<int> &shape, DimensionType layout) {
  double total = 1;
  for (int d : shape) {
    if (d < 0) return false;
    total *= d;
  }
  // The double product cannot wrap as an integer would, and it is tested before storageCount
  // multiplies. The second test covers padding, which can quadruple a one-channel tensor.
  return total <= static_cast<double>(kMaxElements) && storageCount(logicalDims(shape, layout), layout) <= kMaxElements;
}

Tensor *Tensor::createHostTensorFromDevice(const Tensor *device, bool copyData) {
  if (!device) return nullptr;
  DimensionType layout = device->dimensions() == 4 ? DimensionType::NC4HW4 : device->layout_;
  return zorv::guardedOr<Tensor *>(nullptr, [&] {
    // Storage the copy writes whole is not cleared first.
    auto host = std::make_unique<Tensor>(device, layout, false);
    host->count_ = storageCount(logicalDims(device->shape(), device->layout_), layout);
    // Must precede the copy, which refuses a host without data.
    host->data_ = host->storage(host->count_);
    if (!copyData || !device->copyToHostTensor(host.get())) std::fill_n(host->data_, host->count_, 0.f);
    return host.release();
  });
}

bool Tensor::copyToHostTensor(Tensor *host) const {
  // Syncing comes before the pointers and shapes are read, since pending work may still change
  // them.
  sync();
  if (host) host->sync();
  if (!host || !data_ || !host->data_) return false;
  Dims4 a = logicalDims(shape_, layout_), b = logicalDims(host->shape_, host->layout_);
  // Logical dims are compared, so NHWC {1, 2, 2, 3} matches NCHW {1, 3, 2, 2}, while a flat tensor
  // never matches a 4-D one.
  if (a.fourD != b.fourD || a.n != b.n || a.c != b.c || a.h != b.h || a.w != b.w) return false;
  convertLayout(data_, a, layout_, host->data_, host->layout_);
  return true;
}

bool Tensor::copyFromHostTensor(const Tensor *host) { return host && host->copyToHostTensor(this); }

int Tensor::length(int axis) const { return axis >= 0 && axis < dimensions() ? shape()[static_cast<size_t>(axis)] : 0; }
// For ranks other than 4, batch, channel and height are 1 and width is the element count: {3, 5}
// gives width 15.
int Tensor::batch() const { return static_cast<int>(logicalDims(shape(), layout_).n); }
int Tensor::channel() const { return static_cast<int>(logicalDims(shape(), layout_).c); }
int Tensor::height() const { return static_cast<int>(logicalDims(shape(), layout_).h); }
int Tensor::width() const { return static_cast<int>(logicalDims(shape(), layout_).w); }

bool Tensor::reshape(const std::vector<int> &shape) {
  if (!reshapeForOverwrite(shape)) return false;
  std::fill_n(data_, count_, 0.f);
  return true;
}

// Leaves the values unspecified for a caller that writes them all. A tensor on external memory
// moves to its own storage; on failure it ends up empty.
bool Tensor::reshapeForOverwrite(const std::vector<int> &shape) {
  if (!fits(shape, layout_)) return reshapeFailed();
  const size_t n = storageCount(logicalDims(shape, layout_), layout_);
  float *values = zorv::guardedOr<float *>(nullptr, [&] { return storage(n); });
  // Passing true lets TensorAccess::outOfMemory tell a failed allocation from a shape that does
  // not fit.
  if (values == nullptr) return reshapeFailed(true);
  shape_ = shape;
  count_ = n;
  data_ = values;
  noMemory_ = false;
  return true;
}

bool Tensor::reshapeFailed(bool noMemory) {
  shape_.clear();
  count_ = 0;
  own_.reset();
  capacity_ = 0;
  data_ = nullptr;
  noMemory_ = noMemory;
  return false;
}

}  // namespace zorv::inference
