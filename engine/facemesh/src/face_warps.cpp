// Mesh-based face warps: the face and a second point set (a target shape, a
// template image's points) are meshed with the same triangles and every
// triangle pair is mapped onto each other, in mesh order, with one coverage
// map per call.
#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "ZorvAI.h"
#include "face_mesh.h"
#include "guard.h"
#include "triangle_warp.h"
#include "zorv/guarded.h"
#include "zorv/simd_level.h"

namespace zorv::facemesh {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Landmarks that anchor the warps' affine fits.
constexpr int kJawStart = 0, kChin = 9, kJawEnd = 18;
constexpr int kEyeCentre1 = 95, kEyeCentre2 = 96, kPoint100 = 100;
// The eye landmarks (both eyes), which the regularised warp re-places from
// the template instead of moving them toward the target.
constexpr int kEyesFirst = 39, kEyesLast = 62;

struct PointF {
  float x, y;
};

// The map taking the sources s1, s2, s3 onto the targets t1, t2, t3, always
// computed afresh: when the sources are collinear no map exists and the
// six floats stay NaN, which the triangle operations refuse.
void fitAffine(float *m, PointF t1, PointF t2, PointF t3, PointF s1, PointF s2, PointF s3) {
  std::fill(m, m + 6, kNaN);
  f_QJ_ImgBase_ComputeImageAffineMatrix(m, t1.x, t1.y, t2.x, t2.y, t3.x, t3.y, s1.x, s1.y, s2.x, s2.y, s3.x, s3.y);
}

bool fitted(const float *m) { return std::isfinite(m[0]); }

PointF apply(const float *m, PointF p) { return {(m[0] * p.x + m[1] * p.y) + m[2], (m[3] * p.x + m[4] * p.y) + m[5]}; }

PointF pointOf(const int *pts, int i) { return {static_cast<float>(pts[2 * i]), static_cast<float>(pts[2 * i + 1])}; }

// A point rounded to whole pixels: v + 0.5 truncated toward zero.
void setRounded(int *pts, int i, PointF p) {
  pts[2 * i] = guard::truncCoord(p.x + 0.5f);
  pts[2 * i + 1] = guard::truncCoord(p.y + 0.5f);
}

PointF vertex(const Triangle &t, int v) {
  return v == 0 ? PointF{t.x1, t.y1} : v == 1 ? PointF{t.x2, t.y2} : PointF{t.x3, t.y3};
}

// The map of triangle `from` onto triangle `onto`.
void triangleMap(float *m, const Triangle &onto, const Triangle &from) {
  fitAffine(m, vertex(onto, 0), vertex(onto, 1), vertex(onto, 2), vertex(from, 0), vertex(from, 1), vertex(from, 2));
}

void neutralPoint(int i, int *out) {
  out[0] = kNeutralFace[i][0];
  out[1] = kNeutralFace[i][1];
}

// The regularised warp's template: the neutral face (with its own eye centre
// 95) followed by its eight outer points.
struct WarpTemplate {
  PointF p[kFacePointCount];
  WarpTemplate() {
    for (int i = 0; i < kLandmarkCount; ++i) p[i] = {float(kNeutralFace[i][0]), float(kNeutralFace[i][1])};
    p[95] = {float(kWarpTemplateEye95[0]), float(kWarpTemplateEye95[1])};
    for (int i = 0; i < kFacePointCount - kLandmarkCount; ++i)
      p[kLandmarkCount + i] = {float(kWarpTemplateOuter[i][0]), float(kWarpTemplateOuter[i][1])};
  }
};

// Points first..last placed from the template through the map of the
// template's three anchors onto the points' own anchors.
struct TemplateFit {
  int anchors[3];
  int first, last;
};

// Each eye lid by lid: the corners and a lid's middle carry that lid's points.
constexpr TemplateFit kEyeRefits[] = {
    {.anchors = {39, 42, 45}, .first = 39, .last = 45},
    {.anchors = {39, 48, 45}, .first = 45, .last = 50},
    {.anchors = {51, 54, 57}, .first = 51, .last = 56},
    {.anchors = {51, 60, 57}, .first = 57, .last = 62},
};

// The jaw in two halves, each through its end, the middle of its side and the
// chin.
constexpr TemplateFit kContourPulls[] = {
    {.anchors = {kJawStart, 4, kChin}, .first = kJawStart, .last = kChin},
    {.anchors = {kJawEnd, 14, kChin}, .first = kChin, .last = 17},
};

void fitTemplate(float *m, const int *pts, const WarpTemplate &w, const TemplateFit &fit) {
  const int a = fit.anchors[0], b = fit.anchors[1], c = fit.anchors[2];
  fitAffine(m, pointOf(pts, a), pointOf(pts, b), pointOf(pts, c), w.p[a], w.p[b], w.p[c]);
}

// The fit's points re-placed from the template.
void refitFromTemplate(int *pts, const WarpTemplate &w, const TemplateFit &fit) {
  float m[6];
  fitTemplate(m, pts, w, fit);
  for (int i = fit.first; i <= fit.last; ++i) setRounded(pts, i, apply(m, w.p[i]));
}

void refitEyes(int *pts, const WarpTemplate &w) {
  for (const TemplateFit &fit : kEyeRefits) refitFromTemplate(pts, w, fit);
}

// The fit's contour points pulled half-way toward the template's contour.
void pullContour(int *pts, const WarpTemplate &w, const TemplateFit &fit) {
  float m[6];
  fitTemplate(m, pts, w, fit);
  for (int i = fit.first; i <= fit.last; ++i) {
    const PointF q = apply(m, w.p[i]);
    pts[2 * i] = guard::truncCoord((static_cast<float>(pts[2 * i]) + (q.x + 0.5f)) * 0.5);
    pts[2 * i + 1] = guard::truncCoord((static_cast<float>(pts[2 * i + 1]) + (q.y + 0.5f)) * 0.5);
  }
}

struct MeshPair {
  Triangle src[kMeshTriangleCount], dst[kMeshTriangleCount];
  MeshPair(const int *srcPoints, const int *dstPoints) {
    f_QJ_Face_Base_GetTriangleFullFace(srcPoints, src);
    f_QJ_Face_Base_GetTriangleFullFace(dstPoints, dst);
  }
};

// The source of a warp that reads its own image: a copy of the coverage
// window, the only pixels the destination triangles can write; every other
// pixel is never written, so it is read from the image itself.
struct SelfSource {
  std::vector<uint8_t> band;
  SourceImage view;
  SelfSource(const uint8_t *image, int width, int height, int stride, const Coverage &coverage)
      : view{image, width, height, stride} {
    if (coverage.bytes().empty()) return;
    const size_t rowBytes = static_cast<size_t>(coverage.x1() - coverage.x0() + 1) * 4;
    const size_t rows = static_cast<size_t>(coverage.y1() - coverage.y0() + 1);
    band.reserve(rowBytes * rows);  // one allocation; the rows are appended, not zeroed first
    for (size_t r = 0; r < rows; ++r) {
      const uint8_t *from = image + (static_cast<int64_t>(coverage.y0()) + static_cast<int64_t>(r)) * stride +
                            4 * static_cast<int64_t>(coverage.x0());
      band.insert(band.end(), from, from + rowBytes);
    }
    view.band = band.data();
    view.bandX0 = coverage.x0();
    view.bandY0 = coverage.y0();
    view.bandX1 = coverage.x1();
    view.bandY1 = coverage.y1();
  }
};

int faceBeautyWarp(uint8_t *image, int width, int height, int stride, const int *face, int *target, int strength) {
  if (!zorv::bgraView(image, width, height, stride).valid(zorv::kMinSampledSide) ||
      !guard::pointsOk(face, kLandmarkCount) || !guard::pointsOk(target, kLandmarkCount))
    return ERR_INVALID_PARAM;
  strength = guard::clampStrength(strength);
  return zorv::guarded([&] {
    // The neutral face's eye centres and point 100 carried onto the face.
    float m[6];
    auto neutral = [](int i) { return PointF{float(kNeutralFace[i][0]), float(kNeutralFace[i][1])}; };
    fitAffine(m, pointOf(face, kEyeCentre1), pointOf(face, kEyeCentre2), pointOf(face, kPoint100), neutral(kEyeCentre1),
              neutral(kEyeCentre2), neutral(kPoint100));
    int src[2 * kFacePointCount], dst[2 * kFacePointCount];
    int maxX = 0, maxY = 0, minX = 10000, minY = 10000;
    for (int i = 0; i < kLandmarkCount; ++i) {
      maxX = std::max(maxX, face[2 * i]);
      maxY = std::max(maxY, face[2 * i + 1]);
      minX = std::min(minX, face[2 * i]);
      minY = std::min(minY, face[2 * i + 1]);
    }
    for (int i = 0; i < kLandmarkCount; ++i) {
      int t0[2];
      neutralPoint(i, t0);
      const PointF to = apply(m, pointOf(target, i)), from = apply(m, {float(t0[0]), float(t0[1])});
      const int64_t d[2] = {int64_t(guard::truncCoord(double(to.x) + 0.5)) - guard::truncCoord(double(from.x) + 0.5),
                            int64_t(guard::truncCoord(double(to.y) + 0.5)) - guard::truncCoord(double(from.y) + 0.5)};
      // A point on the image's first or last row or column (where the
      // detector holds the points of a face that runs off the image) stands
      // for a part of the face beyond it: it keeps its place across that
      // border, since moving it inward would fill the gap with the border
      // pixels stretched.
      const int last[2] = {width - 1, height - 1};
      for (int c = 0; c < 2; ++c) {
        src[2 * i + c] = face[2 * i + c];
        dst[2 * i + c] = guard::truncCoord(static_cast<double>(face[2 * i + c] + d[c] * strength / 100));
        if (face[2 * i + c] == 0 || face[2 * i + c] == last[c]) dst[2 * i + c] = face[2 * i + c];
      }
    }
    // A box a third of the face's extent around it; its border stays fixed.
    // Where the face runs off the image the box reaches past the edge rather
    // than being pulled inside it: held at the edge, its sides would pass
    // right beside the face points and fold the thin triangles between them
    // into a seam. The walks only ever write pixels inside the image.
    const int margin = std::max(std::abs(maxX - minX), std::abs(maxY - minY)) / 3;
    const int left = minX - margin, top = minY - margin, right = maxX + margin, bottom = maxY + margin;
    const int midX = left + ((right - left) >> 1), midY = top + ((bottom - top) >> 1);
    const int box[8][2] = {{left, top},     {left, midY},  {left, bottom}, {midX, bottom},
                           {right, bottom}, {right, midY}, {right, top},   {midX, top}};
    for (int i = 0; i < 8; ++i)
      for (int c = 0; c < 2; ++c) src[2 * (kLandmarkCount + i) + c] = dst[2 * (kLandmarkCount + i) + c] = box[i][c];

    const MeshPair mesh(src, dst);
    Coverage coverage = Coverage::over(mesh.dst, kMeshTriangleCount, width, height);
    const SelfSource copy(image, width, height, stride, coverage);
    for (int k = 0; k < kMeshTriangleCount; ++k)
      TriangleProcess(mesh.dst[k], image, width, height, stride, mesh.src[k], copy.view, 0, 100, coverage);
    std::copy(dst, dst + 2 * kLandmarkCount, target);
    return 0;
  });
}

int faceWarp(uint8_t *image, int width, int height, int stride, const int *face, const int *target, int strength,
             int *warped) {
  if (!zorv::bgraView(image, width, height, stride).valid(zorv::kMinSampledSide) ||
      !guard::pointsOk(face, kLandmarkCount) || !guard::pointsOk(target, kLandmarkCount))
    return ERR_INVALID_PARAM;
  strength = guard::clampStrength(strength);
  return zorv::guarded([&] {
    static const WarpTemplate w;
    int f[2 * kFacePointCount], g[2 * kFacePointCount];
    std::copy(face, face + 2 * kLandmarkCount, f);
    refitEyes(f, w);
    for (const TemplateFit &fit : kContourPulls) pullContour(f, w, fit);
    float a7[6];
    fitAffine(a7, pointOf(f, kJawStart), pointOf(f, kJawEnd), pointOf(f, kChin), w.p[kJawStart], w.p[kJawEnd],
              w.p[kChin]);
    const float maxX = static_cast<float>(width - 1), maxY = static_cast<float>(height - 1);
    for (int i = kLandmarkCount; i < kFacePointCount; ++i) {
      const PointF q = apply(a7, w.p[i]);
      f[2 * i] = guard::truncCoord(std::clamp(q.x + 0.5f, 0.0f, maxX));
      f[2 * i + 1] = guard::truncCoord(std::clamp(q.y + 0.5f, 0.0f, maxY));
    }
    for (int i = 0; i < kLandmarkCount; ++i) {
      if (i >= kEyesFirst && i <= kEyesLast) {
        g[2 * i] = f[2 * i];
        g[2 * i + 1] = f[2 * i + 1];
        continue;
      }
      const PointF to = apply(a7, pointOf(target, i)), from = apply(a7, w.p[i]);
      const int64_t dx = guard::truncCoord((to.x + 0.5f) - (from.x + 0.5f));
      const int64_t dy = guard::truncCoord((to.y + 0.5f) - (from.y + 0.5f));
      const float gx = static_cast<float>(f[2 * i]) + static_cast<float>(dx * strength) / 100.0f;
      const float gy = static_cast<float>(f[2 * i + 1]) + static_cast<float>(dy * strength) / 100.0f;
      g[2 * i] = guard::truncCoord(std::clamp(gx, 0.0f, maxX));
      g[2 * i + 1] = guard::truncCoord(std::clamp(gy, 0.0f, maxY));
    }
    refitEyes(g, w);
    std::copy(f + 2 * kLandmarkCount, f + 2 * kFacePointCount, g + 2 * kLandmarkCount);

    const MeshPair mesh(f, g);
    Coverage coverage = Coverage::over(mesh.dst, kMeshTriangleCount, width, height);
    const SelfSource copy(image, width, height, stride, coverage);
    for (int k = 0; k < kMeshTriangleCount; ++k) {
      float m[6];
      triangleMap(m, mesh.src[k], mesh.dst[k]);
      FaceMeshTriangleProcess(mesh.dst[k], image, width, height, stride, mesh.src[k], copy.view, m, 100, coverage);
    }
    if (warped != nullptr) std::copy(g, g + 2 * kLandmarkCount, warped);
    return 0;
  });
}

// Re-facing: the template's outer points carried onto the face through the
// jaw ends and the chin, both point sets meshed, and op(k, face triangle,
// template triangle, map from image into template, coverage) run per pair.
template <class Op>
int reface(int width, int height, const int *face, const int *templPoints, Op &&op) {
  float m[6];
  fitAffine(m, pointOf(face, kJawStart), pointOf(face, kJawEnd), pointOf(face, kChin), pointOf(templPoints, kJawStart),
            pointOf(templPoints, kJawEnd), pointOf(templPoints, kChin));
  if (!fitted(m)) return ERR_INVALID_PARAM;  // template jaw ends and chin collinear
  int e[2 * kFacePointCount];
  std::copy(face, face + 2 * kLandmarkCount, e);
  for (int i = kLandmarkCount; i < kFacePointCount; ++i) setRounded(e, i, apply(m, pointOf(templPoints, i)));
  const MeshPair mesh(templPoints, e);
  Coverage coverage = Coverage::over(mesh.dst, kMeshTriangleCount, width, height);
  for (int k = 0; k < kMeshTriangleCount; ++k) {
    float mk[6];
    triangleMap(mk, mesh.src[k], mesh.dst[k]);
    op(mesh.dst[k], mesh.src[k], mk, coverage);
  }
  return 0;
}

int reFace(uint8_t *image, int width, int height, int stride, const uint8_t *templ, int tw, int th, int ts,
           const int *face, const int *templPoints, int mode, int strength) {
  if (!zorv::bgraView(image, width, height, stride).valid(zorv::kMinSampledSide) ||
      !zorv::bgraView(templ, tw, th, ts).valid(zorv::kMinSampledSide) || !guard::pointsOk(face, kLandmarkCount) ||
      !guard::pointsOk(templPoints, kFacePointCount) || mode < 0 || mode > 10)
    return ERR_INVALID_PARAM;
  strength = guard::clampStrength(strength);
  return zorv::guarded([&] {
    const std::vector<uint8_t> table = buildModeTable(mode);
    const SourceImage source{templ, tw, th, ts};
    return reface(width, height, face, templPoints,
                  [&](const Triangle &dst, const Triangle &src, const float *m, Coverage &coverage) {
                    FaceMeshTriangleProcess(dst, image, width, height, stride, src, source, mode, m, strength, coverage,
                                            table.data());
                  });
  });
}

}  // namespace

