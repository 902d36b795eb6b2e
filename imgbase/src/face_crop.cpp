// Face-aligned crop: fits an upright 960 x 1280 portrait frame onto one face
// by five landmarks (eye centres, nose tip, mouth corners), cuts out the part
// of the photo the fitted frame covers and moves landmark coordinates into
// the crop's frame.
#include "geometry.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

constexpr float kFrameWidth = 960.0f, kFrameHeight = 1280.0f;
constexpr int kPoints = 5;
// Landmark numbers in the face record, in template order.
constexpr int kLandmarks[kPoints] = {95, 96, 98, 75, 81};
// Where those landmarks sit in the frame: eye centres, nose tip, mouth corners.
constexpr float kTemplate[2 * kPoints] = {381, 449, 577, 449, 480, 569, 408, 656, 544, 656};
constexpr int kLandmarkPairs = 101;

// Rounds a mapped coordinate to the nearest pixel boundary within 0..limit.
int boundary(float v, int limit) {
  v += 0.5f;
  if (!(v > 0.0f)) return 0;  // also NaN
  if (v >= static_cast<float>(limit)) return limit;
  return static_cast<int>(v);
}

}  // namespace

extern "C" ZORV_API void ImageCrop(const unsigned char *image, int width, int height, int stride, const int *face,
                                   unsigned char **crop, int *cropWidth, int *cropHeight, int *cropStride,
                                   int **landmarkRefs) {
  if (crop == nullptr || cropWidth == nullptr || cropHeight == nullptr || cropStride == nullptr) return;
  *crop = nullptr;
  *cropWidth = *cropHeight = *cropStride = 0;
  if (!zorv::bgraView(image, width, height, stride).valid() || face == nullptr) return;

  float facePoints[2 * kPoints];
  for (int i = 0; i < kPoints; ++i) {
    facePoints[2 * i] = static_cast<float>(face[2 * kLandmarks[i]]);
    facePoints[2 * i + 1] = static_cast<float>(face[2 * kLandmarks[i] + 1]);
  }
  float inverse[6] = {}, m[6] = {};
  if (f_QJ_ImgBase_ComputeImageNPointsAffineMatrix(kTemplate, facePoints, kPoints, inverse, m) != 0) return;

  // The frame's corners in the photo, as pixel boundaries clamped to the
  // image: the crop holds the pixels between them, up to the last column and
  // row when the frame reaches past the image.
  const float cx[4] = {0, 0, kFrameWidth, kFrameWidth}, cy[4] = {0, kFrameHeight, kFrameHeight, 0};
  int left = width, top = height, right = 0, bottom = 0;
  for (int i = 0; i < 4; ++i) {
    const int x = boundary(m[0] * cx[i] + m[1] * cy[i] + m[2], width);
    const int y = boundary(m[3] * cx[i] + m[4] * cy[i] + m[5], height);
    left = std::min(left, x);
    right = std::max(right, x);
    top = std::min(top, y);
    bottom = std::max(bottom, y);
  }
  const int w = right - left, h = bottom - top;
  if (w <= 0 || h <= 0) return;
  const size_t rowBytes = static_cast<size_t>(w) * 4;
  unsigned char *out = static_cast<unsigned char *>(std::malloc(rowBytes * static_cast<size_t>(h)));
  if (out == nullptr) return;
  for (int r = 0; r < h; ++r)
    std::memcpy(out + rowBytes * static_cast<size_t>(r),
                image + static_cast<size_t>(top + r) * static_cast<size_t>(stride) + static_cast<size_t>(left) * 4,
                rowBytes);
  if (landmarkRefs != nullptr) {
    for (int k = 0; k < kLandmarkPairs; ++k) {
      if (int *x = landmarkRefs[2 * k]) *x = static_cast<int>(static_cast<int64_t>(*x) - left);
      if (int *y = landmarkRefs[2 * k + 1]) *y = static_cast<int>(static_cast<int64_t>(*y) - top);
    }
  }
  *crop = out;
  *cropWidth = w;
  *cropHeight = h;
  *cropStride = static_cast<int>(rowBytes);
}
