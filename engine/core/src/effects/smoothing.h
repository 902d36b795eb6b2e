// Skin texture effects on a BGRA photo in place, weighted by a grey skin mask
// of the photo's size: blemish removal by a network run tile by tile, skin
// smoothing on a half-size copy, skin detail by a high-pass overlay, and the
// pull of a whole buffer towards mid-grey. Alpha is never written.
#pragma once

#include <cstdint>
#include <vector>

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

// Blemish removal over the whole photo (no model test here). The reference
// form cuts every patch from a whole copy of the photo, tile by tile; the
// effect keeps no copy and splits its row loops over threads.
int SpotRemove(const Tables &t, void *factory, uint8_t *image, int width, int height, int stride, const uint8_t *mask);
int SpotRemoveReference(const Tables &t, void *factory, uint8_t *image, int width, int height, int stride,
                        const uint8_t *mask);

// Filter radius of skin smoothing for a photo: one step per 200,000
// half-size pixels, at least 3.
int SoftSkinRadius(int width, int height);

// The factor a with (m * a) >> 23 == m * k / 25500 for every mask byte m,
// for k = 0..12800 (strength * 128): the smoothing weight without a division.
int SmoothWeightFactor(int k);

// Skin smoothing by strength 0..100 (mask 255 and 100 give full weight).
// The reference form smooths the four-channel half-size copy; the effect
// smooths its blue, green and red planes (the same bytes) on threads.
int SoftSkin(const Tables &t, uint8_t *image, int width, int height, int stride, const uint8_t *mask, int strength);
int SoftSkinReference(const Tables &t, uint8_t *image, int width, int height, int stride, const uint8_t *mask,
                      int strength);

// Skin detail by strength 0..100: the photo's luma and chroma overlaid twice
// with a high-pass copy, weighted (mask * strength) up to 127/128.
int SkinEnhance(const Tables &t, uint8_t *image, int width, int height, int stride, const uint8_t *mask, int strength);
// The same through a whole-photo high-pass copy and the row reference below.
int SkinEnhanceReference(const Tables &t, uint8_t *image, int width, int height, int stride, const uint8_t *mask,
                         int strength);

// The two superpositions of one detail channel in one table: v[own * 257 +
// high] for the photo's value own and the high-pass value high (0..256).
struct DetailTable {
  static constexpr int kSide = 257;
  std::vector<uint8_t> v;
  explicit DetailTable(const Tables &t);
};
// out[i] = table.v[own[i] * 257 + high[i]], computed.
void SuperposeDetail(const DetailTable &table, const int16_t *own, const int16_t *high, int16_t *out, int n);

// One row of skin detail by weight factor e: the photo's BGRA pixels `row`,
// the mask bytes `mask`. The effect's form takes the high-pass from the
// blurred blue, green and red planes (scratch: 9 n values); the reference
// takes a high-pass BGRA row `high` and works pixel by pixel through the base
// library's exported conversions.
void SkinDetailRow(const DetailTable &table, uint8_t *row, const uint8_t *blurB, const uint8_t *blurG,
                   const uint8_t *blurR, const uint8_t *mask, int n, int e, int16_t *scratch);
// The same pixel by pixel from the blurred planes, the superpositions read
// from the table's bytes.
void SkinDetailPixels(const uint8_t *table, uint8_t *row, const uint8_t *blurB, const uint8_t *blurG,
                      const uint8_t *blurR, const uint8_t *mask, int n, int e);
void SkinDetailRowReference(const Tables &t, uint8_t *row, const uint8_t *high, const uint8_t *mask, int n, int e);

// row[c] = (src[c] * w + row[c] * (128 - w)) >> 7 for blue, green and red of
// n BGRA pixels, w = weights[x] (0..128); alpha is kept.
void MixRowByWeights(uint8_t *row, const uint8_t *src, const uint8_t *weights, int n);

// Every colour byte pulled towards 128 by the share of strength (0..100)
// missing from 100: 100 keeps the buffer, 0 makes it flat grey.
int FaceSoftSkin(const Tables &t, uint8_t *image, int width, int height, int stride, int strength);

}  // namespace zorvai::fx
