#include "colour/adaptive_lut.h"

#include <cstring>

namespace {

// Scale of the summed corner products (weights up to 2^24) to a byte.
constexpr double kLutOutputScale = 1.53e-5;

uint8_t lutByte(float sum) {
  const double v = static_cast<double>(sum) * kLutOutputScale;
  if (!(v >= 0.0)) return 0;
  if (v >= 255.0) return 255;
  return static_cast<uint8_t>(v);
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
  for (int64_t i = 0; i < count; ++i) {
    const uint8_t *s = src + i * 4;
    const LutCell r = cells[s[2]], g = cells[256 + s[1]], b = cells[512 + s[0]];
    // Corner weights: index bit 0 red, bit 1 green, bit 2 blue (1 = upper
    // vertex). Products of weights outside 0..256 may pass 2^31: 64 bits.
    const int64_t wr[2] = {256 - r.w, r.w}, wg[2] = {256 - g.w, g.w}, wb[2] = {256 - b.w, b.w};
    float w[8];
    for (int c = 0; c < 8; ++c) w[c] = static_cast<float>(wr[c & 1] * wg[(c >> 1) & 1] * wb[c >> 2]);
    const int64_t base = b.k * n2 + g.k * n + r.k;
    uint8_t out[3];
    for (int ch = 0; ch < 3; ++ch) {
      const float *l = lut + ch * n3 + base;
      float sum = w[1] * l[off[1]];
      sum += w[0] * l[off[0]];
      sum += w[2] * l[off[2]];
      sum += w[3] * l[off[3]];
      sum += w[4] * l[off[4]];
      sum += w[5] * l[off[5]];
      sum += w[6] * l[off[6]];
      sum += w[7] * l[off[7]];
      out[ch] = lutByte(sum);
    }
    uint8_t *d = dst + i * 4;
    d[0] = out[2];
    d[1] = out[1];
    d[2] = out[0];
  }
}
