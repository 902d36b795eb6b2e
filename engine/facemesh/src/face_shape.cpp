// Face-shape morph: 23 shape values turned into 101 target landmark points in
// the frame of the neutral face template, as a linear blend of stored shapes
// and of four shapes computed from the source points.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <initializer_list>

#include "ZorvAI.h"
#include "guard.h"
#include "mesh_tables.h"

namespace zorv::facemesh {
namespace {

constexpr int kCoords = 2 * kLandmarkCount;
// Shape values are percentages of a stored shape; anything beyond ten times
// the stored shape is clamped so that the integer sums stay meaningful.
constexpr int kMaxShapeValue = 1000;

using PointSet = int[kCoords];

// First and last landmark of each eye, and its centre.
constexpr int kLeftEyeFirst = 39, kLeftEyeLast = 50, kLeftEyeCentre = 95;
constexpr int kRightEyeFirst = 51, kRightEyeLast = 62, kRightEyeCentre = 96;
// First and last landmark of the two brows.
constexpr int kBrowsFirst = 19, kBrowsLast = 38;
// The nose axis runs from point 97 toward point 99.
constexpr int kNoseAxisFrom = 97, kNoseAxisTo = 99;
constexpr int kNoPoint = -1;

void neutralFace(int *out) {
  for (int i = 0; i < kLandmarkCount; ++i) {
    out[2 * i] = kNeutralFace[i][0];
    out[2 * i + 1] = kNeutralFace[i][1];
  }
}

// Stored shape s (1..14): the neutral face moved by its offset runs.
void storedShape(int s, int *out) {
  neutralFace(out);
  for (int r = kShapeRunStart[s - 1]; r < kShapeRunStart[s]; ++r) {
    const ShapeOffsetRun &run = kShapeOffsetRuns[r];
    for (int i = run.first; i <= run.last; ++i) {
      out[2 * i] += run.dx;
      out[2 * i + 1] += run.dy;
    }
  }
}

// Each eye rotated about its centre by a * 0.3 degrees (outer corners down
// for positive a), with a single-precision sine and cosine.
void eyeTilt(const int *src, int a, int *w) {
  const float rad = static_cast<float>(a) * 3.14159265358979323846f / 180.0f;
  double limited = static_cast<double>(rad) * 0.3;
  if (limited > 20.0) limited = 20.0;
  const float th = static_cast<float>(limited);
  const float sn = std::sin(th), cs = std::cos(th);
  const int cxR = src[2 * kRightEyeCentre], cyR = src[2 * kRightEyeCentre + 1];
  for (int i = kRightEyeFirst; i <= kRightEyeLast; ++i) {
    const float dx = static_cast<float>(src[2 * i] - cxR), dy = static_cast<float>(src[2 * i + 1] - cyR);
    w[2 * i] = guard::truncCoord(static_cast<float>(cxR) + dx * cs - dy * sn);
    w[2 * i + 1] = guard::truncCoord(static_cast<float>(cyR) + dx * sn + dy * cs);
  }
  const int cxL = src[2 * kLeftEyeCentre], cyL = src[2 * kLeftEyeCentre + 1];
  for (int i = kLeftEyeFirst; i <= kLeftEyeLast; ++i) {
    const float dx = static_cast<float>(src[2 * i] - cxL), dy = static_cast<float>(src[2 * i + 1] - cyL);
    w[2 * i] = guard::truncCoord(static_cast<float>(cxL) + dx * cs + dy * sn);
    w[2 * i + 1] = guard::truncCoord(static_cast<float>(cyL) - dx * sn + dy * cs);
  }
}

// Points first..last (and the extra points, unless kNoPoint) shifted along
// the nose axis, from point 97 toward point 99, by half / 200 of its length.
void alongNoseAxis(const int *src, int half, int first, int last, int extra1, int extra2, int *w) {
  const float k = static_cast<float>(half) / 200.0f;
  const float ax = static_cast<float>(src[2 * kNoseAxisTo] - src[2 * kNoseAxisFrom]) * k;
  const float ay = static_cast<float>(src[2 * kNoseAxisTo + 1] - src[2 * kNoseAxisFrom + 1]) * k;
  auto shift = [&](int i) {
    w[2 * i] = guard::truncCoord(static_cast<float>(src[2 * i]) + ax);
    w[2 * i + 1] = guard::truncCoord(static_cast<float>(src[2 * i + 1]) + ay);
  };
  for (int i = first; i <= last; ++i) shift(i);
  if (extra1 != kNoPoint) shift(extra1);
  if (extra2 != kNoPoint) shift(extra2);
}

// Each brow point pulled toward the midpoint of its pair by about p16 / 4.
// A pair closer than one pixel has no direction and stays put.
void browSpacing(const int *src, int p16, int *w) {
  for (const BrowPair &pair : kBrowPairs) {
    const int ip = pair.point, iq = pair.partner;
    const int mx = (src[2 * ip] + src[2 * iq]) / 2, my = (src[2 * ip + 1] + src[2 * iq + 1]) / 2;
    const float ox = static_cast<float>(src[2 * ip] - mx), oy = static_cast<float>(src[2 * ip + 1] - my);
    const float len = std::sqrt(ox * ox + oy * oy);
    if (!(len >= 1.0f)) continue;
    const float f = 25.0f * static_cast<float>(p16) / len;
    for (int i : {ip, iq}) {
      for (int c = 0; c < 2; ++c) {
        const float v = static_cast<float>(src[2 * i + c]);
        const float m = static_cast<float>(c == 0 ? mx : my);
        w[2 * i + c] = guard::truncCoord((f * m + 100.0f * v - f * v) / 100.0f);
      }
    }
  }
}

// Selector 1 keeps the right eye (51..62, 96) of a shape neutral, 2 the left.
void applyEyeSelector(int selector, const int *neutral, int *w) {
  int first, last, centre;
  if (selector == 1) {
    first = kRightEyeFirst, last = kRightEyeLast, centre = kRightEyeCentre;
  } else if (selector == 2) {
    first = kLeftEyeFirst, last = kLeftEyeLast, centre = kLeftEyeCentre;
  } else {
    return;
  }
  for (int i = first; i <= last; ++i) {
    w[2 * i] = neutral[2 * i];
    w[2 * i + 1] = neutral[2 * i + 1];
  }
  w[2 * centre] = neutral[2 * centre];
  w[2 * centre + 1] = neutral[2 * centre + 1];
}

}  // namespace

int faceWarpPoint(const int *source, int *target, const int *params) {
  if (source == nullptr || target == nullptr || params == nullptr) return ERR_INVALID_PARAM;
  if (!guard::pointsOk(source, kLandmarkCount)) return ERR_INVALID_PARAM;
  int p[23];
  for (int i = 0; i < 23; ++i) p[i] = i < 18 ? std::clamp(params[i], -kMaxShapeValue, kMaxShapeValue) : params[i];
  const int a = p[4] / 2, e = p[14] / 2, b = p[15] / 2;

  PointSet t0, w[7];
  neutralFace(t0);
  storedShape(1, w[6]);
  storedShape(2, w[5]);
  storedShape(3, w[4]);
  for (int k = 0; k <= 3; ++k)
    for (int j = 0; j < kCoords; ++j) w[k][j] = source[j];
  eyeTilt(source, a, w[3]);
  alongNoseAxis(source, e, kLeftEyeFirst, kRightEyeLast, kLeftEyeCentre, kRightEyeCentre, w[2]);
  alongNoseAxis(source, b, kBrowsFirst, kBrowsLast, kNoPoint, kNoPoint, w[1]);
  browSpacing(source, p[16], w[0]);
  // Shape values 18..22 select which eye of the working shapes 6..2 stays
  // neutral.
  struct EyeSelector {
    int shape, value;
  };
  constexpr EyeSelector kEyeSelectors[] = {
      {.shape = 6, .value = 18}, {.shape = 5, .value = 19}, {.shape = 4, .value = 20},
      {.shape = 3, .value = 21}, {.shape = 2, .value = 22},
  };
  for (const EyeSelector &s : kEyeSelectors) applyEyeSelector(p[s.value], t0, w[s.shape]);

  // Weighted shapes: (weight, shape) with the stored shapes 4..14 built here.
  struct Term {
    int weight;
    const int *shape;
  };
  PointSet stored[kStoredShapeCount + 1];
  for (int s = 4; s <= kStoredShapeCount; ++s) storedShape(s, stored[s]);
  // clang-format off
  const Term terms[] = {
      {.weight = p[0], .shape = w[6]},          {.weight = p[1], .shape = w[5]},
      {.weight = p[2], .shape = w[4]},          {.weight = p[3], .shape = stored[4]},
      {.weight = p[5], .shape = stored[5]},     {.weight = p[6], .shape = stored[6]},
      {.weight = p[7], .shape = stored[7]},     {.weight = p[8], .shape = stored[8]},
      {.weight = p[9], .shape = stored[9]},     {.weight = p[10], .shape = stored[10]},
      {.weight = p[11], .shape = stored[11]},   {.weight = p[12], .shape = stored[12]},
      {.weight = p[13], .shape = stored[13]},   {.weight = p[17], .shape = stored[14]},
      {.weight = std::abs(a), .shape = w[3]},   {.weight = std::abs(e), .shape = w[2]},
      {.weight = std::abs(b), .shape = w[1]},   {.weight = std::abs(p[16]), .shape = w[0]},
  };
  // clang-format on
  for (int j = 0; j < kCoords; ++j) {
    int64_t sum = 0;
    for (const Term &t : terms) sum += static_cast<int64_t>(t.weight) * (t.shape[j] - t0[j]);
    target[j] = guard::truncCoord(static_cast<float>(sum) / 100.0f + static_cast<float>(t0[j]));
  }
  return 0;
}

}  // namespace zorv::facemesh

extern "C" ZORV_API int f_QJ_Makeup_FaceWarpPoint(const int *source, int *target, const int *params) {
  return zorv::facemesh::faceWarpPoint(source, target, params);
}
