// AVX2 forms of the patch row kernels (see patch.h): eight pixels at a time,
// with the float operations of the plain forms in the same order and the
// integer formulas multiplied out exactly, so both give the same bytes.
#include <immintrin.h>

#include <algorithm>
#include <climits>
#include <cstring>

#include "patch.h"
#include "zorv/bilinear_avx2.h"
#include "zorv/simd_level.h"

namespace zorvai {
namespace {

ZORV_AVX2 inline __m256i iota8() { return _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7); }

// All bits set in the first n of the eight lanes.
ZORV_AVX2 inline __m256i firstLanes(int n) { return _mm256_cmpgt_epi32(_mm256_set1_epi32(n), iota8()); }

// Byte C of every lane.
template <int C>
ZORV_AVX2 inline __m256i byteOf(__m256i v) {
  if constexpr (C == 3)
    return _mm256_srli_epi32(v, 24);
  else
    return _mm256_and_si256(_mm256_srli_epi32(v, 8 * C), _mm256_set1_epi32(255));
}

// (x, y) through the affine map for eight columns of one row:
// (m0 x + m1 y) + m2, as MapPoint computes it.
struct RowMap {
  __m256 a, rowTerm, c;
  ZORV_AVX2 RowMap(float a0, float a1, float a2, float y)
      : a(_mm256_set1_ps(a0)), rowTerm(_mm256_set1_ps(a1 * y)), c(_mm256_set1_ps(a2)) {}
  ZORV_AVX2 __m256 at(__m256 x) const { return _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(a, x), rowTerm), c); }
};

// 0 <= v <= hi, false for NaN.
ZORV_AVX2 inline __m256 within(__m256 v, __m256 hi) {
  return _mm256_and_ps(_mm256_cmp_ps(v, _mm256_setzero_ps(), _CMP_GE_OQ), _mm256_cmp_ps(v, hi, _CMP_LE_OQ));
}

// The pixels at byte offsets at and at + 4 of eight lanes (lanes outside `in`
// read nothing and give 0), read as four 64-bit pairs twice.
ZORV_AVX2 inline void pairs(const unsigned char *base, __m256i at, __m256i in, __m256i &left, __m256i &right) {
  const auto *p = reinterpret_cast<const long long *>(base);
  const __m256i lo = _mm256_mask_i32gather_epi64(_mm256_setzero_si256(), p, _mm256_castsi256_si128(at),
                                                 _mm256_cvtepi32_epi64(_mm256_castsi256_si128(in)), 1);
  const __m256i hi = _mm256_mask_i32gather_epi64(_mm256_setzero_si256(), p, _mm256_extracti128_si256(at, 1),
                                                 _mm256_cvtepi32_epi64(_mm256_extracti128_si256(in, 1)), 1);
  // lo: l0 r0 l1 r1 | l2 r2 l3 r3, hi: l4 r4 l5 r5 | l6 r6 l7 r7.
  const __m256 a = _mm256_castsi256_ps(lo), b = _mm256_castsi256_ps(hi);
  left = _mm256_permute4x64_epi64(_mm256_castps_si256(_mm256_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0))),
                                  _MM_SHUFFLE(3, 1, 2, 0));
  right = _mm256_permute4x64_epi64(_mm256_castps_si256(_mm256_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1))),
                                   _MM_SHUFFLE(3, 1, 2, 0));
}

// The same pixels where every lane is in, by eight 64-bit loads per row
// instead of gathers; top and bottom are the two cell rows (bottom = top +
// stride).
ZORV_AVX2 inline void pairsLoaded(const unsigned char *top, const unsigned char *bottom, __m256i at, __m256i &tl,
                                  __m256i &tr, __m256i &bl, __m256i &br) {
  alignas(32) int32_t offsets[8];
  _mm256_store_si256(reinterpret_cast<__m256i *>(offsets), at);
  auto two = [&](const unsigned char *base, int i) ZORV_AVX2 {
    return _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(base + offsets[i])),
                              _mm_loadl_epi64(reinterpret_cast<const __m128i *>(base + offsets[i + 1])));
  };
  auto split = [&](const unsigned char *base, __m256i &left, __m256i &right) ZORV_AVX2 {
    // l0 r0 l1 r1 | l4 r4 l5 r5 and l2 r2 l3 r3 | l6 r6 l7 r7.
    const __m256 a = _mm256_castsi256_ps(_mm256_setr_m128i(two(base, 0), two(base, 4)));
    const __m256 b = _mm256_castsi256_ps(_mm256_setr_m128i(two(base, 2), two(base, 6)));
    left = _mm256_castps_si256(_mm256_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0)));
    right = _mm256_castps_si256(_mm256_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1)));
  };
  split(top, tl, tr);
  split(bottom, bl, br);
}

