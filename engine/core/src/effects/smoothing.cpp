// Blemish removal, skin smoothing, skin detail and the grey pull.
#include "effects/smoothing.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <optional>
#include <cstdio>
#include <vector>

#include "ZorvFactory.h"
#include "effects/smoothing_simd.h"
#include "nonzero_span.h"
#include "zorv/guarded.h"
#include "zorv/parallel.h"

namespace zorvai::fx {
namespace {

// Pixels a row loop handles at once with buffers on the stack.
constexpr int kRowChunk = 1024;
// Noise level of skin smoothing's filter (strength 600 of the four-channel form).
constexpr int kSmoothNoise = 5 * 600 + 10;

// The checks and the memory-failure answer the strength-weighted effects
// share: work() runs with strength held to 1..100; 0 changes nothing.
template <class Work>
int strengthEffect(const uint8_t *image, int width, int height, int stride, const uint8_t *mask, int &strength,
                   Work &&work) {
  if (!argsOk(image, width, height, stride, mask)) return ERR_INVALID_PARAM;
  strength = std::clamp(strength, 0, 100);
  if (strength == 0) return 0;
  return zorv::guarded(static_cast<Work &&>(work));
}

// Mixes the patch pixel into the photo pixel by weight w (0..128).
inline void mixPixel(const Tables &t, uint8_t *px, const uint8_t *pp, int w) {
  for (int c = 0; c < 3; ++c) px[c] = static_cast<uint8_t>(t.mix(pp[c], px[c], w));
}

// One tile of blemish removal: the patch cut from `source` around the tile
// at (x0, y0), the network, then the core and the cross-fade bands written
// into the photo. Returns false when the tile holds too little skin.
bool spotTile(const Tables &t, void *factory, const SpotTiles &g, const uint8_t *source, uint8_t *image, int width,
              int height, int stride, const uint8_t *mask, int x0, int y0, uint8_t *patch) {
  const int P = g.patch, M = g.margin, F = g.band, T = g.tile;
  const size_t srow = static_cast<size_t>(width) * 4;
  int skin = 0;
  for (int l = 0; l < P; ++l) {
    const int sy = std::clamp(y0 - M + l, 0, height - 1);
    const uint8_t *srcRow = source + static_cast<size_t>(sy) * srow;
    const uint8_t *mrow = mask + static_cast<size_t>(sy) * static_cast<size_t>(width);
    uint8_t *prow = patch + static_cast<size_t>(l) * static_cast<size_t>(P) * 4;
    for (int k = 0; k < P; ++k) {
      const int sx = std::clamp(x0 - M + k, 0, width - 1);
      const uint8_t *sp = srcRow + static_cast<size_t>(sx) * 4;
      copyOpaque(prow + static_cast<size_t>(k) * 4, sp);
      if (mrow[sx] > 128) ++skin;
    }
  }
  if (skin < kSpotMinSkin) return false;
  zorv::throwIfOutOfMemory(KW_AIFactoryAPI_SpotRemove(factory, patch, P, P, P * 4));

  // The core covers only the tile's own pixels: the last tiles of a row or
  // column end at the photo's edge instead of mixing its last pixels again.
  const int rows = std::min(T, height - y0), cols = std::min(T, width - x0);
  auto patchPx = [&](int k, int l) {
    return patch + (static_cast<size_t>(l) * static_cast<size_t>(P) + static_cast<size_t>(k)) * 4;
  };
  auto weightOf = [](int m) { return m * 128 / 255; };
  for (int i = 0; i < rows; ++i) {
    const int y = y0 + i;
    uint8_t *row = rowOf(image, stride, y);
    const uint8_t *mrow = mask + static_cast<size_t>(y) * static_cast<size_t>(width);
    for (int j = 0; j < cols; ++j) {
      const int a = mrow[x0 + j];
      if (a == 0) continue;
      mixPixel(t, row + static_cast<size_t>(x0 + j) * 4, patchPx(std::min(M + j, P - 1), std::min(M + i, P - 1)),
               weightOf(a));
    }
  }
  // Bands fade the previous tiles' right and bottom edges towards this tile;
  // at the photo's left and top edge there is no previous tile.
  if (x0 > 0) {
    for (int i = 0; i < rows; ++i) {
      const int y = y0 + i;
      uint8_t *row = rowOf(image, stride, y);
      const uint8_t *mrow = mask + static_cast<size_t>(y) * static_cast<size_t>(width);
      for (int b = 0; b < F; ++b) {
        const int x = x0 - F + b;
        const int w = (((b * 128) / F) * weightOf(mrow[x])) >> 7;
        mixPixel(t, row + static_cast<size_t>(x) * 4, patchPx(F + b, std::min(M + i, P - 1)), w);
      }
    }
  }
  if (y0 > 0) {
    for (int r = 0; r < F; ++r) {
      const int y = y0 - F + r;
      uint8_t *row = rowOf(image, stride, y);
      const uint8_t *mrow = mask + static_cast<size_t>(y) * static_cast<size_t>(width);
      for (int j = 0; j < cols; ++j) {
        const int x = x0 + j;
        const int w = (((r * 128) / F) * weightOf(mrow[x])) >> 7;
        mixPixel(t, row + static_cast<size_t>(x) * 4, patchPx(std::min(M + j, P - 1), F + r), w);
      }
    }
  }
  return true;
}

}  // namespace

void SkinDetailRowReference(const Tables &t, uint8_t *row, const uint8_t *high, const uint8_t *mask, int n, int e) {
  for (int x = 0; x < n; ++x) {
    const int m = mask[x];
    if (m == 0) continue;
    uint8_t *px = row + static_cast<size_t>(x) * 4;
    const uint8_t *hp = high + static_cast<size_t>(x) * 4;
    int own[3], hi[3];
    f_QJ_ImgBase_RGBToYCbCr(px[2], px[1], px[0], &own[0], &own[1], &own[2]);
    f_QJ_ImgBase_RGBToYCbCr(hp[2], hp[1], hp[0], &hi[0], &hi[1], &hi[2]);
    int ycc[3];
    for (int c = 0; c < 3; ++c) ycc[c] = t.superpositionOfChroma(t.superpositionOfChroma(hi[c], own[c]), hi[c]);
    int rgb[3];
    f_QJ_ImgBase_YCbCrToRGB(ycc[0], ycc[1], ycc[2], &rgb[2], &rgb[1], &rgb[0]);
    const int wt = (m * e) >> 20;
    for (int c = 0; c < 3; ++c) px[c] = static_cast<uint8_t>((px[c] * (128 - wt) + rgb[c] * wt) >> 7);
  }
}

DetailTable::DetailTable(const Tables &t) : v(kSide * kSide) {
  for (int own = 0; own < kSide; ++own)
    for (int hi = 0; hi < kSide; ++hi)
      v[static_cast<size_t>(own * kSide + hi)] =
          static_cast<uint8_t>(t.superpositionOfChroma(t.superpositionOfChroma(hi, own), hi));
}

namespace {

// The plain skin-detail row in whole-row steps, each a branch-free loop the
// compiler works on several pixels at once (the AVX2 form is a kernel of its
// own, so these are built for the baseline only).

// Y, Cb and Cr of the photo row (own: o0, o1, o2) and of its high-pass
// against the blurred planes (high: h0, h1, h2).
void detailPlanes(const uint8_t *__restrict row, const uint8_t *__restrict blurB, const uint8_t *__restrict blurG,
                  const uint8_t *__restrict blurR, int n, int16_t *__restrict o0, int16_t *__restrict o1,
                  int16_t *__restrict o2, int16_t *__restrict h0, int16_t *__restrict h1, int16_t *__restrict h2) {
  auto highPass = [](int v, int blurred) {
    const int d = v - blurred;
    return (d < -128 ? -128 : (d > 127 ? 127 : d)) + 128;
  };
  for (int x = 0; x < n; ++x) {
    const uint8_t *p = row + static_cast<size_t>(x) * 4;
    int Y, Cb, Cr, hY, hCb, hCr;
    zorv::rgbToYCbCr(p[2], p[1], p[0], Y, Cb, Cr);
    zorv::rgbToYCbCr(highPass(p[2], blurR[x]), highPass(p[1], blurG[x]), highPass(p[0], blurB[x]), hY, hCb, hCr);
    o0[x] = static_cast<int16_t>(Y);
    o1[x] = static_cast<int16_t>(Cb);
    o2[x] = static_cast<int16_t>(Cr);
    h0[x] = static_cast<int16_t>(hY);
    h1[x] = static_cast<int16_t>(hCb);
    h2[x] = static_cast<int16_t>(hCr);
  }
}

// The superposition blend of a layer value over a base value, both 0..255:
// the engine's blend-table entry computed instead of read. Above 128 it is
// 255 - ((255 - base) * (255 - layer) >> 7), else base * layer >> 7; 255 - v
// is v ^ 255 for a byte, so both sides are one product between flips, and
// neither leaves 0..255. On 16-bit values, so that the compiler works on
// many lanes at once: every product of bytes fits 16 bits unsigned.
inline uint16_t superposeByte(uint16_t base, uint16_t layer) {
  const uint16_t flip = base > 128 ? 255 : 0;
  const uint16_t product = static_cast<uint16_t>((base ^ flip) * (layer ^ flip));
  return static_cast<uint16_t>((product >> 7) ^ flip);
}

// out = the two superpositions of every (own, high) pair; pairs holding a
// 256 come out wrong here, and the answer is non-zero when there are any.
int superposeAll(const int16_t *__restrict own, const int16_t *__restrict high, int16_t *__restrict out, int n) {
  uint16_t any = 0;
  for (int i = 0; i < n; ++i) {
    const uint16_t o = static_cast<uint16_t>(own[i]), h = static_cast<uint16_t>(high[i]);
    any |= o | h;
    out[i] = static_cast<int16_t>(superposeByte(superposeByte(h, o), h));
  }
  return any & 256;
}

// The detail's colour back in RGB, mixed into the row by the mask weight.
void detailMix(uint8_t *__restrict row, const uint8_t *__restrict mask, int n, int e, const int16_t *__restrict ycc) {
  for (int x = 0; x < n; ++x) {
    uint8_t *px = row + static_cast<size_t>(x) * 4;
    int R, G, B;
    zorv::yCbCrToRgb(ycc[x], ycc[n + x], ycc[2 * n + x], R, G, B);
    const int wt = (mask[x] * e) >> 20;
    px[0] = static_cast<uint8_t>((px[0] * (128 - wt) + B * wt) >> 7);
    px[1] = static_cast<uint8_t>((px[1] * (128 - wt) + G * wt) >> 7);
    px[2] = static_cast<uint8_t>((px[2] * (128 - wt) + R * wt) >> 7);
  }
}

}  // namespace

void SuperposeDetail(const DetailTable &table, const int16_t *own, const int16_t *high, int16_t *out, int n) {
  if (superposeAll(own, high, out, n) == 0) return;
  // Cb or Cr of pure blue or pure red: the table holds how those read on.
  for (int i = 0; i < n; ++i)
    if ((own[i] | high[i]) & 256) out[i] = table.v[static_cast<size_t>(own[i] * DetailTable::kSide + high[i])];
}

void SkinDetailPixels(const uint8_t *table, uint8_t *row, const uint8_t *blurB, const uint8_t *blurG,
                      const uint8_t *blurR, const uint8_t *mask, int n, int e) {
  auto highPass = [](int v, int blurred) { return std::clamp(v - blurred, -128, 127) + 128; };
  for (int x = 0; x < n; ++x) {
    uint8_t *px = row + static_cast<size_t>(x) * 4;
    int own[3], hi[3], ycc[3], rgb[3];
    zorv::rgbToYCbCr(px[2], px[1], px[0], own[0], own[1], own[2]);
    zorv::rgbToYCbCr(highPass(px[2], blurR[x]), highPass(px[1], blurG[x]), highPass(px[0], blurB[x]), hi[0], hi[1],
                     hi[2]);
    for (int c = 0; c < 3; ++c) ycc[c] = table[own[c] * DetailTable::kSide + hi[c]];
    zorv::yCbCrToRgb(ycc[0], ycc[1], ycc[2], rgb[2], rgb[1], rgb[0]);
    const int wt = (mask[x] * e) >> 20;
    for (int c = 0; c < 3; ++c) px[c] = static_cast<uint8_t>((px[c] * (128 - wt) + rgb[c] * wt) >> 7);
  }
}

void SkinDetailRowSteps(const DetailTable &table, uint8_t *row, const uint8_t *blurB, const uint8_t *blurG,
                        const uint8_t *blurR, const uint8_t *mask, int n, int e, int16_t *scratch) {
  // Conversions, superpositions, then the mix (mask 0 gives weight 0, which
  // leaves a pixel as it is).
  const size_t m = static_cast<size_t>(n);
  detailPlanes(row, blurB, blurG, blurR, n, scratch, scratch + m, scratch + 2 * m, scratch + 3 * m, scratch + 4 * m,
               scratch + 5 * m);
  int16_t *ycc = scratch + 6 * m;
  SuperposeDetail(table, scratch, scratch + 3 * m, ycc, 3 * n);
  detailMix(row, mask, n, e, ycc);
}

void SkinDetailRow(const DetailTable &table, uint8_t *row, const uint8_t *blurB, const uint8_t *blurG,
                   const uint8_t *blurR, const uint8_t *mask, int n, int e, int16_t *scratch) {
  SmoothingKernels::chosen().skinDetailRow(table, row, blurB, blurG, blurR, mask, n, e, scratch);
}

void MixRowByWeights(uint8_t *row, const uint8_t *src, const uint8_t *weights, int n) {
  const SmoothingKernels &k = SmoothingKernels::chosen();
  const int done = k.mixRowByWeights(row, src, weights, n);
  row += static_cast<size_t>(done) * 4, src += static_cast<size_t>(done) * 4, weights += done, n -= done;
  // Chunks small enough that the per-byte weights stay in the first-level cache.
  uint32_t wb[kRowChunk];
  for (int x0 = 0; x0 < n; x0 += kRowChunk) {
    const int c = std::min(kRowChunk, n - x0);
    k.byteWeights(weights + x0, c, wb);
    k.mixBytes(row + static_cast<size_t>(x0) * 4, src + static_cast<size_t>(x0) * 4,
               reinterpret_cast<const uint8_t *>(wb), static_cast<size_t>(c) * 4);
  }
}

SpotTiles SpotTilesFor(int width, int height) {
  if (static_cast<int64_t>(width) * height < 9000000) return {200, 256, 28, 14};
  return {300, 340, 20, 10};
}

int SpotRemoveReference(const Tables &t, void *factory, uint8_t *image, int width, int height, int stride,
                        const uint8_t *mask) {
  if (!argsOk(image, width, height, stride, mask)) return ERR_INVALID_PARAM;
  const SpotTiles g = SpotTilesFor(width, height);
  return zorv::guarded([&] {
    // Every patch is cut from the unprocessed photo, so a tile never sees the
    // results of earlier tiles.
    const PixelBuffer source = tightCopy(image, width, height, stride);
    std::vector<uint8_t> patch(static_cast<size_t>(g.patch) * static_cast<size_t>(g.patch) * 4);
    const int ny = static_cast<int>(std::ceil(static_cast<float>(height) / static_cast<float>(g.tile)));
    const int nx = static_cast<int>(std::ceil(static_cast<float>(width) / static_cast<float>(g.tile)));
    for (int ty = 0; ty < ny; ++ty)
      for (int tx = 0; tx < nx; ++tx)
        spotTile(t, factory, g, source.data(), image, width, height, stride, mask, tx * g.tile, ty * g.tile,
                 patch.data());
    return 0;
  });
}

int SmoothWeightFactor(int k) {
  // m * k / 25500 has a fractional part of at least 1 / 25500 unless it is
  // whole; rounding k / 25500 up to 23 bits adds less than 255 / 2^23 to it.
  return static_cast<int>((static_cast<int64_t>(k) * (1 << 23) + 25499) / 25500);
}

int SoftSkinRadius(int width, int height) {
  const float hw = static_cast<float>(width / 2), hh = static_cast<float>(height / 2);
  return std::max(static_cast<int>(hw * 20.0f * hh / 4000000.0f), 3);
}

int SoftSkinReference(const Tables &t, uint8_t *image, int width, int height, int stride, const uint8_t *mask,
                      int strength) {
  return strengthEffect(image, width, height, stride, mask, strength, [&] {
    const int hw = width / 2, hh = height / 2;
    PixelBuffer half(static_cast<size_t>(hw) * static_cast<size_t>(hh) * 4);
    for (int y = 0; y < hh; ++y) {
      const uint8_t *row = rowOf(image, stride, 2 * y);
      uint8_t *hrow = half.data() + static_cast<size_t>(y) * static_cast<size_t>(hw) * 4;
      for (int x = 0; x < hw; ++x) copyOpaque(hrow + static_cast<size_t>(x) * 4, row + static_cast<size_t>(x) * 8);
    }
    const int st = f_QJ_ImgBase_LSNBlur_FourChannel(half.data(), hw, hh, hw * 4, SoftSkinRadius(width, height), 600);
    if (st != 0) return st;
    for (int y = 0; y < height; ++y) {
      uint8_t *row = rowOf(image, stride, y);
      const uint8_t *hrow = half.data() + static_cast<size_t>(std::min(y / 2, hh - 1)) * static_cast<size_t>(hw) * 4;
      const uint8_t *mrow = mask + static_cast<size_t>(y) * static_cast<size_t>(width);
      for (int x = 0; x < width; ++x) {
        const int m = mrow[x];
        if (m != 0)
          mixPixel(t, row + static_cast<size_t>(x) * 4, hrow + static_cast<size_t>(std::min(x / 2, hw - 1)) * 4,
                   m * strength * 128 / 25500);
      }
    }
    return 0;
  });
}

int SkinEnhanceReference(const Tables &t, uint8_t *image, int width, int height, int stride, const uint8_t *mask,
                         int strength) {
  return strengthEffect(image, width, height, stride, mask, strength, [&] {
    PixelBuffer high = tightCopy(image, width, height, stride);
    const int st = zorv::throwIfBlurOutOfMemory(
        f_QJ_ImgBase_HighPass_FourChannel_Expfilter(high.data(), width, height, width * 4, 2.0f));
    if (st != 0) return st;
    const int e = static_cast<int>(static_cast<float>(strength) / 100.0f * 524288.0f);
    for (int y = 0; y < height; ++y) {
      const size_t at = static_cast<size_t>(y) * static_cast<size_t>(width);
      SkinDetailRowReference(t, rowOf(image, stride, y), high.data() + at * 4, mask + at, width, e);
    }
    return 0;
  });
}

namespace {

// Tiles of one tile row that hold enough skin, with their patches (the
// network's output once run), kept until the row is written.
struct SpotRow {
  int y0 = 0;
  std::vector<int> tiles;  // x0 of every tile to write, left to right
  PixelBuffer patches;     // one patch per tile of the row, at its column index
  explicit SpotRow(size_t bytes) : patches(bytes) {}
};

// Mask positions above 128 in the patch window of the tile at (x0, y0), with
// positions outside the photo counted at the nearest edge pixel; the count
// stops after the row where it reaches `enough` (the answer is then at least
// that).
int spotSkinCount(const SpotTiles &g, const uint8_t *mask, int width, int height, int x0, int y0, int enough) {
  const int P = g.patch, left = x0 - g.margin;
  // Window columns before column 0, inside the photo, beyond its last column.
  const int before = std::min(P, std::max(0, -left));
  const int inside = std::max(0, std::min(left + P, width) - std::max(left, 0));
  const int after = P - before - inside;
  int skin = 0;
  for (int l = 0; l < P; ++l) {
    const uint8_t *mrow = mask + static_cast<size_t>(std::clamp(y0 - g.margin + l, 0, height - 1)) * width;
    int n = 0;
    const uint8_t *m = mrow + std::max(left, 0);
    for (int k = 0; k < inside; ++k) n += m[k] > 128;
    skin += n + (mrow[0] > 128 ? before : 0) + (mrow[width - 1] > 128 ? after : 0);
    if (skin >= enough) break;
  }
  return skin;
}

// The patch window of the tile at (x0, y0), positions outside the photo
// taken from the nearest edge pixel, alpha 255.
void spotCut(const SpotTiles &g, const uint8_t *image, int width, int height, int stride, int x0, int y0,
             uint8_t *patch) {
  const int P = g.patch, left = x0 - g.margin;
  const int before = std::min(P, std::max(0, -left));
  const int inside = std::max(0, std::min(left + P, width) - std::max(left, 0));
  const SmoothingKernels &kernels = SmoothingKernels::chosen();
  for (int l = 0; l < P; ++l) {
    const uint8_t *src = rowOf(image, stride, std::clamp(y0 - g.margin + l, 0, height - 1));
    uint32_t *out = reinterpret_cast<uint32_t *>(patch + static_cast<size_t>(l) * P * 4);
    uint32_t first, last;
    std::memcpy(&first, src, 4);
    std::memcpy(&last, src + static_cast<size_t>(width - 1) * 4, 4);
    for (int k = 0; k < before; ++k) out[k] = first;
    std::memcpy(out + before, src + static_cast<size_t>(std::max(left, 0)) * 4, static_cast<size_t>(inside) * 4);
    for (int k = before + inside; k < P; ++k) out[k] = last;
    kernels.opaqueRow(out, P);
  }
}

// Row y of the tile row's writes: every tile's core (then the band that fades
// the tile before it in) for rows at or below the tile row's top, the band
// over the tile row above for the rows above it. Tiles go left to right, so
// every pixel is mixed in the order the tiles come.
void spotWriteRow(const Tables &t, const SpotTiles &g, const SpotRow &r, uint8_t *image, int width, int stride,
                  const uint8_t *mask, int y) {
  uint8_t weights[kRowChunk];
  const int P = g.patch, M = g.margin, F = g.band, T = g.tile;
  uint8_t *row = rowOf(image, stride, y);
  const uint8_t *mrow = mask + static_cast<size_t>(y) * static_cast<size_t>(width);
  auto weightOf = [](int m) { return m * 128 / 255; };
  const int i = y - r.y0;  // tile row position, negative in the top band
  for (int x0 : r.tiles) {
    const uint8_t *patch = r.patches.data() + static_cast<size_t>(x0 / T) * P * P * 4;
    auto patchPx = [&](int k, int l) { return patch + (static_cast<size_t>(l) * P + static_cast<size_t>(k)) * 4; };
    const int cols = std::min(T, width - x0);
    if (i < 0) {
      const int rr = i + F;
      for (int j = 0; j < cols; ++j) {
        const int w = (((rr * 128) / F) * weightOf(mrow[x0 + j])) >> 7;
        mixPixel(t, row + static_cast<size_t>(x0 + j) * 4, patchPx(std::min(M + j, P - 1), F + rr), w);
      }
      continue;
    }
    // Core: patch columns M.. (clamped to the patch's last column).
    const int l = std::min(M + i, P - 1), straight = std::max(0, std::min(cols, P - M));
    for (int c0 = 0; c0 < straight; c0 += kRowChunk) {
      const int n = std::min(kRowChunk, straight - c0);
      for (int j = 0; j < n; ++j) weights[j] = static_cast<uint8_t>(weightOf(mrow[x0 + c0 + j]));
      MixRowByWeights(row + static_cast<size_t>(x0 + c0) * 4, patchPx(M + c0, l), weights, n);
    }
    for (int j = straight; j < cols; ++j)
      mixPixel(t, row + static_cast<size_t>(x0 + j) * 4, patchPx(P - 1, l), weightOf(mrow[x0 + j]));
    if (x0 > 0)
      for (int b = 0; b < F; ++b) {
        const int x = x0 - F + b;
        const int w = (((b * 128) / F) * weightOf(mrow[x])) >> 7;
        mixPixel(t, row + static_cast<size_t>(x) * 4, patchPx(F + b, l), w);
      }
  }
}

}  // namespace

int SpotRemove(const Tables &t, void *factory, uint8_t *image, int width, int height, int stride, const uint8_t *mask) {
  if (!argsOk(image, width, height, stride, mask)) return ERR_INVALID_PARAM;
  const SpotTiles g = SpotTilesFor(width, height);
  // Every patch must hold unprocessed pixels, without a copy of the photo:
  // tile row i is cut (and run through the network) before tile row i - 1 is
  // written back. By then only the tile rows up to i - 2 have been written,
  // and they end a whole tile above row i, whose patches reach only `margin`
  // rows above it. The network sees the tiles in the usual order.
  if (g.margin > g.tile) return SpotRemoveReference(t, factory, image, width, height, stride, mask);
  return zorv::guarded([&] {
    const int ny = static_cast<int>(std::ceil(static_cast<float>(height) / static_cast<float>(g.tile)));
    const int nx = static_cast<int>(std::ceil(static_cast<float>(width) / static_cast<float>(g.tile)));
    const size_t patchBytes = static_cast<size_t>(g.patch) * static_cast<size_t>(g.patch) * 4;
    SpotRow rows[2] = {SpotRow(patchBytes * nx), SpotRow(patchBytes * nx)};
    for (SpotRow &r : rows) r.tiles.reserve(static_cast<size_t>(nx));
    auto write = [&](const SpotRow &r) {
      if (r.tiles.empty()) return;
      const int first = std::max(0, r.y0 - g.band), last = std::min(height, r.y0 + g.tile);
      zorv::parallelBands(last - first, static_cast<long long>(last - first) * width, [&](int b, int e) {
        for (int y = first + b; y < first + e; ++y) spotWriteRow(t, g, r, image, width, stride, mask, y);
      });
    };
    // The tiles of a tile row are independent of one another (each reads
    // unprocessed pixels into a patch of its own), so they are counted, cut
    // and run through the network side by side, each worker taking the next
    // tile; the factory serves overlapping calls on runners of their own.
    std::vector<char> ran(static_cast<size_t>(nx));
    const int workers = std::min(zorv::threadCount(), nx);
    for (int ty = 0; ty <= ny; ++ty) {
      SpotRow &cur = rows[ty % 2], &prev = rows[(ty + 1) % 2];
      if (ty < ny) {
        cur.y0 = ty * g.tile;
        cur.tiles.clear();
        std::fill(ran.begin(), ran.end(), 0);
        std::atomic<int> next{0};
        zorv::parallelBands(workers, static_cast<long long>(workers) << 18, [&](int b, int e) {
          if (b == e) return;
          for (int tx = next++; tx < nx; tx = next++) {
            if (spotSkinCount(g, mask, width, height, tx * g.tile, cur.y0, kSpotMinSkin) < kSpotMinSkin) continue;
            uint8_t *patch = cur.patches.data() + patchBytes * tx;
            spotCut(g, image, width, height, stride, tx * g.tile, cur.y0, patch);
            zorv::throwIfOutOfMemory(KW_AIFactoryAPI_SpotRemove(factory, patch, g.patch, g.patch, g.patch * 4));
            ran[static_cast<size_t>(tx)] = 1;
          }
        });
        for (int tx = 0; tx < nx; ++tx)
          if (ran[static_cast<size_t>(tx)]) cur.tiles.push_back(tx * g.tile);
      }
      if (ty > 0) write(prev);
    }
    return 0;
  });
}

int SoftSkin(const Tables &, uint8_t *image, int width, int height, int stride, const uint8_t *mask, int strength) {
  return strengthEffect(image, width, height, stride, mask, strength, [&] {
    const int hw = width / 2, hh = height / 2;
    const size_t plane = static_cast<size_t>(hw) * static_cast<size_t>(hh);
    // Blue, green and red of the half-size copy as three planes: the
    // smoothing treats the channels independently, and the copy's alpha
    // (constant) is never used.
    PixelBuffer planes(plane * 3);
    uint8_t *P[3] = {planes.data(), planes.data() + plane, planes.data() + 2 * plane};
    const SmoothingKernels &k = SmoothingKernels::chosen();
    zorv::parallelBands(hh, static_cast<long long>(plane), [&](int b, int e) {
      for (int y = b; y < e; ++y) {
        const size_t at = static_cast<size_t>(y) * static_cast<size_t>(hw);
        k.splitPlanesHalf(rowOf(image, stride, 2 * y), hw, P[0] + at, P[1] + at, P[2] + at);
      }
    });
    const int radius = SoftSkinRadius(width, height);
    // With several threads each plane is cut into bands of rows, each
    // smoothed from a copy of its rows and `radius` rows of context above and
    // below: a row's window reaches no further, so the band's rows come out
    // as in the whole plane. Bands hold at least 4 radius + 4 rows, so the
    // filter keeps its radius on them; otherwise every plane goes whole.
    const int bands = hw / 2 > radius ? std::min(zorv::threadCount(), hh / (4 * radius + 4)) : 1;
    std::optional<PixelBuffer> smoothed;
    if (bands > 1) smoothed.emplace(plane * 3);
    std::vector<int> status(static_cast<size_t>(3 * std::max(bands, 1)), 0);
    zorv::parallelBands(static_cast<int>(status.size()), static_cast<long long>(plane) * 3, [&](int b, int e) {
      for (int j = b; j < e; ++j) {
        const int c = j / std::max(bands, 1), t = j % std::max(bands, 1);
        if (bands <= 1) {
          status[static_cast<size_t>(j)] = f_QJ_ImgBase_LSNBlur_OneChannel(P[c], hw, hh, radius, kSmoothNoise);
          continue;
        }
        const int b0 = hh * t / bands, b1 = hh * (t + 1) / bands;
        const int s0 = std::max(0, b0 - radius), s1 = std::min(hh, b1 + radius);
        std::vector<uint8_t> rows(P[c] + static_cast<size_t>(s0) * hw, P[c] + static_cast<size_t>(s1) * hw);
        status[static_cast<size_t>(j)] =
            f_QJ_ImgBase_LSNBlur_OneChannel(rows.data(), hw, s1 - s0, radius, kSmoothNoise);
        std::memcpy(smoothed->data() + plane * c + static_cast<size_t>(b0) * hw,
                    rows.data() + static_cast<size_t>(b0 - s0) * hw, static_cast<size_t>(b1 - b0) * hw);
      }
    });
    for (int st : status)
      if (st != 0) return st;
    if (smoothed)
      for (int c = 0; c < 3; ++c) P[c] = smoothed->data() + plane * c;
    const int a = SmoothWeightFactor(strength * 128);
    // Pixels c0 .. c0 + n - 1 (n <= kRowChunk) of a row through the half row at `at`.
    auto mixPlain = [&](uint8_t *row, const uint8_t *mrow, size_t at, int c0, int n, uint32_t *half, uint8_t *weights) {
      k.widenHalfRow(P[0] + at, P[1] + at, P[2] + at, hw, c0, n, half);
      k.smoothWeights(mrow + c0, n, a, weights);
      MixRowByWeights(row + static_cast<size_t>(c0) * 4, reinterpret_cast<const uint8_t *>(half), weights, n);
    };
    zorv::parallelBands(height, pixelCount(width, height), [&](int b, int e) {
      uint8_t weights[kRowChunk];
      uint32_t half[kRowChunk];
      for (int y = b; y < e; ++y) {
        const uint8_t *mrow = mask + static_cast<size_t>(y) * static_cast<size_t>(width);
        int x0, x1;
        zorv::NonZeroSpan(mrow, width, 1, x0, x1);
        const size_t at = static_cast<size_t>(std::min(y / 2, hh - 1)) * static_cast<size_t>(hw);
        uint8_t *row = rowOf(image, stride, y);
        // The vector write-back starts at an even column: an odd first pixel
        // goes by the plain form.
        if (x0 % 2 != 0 && x0 < x1) mixPlain(row, mrow, at, x0++, 1, half, weights);
        if (x0 < x1)
          x0 += k.softSkinMix(P[0] + at, P[1] + at, P[2] + at, hw, x0, x1 - x0, mrow + x0, a,
                              row + static_cast<size_t>(x0) * 4);
        for (int c0 = x0; c0 < x1; c0 += kRowChunk)
          mixPlain(row, mrow, at, c0, std::min(kRowChunk, x1 - c0), half, weights);
      }
    });
    return 0;
  });
}

int SkinEnhance(const Tables &t, uint8_t *image, int width, int height, int stride, const uint8_t *mask, int strength) {
  return strengthEffect(image, width, height, stride, mask, strength, [&] {
    const size_t plane = pixelCount(width, height);
    // The high-pass is the photo against its exponential blur (radius 2),
    // channel by channel: blue, green and red are blurred as three planes
    // (alpha is never used) and the high-pass is taken row by row as the
    // detail needs it.
    PixelBuffer planes(plane * 3);
    uint8_t *P[3] = {planes.data(), planes.data() + plane, planes.data() + 2 * plane};
    const SmoothingKernels &k = SmoothingKernels::chosen();
    zorv::parallelBands(height, static_cast<long long>(plane), [&](int b, int e) {
      for (int y = b; y < e; ++y) {
        const size_t at = static_cast<size_t>(y) * static_cast<size_t>(width);
        k.splitPlanes(rowOf(image, stride, y), width, P[0] + at, P[1] + at, P[2] + at);
      }
    });
    int status[3] = {0, 0, 0};
    zorv::parallelBands(3, static_cast<long long>(plane) * 3, [&](int b, int e) {
      for (int c = b; c < e; ++c) status[c] = f_QJ_ImgBase_ExpBlur_OneChannel(P[c], width, height, 2);
    });
    for (int st : status)
      if (zorv::throwIfBlurOutOfMemory(st) != 0) return st;
    const DetailTable table(t);
    const int e = static_cast<int>(static_cast<float>(strength) / 100.0f * 524288.0f);
    zorv::parallelBands(height, static_cast<long long>(plane), [&](int b, int end) {
      int16_t scratch[9 * kRowChunk];
      for (int y = b; y < end; ++y) {
        const size_t at = static_cast<size_t>(y) * static_cast<size_t>(width);
        int x0, x1;
        zorv::NonZeroSpan(mask + at, width, 1, x0, x1);
        for (int c0 = x0; c0 < x1; c0 += kRowChunk)
          SkinDetailRow(table, rowOf(image, stride, y) + static_cast<size_t>(c0) * 4, P[0] + at + c0, P[1] + at + c0,
                        P[2] + at + c0, mask + at + c0, std::min(kRowChunk, x1 - c0), e, scratch);
      }
    });
    return 0;
  });
}

int FaceSoftSkin(const Tables &t, uint8_t *image, int width, int height, int stride, int strength) {
  if (!zorvai::SampledPhoto(image, width, height, stride)) return ERR_INVALID_PARAM;
  const int ws = std::clamp(strength, 0, 100) * 128 / 100;
  for (int y = 0; y < height; ++y) {
    uint8_t *row = rowOf(image, stride, y);
    for (int x = 0; x < width; ++x) {
      uint8_t *px = row + static_cast<size_t>(x) * 4;
      for (int c = 0; c < 3; ++c) px[c] = static_cast<uint8_t>(t.mix(px[c], 128, ws));
    }
  }
  return 0;
}

}  // namespace zorvai::fx

