/*
 * Gathers the main image and two others into one array for the shared multi-input run, with
 * Process checking arguments and session before it hands over to MNN_Process.
 */
#include "ai_mphoto_base.h"

#include "multi_input.h"

int AIMPhotoBase::MNN_Process(uint8_t *image, int width, int height, int stride, uint8_t **others) {
  uint8_t *images[3] = {image, others ? others[0] : nullptr, others ? others[1] : nullptr};
  return runMultiInput(*this, "AIMPhotoBase:MNN_Process:srcData is NULL!", images, 3, width, height, stride);
}

int AIMPhotoBase::Process(uint8_t *image, int width, int height, int stride, uint8_t **others) {
  // The row size is computed in 64 bits, so a large width cannot overflow the stride test.
  if (!image || !others || !others[0] || !others[1] || width != modelWidth || height != modelHeight ||
      width <= 0 || int64_t{stride} < int64_t{width} * 4 || !session)
    return ERR_INVALID_PARAM;
  return MNN_Process(image, width, height, stride, others);
}
