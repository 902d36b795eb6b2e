// Blemish removal, skin smoothing, skin detail and the grey pull.
#include "effects/smoothing.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <cstdio>
#include <vector>

#include "ZorvFactory.h"
#include "nonzero_span.h"

namespace zorvai::fx {
namespace {

bool argsOk(const uint8_t *image, int width, int height, int stride, const uint8_t *mask) {
  return photoOk(image, width, height, stride) && mask != nullptr;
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
    const int sy = clampInt(y0 - M + l, 0, height - 1);
    const uint8_t *srcRow = source + static_cast<size_t>(sy) * srow;
    const uint8_t *mrow = mask + static_cast<size_t>(sy) * static_cast<size_t>(width);
    uint8_t *prow = patch + static_cast<size_t>(l) * static_cast<size_t>(P) * 4;
    for (int k = 0; k < P; ++k) {
      const int sx = clampInt(x0 - M + k, 0, width - 1);
      const uint8_t *sp = srcRow + static_cast<size_t>(sx) * 4;
      copyOpaque(prow + static_cast<size_t>(k) * 4, sp);
      if (mrow[sx] > 128) ++skin;
    }
  }
  if (skin < kSpotMinSkin) return false;
  KW_AIFactoryAPI_SpotRemove(factory, patch, P, P, P * 4);

