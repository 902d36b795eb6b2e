// What the model runners share: the model container reader, the session
// set-up that every runner but the skin runner follows (each runner's
// differences are one SetupPlan row), the release, and the checked run.
#pragma once

#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "ZorvFactory.h"
#include "ZorvInference.h"
#include "zorv/image_view.h"

namespace zorv::factory {

// The inference layer the runners call.
namespace inference = zorv::inference;

// Status of a model that could not be loaded, or of a failed inference run.
constexpr int kModelLoadFailed = -1;
constexpr int kModelRunFailed = -1;

// Bytes of text before the model size in a model container.
constexpr size_t kModelHeaderSize = 96;
// The engine's cache of compiled kernels, in the working directory.
constexpr const char *kModelCacheFile = ".mdat";
constexpr size_t kModelCacheKeySize = 128;
// Threads of every runner's session (the 3D LUT runner takes its argument).
constexpr int kSessionThreads = 4;

// Reads a model: a path whose extension (the text after the last '.', or the
// whole path without one) is exactly "MNN" or "mnn" is the engine's own
// model file; any other path is a container (96 header bytes, int32
// little-endian size N > 0, N model bytes). On failure prints
// "load centerface failed. [<path>]" and returns null.
inference::Interpreter *loadModelFile(const std::string &path);

// A run that could not get its memory is thrown on as std::bad_alloc, which
// the export boundary answers with ERR_OUT_OF_MEMORY (the caller's buffer
// untouched); any other run status is returned.
inline int throwIfRunOutOfMemory(int runStatus) {
  if (runStatus == inference::RUN_OUT_OF_MEMORY) throw std::bad_alloc();
  return runStatus;
}

// Runs a session: 0, or kModelRunFailed after printing the engine's code
// (out of memory: see throwIfRunOutOfMemory).
int runModelSession(inference::Interpreter *interpreter, inference::Session *session);

// The same for an image conversion's status.
inline int throwIfConvertOutOfMemory(int convertStatus) {
  if (convertStatus == inference::image::ImageProcess::kOutOfMemory) throw std::bad_alloc();
  return convertStatus;
}

// A host copy of a session output in its device layout, null when the
// output is missing; std::bad_alloc when the copy cannot be made.
std::unique_ptr<inference::Tensor> hostCopyOf(const inference::Tensor *device);

// The normalisation kinds a runner takes (its normKind argument).
enum class NormKind : int32_t {
  ZeroToOne = 0,      // bytes to 0..1
  MinusOneToOne = 1,  // bytes to about -1..1
};

// The input layouts a runner takes (its channelsFirst argument).
enum class InputLayout : int32_t {
  NotRead = -1,       // the runner's input follows its model or each image
  ChannelsLast = 0,   // {1,H,W,3}
  ChannelsFirst = 1,  // {1,3,H,W}
};

// Input normalisation and output decoding of a normKind: MinusOneToOne maps
// bytes to about -1..1 (mean 127.5, normal 1/127.5; output v * 127.5 +
// 127.5), any other value to 0..1 (mean 0, normal 1/255; output v * 255).
struct Normalisation {
  float mean, normal, scale, offset;
};
const Normalisation &normalisationFor(int normKind);

// A converter from BGRA pixels to an RGB tensor: bilinear, edge clamp,
// (byte - mean[c]) * normal[c] for c = R, G, B. The caller owns it.
// Never null: std::bad_alloc when the converter cannot be made.
inference::image::ImageProcess *createConverter(const float mean[3], const float normal[3]);
// The same with one mean and normal for the three channels.
inference::image::ImageProcess *createConverter(const Normalisation &norm);
// The scale matrix (model width / image width, model height / image height).
inference::image::Matrix scaleMatrix(int modelWidth, int modelHeight, int width, int height);

// One runner class's way through the session set-up.
struct SetupPlan {
  enum class Cache { None, SetBefore, SetAndUpdate };  // with back-end selector 3
  enum class Inputs {
    ByChannelsFirst,    // the single input, {1,3,H,W} or {1,H,W,3} by channelsFirst
    ChannelsFirst,      // the single input, {1,3,H,W}
    ChannelsFirstWH,    // the single input, {1,3,W,H}
    NamedChannelsLast,  // each named input, {1,H,W,3}
    None,               // resized per call by the runner
  };
  enum class Threads { Fixed, FromArgument };  // kSessionThreads, or the set-up's argument
  const char *nullPathMessage;
  const char *badArgsMessage;
  const char *failedFormat;  // printf format with one %d
  Cache cache;
  Inputs inputs;
  std::vector<const char *> inputNames = {};  // NamedChannelsLast only
  Threads threads = Threads::Fixed;
};

// The settings every runner stores: model input size, normalisation kind
// (see normalisationFor), back-end selector and output layout.
struct RunnerSettings {
  int32_t modelWidth = 0;
  int32_t modelHeight = 0;
  int32_t normKind = 0;
  int32_t forwardType = 0;
  int32_t outLayout = 0;
};

// Fields and life cycle of the runners that own their interpreter.
class ModelRunner : public RunnerSettings {
 public:
  std::unique_ptr<inference::Interpreter> interpreter;
  inference::Session *session = nullptr;
  // The host copy of the last run's first output, written again by the next
  // run of the same shape (see runImageModel).
  std::unique_ptr<inference::Tensor> keptOutput;