// The 11-bit bilinear cells of eight positions (lanes outside `in` read
// nothing and give 0): the four corner pixels and their weights. With the
// image's size in bytes (0: unknown), eight neighbouring cells read by
// RowCells where all lanes are in.
struct Cells {
  __m256i tl, tr, bl, br;
  ZORV_AVX2 Cells(__m256 x, __m256 y, __m256i in, const unsigned char *image, int stride, size_t bytes = 0)
      : weights(cellFractions(x, y)) {
    const __m256i ix = _mm256_cvttps_epi32(x), iy = _mm256_cvttps_epi32(y);
    if (bytes == 0 || _mm256_movemask_epi8(in) != -1 ||
        !zorv::simd::RowCells(image, static_cast<size_t>(stride), bytes, ix, iy, tl, tr, bl, br)) {
      const __m256i at = _mm256_and_si256(
          _mm256_add_epi32(_mm256_mullo_epi32(iy, _mm256_set1_epi32(stride)), _mm256_slli_epi32(ix, 2)), in);
      // Each cell row is two neighbouring pixels: one 64-bit read per lane.
      if (_mm256_movemask_epi8(in) == -1) {
        pairsLoaded(image, image + stride, at, tl, tr, bl, br);
      } else {
        pairs(image, at, in, tl, tr);
        pairs(image + stride, at, in, bl, br);
      }
    }
  }
  // Channel C: (tl wtl + tr wtr + bl wbl + br wbr) >> 22 with the corner
  // weights wtl = (2048 - fx)(2048 - fy) and so on, at most 255 (they sum to
  // 2^22); CellChannel gives the same integer.
  template <int C>
  ZORV_AVX2 __m256i channel() const {
    return zorv::simd::CellChannel<C>(tl, tr, bl, br, weights);
  }

 private:
  zorv::simd::CellWeights weights;
  ZORV_AVX2 static zorv::simd::CellWeights cellFractions(__m256 x, __m256 y) {
    const __m256 scale = _mm256_set1_ps(2048.0f);
    const __m256i fx =
        _mm256_cvttps_epi32(_mm256_mul_ps(_mm256_sub_ps(x, _mm256_cvtepi32_ps(_mm256_cvttps_epi32(x))), scale));
    const __m256i fy =
        _mm256_cvttps_epi32(_mm256_mul_ps(_mm256_sub_ps(y, _mm256_cvtepi32_ps(_mm256_cvttps_epi32(y))), scale));
    return zorv::simd::CellWeights(fx, fy);
  }
};

// v / 255 for 0 <= v <= 65025: (v * 32897) >> 23 (exact over that range),
// as the high half of a 16-bit multiply (v fits the low half) shifted by 7.
ZORV_AVX2 inline __m256i div255(__m256i v) {
  return _mm256_srli_epi32(_mm256_mulhi_epu16(v, _mm256_set1_epi32(32897)), 7);
}

// (x w + y (128 - w)) >> 7.
ZORV_AVX2 inline __m256i mix(__m256i x, __m256i y, __m256i w) { return zorv::simd::Mix7(x, y, w); }

// table[s][o] of a 256 x 256 byte table. The smooth-light table is the last
// of the engine's three and the linear-light table the first, so each reads
// its four bytes toward the neighbouring table, never outside the array.
ZORV_AVX2 inline __m256i lookupLast(const unsigned char (*table)[256], __m256i s, __m256i o) {
  const __m256i at = _mm256_add_epi32(_mm256_slli_epi32(s, 8), o);
  return _mm256_srli_epi32(_mm256_i32gather_epi32(reinterpret_cast<const int *>(&table[0][0] - 3), at, 1), 24);
}
ZORV_AVX2 inline __m256i lookupFirst(const unsigned char (*table)[256], __m256i s, __m256i o) {
  const __m256i at = _mm256_add_epi32(_mm256_slli_epi32(s, 8), o);
  return _mm256_and_si256(_mm256_i32gather_epi32(reinterpret_cast<const int *>(&table[0][0]), at, 1),
                          _mm256_set1_epi32(255));
}

