/*
 * Both methods bring three images of one size and stride to runMultiInput as a single array, image
 * first and the two of others after it, with Process checking pointers, size, stride and session
 * beforehand.
 */
#include "runners/ai_mphoto_base.h"

#include "runners/multi_input.h"

namespace zorv::factory {

int AIMPhotoBase::MNN_Process(uint8_t *image, int width, int height, int stride, uint8_t **others) {
  // A null others becomes two null entries instead of being read through.
  uint8_t *images[3] = {image, others ? others[0] : nullptr, others ? others[1] : nullptr};
  return runMultiInput(*this, "AIMPhotoBase:MNN_Process:srcData is NULL!", images, 3, width, height, stride);
}

int AIMPhotoBase::Process(uint8_t *image, int width, int height, int stride, uint8_t **others) {
  if (!others || !others[0] || !others[1] || width != modelWidth || height != modelHeight ||
      !zorv::bgraView(image, width, height, stride).valid() || !session)
    return ERR_INVALID_PARAM;
  return MNN_Process(image, width, height, stride, others);
}

}  // namespace zorv::factory
