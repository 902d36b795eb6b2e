#include "landmark_map.h"

#include <cmath>

namespace zorv::alignment {
namespace {

Pt lerp(Pt a, Pt b, float t) { return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t}; }
Pt add(Pt a, Pt d, float s) { return {a.x + d.x * s, a.y + d.y * s}; }

// Point at parameter t (0..n-1) along an open polyline of n points.
Pt along(const Pt *p, int n, float t) {
  if (t <= 0.f) return p[0];
  if (t >= static_cast<float>(n - 1)) return p[n - 1];
  const int i = static_cast<int>(t);
  return lerp(p[i], p[i + 1], t - static_cast<float>(i));
}

// Midpoint of the closed-contour segment p1-p2 on a Catmull-Rom curve through
// p0, p1, p2, p3: rounder than the chord midpoint, so eye contours stay convex.
Pt curveMid(Pt p0, Pt p1, Pt p2, Pt p3) {
  return {(-p0.x + 9.f * p1.x + 9.f * p2.x - p3.x) / 16.f, (-p0.y + 9.f * p1.y + 9.f * p2.y - p3.y) / 16.f};
}

// Twelve points around an eye from its six: each point and the curve midpoint
// after it.
void eye12(const Pt *e6, Pt *out) {
  for (int i = 0; i < 6; ++i) {
    out[2 * i] = e6[i];
    out[2 * i + 1] = curveMid(e6[(i + 5) % 6], e6[i], e6[(i + 1) % 6], e6[(i + 2) % 6]);
  }
}

Pt mean(const Pt *p, int n) {
  Pt m{0.f, 0.f};
  for (int i = 0; i < n; ++i) {
    m.x += p[i].x;
    m.y += p[i].y;
  }
  return {m.x / static_cast<float>(n), m.y / static_cast<float>(n)};
}

}  // namespace

void mapLandmarks68To101(const Pt in[68], Pt out[101], int width, int height) {
  // Jaw: 17 points resampled to 19 (the chin stays the middle point).
  for (int i = 0; i < 19; ++i) out[i] = along(in, 17, static_cast<float>(i) * 16.f / 18.f);

  const Pt eyeL = mean(in + 36, 6), eyeR = mean(in + 42, 6);
  // Face axes from the eye line: right (image-left eye to image-right eye) and down.
  float ex = eyeR.x - eyeL.x, ey = eyeR.y - eyeL.y;
  float ed = std::sqrt(ex * ex + ey * ey);
  if (!(ed > 1e-3f)) {
    ex = 1.f;
    ey = 0.f;
    ed = 1.f;
  }
  const Pt right{ex / ed, ey / ed};
  const Pt down{-right.y, right.x};

  // Brows: dlib follows the upper edge; the lower edge lies a brow's height below.
  const float browHeight = 0.11f * ed;
  const float ts[4] = {0.8f, 1.6f, 2.4f, 3.2f};
  {
    const Pt *b = in + 17;  // outer (17) to inner (21)
    out[19] = add(b[0], down, 0.45f * browHeight);
    out[24] = add(b[4], down, 0.45f * browHeight);
    for (int k = 0; k < 4; ++k) out[20 + k] = along(b, 5, ts[k]);
    for (int k = 0; k < 4; ++k) out[25 + k] = add(along(b, 5, ts[3 - k]), down, browHeight);
  }
  {
    const Pt *b = in + 22;  // inner (22) to outer (26)
    out[29] = add(b[0], down, 0.45f * browHeight);
    out[34] = add(b[4], down, 0.45f * browHeight);
    for (int k = 0; k < 4; ++k) out[30 + k] = along(b, 5, ts[k]);
    for (int k = 0; k < 4; ++k) out[35 + k] = add(along(b, 5, ts[3 - k]), down, browHeight);
  }

  // Eyes: dlib 36-41 (outer corner, upper lid, inner corner, lower lid) and
  // 42-47 (inner corner, upper lid, outer corner, lower lid), both clockwise.
  eye12(in + 36, out + 39);
  eye12(in + 42, out + 51);
  out[95] = eyeL;
  out[96] = eyeR;

  // Nose: bridge 27-30 (30 the tip), base 31-35 (31 and 35 the wings, 33 the middle).
  const float halfBridge = 0.13f * ed, halfLow = 0.17f * ed;
  const Pt lowBridge = lerp(in[29], in[30], 0.5f);
  out[63] = add(in[27], right, -halfBridge);
  out[64] = add(in[28], right, -halfBridge);
  out[65] = add(lowBridge, right, -halfLow);
  out[66] = in[31];
  out[67] = in[32];
  out[68] = lerp(in[32], in[33], 0.5f);
  out[69] = lerp(in[33], in[34], 0.5f);
  out[70] = in[34];
  out[71] = in[35];
  out[72] = add(lowBridge, right, halfLow);
  out[73] = add(in[28], right, halfBridge);
  out[74] = add(in[27], right, halfBridge);
  out[97] = in[27];
  out[98] = in[29];
  out[99] = in[30];
  out[100] = in[33];

  // Lips: the 12 outer and 8 inner points carry over one to one.
  for (int i = 0; i < 20; ++i) out[75 + i] = in[48 + i];

  const float maxX = static_cast<float>(width - 1), maxY = static_cast<float>(height - 1);
  for (int i = 0; i < 101; ++i) {
    float x = out[i].x, y = out[i].y;
    if (!std::isfinite(x)) x = 0.f;
    if (!std::isfinite(y)) y = 0.f;
    out[i].x = x < 0.f ? 0.f : (x > maxX ? maxX : x);
    out[i].y = y < 0.f ? 0.f : (y > maxY ? maxY : y);
  }
}

}  // namespace zorv::alignment
