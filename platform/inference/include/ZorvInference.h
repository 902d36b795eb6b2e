/*
 * libZorvInference: the small inference engine the model runners call.
 *
 * A model is an ONNX graph (float tensors). An Interpreter holds the model
 * bytes; each Session built on it owns a network of OpenCV's dnn module with
 * the graph's inputs and outputs as Tensors. Input tensors take the model's
 * declared shape (dynamic dimensions start as 1 until resized); output shapes
 * follow every session creation and resize, computed when first looked at
 * (or filled by the next run), so they are known before any run.
 *
 * Layouts: a 4-D tensor is channels-first (NCHW) or channels-last (NHWC) as
 * the model declares it (metadata entry "layout:<name>" = "NCHW"/"NHWC", or
 * else read from the shape: last dimension 1..4 with a second dimension that
 * is not, is NHWC). Host copies made from a session tensor without naming a
 * layout use the device layout NC4HW4: channels packed by four, so pixel k of
 * a one-to-four-channel output holds its values at floats 4k .. 4k+3.
 *
 * Nothing here throws, but for the Tensor constructor when memory runs out
 * (std::bad_alloc): failures give null, false or a non-zero code.
 */
#ifndef ZORV_INFERENCE_H
#define ZORV_INFERENCE_H

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#define ZORV_INFERENCE_API __attribute__((visibility("default")))

namespace zorv::inference {

enum class DimensionType {
  NCHW = 0,    // channels first
  NHWC = 1,    // channels last
  NC4HW4 = 2,  // device layout: [n][c/4][h][w][c%4], channels padded to a multiple of 4
};

// A float tensor. 4-D tensors have logical dims N, C, H, W; shape() lists them
// in the order of the tensor's layout (NHWC: {N, H, W, C}; NCHW and NC4HW4:
// {N, C, H, W}). Other ranks are plain row-major arrays whatever the layout.
class ZORV_INFERENCE_API Tensor {
 public:
  // A host tensor of `shape` in `layout`. With data it works on the caller's
  // buffer (not copied, not owned; it must hold elementSize() floats);
  // without, it owns zero-filled storage. Null for a shape that does not fit.
  static Tensor *create(const std::vector<int> &shape, float *data = nullptr,
                        DimensionType layout = DimensionType::NCHW);
  // A host copy of a tensor in its device layout (NC4HW4 for 4-D tensors, the
  // tensor's own otherwise). copyData false leaves it zero-filled.
  static Tensor *createHostTensorFromDevice(const Tensor *device, bool copyData = true);

  // A host tensor with the dims of `like` in `layout` (zero-filled when
  // allocate is true; an empty tensor otherwise).
  Tensor(const Tensor *like, DimensionType layout, bool allocate = true);
  ~Tensor();
  Tensor(const Tensor &) = delete;
  Tensor &operator=(const Tensor &) = delete;

  // Copies the values into `host`, converting the layout; false (host
  // untouched) when the logical dims differ.
  bool copyToHostTensor(Tensor *host) const;
  // Copies the values of `host` into this tensor, converting the layout;
  // false (this tensor untouched) when the logical dims differ.
  bool copyFromHostTensor(const Tensor *host);

  DimensionType getDimensionType() const { return layout_; }
  const std::vector<int> &shape() const {
    sync();
    return shape_;
  }
  int dimensions() const { return static_cast<int>(shape().size()); }
  int length(int axis) const;
  // Logical dims of a 4-D tensor (1 for other ranks, width = element count).
  int batch() const;
  int channel() const;
  int height() const;
  int width() const;
  // Number of floats held by host() (with the NC4HW4 padding).
  size_t elementSize() const {
    sync();
    return count_;
  }
  float *host() {
    sync();
    return data_;
  }
  const float *host() const {
    sync();
    return data_;
  }
  template <typename T>
  T *host() {
    return reinterpret_cast<T *>(host());
  }

  // Largest number of floats a tensor holds (2 GiB).
  static constexpr size_t kMaxElements = size_t{1} << 29;
  // Whether a shape is valid (no negative dimension) and within kMaxElements.
  static bool fits(const std::vector<int> &shape, DimensionType layout);
  // Gives the tensor a new shape with its own zero-filled storage; a shape
  // that does not fit, or whose storage cannot be allocated, leaves the
  // tensor empty (no shape, no data) and false.
  bool reshape(const std::vector<int> &shape);