// The engine's linear-light table by its formula: table[s][o] =
// min(max(o + 2 s - 255, 0), 255), without a gather.
ZORV_AVX2 inline __m256i linearLight(__m256i s, __m256i o) {
  const __m256i sum = _mm256_sub_epi32(_mm256_add_epi32(o, _mm256_add_epi32(s, s)), _mm256_set1_epi32(255));
  return _mm256_min_epi32(_mm256_max_epi32(sum, _mm256_setzero_si256()), _mm256_set1_epi32(255));
}

// ClampTruncate of eight values: below 0 or NaN gives 0, at or above the
// last gives the last, else the truncation.
ZORV_AVX2 inline __m256i clampTruncate(__m256 v, __m256 last) {
  const __m256 held = _mm256_and_ps(v, _mm256_cmp_ps(v, _mm256_setzero_ps(), _CMP_GE_OQ));
  return _mm256_cvttps_epi32(_mm256_min_ps(held, last));
}

// Whether a cell of the eight positions (px, py monotone along the lanes)
// may have a pixel with alpha above 0: the positions held to the cell range,
// the rows of the first and last lanes' cells and the columns between them
// against each row's span.
ZORV_AVX2 inline bool anyAlpha(const PatchWrite &w, __m256 px, __m256 py, __m256 maxX, __m256 maxY) {
  const __m256 x = _mm256_min_ps(_mm256_max_ps(px, _mm256_setzero_ps()), maxX);
  const __m256 y = _mm256_min_ps(_mm256_max_ps(py, _mm256_setzero_ps()), maxY);
  const float xa = _mm256_cvtss_f32(x), xb = _mm_cvtss_f32(_mm_permute_ps(_mm256_extractf128_ps(x, 1), 3));
  const float ya = _mm256_cvtss_f32(y), yb = _mm_cvtss_f32(_mm_permute_ps(_mm256_extractf128_ps(y, 1), 3));
  const int x0 = static_cast<int>(std::min(xa, xb)), x1 = static_cast<int>(std::max(xa, xb)) + 1;
  const int y0 = static_cast<int>(std::min(ya, yb)), y1 = static_cast<int>(std::max(ya, yb)) + 1;
  for (int r = y0; r <= y1; ++r) {
    const int32_t *span = w.alphaSpans + 2 * static_cast<size_t>(r);
    if (span[0] <= x1 && span[1] >= x0) return true;
  }
  return false;
}

// The first n (1..8) photo pixels at p.
ZORV_AVX2 inline __m256i loadPixels(const unsigned char *p, __m256i lanes, int n) {
  return n == 8 ? _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p))
                : _mm256_maskload_epi32(reinterpret_cast<const int *>(p), lanes);
}

// Blue, green and red v0..v2 (alpha kept from orig) stored over the first n
// pixels at p, in the lanes of `write` (the others keep orig).
ZORV_AVX2 inline void storePixels(unsigned char *p, __m256i orig, __m256i v0, __m256i v1, __m256i v2, __m256i write,
                                  __m256i lanes, int n) {
  const __m256i blended = _mm256_or_si256(
      _mm256_or_si256(v0, _mm256_slli_epi32(v1, 8)),
      _mm256_or_si256(_mm256_slli_epi32(v2, 16), _mm256_andnot_si256(_mm256_set1_epi32(0x00FFFFFF), orig)));
  const __m256i out = _mm256_blendv_epi8(orig, blended, write);
  if (n == 8)
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(p), out);
  else
    _mm256_maskstore_epi32(reinterpret_cast<int *>(p), lanes, out);
}

