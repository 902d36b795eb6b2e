// Skin and hair masks of a photo (members of ZorvAI in masks.cpp): a
// whole-photo segmentation refined per face on face-aligned network patches,
// the hole filling behind the "normal" skin mask, and the flood fill it uses.
#pragma once

#include <cstdint>

#include "effects/effect_common.h"

namespace zorvai::fx {

// Side and alignment template of the face patches: target positions (x, y)
// of landmarks 95, 96 (eye centres), 98 (nose), 75 and 81 (mouth corners).
struct FaceTemplate {
  int side;
  float points[10];
};
extern const FaceTemplate kSkinMaskTemplate;
extern const FaceTemplate kSkinMaskNormalTemplate;
extern const FaceTemplate kHairMaskTemplate;

}  // namespace zorvai::fx
