// AVX2 form of the face lift's warp row (see face_lift_simd.h): the double
// arithmetic of the plain loop in the same order, four pixels at a time.
#include "face_lift_simd.h"

#include <immintrin.h>

#include <cstdint>
#include "zorv/bilinear_avx2.h"
#include "zorv/simd_level.h"

namespace zorv::skin {
namespace {

// a + (((b - a) f) >> 14) in 16-bit lanes for bytes a, b and 0 <= f <= 16384:
// the high half of 4 (b - a) f (|4 (b - a)| <= 1020) is that floor exactly.
ZORV_AVX2 inline __m256i lerp14(__m256i a, __m256i b, __m256i f) {
  return _mm256_add_epi16(a, _mm256_mulhi_epi16(_mm256_slli_epi16(_mm256_sub_epi16(b, a), 2), f));
}

// Four 32-bit fractions (0..16384), each in the four 16-bit lanes of its
// pixel's channels.
ZORV_AVX2 inline __m256i perChannel(__m128i f) {
  const __m256i spread =
      _mm256_setr_epi8(0, 1, 0, 1, 0, 1, 0, 1, 8, 9, 8, 9, 8, 9, 8, 9, 0, 1, 0, 1, 0, 1, 0, 1, 8, 9, 8, 9, 8, 9, 8, 9);
  return _mm256_shuffle_epi8(_mm256_cvtepu32_epi64(f), spread);
}

// Four BGRA pixels as sixteen 16-bit lanes.
ZORV_AVX2 inline __m256i widen(__m128i p) { return _mm256_cvtepu8_epi16(p); }

}  // namespace

ZORV_AVX2 int64_t LiftRowAvx2(const LiftRow &r, int64_t x0, int64_t x1) {
  const int64_t qy = (r.y - r.cy) * (r.y - r.cy);
  // Squared distances stay below 2^31 (the caller checks); a larger r2 holds
  // every pixel of the row.
  const __m128i qRow = _mm_set1_epi32(static_cast<int>(qy));
  const __m128i r2 = _mm_set1_epi32(static_cast<int>(r.r2 < INT32_MAX ? r.r2 : INT32_MAX));
  const __m256d dx = _mm256_set1_pd(r.dx), zero = _mm256_setzero_pd();
  const __m256d r2d = _mm256_set1_pd(static_cast<double>(r.r2)), km = _mm256_set1_pd(static_cast<double>(r.km));
  const __m256d lastX = _mm256_set1_pd(static_cast<double>(r.width - 1));
  const __m256d sy0 = _mm256_set1_pd(static_cast<double>(r.y)), dy = _mm256_set1_pd(r.dy);
  const __m256d lastY = _mm256_set1_pd(static_cast<double>(r.height - 1));
  const __m128i cellX = _mm_set1_epi32(r.width - 2), cellY = _mm_set1_epi32(r.height - 2);
  const __m256d scale = _mm256_set1_pd(16384.0);
  const __m128i stride = _mm_set1_epi32(static_cast<int>(r.snapStride)),
                top = _mm_set1_epi32(static_cast<int>(r.snapTop));
  const __m128i left = _mm_set1_epi32(static_cast<int>(r.snapLeft));
  const long long *snap0 = reinterpret_cast<const long long *>(r.snap);
  const long long *snap1 = reinterpret_cast<const long long *>(r.snap + r.snapStride);
  const __m128i lanes = _mm_setr_epi32(0, 1, 2, 3);
  int64_t x = x0;
  for (; x + 4 <= x1; x += 4) {
    const __m128i rel = _mm_add_epi32(_mm_set1_epi32(static_cast<int>(x - r.cx)), lanes);
    const __m128i q = _mm_add_epi32(_mm_mullo_epi32(rel, rel), qRow);
    const __m128i inside = _mm_cmplt_epi32(q, r2);  // q >= 0 always
    if (_mm_testz_si128(inside, inside)) continue;
    // a = r2 - q (exact in double), v = a / (a + km), W = v v.
    const __m256d a = _mm256_sub_pd(r2d, _mm256_cvtepi32_pd(q));
    const __m256d v = _mm256_div_pd(a, _mm256_add_pd(a, km));
    const __m256d w = _mm256_mul_pd(v, v);
    const __m256d xs = _mm256_cvtepi32_pd(_mm_add_epi32(_mm_set1_epi32(static_cast<int>(x)), lanes));
    const __m256d sx = _mm256_min_pd(_mm256_max_pd(_mm256_sub_pd(xs, _mm256_mul_pd(w, dx)), zero), lastX);
    const __m256d sy = _mm256_min_pd(_mm256_max_pd(_mm256_sub_pd(sy0, _mm256_mul_pd(w, dy)), zero), lastY);
    const __m128i ix =
        _mm_min_epi32(_mm_max_epi32(_mm256_cvttpd_epi32(_mm256_floor_pd(sx)), _mm_setzero_si128()), cellX);
    const __m128i iy =
        _mm_min_epi32(_mm_max_epi32(_mm256_cvttpd_epi32(_mm256_floor_pd(sy)), _mm_setzero_si128()), cellY);
    const __m128i fx = _mm256_cvttpd_epi32(_mm256_mul_pd(_mm256_sub_pd(sx, _mm256_cvtepi32_pd(ix)), scale));
    const __m128i fy = _mm256_cvttpd_epi32(_mm256_mul_pd(_mm256_sub_pd(sy, _mm256_cvtepi32_pd(iy)), scale));
    const __m128i col = _mm_sub_epi32(ix, left), row = _mm_sub_epi32(iy, top);
    __m128i p00, p10, p01, p11;
    // Four cells on one or two snapshot rows within eight pixels (the usual
    // case: the displacement changes slowly along a row): row reads, the
    // fourth lane repeated to fill eight.
    const __m256i spread = _mm256_setr_epi32(0, 1, 2, 3, 3, 3, 3, 3);
    __m256i c00, c10, c01, c11;
    if (_mm_movemask_epi8(inside) == 0xFFFF &&
        zorv::simd::RowCells(r.snap, r.snapStride, r.snapBytes,
                             _mm256_permutevar8x32_epi32(_mm256_castsi128_si256(col), spread),
                             _mm256_permutevar8x32_epi32(_mm256_castsi128_si256(row), spread), c00, c10, c01, c11)) {
      p00 = _mm256_castsi256_si128(c00);
      p10 = _mm256_castsi256_si128(c10);
      p01 = _mm256_castsi256_si128(c01);
      p11 = _mm256_castsi256_si128(c11);
    } else {
      const __m128i at = _mm_and_si128(_mm_add_epi32(_mm_mullo_epi32(row, stride), _mm_slli_epi32(col, 2)), inside);
      // A cell row is two neighbouring pixels: one 64-bit read per lane.
      const __m256i wide = _mm256_cvtepi32_epi64(inside), none = _mm256_setzero_si256();
      const __m256i row0 = _mm256_mask_i32gather_epi64(none, snap0, at, wide, 1);
      const __m256i row1 = _mm256_mask_i32gather_epi64(none, snap1, at, wide, 1);
      // Left pixels in the even 32-bit halves, right ones in the odd halves.
      const __m256i evens = _mm256_setr_epi32(0, 2, 4, 6, 1, 3, 5, 7);
      const __m256i s0 = _mm256_permutevar8x32_epi32(row0, evens), s1 = _mm256_permutevar8x32_epi32(row1, evens);
      p00 = _mm256_castsi256_si128(s0);
      p10 = _mm256_extracti128_si256(s0, 1);
      p01 = _mm256_castsi256_si128(s1);
      p11 = _mm256_extracti128_si256(s1, 1);
    }
    // All four channels of the four pixels at once (alpha is left as it was).
    const __m256i fx16 = perChannel(fx), fy16 = perChannel(fy);
    const __m256i top = lerp14(widen(p00), widen(p10), fx16), bottom = lerp14(widen(p01), widen(p11), fx16);
    const __m256i lifted = lerp14(top, bottom, fy16);
    const __m128i bytes =
        _mm256_castsi256_si128(_mm256_permute4x64_epi64(_mm256_packus_epi16(lifted, lifted), _MM_SHUFFLE(3, 1, 2, 0)));
    uint8_t *out = r.row + static_cast<size_t>(x) * 4;
    const __m128i orig = _mm_loadu_si128(reinterpret_cast<const __m128i *>(out));
    const __m128i alpha = _mm_set1_epi32(static_cast<int>(0xFF000000u));
    const __m128i moved = _mm_or_si128(_mm_andnot_si128(alpha, bytes), _mm_and_si128(alpha, orig));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out), _mm_blendv_epi8(orig, moved, inside));
  }
  return x;
}

}  // namespace zorv::skin