 private:
  friend struct TensorAccess;
  Tensor(std::vector<int> shape, DimensionType layout, float *external);
  bool reshapeFailed(bool noMemory = false);
  // reshape without clearing the storage, for values written whole next.
  bool reshapeForOverwrite(const std::vector<int> &shape);
  // Room for n floats of undefined value: the tensor's own storage when it
  // holds enough and not more than twice that, else a fresh block. Throws
  // std::bad_alloc.
  float *storage(size_t n);
  // A session output whose shape awaits the session's next shape pass: any
  // access runs the pass first.
  void sync() const {
    if (pendingOwner_) pendingRefresh_(pendingOwner_);
  }
  void *pendingOwner_ = nullptr;
  void (*pendingRefresh_)(void *) = nullptr;
  std::vector<int> shape_;
  DimensionType layout_;
  size_t count_ = 0;
  std::unique_ptr<float[]> own_;
  size_t capacity_ = 0;  // floats in own_
  float *data_ = nullptr;
  bool noMemory_ = false;  // the last reshape fitted but its storage could not be allocated
};

// Session settings. `type` is the back-end selector (0 processor, 1 to 3 other
// back ends); every back end runs on the processor here, so the selector is
// only recorded. numThread is recorded as well.
struct ScheduleConfig {
  int type = 0;
  int numThread = 4;
  int backupType = 0;
};

class Session;

// Codes of runSession.
enum RunStatus {
  RUN_OK = 0,
  RUN_INVALID_SESSION = 1,  // null session or a session of another interpreter
  RUN_SHAPE_ERROR = 2,      // the inputs' shapes do not fit the model
  RUN_ENGINE_ERROR = 3,     // the network failed during the run
  RUN_OUT_OF_MEMORY = 4,    // memory for the run, or for an input's storage, could not be had
};

class ZORV_INFERENCE_API Interpreter {
 public:
  // A model file: an ONNX graph. Null when the file cannot be read or does not
  // hold a valid graph.
  static Interpreter *createFromFile(const char *path);
  // The same from memory; the bytes are copied, so the caller may free them.
  static Interpreter *createFromBuffer(const void *data, size_t size);
  ~Interpreter();  // releases every session
  Interpreter(const Interpreter &) = delete;
  Interpreter &operator=(const Interpreter &) = delete;

  // Names the cache file of compiled kernels (read now when present and
  // valid); updateCacheFile writes it after a session exists. 0 on success.
  void setCacheFile(const char *path, size_t keySize = 128);
  int updateCacheFile(Session *session, int flag = 0);

  // Null when the model was released, or the back end cannot build the
  // network or infer its shapes.
  Session *createSession(const ScheduleConfig &config);
  bool releaseSession(Session *session);
  // Frees the model bytes; existing sessions keep working, no new ones.
  void releaseModel();

  // New dims for an input tensor, in its layout's order; takes effect at
  // resizeSession, which recomputes every output shape.
  void resizeTensor(Tensor *tensor, const std::vector<int> &dims);
  void resizeSession(Session *session);
  int runSession(Session *session) const;

  // Null name: the first input (output); otherwise by name; null when absent.
  Tensor *getSessionInput(const Session *session, const char *name) const;
  Tensor *getSessionOutput(const Session *session, const char *name) const;
  std::map<std::string, Tensor *> getSessionInputAll(const Session *session) const;
  std::map<std::string, Tensor *> getSessionOutputAll(const Session *session) const;

  // What the interpreter was told, for inspection.
  const std::string &cacheFile() const;
  bool cacheLoaded() const;
  int sessionCount() const;
  int backendType(const Session *session) const;  // -1 for a session of another interpreter
  int threadCount(const Session *session) const;  // likewise

  struct Impl;

 private:
  explicit Interpreter(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// Image-to-tensor conversion.
namespace image {

enum class Format { RGBA, BGRA, RGB, BGR, GRAY };
enum class Filter { NEAREST, BILINEAR };
enum class Wrap { CLAMP_TO_EDGE, ZERO };

// 2 x 3 affine map from image coordinates to tensor coordinates.
class ZORV_INFERENCE_API Matrix {
 public:
  Matrix() { reset(); }
  void reset();
  void postScale(float sx, float sy);
  void postTranslate(float dx, float dy);
  float get(int i) const { return m_[i]; }
  // The inverse map, tensor coordinates to image coordinates; false when the
  // matrix is singular.
  bool invert(Matrix *out) const;
  void mapPoint(float x, float y, float *ox, float *oy) const;

 private:
  float m_[6];
};

struct Config {
  Filter filterType = Filter::BILINEAR;
  Format sourceFormat = Format::RGBA;
  Format destFormat = Format::RGBA;
  float mean[4] = {0.f, 0.f, 0.f, 0.f};
  float normal[4] = {1.f, 1.f, 1.f, 1.f};
  Wrap wrap = Wrap::CLAMP_TO_EDGE;
};

class ZORV_INFERENCE_API ImageProcess {
 public:
  static ImageProcess *create(const Config &config);
  void setMatrix(const Matrix &matrix) { matrix_ = matrix; }
  const Matrix &matrix() const { return matrix_; }
  // Fills every position of a 4-D tensor (its channel count must be the
  // destination format's) with (sample - mean[c]) * normal[c], c in the
  // destination's channel order, sampling the image at the matrix's inverse
  // of each tensor position. stride 0 means width x source pixel size.
  // 0 on success; kOutOfMemory when its working memory cannot be had, another
  // non-zero status on bad arguments (tensor untouched in both cases).
  int convert(const uint8_t *source, int width, int height, int stride, Tensor *dest) const;
  static constexpr int kOutOfMemory = 6;

 private:
  explicit ImageProcess(const Config &config) : config_(config) {}
  int convertInto(const uint8_t *source, int width, int height, int stride, Tensor *dest) const;
  Config config_;
  Matrix matrix_;
};

}  // namespace image
}  // namespace zorv::inference

#endif  // ZORV_INFERENCE_H
