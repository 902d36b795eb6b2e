// Mesh-based face warps: the face and a second point set (a target shape, a
// template image's points) are meshed with the same triangles and every
// triangle pair is mapped onto each other, in mesh order, with one coverage
// map per call.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <vector>

#include "ZorvAI.h"
#include "face_mesh.h"
#include "guard.h"
#include "triangle_warp.h"
#include "zorv/simd_level.h"

namespace zorv::facemesh {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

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

PointF vertex(const Triangle &t, int v) { return v == 0 ? PointF{t.x1, t.y1} : v == 1 ? PointF{t.x2, t.y2} : PointF{t.x3, t.y3}; }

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

// Points first..last of pts re-placed from the template through the map of
// the template's anchors a, b, c onto pts' own anchors.
void refitFromTemplate(int *pts, const WarpTemplate &w, int a, int b, int c, int first, int last) {
  float m[6];
  fitAffine(m, pointOf(pts, a), pointOf(pts, b), pointOf(pts, c), w.p[a], w.p[b], w.p[c]);
  for (int i = first; i <= last; ++i) setRounded(pts, i, apply(m, w.p[i]));
}

void refitEyes(int *pts, const WarpTemplate &w) {
  refitFromTemplate(pts, w, 39, 42, 45, 39, 45);
  refitFromTemplate(pts, w, 39, 48, 45, 45, 50);
  refitFromTemplate(pts, w, 51, 54, 57, 51, 56);
  refitFromTemplate(pts, w, 51, 60, 57, 57, 62);
}

// Contour points first..last pulled half-way toward the template's contour
// placed through the anchors a, b, c.
void pullContour(int *pts, const WarpTemplate &w, int a, int b, int c, int first, int last) {
  float m[6];
  fitAffine(m, pointOf(pts, a), pointOf(pts, b), pointOf(pts, c), w.p[a], w.p[b], w.p[c]);
  for (int i = first; i <= last; ++i) {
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
  std::unique_ptr<uint8_t[]> band;  // not zero-filled: every byte is copied over
  SourceImage view;
  SelfSource(const uint8_t *image, int width, int height, int stride, const Coverage &coverage)
      : view{image, width, height, stride} {
    if (coverage.bytes().empty()) return;
    const size_t rowBytes = static_cast<size_t>(coverage.x1() - coverage.x0() + 1) * 4;
    const size_t rows = static_cast<size_t>(coverage.y1() - coverage.y0() + 1);
    band.reset(new uint8_t[rowBytes * rows]);
    for (size_t r = 0; r < rows; ++r)
      std::memcpy(band.get() + r * rowBytes,
                  image + (static_cast<int64_t>(coverage.y0()) + static_cast<int64_t>(r)) * stride +
                      4 * static_cast<int64_t>(coverage.x0()),
                  rowBytes);
    view.band = band.get();
    view.bandX0 = coverage.x0();
    view.bandY0 = coverage.y0();
    view.bandX1 = coverage.x1();
    view.bandY1 = coverage.y1();
  }
};

using guard::guarded;

int faceBeautyWarp(uint8_t *image, int width, int height, int stride, const int *face, int *target, int strength) {
  if (!zorv::bgraView(image, width, height, stride).valid(zorv::kMinSampledSide) || !guard::pointsOk(face, kLandmarkCount) ||
      !guard::pointsOk(target, kLandmarkCount))
    return ERR_INVALID_PARAM;
  strength = guard::clampStrength(strength);
  return guarded([&] {
    // The neutral face's eye centres and point 100 carried onto the face.
    float m[6];
    fitAffine(m, pointOf(face, 95), pointOf(face, 96), pointOf(face, 100), {419, 620}, {665, 617}, {551, 802});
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
  if (!zorv::bgraView(image, width, height, stride).valid(zorv::kMinSampledSide) || !guard::pointsOk(face, kLandmarkCount) ||
      !guard::pointsOk(target, kLandmarkCount))
    return ERR_INVALID_PARAM;
  strength = guard::clampStrength(strength);
  return guarded([&] {
    static const WarpTemplate w;
    int f[2 * kFacePointCount], g[2 * kFacePointCount];
    std::copy(face, face + 2 * kLandmarkCount, f);
    refitEyes(f, w);
    pullContour(f, w, 0, 4, 9, 0, 9);
    pullContour(f, w, 18, 14, 9, 9, 17);
    float a7[6];
    fitAffine(a7, pointOf(f, 0), pointOf(f, 18), pointOf(f, 9), w.p[0], w.p[18], w.p[9]);
    const float maxX = static_cast<float>(width - 1), maxY = static_cast<float>(height - 1);
    for (int i = kLandmarkCount; i < kFacePointCount; ++i) {
      const PointF q = apply(a7, w.p[i]);
      f[2 * i] = guard::truncCoord(std::clamp(q.x + 0.5f, 0.0f, maxX));
      f[2 * i + 1] = guard::truncCoord(std::clamp(q.y + 0.5f, 0.0f, maxY));
    }
    for (int i = 0; i < kLandmarkCount; ++i) {
      if (i >= 39 && i <= 62) {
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
  fitAffine(m, pointOf(face, 0), pointOf(face, 18), pointOf(face, 9), pointOf(templPoints, 0),
            pointOf(templPoints, 18), pointOf(templPoints, 9));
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
  if (!zorv::bgraView(image, width, height, stride).valid(zorv::kMinSampledSide) || !zorv::bgraView(templ, tw, th, ts).valid(zorv::kMinSampledSide) ||
      !guard::pointsOk(face, kLandmarkCount) || !guard::pointsOk(templPoints, kFacePointCount) || mode < 0 ||
      mode > 10)
    return ERR_INVALID_PARAM;
  strength = guard::clampStrength(strength);
  return guarded([&] {
    const std::vector<uint8_t> table = buildModeTable(mode);
    const SourceImage source{templ, tw, th, ts};
    return reface(width, height, face, templPoints, [&](const Triangle &dst, const Triangle &src, const float *m,
                                                        Coverage &coverage) {
      FaceMeshTriangleProcess(dst, image, width, height, stride, src, source, mode, m, strength, coverage,
                              table.data());
    });
  });
}

int reFaceWithMap(uint8_t *image, int width, int height, int stride, const uint8_t *layer, const uint8_t *map, int mw,
                  int mh, int ms, const int *face, const int *templPoints, const int *strengths) {
  if (!zorv::bgraView(image, width, height, stride).valid(zorv::kMinSampledSide) || layer == nullptr || !zorv::bgraView(map, mw, mh, ms).valid(zorv::kMinSampledSide) ||
      !guard::pointsOk(face, kLandmarkCount) || !guard::pointsOk(templPoints, kFacePointCount) ||
      strengths == nullptr)
    return ERR_INVALID_PARAM;
  const int s[3] = {guard::clampStrength(strengths[0]), guard::clampStrength(strengths[1]),
                    guard::clampStrength(strengths[2])};
  return guarded([&] {
    SourceImage source{map, mw, mh, ms};
    // Lets the vector blend pass over runs whose map cells are all black.
    const std::vector<int32_t> coloured =
        zorv::simd::atLeast(zorv::simd::Level::Avx2) ? CountColoured(source) : std::vector<int32_t>();
    if (!coloured.empty()) source.colouredCounts = coloured.data();
    return reface(width, height, face, templPoints, [&](const Triangle &dst, const Triangle &src, const float *m,
                                                        Coverage &coverage) {
      FaceMaskRGBReservedMeshTriangleProcess(dst, image, width, height, stride, layer, src, source, m, coverage, s);
    });
  });
}

}  // namespace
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
  return zorv::facemesh::reFaceWithMap(image, width, height, stride, layer, map, mapWidth, mapHeight, mapStride, face,
                                       templPoints, strengths);
}
}
