// Face patches: sampling the photo into a network patch along an affine map,
// and writing a processed patch back with the engine's table blends. Writing
// back visits only the photo rectangle the patch covers.
#include "patch.h"

#include <algorithm>
#include <cstdint>

#include "zorv_ai.h"

using zorvai::BilinearCell;
using zorvai::BilinearChannel;
using zorvai::CellAt;
using zorvai::CellPixel;
using zorvai::ClampTruncate;
using zorvai::MapPoint;

namespace {

bool bgraUsable(const unsigned char *p, int width, int height, int stride) {
  return p != nullptr && width >= 1 && height >= 1 &&
         static_cast<int64_t>(stride) >= static_cast<int64_t>(width) * 4;
}

// The photo pixels a patch can cover: the bounding box of the mapped patch
// corners, clamped to the photo, with its last row and column included.
struct Rect {
  int x0, y0, x1, y1;  // inclusive
  bool empty() const { return x1 < x0 || y1 < y0; }
};

Rect coveredRect(const float *patchToImage, int width, int height, int patchWidth, int patchHeight) {
  const float corners[4][2] = {{0.0f, 0.0f},
                               {static_cast<float>(patchWidth), 0.0f},
                               {0.0f, static_cast<float>(patchHeight)},
                               {static_cast<float>(patchWidth), static_cast<float>(patchHeight)}};
  Rect r{width - 1, height - 1, 0, 0};
  for (const auto &c : corners) {
    float x, y;
    MapPoint(patchToImage, c[0], c[1], &x, &y);
    const int xi = ClampTruncate(x, width - 1), yi = ClampTruncate(y, height - 1);
    r.x0 = std::min(r.x0, xi);
    r.x1 = std::max(r.x1, xi);
    r.y0 = std::min(r.y0, yi);
    r.y1 = std::max(r.y1, yi);
  }
  return r;
}

// Calls visit(pixel, patchCellPixel, cell) for every photo pixel of the
// covered rectangle whose patch position lies where a bilinear patch sample is
// defined (0..patchWidth - 2, 0..patchHeight - 2).
template <typename Visit>
void forEachCoveredPixel(unsigned char *image, int width, int height, int stride, const unsigned char *patch,
                         int patchWidth, int patchHeight, int patchStride, const float *imageToPatch,
                         const float *patchToImage, Visit visit) {
  const Rect r = coveredRect(patchToImage, width, height, patchWidth, patchHeight);
  if (r.empty()) return;
  const float maxX = static_cast<float>(patchWidth - 2), maxY = static_cast<float>(patchHeight - 2);
  const size_t pStride = static_cast<size_t>(patchStride);
  for (int y = r.y0; y <= r.y1; ++y) {
    unsigned char *row = image + static_cast<size_t>(y) * static_cast<size_t>(stride);
    for (int x = r.x0; x <= r.x1; ++x) {
      float px, py;
      MapPoint(imageToPatch, static_cast<float>(x), static_cast<float>(y), &px, &py);
      if (!(px >= 0.0f && px <= maxX && py >= 0.0f && py <= maxY)) continue;
      const BilinearCell cell = CellAt(px, py);
      visit(row + static_cast<size_t>(x) * 4, CellPixel(patch, pStride, cell), cell);
    }
  }
}

// The engine tables the blends look up.
struct Tables {
  const unsigned char (*softLight)[256];    // [s][o]
  const unsigned char (*linearLight)[256];  // [s][o]
  const int32_t (*product)[129];
  // (x w + y (128 - w)) >> 7
  int mix(int x, int y, int w) const { return (product[x][w] + product[y][128 - w]) >> 7; }
};

// The write-back blends: photo value o, patch value s, patch alpha a (1..255)
// and its weight w = a * 128 / 255.
struct BlendPatch {
  static int apply(const Tables &t, int o, int s, int, int w) { return t.mix(s, o, w); }
};
struct BlendSoftLight {
  static int apply(const Tables &t, int o, int s, int, int w) { return t.mix(t.softLight[s][o], o, w); }
};
struct BlendLinearLight {
  static int apply(const Tables &t, int o, int s, int, int w) { return t.mix(t.linearLight[s][o], o, w); }
};
struct BlendSoftLightByAlpha {
  static int apply(const Tables &t, int o, int s, int a, int) { return (o * (255 - a) + t.softLight[s][o] * a) / 255; }
};

template <typename Blend>
void writeBack(const Tables &t, unsigned char *image, int width, int height, int stride, const unsigned char *patch,
               int patchWidth, int patchHeight, int patchStride, const float *imageToPatch,
               const float *patchToImage) {
  const size_t pStride = static_cast<size_t>(patchStride);
  forEachCoveredPixel(image, width, height, stride, patch, patchWidth, patchHeight, patchStride, imageToPatch,
                      patchToImage, [&](unsigned char *pixel, const unsigned char *src, const BilinearCell &cell) {
                        int a = BilinearChannel(src, pStride, cell, 3);
                        if (a > 254) a = 255;
                        if (a < 1) return;
                        const int w = a * 128 / 255;
                        for (int c = 0; c < 3; ++c) {
                          const int v = Blend::apply(t, pixel[c], BilinearChannel(src, pStride, cell, c), a, w);
                          pixel[c] = static_cast<unsigned char>(std::clamp(v, 0, 255));
                        }
                      });
}

}  // namespace