  // 0, or -1 when no interpreter could be created (the runner holds none).
  int LoadModel(std::string path);
  // Releases the interpreter and its session; sizes back to 0.
  void Unitialize();
  // Sets the sizes to 0 and releases nothing.
  void f_MNN_Unitialize();

 protected:
  // Initialize: a null path prints the plan's message and gives
  // ERR_MODEL_PARAM; any failure of setUp prints the failed-set-up line.
  int initialize(const SetupPlan &plan, const char *modelPath, int width, int height, int threads, int normKind,
                 int forwardType, int outLayout, int channelsFirst);
  // The set-up itself (f_MNN_Initialize): 0 or the status of the failed step;
  // a failure after loading leaves the runner without interpreter.
  int setUp(const SetupPlan &plan, const char *modelPath, int width, int height, int threads, int normKind,
            int forwardType, int outLayout, int channelsFirst);
  // Runs the session (see runModelSession).
  int runSession() { return runModelSession(interpreter.get(), session); }

 private:
  bool resizeInputs(const SetupPlan &plan, int channelsFirst);
  void release();
};

// The set-up of each runner class (setup_plans.cpp).
extern const SetupPlan kPhotoBaseSetup;
extern const SetupPlan kHairSegmentSetup;
extern const SetupPlan kGenderAgeSetup;
extern const SetupPlan kMPhotoBaseSetup;
extern const SetupPlan kHairColorUnifySetup;
extern const SetupPlan kSRBaseSetup;
extern const SetupPlan kAdp3dLutSetup;

// A runner class whose set-up follows one plan. channelsFirst is read only by
// the plans that resize the input by it (image-to-image and hair runners).
template <const SetupPlan &Plan>
class PlannedRunner : public ModelRunner {
 public:
  // Sets the runner up from a model file: 0, or a status with the runner left
  // empty (its sizes may stay).
  int Initialize(const char *modelPath, int width, int height, int threads, int normKind, int forwardType,
                 int outLayout, int channelsFirst = 0) {
    return initialize(Plan, modelPath, width, height, threads, normKind, forwardType, outLayout, channelsFirst);
  }
  int f_MNN_Initialize(const char *modelPath, int width, int height, int threads, int normKind, int forwardType,
                       int outLayout, int channelsFirst = 0) {
    return setUp(Plan, modelPath, width, height, threads, normKind, forwardType, outLayout, channelsFirst);
  }
};

}  // namespace zorv::factory
