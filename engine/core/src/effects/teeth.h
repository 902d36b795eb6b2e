// Teeth whitening and teeth beautifying: a mouth-aligned network patch
// blended into the photo inside the inner-lip outline, through a feathered
// mouth mask and a whitening tone curve. The members of ZorvAI (zorv_ai.h)
// are the entry points; this header holds the fixed mouth geometry.
#pragma once

#include "effects/face_patch.h"

namespace zorvai {

// Four-point mouth templates (points P100, P75, P81 and P75 + P81 - P100).
extern const PatchTemplate kTeethRestorationTemplate;  // 512 x 512
extern const PatchTemplate kTeethBeautyTemplate;       // 384 x 384

// The inner-lip opening |P89 - P93| and the mouth width |P75 - P81|.
struct MouthSize {
  float open, width;
};
MouthSize MouthOf(const int *face);

// The four alignment points of the mouth, (x, y) floats: P100, P75, P81 and
// P100 reflected through the middle of the mouth corners.
void MouthAlignPoints(const int *face, float *points);

// Landmarks of the inner-lip outline, in curve order.
inline constexpr int kMouthOutline[8] = {75, 88, 89, 90, 81, 92, 93, 94};
inline constexpr int kMouthCurvePoints = 48;

}  // namespace zorvai
