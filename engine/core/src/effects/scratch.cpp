// The pass's pool of working buffers (see scratch.h).
#include "effects/scratch.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <utility>

#include "zorv/huge_pages.h"

namespace zorvai::fx {
namespace {
thread_local ScratchPool *activePool = nullptr;
}  // namespace

ScratchPool::ScratchPool() : previous_(activePool) { activePool = this; }

ScratchPool::ScratchPool(ScratchStore *store) : previous_(activePool), store_(store) {
  if (store_ != nullptr) {
    std::lock_guard<std::mutex> hold(store_->lock_);
    free_ = std::move(store_->blocks_);
    store_->blocks_.clear();
  }
  activePool = this;
}

ScratchPool::~ScratchPool() {
  activePool = previous_;
  if (store_ == nullptr) return;
  // The blocks this pool took for at least half their size replace whatever
  // the store holds (a pass that ran at the same time and ended first), so the
  // store never holds more than one pass's working set.
  size_t kept = 0;
  for (ScratchBlock &b : free_) {
    const auto use = std::find_if(uses_.begin(), uses_.end(), [&](const auto &u) { return u.first == b.bytes.get(); });
    if (use != uses_.end() && use->second >= b.capacity / 2) std::swap(free_[kept++], b);
  }
  free_.resize(kept);  // the others are freed here
  std::lock_guard<std::mutex> hold(store_->lock_);
  store_->blocks_.swap(free_);  // the store's earlier blocks go with the pool
}

void ScratchStore::clear() {
  std::vector<ScratchBlock> gone;
  std::lock_guard<std::mutex> hold(lock_);
  gone.swap(blocks_);
}

size_t ScratchStore::blocks() const {
  std::lock_guard<std::mutex> hold(lock_);
  return blocks_.size();
}

size_t ScratchStore::bytes() const {
  std::lock_guard<std::mutex> hold(lock_);
  size_t n = 0;
  for (const ScratchBlock &b : blocks_) n += b.capacity;
  return n;
}

ScratchPool *ScratchPool::active() { return activePool; }

std::unique_ptr<uint8_t[]> ScratchPool::take(size_t size, size_t &capacity) {
  size_t best = free_.size();
  for (size_t i = 0; i < free_.size(); ++i)
    if (free_[i].capacity >= size && (best == free_.size() || free_[i].capacity < free_[best].capacity)) best = i;
  std::unique_ptr<uint8_t[]> block;
  if (best == free_.size()) {
    capacity = size;
    block.reset(new uint8_t[size]);
  } else {
    capacity = free_[best].capacity;
    block = std::move(free_[best].bytes);
    free_.erase(free_.begin() + static_cast<std::ptrdiff_t>(best));
  }
  noteUse(block.get(), size);
  return block;
}

void ScratchPool::noteUse(const uint8_t *block, size_t size) {
  if (store_ == nullptr) return;
  for (auto &u : uses_)
    if (u.first == block) {
      u.second = std::max(u.second, size);
      return;
    }
  try {
    uses_.emplace_back(block, size);
  } catch (...) {
    // Not noted: the block is freed when the pool ends instead of kept.
  }
}

void ScratchPool::give(std::unique_ptr<uint8_t[]> block, size_t capacity) {
  try {
    free_.push_back({std::move(block), capacity});
  } catch (...) {
    // No room to keep it: the block is simply freed.
  }
}

PixelBuffer::PixelBuffer(size_t size) : size_(size), pool_(ScratchPool::active()) {
  if (pool_ != nullptr) {
    bytes_ = pool_->take(size, capacity_);
  } else {
    bytes_.reset(new uint8_t[size]);
    capacity_ = size;
  }
}

PixelBuffer::PixelBuffer(PixelBuffer &&other) noexcept
    : bytes_(std::move(other.bytes_)), size_(other.size_), capacity_(other.capacity_), pool_(other.pool_) {
  other.size_ = other.capacity_ = 0;
}

PixelBuffer &PixelBuffer::operator=(PixelBuffer &&other) noexcept {
  if (this != &other) {
    reset();
    bytes_ = std::move(other.bytes_);
    size_ = other.size_;
    capacity_ = other.capacity_;
    pool_ = other.pool_;
    other.size_ = other.capacity_ = 0;
  }
  return *this;
}

void PixelBuffer::reset() {
  if (bytes_ && pool_ != nullptr && pool_ == ScratchPool::active()) pool_->give(std::move(bytes_), capacity_);
  bytes_.reset();
  size_ = capacity_ = 0;
}

namespace {
// From this size on a zeroed plane is mapped on its own: the smallest size
// at which a 2 MB huge page can lie inside it. Smaller planes (those of
// small photos) stay plain allocations, which the memory checkers watch.
constexpr size_t kMapFrom = size_t{4} << 20;
}  // namespace

ZeroedPlane::ZeroedPlane(size_t size) : size_(size) {
  if (size >= kMapFrom) {
    void *p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) throw std::bad_alloc();
    bytes_ = static_cast<uint8_t *>(p);
    mapped_ = true;
    zorv::preferHugePages(bytes_, size);
    return;
  }
  bytes_ = static_cast<uint8_t *>(std::calloc(size > 0 ? size : 1, 1));
  if (bytes_ == nullptr) throw std::bad_alloc();
}

ZeroedPlane::~ZeroedPlane() {
  if (mapped_)
    munmap(bytes_, size_);
  else
    std::free(bytes_);
}

}  // namespace zorvai::fx
