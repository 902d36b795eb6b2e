// Pieces of the AVX2 kernels that sample a BGRA image with the 11-bit
// bilinear cell (eight lanes of 32-bit pixels) and mix bytes by 7-bit
// weights. Callers are AVX2 functions (ZORV_AVX2) that checked the level.
#pragma once

#include <immintrin.h>

#include <cstddef>

#include "zorv/simd_level.h"

namespace zorv::simd {

// The smallest of eight values, in every lane.
ZORV_AVX2 inline __m256i laneMin(__m256i v) {
  v = _mm256_min_epi32(v, _mm256_permute2x128_si256(v, v, 1));
  v = _mm256_min_epi32(v, _mm256_shuffle_epi32(v, _MM_SHUFFLE(1, 0, 3, 2)));
  return _mm256_min_epi32(v, _mm256_shuffle_epi32(v, _MM_SHUFFLE(2, 3, 0, 1)));
}

// The corner pixels of eight bilinear cells (left columns ix, top rows iy,
// all valid cells of the image) when their left columns span at most seven
// pixels and their top rows at most two neighbouring rows, as under an
// enlarging map: 32-byte reads of the two or three image rows involved (from
// the leftmost column) spread over the lanes, the same pixels a gather would
// read. False, with nothing read, otherwise or where the reads would pass the
// image's first `bytes` bytes.
ZORV_AVX2 inline bool RowCells(const unsigned char *image, size_t stride, size_t bytes, __m256i ix, __m256i iy,
                               __m256i &tl, __m256i &tr, __m256i &bl, __m256i &br) {
  const __m256i left = laneMin(ix), rel = _mm256_sub_epi32(ix, left);
  const __m256i top = laneMin(iy), down = _mm256_sub_epi32(iy, top);  // 0 or 1 where the cells fit
  const __m256i one = _mm256_set1_epi32(1), six = _mm256_set1_epi32(6);
  const __m256i fits = _mm256_and_si256(_mm256_cmpeq_epi32(_mm256_max_epu32(down, one), one),
                                        _mm256_cmpeq_epi32(_mm256_max_epu32(rel, six), six));
  if (_mm256_movemask_epi8(fits) != -1) return false;
  const bool twoRows = !_mm256_testz_si256(down, down);
  const size_t at =
      static_cast<size_t>(_mm256_cvtsi256_si32(top)) * stride + static_cast<size_t>(_mm256_cvtsi256_si32(left)) * 4;
  if (at + (twoRows ? 2 * stride : stride) + 32 > bytes) return false;
  const __m256i row0 = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(image + at));
  const __m256i row1 = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(image + at + stride));
  const __m256i next = _mm256_add_epi32(rel, one);
  tl = _mm256_permutevar8x32_epi32(row0, rel);
  tr = _mm256_permutevar8x32_epi32(row0, next);
  bl = _mm256_permutevar8x32_epi32(row1, rel);
  br = _mm256_permutevar8x32_epi32(row1, next);
  if (twoRows) {
    // Lanes one row down take their top pixels from the second row and
    // their bottom pixels from the third.
    const __m256i row2 = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(image + at + 2 * stride));
    const __m256i lower = _mm256_cmpeq_epi32(down, one);
    tl = _mm256_blendv_epi8(tl, bl, lower);
    tr = _mm256_blendv_epi8(tr, br, lower);
    bl = _mm256_blendv_epi8(bl, _mm256_permutevar8x32_epi32(row2, rel), lower);
    br = _mm256_blendv_epi8(br, _mm256_permutevar8x32_epi32(row2, next), lower);
  }
  return true;
}

// Byte C of every lane of a in the low 16 bits and byte C of b in the high
// 16 bits.
template <int C>
ZORV_AVX2 inline __m256i BytePairs(__m256i a, __m256i b) {
  constexpr char z = -128;
  const __m256i low = _mm256_setr_epi8(C, z, z, z, C + 4, z, z, z, C + 8, z, z, z, C + 12, z, z, z, C, z, z, z, C + 4,
                                       z, z, z, C + 8, z, z, z, C + 12, z, z, z);
  const __m256i high = _mm256_setr_epi8(z, z, C, z, z, z, C + 4, z, z, z, C + 8, z, z, z, C + 12, z, z, z, C, z, z, z,
                                        C + 4, z, z, z, C + 8, z, z, z, C + 12, z);
  return _mm256_or_si256(_mm256_shuffle_epi8(a, low), _mm256_shuffle_epi8(b, high));
}

// The weights of eight 11-bit cells with fractions fx, fy (0..2047).
struct CellWeights {
  __m256i x;       // (2048 - fx) | fx << 16
  __m256i gy, fy;  // 2048 - fy and fy
  ZORV_AVX2 CellWeights(__m256i fx, __m256i fyIn) {
    const __m256i full = _mm256_set1_epi32(2048);
    x = _mm256_or_si256(_mm256_sub_epi32(full, fx), _mm256_slli_epi32(fx, 16));
    gy = _mm256_sub_epi32(full, fyIn);
    fy = fyIn;
  }
};

// Channel C of the cells (corners tl, tr, bl, br):
// ((tl (2048 - fx) + tr fx) (2048 - fy) + (bl (2048 - fx) + br fx) fy) >> 22,
// at most 255; each row's pair of 16-bit products is summed by one
// multiply-add.
template <int C>
ZORV_AVX2 inline __m256i CellChannel(__m256i tl, __m256i tr, __m256i bl, __m256i br, const CellWeights &w) {
  const __m256i top = _mm256_madd_epi16(BytePairs<C>(tl, tr), w.x);
  const __m256i bottom = _mm256_madd_epi16(BytePairs<C>(bl, br), w.x);
  return _mm256_srli_epi32(_mm256_add_epi32(_mm256_mullo_epi32(top, w.gy), _mm256_mullo_epi32(bottom, w.fy)), 22);
}

// (x w + y (128 - w)) >> 7 for 0 <= x, y <= 255 and 0 <= w <= 128: both
// products and their sum by one 16-bit multiply-add.
ZORV_AVX2 inline __m256i Mix7(__m256i x, __m256i y, __m256i w) {
  const __m256i xy = _mm256_or_si256(x, _mm256_slli_epi32(y, 16));
  const __m256i weights = _mm256_or_si256(w, _mm256_slli_epi32(_mm256_sub_epi32(_mm256_set1_epi32(128), w), 16));
  return _mm256_srli_epi32(_mm256_madd_epi16(xy, weights), 7);
}

}  // namespace zorv::simd
