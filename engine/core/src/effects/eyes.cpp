// Big eyes and eye light. The warp samples a copy of the pixels it can reach
// (the eye box widened by the magnification), never the whole frame, so its
// cost and memory follow the eye, not the photo.
#include "effects/eyes.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "ZorvAI.h"
#include "effects/face_patch.h"
#include "entry_guard.h"
#include "guard.h"
#include "zorv_ai.h"
#include "zorv/guarded.h"

namespace zorvai {
namespace {

namespace guard = zorv::guard;

// Enlarges eyes by resampling an ellipse around each one, and brightens them by blending a lifting
// curve through a softened polygon mask; both write the photo in place. FaceEyeWarp copies the
// source pixels it can reach before writing, so samples read unwarped bytes, and then moves the
// contour points to match. BigEye and FaceEyeLightBoth apply these steps to two eyes in turn and
// stop at the first error. The ZorvAI members at the end forward to these functions, two of them
// only after checking initialized.
int64_t sq(int64_t v) { return v * v; }

// |p - q| in single precision, truncated (the squared distance is exact).
int eyeDistance(const int *pts, int p, int q) {
  // One operand is widened before each subtraction, so the difference cannot overflow an int.
  // Offsets of 3 and 4 give 25 here and a distance of 5.
  const int64_t d2 = sq(int64_t(pts[2 * p]) - pts[2 * q]) + sq(int64_t(pts[2 * p + 1]) - pts[2 * q + 1]);
  return static_cast<int>(std::sqrt(static_cast<float>(d2)));
}

// A half-open pixel range [lo, hi).
struct Span {
  int64_t lo, hi;
  // hi can fall below lo when the centre lies outside the photo; that counts as empty, not as a
  // negative length.
  bool empty() const { return hi <= lo; }
};

// The warp's box along one axis: from max(c - r, 0) up to c + r, or to the
// last pixel (excluded) when c + r lies beyond it.
Span warpSpan(int64_t c, int64_t r, int size) { return {std::max<int64_t>(c - r, 0), c + r < size ? c + r : size - 1}; }

// (v - c)^2 / r^2 for every v of the span: the squares as integers, scaled by
// 1 / r^2 in single precision.
void ellipseTerms(const Span &s, int64_t c, int64_t r, std::vector<float> &out) {
  // r must not be 0; FaceEyeWarp's minimum radii of 8 and 5 ensure that. With r = 10, a pixel 5
  // from the centre gets 25 / 100 = 0.25.
  const float inv = 1.0f / static_cast<float>(sq(r));
  // The span must not be empty: a negative length would turn into a huge size here.
  out.resize(static_cast<size_t>(s.hi - s.lo));
  for (int64_t v = s.lo; v < s.hi; ++v) out[static_cast<size_t>(v - s.lo)] = static_cast<float>(sq(v - c)) * inv;
}

// The pixels a warp sample can read along one axis: samples lie within
// r * max(1, |1 - K|) of the centre, and the bilinear cell adds one. The
// range holds the warp box, so it has two pixels or more when the box is
// not empty.
void sampleReach(int64_t c, int64_t r, float k, int size, int &lo, int &hi) {
  // The warp scale runs between 1 - k and 1. For r = 30, k = 0.1 reaches 30 + 2 = 32 pixels, while
  // k = -0.5, which shrinks the eye, reaches 45 + 2 = 47.
  const double reach = static_cast<double>(r) * std::max(1.0, std::fabs(1.0 - static_cast<double>(k))) + 2.0;
  // Clamped while still double, so a distant centre or a large reach cannot overflow the
  // conversion to int.
  lo = static_cast<int>(std::clamp(std::floor(static_cast<double>(c) - reach), 0.0, static_cast<double>(size - 1)));
  hi = static_cast<int>(std::clamp(std::ceil(static_cast<double>(c) + reach), 0.0, static_cast<double>(size - 1)));
}

// Bilinear sample with 14-bit weights of a position already held inside the
// photo; index clamps keep the cell inside the copied region.
inline void sample14(const RegionCopy &src, float sx, float sy, uint8_t *out) {
  // Stopping at x1 - 1 keeps the right neighbour inside the copy. On the last column the weight
  // becomes full instead: with width 100, sx = 99 gives ix = 98 and fx = 16384, which yields pixel
  // 99 exactly.
  const int ix = std::clamp(static_cast<int>(std::floor(sx)), src.r.x0, src.r.x1 - 1);
  const int iy = std::clamp(static_cast<int>(std::floor(sy)), src.r.y0, src.r.y1 - 1);
  const int fx = static_cast<int>((sx - static_cast<float>(ix)) * 16384.0f);
  const int fy = static_cast<int>((sy - static_cast<float>(iy)) * 16384.0f);
  const uint8_t *p = src.at(ix, iy), *q = src.at(ix, iy + 1);
  for (int c = 0; c < 3; ++c) {
    // The shift rounds negative differences down, but the result stays between the two bytes: from
    // 200 to 100 with fx = 4096 it is 200 - 25 = 175.
    const int top = p[c] + (((p[c + 4] - p[c]) * fx) >> 14);
    const int bottom = q[c] + (((q[c + 4] - q[c]) * fx) >> 14);
    out[c] = static_cast<uint8_t>(top + (((bottom - top) * fy) >> 14));
  }
}

constexpr uint8_t kEyeLightBase[256] = {
    0,   1,   2,   4,   5,   6,   7,   8,   10,  11,  12,  13,  14,  16,  17,  18,  19,  21,  22,  23,  24,  25,
    27,  28,  29,  30,  31,  33,  34,  35,  36,  37,  39,  40,  41,  42,  43,  44,  46,  47,  48,  49,  50,  52,
    53,  54,  55,  56,  58,  59,  60,  61,  62,  63,  65,  66,  67,  68,  69,  70,  72,  73,  74,  75,  76,  77,
    78,  80,  81,  82,  83,  84,  85,  86,  88,  89,  90,  91,  92,  93,  94,  95,  97,  98,  99,  100, 101, 102,
    103, 104, 105, 107, 108, 109, 110, 111, 112, 113, 114, 115, 116, 117, 118, 119, 121, 122, 123, 124, 125, 126,
    127, 128, 129, 130, 131, 132, 133, 134, 135, 136, 137, 138, 139, 140, 141, 142, 143, 144, 145, 146, 147, 148,
    149, 150, 151, 152, 153, 154, 155, 156, 157, 158, 159, 160, 161, 161, 162, 163, 164, 165, 166, 167, 168, 169,
    170, 171, 172, 173, 174, 174, 175, 176, 177, 178, 179, 180, 181, 182, 183, 183, 184, 185, 186, 187, 188, 189,
    190, 190, 191, 192, 193, 194, 195, 196, 197, 197, 198, 199, 200, 201, 202, 203, 203, 204, 205, 206, 207, 208,
    208, 209, 210, 211, 212, 213, 213, 214, 215, 216, 217, 218, 218, 219, 220, 221, 222, 223, 223, 224, 225, 226,
    227, 227, 228, 229, 230, 231, 232, 232, 233, 234, 235, 236, 236, 237, 238, 239, 240, 240, 241, 242, 243, 244,
    245, 245, 246, 247, 248, 249, 249, 250, 251, 252, 253, 253, 254, 255};

struct EyeLightTable {
  uint8_t v[256];
  EyeLightTable() {
    for (int i = 0; i < 256; ++i) {
      // Five quarters of the base value, capped before the narrowing: 100 becomes 125 and 204
      // reaches 255. Without the cap, 255 would give 318 and wrap to 62.
      const int raised = 5 * kEyeLightBase[i];
      v[i] = static_cast<uint8_t>(raised >= 1020 ? 255 : raised >> 2);
    }
  }
};

}  // namespace

const unsigned char *EyeLightCurve() {
  // Built on the first call, which C++ makes safe across threads; the returned pointer stays valid
  // afterwards and is not the caller's to free.
  static const EyeLightTable table;
  return table.v;
}

int FaceEyeWarp(unsigned char *image, int width, int height, int stride, const int *eye, int *points, int radius,
                int strength) {
  // Strength 0 succeeds before the arguments are checked, so even a null image returns 0 here.
  if (strength == 0) return 0;
  if (!SampledPhoto(image, width, height, stride) || !guard::pointsOk(eye, 4) ||
      (points != nullptr && !guard::pointsOk(points, kEyeContourPoints)))
    return ERR_INVALID_PARAM;
  // Eye: corner A, upper lid, corner B, lower lid.
  const int eyeWidth = eyeDistance(eye, 0, 2), eyeHeight = eyeDistance(eye, 1, 3);
  if (eyeWidth == 0) return 0;  // coincident corners: no eye to enlarge
  if (radius < 0) radius = eyeWidth / 2;
  // The centre takes x from the two corners but y from the two lids.
  const int64_t cx = (int64_t(eye[0]) + eye[4]) >> 1, cy = (int64_t(eye[3]) + eye[7]) >> 1;
  // An eye 60 wide and 20 high with the default radius of 30 gets rx = 40 and ry = 10 + 30 = 40.
  // The minimums keep both radii above zero for tiny eyes.
  const int64_t rx = std::max<int64_t>(2 * int64_t(eyeWidth) / 3, 8);
  const int64_t ry = std::max<int64_t>(eyeHeight / 2 + int64_t(radius), 5);
  const Span xs = warpSpan(cx, rx, width), ys = warpSpan(cy, ry, height);
  // Strength 50 gives k = 0.1. A negative strength makes k negative, so the eye shrinks.
  const float k = static_cast<float>(strength * 0.002);

  // The vectors and the copy are set up before the first pixel is written, so a failure there
  // leaves the photo and the points as they were.
  const int warped = zorv::guarded([&] {
    if (!xs.empty() && !ys.empty()) {
      std::vector<float> colTerm, rowTerm;
      ellipseTerms(xs, cx, rx, colTerm);
      ellipseTerms(ys, cy, ry, rowTerm);
      int sx0, sx1, sy0, sy1;
      sampleReach(cx, rx, k, width, sx0, sx1);
      sampleReach(cy, ry, k, height, sy0, sy1);
      const RegionCopy src(image, stride, PixelRect{sx0, sy0, sx1, sy1});
      const float maxX = static_cast<float>(width - 1), maxY = static_cast<float>(height - 1);
      const float fcx = static_cast<float>(cx), fcy = static_cast<float>(cy);
      for (int64_t y = ys.lo; y < ys.hi; ++y) {
        const float rowT = rowTerm[static_cast<size_t>(y - ys.lo)];
        uint8_t *row = image + static_cast<size_t>(y) * static_cast<size_t>(stride);
        const float dy = static_cast<float>(y - cy);
        for (int64_t x = xs.lo; x < xs.hi; ++x) {
          const float d = colTerm[static_cast<size_t>(x - xs.lo)] + rowT;
          if (!(d <= 1.0f)) continue;
          // At the rim d is 1 and the scale is 1, so the warp joins the untouched pixels without a
          // step. With rx = 40 and k = 0.1, a pixel 20 to the right of the centre has d = 0.25 and
          // scale 0.925, and reads from 18.5.
          const float scale = (1.0f - d) * (-k) + 1.0f;
          // Samples beyond the photo are held at its edge rather than
          // extrapolated from the border cell.
          const float sx = std::clamp(static_cast<float>(x - cx) * scale + fcx, 0.0f, maxX);
          const float sy = std::clamp(dy * scale + fcy, 0.0f, maxY);
          sample14(src, sx, sy, row + static_cast<size_t>(x) * 4);
        }
      }
    }
    return 0;
  });
  if (warped != 0) return warped;

  if (points != nullptr) {
    // The points are moved even when the warp box was empty, as long as they lie inside the
    // ellipse.
    const float invX = 1.0f / static_cast<float>(sq(rx)), invY = 1.0f / static_cast<float>(sq(ry));
    for (int i = 0; i < kEyeContourPoints; ++i) {
      const int64_t px = points[2 * i], py = points[2 * i + 1];
      const float d = static_cast<float>(sq(px - cx)) * invX + static_cast<float>(sq(py - cy)) * invY;
      if (!(d <= 1.0f)) continue;
      // The sign of k is opposite to the pixel loop: a pixel looks up where to read from, while a
      // point follows where the content goes. In the same example a point 20 from the centre moves
      // out to 21.5.
      const float scale = (1.0f - d) * k + 1.0f;
      const float nx = static_cast<float>(px - cx) * scale + static_cast<float>(cx);
      const float ny = static_cast<float>(py - cy) * scale + static_cast<float>(cy);
      points[2 * i] = static_cast<int>(std::clamp(nx, 0.0f, static_cast<float>(width - 1)));
      points[2 * i + 1] = static_cast<int>(std::clamp(ny, 0.0f, static_cast<float>(height - 1)));
    }
  }
  return 0;
}

int BigEye(unsigned char *image, int width, int height, int stride, const int *face, int s) {
  if (s == 0) return 0;
  if (!SampledPhoto(image, width, height, stride) || !guard::pointsOk(face, 101)) return ERR_INVALID_PARAM;
  auto dist = [&](int p, int q) {
    return std::sqrt(
        static_cast<float>(sq(int64_t(face[2 * p]) - face[2 * q]) + sq(int64_t(face[2 * p + 1]) - face[2 * q + 1])));
  };
  // Both eyes share half the larger corner distance as their radius, so widths 60 and 50 both use
  // 30. It only affects the vertical radius; the horizontal one still follows each eye's own
  // width.
  const int radius = static_cast<int>(std::max(dist(39, 45), dist(51, 57))) / 2;
  const int strength = guard::truncSat(s * 0.8);
  // Points 39, 42, 45 and 48 as x, y pairs, in the corner, lid, corner, lid order FaceEyeWarp
  // expects.
  const int eyeA[8] = {face[78], face[79], face[84], face[85], face[90], face[91], face[96], face[97]};
  const int eyeB[8] = {face[102], face[103], face[108], face[109], face[114], face[115], face[120], face[121]};
  // The second warp reads the photo as the first one left it, and if it fails the first eye stays
  // enlarged.
  const int r = FaceEyeWarp(image, width, height, stride, eyeA, nullptr, radius, strength);
  if (r != 0) return r;
  return FaceEyeWarp(image, width, height, stride, eyeB, nullptr, radius, strength);
}

int FaceEyeLight(unsigned char *image, int width, int height, int stride, const int *poly, int s) {
  if (s <= 0) return 0;
  if (!SampledPhoto(image, width, height, stride) || !guard::pointsOk(poly, kEyeContourPoints))
    return ERR_INVALID_PARAM;
  // The cap keeps ws at 128 or less, so the blend weight 128 - ws never goes negative.
  s = std::min(s, 100);
  // Points 0 and 6 serve as the eye corners. A distance of 40 gives l = 30, a box 60 pixels on a
  // side.
  const int64_t e = eyeDistance(poly, 0, 6), l = e * 3 / 4;
  const int64_t cx = (int64_t(poly[0]) + poly[12]) / 2, cy = (int64_t(poly[1]) + poly[13]) / 2;
  const int64_t x0 = std::min<int64_t>(cx > l ? cx - l : 0, width - 1);
  // Measured from the clipped x0, so near the left edge the box slides instead of shrinking: cx =
  // 10 with l = 30 covers 0 to 60.
  const int64_t x1 = std::min<int64_t>(std::max<int64_t>(x0 + 2 * l, 0), width - 1);
  const int64_t y0 = std::min<int64_t>(cy > l ? cy - l : 0, height - 1);
  const int64_t y1 = std::min<int64_t>(std::max<int64_t>(y0 + 2 * l, 0), height - 1);
  const int bw = static_cast<int>(x1 - x0), bh = static_cast<int>(y1 - y0);
  // Coincident corners, or a box pushed past the right or bottom edge, leave nothing to light and
  // count as success.
  if (bw <= 0 || bh <= 0) return 0;

  int xs[kEyeContourPoints], ys[kEyeContourPoints];
  for (int i = 0; i < kEyeContourPoints; ++i) {
    xs[i] = poly[2 * i];
    ys[i] = poly[2 * i + 1];
  }
  std::vector<uint8_t> inside, soft, toggles;
  if (int status = zorv::guarded([&] {
        inside.resize(static_cast<size_t>(bw) * static_cast<size_t>(bh));
        soft.resize(inside.size());
        toggles.resize(static_cast<size_t>(bw) + 1);
        return 0;
      }))
    return status;
  for (int y = 0; y < bh; ++y)
    FillPolygonRow(xs, ys, kEyeContourPoints, static_cast<int>(y0) + y, static_cast<int>(x0), bw,
                   &inside[static_cast<size_t>(y) * bw], toggles.data());
  // A box mean of radius 0 is the plane itself (the filter leaves its
  // output untouched then).
  const int softRadius = static_cast<int>(e / 4);
  // A corner distance of 40 softens with radius 10, and one below 4 takes the plain copy. Any
  // filter failure is reported as out of memory, before the photo is touched.
  if (softRadius > 0) {
    if (f_QJ_ImgBase_FastMeanFilter_OneChannel(inside.data(), bw, bh, soft.data(), softRadius) != 0)
      return ERR_OUT_OF_MEMORY;
  } else {
    // soft already has this size, so the assignment needs no new memory outside the guarded block.
    soft = inside;
  }

  const uint8_t *curve = EyeLightCurve();
  const int ws = s * 128 / 100;
  for (int y = 0; y < bh; ++y) {
    uint8_t *p = image + static_cast<size_t>(y0 + y) * static_cast<size_t>(stride) + static_cast<size_t>(x0) * 4;
    const uint8_t *d = soft.data() + static_cast<size_t>(y) * bw;
    for (int x = 0; x < bw; ++x, p += 4) {
      // Only saves work: a zero mask would give wd = 0 and return the same byte.
      if (d[x] == 0) continue;
      const int wd = d[x] * 128 / 255;
      for (int c = 0; c < 3; ++c) {
        const int v = p[c];
        // With d = 128 and s = 50 both weights are 64: a byte of 100 whose curve value is 145
        // becomes 122 here and 111 after the strength mix.
        const int lit = (curve[v] * wd + v * (128 - wd)) >> 7;
        p[c] = static_cast<uint8_t>((lit * ws + v * (128 - ws)) >> 7);
      }
    }
  }
  return 0;
}

int FaceEyeLightBoth(unsigned char *image, int width, int height, int stride, const int *face, int s) {
  if (s <= 0) return 0;
  // Checked before the offset is added, because a null face plus an offset would no longer compare
  // equal to null in FaceEyeLight.
  if (face == nullptr) return ERR_INVALID_PARAM;
  const int r = FaceEyeLight(image, width, height, stride, face + 2 * kEyeAFirst, s);
  if (r != 0) return r;
  return FaceEyeLight(image, width, height, stride, face + 2 * kEyeBFirst, s);
}

}  // namespace zorvai

// Works without initialized being set; eye is only read, while points is updated in place when
// given.
int ZorvAI::f_FaceEyeWarp(unsigned char *image, int width, int height, int stride, int *eye, int *points, int radius,
                          int strength) {
  return zorvai::FaceEyeWarp(image, width, height, stride, eye, points, radius, strength);
}

int ZorvAI::f_AIEffect_BigEye(unsigned char *image, int width, int height, int stride, int *face, int strength) {
  // Comes before the strength test, so an uninitialised engine reports an error even for strength
  // 0.
  if (!initialized) return zorvai::NotInitialised();
  return zorvai::BigEye(image, width, height, stride, face, strength);
}

int ZorvAI::f_FaceEyeLight(unsigned char *image, int width, int height, int stride, int *eyePolygon, int strength) {
  return zorvai::FaceEyeLight(image, width, height, stride, eyePolygon, strength);
}

int ZorvAI::f_AIEffect_FaceEyelight(unsigned char *image, int width, int height, int stride, int *face, int strength) {
  if (!initialized) return zorvai::NotInitialised();
  return zorvai::FaceEyeLightBoth(image, width, height, stride, face, strength);
}