template <PatchBlend B>
ZORV_AVX2 void writeRow(const PatchWrite &w, int y, int x0, int x1) {
  const float *m = w.imageToPatch;
  const float fy = static_cast<float>(y);
  const RowMap mx(m[0], m[1], m[2], fy), my(m[3], m[4], m[5], fy);
  const __m256 maxX = _mm256_set1_ps(static_cast<float>(w.patchWidth - 2));
  const __m256 maxY = _mm256_set1_ps(static_cast<float>(w.patchHeight - 2));
  const int pStride = static_cast<int>(w.patchStride);
  // The patch's bytes up to the end of its last pixel (the last row may
  // have no padding).
  const size_t patchBytes =
      w.patchStride * static_cast<size_t>(w.patchHeight - 1) + static_cast<size_t>(w.patchWidth) * 4;
  unsigned char *row = w.image + static_cast<size_t>(y - w.originY) * w.stride;
  const __m256i byte = _mm256_set1_epi32(255);
  for (int x = x0; x <= x1; x += 8) {
    const int n = std::min(8, x1 - x + 1);
    const __m256i lanes = firstLanes(n);
    const __m256 xf = _mm256_cvtepi32_ps(_mm256_add_epi32(_mm256_set1_epi32(x), iota8()));
    const __m256 px = mx.at(xf), py = my.at(xf);
    const __m256i in = _mm256_and_si256(_mm256_castps_si256(_mm256_and_ps(within(px, maxX), within(py, maxY))), lanes);
    if (_mm256_testz_si256(in, in)) continue;
    if (w.alphaSpans != nullptr && !anyAlpha(w, px, py, maxX, maxY)) continue;
    // The keep-mask bytes of the first n pixels: where all give no kept share
    // the pixels end as they are, whatever the writes.
    long long keepBytes = 0;
    if constexpr (B == PatchBlend::SoftThenLinear) {
      if (w.keepMask != nullptr) {
        const unsigned char *m = w.keepMask + static_cast<size_t>(y) * w.keepMaskStride + static_cast<size_t>(x);
        if (n == 8)
          std::memcpy(&keepBytes, m, 8);
        else
          std::memcpy(&keepBytes, m, static_cast<size_t>(n));
        if (keepBytes == 0 && w.keep[0] == 0) continue;
      }
    }
    const Cells cell(px, py, in, w.patch, pStride, patchBytes);
    const __m256i s0 = cell.channel<0>(), s1 = cell.channel<1>(), s2 = cell.channel<2>();
    __m256i write = in, a = _mm256_setzero_si256();
    if constexpr (B == PatchBlend::SoftThenLinear) {
      const Cells next(px, py, in, w.second, pStride, patchBytes);
      a = cell.channel<3>();
      const __m256i b = next.channel<3>();
      const __m256i zero = _mm256_setzero_si256();
      const __m256i first = _mm256_and_si256(in, _mm256_cmpgt_epi32(a, zero));
      const __m256i then = _mm256_and_si256(in, _mm256_cmpgt_epi32(b, zero));
      write = _mm256_or_si256(first, then);
      if (_mm256_testz_si256(write, write)) continue;
      unsigned char *p = row + static_cast<size_t>(x - w.originX) * 4;
      const __m256i orig = loadPixels(p, lanes, n);
      __m256i o0 = byteOf<0>(orig), o1 = byteOf<1>(orig), o2 = byteOf<2>(orig);
      const __m256i wa = div255(_mm256_slli_epi32(a, 7)), wb = div255(_mm256_slli_epi32(b, 7));
      o0 = _mm256_blendv_epi8(o0, mix(lookupLast(w.softLight, s0, o0), o0, wa), first);
      o1 = _mm256_blendv_epi8(o1, mix(lookupLast(w.softLight, s1, o1), o1, wa), first);
      o2 = _mm256_blendv_epi8(o2, mix(lookupLast(w.softLight, s2, o2), o2, wa), first);
      const __m256i t0 = next.channel<0>(), t1 = next.channel<1>(), t2 = next.channel<2>();
      o0 = _mm256_blendv_epi8(o0, mix(linearLight(t0, o0), o0, wb), then);
      o1 = _mm256_blendv_epi8(o1, mix(linearLight(t1, o1), o1, wb), then);
      o2 = _mm256_blendv_epi8(o2, mix(linearLight(t2, o2), o2, wb), then);
      if (w.keepMask != nullptr) {
        // Mixed back with the pixels as they were by the kept share of each.
        const __m256i k = _mm256_i32gather_epi32(w.keep, _mm256_cvtepu8_epi32(_mm_cvtsi64_si128(keepBytes)), 4);
        o0 = mix(o0, byteOf<0>(orig), k);
        o1 = mix(o1, byteOf<1>(orig), k);
        o2 = mix(o2, byteOf<2>(orig), k);
      }
      storePixels(p, orig, o0, o1, o2, write, lanes, n);
      continue;
    } else if constexpr (B != PatchBlend::LayerMerge) {
      a = cell.channel<3>();
      write = _mm256_and_si256(in, _mm256_cmpgt_epi32(a, _mm256_setzero_si256()));
      if (_mm256_testz_si256(write, write)) continue;
    }
    unsigned char *p = row + static_cast<size_t>(x - w.originX) * 4;
    const __m256i orig = loadPixels(p, lanes, n);
    const __m256i o0 = byteOf<0>(orig), o1 = byteOf<1>(orig), o2 = byteOf<2>(orig);
    __m256i v0, v1, v2;
    if constexpr (B == PatchBlend::LayerMerge) {
      const auto twice = reinterpret_cast<const unsigned char(*)[256]>(w.softLightTwice);
      v0 = lookupFirst(twice, s0, o0);
      v1 = lookupFirst(twice, s1, o1);
      v2 = lookupFirst(twice, s2, o2);
    } else if constexpr (B == PatchBlend::SoftLightByAlpha) {
      const __m256i keep = _mm256_sub_epi32(byte, a);
      // o (255 - a) + softLight a by one 16-bit multiply-add.
      const __m256i weights = _mm256_or_si256(keep, _mm256_slli_epi32(a, 16));
      auto blend = [&](__m256i o, __m256i s) ZORV_AVX2 {
        return div255(
            _mm256_madd_epi16(_mm256_or_si256(o, _mm256_slli_epi32(lookupLast(w.softLight, s, o), 16)), weights));
      };
      v0 = blend(o0, s0);
      v1 = blend(o1, s1);
      v2 = blend(o2, s2);
    } else {
      const __m256i wt = div255(_mm256_slli_epi32(a, 7));
      if constexpr (B == PatchBlend::Patch) {
        v0 = mix(s0, o0, wt);
        v1 = mix(s1, o1, wt);
        v2 = mix(s2, o2, wt);
      } else if constexpr (B == PatchBlend::SoftLight) {
        v0 = mix(lookupLast(w.softLight, s0, o0), o0, wt);
        v1 = mix(lookupLast(w.softLight, s1, o1), o1, wt);
        v2 = mix(lookupLast(w.softLight, s2, o2), o2, wt);
      } else {
        v0 = mix(linearLight(s0, o0), o0, wt);
        v1 = mix(linearLight(s1, o1), o1, wt);
        v2 = mix(linearLight(s2, o2), o2, wt);
      }
    }
    storePixels(p, orig, v0, v1, v2, write, lanes, n);
  }
}

}  // namespace

