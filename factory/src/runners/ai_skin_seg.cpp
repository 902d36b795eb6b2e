#include "runners/ai_skin_seg.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "runners/image_model_run.h"

namespace zorv::factory {

namespace {

// ImageNet statistics, destination order R, G, B.
constexpr float kSkinMean[3] = {123.675f, 116.28f, 103.53f};
constexpr float kSkinNormal[3] = {0.01712f, 0.0175f, 0.01743f};

}  // namespace

int AISkinSeg::Initialize(const char *modelPath, int width, int height, int /*threads*/, int norm, int forward,
                          int layout) {
  if (!modelPath) return ERR_MODEL_PARAM;
  if (LoadModel(modelPath) != 0) return kModelLoadFailed;
  if (forward == 3) interpreter->setCacheFile(kModelCacheFile, kModelCacheKeySize);
  modelWidth = width;
  modelHeight = height;
  normKind = norm;
  forwardType = forward;
  outLayout = layout;
  return Init();
}

int AISkinSeg::LoadModel(std::string path) {
  dropSession();
  interpreter.reset(loadModelFile(path));
  return interpreter ? 0 : kModelLoadFailed;
}

void AISkinSeg::dropSession() {
  if (interpreter && session) interpreter->releaseSession(session);
  session = nullptr;
  inputTensor = nullptr;
  outputTensor = nullptr;
  ready = false;
}

int AISkinSeg::Init() {
  dropSession();
  if (!interpreter) return ERR_MODEL_SESSION;
  inference::ScheduleConfig config;
  config.type = forwardType;
  config.numThread = kSessionThreads;
  session = interpreter->createSession(config);
  if (!session) return ERR_MODEL_SESSION;
  inputTensor = interpreter->getSessionInput(session, nullptr);
  outputTensor = interpreter->getSessionOutput(session, "output");
  if (!inputTensor || !outputTensor) {
    dropSession();
    return ERR_MODEL_SESSION;
  }
  imageProcess.reset(createConverter(kSkinMean, kSkinNormal));
  hostOutput.reset();  // made again from this session's output on first use
  ready = true;
  return 0;
}

int AISkinSeg::ReadModel(const std::string &path, int /*flag*/) {
  dropSession();
  interpreter.reset(inference::Interpreter::createFromFile(path.c_str()));
  if (!interpreter) {
    std::printf("load model failed.\n");
    return kModelLoadFailed;
  }
  return Init();
}

void AISkinSeg::Unitialize() {
  if (interpreter) interpreter->releaseModel();
  dropSession();
}

uint8_t skinProbability(float notSkin, float skin) {
  float e0 = std::exp(notSkin), e1 = std::exp(skin);
  float num = e1 * 255.f, sum = e0 + e1;
  if (!std::isfinite(num) || !std::isfinite(sum) || !(sum > 0.f)) {
    // Overflow or underflow: the same ratio with both scores shifted so that
    // the larger is 0 (a NaN score stays NaN and gives 0 below).
    const float top = std::max(notSkin, skin);
    e0 = std::exp(notSkin - top);
    e1 = std::exp(skin - top);
    num = e1 * 255.f;
    sum = e0 + e1;
  }
  const float m = num / sum;
  if (!(m > 0.f)) return 0;
  if (m >= 255.f) return 255;
  return static_cast<uint8_t>(m);
}

int AISkinSeg::Process(uint8_t *image, int width, int height, int stride) {
  return Detect(image, width, height, stride);
}

int AISkinSeg::Detect(uint8_t *image, int width, int height, int stride) {
  if (!ready) {
    std::printf("model uninitialized. ");
    return ERR_INVALID_PARAM;
  }
  return runLetterboxed(image, width, height, stride, modelWidth, modelHeight, false, letterboxWorking,
                        [&](uint8_t *working) { return segment(working); });
}

// The model on the model-sized working image; its colour bytes become the
// mask.
int AISkinSeg::segment(uint8_t *working) {
  if (throwIfConvertOutOfMemory(imageProcess->convert(working, modelWidth, modelHeight, 0, inputTensor)) != 0) {
    std::printf("model input does not take the image.\n");
    return kModelRunFailed;
  }
  if (!hostOutput) hostOutput = std::make_shared<inference::Tensor>(outputTensor, outputTensor->getDimensionType());
  const int r = runModelSession(interpreter.get(), session);
  if (r != 0) return r;
  const size_t n = static_cast<size_t>(modelWidth) * static_cast<size_t>(modelHeight);
  if (!outputTensor->copyToHostTensor(hostOutput.get()) || hostOutput->elementSize() < 2 * n) {
    std::printf("model output does not hold two planes of %zu values.\n", n);
    return kModelRunFailed;
  }
  const float *p = hostOutput->host();
  for (size_t k = 0; k < n; ++k, working += 4) working[0] = working[1] = working[2] = skinProbability(p[k], p[n + k]);
  return 0;
}

}  // namespace zorv::factory
