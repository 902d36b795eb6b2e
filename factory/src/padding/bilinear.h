// Pieces shared by the letterbox and square paddings: the 11-bit bilinear
// taps both sample with, and the plain row copy for equal sizes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace zorv::factory {

// Bilinear weights have 11 bits; the product of two weights 22, so a
// two-axis blend is shifted right by kBilinearShift.
constexpr int32_t kBilinearOne = 2048;
constexpr int kBilinearShift = 22;

// One sample along an axis: the first source index (the position truncated)
// and the weight of the next one.
struct BilinearTap {
  int32_t index;
  int32_t weight;
};

inline BilinearTap bilinearTap(float p) {
  const int32_t i0 = static_cast<int32_t>(p);
  return {i0, static_cast<int32_t>((p - static_cast<float>(i0)) * static_cast<float>(kBilinearOne))};
}

// Bytes 0..2 of a pixel read as a little-endian 32-bit word.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "pixel words are read little-endian");
constexpr uint32_t kColourBytes = 0x00FFFFFFu;

// The vertical blend of two horizontally interpolated rows of n / 4 pixels
// (four lanes each): (t * wt + b * wb) >> 22 per lane into line, then its
// colour bytes merged into dst, whose alpha stays. The weights sum to 2^11
// per axis, so each value is within 0..255.
void blendRows(const int32_t *t, const int32_t *b, int32_t wt, int32_t wb, uint8_t *line, uint8_t *dst, size_t n);

// Copies `rows` rows of rowBytes bytes between buffers of their own strides.
inline void copyRows(const uint8_t *src, size_t sstride, uint8_t *dst, size_t dstride, int rows, size_t rowBytes) {
  for (int y = 0; y < rows; ++y) std::memcpy(dst + y * dstride, src + y * sstride, rowBytes);
}

}  // namespace zorv::factory
