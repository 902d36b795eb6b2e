// The pass's pool of working buffers: reuse inside a pool, plain allocations
// outside one, nested pools; the zeroed planes the pass keeps.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "effects/scratch.h"

namespace {

using zorvai::fx::PixelBuffer;
using zorvai::fx::ScratchPool;

TEST(ScratchPool, ReleasedBuffersAreReusedByLaterOnesThatFit) {
  const ScratchPool pool;
  ASSERT_EQ(ScratchPool::active(), &pool);
  const uint8_t *first = nullptr;
  {
    PixelBuffer a(4000);
    first = a.data();
    a[3999] = 7;
  }
  EXPECT_EQ(pool.freeBlocks(), 1u);
  PixelBuffer smaller(3000);
  EXPECT_EQ(smaller.data(), first);
  EXPECT_EQ(smaller.size(), 3000u);
  EXPECT_EQ(pool.freeBlocks(), 0u);
  PixelBuffer larger(5000);  // nothing free fits: new memory
  EXPECT_NE(larger.data(), first);
  larger.reset();
  smaller.reset();
  // The smallest free block that fits is taken.
  EXPECT_EQ(pool.freeBlocks(), 2u);
  PixelBuffer again(3500);
  EXPECT_EQ(again.data(), first);
}

TEST(ScratchPool, WithoutAPoolBuffersAreOwnAllocationsAndPoolsNest) {
  EXPECT_EQ(ScratchPool::active(), nullptr);
  PixelBuffer plain(64);
  ASSERT_NE(plain.data(), nullptr);
  {
    const ScratchPool outer;
    {
      const ScratchPool inner;
      EXPECT_EQ(ScratchPool::active(), &inner);
      PixelBuffer b(128);
    }
    EXPECT_EQ(ScratchPool::active(), &outer);
    EXPECT_EQ(outer.freeBlocks(), 0u);
    // A buffer made before the pool is freed, not kept by it.
    plain.reset();
    EXPECT_EQ(outer.freeBlocks(), 0u);
  }
  EXPECT_EQ(ScratchPool::active(), nullptr);
}

// A store hands the blocks of one pool to the next: the next pass reuses
// them, and a block a pass did not take, or took for less than half its
// size, is freed when it ends.
TEST(ScratchPool, StoreKeepsTheBlocksTheLastPoolTook) {
  zorvai::fx::ScratchStore store;
  const uint8_t *small = nullptr, *large = nullptr;
  {
    const ScratchPool pool(&store);
    PixelBuffer a(1000), b(4000);
    small = a.data();
    large = b.data();
  }
  EXPECT_EQ(store.blocks(), 2u);
  EXPECT_EQ(store.bytes(), 5000u);
  {
    const ScratchPool pool(&store);
    EXPECT_EQ(store.blocks(), 0u);  // taken over by the pool
    PixelBuffer c(3000);
    EXPECT_EQ(c.data(), large);
    EXPECT_NE(c.data(), small);
  }
  EXPECT_EQ(store.blocks(), 1u);  // the 1000 bytes were not needed
  EXPECT_EQ(store.bytes(), 4000u);
  {
    const ScratchPool pool(&store);
    PixelBuffer d(1500);  // less than half of the block it gets
    EXPECT_EQ(d.data(), large);
  }
  EXPECT_EQ(store.blocks(), 0u);
  {
    const ScratchPool pool(&store);
    PixelBuffer e(2000);
  }
  EXPECT_EQ(store.blocks(), 1u);
  store.clear();
  EXPECT_EQ(store.blocks(), 0u);
}

// Two pools on one store at the same time (two passes at once): the one that
// ends last leaves its blocks, the other's go, so the store never holds more
// than one pass's working set.
TEST(ScratchPool, StoreHoldsOnlyTheLastEndingPoolsBlocks) {
  zorvai::fx::ScratchStore store;
  const uint8_t *outerBlock = nullptr;
  {
    const ScratchPool outer(&store);
    PixelBuffer a(4000);
    outerBlock = a.data();
    {
      const ScratchPool inner(&store);
      PixelBuffer b(1000), c(2000);
    }
    EXPECT_EQ(store.blocks(), 2u);
  }
  EXPECT_EQ(store.blocks(), 1u);
  EXPECT_EQ(store.bytes(), 4000u);
  const ScratchPool next(&store);
  EXPECT_EQ(PixelBuffer(4000).data(), outerBlock);
}

TEST(ScratchPool, MovedBufferKeepsItsMemory) {
  const ScratchPool pool;
  PixelBuffer a(256);
  uint8_t *p = a.data();
  PixelBuffer b = std::move(a);
  EXPECT_EQ(b.data(), p);
  EXPECT_EQ(b.size(), 256u);
  EXPECT_EQ(a.size(), 0u);  // NOLINT(bugprone-use-after-move): moved-from state is specified
  b = PixelBuffer(16);
  EXPECT_EQ(pool.freeBlocks(), 1u);
}

}  // namespace

namespace {

using zorvai::fx::ZeroedPlane;

TEST(ZeroedPlane, ReadsZeroAndIsWritableToItsEndSmallOrMapped) {
  // 4 MB and more is mapped on its own; below that a plain allocation.
  for (size_t size : {size_t{1}, size_t{4096} + 3, (size_t{4} << 20) - 1, (size_t{5} << 20) + 17}) {
    ZeroedPlane plane(size);
    ASSERT_NE(plane.data(), nullptr);
    ASSERT_EQ(plane.size(), size);
    size_t nonZero = 0;
    for (size_t i = 0; i < size; ++i) nonZero += plane.data()[i] != 0;
    EXPECT_EQ(nonZero, 0u) << size;
    plane.data()[0] = 1;
    plane.data()[size - 1] = 2;
    EXPECT_EQ(plane.data()[size - 1], 2);
  }
}

TEST(ZeroedPlane, IsNotTakenFromThePool) {
  const ScratchPool pool;
  {
    PixelBuffer dirty(64);
    std::memset(dirty.data(), 0xAB, 64);
  }
  ASSERT_EQ(pool.freeBlocks(), 1u);
  ZeroedPlane plane(64);
  EXPECT_EQ(pool.freeBlocks(), 1u);
  EXPECT_EQ(std::count(plane.data(), plane.data() + 64, 0), 64);
}

}  // namespace
