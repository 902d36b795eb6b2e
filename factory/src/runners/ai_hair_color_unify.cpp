/*
 * Process fits the photograph and its mask into two n x n squares by the same steps, so their
 * pixels stay aligned, lets MNN_Process write the answer over the first square, and maps that
 * square back onto the caller's image.
 */
#include "runners/ai_hair_color_unify.h"

#include <vector>

#include "runners/multi_input.h"

namespace zorv::factory {

int AIHairColorUnify::MNN_Process(uint8_t *image, int width, int height, int stride, uint8_t *second) {
  uint8_t *images[2] = {image, second};
  return runMultiInput(*this, "AIHairColorUnify:MNN_Process:srcData is NULL!", images, 2, width, height, stride);
}

int AIHairColorUnify::Process(uint8_t *image, int width, int height, int stride, uint8_t *second) {
  if (!second || !zorv::bgraView(image, width, height, stride).valid()) return ERR_INVALID_PARAM;
  const int n = modelWidth;
  // One side n serves both directions of the squares, so a model with unequal sides is refused.
  if (!session || n <= 0 || modelHeight != n) return ERR_INVALID_PARAM;
  const size_t bytes = size_t(n) * size_t(n) * 4;
  std::vector<uint8_t> first(bytes), other(bytes);
  squarePad(image, width, height, stride, first.data(), n);
  squarePad(second, width, height, stride, other.data(), n);
  const int status = MNN_Process(first.data(), n, n, n * 4, other.data());
  // A failed run skips the way back, so the caller's image keeps its pixels.
  if (status == 0) squareRePad(image, width, height, stride, first.data(), n);
  return status;
}

}  // namespace zorv::factory
