#include "colour/adaptive_lut.h"

#include <algorithm>
#include <cstring>

#include "colour/pixel_bands.h"

namespace zorv::factory {

namespace {

// Scale of the summed corner products (weights up to 2^24) to a byte.
constexpr double kLutOutputScale = 1.53e-5;

inline uint8_t lutByte(float sum) {
  const double v = static_cast<double>(sum) * kLutOutputScale;
  if (!(v >= 0.0)) return 0;
  if (v >= 255.0) return 255;
  return static_cast<uint8_t>(v);
}

// Per channel and byte: the offset of the cell's lower corner in the table
// and the two corner weights as floats. Valid only where every weight lies in
// 0..256, so that the product of three weights (at most 2^24) is exact in
// float and equals the integer product.
struct ChannelWeights {
  int64_t offset[256];
  float lower[256], upper[256];
};

bool weightsInByteRange(const LutCell *cells) {
  for (int i = 0; i < 3 * 256; ++i)
    if (cells[i].w < 0 || cells[i].w > 256) return false;
  return true;
}

// The eight corner sums of one output channel in the fixed order that fixes
// the float result: corner 1 first, then 0, 2, 3, ..., 7.
inline float cornerSum(const float *l, const float *w, const int64_t *off) {
  float sum = w[1] * l[off[1]];
  sum += w[0] * l[off[0]];
  sum += w[2] * l[off[2]];
  sum += w[3] * l[off[3]];
  sum += w[4] * l[off[4]];
  sum += w[5] * l[off[5]];
  sum += w[6] * l[off[6]];
  sum += w[7] * l[off[7]];
  return sum;
}

// Pixels [begin, end) with weights in byte range: weights and cell offsets
// come from the per-channel tables, the corner products in float.
void mapExact(const uint8_t *src, uint8_t *dst, int64_t begin, int64_t end, const ChannelWeights *cw, const float *lut,
              int64_t n3, const int64_t *off) {
  for (int64_t i = begin; i < end; ++i) {
    const uint8_t *s = src + i * 4;
    const int r = s[2], g = s[1], b = s[0];
    const float wr[2] = {cw[0].lower[r], cw[0].upper[r]}, wg[2] = {cw[1].lower[g], cw[1].upper[g]},
                wb[2] = {cw[2].lower[b], cw[2].upper[b]};
    float w[8];
    for (int c = 0; c < 8; ++c) w[c] = wr[c & 1] * wg[(c >> 1) & 1] * wb[c >> 2];
    const int64_t base = cw[0].offset[r] + cw[1].offset[g] + cw[2].offset[b];
    uint8_t *d = dst + i * 4;
    for (int ch = 0; ch < 3; ++ch) d[2 - ch] = lutByte(cornerSum(lut + ch * n3 + base, w, off));
  }
}

// Pixels [begin, end) with any weights: the corner products in 64 bits (two
// weights outside 0..256 may multiply past 2^31), then rounded to float.
void mapAnyWeights(const uint8_t *src, uint8_t *dst, int64_t begin, int64_t end, const LutCell *cells, const float *lut,
                   int64_t n, const int64_t *off) {
  const int64_t n2 = n * n, n3 = n2 * n;
  for (int64_t i = begin; i < end; ++i) {
    const uint8_t *s = src + i * 4;
    const LutCell r = cells[s[2]], g = cells[256 + s[1]], b = cells[512 + s[0]];
    const int64_t wr[2] = {256 - r.w, r.w}, wg[2] = {256 - g.w, g.w}, wb[2] = {256 - b.w, b.w};
    float w[8];
    for (int c = 0; c < 8; ++c) w[c] = static_cast<float>(wr[c & 1] * wg[(c >> 1) & 1] * wb[c >> 2]);
    const int64_t base = b.k * n2 + g.k * n + r.k;
    uint8_t *d = dst + i * 4;
    for (int ch = 0; ch < 3; ++ch) d[2 - ch] = lutByte(cornerSum(lut + ch * n3 + base, w, off));
  }
}

}  // namespace

bool lutVerticesUsable(const float *vertices, int n) {
  if (!vertices || n < 2) return false;
  for (int ch = 0; ch < 3; ++ch) {
    const float *v = vertices + ch * n;
    if (!(v[0] >= 0.f) || !(v[n - 1] <= 2.f)) return false;
    for (int k = 0; k + 1 < n; ++k)
      if (!(v[k] <= v[k + 1])) return false;
  }
  return true;
}

void lutCells(const float *vertices, const float *unit, int n, LutCell *cells) {
  for (int ch = 0; ch < 3; ++ch) {
    const float *v = vertices + ch * n;
    for (int j = 0; j < 256; ++j) {
      const float x = unit[j];
      int lo = 0, hi = n;
      while (lo < hi) {
        const int mid = lo + ((hi - lo) >> 1);
        if (x > v[mid])
          lo = mid + 1;
        else
          hi = mid;
      }
      const int k = lo - 1 < 0 ? 0 : (lo - 1 > n - 2 ? n - 2 : lo - 1);
      const int low = static_cast<int>(v[k] * 256.f), high = static_cast<int>(v[k + 1] * 256.f);
      cells[ch * 256 + j] = {k, ((j - low) * 256) / (high - low + 1)};
    }
  }
}

void applyAdaptiveLut(int64_t count, const uint8_t *src, const float *lut, const float *vertices, const float *unit,
                      int n, uint8_t *dst) {
  if (count <= 0 || !src || !dst) return;
  if (!lut || !unit || !lutVerticesUsable(vertices, n)) {
    for (int64_t i = 0; i < count; ++i) std::memmove(dst + i * 4, src + i * 4, 3);
    return;
  }
  LutCell cells[3 * 256];
  lutCells(vertices, unit, n, cells);
  const int64_t n2 = int64_t{n} * n, n3 = n2 * n;
  const int64_t off[8] = {0, 1, n, n + 1, n2, n2 + 1, n2 + n, n2 + n + 1};
  const bool exact = weightsInByteRange(cells);
  ChannelWeights cw[3];
  if (exact)
    for (int ch = 0; ch < 3; ++ch)
      for (int j = 0; j < 256; ++j) {
        const LutCell c = cells[ch * 256 + j];
        const int64_t stride = ch == 0 ? 1 : ch == 1 ? n : n2;
        cw[ch].offset[j] = c.k * stride;
        cw[ch].lower[j] = static_cast<float>(256 - c.w);
        cw[ch].upper[j] = static_cast<float>(c.w);
      }
  colour::pixelBands(count, [&](int64_t begin, int64_t end) {
    if (exact)
      mapExact(src, dst, begin, end, cw, lut, n3, off);
    else
      mapAnyWeights(src, dst, begin, end, cells, lut, n, off);
  });
}

}  // namespace zorv::factory
