/*
 * Process takes the image through the letterbox round trip, and MNN_Process, called from inside
 * it, runs the model on the model-sized pixels and overwrites them with a grey mask, keeping the
 * output tensor for the next call.
 */
#include "runners/ai_hair_segment.h"

#include <algorithm>

#include "runners/image_model_run.h"

namespace zorv::factory {

int AIHairSegment::Process(uint8_t *image, int width, int height, int stride) {
  return runLetterboxed(image, width, height, stride, modelWidth, modelHeight, true, letterboxWorking,
                        [&](uint8_t *pixels) { return MNN_Process(pixels, modelWidth, modelHeight); });
}

int AIHairSegment::MNN_Process(uint8_t *image, int width, int height, int /*stride*/) {
  // Pixel (i, j) reads float (i * modelWidth + j) * 4.
  const size_t pixels = static_cast<size_t>(std::max(width, 0)) * static_cast<size_t>(std::max(height, 0));
  std::unique_ptr<inference::Tensor> &output = keptOutput;
  // Asking for pixels * 4 floats here keeps the loop below, which moves v on by 4 for each pixel,
  // inside the output.
  const int r = runModelSizedImage(*this, "AIHairSegment", image, width, height, pixels * 4, &output);
  if (r != 0) return r;
  const Normalisation &norm = normalisationFor(normKind);
  const float *v = output->host();
  for (size_t k = 0; k < pixels; ++k, v += 4, image += 4) {
    const uint8_t q = outputByte(*v, norm);
    image[0] = image[1] = image[2] = q;
    image[3] = 255;
  }
  return 0;
}

}  // namespace zorv::factory
