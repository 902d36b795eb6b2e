// Row loops of hair colour unification and custom skin colour: the threaded
// loops over the photo (their AVX2 rows are in colour_rows_simd.cpp).
#include <bit>
#include <cstring>

#include "effects/skin_tone.h"
#include "effects/skin_tone_simd.h"
#include "nonzero_span.h"
#include "zorv/parallel.h"

namespace zorvai::fx {

// Pixels are read and written as whole 32-bit words, blue the lowest byte.
static_assert(std::endian::native == std::endian::little);

// Recolours a BGRA photo in place, row by row, under per-pixel masks. Hair rows are narrowed to
// the span NonZeroSpan reports, and every pointer is advanced by the same x0: four bytes per pixel
// for image, unified and hair, one for protect. Skin rows go first to the chosen kernel, and the
// pixels it leaves are finished from a prepared table. The reference loop does its mix directly
// from the moved curves, one pixel at a time.
void HairChromaRows(uint8_t *image, int width, int height, int stride, const uint8_t *unified, const uint8_t *hair,
                    const uint8_t *protect, int ws) {
  zorv::parallelBands(height, static_cast<long long>(width) * height, [=](int y0, int y1) {
    for (int y = y0; y < y1; ++y) {
      const size_t at = static_cast<size_t>(y) * static_cast<size_t>(width);
      int x0, x1;
      zorv::NonZeroSpan(hair + at * 4, width, 4, x0, x1);
      HairChromaRow(rowOf(image, stride, y) + static_cast<size_t>(x0) * 4, unified + (at + x0) * 4,
                    hair + (at + x0) * 4, protect != nullptr ? protect + at + x0 : nullptr, x1 - x0, ws);
    }
  });
}

void CustomColorRows(const uint8_t *finished, const uint8_t (*steps)[64], int k, uint8_t *image, int width, int height,
                     int stride, const uint8_t *mask) {
  uint8_t weight[256];
  // Rounds down: mask 128 gives 16384 / 255 = 64, 255 gives 128, and 1 gives 0.
  for (int m = 0; m < 256; ++m) weight[m] = static_cast<uint8_t>(m * 128 / 255);
  const auto customColourRow = SkinToneKernels::chosen().customColour;
  // weight is a local captured by reference, so the bands have to finish before this function
  // returns.
  zorv::parallelBands(height, static_cast<long long>(width) * height, [=, &weight](int y0, int y1) {
    // finished holds blue, green and red planes of 129 weight rows by 256 bytes, so they start
    // 33024 bytes apart.
    const uint8_t *tb = finished, *tg = finished + 129 * 256, *tr = finished + 2 * 129 * 256;
    for (int y = y0; y < y1; ++y) {
      uint8_t *row = rowOf(image, stride, y);
      const uint8_t *mrow = mask + static_cast<size_t>(y) * static_cast<size_t>(width);
      // The table loop resumes at the returned count; a return of 0 would leave it the whole row.
      const int done = customColourRow(steps, k, row, mrow, width);
      uint8_t *px = row + static_cast<size_t>(done) * 4;
      for (int x = done; x < width; ++x, px += 4) {
        const int m = mrow[x];
        if (m == 0) continue;
        // The pixel read and written whole, its alpha kept.
        const size_t w = static_cast<size_t>(weight[m]) * 256;
        uint32_t v;
        std::memcpy(&v, px, 4);
        v = (v & 0xFF000000u) | tb[w + (v & 255)] | static_cast<uint32_t>(tg[w + ((v >> 8) & 255)]) << 8 |
            static_cast<uint32_t>(tr[w + ((v >> 16) & 255)]) << 16;
        std::memcpy(px, &v, 4);
      }
    }
  });
}

void CustomColorRowsReference(const uint8_t (*moved)[256], uint8_t *image, int width, int height, int stride,
                              const uint8_t *mask) {
  forEachMasked(image, width, height, stride, mask, [&](uint8_t *px, int m, size_t) {
    const int wm = m * 128 / 255;
    for (int c = 0; c < 3; ++c) px[c] = static_cast<uint8_t>(Tables::mix(moved[c][px[c]], px[c], wm));
  });
}

}  // namespace zorvai::fx
