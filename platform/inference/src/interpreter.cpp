// Interpreters and sessions over OpenCV's dnn module.
#include <opencv2/core.hpp>
#include <opencv2/dnn.hpp>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <new>

#include "ZorvInference.h"
#include "onnx_graph.h"
#include "tensor_layout.h"
#include "zorv/guarded.h"

namespace zorv::inference {

class Session {
 public:
  cv::dnn::Net net;
  ScheduleConfig config;
  std::vector<std::string> inputNames, outputNames;
  std::vector<std::unique_ptr<Tensor>> inputs, outputs;
  std::vector<std::vector<int>> declared;   // input shapes as the model declares them
  std::vector<std::vector<int>> shapesFor;  // input shapes of the current output shapes
  // The outputs of the last run. They are kept from run to run, so that a run
  // of the same shapes writes into memory it has written before instead of
  // fresh blocks; the output tensors read them in place. `viewed` holds the
  // blocks the tensors point at, so that a run that gives an output a new
  // shape, or fails half-way, never leaves a tensor on freed memory.
  std::vector<cv::Mat> outMats, viewed;
};

struct Interpreter::Impl {
  std::vector<uint8_t> model;
  bool modelReleased = false;
  onnx::Graph graph;
  std::string modelKey;
  std::string cacheFile;
  size_t cacheKeySize = 0;
  bool cacheLoaded = false;
  std::vector<std::unique_ptr<Session>> sessions;

  bool owns(const Session *s) const {
    return s && std::any_of(sessions.begin(), sessions.end(), [s](const auto &p) { return p.get() == s; });
  }
};

namespace {

constexpr char kCacheMagic[8] = {'Z', 'I', 'N', 'F', 'C', 'A', 'C', 'H'};

// FNV-1a over the model bytes: identifies the model in the cache file.
std::string digest(const std::vector<uint8_t> &bytes) {
  uint64_t h = 1469598103934665603ull;
  for (uint8_t b : bytes) h = (h ^ b) * 1099511628211ull;
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(h));
  return text;
}

// The cache key: the model digest and the back-end type, padded with zeros.
std::string cacheKey(const std::string &modelKey, int type, size_t keySize) {
  std::string key = modelKey + ":" + std::to_string(type);
  key.resize(keySize, '\0');
  return key;
}

std::vector<int> toShape(const std::vector<int64_t> &dims) {
  std::vector<int> shape;
  for (int64_t d : dims) shape.push_back(d > 0 ? static_cast<int>(d) : 1);
  return shape;
}

// Feeds the current inputs to the network and returns its outputs. Memory
// that runs out (ours, or OpenCV's own) is told apart from a failing network.
int forward(Session &s, std::vector<cv::Mat> *outs) {
  try {
    for (size_t i = 0; i < s.inputs.size(); ++i) {
      Tensor &t = *s.inputs[i];
      if (TensorAccess::outOfMemory(t)) return RUN_OUT_OF_MEMORY;
      if (t.shape().empty() || t.elementSize() == 0) return RUN_SHAPE_ERROR;
      cv::Mat blob(t.dimensions(), t.shape().data(), CV_32F, t.host());
      s.net.setInput(blob, s.inputNames[i]);
    }
    s.net.forward(*outs, s.outputNames);
  } catch (const std::bad_alloc &) {
    return RUN_OUT_OF_MEMORY;
  } catch (const cv::Exception &e) {
    return e.code == cv::Error::StsNoMem ? RUN_OUT_OF_MEMORY : RUN_ENGINE_ERROR;
  } catch (...) {
    return RUN_ENGINE_ERROR;
  }
  return outs->size() == s.outputs.size() ? RUN_OK : RUN_ENGINE_ERROR;
}

std::vector<int> shapeOf(const cv::Mat &m) { return std::vector<int>(m.size.p, m.size.p + m.dims); }

std::vector<std::vector<int>> inputShapes(const Session &s) {
  std::vector<std::vector<int>> shapes;
  for (const auto &t : s.inputs) shapes.push_back(t->shape());
  return shapes;
}

void setPending(Session &s, bool pending);

// The shape pass: every output shape from the current input shapes. With the
// declared input shapes the network's own shape inference is exact; for any
// other shape (dynamic dimensions resolved) it is not reliable, so the network
// runs once on the current inputs. An output whose shape cannot be found gets
// the shape {0} (no values) until a run fills it.
void inferShapes(void *session) {
  Session &s = *static_cast<Session *>(session);
  setPending(s, false);
  std::vector<std::vector<int>> shapes(s.outputs.size());
  if (s.shapesFor == s.declared) {
    std::vector<cv::dnn::MatShape> inShapes(s.shapesFor.begin(), s.shapesFor.end());
    for (size_t i = 0; i < s.outputs.size(); ++i) {
      try {
        std::vector<cv::dnn::MatShape> in, out;
        s.net.getLayerShapes(inShapes, s.net.getLayerId(s.outputNames[i]), in, out);
        if (!out.empty()) shapes[i].assign(out[0].begin(), out[0].end());
      } catch (...) {
        shapes[i].clear();
      }
    }
  } else {
    std::vector<cv::Mat> outs;
    if (forward(s, &outs) == RUN_OK)
      for (size_t i = 0; i < outs.size(); ++i) shapes[i] = shapeOf(outs[i]);
  }
  for (size_t i = 0; i < s.outputs.size(); ++i) {
    auto &shape = shapes[i];
    if (shape.empty() || !Tensor::fits(shape, s.outputs[i]->getDimensionType())) shape = {0};
    if (shape != s.outputs[i]->shape()) s.outputs[i]->reshape(shape);
  }
}

void setPending(Session &s, bool pending) {
  for (auto &t : s.outputs) TensorAccess::setPending(*t, pending ? &s : nullptr, pending ? inferShapes : nullptr);
}

// After a change of input shapes, the output shapes are recomputed when first
// looked at, unless a run fills them before.
void inputsChanged(Session &s) {
  auto now = inputShapes(s);
  if (now == s.shapesFor) return;
  s.shapesFor = std::move(now);
  setPending(s, true);
}

Tensor *findTensor(const std::vector<std::string> &names, const std::vector<std::unique_ptr<Tensor>> &tensors,
                   const char *name) {
  if (tensors.empty()) return nullptr;
  if (!name) return tensors.front().get();
  for (size_t i = 0; i < names.size(); ++i)
    if (names[i] == name) return tensors[i].get();
  return nullptr;
}

std::map<std::string, Tensor *> allTensors(const std::vector<std::string> &names,
                                           const std::vector<std::unique_ptr<Tensor>> &tensors) {
  std::map<std::string, Tensor *> all;
  for (size_t i = 0; i < names.size(); ++i) all[names[i]] = tensors[i].get();
  return all;
}

}  // namespace

