/*
 * Corrects and mixes BGRA bytes in integer arithmetic, in passes split into bands over threads.
 * White balance and levels first gather statistics, each band into its own array that is merged
 * under a mutex, then turn them into a 256-entry table per channel and map the pixels through it
 * in a further pass. The blend needs no statistics and runs in one pass. Byte 3 of a pixel is not
 * written by any of them.
 */
#include "colour/colour_correction.h"

#include <algorithm>
#include <mutex>

#include "ZorvFactory.h"
#include "zorv/image_view.h"
#include "zorv/parallel.h"
#include "colour/pixel_bands.h"

namespace zorv::factory {

namespace {

// Truncated channel means, in the byte order of a pixel.
struct Means {
  int64_t b, g, r;
};

using colour::pixelBands;

// The loops of the passes over one band, as functions of their own so that
// their pointers and sizes are plain locals the byte stores cannot alias.
void addChannelSums(const uint8_t *img, int64_t begin, int64_t end, int64_t *sum) {
  int64_t s0 = 0, s1 = 0, s2 = 0;
  for (int64_t i = begin; i < end; ++i) {
    s0 += img[i * 4];
    s1 += img[i * 4 + 1];
    s2 += img[i * 4 + 2];
  }
  // Adds to sum instead of setting it, so the caller must pass zeroed totals.
  sum[0] += s0;
  sum[1] += s1;
  sum[2] += s2;
}

void mapPixels(uint8_t *img, int64_t begin, int64_t end, const uint8_t (*table)[256]) {
  for (int64_t i = begin; i < end; ++i)
    for (int c = 0; c < 3; ++c) img[i * 4 + c] = table[c][img[i * 4 + c]];
}

void countRows(const uint8_t *img, int64_t stride, int width, int y0, int y1, int64_t (*hist)[256]) {
  for (int y = y0; y < y1; ++y) {
    const uint8_t *p = img + y * stride;
    for (int x = 0; x < width; ++x, p += 4)
      for (int c = 0; c < 3; ++c) ++hist[c][p[c]];
  }
}

void mapRows(uint8_t *img, int64_t stride, int width, int y0, int y1, const uint8_t (*map)[256]) {
  for (int y = y0; y < y1; ++y) {
    uint8_t *p = img + y * stride;
    for (int x = 0; x < width; ++x, p += 4)
      for (int c = 0; c < 3; ++c) p[c] = map[c][p[c]];
  }
}

Means channelMeans(const uint8_t *img, int64_t count) {
  // Integer sums: adding the bands' sums in any order gives the same total.
  int64_t sum[3] = {0, 0, 0};
  std::mutex m;
  pixelBands(count, [&](int64_t begin, int64_t end) {
    int64_t part[3] = {0, 0, 0};
    addChannelSums(img, begin, end, part);
    // The lock is taken once per band, after its loop, so threads do not wait for each other while
    // they count.
    const std::lock_guard<std::mutex> lock(m);
    for (int c = 0; c < 3; ++c) sum[c] += part[c];
  });
  // count must be above 0; AutoWhiteBalance returns on an empty image before it calls this.
  return {sum[0] / count, sum[1] / count, sum[2] / count};
}

// The first level from 0 up whose cumulative count reaches t, and the first
// level from 255 down to 1 whose cumulative count from 255 reaches t (0 when none).
void clipPoints(const int64_t *hist, int64_t t, int *low, int *high) {
  *low = 0;
  // With t = 0, as for pictures of fewer than 1000 pixels, both loops stop at once with low = 0
  // and high = 255, and the levels map then leaves every byte unchanged.
  int64_t sum = 0;
  for (int i = 0; i < 256; ++i) {
    sum += hist[i];
    if (sum >= t) {
      *low = i;
      break;
    }
  }
  *high = 0;
  sum = 0;
  for (int i = 255; i >= 1; --i) {
    sum += hist[i];
    if (sum >= t) {
      *high = i;
      break;
    }
  }
}

}  // namespace

void AutoWhiteBalance(uint8_t *img, int width, int height, int percent) {
  if (!zorv::bgraView(img, width, height, int64_t{width} * 4).valid()) return;
  const int64_t count = int64_t{width} * height;
  Means m = channelMeans(img, count);
  const int64_t lo = std::min({m.b, m.g, m.r}), hi = std::max({m.b, m.g, m.r});
  // The middle of the three means is the total less the smallest and the largest.
  const int64_t mid = m.b + m.g + m.r - lo - hi;
  // Compares without division. Means of 20, 110 and 120 give 100 < 110, so the weakest channel is
  // rebuilt; with 22 instead of 20 it would stay.
  if (5 * lo < mid) {
    // Ties go to red first, then green; blue is averaged with green.
    const int target = m.r == lo ? 2 : m.g == lo ? 1 : 0;
    pixelBands(count, [img, target](int64_t begin, int64_t end) {
      uint8_t *const px = img;  // locals: the byte stores could otherwise alias the captures
      const int which = target;
      for (int64_t i = begin; i < end; ++i) {
        uint8_t *p = px + i * 4;
        if (which == 2)
          p[2] = static_cast<uint8_t>((p[0] + p[1]) >> 1);
        else if (which == 1)
          p[1] = static_cast<uint8_t>((p[0] + p[2]) >> 1);
        else
          p[0] = static_cast<uint8_t>((p[0] + p[1]) >> 1);
      }
    });
    // The rebuild changed one channel, so the gains below need fresh means.
    m = channelMeans(img, count);
  }
  if (m.b == 0 || m.g == 0 || m.r == 0) return;  // no gain defined
  // The weights add up to 1000. Means of red 140, green 120 and blue 100 give 123700 / 1000 = 123.
  const int64_t grey = (299 * m.r + 587 * m.g + 114 * m.b) / 1000;
  const int64_t mean[3] = {m.b, m.g, m.r};
  const int64_t a = int64_t{percent} * 128 / 100;
  uint8_t table[3][256];
  for (int c = 0; c < 3; ++c)
    for (int i = 0; i < 256; ++i) {
      // First the full correction, then its mix with the old value in 128ths. With grey 123, a
      // blue mean of 100 and percent 65, a is 83; byte 200 becomes t = 246 and is stored as (246 x
      // 83 + 200 x 45) >> 7 = 229.
      const int64_t t = std::clamp<int64_t>(i * grey / mean[c], 0, 255);
      table[c][i] = static_cast<uint8_t>(std::clamp<int64_t>((t * a + i * (128 - a)) >> 7, 0, 255));
    }
  pixelBands(count, [&](int64_t begin, int64_t end) { mapPixels(img, begin, end, table); });
}

int f_TAutoColorGradationAdjust(uint8_t *img, int width, int height, int stride) {
  // Tested before the empty sizes, so a null image is an error even when width or height is 0.
  if (!img || (width > 0 && int64_t{stride} < int64_t{width} * 4)) return ERR_INVALID_PARAM;
  if (width <= 0 || height <= 0) return 0;
  const int64_t pixels = int64_t{width} * height;
  int64_t hist[3][256] = {};
  std::mutex m;
  zorv::parallelBands(height, pixels, [&](int y0, int y1) {
    int64_t part[3][256] = {};
    countRows(img, stride, width, y0, y1, part);
    const std::lock_guard<std::mutex> lock(m);
    for (int c = 0; c < 3; ++c)
      for (int i = 0; i < 256; ++i) hist[c][i] += part[c][i];
  });
  // The number of pixels that may be clipped at each end: 2000 for two million pixels.
  const int64_t t = static_cast<int64_t>(static_cast<double>(pixels) * 0.001);
  uint8_t map[3][256];
  for (int c = 0; c < 3; ++c) {
    int low, high;
    clipPoints(hist[c], t, &low, &high);
    // The division is reached only for low < i < high, so the divisor is at least 2 even when the
    // clip points meet or cross. With low = 20 and high = 220, level 100 becomes 255 x 80 / 200 =
    // 102.
    for (int i = 0; i < 256; ++i)
      map[c][i] = i <= low ? 0 : i >= high ? 255 : static_cast<uint8_t>(255 * (i - low) / (high - low));
  }
  // A second pass, because the map depends on the histogram of the whole image.
  zorv::parallelBands(height, pixels, [&](int y0, int y1) { mapRows(img, stride, width, y0, y1, map); });
  return 0;
}

namespace {

// Rows y0 .. y1 - 1 of blendByStrength with a = (strength x 128) / 100.
void blendRows(uint8_t *img, int width, int64_t stride, const uint8_t *other, int64_t a, int y0, int y1) {
  for (int y = y0; y < y1; ++y) {
    uint8_t *p = img + y * stride;
    const uint8_t *o = other + int64_t{y} * width * 4;
    for (int x = 0; x < width; ++x, p += 4, o += 4)
      for (int c = 0; c < 3; ++c) {
        const int64_t v = p[c] * (128 - a) + o[c] * a;
        // A strength outside 0..100 gives one weight below 0, so v can leave the byte range and is
        // limited here; 32640 is 255 x 128. With a = 64, bytes 100 and 200 give 19200 >> 7 = 150.
        p[c] = v < 0 ? 0 : v >= 32640 ? 255 : static_cast<uint8_t>(v >> 7);
      }
  }
}

}  // namespace

void blendByStrength(uint8_t *img, int width, int height, int64_t stride, const uint8_t *other, int strength) {
  if (!other || !zorv::bgraView(img, width, height, stride).valid()) return;
  const int64_t a = int64_t{strength} * 128 / 100;
  zorv::parallelBands(height, int64_t{width} * height,
                      [&](int y0, int y1) { blendRows(img, width, stride, other, a, y0, y1); });
}

}  // namespace zorv::factory

using namespace zorv::factory;

extern "C" {
// Both images are taken as packed rows of width x 4 bytes; the unnamed argument is ignored.
ZORV_API void AlphaBlend(unsigned char *img, int width, int height, int, unsigned char *other, int strength) {
  if (width > 0) blendByStrength(img, width, height, int64_t{width} * 4, other, strength);
}
}
