#include "skin_common.h"
#include "triangle_warp.h"

#include "ZorvBase.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <new>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "zorv/guarded.h"
#include "zorv/simd_level.h"

namespace zorv::skin {

namespace {
constexpr int kContourOrder[kContourCount] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13,
                                              14, 15, 16, 17, 18, 34, 33, 32, 31, 22, 21, 20, 19};
}  // namespace

Contour faceContour(const int *face) {
  Contour c{};
  c.minX = c.minY = INT_MAX;
  c.maxX = c.maxY = INT_MIN;
  for (int i = 0; i < kContourCount; ++i) {
    c.xs[i] = face[2 * kContourOrder[i]];
    c.ys[i] = face[2 * kContourOrder[i] + 1];
    c.minX = std::min(c.minX, c.xs[i]);
    c.maxX = std::max(c.maxX, c.xs[i]);
    c.minY = std::min(c.minY, c.ys[i]);
    c.maxY = std::max(c.maxY, c.ys[i]);
  }
  return c;
}

int64_t fillPolygonRow(const Contour &c, int y, int xa, int xb, uint8_t *row) {
  // An edge toggles "inside" for every x at or right of both its lower end x
  // and its crossing abscissa; the row is inside where an odd number of
  // edges have toggled.
  int64_t starts[kContourCount];
  int n = 0;
  for (int i = 0, j = kContourCount - 1; i < kContourCount; j = i++) {
    const int yi = c.ys[i], yj = c.ys[j];
    if ((yi >= y) == (yj >= y)) continue;
    const float xc = static_cast<float>(c.xs[j] - c.xs[i]) *
                         (static_cast<float>(y - yi) / static_cast<float>(yj - yi)) +
                     static_cast<float>(c.xs[i]);
    const int64_t cross = static_cast<int64_t>(std::floor(static_cast<double>(xc))) + 1;
    starts[n++] = std::max<int64_t>(std::min(c.xs[i], c.xs[j]), cross);
  }
  std::sort(starts, starts + n);
  int64_t count = 0;
  for (int k = 0; k + 1 < n; k += 2) {
    const int64_t s = std::max<int64_t>(starts[k], xa), e = std::min<int64_t>(starts[k + 1], xb);
    if (s >= e) continue;
    std::memset(row + s, 255, static_cast<size_t>(e - s));
    count += e - s;
  }
  if (n % 2 == 1) {  // an unpaired start is open to the right
    const int64_t s = std::max<int64_t>(starts[n - 1], xa);
    if (s < xb) {
      std::memset(row + s, 255, static_cast<size_t>(xb - s));
      count += xb - s;
    }
  }
  return count;
}

FaceBounds faceBounds(const int *face) {
  FaceBounds b{face[0], face[1], face[0], face[1]};
  for (int i = 1; i < kFacePoints; ++i) {
    b.minX = std::min<int64_t>(b.minX, face[2 * i]);
    b.maxX = std::max<int64_t>(b.maxX, face[2 * i]);
    b.minY = std::min<int64_t>(b.minY, face[2 * i + 1]);
    b.maxY = std::max<int64_t>(b.maxY, face[2 * i + 1]);
  }
  return b;
}

void faceRect(const int *face, int width, int height, int rect[4]) {
  const FaceBounds b = faceBounds(face);
  rect[0] = std::clamp<int64_t>(b.minX - 8, 0, width);
  rect[1] = std::clamp<int64_t>(b.minY - 8, 0, height);
  rect[2] = std::clamp<int64_t>(b.maxX + 8, 0, width);
  rect[3] = std::clamp<int64_t>(b.maxY + 8, 0, height);
}

MaskSampler::MaskSampler(const uint8_t *mask, int maskWidth, int maskHeight, int width, int height)
    : mask_(mask), mw_(maskWidth), mh_(maskHeight), h_(height), cols_(static_cast<size_t>(width)) {
  for (int x = 0; x < width; ++x)
    cols_[static_cast<size_t>(x)] = std::clamp<int64_t>(static_cast<int64_t>(x) * mw_ / width, 0, mw_ - 1);
}

const uint8_t *MaskSampler::row(int y) const {
  const int my = std::clamp<int64_t>(static_cast<int64_t>(y) * mh_ / h_, 0, mh_ - 1);
  return mask_ + static_cast<size_t>(my) * static_cast<size_t>(mw_);
}

HueSat hueOf(int r, int g, int b) {
  const HueTables &t = hueTables();
  const int mx = std::max({r, g, b}), mn = std::min({r, g, b}), d = mx - mn;
  int hue = 0;
  if (d != 0) {
    if (r >= g && r >= b)
      hue = (g - b) * t.maxMin[d] + (g >= b ? 0 : kHue360);
    else if (g >= b)
      hue = (b - r) * t.maxMin[d] + kHue120;
    else
      hue = (r - g) * t.maxMin[d] + kHue240;
  }
  return {hue >> 2, mx == 0 ? 0 : d * 1024 / mx};
}

