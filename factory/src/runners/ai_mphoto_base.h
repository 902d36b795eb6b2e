// Three-input runner: three images in, one image out.
#pragma once

#include "runners/model_runner.h"
#include "padding/square_padding.h"

namespace zorv::factory {

class AIMPhotoBase : public PlannedRunner<kMPhotoBaseSetup> {
 public:
  // Runs the model on image and the two images of `others`, all of the model
  // size and of one stride, and writes its answer into image. ERR_INVALID_PARAM
  // for a null image, other size, a stride below width x 4 or no session.
  int Process(uint8_t *image, int width, int height, int stride, uint8_t **others);
  int MNN_Process(uint8_t *image, int width, int height, int stride, uint8_t **others);

  void f_ImagePadding(const uint8_t *src, int width, int height, int stride, uint8_t *dst, int n) {
    squarePad(src, width, height, stride, dst, n);
  }
  void f_ImageRePadding(uint8_t *img, int width, int height, int stride, const uint8_t *square, int n) {
    squareRePad(img, width, height, stride, square, n);
  }
};

}  // namespace zorv::factory
