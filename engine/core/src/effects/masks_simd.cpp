// The vector forms of the mask rows (see masks_simd.h): the AVX2 kernel of
// the mask write-back (masks.cpp), a face patch's bilinear blue, weighted by
// its bilinear alpha, into a row of the mask plane, eight pixels at a time,
// with the single-precision map and truncations of the plain form, so both
// give the same bytes; the blue plane's loop built twice; the table that
// chooses among them once.
#include "effects/masks_simd.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "zorv/simd_level.h"

namespace zorvai::fx {

#if defined(__x86_64__)

ZORV_AVX2 int BlendBlueRowAvx2(uint8_t *row, int x0, int x1, float fy, const uint8_t *patch, size_t patchStride,
                               const float *m) {
  const __m256 m0 = _mm256_set1_ps(m[0]), m3 = _mm256_set1_ps(m[3]);
  const __m256 m1y = _mm256_set1_ps(m[1] * fy), m4y = _mm256_set1_ps(m[4] * fy);
  const __m256 m2 = _mm256_set1_ps(m[2]), m5 = _mm256_set1_ps(m[5]);
  const __m256 scale = _mm256_set1_ps(2048.0f);
  const __m256i lanes = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7), full = _mm256_set1_epi32(2048);
  const __m256i pStride = _mm256_set1_epi32(static_cast<int>(patchStride)), byteMask = _mm256_set1_epi32(255);
  const __m256i k128 = _mm256_set1_epi32(128), k32897 = _mm256_set1_epi32(32897);
  const int *base = reinterpret_cast<const int *>(patch);
  const size_t patchBytes = patchStride * (patchStride / 4);  // a square patch of side patchStride / 4
  const __m256i one = _mm256_set1_epi32(1);
  int x = x0;
  for (; x + 7 <= x1; x += 8) {
    const __m256 xs = _mm256_cvtepi32_ps(_mm256_add_epi32(_mm256_set1_epi32(x), lanes));
    const __m256 u = _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(m0, xs), m1y), m2);
    const __m256 v = _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(m3, xs), m4y), m5);
    const __m256i cx = _mm256_cvttps_epi32(u), cy = _mm256_cvttps_epi32(v);
    const __m256i fx = _mm256_cvttps_epi32(_mm256_mul_ps(_mm256_sub_ps(u, _mm256_cvtepi32_ps(cx)), scale));
    const __m256i fy11 = _mm256_cvttps_epi32(_mm256_mul_ps(_mm256_sub_ps(v, _mm256_cvtepi32_ps(cy)), scale));
    const __m256i gx = _mm256_sub_epi32(full, fx), gy = _mm256_sub_epi32(full, fy11);
    const __m256i wTL = _mm256_mullo_epi32(gx, gy), wTR = _mm256_mullo_epi32(fx, gy);
    const __m256i wBL = _mm256_mullo_epi32(gx, fy11), wBR = _mm256_mullo_epi32(fx, fy11);
    __m256i tl, tr, bl, br;
    // The map is affine, so the cells' columns and rows change monotonically
    // across the eight lanes: the first and last lanes bound them. Where all
    // eight cells lie in one patch row and within three columns (a face
    // patch spread over a photo many times its size), the cells' pixels are
    // the four side by side from the leftmost, read with one load per patch
    // row and handed out to the lanes, instead of gathered lane by lane.
    const int cx0 = _mm256_cvtsi256_si32(cx), cx7 = _mm256_extract_epi32(cx, 7);
    const int cy0 = _mm256_cvtsi256_si32(cy), cy7 = _mm256_extract_epi32(cy, 7);
    const int left = std::min(cx0, cx7);
    const size_t topAt = static_cast<size_t>(cy0) * patchStride + static_cast<size_t>(left) * 4;
    if (cy0 == cy7 && std::max(cx0, cx7) - left <= 2 && topAt + patchStride + 16 <= patchBytes) {
      const __m256i top =
          _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i *>(patch + topAt)));
      const __m256i bottom =
          _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i *>(patch + topAt + patchStride)));
      const __m256i at = _mm256_sub_epi32(cx, _mm256_set1_epi32(left)), atRight = _mm256_add_epi32(at, one);
      tl = _mm256_permutevar8x32_epi32(top, at);
      tr = _mm256_permutevar8x32_epi32(top, atRight);
      bl = _mm256_permutevar8x32_epi32(bottom, at);
      br = _mm256_permutevar8x32_epi32(bottom, atRight);
    } else {
      const __m256i off = _mm256_add_epi32(_mm256_mullo_epi32(cy, pStride), _mm256_slli_epi32(cx, 2));
      const __m256i offBelow = _mm256_add_epi32(off, pStride), next = _mm256_set1_epi32(4);
      tl = _mm256_i32gather_epi32(base, off, 1);
      tr = _mm256_i32gather_epi32(base, _mm256_add_epi32(off, next), 1);
      bl = _mm256_i32gather_epi32(base, offBelow, 1);
      br = _mm256_i32gather_epi32(base, _mm256_add_epi32(offBelow, next), 1);
    }
    // The bilinear sum of one channel (each corner's byte), limited to 255.
    auto bilinear = [&](__m256i t0, __m256i t1, __m256i b0, __m256i b1) ZORV_AVX2 {
      const __m256i sum = _mm256_add_epi32(_mm256_add_epi32(_mm256_mullo_epi32(t0, wTL), _mm256_mullo_epi32(t1, wTR)),
                                           _mm256_add_epi32(_mm256_mullo_epi32(b0, wBL), _mm256_mullo_epi32(b1, wBR)));
      return _mm256_min_epi32(_mm256_srli_epi32(sum, 22), byteMask);
    };
    const __m256i a = bilinear(_mm256_srli_epi32(tl, 24), _mm256_srli_epi32(tr, 24), _mm256_srli_epi32(bl, 24),
                               _mm256_srli_epi32(br, 24));
    const __m256i s = bilinear(_mm256_and_si256(tl, byteMask), _mm256_and_si256(tr, byteMask),
                               _mm256_and_si256(bl, byteMask), _mm256_and_si256(br, byteMask));
    const __m256i w = _mm256_srli_epi32(_mm256_mullo_epi32(a, k32897), 16);
    const __m256i o = _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(row + x)));
    const __m256i mixed = _mm256_srli_epi32(
        _mm256_add_epi32(_mm256_mullo_epi32(s, w), _mm256_mullo_epi32(o, _mm256_sub_epi32(k128, w))), 7);
    // Alpha below 1 leaves the byte.
    const __m256i out = _mm256_blendv_epi8(o, mixed, _mm256_cmpgt_epi32(a, _mm256_setzero_si256()));
    const __m256i words = _mm256_packus_epi32(out, out);  // per 128-bit half: 4 words, repeated
    const __m128i bytes = _mm_packus_epi16(_mm256_castsi256_si128(words), _mm256_extracti128_si256(words, 1));
    // bytes: lanes 0-3 then 0-3 again, then 4-7 twice.
    _mm_storel_epi64(reinterpret_cast<__m128i *>(row + x), _mm_unpacklo_epi32(bytes, _mm_srli_si128(bytes, 8)));
  }
  return x - x0;
}
#endif  // __x86_64__

namespace {

ZORV_VECTOR_BODY void blueRowBody(const uint8_t *__restrict src, uint8_t *__restrict out, int n) {
  for (int x = 0; x < n; ++x) out[x] = src[static_cast<size_t>(x) * 4];
}
// clang-format off
ZORV_AVX2_AND_BASE(void, blueRow, (const uint8_t *__restrict src, uint8_t *__restrict out, int n), (src, out, n))
// clang-format on

}  // namespace

const MaskKernels &MaskKernels::chosen() {
  static const MaskKernels kernels = [] {
    MaskKernels k{
        [](uint8_t *, int, int, float, const uint8_t *, size_t, const float *) { return 0; },
        blueRowBase,
    };
#if defined(__x86_64__)
    if (zorv::simd::atLeast(zorv::simd::Level::Avx2)) {
      k.blendBlueRow = BlendBlueRowAvx2;
      k.blueRow = blueRowAvx2;
    }
#endif
    return k;
  }();
  return kernels;
}

}  // namespace zorvai::fx
