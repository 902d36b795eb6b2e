// Skin and hair masks of a photo: a whole-photo segmentation refined per face
// on face-aligned network patches, the hole filling behind the "normal" skin
// mask, and the flood fill it uses. The engine's members forward here with
// its factory, tables and skin prior.
#pragma once

#include <cstdint>

#include "effects/effect_common.h"

namespace zorvai::fx {

// What the mask operations read of the engine.
struct MaskContext {
  void *factory;
  Tables tables;
  // 512 x 512 BGRA, 2048-byte rows; its blue byte weighs the per-face
  // results against the whole-photo one. Required by the skin masks.
  const uint8_t *skinPrior;
};

// Side and alignment template of the face patches: target positions (x, y)
// of landmarks 95, 96 (eye centres), 98 (nose), 75 and 81 (mouth corners).
struct FaceTemplate {
  int side;
  float points[10];
};
extern const FaceTemplate kSkinMaskTemplate;
extern const FaceTemplate kSkinMaskNormalTemplate;
extern const FaceTemplate kHairMaskTemplate;

// Skin mask into an output of maskWidth x maskHeight with 1 or 4 channels
// (maskStride / maskWidth). Returns the face detector's status, or
// ERR_INVALID_PARAM (bad arguments, channel count, failed segmentation).
int SkinMask(const MaskContext &c, const uint8_t *image, int width, int height, int stride, uint8_t *mask,
             int maskWidth, int maskHeight, int maskStride);

// Skin mask with each face's holes filled and softened, blurred, resampled
// bilinearly into a grey plane. inputMask (a width x height grey plane, or
// null to run the whole-photo network) is the whole-photo part.
int SkinMaskNormal(const MaskContext &c, const uint8_t *image, int width, int height, int stride,
                   const uint8_t *inputMask, uint8_t *mask, int maskWidth, int maskHeight, int maskStride);

// Hair mask: zero, with each face's hair patch result laid in.
int HairMask(const MaskContext &c, const uint8_t *image, int width, int height, int stride, uint8_t *mask,
             int maskWidth, int maskHeight, int maskStride);

// Fills the holes of a face mask patch (BGRA, value in B, G and R) and
// softens it.
void WholeFaceMask(uint8_t *patch, int width, int height, int stride);

// Two-valued form of a BGRA image (foreground where B + G + R >= 384) with
// what the border reaches removed: flag true keeps the foreground and its
// enclosed holes (255), flag false only the foreground that touches the
// border. Written into B, G and R; alpha is kept.
void FillHoles(uint8_t *image, int width, int height, int stride, bool flag);

// 4-connected flood fill of a grey plane (pixel (x, y) at y * stride + x)
// from the seed with value; an explicit stack, so any plane size is safe.
void FloodFill(int width, int height, int stride, uint8_t *plane, int seedX, int seedY, int value);

}  // namespace zorvai::fx
