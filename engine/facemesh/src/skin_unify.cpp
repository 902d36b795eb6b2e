// Skin-tone unification: masked skin is rebuilt in the HSV model with the hue
// of a reference skin colour, in three variants (mean colour, source colour
// with a brightness curve, banded), and the luminance unification outside the
// face.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <atomic>
#include <mutex>
#include <vector>

#include "ZorvAI.h"
#include "guard.h"
#include "nonzero_span.h"
#include "skin_common.h"
#include "zorv/guarded.h"
#include "zorv/parallel.h"

namespace zorv::skin {
namespace {

constexpr int kBrowContourPoints = 35;  // the contour reads points 0..34

bool maskOk(const uint8_t *mask, int mw, int mh) { return zorv::planeView(mask, mw, mh).valid(); }

// Recolours rows [y0, y1) with the rebuild p; weightOf(x, y, maskValue)
// gives the mask weight of a pixel. weights is the caller's row of width
// bytes, allocated before the first row is written (a plain pointer, which
// the row loop keeps in a register).
template <class Weight>
void recolourRows(uint8_t *image, size_t stride, int width, int y0, int y1, const MaskSampler &ms, const Rebuild &p,
                  Weight weightOf, uint8_t *weights) {
  for (int y = y0; y < y1; ++y) {
    const uint8_t *mrow = ms.row(y);
    for (int x = 0; x < width; ++x)
      weights[static_cast<size_t>(x)] = static_cast<uint8_t>(weightOf(x, y, mrow[ms.col(x)]));
    int x0, x1;
    // Only columns x0 to x1 - 1 go on to the rebuild. The pixel pointer advances by 4 * x0 bytes
    // and the weight pointer by x0, which keeps both on the same column.
    zorv::NonZeroSpan(weights, width, 1, x0, x1);
    rebuildRow(p, image + static_cast<size_t>(y) * stride + static_cast<size_t>(x0) * 4, weights + x0, x1 - x0);
  }
}

// Face plane rows [rect[1], rect[3]) filled 255 inside the contour over
// columns [rect[0], rect[2]).
void fillFacePlane(uint8_t *plane, int width, const Contour &c, const int rect[4]) {
  for (int y = rect[1]; y < rect[3]; ++y)
    fillPolygonRow(c, y, rect[0], rect[2], plane + static_cast<size_t>(y) * static_cast<size_t>(width));
}

// Blur radius of the face plane: the jaw width / 19.2, at least 5.
int facePlaneRadius(const int *face) {
  // Distance between points 0 and 18 of the x, y pairs. Converting to double before subtracting
  // keeps the difference from overflowing int.
  const double dx = static_cast<double>(face[0]) - face[36], dy = static_cast<double>(face[1]) - face[37];
  // A distance of 384 pixels gives a radius of 20; anything below 96 pixels falls to the floor of
  // 5.
  const double r = std::max(5.0, std::sqrt(dx * dx + dy * dy) * 20.0 / 384.0);
  return static_cast<int>(static_cast<float>(r));
}

// Takes the mean colour of masked skin as reference, then rebuilds the photo with the mask as
// weight. A face limits only where the mean is measured, not where pixels are recoloured; with a
// null face the whole mask is measured. The mean must be complete before the first row is
// rewritten, because both passes use the same image buffer.
int skinUnify(uint8_t *image, int width, int height, int stride, const int *face, const uint8_t *mask, int mw, int mh,
              int strength) {
  if (!zorv::bgraView(image, width, height, stride).valid(zorv::kMinSampledSide) || !maskOk(mask, mw, mh) ||
      (face != nullptr && !guard::pointsOk(face, kBrowContourPoints)))
    return ERR_INVALID_PARAM;
  strength = guard::clampStrength(strength);
  if (strength == 0) return 0;
  const size_t st = static_cast<size_t>(stride);
  return zorv::guarded([&] {
    const MaskSampler ms(mask, mw, mh, width, height);
    // One weight row per band of the recolouring below (it never runs more
    // bands than threads), allocated before the first row is written.
    std::vector<uint8_t> weights(static_cast<size_t>(width) * static_cast<size_t>(zorv::threadCount()));
    std::atomic<int> slot{0};
    Sums s;
    // A mask of the photo's size is read as it is, row by row.
    const bool sameSize = mw == width && mh == height;
    if (face == nullptr && sameSize) {
      // Integer sums: the bands' order of addition does not change them.
      std::mutex sumsLock;
      zorv::parallelBands(height, static_cast<long long>(width) * height, [&](int y0, int y1) {
        Sums band;
        for (int y = y0; y < y1; ++y)
          addMaskedRow(image + static_cast<size_t>(y) * st, mask + static_cast<size_t>(y) * static_cast<size_t>(width),
                       width, band);
        // Each band adds into its own Sums without locking and takes the lock once to merge, so
        // contention stays at one short section per band.
        const std::lock_guard<std::mutex> hold(sumsLock);
        s.b += band.b, s.g += band.g, s.r += band.r, s.n += band.n;
      });
    } else if (face == nullptr) {
      for (int y = 0; y < height; ++y) {
        const uint8_t *row = image + static_cast<size_t>(y) * st, *mrow = ms.row(y);
        // Only mask values of 128 and up count toward the mean; lower values still reach the
        // rebuild as weights.
        for (int x = 0; x < width; ++x)
          if (mrow[ms.col(x)] >= 128) s.add(row + static_cast<size_t>(x) * 4);
      }
    } else {
      // The contour's box, held inside the image.
      const Contour c = faceContour(face);
      // A contour wholly left of the image, say maxX = -5, gives x0 = 0 and x1 = -5. The x0 < x1
      // test below then skips it, so no negative range reaches the fill.
      const int x0 = std::max(c.minX, 0), x1 = std::min(c.maxX, width);
      const int y0 = std::max(c.minY, 0), y1 = std::min(c.maxY, height);
      if (x0 < x1 && y0 < y1) {
        std::vector<uint8_t> inside(static_cast<size_t>(width));
        for (int y = y0; y < y1; ++y) {
          // The buffer is reused for each row, so the last row's marks must be cleared or they
          // would count as inside here too. Only the columns read below need it.
          std::fill(inside.begin() + x0, inside.begin() + x1, 0);
          fillPolygonRow(c, y, x0, x1, inside.data());
          const uint8_t *row = image + static_cast<size_t>(y) * st, *mrow = ms.row(y);
          for (int x = x0; x < x1; ++x)
            if (inside[static_cast<size_t>(x)] && mrow[ms.col(x)] >= 128) s.add(row + static_cast<size_t>(x) * 4);
        }
      }
    }
    const HueTables &t = hueTables();
    int value[256];
    // Raises the brightness by a tenth and scales 0..1024 down by 4: v = 128 gives 514 + 51 = 565,
    // then 141. From v = 232 up the result passes 255 (v = 255 gives 1126 >> 2 = 281), so the
    // entries need int rather than bytes.
    for (int v = 0; v < 256; ++v) value[v] = (t.maxV[v] + t.maxV[v] / 10) >> 2;
    // The n + 1 keeps the divisor above zero when no pixel was counted. It lowers the mean
    // slightly: 1000 pixels of 200 give 200000 / 1001 = 199.
    const Rebuild p = makeRebuild(static_cast<int>(s.r / (s.n + 1)), static_cast<int>(s.g / (s.n + 1)),
                                  static_cast<int>(s.b / (s.n + 1)), strength, value);
    zorv::parallelBands(height, static_cast<long long>(width) * height, [&](int y0, int y1) {
      if (!sameSize) {
        // The atomic increment gives each band a row of its own; bands sharing one would overwrite
        // each other's weights in mid-row.
        uint8_t *row = weights.data() + static_cast<size_t>(width) * static_cast<size_t>(slot++);
        return recolourRows(
            image, st, width, y0, y1, ms, p, [](int, int, int m) { return m; }, row);
      }
      for (int y = y0; y < y1; ++y) {
        // With equal sizes the mask row already is the weight row, so it is passed on without a
        // copy.
        const uint8_t *mrow = mask + static_cast<size_t>(y) * static_cast<size_t>(width);
        int x0, x1;
        zorv::NonZeroSpan(mrow, width, 1, x0, x1);
        rebuildRow(p, image + static_cast<size_t>(y) * st + static_cast<size_t>(x0) * 4, mrow + x0, x1 - x0);
      }
    });
    return 0;
  });
}

// Brightness curve on 0..1024: 1024 * ln(1 + 4i / 1024) / ln 5.
void brightnessCurve(int curve[1025]) {
  for (int i = 0; i < 1024; ++i)
    curve[i] = static_cast<int>(1024.0f * std::log(1.0f + 4.0f * static_cast<float>(i) / 1024.0f) / 1.6094379f);
  // Set directly because float rounding in the formula could truncate the end point to 1023.
  curve[1024] = 1024;
}

// Recolours masked skin toward a given colour or the mean of the masked face. The mean is used
// when useGiven is 0 and also whenever outsideOnly is nonzero, which overrides red, green and
// blue. Only outsideOnly == 1 fades the effect out over the face; other values weigh by the mask
// alone. The face points are required even when the colour is given.
int skinUnifySrc(uint8_t *image, int width, int height, int stride, const int *face, const uint8_t *mask, int mw,
                 int mh, int useGiven, int red, int green, int blue, int strength, int outsideOnly, int bands) {
  if (!zorv::bgraView(image, width, height, stride).valid(zorv::kMinSampledSide) ||
      !guard::pointsOk(face, kFacePoints) || !maskOk(mask, mw, mh))
    return ERR_INVALID_PARAM;
  strength = guard::clampStrength(strength);
  if (strength == 0) return 0;
  // Only a warning: the call goes on, and MaskSampler maps image positions to mask positions.
  if (width != mw || height != mh) std::printf("WARNING: src size is not equal to mask size, resize mask first ! \n");
  const size_t st = static_cast<size_t>(stride);
  return zorv::guarded([&] {
    const MaskSampler ms(mask, mw, mh, width, height);
    std::vector<uint8_t> weights(static_cast<size_t>(width));
    std::vector<uint8_t> plane;
    int r = std::clamp(red, 0, 255), g = std::clamp(green, 0, 255), b = std::clamp(blue, 0, 255);
    // The plane stays empty when this branch is skipped. That is sound because its only later
    // reader runs for outsideOnly == 1, which always enters here.
    if (useGiven == 0 || outsideOnly != 0) {
      plane.assign(static_cast<size_t>(width) * static_cast<size_t>(height), 0);
      int rect[4];
      faceRect(face, width, height, rect);
      fillFacePlane(plane.data(), width, faceContour(face), rect);
      Sums s;
      for (int y = rect[1]; y < rect[3]; ++y) {
        const uint8_t *row = image + static_cast<size_t>(y) * st, *mrow = ms.row(y);
        const uint8_t *frow = plane.data() + static_cast<size_t>(y) * static_cast<size_t>(width);
        for (int x = rect[0]; x < rect[2]; ++x)
          if (frow[x] != 0 && mrow[ms.col(x)] >= 128) s.add(row + static_cast<size_t>(x) * 4);
      }
      // With no masked pixel inside the face the reference becomes black (0, 0, 0) instead of
      // dividing by zero.
      r = s.n ? static_cast<int>(s.r / s.n) : 0;
      g = s.n ? static_cast<int>(s.g / s.n) : 0;
      b = s.n ? static_cast<int>(s.b / s.n) : 0;
      // Must follow the sum above: the blur spreads nonzero values past the contour, and the
      // frow[x] != 0 test would then count pixels outside the face.
      expBlurPlane(plane.data(), width, height, facePlaneRadius(face));
    }
    int curve[1025], value[256];
    brightnessCurve(curve);
    // Brightens the midtones while leaving the ends nearly in place: v = 64 gives maxV 257, curve
    // 442 and value 110, while v = 255 gives 1024 >> 2 = 256.
    for (int v = 0; v < 256; ++v) value[v] = curve[hueTables().maxV[v]] >> 2;
    const Rebuild p = makeRebuild(r, g, b, strength, value);
    const uint8_t *fp = plane.data();
    const size_t w = static_cast<size_t>(width);
    // The bands run one after another, so they can share one weight row. Each band ends where the
    // next begins: height 10 in 4 bands splits at 0, 2, 5, 7 and 10.
    for (int band = 0; band < bands; ++band) {
      const int y0 = height * band / bands, y1 = height * (band + 1) / bands;
      if (outsideOnly == 1)
        recolourRows(
            image, st, width, y0, y1, ms, p,
            [fp, w](int x, int y, int m) {
              // The mask value scaled by how far the pixel lies outside the blurred face.
              const int v = (255 - fp[static_cast<size_t>(y) * w + static_cast<size_t>(x)]) * m;
              // Division by 255 through shifts: v = 65025 gives (65025 + 254 + 1) >> 8 = 255, so
              // full weight stays 255.
              return (v + (v >> 8) + 1) >> 8;
            },
            weights.data());
      else
        recolourRows(
            image, st, width, y0, y1, ms, p, [](int, int, int m) { return m; }, weights.data());
    }
    return 0;
  });
}

// Evens out brightness on masked skin outside the face. It measures a target luminance, writes
// each pixel's push toward it into a layer, blurs the layer and applies it by overlay. The image
// is written only in the last pass, so the statistics and the layer both come from unchanged
// pixels.
int skinLumUnify(uint8_t *image, int width, int height, int stride, const int *face, const uint8_t *mask, int mw,
                 int mh, int strength) {
  if (!zorv::bgraView(image, width, height, stride).valid(zorv::kMinSampledSide) ||
      !guard::pointsOk(face, kFacePoints) || !maskOk(mask, mw, mh))
    return ERR_INVALID_PARAM;
  strength = guard::clampStrength(strength);
  if (strength == 0) return 0;
  const size_t st = static_cast<size_t>(stride), w = static_cast<size_t>(width);
  return zorv::guarded([&] {
    const MaskSampler ms(mask, mw, mh, width, height);
    std::vector<uint8_t> plane(w * static_cast<size_t>(height), 0);
    const int whole[4] = {0, 0, width, height};
    fillFacePlane(plane.data(), width, faceContour(face), whole);
    expBlurPlane(plane.data(), width, height, facePlaneRadius(face));

    int64_t sum = 0, count = 0;
    int top = 0;
    for (int y = 0; y < height; ++y) {
      const uint8_t *row = image + static_cast<size_t>(y) * st, *mrow = ms.row(y);
      for (int x = 0; x < width; ++x) {
        if (mrow[ms.col(x)] <= 128) continue;
        const uint8_t *px = row + static_cast<size_t>(x) * 4;
        const int lum = (px[0] + px[1] + px[2]) / 3;
        sum += lum;
        ++count;
        top = std::max(top, lum);
      }
    }
    const int mean = count ? static_cast<int>(sum / count) : 0;
    // Two thirds of the way from the mean to the brightest counted pixel: mean 120 and top 210
    // give 180. If nothing is counted, all three are 0.
    const int target = mean + (top - mean) * 2 / 3;

    // Luminance layer, written over the face plane: 128, pushed toward the
    // target on skin outside the face.
    std::vector<uint8_t> &layer = plane;
    for (int y = 0; y < height; ++y) {
      const uint8_t *row = image + static_cast<size_t>(y) * st, *mrow = ms.row(y);
      uint8_t *lrow = layer.data() + static_cast<size_t>(y) * w;
      for (int x = 0; x < width; ++x) {
        const uint8_t *px = row + static_cast<size_t>(x) * 4;
        const int lum = (px[0] + px[1] + px[2]) / 3;
        // lrow[x] still holds the blurred face value here and is overwritten just below, so it
        // must be read first. Inside the face it is 255, share is 0 and the layer stays at 128.
        const int share = (255 - lrow[x]) * mrow[ms.col(x)] / 255;
        // With share 255, target 180 and lum 120 the layer becomes 128 + 60 = 188; a pixel
        // brighter than the target goes below 128 instead. The clamp is needed because the
        // difference alone can reach 255.
        lrow[x] = static_cast<uint8_t>(std::clamp(128 + share * (target - lum) / 255, 0, 255));
      }
    }
    // Sigma grows with the pixel count: 4000 x 3000 gives about 23.6, and images under roughly
    // 3.05 million pixels use 6. Widening width first keeps the product in 64 bits.
    const float sigma = std::max(6.0f, static_cast<float>(static_cast<int64_t>(width) * 50 * height) / 25420000.0f);
    gaussBlurPlane(layer.data(), width, height, sigma);

    const std::vector<uint8_t> ov = overlayTable();
    for (int y = 0; y < height; ++y) {
      uint8_t *row = image + static_cast<size_t>(y) * st;
      const uint8_t *mrow = ms.row(y), *lrow = layer.data() + static_cast<size_t>(y) * w;
      for (int x = 0; x < width; ++x) {
        const int m = mrow[ms.col(x)];
        // The layer value picks a 256-entry row of the overlay table, which the channel value then
        // indexes.
        const uint8_t *o = ov.data() + static_cast<size_t>(lrow[x]) * 256;
        uint8_t *px = row + static_cast<size_t>(x) * 4;
        for (int c = 0; c < 3; ++c) {
          const int ch = px[c];
          // The mask mixes first, then strength. With ch = 100, o[ch] = 140, m = 255 and strength
          // 50, mixed is 140 and the result (5000 + 7000) / 100 = 120. Where m is 0, mixed equals
          // ch and the pixel keeps its value.
          const int mixed = std::min(255, ((255 - m) * ch + o[ch] * m) / 255);
          const int v = ch * (100 - strength) + mixed * strength;
          px[c] = static_cast<uint8_t>(v <= -100 ? 0 : (v >= 25500 ? 255 : v / 100));
        }
      }
    }
    return 0;
  });
}

}  // namespace

}  // namespace zorv::skin

