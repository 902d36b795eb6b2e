/*
 * Runs a two-output model on a BGRA image and rounds the first value of each output to an integer.
 * Process admits images of exactly the model's size and hands them to MNN_Process, which converts
 * the pixels into the session's input, runs the session and then reads both outputs. The
 * interpreter and session must already exist, or the call returns ERR_INVALID_PARAM.
 */
#include "runners/ai_gender_age.h"

#include <cmath>
#include <cstdio>
#include <memory>

namespace zorv::factory {

int32_t roundHalfAway(float v) {
  // NaN fails both range comparisons below and would reach the integer cast, which is undefined
  // for it.
  if (std::isnan(v)) return 0;
  // A double holds INT32_MAX exactly, which a float cannot; 2.5 gives 3 and -2.5 gives -3.
  const double r = std::round(static_cast<double>(v));
  if (r <= static_cast<double>(INT32_MIN)) return INT32_MIN;
  if (r >= static_cast<double>(INT32_MAX)) return INT32_MAX;
  return static_cast<int32_t>(r);
}

namespace {

// The first value of a named output, or false when the output is missing or empty.
bool firstValue(inference::Interpreter *net, inference::Session *session, const char *name, float *value) {
  const inference::Tensor *out = net->getSessionOutput(session, name);
  if (!out) return false;
  std::unique_ptr<inference::Tensor> host = hostCopyOf(out);
  // An empty tensor has no element 0 to read.
  if (!host || host->elementSize() == 0) return false;
  *value = host->host()[0];
  return true;
}

}  // namespace

int AIGenderAge::MNN_Process(const uint8_t *image, int width, int height, int stride, int32_t *result) {
  if (!image) {
    std::printf("AIPhotoBase:MNN_Process:srcData is NULL!\n");
    return ERR_MODEL_PARAM;
  }
  if (!result || !zorv::bgraView(image, width, height, stride).valid()) return ERR_INVALID_PARAM;
  inference::Interpreter *net = interpreter.get();
  if (!net || !session) return ERR_INVALID_PARAM;
  inference::Tensor *input = net->getSessionInput(session, nullptr);
  std::unique_ptr<inference::image::ImageProcess> converter(createConverter(normalisationFor(normKind)));
  if (!input || !converter) return kModelRunFailed;
  // A direct caller may pass a size other than the model's, hence the scaling.
  converter->setMatrix(scaleMatrix(modelWidth, modelHeight, width, height));
  if (throwIfConvertOutOfMemory(converter->convert(image, width, height, stride, input)) != 0) return kModelRunFailed;
  throwIfRunOutOfMemory(net->runSession(session));

  float gender = 0.f, age = 0.f;
  if (!firstValue(net, session, kGenderOutput, &gender) || !firstValue(net, session, kAgeOutput, &age))
    return kModelRunFailed;
  // Written only after both outputs were read, so a failed call leaves result untouched; 0.5 gives
  // 1, 0.49 gives 0.
  result[0] = roundHalfAway(gender);
  result[1] = roundHalfAway(age);
  return 0;
}

int AIGenderAge::Process(const uint8_t *image, int width, int height, int stride, int32_t *result) {
  if (!result || width != modelWidth || height != modelHeight || !zorv::bgraView(image, width, height, stride).valid())
    return ERR_INVALID_PARAM;
  return MNN_Process(image, width, height, stride, result);
}

}  // namespace zorv::factory
