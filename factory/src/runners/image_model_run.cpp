/*
 * Runs a model on one image and hands back its first output as a host tensor. runModelSizedImage
 * checks the image and its size, lets runImageModel convert, run and copy, then compares the
 * output with the number of floats the caller is going to decode. The caller owns the tensor and
 * passes the same pointer on later calls so that its memory can be reused. The image is only read
 * here.
 */
#include "runners/image_model_run.h"

#include <cstdio>

namespace zorv::factory {

int runImageModel(const ModelRunner &runner, const uint8_t *image, int width, int height,
                  std::unique_ptr<inference::Tensor> *output) {
  inference::Interpreter *net = runner.interpreter.get();
  if (!net || !runner.session) return ERR_MODEL_SESSION;
  inference::Tensor *input = net->getSessionInput(runner.session, nullptr);
  std::unique_ptr<inference::image::ImageProcess> converter(createConverter(normalisationFor(runner.normKind)));
  if (!input || !converter) return ERR_MODEL_SESSION;
  // Coming from runModelSizedImage the two sizes are equal, so the scale is 1 in both directions.
  converter->setMatrix(scaleMatrix(runner.modelWidth, runner.modelHeight, width, height));
  if (throwIfConvertOutOfMemory(converter->convert(image, width, height, 0, input)) != 0) {
    std::printf("model input does not take the image.\n");
    return kModelRunFailed;
  }
  const int r = runModelSession(net, runner.session);
  // A failed run returns before *output is touched, so it may still hold an earlier run's values;
  // read it only after a 0.
  if (r != 0) return r;
  const inference::Tensor *device = net->getSessionOutput(runner.session, nullptr);
  // A host copy kept from an earlier run with the same dims is written again
  // in place (copyToHostTensor refuses other dims and leaves it alone).
  if (device == nullptr || !*output || !device->copyToHostTensor(output->get())) *output = hostCopyOf(device);
  if (!*output) {
    std::printf("model output missing.\n");
    return kModelRunFailed;
  }
  return 0;
}

int runModelSizedImage(const ModelRunner &runner, const char *runnerName, const uint8_t *image, int width, int height,
                       size_t needed, std::unique_ptr<inference::Tensor> *output) {
  if (!image) {
    std::printf("%s:MNN_Process:srcData is NULL!\n", runnerName);
    return ERR_MODEL_PARAM;
  }
  if (width != runner.modelWidth || height != runner.modelHeight) return ERR_INVALID_PARAM;
  const int r = runImageModel(runner, image, width, height, output);
  if (r != 0) return r;
  if ((*output)->elementSize() >= needed) return 0;
  std::printf("%s:model output holds %zu values, %zu needed.\n", runnerName, (*output)->elementSize(), needed);
  // The short tensor is released, so *output is empty after this failure and the next run makes a
  // new host copy.
  output->reset();
  return kModelRunFailed;
}

}  // namespace zorv::factory
