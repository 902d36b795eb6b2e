// Per-face model effects: neutral-grey flattening and its 3D relight,
// contour light, wrinkle removal, smile and double eyelids. Each aligns the
// face onto a fixed network patch, runs the network and blends the result
// back; the members of ZorvAI (zorv_ai.h) are the entry points. This header
// holds the fixed templates and the free pieces the members share.
#pragma once

#include "effects/face_patch.h"

namespace zorvai {

// Five-point templates (landmarks 95, 96, 98, 75, 81) of the face patches.
extern const PatchTemplate kNeutralGreyTemplate;   // 512 x 512
extern const PatchTemplate kWrinkleTemplate;       // 384 x 384
extern const PatchTemplate kContourLightTemplate;  // 384 x 384
extern const PatchTemplate kSmileTemplate;         // 512 x 512

// The eyelid patch and its three-point template: outer corner, upper lid,
// inner corner (x, y pairs).
inline constexpr int kEyelidPatchWidth = 384, kEyelidPatchHeight = 192;
extern const int kEyelidTemplate[6];

// Points of the wrinkle template (101 face landmarks, then the frame corners
// and edge midpoints) in a 1000 x 1000 reference face.
inline constexpr int kWrinkleTemplatePoints = 109;
// The template scaled into the 512 x 512 wrinkle map: each coordinate times
// 0.512, truncated. out holds 218 ints.
void ScaledWrinkleTemplate(int *out);
// The three wrinkle strengths, each held to 0..100, in the order the mesh
// blend weighs the map's red, green and blue: nasolabial folds, eye bags,
// eye-corner wrinkles.
void WrinkleMeshStrengths(int eyeBags, int nasolabialFolds, int eyeWrinkles, int *out);

// Neutral-grey restore weight of a skin-mask value: mask * 0.6, at most 128.
inline int NeutralGreyKeep(int maskValue) {
  const int k = static_cast<int>(maskValue * 0.6);
  return k < 128 ? k : 128;
}

}  // namespace zorvai

// The eyelid patch of one eye. eye and templ are three points (outer corner,
// upper lid, inner corner). Mode 0 samples the photo into the patch (nearest
// pixel; alpha not written); any other mode mixes the patch into the photo
// by the blue byte of map (a BGRA image in the patch's size and layout).
// Returns 0, or ERR_INVALID_PARAM with nothing written when the eye points
// are collinear (no map from the photo into the patch exists) or an argument
// is unusable.
int eyelidProcess(unsigned char *image, int width, int height, int stride, int *eye, unsigned char *patch,
                  int patchWidth, int patchHeight, int patchStride, int *templ, unsigned char *map, int mode);
