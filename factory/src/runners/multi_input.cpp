/*
 * Feeds one to three equally sized images to a model's named inputs, runs the session and decodes
 * the answer over the first image. That image is both input and target, so every check on the
 * output comes before the first byte is written. The runner must have been set up already, and it
 * keeps the host copy of the output between calls.
 */
#include "runners/multi_input.h"

#include <cstdio>
#include <memory>

namespace zorv::factory {

namespace {
constexpr const char *kInputNames[] = {"a_inputs", "b_inputs", "c_inputs"};
}

uint8_t multiInputByte(float v) {
  const double q = (static_cast<double>(v) + 1.0) * 127.5;
  // The negated test also sends NaN to 0, which a cast could not convert. A v of 0 gives 127.5 and
  // so 127; a v of 1 gives 255.
  if (!(q > 0.0)) return 0;
  if (q >= 255.0) return 255;
  return static_cast<uint8_t>(q);
}

int runMultiInput(ModelRunner &runner, const char *nullMessage, uint8_t *const *images, int count, int w, int h,
                  int stride) {
  if (!images || !images[0]) {
    std::printf("%s\n", nullMessage);
    return ERR_MODEL_PARAM;
  }
  // The upper limit of 3 is the length of kInputNames, which count indexes below.
  if (count < 1 || count > 3 || !zorv::bgraView(images[0], w, h, stride).valid()) return ERR_INVALID_PARAM;
  for (int k = 1; k < count; ++k)
    if (!images[k]) return ERR_INVALID_PARAM;
  inference::Interpreter *net = runner.interpreter.get();
  if (!net || !runner.session) return ERR_INVALID_PARAM;

  const auto inputs = net->getSessionInputAll(runner.session);
  std::unique_ptr<inference::image::ImageProcess> converter(createConverter(normalisationFor(runner.normKind)));
  if (!converter) return kModelRunFailed;
  for (int k = 0; k < count; ++k) {
    const auto it = inputs.find(kInputNames[k]);
    if (it == inputs.end() || throwIfConvertOutOfMemory(converter->convert(images[k], w, h, stride, it->second)) != 0)
      return kModelRunFailed;
  }
  throwIfRunOutOfMemory(net->runSession(runner.session));

  const inference::Tensor *out = net->getSessionOutput(runner.session, nullptr);
  if (!out) return kModelRunFailed;
  // The channels-last host copy is kept in the runner and written again by
  // the next run of the same shape.
  std::unique_ptr<inference::Tensor> &host = runner.keptOutput;
  // If the kept tensor cannot take the copy, a new one is made from this output and the copy is
  // tried once more.
  if (!host || host->getDimensionType() != inference::DimensionType::NHWC || !out->copyToHostTensor(host.get())) {
    host = std::make_unique<inference::Tensor>(out, inference::DimensionType::NHWC);
    if (!out->copyToHostTensor(host.get())) return kModelRunFailed;
  }
  const size_t pixels = size_t(w) * size_t(h);
  if (host->elementSize() < pixels * 3) return kModelRunFailed;
  const float *v = host->host();
  for (int y = 0; y < h; ++y) {
    // Image rows advance by stride, while v runs on without gaps, three floats per pixel. The
    // 64-bit product keeps large images from overflowing int.
    uint8_t *p = images[0] + int64_t{y} * stride;
    for (int x = 0; x < w; ++x, p += 4, v += 3) {
      p[2] = multiInputByte(v[0]);
      p[1] = multiInputByte(v[1]);
      p[0] = multiInputByte(v[2]);
      p[3] = 255;
    }
  }
  return 0;
}

}  // namespace zorv::factory
