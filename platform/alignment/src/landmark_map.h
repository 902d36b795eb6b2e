// Carries dlib's 68 face landmarks over to the 101-point scheme of the face
// records.
#pragma once

namespace zorv::alignment {

struct Pt {
  float x, y;
};

// in: the 68 points of dlib's shape predictor (iBUG order: jaw 0-16, brows
// 17-21 and 22-26, nose 27-35, eyes 36-41 and 42-47, outer lips 48-59, inner
// lips 60-67). out: 101 points:
//   0-18 jaw, image-left temple to image-right temple, 9 the chin;
//   19-28 brow on the image's left: 19 outer end, 20-23 upper edge, 24 inner
//     end, 25-28 lower edge back outward; 29-38 the other brow: 29 inner end,
//     30-33 upper edge, 34 outer end, 35-38 lower edge back inward;
//   39-50 eye on the image's left: 39 outer corner, 42 top of the lid, 45 inner
//     corner, 48 bottom; 51-62 the other eye: 51 inner corner, 54 top, 57 outer
//     corner, 60 bottom;
//   63-74 nose outline: 63-65 left side of the bridge downward, 66 left wing,
//     67-70 nostril base, 71 right wing, 72-74 right side upward;
//   75-86 outer lips (75 and 81 the corners), 87-94 inner lips (89 and 93 the
//     inner top and bottom);
//   95, 96 the eye centres; 97 between the eyes; 98-100 down the nose axis.
// Points are then limited to the image (0..width-1, 0..height-1).
void mapLandmarks68To101(const Pt in[68], Pt out[101], int width, int height);

}  // namespace zorv::alignment
