// The description of a caller's pixel buffer and the one rule every export of
// the libraries applies to it before touching a pixel.
#pragma once

#include <cstdint>

#include "zorv/status.h"

namespace zorv {

// True for a size whose sides are at least minSide and whose pixel count is at
// most ZORV_MAX_IMAGE_PIXELS. Larger sizes are refused like bad ones: no caller
// holds such an image, and a description that large is far more likely a
// corrupt one than a real buffer.
constexpr bool validSize(int width, int height, int minSide = 1) noexcept {
  return width >= minSide && height >= minSide && static_cast<int64_t>(width) * height <= ZORV_MAX_IMAGE_PIXELS;
}

// Smallest side of an image that code sampling a 2 x 2 cell (bilinear) takes.
inline constexpr int kMinSampledSide = 2;

// A caller's buffer: first byte, size in pixels, bytes from one row to the
// next and bytes per pixel (4 for BGRA, 1 for a grey plane). Byte is
// unsigned char for a buffer written through the view, const unsigned char
// for one only read.
template <class Byte>
struct BasicImageView {
  Byte *data = nullptr;
  int width = 0;
  int height = 0;
  int64_t stride = 0;
  int channels = 4;

  Byte *row(int y) const { return data + static_cast<int64_t>(y) * stride; }

  // The validity rule: non-null, a valid size (minSide is kMinSampledSide for
  // code that samples a 2 x 2 cell) and a stride holding a row of width pixels.
  constexpr bool valid(int minSide = 1) const noexcept {
    return data != nullptr && channels > 0 && validSize(width, height, minSide) &&
           stride >= static_cast<int64_t>(width) * channels;
  }
  // Rows follow each other without padding.
  constexpr bool packed() const noexcept { return stride == static_cast<int64_t>(width) * channels; }
};

using ImageView = BasicImageView<const unsigned char>;
using MutableImageView = BasicImageView<unsigned char>;

// Views for checking a caller's description, whatever its pointer type.
inline ImageView bgraView(const void *data, int width, int height, int64_t stride) noexcept {
  return {static_cast<const unsigned char *>(data), width, height, stride, 4};
}
// A tight grey plane (stride equal to its width).
inline ImageView planeView(const void *data, int width, int height) noexcept {
  return {static_cast<const unsigned char *>(data), width, height, width, 1};
}

}  // namespace zorv
