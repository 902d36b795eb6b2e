// Face fixtures for the face-mesh tests: the neutral face template placed in
// an image, and the template's outer ring.
#pragma once

#include <cmath>
#include <vector>

#include "mesh_tables.h"

namespace zorv::test {

// The 101 neutral-face points scaled and moved: x * scale + dx, rounded.
inline std::vector<int> neutralFace(double scale = 1.0, int dx = 0, int dy = 0) {
  std::vector<int> pts(2 * zorv::facemesh::kLandmarkCount);
  for (int i = 0; i < zorv::facemesh::kLandmarkCount; ++i) {
    pts[2 * i] = static_cast<int>(std::lround(zorv::facemesh::kNeutralFace[i][0] * scale)) + dx;
    pts[2 * i + 1] = static_cast<int>(std::lround(zorv::facemesh::kNeutralFace[i][1] * scale)) + dy;
  }
  return pts;
}

// The neutral face followed by the regularised warp template's outer ring
// (109 points), scaled like neutralFace.
inline std::vector<int> neutralFaceWithRing(double scale = 1.0, int dx = 0, int dy = 0) {
  std::vector<int> pts = neutralFace(scale, dx, dy);
  for (const auto &p : zorv::facemesh::kWarpTemplateOuter) {
    pts.push_back(static_cast<int>(std::lround(p[0] * scale)) + dx);
    pts.push_back(static_cast<int>(std::lround(p[1] * scale)) + dy);
  }
  return pts;
}

}  // namespace zorv::test