const int32_t *spreadTable() {
  static const std::vector<int32_t> table = [] {
    std::vector<int32_t> t(256 * 256, 0);
    for (int v = 1; v < 256; ++v)
      for (int d = 0; d <= v; ++d) t[static_cast<size_t>(v) * 256 + static_cast<size_t>(d)] = (d * 1024) / v;
    return t;
  }();
  return table.data();
}

namespace {
// One channel of rebuildPixel: own value, new lightness l, hue weight f,
// s * l, mask weight w and strength weight m. The limits are written as
// clamps: 256 * 255 >> 8 and 32640 >> 7 are the reference's 255.
inline uint8_t rebuildChannel(int own, int l, int f, int prod, int w, int m) {
  const int nv = (std::clamp(l - ((f * prod) >> 15), 0, 256) * 255) >> 8;
  const int xm = nv * w + own * (255 - w);
  const int mixed = (xm + (xm >> 8) + 1) >> 8;
  return static_cast<uint8_t>(std::clamp(own * (128 - m) + mixed * m, 0, 32640) >> 7);
}

#if defined(__x86_64__)
// rebuildPixel on eight pixels at a time. The rebuilt bytes before the mixes
// come from p.channels by the largest channel and the spread (scalar loads:
// faster than a gather here); the two mixes run in 16-bit lanes:
// - nv w + own (255 - w) as one multiply-add of the biased byte pairs
//   (nv - 128, own - 128) by (w, 255 - w), which is that sum minus 128 * 255
//   and lies within 16 signed bits; adding 128 * 255 back wraps to the
//   unsigned value (at most 255 * 255);
// - own (128 - m) + mixed m, floored by 128, as own + ((mixed - own) m >> 7)
//   (own * 128 leaves the floor unchanged; |mixed - own| m <= 255 * 128).
// Both lie within 0..255 already, so the limits of the plain form never act.
// Returns the number of pixels done (a multiple of 8).
__attribute__((target("avx2"))) int rebuildRowAvx2(const Rebuild &p, uint8_t *row, const uint8_t *weights, int n) {
  const uint32_t *table = p.channels.data();
  const __m256i low = _mm256_set1_epi32(0xFF), zero = _mm256_setzero_si256();
  const __m256i flip = _mm256_set1_epi8(static_cast<char>(0x80)), ones = _mm256_set1_epi8(static_cast<char>(0xFF));
  const __m256i alpha = _mm256_set1_epi32(static_cast<int>(0xFF000000u));
  const __m256i unbias = _mm256_set1_epi16(static_cast<short>(128 * 255)), one = _mm256_set1_epi16(1);
  const __m256i m = _mm256_set1_epi16(static_cast<short>(p.m));
  const __m256i perByte = _mm256_setr_epi8(0, 0, 0, 0, 4, 4, 4, 4, 8, 8, 8, 8, 12, 12, 12, 12, 0, 0, 0, 0, 4, 4, 4, 4,
                                           8, 8, 8, 8, 12, 12, 12, 12);
  alignas(32) uint32_t at[8];
  int x = 0;
  for (; x + 8 <= n; x += 8) {
    // Weight 0 mixes a pixel back into itself: eight of them stay as they are.
    const __m128i w8 = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(weights + x));
    if (_mm_cvtsi128_si64(w8) == 0) continue;
    uint8_t *px = row + static_cast<size_t>(x) * 4;
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(px));
    // The low byte of each pixel's lane holds max and min of blue, green, red.
    const __m256i g = _mm256_srli_epi32(v, 8), r = _mm256_srli_epi32(v, 16);
    const __m256i hi = _mm256_max_epu8(_mm256_max_epu8(v, g), r), lo = _mm256_min_epu8(_mm256_min_epu8(v, g), r);
    _mm256_store_si256(reinterpret_cast<__m256i *>(at),
                       _mm256_or_si256(_mm256_slli_epi32(_mm256_and_si256(hi, low), 8),
                                       _mm256_and_si256(_mm256_sub_epi8(hi, lo), low)));
    const __m256i nv = _mm256_setr_epi32(
        static_cast<int>(table[at[0]]), static_cast<int>(table[at[1]]), static_cast<int>(table[at[2]]),
        static_cast<int>(table[at[3]]), static_cast<int>(table[at[4]]), static_cast<int>(table[at[5]]),
        static_cast<int>(table[at[6]]), static_cast<int>(table[at[7]]));
    const __m256i w = _mm256_shuffle_epi8(_mm256_cvtepu8_epi32(w8), perByte);
    const __m256i rest = _mm256_xor_si256(w, ones);  // 255 - w
    const __m256i nvb = _mm256_xor_si256(nv, flip), ownb = _mm256_xor_si256(v, flip);
    auto half = [&](__m256i pairs, __m256i mixPairs, __m256i own) __attribute__((target("avx2"))) {
      const __m256i xm = _mm256_add_epi16(_mm256_maddubs_epi16(pairs, mixPairs), unbias);
      const __m256i mixed = _mm256_srli_epi16(_mm256_add_epi16(_mm256_add_epi16(xm, _mm256_srli_epi16(xm, 8)), one), 8);
      return _mm256_add_epi16(own, _mm256_srai_epi16(_mm256_mullo_epi16(_mm256_sub_epi16(mixed, own), m), 7));
    };
    const __m256i outLo = half(_mm256_unpacklo_epi8(w, rest), _mm256_unpacklo_epi8(nvb, ownb),
                               _mm256_unpacklo_epi8(v, zero));
    const __m256i outHi = half(_mm256_unpackhi_epi8(w, rest), _mm256_unpackhi_epi8(nvb, ownb),
                               _mm256_unpackhi_epi8(v, zero));
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(px),
                        _mm256_blendv_epi8(_mm256_packus_epi16(outLo, outHi), v, alpha));
  }
  return x;
}
#else
int rebuildRowAvx2(const Rebuild &, uint8_t *, const uint8_t *, int) { return 0; }
#endif

