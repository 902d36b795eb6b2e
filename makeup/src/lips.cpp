// Lip colouring: two smooth lip outlines rasterised into masks, softened, and
// the lips pulled toward a colour relative to their local mean, with a
// brightness-dependent highlight screened on top.
#include "lips.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <vector>

#include "ZorvMakeup.h"
#include "overlay_core.h"
#include "zorv/guarded.h"

namespace zorv::makeup {
namespace {

constexpr float kCurveStep = 0.25f;  // 5 curve points per outline point
constexpr int kMergeDistance = 15;   // inner points closer than this meet
constexpr int kOpenDistance = 2;     // inner points this far apart show the inner mouth
constexpr int kMargin = 15;          // rectangle margin around the curves
constexpr int kMaskBlurRadius = 6;
constexpr int kMeanRadius = 10;

// Landmarks of the upper and the lower lip outline, in drawing order: the
// 22 lip points are the upper outline followed by the lower one.
struct LipOutlines {
  int upper[kLipOutlinePoints];
  int lower[kLipOutlinePoints];
};
constexpr LipOutlines kLipLandmarks = {
    .upper = {75, 76, 77, 78, 79, 80, 81, 90, 89, 88, 75},
    .lower = {75, 94, 93, 92, 81, 82, 83, 84, 85, 86, 75},
};

// Positions among the 22 lip points.
enum LipPoint {
  kLeftCorner = 0,    // P75, first of the upper outline
  kRightCorner = 6,   // P81
  kUpperInner90 = 7,  // P90, P89, P88: the upper lip's inner edge
  kUpperInner89 = 8,
  kUpperInner88 = 9,
  kLowerInner92 = 12,  // P92, P93, P94: the lower lip's inner edge
  kLowerInner93 = 13,
  kLowerInner94 = 14,
};

// Colours one lip: every rectangle position with a non-zero mask value.
void colourLip(unsigned char *image, int64_t stride, const unsigned char *mask, const unsigned char *mean,
               const int *rect, const int *color, int s, int hs, const unsigned char *screen) {
  const int rw = rect[2], rh = rect[3];
  int target[3];  // blue, green, red
  int rgb[3];
  clampColor(color, rgb);
  target[0] = rgb[2];
  target[1] = rgb[1];
  target[2] = rgb[0];
  for (int i = 0; i < rh; ++i) {
    unsigned char *row = image + (int64_t{rect[1]} + i) * stride + int64_t{rect[0]} * 4;
    const unsigned char *maskRow = mask + int64_t{i} * rw;
    const unsigned char *meanRow = mean + int64_t{i} * rw * 4;
    for (int j = 0; j < rw; ++j) {
      const int g = maskRow[j];
      if (g == 0) continue;
      unsigned char *px = row + int64_t{j} * 4;
      const int red = px[2];
      const int luma = (px[0] + px[1] + px[2]) / 3;
      int pulled[3];
      for (int c = 0; c < 3; ++c) {
        const int q = px[c], m = meanRow[j * 4 + c];
        const int n = q + ((target[c] - m) * g * q) / (m * 255 + 1);
        const int v = n * s + q * (128 - s);
        pulled[c] = v < 0 ? 0 : std::min(v >> 7, 255);
      }
      const int r2 = red * red / 255;
      const int k = 255 - r2 * r2 / 255;
      const int t = (g * hs * k) >> 15;
      const unsigned char *screenRow = screen + kLipHighlight[luma] * 256;
      for (int c = 0; c < 3; ++c) {
        const int v = screenRow[pulled[c]] * t + pulled[c] * (128 - t);
        px[c] = static_cast<unsigned char>(v < 0 ? 0 : std::min(v >> 7, 255));
      }
    }
  }
}

int64_t half(int64_t a, int64_t b) { return (a + b) >> 1; }

}  // namespace

void lipPointsOfFace(const int *face, TIPoint *points) {
  auto point = [face](int landmark) { return TIPoint{face[2 * landmark], face[2 * landmark + 1]}; };
  for (int i = 0; i < kLipOutlinePoints; ++i) {
    points[i] = point(kLipLandmarks.upper[i]);
    points[kLipOutlinePoints + i] = point(kLipLandmarks.lower[i]);
  }
}

namespace {

// Inner lip points that face each other across the mouth.
struct FacingPair {
  LipPoint upper, lower;
};
constexpr FacingPair kFacing[] = {
    {.upper = kUpperInner90, .lower = kLowerInner94},
    {.upper = kUpperInner89, .lower = kLowerInner93},
    {.upper = kUpperInner88, .lower = kLowerInner92},
};

// The inner mouth between the lips' inner edges: P75, P88, P89, P90, P81,
// P92, P93, P94.
constexpr LipPoint kInnerMouth[] = {kLeftCorner,  kUpperInner88, kUpperInner89, kUpperInner90,
                                    kRightCorner, kLowerInner94, kLowerInner93, kLowerInner92};

int64_t pairDistance(const TIPoint &a, const TIPoint &b) {
  return std::llabs(int64_t{a.x} - b.x) + std::llabs(int64_t{a.y} - b.y);
}

// Merges facing inner lip points within kMergeDistance of each other, so
// that the two curves of a nearly closed mouth share one inner line.
void mergeFacingInnerPoints(TIPoint *p) {
  for (const auto &pair : kFacing) {
    TIPoint &a = p[pair.upper];
    TIPoint &b = p[pair.lower];
    if (pairDistance(a, b) <= kMergeDistance) {
      const TIPoint m{static_cast<int>(half(a.x, b.x)), static_cast<int>(half(a.y, b.y))};
      a = m;
      b = m;
    }
  }
}

// Whether the lips part: some facing inner points at least kOpenDistance
// apart (|dx| + |dy|).
bool mouthOpen(const TIPoint *p) {
  return std::any_of(std::begin(kFacing), std::end(kFacing),
                     [p](const FacingPair &f) { return pairDistance(p[f.upper], p[f.lower]) >= kOpenDistance; });
}

// Clears both masks inside the inner mouth (kInnerMouth) of the lip points
// p, where an open mouth shows teeth and tongue.
void clearInnerMouth(unsigned char *upperMask, unsigned char *lowerMask, const int *rect, const TIPoint *p) {
  constexpr int kCorners = static_cast<int>(std::size(kInnerMouth));
  int xs[kCorners], ys[kCorners];
  int64_t x0 = p[0].x, x1 = p[0].x, y0 = p[0].y, y1 = p[0].y;
  for (int k = 0; k < kCorners; ++k) {
    xs[k] = p[kInnerMouth[k]].x;
    ys[k] = p[kInnerMouth[k]].y;
    x0 = std::min<int64_t>(x0, xs[k]);
    x1 = std::max<int64_t>(x1, xs[k]);
    y0 = std::min<int64_t>(y0, ys[k]);
    y1 = std::max<int64_t>(y1, ys[k]);
  }
  const int64_t rw = rect[2];
  for (int64_t y = std::max<int64_t>(y0, rect[1]); y <= std::min<int64_t>(y1, int64_t{rect[1]} + rect[3] - 1); ++y)
    for (int64_t x = std::max<int64_t>(x0, rect[0]); x <= std::min<int64_t>(x1, int64_t{rect[0]} + rw - 1); ++x)
      if (f_QJ_ImgBase_IsInnerPoint(xs, ys, kCorners, static_cast<int>(x), static_cast<int>(y))) {
        const int64_t at = (y - rect[1]) * rw + (x - rect[0]);
        upperMask[at] = 0;
        lowerMask[at] = 0;
      }
}

}  // namespace

int PointChanged_BSpline(const TIPoint *points, int count, TIPoint *upperCurve, TIPoint *lowerCurve) {
  if (count != kLipPoints) return ERR_INVALID_PARAM;
  TIPoint p[kLipPoints];
  std::copy(points, points + kLipPoints, p);
  mergeFacingInnerPoints(p);
  const TIPoint *lower = p + kLipOutlinePoints;
  if (f_QJ_ImgBase_CreateCurve(p, kLipOutlinePoints, upperCurve, kCurveStep, kLipCurvePoints) != 0 ||
      f_QJ_ImgBase_CreateCurve(lower, kLipOutlinePoints, lowerCurve, kCurveStep, kLipCurvePoints) != 0)
    return ERR_INVALID_PARAM;
  return 0;
}

void GetLipsMaskUD(unsigned char *upperMask, unsigned char *lowerMask, const int *rect, const TIPoint *upperCurve,
                   const TIPoint *lowerCurve, int upperCount, int lowerCount) {
  const int rw = rect[2], rh = rect[3];
  if (rw <= 0 || rh <= 0) return;
  struct Polygon {
    std::vector<int> xs, ys;
  } polys[2];
  const TIPoint *curves[2] = {upperCurve, lowerCurve};
  const int counts[2] = {upperCount, lowerCount};
  unsigned char *masks[2] = {upperMask, lowerMask};
  for (int l = 0; l < 2; ++l)
    for (int k = 0; k < counts[l]; ++k) {
      polys[l].xs.push_back(curves[l][k].x);
      polys[l].ys.push_back(curves[l][k].y);
    }
  for (int i = 0; i < rh; ++i)
    for (int j = 0; j < rw; ++j)
      for (int l = 0; l < 2; ++l)
        if (f_QJ_ImgBase_IsInnerPoint(polys[l].xs.data(), polys[l].ys.data(), counts[l], rect[0] + j, rect[1] + i))
          masks[l][int64_t{i} * rw + j] = 128;
}

int DoColorLipsMakeupUD(unsigned char *image, int64_t stride, const unsigned char *upperMask,
                        const unsigned char *lowerMask, const int *rect, const int *upperColor, const int *lowerColor,
                        int strength, int highlightStrength) {
  const int rw = rect[2], rh = rect[3];
  if (rw <= 0 || rh <= 0) return 0;
  const size_t bytes = static_cast<size_t>(rw) * rh * 4;
  std::vector<unsigned char> copy(bytes), mean(bytes), screen(kBlendTableSize);
  for (int i = 0; i < rh; ++i) {
    const unsigned char *from = image + (int64_t{rect[1]} + i) * stride + int64_t{rect[0]} * 4;
    unsigned char *to = copy.data() + static_cast<size_t>(i) * rw * 4;
    for (int j = 0; j < rw; ++j) {
      to[4 * j] = from[4 * j];
      to[4 * j + 1] = from[4 * j + 1];
      to[4 * j + 2] = from[4 * j + 2];
      to[4 * j + 3] = 255;
    }
  }
  const int rc = f_QJ_ImgBase_FastMeanFilter_FourChannel(copy.data(), rw, rh, rw * 4, mean.data(), kMeanRadius);
  if (rc != 0) return rc;
  // screen[t * 256 + v]: the screen blend of value v (base) with highlight t.
  for (int t = 0; t < 256; ++t)
    for (int v = 0; v < 256; ++v)
      screen[t * 256 + v] = static_cast<unsigned char>(std::clamp(f_QJ_ImgBase_PS_ModeFilterColor(v, t), 0, 255));
  const int s = strengthWeight(strength), hs = strengthWeight(highlightStrength);
  colourLip(image, stride, upperMask, mean.data(), rect, upperColor, s, hs, screen.data());
  colourLip(image, stride, lowerMask, mean.data(), rect, lowerColor, s, hs, screen.data());
  return 0;
}

int f_ColorLips(unsigned char *image, int width, int height, int64_t stride, const TIPoint *lipPoints,
                const int *upperColor, const int *lowerColor, int strength, int highlightStrength) {
  if (strengthWeight(strength) == 0) return 0;
  TIPoint upper[kLipCurvePoints], lower[kLipCurvePoints];
  if (PointChanged_BSpline(lipPoints, kLipPoints, upper, lower) != 0) return ERR_INVALID_PARAM;
  int64_t minX = upper[0].x, maxX = upper[0].x, minY = upper[0].y, maxY = upper[0].y;
  for (const TIPoint *curve : {upper, lower})
    for (int k = 0; k < kLipCurvePoints; ++k) {
      minX = std::min<int64_t>(minX, curve[k].x);
      maxX = std::max<int64_t>(maxX, curve[k].x);
      minY = std::min<int64_t>(minY, curve[k].y);
      maxY = std::max<int64_t>(maxY, curve[k].y);
    }
  // Curves' box plus the margin, cut at the image; the last column and row
  // of the image stay outside.
  const int64_t rx = std::min<int64_t>(minX <= kMargin ? 0 : minX - kMargin, width - 1);
  const int64_t ry = std::min<int64_t>(minY <= kMargin ? 0 : minY - kMargin, height - 1);
  const int64_t rw = std::min<int64_t>(maxX - minX + 2 * kMargin, width - 1 - rx);
  const int64_t rh = std::min<int64_t>(maxY - minY + 2 * kMargin, height - 1 - ry);
  const int rect[4] = {static_cast<int>(rx), static_cast<int>(ry), static_cast<int>(rw), static_cast<int>(rh)};
  if (rw <= 0 || rh <= 0) return 0;  // mouth outside the image: nothing to colour

  std::vector<unsigned char> upperMask(static_cast<size_t>(rw) * rh, 0), lowerMask(static_cast<size_t>(rw) * rh, 0);
  GetLipsMaskUD(upperMask.data(), lowerMask.data(), rect, upper, lower, kLipCurvePoints, kLipCurvePoints);
  // Both masks must blur before the image is touched; a failure of either
  // (out of memory included) is reported and the image stays as it was.
  int rc = f_QJ_ImgBase_ExpBlur_OneChannel(upperMask.data(), rect[2], rect[3], kMaskBlurRadius);
  if (rc == 0) rc = f_QJ_ImgBase_ExpBlur_OneChannel(lowerMask.data(), rect[2], rect[3], kMaskBlurRadius);
  if (rc != 0) return rc;
  // The blur (and, for a narrow opening, the merged inner line) carries each
  // lip's mask across the gap of an open mouth onto the teeth: the inner
  // mouth between the landmarks' own inner lines takes no colour. A closed
  // mouth has no inner mouth.
  if (mouthOpen(lipPoints)) clearInnerMouth(upperMask.data(), lowerMask.data(), rect, lipPoints);
  return DoColorLipsMakeupUD(image, stride, upperMask.data(), lowerMask.data(), rect, upperColor, lowerColor, strength,
                             highlightStrength);
}

}  // namespace zorv::makeup

extern "C" ZORV_API int f_QJ_Makeup_ColorLips(unsigned char *image, int width, int height, int stride, const int *face,
                                              const int *upperColor, const int *lowerColor, int strength,
                                              int highlightStrength) {
  namespace mk = zorv::makeup;
  if (mk::strengthWeight(strength) == 0) return 0;
  if (!zorv::bgraView(image, width, height, stride).valid() || !face || !upperColor || !lowerColor)
    return ERR_INVALID_PARAM;
  if (!mk::pointsInRange(face + 2 * mk::kFirstLipLandmark, mk::kLastLipLandmark - mk::kFirstLipLandmark + 1))
    return ERR_INVALID_PARAM;
  TIPoint points[mk::kLipPoints];
  mk::lipPointsOfFace(face, points);
  return zorv::guarded([&] {
    return mk::f_ColorLips(image, width, height, stride, points, upperColor, lowerColor, strength, highlightStrength);
  });
}