// ---- engine members --------------------------------------------------------------

using namespace zorvai::fx;

int ZorvAI::f_SpotRemove(unsigned char *image, int width, int height, int stride, unsigned char *mask) {
  return SpotRemove(TablesOf(*this), factory, image, width, height, stride, mask);
}

int ZorvAI::f_AIEffect_SkinSpotRemove(unsigned char *image, int width, int height, int stride, unsigned char *mask,
                                      int enable) {
  if (!initialized || KW_AIFactoryAPI_GetEnableState(factory, AIModelIndex_SpotRemove) == 0) {
    return zorvai::ModelNotLoaded("ID_SpotRemove");
  }
  return enable != 0 ? f_SpotRemove(image, width, height, stride, mask) : 0;
}

int ZorvAI::f_SoftSkin(unsigned char *image, int width, int height, int stride, unsigned char *mask, int, int, int,
                       int strength) {
  return SoftSkin(TablesOf(*this), image, width, height, stride, mask, strength);
}

int ZorvAI::f_AIEffect_BodySoftSkin(unsigned char *image, int width, int height, int stride, unsigned char *mask,
                                    int strength) {
  if (!initialized) return zorvai::NotInitialised();
  return strength > 0 ? f_SoftSkin(image, width, height, stride, mask, 0, 0, 0, 3 * std::min(strength, 100) / 4) : 0;
}

int ZorvAI::f_AIEffect_SkinEnhance(unsigned char *image, int width, int height, int stride, unsigned char *mask,
                                   int strength) {
  if (!initialized) return zorvai::NotInitialised();
  return SkinEnhance(TablesOf(*this), image, width, height, stride, mask, strength);
}

int ZorvAI::f_FaceSoftSkin(unsigned char *image, int width, int height, int stride, int strength) {
  return FaceSoftSkin(TablesOf(*this), image, width, height, stride, strength);
}
