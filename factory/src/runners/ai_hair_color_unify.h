// Hair-colour unification runner: a photograph and its hair mask in, one image out.
#pragma once

#include "runners/model_runner.h"
#include "padding/square_padding.h"

namespace zorv::factory {

class AIHairColorUnify : public PlannedRunner<kHairColorUnifySetup> {
 public:
  // Fits image and second (both width x height, rows of stride bytes) into
  // squares of the model size, runs the model and maps its answer back onto
  // image. The status of the run; ERR_INVALID_PARAM for null images, sizes
  // not above 0, a stride below width x 4 or a runner without session (image
  // untouched).
  int Process(uint8_t *image, int width, int height, int stride, uint8_t *second);
  // Both images of exactly width x height pixels, rows of stride bytes.
  int MNN_Process(uint8_t *image, int width, int height, int stride, uint8_t *second);

  void f_ImagePadding(const uint8_t *src, int width, int height, int stride, uint8_t *dst, int n) {
    squarePad(src, width, height, stride, dst, n);
  }
  void f_ImageRePadding(uint8_t *img, int width, int height, int stride, const uint8_t *square, int n) {
    squareRePad(img, width, height, stride, square, n);
  }
};

}  // namespace zorv::factory
