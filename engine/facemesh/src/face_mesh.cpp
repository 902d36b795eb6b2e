// Extension of the face points and the fixed triangulation over them.
#include "face_mesh.h"

namespace zorv::facemesh {

namespace {
// The contour point pushed one twentieth further from the midpoint of the
// point and its mirror partner on the jaw chain (division truncates).
inline int pushOut(int p, int partner) {
  const int mid = (p + partner) >> 1;
  return p + (p - mid) / 20;
}
}  // namespace

void GetModifiedFacePoints(const int *p, int *e) {
  for (int i = 0; i < 2 * kFacePointCount; ++i) e[i] = p[i];
  for (int c = 0; c < 2; ++c) {
    auto P = [&](int i) { return p[2 * i + c]; };
    auto E = [&](int i) -> int & { return e[2 * i + c]; };
    // First brow's lower edge mirrored through its upper edge, and back.
    E(109) = 2 * P(20) - P(28);
    E(110) = 2 * P(21) - P(27);
    E(111) = 2 * P(22) - P(26);
    E(112) = 2 * P(23) - P(25);
    E(113) = (P(29) + P(24) + 2 * P(24)) >> 2;
    E(114) = 2 * P(33) - P(35);
    E(115) = 2 * P(32) - P(36);
    E(116) = 2 * P(31) - P(37);
    E(117) = 2 * P(30) - P(38);
    E(118) = (P(24) + 3 * P(29)) >> 2;
    for (int i = 1; i <= 8; ++i) E(118 + i) = pushOut(P(i), P(18 - i));
    for (int i = 10; i <= 17; ++i) E(117 + i) = pushOut(P(i), P(18 - i));
  }
}

int f_QJ_Face_Base_GetTriangleFullFace(const int *points, Triangle *mesh) {
  int e[2 * kExtendedPointCount];
  GetModifiedFacePoints(points, e);
  for (int k = 0; k < kMeshTriangleCount; ++k) {
    const uint8_t *t = kMeshTriangles[k];
    float x1 = static_cast<float>(e[2 * t[0]]), y1 = static_cast<float>(e[2 * t[0] + 1]);
    float x2 = static_cast<float>(e[2 * t[1]]), y2 = static_cast<float>(e[2 * t[1] + 1]);
    float x3 = static_cast<float>(e[2 * t[2]]), y3 = static_cast<float>(e[2 * t[2] + 1]);
    if (x1 == x2 && y1 == y2) x2 += 1.0f;
    if (x1 == x3 && y1 == y3) x1 += 1.0f;
    if (x2 == x3 && y2 == y3) x3 += 1.0f;
    mesh[k] = Triangle{x1, y1, x2, y2, x3, y3};
  }
  return 0;
}

}  // namespace zorv::facemesh