bool PatchRowsAvx2Fit(const PatchWrite &w) {
  return static_cast<long long>(w.patchStride) * w.patchHeight + 8 <= INT_MAX;
}

bool SampleRowsAvx2Fit(const PatchSample &s) {
  return static_cast<long long>(s.stride) * s.height + 8 <= INT_MAX && s.width < (1 << 24) && s.height < (1 << 24);
}

ZORV_AVX2 void WritePatchRowAvx2(const PatchWrite &w, int y, int x0, int x1) {
  switch (w.blend) {
    case PatchBlend::Patch:
      return writeRow<PatchBlend::Patch>(w, y, x0, x1);
    case PatchBlend::SoftLight:
      return writeRow<PatchBlend::SoftLight>(w, y, x0, x1);
    case PatchBlend::LinearLight:
      return writeRow<PatchBlend::LinearLight>(w, y, x0, x1);
    case PatchBlend::SoftLightByAlpha:
      return writeRow<PatchBlend::SoftLightByAlpha>(w, y, x0, x1);
    case PatchBlend::LayerMerge:
      return writeRow<PatchBlend::LayerMerge>(w, y, x0, x1);
    case PatchBlend::SoftThenLinear:
      return writeRow<PatchBlend::SoftThenLinear>(w, y, x0, x1);
  }
}

