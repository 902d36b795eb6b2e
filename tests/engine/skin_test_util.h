// Fixtures shared by the skin and face-lift tests.
#pragma once

#include <cstdint>
#include <vector>

#include "face_fixture.h"
#include "test_util.h"

namespace zorv::test {

// Deterministic varied pixels (alpha varied too), so that a change anywhere shows.
inline Bgra patterned(int w, int h, int stride = 0, uint32_t seed = 7) {
  Bgra img(w, h, stride);
  uint32_t s = seed;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      s = s * 1664525u + 1013904223u;
      img.set(x, y, static_cast<uint8_t>(s >> 24), static_cast<uint8_t>(s >> 16), static_cast<uint8_t>(s >> 8),
              static_cast<uint8_t>(40 + (x * 7 + y * 3) % 200));
    }
  return img;
}

inline std::vector<uint8_t> plane(int w, int h, uint8_t v) {
  return std::vector<uint8_t>(static_cast<size_t>(w) * static_cast<size_t>(h), v);
}

// A mask of w x h with a varied pattern of values on both sides of 128.
inline std::vector<uint8_t> patternedMask(int w, int h) {
  std::vector<uint8_t> m(static_cast<size_t>(w) * static_cast<size_t>(h));
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) m[static_cast<size_t>(y) * w + x] = static_cast<uint8_t>((x * 37 + y * 91) % 256);
  return m;
}

// The mask m (mw x mh) read by nearest neighbour at w x h.
inline std::vector<uint8_t> upsampled(const std::vector<uint8_t> &m, int mw, int mh, int w, int h) {
  std::vector<uint8_t> out(static_cast<size_t>(w) * static_cast<size_t>(h));
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      out[static_cast<size_t>(y) * w + x] = m[static_cast<size_t>(y * mh / h) * mw + x * mw / w];
  return out;
}

// The neutral face at a tenth of its size (about 50 x 50 pixels), moved.
inline std::vector<int> smallFace(int dx, int dy) { return neutralFace(0.1, dx, dy); }

}  // namespace zorv::test
