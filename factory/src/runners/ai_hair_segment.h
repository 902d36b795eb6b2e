// Hair segmentation runner: the image becomes the hair mask.
#pragma once

#include "padding/letterbox.h"
#include "runners/model_runner.h"

namespace zorv::factory {

class AIHairSegment : public PlannedRunner<kHairSegmentSetup>, public LetterboxPadding {
 public:
  // The image becomes the hair mask (0..255 in bytes 0..2, alpha 255 where
  // written): the same checks and letterbox round trip as AIPhotoBase::Process.
  int Process(uint8_t *image, int width, int height, int stride);
  // The model on an image of exactly the model size: each pixel takes the
  // first of the four output floats of its position, v * scale + offset.
  // ERR_MODEL_PARAM for a null image, ERR_INVALID_PARAM for another size,
  // kModelRunFailed (image untouched) when the output is too small.
  int MNN_Process(uint8_t *image, int width, int height, int stride = 0);
};

}  // namespace zorv::factory
