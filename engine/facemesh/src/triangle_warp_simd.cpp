// AVX2 form of the map-weighted mesh blend (see triangle_warp.h): the
// triangle test, the map sample and the three blends of eight pixels at once,
// with the float operations of the pixel-by-pixel form in the same order.
#include <immintrin.h>

#include <climits>

#include "triangle_warp.h"
#include "zorv/bilinear_avx2.h"
#include "zorv/simd_level.h"

namespace zorv::facemesh {
namespace {

template <int C>
ZORV_AVX2 inline __m256i byteOf(__m256i v) {
  return _mm256_and_si256(_mm256_srli_epi32(v, 8 * C), _mm256_set1_epi32(255));
}

// (q w + p (128 - w)) >> 7 per channel byte.
ZORV_AVX2 inline __m256i mix(__m256i q, __m256i p, __m256i w) { return zorv::simd::Mix7(q, p, w); }

// Sets the coverage bytes of the lanes whose `written` is 1.
ZORV_AVX2 inline void markWritten(uint8_t *cov, __m256i written) {
  const __m128i bytes = _mm_packus_epi16(
      _mm_packs_epi32(_mm256_castsi256_si128(written), _mm256_extracti128_si256(written, 1)), _mm_setzero_si128());
  _mm_storel_epi64(reinterpret_cast<__m128i *>(cov),
                   _mm_or_si128(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(cov)), bytes));
}

// Whether a map pixel with colour lies in the cells of the clamped positions
// (x, y) between the first and the last lane.
ZORV_AVX2 inline bool coloured(const SourceImage &m, __m256 x, __m256 y) {
  const float xa = _mm256_cvtss_f32(x), xb = _mm_cvtss_f32(_mm_permute_ps(_mm256_extractf128_ps(x, 1), 3));
  const float ya = _mm256_cvtss_f32(y), yb = _mm_cvtss_f32(_mm_permute_ps(_mm256_extractf128_ps(y, 1), 3));
  const int x0 = static_cast<int>(xa < xb ? xa : xb), x1 = static_cast<int>(xa < xb ? xb : xa) + 2;
  const int y0 = static_cast<int>(ya < yb ? ya : yb), y1 = static_cast<int>(ya < yb ? yb : ya) + 2;
  const size_t row = static_cast<size_t>(m.width) + 1;
  const int32_t *top = m.colouredCounts + static_cast<size_t>(y0) * row;
  const int32_t *bottom = m.colouredCounts + static_cast<size_t>(y1) * row;
  return bottom[x1] - bottom[x0] - top[x1] + top[x0] != 0;
}

}  // namespace

bool MapBlendAvx2Fits(const SourceImage &map) {
  return map.band == nullptr && static_cast<long long>(map.stride) * map.height + 8 <= INT_MAX && map.stride > 0;
}

