/*
 * Turns a model file into a ready session and supplies the shared helpers around a run. Set-up
 * goes one way: check the arguments, store the model size, load the interpreter, create its
 * session, resize the inputs, then record the remaining settings. The raw session pointer depends
 * on the owned interpreter, so both are dropped together, the pointer first. Failures come back as
 * status codes, except lack of memory in a run, a converter or a host copy, which is thrown as
 * std::bad_alloc.
 */
#include "runners/model_runner.h"

#include <cstdio>

namespace zorv::factory {

namespace {

// Model bytes are read in pieces, so that a size field larger than the file
// never makes the reader allocate that size.
constexpr size_t kReadChunk = size_t{1} << 20;

// unique_ptr calls its deleter only for a non-null pointer, so a failed fopen never reaches
// fclose.
struct FileCloser {
  void operator()(FILE *f) const { std::fclose(f); }
};

// The N model bytes of a container, or false.
bool readContainer(const std::string &path, std::vector<uint8_t> *model) {
  std::unique_ptr<FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
  if (!file) return false;
  uint8_t header[kModelHeaderSize + 4];
  if (std::fread(header, 1, sizeof header, file.get()) != sizeof header) return false;
  const uint8_t *n = header + kModelHeaderSize;
  // Shifting the bytes together gives the same value on any host byte order: 00 01 00 00 is 256. A
  // top byte of 0x80 or more turns negative and is refused below together with zero.
  const int32_t size = static_cast<int32_t>(static_cast<uint32_t>(n[0]) | static_cast<uint32_t>(n[1]) << 8 |
                                            static_cast<uint32_t>(n[2]) << 16 | static_cast<uint32_t>(n[3]) << 24);
  if (size <= 0) return false;
  const size_t total = static_cast<size_t>(size);
  // Counts on an empty vector at entry, since its size is the read position. For 2.5 MiB the
  // pieces are 1, 1 and 0.5 MiB. A short read fails at once and leaves a partial vector, which the
  // caller drops; bytes after the announced size are not read into it.
  while (model->size() < total) {
    const size_t have = model->size(), want = std::min(kReadChunk, total - have);
    model->resize(have + want);
    const size_t got = std::fread(model->data() + have, 1, want, file.get());
    if (got != want) return false;
  }
  return true;
}

bool isEngineModelFile(const std::string &path) {
  // The search covers the whole path, folders included: "v1.2/model" yields "2/model" and is
  // therefore read as a container.
  const size_t dot = path.rfind('.');
  const std::string ext = dot == std::string::npos ? path : path.substr(dot + 1);
  return ext == "MNN" || ext == "mnn";
}

}  // namespace

inference::Interpreter *loadModelFile(const std::string &path) {
  inference::Interpreter *net = nullptr;
  if (isEngineModelFile(path)) {
    net = inference::Interpreter::createFromFile(path.c_str());
  } else {
    std::vector<uint8_t> model;
    // An unreadable container leaves net null, so both routes share the one failure message below.
    if (readContainer(path, &model)) net = inference::Interpreter::createFromBuffer(model.data(), model.size());
  }
  if (!net) std::printf("load centerface failed. [%s]\n", path.c_str());
  return net;
}

int runModelSession(inference::Interpreter *interpreter, inference::Session *session) {
  if (!interpreter) return kModelRunFailed;
  // Out of memory leaves as an exception here, so the line printed below reports the other codes
  // only.
  const int code = throwIfRunOutOfMemory(interpreter->runSession(session));
  if (code == 0) return 0;
  std::printf("inference run error [%d] \n", code);
  return kModelRunFailed;
}

const Normalisation &normalisationFor(int normKind) {
  // Static storage keeps the returned reference valid after the call. Byte 255 becomes (255 -
  // 127.5) / 127.5 = 1, and the output side takes 1 back to 127.5 + 127.5 = 255.
  static const Normalisation kMinusOneToOne = {127.5f, 1.f / 127.5f, 127.5f, 127.5f};
  static const Normalisation kZeroToOne = {0.f, 1.f / 255.f, 255.f, 0.f};
  return normKind == static_cast<int>(NormKind::MinusOneToOne) ? kMinusOneToOne : kZeroToOne;
}

inference::image::ImageProcess *createConverter(const float mean[3], const float normal[3]) {
  inference::image::Config c;
  c.filterType = inference::image::Filter::BILINEAR;
  c.sourceFormat = inference::image::Format::BGRA;
  c.destFormat = inference::image::Format::RGB;
  c.wrap = inference::image::Wrap::CLAMP_TO_EDGE;
  for (int i = 0; i < 3; ++i) {
    c.mean[i] = mean[i];
    c.normal[i] = normal[i];
  }
  // The fourth entry subtracts 0 and multiplies by 1, so it changes nothing.
  c.mean[3] = 0.f;
  c.normal[3] = 1.f;
  // A valid configuration: create fails only for memory.
  inference::image::ImageProcess *converter = inference::image::ImageProcess::create(c);
  if (converter == nullptr) throw std::bad_alloc();
  return converter;
}

std::unique_ptr<inference::Tensor> hostCopyOf(const inference::Tensor *device) {
  if (device == nullptr) return nullptr;
  std::unique_ptr<inference::Tensor> host(inference::Tensor::createHostTensorFromDevice(device, true));
  if (!host) throw std::bad_alloc();  // with a device tensor, only memory fails
  return host;
}

inference::image::ImageProcess *createConverter(const Normalisation &norm) {
  const float mean[3] = {norm.mean, norm.mean, norm.mean};
  const float normal[3] = {norm.normal, norm.normal, norm.normal};
  return createConverter(mean, normal);
}

inference::image::Matrix scaleMatrix(int modelWidth, int modelHeight, int width, int height) {
  inference::image::Matrix m;
  m.reset();
  // A 512 x 512 model and a 1024 x 2048 image give the factors 0.5 and 0.25. The image sides must
  // not be 0, as they are the divisors.
  m.postScale(static_cast<float>(modelWidth) / static_cast<float>(width),
              static_cast<float>(modelHeight) / static_cast<float>(height));
  return m;
}

int ModelRunner::LoadModel(std::string path) {
  session = nullptr;
  keptOutput.reset();
  // The new model is loaded before reset frees the old one, so both exist for a moment. A failed
  // load still drops the old interpreter.
  interpreter.reset(loadModelFile(path));
  return interpreter ? 0 : kModelLoadFailed;
}

// Leaves the sizes alone, which is why they survive a set-up that fails after loading; Unitialize
// clears them as well.
void ModelRunner::release() {
  session = nullptr;
  keptOutput.reset();
  interpreter.reset();
}

void ModelRunner::Unitialize() {
  release();
  modelWidth = 0;
  modelHeight = 0;
}

void ModelRunner::f_MNN_Unitialize() {
  modelWidth = 0;
  modelHeight = 0;
}

int ModelRunner::initialize(const SetupPlan &plan, const char *modelPath, int width, int height, int threads, int norm,
                            int forward, int layout, int channelsFirst) {
  if (!modelPath) {
    std::printf("%s\n", plan.nullPathMessage);
    return ERR_MODEL_PARAM;
  }
  const int r = setUp(plan, modelPath, width, height, threads, norm, forward, layout, channelsFirst);
  // A refused size or thread count prints two lines: the plan's bad-arguments message from setUp,
  // then this one.
  if (r != 0) std::printf(plan.failedFormat, r);
  return r;
}

int ModelRunner::setUp(const SetupPlan &plan, const char *modelPath, int width, int height, int threads, int norm,
                       int forward, int layout, int channelsFirst) {
  // Checked before any member changes, so refused arguments leave a model loaded earlier in
  // working order.
  if (!modelPath || width <= 0 || height <= 0 || threads <= 0) {
    std::printf("%s\n", plan.badArgsMessage);
    return ERR_MODEL_PARAM;
  }
  // resizeInputs reads the size from these members, so they are stored before the session exists.
  modelWidth = width;
  modelHeight = height;
  if (LoadModel(modelPath) != 0) return kModelLoadFailed;

  const bool cache = forward == 3 && plan.cache != SetupPlan::Cache::None;
  // The cache file is named before createSession, while the update at the end waits until the
  // inputs have their final shapes.
  if (cache) interpreter->setCacheFile(kModelCacheFile, kModelCacheKeySize);
  inference::ScheduleConfig config;
  config.type = forward;
  // With a Fixed plan an argument of 8 still gives 4 threads, though an argument of 0 is refused
  // above either way.
  config.numThread = plan.threads == SetupPlan::Threads::FromArgument ? threads : kSessionThreads;
  session = interpreter->createSession(config);
  // The short circuit keeps resizeInputs from running without a session.
  if (!session || !resizeInputs(plan, channelsFirst)) {
    release();
    return ERR_MODEL_SESSION;
  }
  // Recorded only on success: after a failure these three still hold the values of the previous
  // set-up.
  normKind = norm;
  outLayout = layout;
  forwardType = forward;
  if (cache && plan.cache == SetupPlan::Cache::SetAndUpdate) interpreter->updateCacheFile(session, 0);
  return 0;
}

// Gives the inputs the model size; false when an input the plan names is
// missing from the model.
bool ModelRunner::resizeInputs(const SetupPlan &plan, int channelsFirst) {
  const int h = modelHeight, w = modelWidth;
  // Shapes are gathered first and applied later, so a missing input is found before any tensor has
  // been resized.
  std::vector<std::pair<inference::Tensor *, std::vector<int>>> resizes;
  switch (plan.inputs) {
    case SetupPlan::Inputs::None:
      return true;
    case SetupPlan::Inputs::ByChannelsFirst:
      resizes.push_back({interpreter->getSessionInput(session, nullptr),
                         channelsFirst ? std::vector<int>{1, 3, h, w} : std::vector<int>{1, h, w, 3}});
      break;
    case SetupPlan::Inputs::ChannelsFirst:
      resizes.push_back({interpreter->getSessionInput(session, nullptr), {1, 3, h, w}});
      break;
    case SetupPlan::Inputs::ChannelsFirstWH:
      resizes.push_back({interpreter->getSessionInput(session, nullptr), {1, 3, w, h}});
      break;
    case SetupPlan::Inputs::NamedChannelsLast: {
      auto all = interpreter->getSessionInputAll(session);
      for (const char *name : plan.inputNames) {
        auto it = all.find(name);
        // A name the model lacks is kept as a null tensor, which the check after the switch turns
        // into a failure.
        resizes.push_back({it == all.end() ? nullptr : it->second, {1, h, w, 3}});
      }
      break;
    }
  }
  for (const auto &r : resizes)
    if (!r.first) return false;
  for (const auto &r : resizes) interpreter->resizeTensor(r.first, r.second);
  // One call after all tensors have their shapes, so several named inputs cost a single session
  // resize.
  interpreter->resizeSession(session);
  return true;
}

}  // namespace zorv::factory
