// Skin texture effects on a BGRA photo in place, weighted by a grey skin mask
// of the photo's size: blemish removal by a network run tile by tile, skin
// smoothing on a half-size copy, skin detail by a high-pass overlay, and the
// pull of a whole buffer towards mid-grey. Alpha is never written.
#pragma once

#include <cstdint>

#include "effects/effect_common.h"

namespace zorvai::fx {

// Tile geometry of blemish removal for a photo: tiles of `tile` pixels, each
// processed through a network patch of `patch` pixels with `margin` pixels of
// context on every side; `band` pixels cross-fade neighbouring tiles.
struct SpotTiles {
  int tile, patch, margin, band;
};
SpotTiles SpotTilesFor(int width, int height);

// Tiles holding fewer mask positions above 128 than this are skipped.
constexpr int kSpotMinSkin = 10;

// Blemish removal over the whole photo (no model test here).
int SpotRemove(const Tables &t, void *factory, uint8_t *image, int width, int height, int stride,
               const uint8_t *mask);

// Filter radius of skin smoothing for a photo: one step per 200,000
// half-size pixels, at least 3.
int SoftSkinRadius(int width, int height);

// Skin smoothing by strength 0..100 (mask 255 and 100 give full weight).
int SoftSkin(const Tables &t, uint8_t *image, int width, int height, int stride, const uint8_t *mask,
             int strength);

// Skin detail by strength 0..100: the photo's luma and chroma overlaid twice
// with a high-pass copy, weighted (mask * strength) up to 127/128.
// One row of skin detail by weight factor e: the photo's BGRA pixels `row`,
// its high-pass BGRA row `high`, the mask bytes `mask`. SkinDetailRow is the
// one the effect runs (scratch: 6 n ints); the reference does the same pixel
// by pixel through the base library's exported conversions.
void SkinDetailRow(const Tables &t, uint8_t *row, const uint8_t *high, const uint8_t *mask, int n, int e,
                   int *scratch);
void SkinDetailRowReference(const Tables &t, uint8_t *row, const uint8_t *high, const uint8_t *mask, int n, int e);

int SkinEnhance(const Tables &t, uint8_t *image, int width, int height, int stride, const uint8_t *mask,
                int strength);

// Every colour byte pulled towards 128 by the share of strength (0..100)
// missing from 100: 100 keeps the buffer, 0 makes it flat grey.
int FaceSoftSkin(const Tables &t, uint8_t *image, int width, int height, int stride, int strength);

}  // namespace zorvai::fx