int ReFaceWithMapFrom(uint8_t *image, int width, int height, int stride, const LayerSource &layer, const uint8_t *map,
                      int mw, int mh, int ms, const int *face, const int *templPoints, const int *strengths) {
  if (!zorv::bgraView(image, width, height, stride).valid(zorv::kMinSampledSide) ||
      (layer.pixels == nullptr && layer.fill == nullptr) ||
      !zorv::bgraView(map, mw, mh, ms).valid(zorv::kMinSampledSide) || !guard::pointsOk(face, kLandmarkCount) ||
      !guard::pointsOk(templPoints, kFacePointCount) || strengths == nullptr)
    return ERR_INVALID_PARAM;
  const int s[3] = {guard::clampStrength(strengths[0]), guard::clampStrength(strengths[1]),
                    guard::clampStrength(strengths[2])};
  return zorv::guarded([&] {
    SourceImage source{map, mw, mh, ms};
    // Lets the vector blend pass over runs whose map cells are all black.
    const std::vector<int32_t> coloured =
        zorv::simd::atLeast(zorv::simd::Level::Avx2) ? CountColoured(source) : std::vector<int32_t>();
    if (!coloured.empty()) source.colouredCounts = coloured.data();
    return reface(width, height, face, templPoints,
                  [&](const Triangle &dst, const Triangle &src, const float *m, Coverage &coverage) {
                    FaceMaskRGBReservedMeshTriangleProcess(dst, image, width, height, stride, layer, src, source, m,
                                                           coverage, s);
                  });
  });
}

}  // namespace zorv::facemesh

