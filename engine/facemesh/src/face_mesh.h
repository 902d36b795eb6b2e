// The face mesh: 109 face points (101 landmarks + 8 outer points) extended to
// 135 points, covered by a fixed table of 234 triangles. Triangle k built from
// one point set corresponds to triangle k built from any other.
#pragma once

#include "mesh_tables.h"

namespace zorv::facemesh {

// Three vertices (x, y) of one mesh triangle, in pixel coordinates.
struct Triangle {
  float x1, y1, x2, y2, x3, y3;
};

// Fills extended[270] from points[218]: the 109 points unchanged, then the
// mirrored brow edges, two brow-end blends and the contour pushed outward.
void GetModifiedFacePoints(const int *points, int *extended);

// Writes the 234 triangles of the mesh over points[218] into mesh. Coincident
// vertices are separated by moving one of them one pixel to the right.
int f_QJ_Face_Base_GetTriangleFullFace(const int *points, Triangle *mesh);

}  // namespace zorv::facemesh