extern "C" {
// The one entry point here that accepts a null face.
ZORV_API int f_QJ_SkinUnify(unsigned char *image, int width, int height, int stride, const int *face,
                            const unsigned char *mask, int maskWidth, int maskHeight, int strength) {
  return zorv::skin::skinUnify(image, width, height, stride, face, mask, maskWidth, maskHeight, strength);
}

ZORV_API int f_QJ_SkinUnifySRC(unsigned char *image, int width, int height, int stride, const int *face,
                               const unsigned char *mask, int maskWidth, int maskHeight, int useGivenColour, int red,
                               int green, int blue, int strength, int outsideFaceOnly) {
  return zorv::skin::skinUnifySrc(image, width, height, stride, face, mask, maskWidth, maskHeight, useGivenColour, red,
                                  green, blue, strength, outsideFaceOnly, 1);
}

// Same work as f_QJ_SkinUnifySRC, with the rows handled in 4 bands instead of 1.
ZORV_API int f_QJ_SkinUnify_(unsigned char *image, int width, int height, int stride, const int *face,
                             const unsigned char *mask, int maskWidth, int maskHeight, int useGivenColour, int red,
                             int green, int blue, int strength, int outsideFaceOnly) {
  return zorv::skin::skinUnifySrc(image, width, height, stride, face, mask, maskWidth, maskHeight, useGivenColour, red,
                                  green, blue, strength, outsideFaceOnly, 4);
}

// Five parameters are ignored and keep their place only in the signature; strength is the second
// to last.
ZORV_API int f_QJ_SkinLumUnify(unsigned char *image, int width, int height, int stride, const int *face,
                               const unsigned char *mask, int maskWidth, int maskHeight, int unused1, int unused2,
                               int unused3, int unused4, int strength, int unused6) {
  (void)unused1, (void)unused2, (void)unused3, (void)unused4, (void)unused6;
  return zorv::skin::skinLumUnify(image, width, height, stride, face, mask, maskWidth, maskHeight, strength);
}
}
