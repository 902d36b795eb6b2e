// Iris layer and the stand-alone hair recovery.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "ZorvMakeup.h"
#include "overlay_core.h"
#include "zorv/guarded.h"

namespace zorv::makeup {
namespace {

// Blends a BGRA material onto one iris, and separately brings back hair from an unpainted copy of
// the image. The iris path goes from radius to clipped box to a curve through the rim points; a
// pixel is painted only if it lies both within the radius and inside that curve. Material alpha, a
// radial fade and the strength weight then decide how much of the blended colour shows. The hair
// path shares no state with it and works on whole images, steered by a mask of any size. Both
// write into the image in place.
constexpr int kRimPoints = 4;
constexpr float kIrisCurveStep = 0.2f;

// fade[d] = 128 - 128 (d^2 / r)^2 / r^2 for d = 0 .. count - 1.
std::vector<int> radialFade(int r, int count) {
  // The weight falls as the fourth power of d / r, so it stays nearly flat in the middle and drops
  // steeply at the rim: with r = 10, d = 5 gives q = 2.5 and 128 - 8 = 120, while d = 9 gives 44.
  // The caller must pass r > 0.
  std::vector<int> fade(count);
  const float rf = static_cast<float>(r);
  for (int d = 0; d < count; ++d) {
    const float q = static_cast<float>(d) * static_cast<float>(d) / rf;
    fade[d] = static_cast<int>(128.f - 128.f * q * q / (rf * rf));
  }
  return fade;
}

int beautyIris(unsigned char *image, int width, int height, int stride, const int *irisPoints,
               const unsigned char *material, int materialWidth, int materialHeight, int materialStride, int blendMode,
               int radius, const int *color, int colorMode, int strength) {
  // Zero weight returns success before any pointer is checked, so null arguments are accepted in
  // that case.
  const int w = strengthWeight(strength);
  if (w == 0) return 0;
  // Five points are checked: four on the rim and then the centre. A color is required in every
  // colorMode, even where it does not affect the result.
  if (!color || !irisPoints || !zorv::bgraView(image, width, height, stride).valid() ||
      !zorv::bgraView(material, materialWidth, materialHeight, materialStride).valid() ||
      !pointsInRange(irisPoints, kRimPoints + 1))
    return ERR_INVALID_PARAM;

  // A negative radius asks for one derived from the landmarks: a quarter of the distance between
  // rim points 0 and 2, rounded down, so a distance of 43 gives 10. The cap keeps the conversion
  // to an integer in range.
  int64_t r = radius;
  if (r < 0) {
    const double dx = static_cast<double>(irisPoints[0]) - irisPoints[4];
    const double dy = static_cast<double>(irisPoints[1]) - irisPoints[5];
    r = static_cast<int64_t>(std::min(std::floor(std::sqrt(dx * dx + dy * dy)), 4.0e9)) / 4;
  }
  if (r <= 0) return 0;
  const int64_t cx = irisPoints[8], cy = irisPoints[9];
  // The box is half-open: right and bottom are not painted, and the clamp to width - 1 and height
  // - 1 leaves the image's last column and row untouched. A box wholly outside the image collapses
  // to zero size and returns below.
  const int left = static_cast<int>(std::clamp<int64_t>(cx - r, 0, width - 1));
  const int right = static_cast<int>(std::clamp<int64_t>(cx + r, 0, width - 1));
  const int top = static_cast<int>(std::clamp<int64_t>(cy - r, 0, height - 1));
  const int bottom = static_cast<int>(std::clamp<int64_t>(cy + r, 0, height - 1));
  if (right <= left || bottom <= top) return 0;

  TIPoint rim[kRimPoints];
  for (int k = 0; k < kRimPoints; ++k) rim[k] = TIPoint{irisPoints[2 * k], irisPoints[2 * k + 1]};
  const int curveCount = f_QJ_ImgBase_CurvePointCount(kRimPoints, kIrisCurveStep);
  return zorv::guarded([&] {
    // The vectors are all allocated inside the guarded call and before the first pixel is written,
    // so running out of memory here leaves the image as it was.
    std::vector<TIPoint> curve(curveCount);
    if (f_QJ_ImgBase_CreateCurve(rim, kRimPoints, curve.data(), kIrisCurveStep, curveCount) != 0)
      return ERR_INVALID_PARAM;
    std::vector<int> xs(curveCount), ys(curveCount);
    for (int k = 0; k < curveCount; ++k) {
      xs[k] = curve[k].x;
      ys[k] = curve[k].y;
    }
    std::vector<unsigned char> table(kBlendTableSize);
    buildBlendTable(blendMode, table.data());
    // Distances inside the box stay below its diagonal; the fade needs no more.
    const int64_t reach = static_cast<int64_t>(std::hypot(double(right - left), double(bottom - top))) + 2;
    const std::vector<int> fade =
        radialFade(static_cast<int>(std::min(r, int64_t{1} << 30)), static_cast<int>(std::min(r, reach)));
    std::vector<int> mapX(right - left), mapY(bottom - top);
    // i stays below 2 * r, so the index stays below materialWidth without a clamp: a width of 100
    // with r = 10 maps i = 5 to column 25.
    for (int i = 0; i < right - left; ++i) mapX[i] = static_cast<int>(int64_t{materialWidth} * i / (2 * r));
    for (int j = 0; j < bottom - top; ++j) mapY[j] = static_cast<int>(int64_t{materialHeight} * j / (2 * r));
    const Recolor recolor = makeRecolor(colorMode == 0, color);

    for (int y = top; y < bottom; ++y) {
      unsigned char *row = image + int64_t{y} * stride;
      const unsigned char *mrow = material + int64_t{mapY[y - top]} * materialStride;
      for (int x = left; x < right; ++x) {
        const double ddx = double(x - cx), ddy = double(y - cy);
        const int64_t d = static_cast<int64_t>(std::sqrt(static_cast<float>(ddx * ddx + ddy * ddy)));
        // The second test keeps d inside the table, which can be shorter than r. Both run before
        // the costlier polygon test.
        if (d >= r || d >= static_cast<int64_t>(fade.size())) continue;
        if (!f_QJ_ImgBase_IsInnerPoint(xs.data(), ys.data(), curveCount, x, y)) continue;
        const unsigned char *mp = mrow + int64_t{mapX[x - left]} * 4;
        // Shifting by 8 brings alpha times fade to the 0..127 range: alpha 255 at the centre gives
        // 255 * 128 >> 8 = 127, so the image always keeps a small share.
        const int v = (mp[3] * fade[d]) >> 8;
        unsigned char *px = row + int64_t{x} * 4;
        unsigned char m[3] = {mp[0], mp[1], mp[2]};
        int luma = 0, cb = 0, cr = 0;
        // Mode 0 looks up the recolour table by the material's own brightness; any mode other than
        // 0 and 1 blends the material's colours unchanged.
        if (colorMode == 0) {
          f_QJ_ImgBase_RGBToYCbCr(mp[2], mp[1], mp[0], &luma, &cb, &cr);
          std::copy(recolor.rgb[std::clamp(luma, 0, 255)], recolor.rgb[std::clamp(luma, 0, 255)] + 3, m);
        } else if (colorMode == 1) {
          // Keeps the material's chroma but takes the brightness from the image: the second
          // conversion deliberately overwrites luma, so the order of the two calls matters.
          int mcb = 0, mcr = 0, red = 0, green = 0, blue = 0;
          f_QJ_ImgBase_RGBToYCbCr(mp[2], mp[1], mp[0], &luma, &mcb, &mcr);
          f_QJ_ImgBase_RGBToYCbCr(px[2], px[1], px[0], &luma, &cb, &cr);
          f_QJ_ImgBase_YCbCrToRGB(luma, mcb, mcr, &red, &green, &blue);
          m[0] = static_cast<unsigned char>(blue);
          m[1] = static_cast<unsigned char>(green);
          m[2] = static_cast<unsigned char>(red);
        }
        for (int c = 0; c < 3; ++c) {
          const int b = px[c];
          // The table row is the material value and the column the image value. Two mixes follow,
          // first by v and then by w: b = 100, table value 60 and v = 64 give 80, and w = 64 then
          // gives 90.
          const int blended = ((128 - v) * b + v * table[m[c] * 256 + b]) >> 7;
          px[c] = static_cast<unsigned char>((blended * w + b * (128 - w)) >> 7);
        }
      }
    }
    return 0;
  });
}

}  // namespace
}  // namespace zorv::makeup

