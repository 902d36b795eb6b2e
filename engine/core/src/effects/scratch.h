// Whole-photo working buffers of the skin effects and masks.
//
// A pass over a large photo takes a fresh copy of it in many of its steps.
// Allocating each copy anew makes the system map and clear tens of megabytes
// every time, which costs more than the step's own arithmetic. While a
// ScratchPool is active on the calling thread (the face and skin pass holds
// one), a PixelBuffer takes its memory from the pool and gives it back when
// it goes, so later steps reuse memory that is already mapped; the pool frees
// everything when it ends, or leaves it in a ScratchStore for the next pool.
// Without an active pool a PixelBuffer is a plain allocation. A pool serves
// only the thread that made it: work the pass hands to other threads (bands,
// face patches side by side) allocates plainly there.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace zorvai::fx {

struct ScratchBlock {
  std::unique_ptr<uint8_t[]> bytes;
  size_t capacity;
};

// Blocks kept from one pool to the next, so that pass after pass reuses memory
// that is already mapped (the engine holds one). It keeps only the blocks the
// last pool took for at least half their size: a block a pass did not need,
// or needed only a small part of (a preview after an export of a larger
// photo, say), is freed when that pass ends, so the store holds at most about
// one pass's working set. Pools on several threads may share it: each takes
// what is there when it starts.
class ScratchStore {
 public:
  ScratchStore() = default;
  ScratchStore(const ScratchStore &) = delete;
  ScratchStore &operator=(const ScratchStore &) = delete;
  // Frees every kept block.
  void clear();
  size_t blocks() const;
  size_t bytes() const;

 private:
  friend class ScratchPool;
  mutable std::mutex lock_;
  std::vector<ScratchBlock> blocks_;
};

class ScratchPool {
 public:
  // Becomes the thread's active pool (the previous one returns when this ends);
  // with a store it starts with the store's blocks and leaves the ones it took
  // there when it ends.
  ScratchPool();
  explicit ScratchPool(ScratchStore *store);
  ~ScratchPool();
  ScratchPool(const ScratchPool &) = delete;
  ScratchPool &operator=(const ScratchPool &) = delete;

  static ScratchPool *active();
  // A block of at least size bytes: the smallest free one that fits, else a
  // new one (capacity receives its size). Throws std::bad_alloc.
  std::unique_ptr<uint8_t[]> take(size_t size, size_t &capacity);
  void give(std::unique_ptr<uint8_t[]> block, size_t capacity);
  // Blocks held for reuse (for tests).
  size_t freeBlocks() const { return free_.size(); }

 private:
  void noteUse(const uint8_t *block, size_t size);
  std::vector<ScratchBlock> free_;
  ScratchPool *previous_;
  ScratchStore *store_ = nullptr;
  // The largest size taken from each block while this pool is active.
  std::vector<std::pair<const uint8_t *, size_t>> uses_;
};

// size bytes whose contents are undefined until written; from the active
// pool when there is one. Throws std::bad_alloc.
class PixelBuffer {
 public:
  explicit PixelBuffer(size_t size);
  ~PixelBuffer() { reset(); }
  PixelBuffer(PixelBuffer &&other) noexcept;
  PixelBuffer &operator=(PixelBuffer &&other) noexcept;
  PixelBuffer(const PixelBuffer &) = delete;
  PixelBuffer &operator=(const PixelBuffer &) = delete;

  uint8_t *data() { return bytes_.get(); }
  const uint8_t *data() const { return bytes_.get(); }
  size_t size() const { return size_; }
  uint8_t &operator[](size_t i) { return bytes_[i]; }
  const uint8_t &operator[](size_t i) const { return bytes_[i]; }
  // Gives the memory back now.
  void reset();

 private:
  std::unique_ptr<uint8_t[]> bytes_;
  size_t size_ = 0, capacity_ = 0;
  ScratchPool *pool_ = nullptr;
};

// size bytes that read as 0, for the planes a pass keeps from start to end
// (the skin masks). A large one is mapped straight from the system, whose
// fresh pages are already cleared, so nothing has to write zeros over it
// first, its whole 2 MB pages are asked for as huge pages, and it goes back
// to the system when it is freed; a small one is a plain cleared allocation.
// Not from the pool: a pooled block holds old bytes. Throws std::bad_alloc.
class ZeroedPlane {
 public:
  explicit ZeroedPlane(size_t size);
  ~ZeroedPlane();
  ZeroedPlane(const ZeroedPlane &) = delete;
  ZeroedPlane &operator=(const ZeroedPlane &) = delete;

  uint8_t *data() { return bytes_; }
  const uint8_t *data() const { return bytes_; }
  size_t size() const { return size_; }

 private:
  uint8_t *bytes_ = nullptr;
  size_t size_ = 0;
  bool mapped_ = false;
};

}  // namespace zorvai::fx