ZORV_AVX2 void MapBlendColumnsAvx2(const MapBlendRow &r, size_t i) {
  const Triangle &t = r.dst;
  // The point-in-triangle test of the base library, its Gram-determinant form.
  const float e1x = t.x2 - t.x1, e1y = t.y2 - t.y1, e2x = t.x3 - t.x1, e2y = t.y3 - t.y1;
  const float g11 = e1x * e1x + e1y * e1y, g12 = e1x * e2x + e1y * e2y;
  const float g22 = e2x * e2x + e2y * e2y;
  const float det = g11 * g22 - g12 * g12;
  const __m256 X = _mm256_loadu_ps(r.X + i);
  const __m256 wx = _mm256_sub_ps(X, _mm256_set1_ps(t.x1));
  const __m256 wy = _mm256_set1_ps(r.Y - t.y1);
  const __m256 g1w = _mm256_add_ps(_mm256_mul_ps(_mm256_set1_ps(e1x), wx), _mm256_mul_ps(_mm256_set1_ps(e1y), wy));
  const __m256 g2w = _mm256_add_ps(_mm256_mul_ps(_mm256_set1_ps(e2x), wx), _mm256_mul_ps(_mm256_set1_ps(e2y), wy));
  const __m256 u = _mm256_sub_ps(_mm256_mul_ps(g1w, _mm256_set1_ps(g22)), _mm256_mul_ps(_mm256_set1_ps(g12), g2w));
  const __m256 v = _mm256_sub_ps(_mm256_mul_ps(g2w, _mm256_set1_ps(g11)), _mm256_mul_ps(_mm256_set1_ps(g12), g1w));
  const __m256 zero = _mm256_setzero_ps();
  __m256 inside = _mm256_and_ps(_mm256_cmp_ps(u, zero, _CMP_GE_OQ), _mm256_cmp_ps(v, zero, _CMP_GE_OQ));
  inside =
      _mm256_and_ps(inside, _mm256_cmp_ps(_mm256_sub_ps(_mm256_add_ps(u, v), _mm256_set1_ps(det)), zero, _CMP_LE_OQ));

  // Not yet written.
  const int px0 = static_cast<int>(r.X[i]);
  uint8_t *cov = r.covRow + (px0 - r.covX0);
  const __m256i covered = _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(cov)));
  __m256i todo = _mm256_andnot_si256(_mm256_cmpgt_epi32(covered, _mm256_setzero_si256()), _mm256_castps_si256(inside));

  // The map position and its finite test.
  const __m256 half = _mm256_set1_ps(0.5f);
  const __m256 sx = _mm256_add_ps(_mm256_add_ps(_mm256_loadu_ps(r.colX + i), _mm256_set1_ps(r.rowX)), half);
  const __m256 sy = _mm256_add_ps(_mm256_add_ps(_mm256_loadu_ps(r.colY + i), _mm256_set1_ps(r.rowY)), half);
  const __m256 inf = _mm256_set1_ps(__builtin_inff());
  const __m256 absMask = _mm256_castsi256_ps(_mm256_set1_epi32(0x7FFFFFFF));
  const __m256 finite = _mm256_and_ps(_mm256_cmp_ps(_mm256_and_ps(sx, absMask), inf, _CMP_LT_OQ),
                                      _mm256_cmp_ps(_mm256_and_ps(sy, absMask), inf, _CMP_LT_OQ));
  const bool allFinite = _mm256_movemask_ps(finite) == 0xFF;
  todo = _mm256_and_si256(todo, _mm256_castps_si256(finite));
  if (_mm256_testz_si256(todo, todo)) return;

  // The 11-bit bilinear sample of the map, the position clamped to its cells.
  const SourceImage &m = *r.map;
  const __m256 x = _mm256_min_ps(_mm256_max_ps(sx, zero), _mm256_set1_ps(static_cast<float>(m.width - 2)));
  const __m256 y = _mm256_min_ps(_mm256_max_ps(sy, zero), _mm256_set1_ps(static_cast<float>(m.height - 2)));
  // The positions are monotone along the lanes: when no map pixel of the
  // cells between the first and last lane has colour, every weight is 0 and
  // the pixels only count as written.
  const __m256i written = _mm256_and_si256(todo, _mm256_set1_epi32(1));
  if (m.colouredCounts != nullptr && allFinite && !coloured(m, x, y)) return markWritten(cov, written);
  const __m256i ix = _mm256_cvttps_epi32(x), iy = _mm256_cvttps_epi32(y);
  const __m256 scale = _mm256_set1_ps(2048.0f);
  const __m256i ax = _mm256_cvttps_epi32(_mm256_mul_ps(_mm256_sub_ps(x, _mm256_cvtepi32_ps(ix)), scale));
  const __m256i ay = _mm256_cvttps_epi32(_mm256_mul_ps(_mm256_sub_ps(y, _mm256_cvtepi32_ps(iy)), scale));
  // ((p00 (2048 - ax) + p10 ax) (2048 - ay) + (p01 (2048 - ax) + p11 ax) ay) >> 22.
  __m256i p00, p10, p01, p11;
  const size_t mapBytes =
      static_cast<size_t>(m.stride) * static_cast<size_t>(m.height - 1) + static_cast<size_t>(m.width) * 4;
  if (_mm256_movemask_epi8(todo) != -1 ||
      !zorv::simd::RowCells(m.pixels, static_cast<size_t>(m.stride), mapBytes, ix, iy, p00, p10, p01, p11)) {
    const __m256i at = _mm256_and_si256(
        _mm256_add_epi32(_mm256_mullo_epi32(iy, _mm256_set1_epi32(m.stride)), _mm256_slli_epi32(ix, 2)), todo);
    const __m256i none = _mm256_setzero_si256();
    const int *top = reinterpret_cast<const int *>(m.pixels),
              *bottom = reinterpret_cast<const int *>(m.pixels + m.stride);
    p00 = _mm256_mask_i32gather_epi32(none, top, at, todo, 1);
    p10 = _mm256_mask_i32gather_epi32(none, top + 1, at, todo, 1);
    p01 = _mm256_mask_i32gather_epi32(none, bottom, at, todo, 1);
    p11 = _mm256_mask_i32gather_epi32(none, bottom + 1, at, todo, 1);
  }
  const zorv::simd::CellWeights cw(ax, ay);
  const __m256i sB = zorv::simd::CellChannel<0>(p00, p10, p01, p11, cw);
  const __m256i sG = zorv::simd::CellChannel<1>(p00, p10, p01, p11, cw);
  const __m256i sR = zorv::simd::CellChannel<2>(p00, p10, p01, p11, cw);
  const __m256i wB = _mm256_i32gather_epi32(r.weight[0], sB, 4);
  const __m256i wG = _mm256_i32gather_epi32(r.weight[1], sG, 4);
  const __m256i wR = _mm256_i32gather_epi32(r.weight[2], sR, 4);

  // Every pixel sampled counts as written; those with a weight change.
  markWritten(cov, written);
  const __m256i change = _mm256_andnot_si256(
      _mm256_cmpeq_epi32(_mm256_or_si256(_mm256_or_si256(wB, wG), wR), _mm256_setzero_si256()), todo);
  if (_mm256_testz_si256(change, change)) return;
  uint8_t *p = r.row + static_cast<size_t>(px0) * 4;
  const __m256i orig = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p));
  __m256i layer;
  if (r.layerSource == nullptr) {
    layer = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(r.layerRow + static_cast<size_t>(px0) * 4));
  } else {
    alignas(32) uint8_t made[32];
    r.layerSource->fill(r.layerSource->ctx, r.y, px0, 8, p, made);
    layer = _mm256_load_si256(reinterpret_cast<const __m256i *>(made));
  }
  __m256i c0 = byteOf<0>(orig), c1 = byteOf<1>(orig), c2 = byteOf<2>(orig);
  const __m256i q0 = byteOf<0>(layer), q1 = byteOf<1>(layer), q2 = byteOf<2>(layer);
  c0 = mix(q0, mix(q0, mix(q0, c0, wB), wG), wR);
  c1 = mix(q1, mix(q1, mix(q1, c1, wB), wG), wR);
  c2 = mix(q2, mix(q2, mix(q2, c2, wB), wG), wR);
  const __m256i blended = _mm256_or_si256(
      _mm256_or_si256(c0, _mm256_slli_epi32(c1, 8)),
      _mm256_or_si256(_mm256_slli_epi32(c2, 16), _mm256_andnot_si256(_mm256_set1_epi32(0x00FFFFFF), orig)));
  _mm256_storeu_si256(reinterpret_cast<__m256i *>(p), _mm256_blendv_epi8(orig, blended, change));
}

}  // namespace zorv::facemesh
