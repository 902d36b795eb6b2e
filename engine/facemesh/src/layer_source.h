// The layer the map-weighted re-facing blends the photo toward, and the
// engine's entry to that re-facing with a layer made on demand.
#pragma once

#include <cstdint>

namespace zorv::facemesh {

// The layer's pixels: an image of the photo's size and stride, or, with fill
// set, made where the blend needs them: fill(ctx, y, x, n, in, out) writes
// the n (1..8) layer pixels from photo pixel (x, y) on into out, given the
// photo's pixels there as they are (not yet blended) in `in`.
struct LayerSource {
  const uint8_t *pixels = nullptr;
  void (*fill)(const void *ctx, int y, int x, int n, const uint8_t *in, uint8_t *out) = nullptr;
  const void *ctx = nullptr;
};

// f_QJ_Makeup_ReFaceWithMap with the layer from a LayerSource.
int ReFaceWithMapFrom(uint8_t *image, int width, int height, int stride, const LayerSource &layer, const uint8_t *map,
                      int mapWidth, int mapHeight, int mapStride, const int *face, const int *templPoints,
                      const int *strengths);

}  // namespace zorv::facemesh
