// Skin and hair masks of a photo (members of ZorvAI in masks.cpp): a
// whole-photo segmentation refined per face on face-aligned network patches,
// the hole filling behind the "normal" skin mask, and the flood fill it uses.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "ZorvFactory.h"
#include "effects/effect_common.h"

namespace zorvai::fx {

// The faces of a photo: a FaceInfoBuffer as the factory's search fills it and
// the search's status (no faces count when it failed); searched once a search
// has filled them.
struct PhotoFaces {
  std::vector<int> buffer = std::vector<int>(FaceInfoBuffer_Ints, 0);
  int status = 0;
  bool searched = false;
  int count() const;
  const int *record(int k) const { return buffer.data() + 1 + static_cast<size_t>(k) * FaceInfoRecord_Ints; }
};

// Searches the faces of a photo at any stride: the detector reads rows of
// width x 4 bytes, so a photo with other rows is searched as a tight copy.
PhotoFaces FindFaces(void *factory, uint8_t *image, int width, int height, int stride);

// Side and alignment template of the face patches: target positions (x, y)
// of landmarks 95, 96 (eye centres), 98 (nose), 75 and 81 (mouth corners).
struct FaceTemplate {
  int side;
  float points[10];
};
extern const FaceTemplate kSkinMaskTemplate;
extern const FaceTemplate kSkinMaskNormalTemplate;
extern const FaceTemplate kHairMaskTemplate;

// Writes the blue bytes of a processed side x side BGRA face patch back into
// a one-byte mask plane of the photo (rows planeStride apart): every photo
// pixel of the rectangle the patch covers whose patch position (imageToPatch)
// allows a bilinear sample takes the patch's bilinear blue, weighted by its
// bilinear alpha (a * 128 / 255; alpha below 1 leaves the byte). These are
// the blue bytes the general patch write-back would give. PatchBlueWriteBack
// visits only the pixels whose cell can reach non-zero alpha, rows split over
// threads; the reference visits every pixel of the rectangle, one thread.
void PatchBlueWriteBack(uint8_t *plane, int width, int height, size_t planeStride, const uint8_t *patch, int side,
                        const float *imageToPatch, const float *patchToImage);
void PatchBlueWriteBackReference(uint8_t *plane, int width, int height, size_t planeStride, const uint8_t *patch,
                                 int side, const float *imageToPatch, const float *patchToImage);

}  // namespace zorvai::fx
