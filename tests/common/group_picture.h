// Pictures of many faces made from the test portrait (tests/data/astronaut.png,
// 512 x 512, one face): scaled and slightly turned copies of it laid out in a
// grid on a plain canvas, with the place each copy's face ends up at.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace zorv::test {

// Where the portrait's face is: the centre of its eyes and mouth and the
// distance of its eye centres, in portrait pixels.
constexpr double kPortraitFaceX = 224, kPortraitFaceY = 127, kPortraitEyeDistance = 43;

struct PlacedFace {
  double x, y;         // face centre in the picture
  double eyeDistance;  // in picture pixels
};

struct GroupPicture {
  int w = 0, h = 0;
  std::vector<uint8_t> px;  // BGRA, rows of w * 4 bytes
  std::vector<PlacedFace> faces;
};

// cols x rows copies of the portrait (BGRA, pw x ph) on a w x h canvas with a
// soft grey gradient, one per grid cell, centred in it. Copy k is scaled so
// that its eye distance runs evenly from eyeFrom (first copy) to eyeTo (last)
// and is turned about its centre by -turn, 0 or +turn degrees in turn.
// Bilinear sampling; the canvas shows around each copy's square.
inline GroupPicture groupPicture(const uint8_t *portrait, int pw, int ph, int w, int h, int cols, int rows,
                                 double eyeFrom, double eyeTo, double turn) {
  GroupPicture g;
  g.w = w;
  g.h = h;
  g.px.resize(static_cast<size_t>(w) * h * 4);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t *p = &g.px[(static_cast<size_t>(y) * w + x) * 4];
      const uint8_t v = static_cast<uint8_t>(150 + 40 * x / w + 30 * y / h);
      p[0] = static_cast<uint8_t>(v + 10);
      p[1] = v;
      p[2] = static_cast<uint8_t>(v - 10);
      p[3] = 255;
    }
  const int count = cols * rows;
  const double cellW = static_cast<double>(w) / cols, cellH = static_cast<double>(h) / rows;
  for (int k = 0; k < count; ++k) {
    const double eye = count > 1 ? eyeFrom + (eyeTo - eyeFrom) * k / (count - 1) : eyeFrom;
    const double scale = eye / kPortraitEyeDistance;
    const double angle = (k % 3 - 1) * turn * 3.14159265358979 / 180.0, c = std::cos(angle), s = std::sin(angle);
    const double cx = (k % cols + 0.5) * cellW, cy = (k / cols + 0.5) * cellH;
    const double half = 0.5 * std::max(pw, ph) * scale * 1.42;
    // Picture point (x, y) shows portrait point R(-angle) ((x, y) - centre) / scale + portrait centre.
    for (int y = std::max(0, static_cast<int>(cy - half)); y < std::min(h, static_cast<int>(cy + half) + 1); ++y)
      for (int x = std::max(0, static_cast<int>(cx - half)); x < std::min(w, static_cast<int>(cx + half) + 1); ++x) {
        const double dx = x - cx, dy = y - cy;
        const double sx = (c * dx + s * dy) / scale + pw / 2.0, sy = (-s * dx + c * dy) / scale + ph / 2.0;
        if (sx < 0 || sy < 0 || sx > pw - 1 || sy > ph - 1) continue;
        const int x0 = std::min(static_cast<int>(sx), pw - 2), y0 = std::min(static_cast<int>(sy), ph - 2);
        const double fx = sx - x0, fy = sy - y0;
        uint8_t *d = &g.px[(static_cast<size_t>(y) * w + x) * 4];
        for (int ch = 0; ch < 3; ++ch) {
          auto at = [&](int xx, int yy) { return portrait[(static_cast<size_t>(yy) * pw + xx) * 4 + ch]; };
          const double v = (at(x0, y0) * (1 - fx) + at(x0 + 1, y0) * fx) * (1 - fy) +
                           (at(x0, y0 + 1) * (1 - fx) + at(x0 + 1, y0 + 1) * fx) * fy;
          d[ch] = static_cast<uint8_t>(std::lround(v));
        }
      }
    // The face centre, turned the same way.
    const double fx = (kPortraitFaceX - pw / 2.0) * scale, fy = (kPortraitFaceY - ph / 2.0) * scale;
    g.faces.push_back({cx + c * fx - s * fy, cy + s * fx + c * fy, eye});
  }
  return g;
}

// How many placed faces a list of detector rectangles finds (a rectangle whose
// centre lies within one eye distance of the face centre) and how many
// rectangles find no placed face. Rectangles as x, y, width, height.
struct Matches {
  int found = 0, falseFaces = 0;
};
template <typename Rect>
Matches matchFaces(const std::vector<PlacedFace> &faces, const std::vector<Rect> &rects) {
  Matches m;
  std::vector<bool> hit(faces.size(), false);
  for (const Rect &r : rects) {
    const double rx = r.x + r.width / 2.0, ry = r.y + r.height / 2.0;
    bool matched = false;
    for (size_t i = 0; i < faces.size(); ++i)
      if (std::hypot(rx - faces[i].x, ry - faces[i].y) <= faces[i].eyeDistance) {
        matched = true;
        hit[i] = true;
      }
    m.falseFaces += !matched;
  }
  m.found = static_cast<int>(std::count(hit.begin(), hit.end(), true));
  return m;
}

}  // namespace zorv::test