ZORV_AVX2 void SamplePatchRowAvx2(const PatchSample &s, int py) {
  const float *m = s.patchToImage;
  const float fy = static_cast<float>(py);
  const RowMap mx(m[0], m[1], m[2], fy), my(m[3], m[4], m[5], fy);
  const __m256 maxX = _mm256_set1_ps(static_cast<float>(s.width - 2));
  const __m256 maxY = _mm256_set1_ps(static_cast<float>(s.height - 2));
  const __m256 lastX = _mm256_set1_ps(static_cast<float>(s.width - 1));
  const __m256 lastY = _mm256_set1_ps(static_cast<float>(s.height - 1));
  const int stride = static_cast<int>(s.stride);
  const __m256i opaque = _mm256_set1_epi32(static_cast<int>(0xFF000000u));
  unsigned char *out = s.patch + static_cast<size_t>(py) * s.patchStride;
  // The photo rows a patch row reads lie far apart and are seldom in cache:
  // the cells of the same group one patch row down are asked for early (a
  // whole row ahead, the two photo rows the next patch row reads).
  const size_t imageBytes = s.stride * static_cast<size_t>(s.height - 1) + static_cast<size_t>(s.width) * 4;
  const float fyNext = fy + 1.0f;
  const float aheadX = m[1] * fyNext + m[2], aheadY = m[4] * fyNext + m[5];
  for (int x = 0; x < s.patchWidth; x += 8) {
    const int n = std::min(8, s.patchWidth - x);
    {
      const float fx = static_cast<float>(x);
      const int cx = ClampTruncate(m[0] * fx + aheadX, s.width - 2),
                cy = ClampTruncate(m[3] * fx + aheadY, s.height - 2);
      const size_t at = static_cast<size_t>(cy) * s.stride + static_cast<size_t>(cx) * 4;
      for (const size_t offset : {at, at + 64, at + s.stride, at + s.stride + 64})
        _mm_prefetch(reinterpret_cast<const char *>(s.image + std::min(offset, imageBytes - 1)), _MM_HINT_T0);
    }
    const __m256i lanes = firstLanes(n);
    const __m256 xf = _mm256_cvtepi32_ps(_mm256_add_epi32(_mm256_set1_epi32(x), iota8()));
    const __m256 ix = mx.at(xf), iy = my.at(xf);
    const __m256i in = _mm256_and_si256(_mm256_castps_si256(_mm256_and_ps(within(ix, maxX), within(iy, maxY))), lanes);
    __m256i px = _mm256_setzero_si256();
    const __m256i near = _mm256_andnot_si256(in, lanes);
    if (!_mm256_testz_si256(near, near)) {
      const __m256i at = _mm256_add_epi32(_mm256_mullo_epi32(clampTruncate(iy, lastY), _mm256_set1_epi32(stride)),
                                          _mm256_slli_epi32(clampTruncate(ix, lastX), 2));
      px = _mm256_mask_i32gather_epi32(px, reinterpret_cast<const int *>(s.image), _mm256_and_si256(at, near), near, 1);
    }
    if (!_mm256_testz_si256(in, in)) {
      const Cells cell(ix, iy, in, s.image, stride);
      const __m256i bilinear =
          _mm256_or_si256(_mm256_or_si256(cell.channel<0>(), _mm256_slli_epi32(cell.channel<1>(), 8)),
                          _mm256_slli_epi32(cell.channel<2>(), 16));
      px = _mm256_blendv_epi8(px, bilinear, in);
    }
    px = _mm256_or_si256(px, opaque);
    unsigned char *p = out + static_cast<size_t>(x) * 4;
    if (n == 8)
      _mm256_storeu_si256(reinterpret_cast<__m256i *>(p), px);
    else
      _mm256_maskstore_epi32(reinterpret_cast<int *>(p), lanes, px);
  }
}

}  // namespace zorvai