extern "C" {
ZORV_API int f_QJ_Makeup_FaceBeautyWarp(unsigned char *image, int width, int height, int stride, const int *face,
                                        int *target, int strength) {
  return zorv::facemesh::faceBeautyWarp(image, width, height, stride, face, target, strength);
}
ZORV_API int f_QJ_Makeup_FaceWarp(unsigned char *image, int width, int height, int stride, const int *face,
                                  const int *target, int strength, int *warped) {
  return zorv::facemesh::faceWarp(image, width, height, stride, face, target, strength, warped);
}
ZORV_API int f_QJ_Makeup_ReFace(unsigned char *image, int width, int height, int stride, const unsigned char *templ,
                                int templWidth, int templHeight, int templStride, const int *face,
                                const int *templPoints, int mode, int strength) {
  return zorv::facemesh::reFace(image, width, height, stride, templ, templWidth, templHeight, templStride, face,
                                templPoints, mode, strength);
}
ZORV_API int f_QJ_Makeup_ReFaceWithMap(unsigned char *image, int width, int height, int stride,
                                       const unsigned char *layer, const unsigned char *map, int mapWidth,
                                       int mapHeight, int mapStride, const int *face, const int *templPoints,
                                       const int *strengths) {
  zorv::facemesh::LayerSource source;
  source.pixels = layer;
  return zorv::facemesh::ReFaceWithMapFrom(image, width, height, stride, source, map, mapWidth, mapHeight, mapStride,
                                           face, templPoints, strengths);
}
}