Interpreter::Interpreter(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Interpreter::~Interpreter() = default;

Interpreter *Interpreter::createFromBuffer(const void *data, size_t size) {
  if (!data || size == 0) return nullptr;
  return zorv::guardedOr<Interpreter *>(nullptr, [&]() -> Interpreter * {
    const auto *bytes = static_cast<const uint8_t *>(data);
    auto graph = onnx::readGraph(bytes, size);
    if (!graph) return nullptr;
    auto impl = std::make_unique<Impl>();
    impl->model.assign(bytes, bytes + size);
    impl->graph = std::move(*graph);
    impl->modelKey = digest(impl->model);
    return new Interpreter(std::move(impl));
  });
}

Interpreter *Interpreter::createFromFile(const char *path) {
  if (!path) return nullptr;
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) return nullptr;
  return zorv::guardedOr<Interpreter *>(nullptr, [&]() -> Interpreter * {
    const std::streamoff size = in.tellg();
    if (size <= 0) return nullptr;
    std::vector<char> bytes(static_cast<size_t>(size));
    in.seekg(0);
    if (!in.read(bytes.data(), size)) return nullptr;
    return createFromBuffer(bytes.data(), bytes.size());
  });
}

void Interpreter::setCacheFile(const char *path, size_t keySize) {
  impl_->cacheFile = path ? path : "";
  impl_->cacheKeySize = keySize;
  impl_->cacheLoaded = false;
  if (impl_->cacheFile.empty()) return;
  // Recognised when it starts with the magic and this model's key.
  std::ifstream in(impl_->cacheFile, std::ios::binary);
  std::string head(sizeof kCacheMagic + impl_->modelKey.size(), '\0');
  impl_->cacheLoaded = in.read(head.data(), static_cast<std::streamsize>(head.size())) &&
                       head.compare(0, sizeof kCacheMagic, kCacheMagic, sizeof kCacheMagic) == 0 &&
                       head.compare(sizeof kCacheMagic, std::string::npos, impl_->modelKey) == 0;
}

int Interpreter::updateCacheFile(Session *session, int /*flag*/) {
  if (impl_->cacheFile.empty() || !impl_->owns(session)) return 1;
  std::string key = cacheKey(impl_->modelKey, session->config.type, impl_->cacheKeySize);
  std::string tmp = impl_->cacheFile + ".tmp";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    out.write(kCacheMagic, sizeof kCacheMagic);
    out.write(key.data(), static_cast<std::streamsize>(key.size()));
    for (const auto &t : session->inputs)
      for (int d : t->shape()) out.write(reinterpret_cast<const char *>(&d), sizeof d);
    if (!out) return 2;
  }
  return std::rename(tmp.c_str(), impl_->cacheFile.c_str()) == 0 ? 0 : 2;
}

