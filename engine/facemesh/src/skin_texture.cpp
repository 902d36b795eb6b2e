// Skin grain: a repeating grain texture laid over masked skin with the
// overlay blend.
#include <algorithm>
#include <vector>

#include "ZorvAI.h"
#include "guard.h"
#include "skin_common.h"
#include "zorv/guarded.h"

namespace zorv::skin {
namespace {

// The grain over the masked pixels: gm mixes the texture into itself, s
// weighs the overlay (both 0..128); the texture steps by step pixels.
int laySkinGrain(uint8_t *image, int width, int height, int stride, const uint8_t *mask, int step, int gm, int s) {
  const std::vector<uint8_t> ov = overlayTable();
  // Grain by texel value: the texel mixed by gm with the texture entry that
  // its own value indexes.
  uint8_t grain[256];
  for (int t = 0; t < 256; ++t)
    grain[t] = static_cast<uint8_t>(std::clamp(((128 - gm) * t + gm * kSkinGrain[t]) >> 7, 0, 255));
  // Texture column of each pixel column.
  std::vector<uint8_t> texCol(static_cast<size_t>(width));
  for (int x = 0, tx = 0; x < width; ++x, tx = (tx + step) % kGrainSide)
    texCol[static_cast<size_t>(x)] = static_cast<uint8_t>(tx);
  // Plain pointers for the pixel loop: its byte stores could otherwise alias
  // the vectors themselves, and their data would be reloaded per pixel.
  const uint8_t *overlay = ov.data(), *columns = texCol.data();

  for (int y = 0, ty = 0; y < height; ++y, ty = (ty + step) % kGrainSide) {
    uint8_t *row = image + static_cast<size_t>(y) * static_cast<size_t>(stride);
    const uint8_t *mrow = mask + static_cast<size_t>(y) * static_cast<size_t>(width);
    const uint8_t *trow = kSkinGrain + ty * kGrainSide;
    for (int x = 0; x < width; ++x) {
      const int e = (s * ((mrow[x] * 4210816) >> 23)) >> 7;
      if (e == 0) continue;
      const uint8_t *o = overlay + static_cast<size_t>(grain[trow[columns[x]]]) * 256;
      uint8_t *px = row + static_cast<size_t>(x) * 4;
      for (int c = 0; c < 3; ++c) {
        const int v = (px[c] * (128 - e) + o[px[c]] * e) >> 7;
        px[c] = static_cast<uint8_t>(v >= 255 ? 255 : (v < 0 ? 0 : v));
      }
    }
  }
  return 0;
}

int skinTexture(uint8_t *image, int width, int height, int stride, const uint8_t *mask, int mode, int grainMix,
                int strength) {
  if (!zorv::bgraView(image, width, height, stride).valid(zorv::kMinSampledSide) || mask == nullptr)
    return ERR_INVALID_PARAM;
  const int gm = guard::clampStrength(grainMix) * 128 / 100;
  const int s = guard::clampStrength(strength) * 128 / 100;
  if (s == 0) return 0;
  const int step = mode == 1 ? 2 : 1;
  return zorv::guarded([&] { return laySkinGrain(image, width, height, stride, mask, step, gm, s); });
}

}  // namespace
}  // namespace zorv::skin

extern "C" {
ZORV_API int f_QJ_SkinTexture(unsigned char *image, int width, int height, int stride, const unsigned char *mask,
                              int mode, int grainMix, int strength) {
  return zorv::skin::skinTexture(image, width, height, stride, mask, mode, grainMix, strength);
}
}
