// Image-to-image runner: one BGRA image in, one image out, rewritten in place.
#pragma once

#include <string>

#include "padding/letterbox.h"
#include "runners/model_runner.h"

namespace zorv::factory {

class AIPhotoBase : public PlannedRunner<kPhotoBaseSetup>, public LetterboxPadding {
 public:
  // Runs the model on a packed image (stride = width x 4): an image of the
  // model size directly, any other through the letterbox. 0; ERR_INVALID_PARAM
  // (image untouched) for a null image, a side not greater than 0, another
  // stride, a side under 2 pixels or an aspect ratio the letterbox cannot fit
  // when the size is not the model's; a failed run's status, image untouched.
  int Process(uint8_t *image, int width, int height, int stride);
  // The model on an image of exactly the model size: RGB in, RGB out, alpha
  // 255 wherever a value was written. ERR_MODEL_PARAM for a null image,
  // ERR_INVALID_PARAM for another size, kModelRunFailed (image untouched)
  // when the model's output is too small for the image or the run fails.
  int MNN_Process(uint8_t *image, int width, int height, int stride = 0);
};

// Writes the model's RGB output into a packed BGRA image of `pixels` pixels:
// three floats per pixel for outLayout 0, four for outLayout 1 (the fourth
// skipped), each v * scale + offset clamped and truncated; alpha 255. Any
// other layout writes nothing. The output must hold the floats it reads.
void decodeImageOutput(const float *output, int outLayout, const Normalisation &norm, uint8_t *image, size_t pixels);
// Floats that decodeImageOutput reads for `pixels` pixels.
size_t imageOutputFloats(int outLayout, size_t pixels);

// Path helpers: the text after the last '/' or '\\'; that name without its
// last '.' and what follows; the text up to and including the last separator.
std::string getFileName(const std::string &path);
std::string getFileBaseName(const std::string &path);
std::string getFileDir(const std::string &path);

}  // namespace zorv::factory