void ZorvAI::f_GetNetData(unsigned char *image, int width, int height, int stride, unsigned char *patch,
                          int patchWidth, int patchHeight, int patchStride, float *imageToPatch, float *patchToImage,
                          int mode) {
  if (!bgraUsable(image, width, height, stride) || !bgraUsable(patch, patchWidth, patchHeight, patchStride) ||
      imageToPatch == nullptr || patchToImage == nullptr)
    return;
  const Tables t{blendTables[2], blendTables[0], productTable};
  switch (mode) {
    case 0: break;
    case 1:
    case 4:
      return writeBack<BlendPatch>(t, image, width, height, stride, patch, patchWidth, patchHeight, patchStride,
                                   imageToPatch, patchToImage);
    case 2:
      return writeBack<BlendSoftLight>(t, image, width, height, stride, patch, patchWidth, patchHeight, patchStride,
                                       imageToPatch, patchToImage);
    case 3:
      return writeBack<BlendLinearLight>(t, image, width, height, stride, patch, patchWidth, patchHeight,
                                         patchStride, imageToPatch, patchToImage);
    case 5:
      return writeBack<BlendSoftLightByAlpha>(t, image, width, height, stride, patch, patchWidth, patchHeight,
                                              patchStride, imageToPatch, patchToImage);
    default: return;  // any other mode does nothing
  }

  // Mode 0: every patch pixel from its photo position, bilinear where the
  // 2 x 2 cell lies inside the photo, else the clamped nearest pixel.
  const size_t imageStride = static_cast<size_t>(stride);
  const float maxX = static_cast<float>(width - 2), maxY = static_cast<float>(height - 2);
  for (int py = 0; py < patchHeight; ++py) {
    unsigned char *out = patch + static_cast<size_t>(py) * static_cast<size_t>(patchStride);
    for (int px = 0; px < patchWidth; ++px, out += 4) {
      float x, y;
      MapPoint(patchToImage, static_cast<float>(px), static_cast<float>(py), &x, &y);
      if (x >= 0.0f && x <= maxX && y >= 0.0f && y <= maxY) {
        const BilinearCell cell = CellAt(x, y);
        const unsigned char *src = CellPixel(image, imageStride, cell);
        for (int c = 0; c < 3; ++c) out[c] = static_cast<unsigned char>(BilinearChannel(src, imageStride, cell, c));
      } else {
        const unsigned char *src = image + static_cast<size_t>(ClampTruncate(y, height - 1)) * imageStride +
                                   static_cast<size_t>(ClampTruncate(x, width - 1)) * 4;
        out[0] = src[0];
        out[1] = src[1];
        out[2] = src[2];
      }
      out[3] = 255;
    }
  }
}

void ZorvAI::f_MergeFaceLayerData(unsigned char *image, int width, int height, int stride, unsigned char *patch,
                                  int patchWidth, int patchHeight, int patchStride, float *imageToPatch,
                                  float *patchToImage) {
  if (!bgraUsable(image, width, height, stride) || !bgraUsable(patch, patchWidth, patchHeight, patchStride) ||
      imageToPatch == nullptr || patchToImage == nullptr)
    return;
  const size_t pStride = static_cast<size_t>(patchStride);
  const unsigned char(*softLight)[256] = blendTables[2];
  forEachCoveredPixel(image, width, height, stride, patch, patchWidth, patchHeight, patchStride, imageToPatch,
                      patchToImage, [&](unsigned char *pixel, const unsigned char *src, const BilinearCell &cell) {
                        for (int c = 0; c < 3; ++c) {
                          const int s = BilinearChannel(src, pStride, cell, c);
                          pixel[c] = softLight[s][softLight[s][pixel[c]]];
                        }
                      });
}

namespace {

// Calls visit(pixel, maskByte) for every pixel of the image with the blue byte
// of the BGRA mask pixel at the proportional position.
template <typename Visit>
void forEachMaskedPixel(unsigned char *image, int width, int height, int stride, const unsigned char *mask,
                        int maskWidth, int maskHeight, int maskStride, Visit visit) {
  if (!bgraUsable(image, width, height, stride) || !bgraUsable(mask, maskWidth, maskHeight, maskStride)) return;
  for (int y = 0; y < height; ++y) {
    const int my = std::min(static_cast<int>(static_cast<int64_t>(y) * maskHeight / height), maskHeight - 1);
    const unsigned char *maskRow = mask + static_cast<size_t>(my) * static_cast<size_t>(maskStride);
    unsigned char *row = image + static_cast<size_t>(y) * static_cast<size_t>(stride);
    for (int x = 0; x < width; ++x) {
      const int mx = std::min(static_cast<int>(static_cast<int64_t>(x) * maskWidth / width), maskWidth - 1);
      visit(row + static_cast<size_t>(x) * 4, maskRow[static_cast<size_t>(mx) * 4]);
    }
  }
}

}  // namespace

void ZorvAI::f_MergeAlphaChannel(unsigned char *image, int width, int height, int stride, unsigned char *mask,
                                 int maskWidth, int maskHeight, int maskStride, int ratio) {
  const int r = std::clamp(ratio, 0, 100);
  forEachMaskedPixel(image, width, height, stride, mask, maskWidth, maskHeight, maskStride,
                     [r](unsigned char *pixel, int m) { pixel[3] = static_cast<unsigned char>(r * m / 100); });
}

void ZorvAI::f_MergeAlphaChannelWithRatio(unsigned char *image, int width, int height, int stride,
                                          unsigned char *mask, int maskWidth, int maskHeight, int maskStride,
                                          int ratio) {
  const Tables t{blendTables[2], blendTables[0], productTable};
  const int w = std::clamp(ratio, 0, 100) * 128 / 100;
  forEachMaskedPixel(image, width, height, stride, mask, maskWidth, maskHeight, maskStride,
                     [&](unsigned char *pixel, int m) {
                       for (int c = 0; c < 3; ++c) pixel[c] = static_cast<unsigned char>(t.mix(pixel[c], 128, w));
                       pixel[3] = static_cast<unsigned char>(m);
                     });
}
