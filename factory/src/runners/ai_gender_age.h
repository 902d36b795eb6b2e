// Gender-age runner: gender class and age of a face image of the model size.
#pragma once

#include "runners/model_runner.h"
#include "padding/square_padding.h"

namespace zorv::factory {

// v rounded to the nearest integer, halves away from zero; NaN gives 0 and
// values beyond the int32 range its nearest end.
int32_t roundHalfAway(float v);

class AIGenderAge : public PlannedRunner<kGenderAgeSetup> {
 public:
  static constexpr const char *kGenderOutput = "model/gender_output/Sigmoid";
  static constexpr const char *kAgeOutput = "model/age_output/Relu";

  // result[0] = gender class, result[1] = age, both rounded from the model's
  // scores. ERR_INVALID_PARAM for a null image or result, a size other than
  // the model's or a stride below width x 4.
  int Process(const uint8_t *image, int width, int height, int stride, int32_t *result);
  int MNN_Process(const uint8_t *image, int width, int height, int stride, int32_t *result);

  void f_ImagePadding(const uint8_t *src, int width, int height, int stride, uint8_t *dst, int n) {
    squarePad(src, width, height, stride, dst, n);
  }
  void f_ImageRePadding(uint8_t *img, int width, int height, int stride, const uint8_t *square, int n) {
    squareRePad(img, width, height, stride, square, n);
  }
};

}  // namespace zorv::factory