namespace {

Session *buildSession(Interpreter::Impl &impl, const ScheduleConfig &config) {
  if (impl.modelReleased) return nullptr;
  auto s = std::make_unique<Session>();
  s->config = config;
  s->net = cv::dnn::readNetFromONNX(reinterpret_cast<const char *>(impl.model.data()), impl.model.size());
  if (s->net.empty()) return nullptr;
  s->net.setPreferableBackend(cv::dnn::DNN_BACKEND_OPENCV);
  s->net.setPreferableTarget(cv::dnn::DNN_TARGET_CPU);
  for (const auto &vi : impl.graph.inputs) {
    s->inputNames.push_back(vi.name);
    s->inputs.emplace_back(Tensor::create(toShape(vi.dims), nullptr, vi.layout));
    if (!s->inputs.back()) return nullptr;
    if (std::all_of(vi.dims.begin(), vi.dims.end(), [](int64_t d) { return d > 0; }))
      s->declared.push_back(s->inputs.back()->shape());
  }
  for (const auto &vi : impl.graph.outputs) {
    if (s->net.getLayerId(vi.name) < 0) return nullptr;
    s->outputNames.push_back(vi.name);
    // Output shapes come from the shape pass; the declared ones may be symbolic.
    s->outputs.emplace_back(Tensor::create({0}, nullptr, vi.layout));
  }
  inputsChanged(*s);
  impl.sessions.push_back(std::move(s));
  return impl.sessions.back().get();
}

}  // namespace

Session *Interpreter::createSession(const ScheduleConfig &config) {
  try {
    return buildSession(*impl_, config);
  } catch (...) {  // the back end refused the network, or no memory for it
    return nullptr;
  }
}

bool Interpreter::releaseSession(Session *session) {
  auto &list = impl_->sessions;
  auto it = std::find_if(list.begin(), list.end(), [session](const auto &p) { return p.get() == session; });
  if (it == list.end()) return false;
  list.erase(it);
  return true;
}

void Interpreter::releaseModel() {
  impl_->model.clear();
  impl_->model.shrink_to_fit();
  impl_->modelReleased = true;
}

void Interpreter::resizeTensor(Tensor *tensor, const std::vector<int> &dims) {
  if (!tensor || std::any_of(dims.begin(), dims.end(), [](int d) { return d <= 0; })) return;
  if (dims != tensor->shape()) tensor->reshape(dims);  // too large: left empty, the run refuses it
}

void Interpreter::resizeSession(Session *session) {
  if (impl_->owns(session)) inputsChanged(*session);
}

int Interpreter::runSession(Session *session) const {
  if (!impl_->owns(session)) return RUN_INVALID_SESSION;
  try {
    std::vector<cv::Mat> &outs = session->outMats;
    if (int status = forward(*session, &outs)) return status;
    // The run gives the output shapes of the current inputs.
    session->shapesFor = inputShapes(*session);
    setPending(*session, false);
    session->viewed.resize(outs.size());
    for (size_t i = 0; i < outs.size(); ++i) {
      cv::Mat &m = outs[i];
      if (m.type() != CV_32F || !m.isContinuous()) return RUN_ENGINE_ERROR;
      Tensor &t = *session->outputs[i];
      if (!TensorAccess::view(t, shapeOf(m), m.ptr<float>()) || t.elementSize() != m.total()) return RUN_ENGINE_ERROR;
      session->viewed[i] = m;
    }
    return RUN_OK;
  } catch (const std::bad_alloc &) {
    return RUN_OUT_OF_MEMORY;
  }
}

Tensor *Interpreter::getSessionInput(const Session *session, const char *name) const {
  return impl_->owns(session) ? findTensor(session->inputNames, session->inputs, name) : nullptr;
}

Tensor *Interpreter::getSessionOutput(const Session *session, const char *name) const {
  return impl_->owns(session) ? findTensor(session->outputNames, session->outputs, name) : nullptr;
}

std::map<std::string, Tensor *> Interpreter::getSessionInputAll(const Session *session) const {
  if (!impl_->owns(session)) return {};
  return allTensors(session->inputNames, session->inputs);
}

std::map<std::string, Tensor *> Interpreter::getSessionOutputAll(const Session *session) const {
  if (!impl_->owns(session)) return {};
  return allTensors(session->outputNames, session->outputs);
}

const std::string &Interpreter::cacheFile() const { return impl_->cacheFile; }
bool Interpreter::cacheLoaded() const { return impl_->cacheLoaded; }
int Interpreter::sessionCount() const { return static_cast<int>(impl_->sessions.size()); }
int Interpreter::backendType(const Session *session) const { return impl_->owns(session) ? session->config.type : -1; }
int Interpreter::threadCount(const Session *session) const {
  return impl_->owns(session) ? session->config.numThread : -1;
}

}  // namespace zorv::inference
