// Helpers for the colour-adjustment suites: one-row images from RGB triples
// and their read-back.
#pragma once

#include "test_util.h"

#include <array>
#include <vector>

namespace zorv::test::colour {

using Rgb = std::array<int, 3>;  // R, G, B

// One row of the given colours; alpha 7, 8, 9, ... so that a changed alpha
// shows; extraBytes of padding (0xCD) after the row.
inline zorv::test::Bgra rowImage(const std::vector<Rgb> &colours, int extraBytes = 0) {
  const int w = static_cast<int>(colours.size());
  zorv::test::Bgra img(w, 1, w * 4 + extraBytes);
  for (int x = 0; x < w; ++x)
    img.set(x, 0, static_cast<uint8_t>(colours[x][2]), static_cast<uint8_t>(colours[x][1]),
            static_cast<uint8_t>(colours[x][0]), static_cast<uint8_t>(7 + x));
  return img;
}

inline std::vector<Rgb> colours(const zorv::test::Bgra &img) {
  std::vector<Rgb> out;
  for (int y = 0; y < img.h; ++y)
    for (int x = 0; x < img.w; ++x) {
      const uint8_t *p = img.at(x, y);
      out.push_back({p[2], p[1], p[0]});
    }
  return out;
}

// Every level 0..255 once in each of B, G and R (B = G = R = level).
inline zorv::test::Bgra greyRamp() {
  zorv::test::Bgra img(256, 1);
  for (int v = 0; v < 256; ++v)
    img.set(v, 0, static_cast<uint8_t>(v), static_cast<uint8_t>(v), static_cast<uint8_t>(v), 200);
  return img;
}

}  // namespace zorv::test::colour
