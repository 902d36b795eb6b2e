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

// The 11-bit bilinear weights of a position (x0, y0 its truncation).
struct BilinearCell {
  int x0, y0;
  int fx, fy;  // 0..2047
};

inline BilinearCell CellAt(float x, float y) {
  BilinearCell c;
  c.x0 = static_cast<int>(x);
  c.y0 = static_cast<int>(y);
  c.fx = static_cast<int>((x - static_cast<float>(c.x0)) * 2048.0f);
  c.fy = static_cast<int>((y - static_cast<float>(c.y0)) * 2048.0f);
  return c;
}

// One channel of a BGRA image at a cell: the four neighbours weighted by
// 2048ths and joined with one shift by 22, at most 255.
inline int BilinearChannel(const unsigned char *image, size_t stride, const BilinearCell &c, int channel) {
  const unsigned char *top = image + static_cast<size_t>(c.y0) * stride + static_cast<size_t>(c.x0) * 4 + channel;
  const unsigned char *bottom = top + stride;
  const int v = ((top[0] * (2048 - c.fx) + top[4] * c.fx) * (2048 - c.fy) +
                 (bottom[0] * (2048 - c.fx) + bottom[4] * c.fx) * c.fy) >>
                22;
  return v > 255 ? 255 : v;
}

// v truncated toward zero and held to 0..hi (NaN gives 0).
inline int ClampTruncate(float v, int hi) {
  if (!(v >= 0.0f)) return 0;
  if (v >= static_cast<float>(hi)) return hi;
  return static_cast<int>(v);
}

}  // namespace zorvai
