#include "runners/ai_skin_seg.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>

#include "runners/image_model_run.h"

namespace zorv::factory {

namespace {

// ImageNet statistics, destination order R, G, B.
constexpr float kSkinMean[3] = {123.675f, 116.28f, 103.53f};
constexpr float kSkinNormal[3] = {0.01712f, 0.0175f, 0.01743f};

// skinProbability is, but for rounding, 255 / (1 + e^d) of the score
// difference d = notSkin - skin, which reaches the byte k at d = ln(255 / k -
// 1). The table holds the byte of each step of 1/2048 of d between kLowest
// and kHighest, except where such a threshold lies within kMargin of the step:
// the rounding of the formula's two exponentials, sum and quotient moves its
// value by less than 1e-4 (under 1e-4 of d away from the thresholds), so
// outside the margin the table gives the formula's byte. Steps near a
// threshold, differences below kLowest (where the formula rounds to 255 or
// not) and scores beyond +-kLargestScore take the formula itself; from
// kHighest up the byte is 0.
constexpr float kLowest = -12.f, kHighest = 6.f, kStepsPerUnit = 2048.f, kLargestScore = 80.f;
constexpr double kMargin = 5e-4;
constexpr size_t kSteps = static_cast<size_t>((kHighest - kLowest) * kStepsPerUnit);
constexpr uint8_t kByFormula = 255;  // no step of the table has the byte 255

struct ProbabilityTable {
  std::array<uint8_t, kSteps> bytes{};
  ProbabilityTable() {
    std::array<double, 256> threshold{};  // threshold[k], k = 1..254, falling with k; none at 255
    for (int k = 1; k < 255; ++k) threshold[static_cast<size_t>(k)] = std::log(255.0 / k - 1.0);
    threshold[255] = -HUGE_VAL;
    size_t above = 254;  // the thresholds 1..above lie at or above the step's upper end
    for (size_t i = 0; i < kSteps; ++i) {
      const double lo = kLowest + static_cast<double>(i) / kStepsPerUnit - kMargin;
      const double hi = kLowest + static_cast<double>(i + 1) / kStepsPerUnit + kMargin;
      while (above > 0 && threshold[above] < hi) --above;
      const bool near = threshold[above + 1] > lo;
      bytes[i] = near ? kByFormula : static_cast<uint8_t>(above);
    }
  }
};

uint8_t tableProbability(const ProbabilityTable &table, float notSkin, float skin) {
  if (!(std::fabs(notSkin) <= kLargestScore && std::fabs(skin) <= kLargestScore)) return skinProbability(notSkin, skin);
  const float d = notSkin - skin;
  if (d >= kHighest) return 0;
  if (d < kLowest) return skinProbability(notSkin, skin);
  const size_t step = std::min(static_cast<size_t>((d - kLowest) * kStepsPerUnit), kSteps - 1);
  const uint8_t byte = table.bytes[step];
  return byte != kByFormula ? byte : skinProbability(notSkin, skin);
}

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

void writeSkinProbabilities(const float *notSkin, const float *skin, size_t n, uint8_t *pixels) {
  static const ProbabilityTable table;
  for (size_t k = 0; k < n; ++k, pixels += 4)
    pixels[0] = pixels[1] = pixels[2] = tableProbability(table, notSkin[k], skin[k]);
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
  writeSkinProbabilities(p, p + n, n, working);
  return 0;
}

}  // namespace zorv::factory