extern "C" {

ZORV_API int f_QJ_Makeup_BeautyIris(unsigned char *image, int width, int height, int stride, const int *irisPoints,
                                    const unsigned char *material, int materialWidth, int materialHeight,
                                    int materialStride, int /*unused*/, int blendMode, int radius, const int *color,
                                    int colorMode, int strength) {
  return zorv::makeup::beautyIris(image, width, height, stride, irisPoints, material, materialWidth, materialHeight,
                                  materialStride, blendMode, radius, color, colorMode, strength);
}

// Both images are read as tightly packed rows of width * 4 bytes, and unpainted must hold as many
// rows as image, since only its pointer is checked. A missing mask or an empty image counts as
// nothing to do and returns 0.
ZORV_API int f_QJ_Makeup_HairRecovery(unsigned char *image, const unsigned char *unpainted, int width, int height,
                                      int /*unused*/, const unsigned char *mask, int maskWidth, int maskHeight,
                                      int maskStride) {
  if (!mask || width <= 0 || height <= 0) return 0;
  if (!image || !unpainted || !zorv::bgraView(image, width, height, int64_t{width} * 4).valid() ||
      !zorv::bgraView(mask, maskWidth, maskHeight, maskStride).valid())
    return ERR_INVALID_PARAM;
  const int64_t rowBytes = int64_t{width} * 4;
  for (int i = 0; i < height; ++i) {
    // Nearest-neighbour lookup scales the mask to the image: with 50 mask rows for 100 image rows,
    // row 99 reads mask row 49.
    const int64_t mi = std::min<int64_t>(int64_t{i} * maskHeight / height, maskHeight - 1);
    const unsigned char *maskRow = mask + mi * maskStride;
    unsigned char *row = image + i * rowBytes;
    const unsigned char *orig = unpainted + i * rowBytes;
    for (int j = 0; j < width; ++j) {
      const int64_t mj = std::min<int64_t>(int64_t{j} * maskWidth / width, maskWidth - 1);
      // Only the first byte of each four-byte mask pixel is used.
      zorv::makeup::restoreHairPixel(row + 4 * j, orig + 4 * j, maskRow[mj * 4]);
    }
  }
  return 0;
}

}  // extern "C"