  // The core covers only the tile's own pixels: the last tiles of a row or
  // column end at the photo's edge instead of mixing its last pixels again.
  const int rows = std::min(T, height - y0), cols = std::min(T, width - x0);
  auto patchPx = [&](int k, int l) { return patch + (static_cast<size_t>(l) * static_cast<size_t>(P) + static_cast<size_t>(k)) * 4; };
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

namespace {

// Y, Cb and Cr of a BGRA row, planar.
__attribute__((target_clones("avx2", "default"))) void yCbCrPlanes(const uint8_t *__restrict src, int n,
                                                                   int *__restrict Y, int *__restrict Cb,
                                                                   int *__restrict Cr) {
  for (int x = 0; x < n; ++x) {
    const uint8_t *p = src + static_cast<size_t>(x) * 4;
    zorv::rgbToYCbCr(p[2], p[1], p[0], Y[x], Cb[x], Cr[x]);
  }
}

// The detail's colour back in RGB, mixed into the row by the mask weight.
__attribute__((target_clones("avx2", "default"))) void detailMix(uint8_t *__restrict row,
                                                                 const uint8_t *__restrict mask, int n, int e,
                                                                 const int *__restrict ycc) {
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

void SkinDetailRow(const Tables &t, uint8_t *row, const uint8_t *high, const uint8_t *mask, int n, int e,
                   int *scratch) {
  // The conversions of a whole row at once, the superposition lookups one
  // pixel at a time, then the mix branch-free (mask 0 gives weight 0, which
  // leaves a pixel as it is).
  yCbCrPlanes(row, n, scratch, scratch + n, scratch + 2 * n);
  yCbCrPlanes(high, n, scratch + 3 * n, scratch + 4 * n, scratch + 5 * n);
  for (int c = 0; c < 3; ++c) {
    int *own = scratch + static_cast<size_t>(c) * static_cast<size_t>(n);
    const int *hi = scratch + static_cast<size_t>(c + 3) * static_cast<size_t>(n);
    for (int x = 0; x < n; ++x) own[x] = t.superpositionOfChroma(t.superpositionOfChroma(hi[x], own[x]), hi[x]);
  }
  detailMix(row, mask, n, e, scratch);
}

SpotTiles SpotTilesFor(int width, int height) {
  if (static_cast<int64_t>(width) * height < 9000000) return {200, 256, 28, 14};
  return {300, 340, 20, 10};
}

int SpotRemove(const Tables &t, void *factory, uint8_t *image, int width, int height, int stride,
               const uint8_t *mask) {
  if (!argsOk(image, width, height, stride, mask)) return ERR_INVALID_PARAM;
  const SpotTiles g = SpotTilesFor(width, height);
  try {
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
  } catch (const std::bad_alloc &) {
    return ERR_OUT_OF_MEMORY;
  }
  return 0;
}

int SoftSkinRadius(int width, int height) {
  const float hw = static_cast<float>(width / 2), hh = static_cast<float>(height / 2);
  return std::max(static_cast<int>(hw * 20.0f * hh / 4000000.0f), 3);
}

int SoftSkin(const Tables &t, uint8_t *image, int width, int height, int stride, const uint8_t *mask,
             int strength) {
  if (!argsOk(image, width, height, stride, mask)) return ERR_INVALID_PARAM;
  strength = clampInt(strength, 0, 100);
  if (strength == 0) return 0;
  const int hw = width / 2, hh = height / 2;
  try {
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
  } catch (const std::bad_alloc &) {
    return ERR_OUT_OF_MEMORY;
  }
  return 0;
}

int SkinEnhance(const Tables &t, uint8_t *image, int width, int height, int stride, const uint8_t *mask,
                int strength) {
  if (!argsOk(image, width, height, stride, mask)) return ERR_INVALID_PARAM;
  strength = clampInt(strength, 0, 100);
  if (strength == 0) return 0;
  try {
    PixelBuffer high = tightCopy(image, width, height, stride);
    const int st = f_QJ_ImgBase_HighPass_FourChannel_Expfilter(high.data(), width, height, width * 4, 2.0f);
    if (st != 0) return st;
    const int e = static_cast<int>(static_cast<float>(strength) / 100.0f * 524288.0f);
    std::vector<int> scratch(static_cast<size_t>(width) * 6);
    for (int y = 0; y < height; ++y) {
      const size_t at = static_cast<size_t>(y) * static_cast<size_t>(width);
      int x0, x1;
      zorv::NonZeroSpan(mask + at, width, 1, x0, x1);
      SkinDetailRow(t, rowOf(image, stride, y) + static_cast<size_t>(x0) * 4, high.data() + (at + x0) * 4,
                    mask + at + x0, x1 - x0, e, scratch.data());
    }
  } catch (const std::bad_alloc &) {
    return ERR_OUT_OF_MEMORY;
  }
  return 0;
}

int FaceSoftSkin(const Tables &t, uint8_t *image, int width, int height, int stride, int strength) {
  if (!photoOk(image, width, height, stride)) return ERR_INVALID_PARAM;
  const int ws = clampInt(strength, 0, 100) * 128 / 100;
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
    std::printf("ZorvAI:ID_SpotRemove initialize failed!\n");
    return ERR_NOT_INITIALIZED;
  }
  return enable != 0 ? f_SpotRemove(image, width, height, stride, mask) : 0;
}

int ZorvAI::f_SoftSkin(unsigned char *image, int width, int height, int stride, unsigned char *mask, int, int, int,
                       int strength) {
  return SoftSkin(TablesOf(*this), image, width, height, stride, mask, strength);
}

int ZorvAI::f_AIEffect_BodySoftSkin(unsigned char *image, int width, int height, int stride, unsigned char *mask,
                                    int strength) {
  if (!initialized) {
    std::printf("ZorvAI:FaceSDK initialize failed!\n");
    return ERR_NOT_INITIALIZED;
  }
  return strength > 0 ? f_SoftSkin(image, width, height, stride, mask, 0, 0, 0, 3 * std::min(strength, 100) / 4) : 0;
}

int ZorvAI::f_AIEffect_SkinEnhance(unsigned char *image, int width, int height, int stride, unsigned char *mask,
                                   int strength) {
  if (!initialized) {
    std::printf("ZorvAI:FaceSDK initialize failed!\n");
    return ERR_NOT_INITIALIZED;
  }
  return SkinEnhance(TablesOf(*this), image, width, height, stride, mask, strength);
}

int ZorvAI::f_FaceSoftSkin(unsigned char *image, int width, int height, int stride, int strength) {
  return FaceSoftSkin(TablesOf(*this), image, width, height, stride, strength);
}
