// Application of an adaptive-interval 3D LUT: per input channel n grid
// vertices at non-uniform positions, an n x n x n table per output channel,
// trilinear interpolation with 8-bit fixed-point weights.
#pragma once

#include <cstdint>

namespace zorv::factory {

// The cell of one input byte and its weight inside the cell (not limited: a
// byte outside its cell gives a weight below 0 or above 256).
struct LutCell {
  int k;
  int w;
};

// Whether each channel's n vertices (vertices[ch * n + k]) ascend (equal
// neighbours allowed) from at least 0 to at most 2, and n >= 2.
bool lutVerticesUsable(const float *vertices, int n);

// The cells of bytes 0..255 of every channel (cells[ch * 256 + j], channel 0
// red, 1 green, 2 blue): the byte's position unit[j] is found by binary search
// (the first vertex not below it, minus 1, limited to 0 .. n - 2); the weight
// is ((j - lo) x 256) / (hi - lo + 1) with lo, hi the cell's vertices x 256
// truncated. The vertices must be usable.
void lutCells(const float *vertices, const float *unit, int n, LutCell *cells);

// Maps count BGRA pixels of src into dst (bytes 0..2; byte 3 of dst is not
// written) through the table lut (lut[ch n^3 + b n^2 + g n + r], ch 0 red, 1
// green, 2 blue). Unusable vertices copy bytes 0..2 unchanged. dst may be src
// (each pixel is read before its bytes are written).
void applyAdaptiveLut(int64_t count, const uint8_t *src, const float *lut, const float *vertices, const float *unit,
                      int n, uint8_t *dst);

}  // namespace zorv::factory
