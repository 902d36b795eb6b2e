// Helpers of the patch sampling and merging members of ZorvAI (patch.cpp):
// the single-precision affine map and the 11-bit bilinear sample.
#pragma once

#include <cstddef>

namespace zorvai {

// (x, y) through the affine map m = (a0 .. a5): (a0 x + a1 y + a2, a3 x + a4 y + a5).
inline void MapPoint(const float *m, float x, float y, float *outX, float *outY) {
  *outX = m[0] * x + m[1] * y + m[2];
  *outY = m[3] * x + m[4] * y + m[5];
}

// The 11-bit bilinear cell of a position: its top-left pixel (x0, y0, the
// truncation) and the four pixel weights, which sum to 2^22.
struct BilinearCell {
  int x0, y0;
  int wTopLeft, wTopRight, wBottomLeft, wBottomRight;
};

inline BilinearCell CellAt(float x, float y) {
  BilinearCell c;
  c.x0 = static_cast<int>(x);
  c.y0 = static_cast<int>(y);
  const int fx = static_cast<int>((x - static_cast<float>(c.x0)) * 2048.0f);
  const int fy = static_cast<int>((y - static_cast<float>(c.y0)) * 2048.0f);
  c.wTopLeft = (2048 - fx) * (2048 - fy);
  c.wTopRight = fx * (2048 - fy);
  c.wBottomLeft = (2048 - fx) * fy;
  c.wBottomRight = fx * fy;
  return c;
}

// One channel of a BGRA image at a cell, at most 255:
// ((tl (2048 - fx) + tr fx) (2048 - fy) + (bl (2048 - fx) + br fx) fy) >> 22.
inline int BilinearChannel(const unsigned char *cellTopLeft, size_t stride, const BilinearCell &c, int channel) {
  const unsigned char *top = cellTopLeft + channel;
  const unsigned char *bottom = top + stride;
  const int v = (top[0] * c.wTopLeft + top[4] * c.wTopRight + bottom[0] * c.wBottomLeft +
                 bottom[4] * c.wBottomRight) >>
                22;
  return v > 255 ? 255 : v;
}

// The top-left pixel of a cell in a BGRA image.
inline const unsigned char *CellPixel(const unsigned char *image, size_t stride, const BilinearCell &c) {
  return image + static_cast<size_t>(c.y0) * stride + static_cast<size_t>(c.x0) * 4;
}

// v truncated toward zero and held to 0..hi (NaN gives 0).
inline int ClampTruncate(float v, int hi) {
  if (!(v >= 0.0f)) return 0;
  if (v >= static_cast<float>(hi)) return hi;
  return static_cast<int>(v);
}

}  // namespace zorvai