ZORV_VECTOR_BODY void rebuildRowPortableBody(const Rebuild &p, uint8_t *__restrict row,
                                                                          const uint8_t *__restrict weights, int n) {
  const int f1 = p.f1, f3 = p.f3, f5 = p.f5, sat = p.sat, m = p.m;
  const int *value = p.value;
  const int32_t *spread = spreadTable();
  for (int x = 0; x < n; ++x) {
    uint8_t *px = row + static_cast<size_t>(x) * 4;
    const int b = px[0], g = px[1], r = px[2], w = weights[x];
    const int v = std::max(std::max(b, g), r), mn = std::min(std::min(b, g), r);
    const int sp = spread[v * 256 + (v - mn)];
    const int s = (sp + sat) >> 3;
    const int l = value[v];
    const int prod = s * l;
    px[0] = rebuildChannel(b, l, f1, prod, w, m);
    px[1] = rebuildChannel(g, l, f3, prod, w, m);
    px[2] = rebuildChannel(r, l, f5, prod, w, m);
  }
}
ZORV_AVX2_OR_BASE(void, rebuildRowPortable, (const Rebuild &p, uint8_t *__restrict row, const uint8_t *__restrict weights, int n), (p, row, weights, n))
}  // namespace

void rebuildRow(const Rebuild &p, uint8_t *row, const uint8_t *weights, int n) {
  const int done = zorv::simd::atLeast(zorv::simd::Level::Avx2) ? rebuildRowAvx2(p, row, weights, n) : 0;
  rebuildRowPortable(p, row + static_cast<size_t>(done) * 4, weights + done, n - done);
}

Rebuild makeRebuild(int r, int g, int b, int strength, const int *valueByV) {
  const HueTables &t = hueTables();
  const HueSat hs = hueOf(r, g, b);
  Rebuild p{};
  p.f1 = t.blue[hs.h];
  p.f3 = t.green[hs.h];
  p.f5 = t.red[hs.h];
  p.sat = hs.sat;
  p.m = strength * 128 / 100;
  std::memcpy(p.value, valueByV, sizeof(p.value));
  p.channels.assign(256 * 256, 0);
  const int32_t *spread = spreadTable();
  for (int v = 0; v < 256; ++v) {
    const int l = p.value[v];
    for (int d = 0; d <= v; ++d) {
      const int prod = ((spread[v * 256 + d] + p.sat) >> 3) * l;
      const int f[3] = {p.f1, p.f3, p.f5};
      uint32_t packed = 0;
      for (int c = 0; c < 3; ++c)
        packed |= static_cast<uint32_t>((std::clamp(l - ((f[c] * prod) >> 15), 0, 256) * 255) >> 8) << (8 * c);
      p.channels[static_cast<size_t>(v) * 256 + static_cast<size_t>(d)] = packed;
    }
  }
  return p;
}

// The skin variants blur their face and luminance planes in place with the
// library's exponential and three-box Gaussian blurs; running out of memory
// there is reported like every other allocation failure of these entries.
void expBlurPlane(uint8_t *plane, int width, int height, int radius) {
  zorv::throwIfBlurOutOfMemory(f_QJ_ImgBase_ExpBlur_OneChannel(plane, width, height, radius));
}

void gaussBlurPlane(uint8_t *plane, int width, int height, float sigma) {
  if (f_QJ_ImgBase_GaussFilter_3Mean_OneChannel(plane, width, height, sigma) == ERR_OUT_OF_MEMORY)
    throw std::bad_alloc();
}

}  // namespace zorv::skin

namespace zorv::skin {
// The mesh warps' table of blend mode 3 is this overlay table: entry
// layer * 256 + channel holds the overlay of the channel as base under the
// layer as blend.
std::vector<uint8_t> overlayTable() { return facemesh::buildModeTable(facemesh::kOverlayMode); }
}  // namespace zorv::skin
