// Tight working copies of a photo: the streamed copy and the two-target row
// copy against plain per-row copies, over misaligned targets, odd lengths,
// padded rows and copies large enough to stream and to split into bands.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "effects/effect_common.h"

namespace {

using zorvai::fx::copyRowsTight;
using zorvai::fx::copyRowsTightInto;
using zorvai::fx::kStreamCopyFrom;
using zorvai::fx::streamCopy;

std::vector<uint8_t> pattern(size_t n, uint32_t seed) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) {
    seed = seed * 1664525u + 1013904223u;
    v[i] = static_cast<uint8_t>(seed >> 24);
  }
  return v;
}

TEST(StreamCopy, EveryByteLandsWhateverTheAlignmentAndLength) {
  struct Case {
    size_t n, srcOffset, dstOffset, dst2Offset;
    bool second;
  };
  // Offsets of dst and dst2 that agree (streamed) or differ (plain copies)
  // modulo 16; lengths below one 64-byte step, with and without a tail.
  const Case cases[] = {{0, 0, 0, 0, true},     {63, 1, 3, 3, true},        {64, 0, 0, 0, false},
                        {200, 5, 7, 7, true},   {200, 5, 7, 8, true},       {1000, 3, 15, 15, false},
                        {4099, 9, 1, 17, true}, {65536 + 13, 2, 9, 9, true}};
  for (const Case &c : cases) {
    const std::vector<uint8_t> src = pattern(c.n + c.srcOffset + 1, static_cast<uint32_t>(c.n));
    std::vector<uint8_t> dst(c.n + 32, 0xEE), dst2(c.n + 32, 0xDD);
    streamCopy(dst.data() + c.dstOffset, c.second ? dst2.data() + c.dst2Offset : nullptr, src.data() + c.srcOffset,
               c.n);
    std::vector<uint8_t> want(c.n + 32, 0xEE), want2(c.n + 32, 0xDD);
    std::memcpy(want.data() + c.dstOffset, src.data() + c.srcOffset, c.n);
    if (c.second) std::memcpy(want2.data() + c.dst2Offset, src.data() + c.srcOffset, c.n);
    EXPECT_EQ(dst, want) << c.n << " " << c.dstOffset;
    EXPECT_EQ(dst2, want2) << c.n << " " << c.dst2Offset;
  }
}

TEST(TightCopy, RowsIntoOneOrTwoTargetsMatchPlainRowCopies) {
  struct Case {
    int width, height, padding;
  };
  // Small, 0.6 MP (bands split over threads) and one past the size from
  // which copies stream; tight and padded rows.
  const int big = static_cast<int>(kStreamCopyFrom / 4 / 1024) + 1;
  const Case cases[] = {{3, 2, 0}, {7, 5, 12}, {1031, 613, 0}, {1031, 613, 20}, {1024, big, 0}, {1024, big, 4}};
  for (const Case &c : cases) {
    const int stride = c.width * 4 + c.padding;
    const std::vector<uint8_t> photo = pattern(static_cast<size_t>(stride) * c.height, static_cast<uint32_t>(c.width));
    const size_t row = static_cast<size_t>(c.width) * 4, size = row * static_cast<size_t>(c.height);
    std::vector<uint8_t> want(size);
    for (int y = 0; y < c.height; ++y)
      std::memcpy(want.data() + row * static_cast<size_t>(y), photo.data() + static_cast<size_t>(stride) * y, row);
    std::vector<uint8_t> one(size, 1), a(size, 2), b(size, 3);
    copyRowsTight(one.data(), photo.data(), c.width, c.height, stride);
    copyRowsTightInto(a.data(), b.data(), photo.data(), c.width, c.height, stride);
    EXPECT_TRUE(one == want) << c.width << "x" << c.height << " +" << c.padding;
    EXPECT_TRUE(a == want) << c.width << "x" << c.height << " +" << c.padding;
    EXPECT_TRUE(b == want) << c.width << "x" << c.height << " +" << c.padding;
  }
}

}  // namespace
