// Constant geometry shared by the face mesh, the face-shape morph and the
// mesh warps: the triangle table, the neutral face template and its stored
// shape offsets.
#pragma once

#include <cstdint>

namespace zorv::facemesh {

constexpr int kLandmarkCount = 101;       // points of one face record
constexpr int kFacePointCount = 109;      // landmarks + 8 outer points
constexpr int kExtendedPointCount = 135;  // face points + 26 derived points
constexpr int kMeshTriangleCount = 234;
constexpr int kStoredShapeCount = 14;  // shapes 1..14 (0 is the neutral face)

extern const uint8_t kMeshTriangles[kMeshTriangleCount][3];
extern const int16_t kNeutralFace[kLandmarkCount][2];

// Points first..last of a stored shape move by (dx, dy) from the neutral face.
struct ShapeOffsetRun {
  int16_t first, last, dx, dy;
};
extern const ShapeOffsetRun kShapeOffsetRuns[];
// Runs of shape s (1..14) are kShapeOffsetRuns[kShapeRunStart[s-1] .. kShapeRunStart[s]).
extern const uint16_t kShapeRunStart[kStoredShapeCount + 1];

// The regularised warp's template: the neutral face with eye centre 95 moved,
// and eight outer points around it (top left, left middle, bottom left, bottom
// middle, bottom right, right middle, top right, top middle).
extern const int16_t kWarpTemplateEye95[2];
extern const int16_t kWarpTemplateOuter[kFacePointCount - kLandmarkCount][2];

// Each brow point and its partner on the other brow.
struct BrowPair {
  uint8_t point, partner;
};
extern const BrowPair kBrowPairs[10];

}  // namespace zorv::facemesh
