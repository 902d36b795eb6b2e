/*
 * Loads a model and keeps one session with its tensors ready for use. Initialize loads the file,
 * stores the settings and ends in Init, which builds the session from them; ReadModel swaps in
 * another file and reuses the stored forward type. Both drop the old session before replacing the
 * interpreter it came from.
 */
#include "ai_skin_seg.h"

#include <cstdio>

namespace {

// ImageNet statistics, destination order R, G, B.
constexpr float kSkinMean[3] = {123.675f, 116.28f, 103.53f};
// Reciprocal deviations: for red, 0.229 * 255 = 58.4 and 1 / 58.4 = 0.01712.
constexpr float kSkinNormal[3] = {0.01712f, 0.0175f, 0.01743f};

}  // namespace

int AISkinSeg::Initialize(const char *modelPath, int width, int height, int /*threads*/, int norm, int forward,
                          int layout) {
  if (!modelPath) return ERR_MODEL_PARAM;
  if (LoadModel(modelPath) != 0) return kModelLoadFailed;
  // Set before Init, because the cache file has to be known when the session is created.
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

// A repeated call releases nothing, since session is null after the first.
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
  zinf::ScheduleConfig config;
  config.type = forwardType;
  config.numThread = kSessionThreads;
  session = interpreter->createSession(config);
  if (!session) return ERR_MODEL_SESSION;
  inputTensor = interpreter->getSessionInput(session, nullptr);
  outputTensor = interpreter->getSessionOutput(session, "output");
  // A missing tensor gives up the new session as well, so ready stays false.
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
  interpreter.reset(zinf::Interpreter::createFromFile(path.c_str()));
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
