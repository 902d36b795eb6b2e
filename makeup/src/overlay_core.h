// Shared pieces of the makeup renderers: buffer views and checks, strength
// and alpha weights, blend tables, affine fits with the fitted area, the
// recolouring lookup, the bilinear overlay loop and the hair restore.
#pragma once

#include <cstdint>

#include "zorv/image_view.h"

namespace zorv::makeup {

// A BGRA buffer drawn on, and a material read from; stride in bytes.
using ImageView = zorv::MutableImageView;
using MaterialView = zorv::ImageView;

// Largest coordinate, in pixels, of a landmark or material point; farther
// points are refused (line tests and curves work in 32-bit integers).
inline constexpr int kMaxPointCoordinate = 1 << 24;
bool pointsInRange(const int *xy, int pairs);

// The buffer rule (zorv::ImageView::valid) for an image described as
// (width, height, stride); false for a null description.
bool validInfo(const int *info);

// Strength clamped to 0..100, then the weight floor(strength * 128 / 100).
int strengthWeight(int strength);
// Material alpha as a weight 0..128: alpha / 2, with 255 giving 128.
inline int alphaWeight(int alpha) { return alpha == 255 ? 128 : alpha >> 1; }
// Colour components clamped to 0..255, in the order red, green, blue.
void clampColor(const int *color, int out[3]);

inline constexpr int kBlendTableSize = 256 * 256;
inline constexpr int kMultiplyMode = 2;
// Fills table[m * 256 + b] (m the material value, b the image value) for
// blend mode 0 (m), 1 darken, 2 multiply, 3 overlay, 4 soft light, 5 lighten;
// any other mode fills mode 0.
void buildBlendTable(int mode, unsigned char *table);

// Affine map (x, y) -> (m0 x + m1 y + m2, m3 x + m4 y + m5).
struct Affine {
  float m[6] = {0, 0, 0, 0, 0, 0};
};
// The map taking from[i] onto to[i] for the pairs i0, i1, i2 (int32 pairs);
// all zero when the from points are collinear.
Affine fitAffine(const int *from, const int *to, int i0, int i1, int i2);

// Painted area: columns x0..x1-1 and rows y0..y1-1.
struct Area {
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};
// Bounding box of the material corners mapped by toFace, each coordinate
// rounded half up and clamped to the image (in float, before the integer
// conversion, so huge or non-finite values are safe).
Area fittedArea(const Affine &toFace, int materialWidth, int materialHeight, int width, int height);

// Fills bgr[Y] (blue, green, red) with the colour of brightness Y and the
// chroma of (red, green, blue), components taken as given.
void fillChromaTable(int red, int green, int blue, unsigned char bgr[256][3]);

// Recolouring: rgb[Y] is the colour of brightness Y with the chroma of the
// target colour (components clamped to 0..255).
struct Recolor {
  bool on = false;
  unsigned char rgb[256][3] = {};
};
Recolor makeRecolor(bool on, const int *color);

// First column of [x0, x1) of row y whose f_QJ_ImgBase_IsBelowLine answer
// differs from that of x0 (x1 when none). Along a row the answer changes at
// most once (the test is linear in x and float rounding keeps it monotone), so
// a binary search replaces a test per pixel.
int belowSwitch(const int *line, int y, int x0, int x1);

// One overlay draw. When split is set, pixels below the line from
// line[0..1] to line[2..3] sample through lower, the others through upper.
struct Overlay {
  ImageView image;
  MaterialView material;
  Affine upper, lower;
  bool split = false;
  int line[4] = {0, 0, 0, 0};
  Area area;
  const unsigned char *table = nullptr;
  int weight = 0;  // 0..128
  const Recolor *recolor = nullptr;
};
// Draws the overlay; its working memory is taken before the first write
// (std::bad_alloc leaves the image untouched).
void renderOverlay(const Overlay &job);

// Hair restore of one pixel: with mask value m >= 2, a = m * 128 / 255 and
// each of blue, green and red becomes (current (128 - a) + unpainted a) >> 7,
// 255 from 32640 on. Alpha stays.
inline void restoreHairPixel(unsigned char *px, const unsigned char *unpainted, int m) {
  if (m < 2) return;
  const int a = m * 128 / 255;
  for (int c = 0; c < 3; ++c) {
    const int s = px[c] * (128 - a) + unpainted[c] * a;
    px[c] = static_cast<unsigned char>(s >= 32640 ? 255 : s >> 7);
  }
}

}  // namespace zorv::makeup
