// Square padding: an image fitted, aspect kept, into the centre of an n x n
// BGRA square whose other pixels repeat the nearest edge pixel, and the
// inverse mapping of such a square back onto the image. Used by the
// multi-input, gender-age and 3D LUT runners.
#pragma once

#include <cstdint>

namespace zorv::factory {

// Which samples take the bilinear value; the others take the nearest pixel.
enum class SquareSampling {
  WithinImage,     // 0 <= x <= w - 1 and 0 <= y <= h - 1
  InsideLastCell,  // 0 <= x <= w - 2 and 0 <= y <= h - 2
};

// Fills the n x n square dst (rows of n x 4 bytes) from src (sw x sh, rows of
// sstride bytes): bytes 0..2 by sampling, byte 3 = 255. A source of exactly
// n x n is copied as it is (sw x 4 bytes per row). Sizes not above 0 or a
// stride below sw x 4 leave dst untouched.
void squarePad(const uint8_t *src, int sw, int sh, int sstride, uint8_t *dst, int n,
               SquareSampling sampling = SquareSampling::WithinImage);

// Maps the n x n square sq (rows of n x 4 bytes) back onto img (iw x ih, rows
// of istride bytes): each pixel samples the square where squarePad put it.
// Bilinear samples keep the image's alpha; samples outside the square take
// its nearest pixel with alpha 255. An image of exactly n x n receives the
// square as it is. Bad sizes or strides leave the image untouched.
void squareRePad(uint8_t *img, int iw, int ih, int istride, const uint8_t *sq, int n);
// The same pixel by pixel, four taps each, on the calling thread: the form
// squareRePad (square rows interpolated once, rows in bands) is tested
// against.
void squareRePadReference(uint8_t *img, int iw, int ih, int istride, const uint8_t *sq, int n);

}  // namespace zorv::factory
