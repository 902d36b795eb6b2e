/*
 * Answers the KW_AIFactoryAPI calls from a script set by the test, so the engine runs with no real
 * model. One shared State holds the script, the call log, the last start arguments and the count
 * of live factories; the exports read it and ignore which handle they got, beyond null. The
 * one-image networks go through imageModel, which logs the call, checks the enable flag and the
 * arguments, then lets runNetwork paint the scripted result into the picture in place. A test
 * calls reset() first, then changes script(), runs the engine and reads calls().
 */
#include "scripted_factory.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>

namespace scripted_factory {

// Without further scripting every model counts as loaded and leaves its picture unchanged.
Script::Script() {
  enabled.fill(1);
  networks.fill(Network::Identity);
}

namespace {
struct State {
  Script script;
  std::vector<Call> calls;
  std::string modelDir;
  // -1 until KW_AIFactoryAPI_Initialize gets a folder, and again after reset().
  int inferenceMode = -1;
  int live = 0;
};
// Built on first use, so it doesn't depend on the order in which static objects of the program are
// set up.
State &state() {
  static State s;
  return s;
}

struct Factory {
  int id;
};

// The engine may call the networks from several threads at once (blemish
// tiles side by side).
std::mutex logLock;
// The lock covers appending only. calls() hands out the bare vector, so a test reads or clears it
// while no network call is running.
void log(const char *function, int width, int height, int stride) {
  std::lock_guard<std::mutex> hold(logLock);
  state().calls.push_back({function, width, height, stride});
}

// Takes the rows as tight, width * 4 bytes each; the caller's stride is only logged. Alpha is left
// alone in each mode.
void runNetwork(Network net, unsigned char *img, int width, int height) {
  // The identity network leaves the picture as it is, so a pass timed with it
  // measures the engine's own work only.
  if (net == Network::Identity) return;
  const unsigned char constant = state().script.constantValue;
  const double cx = width / 2.0, cy = height / 2.0;
  for (int y = 0; y < height; ++y) {
    unsigned char *p = img + static_cast<size_t>(y) * static_cast<size_t>(width) * 4;
    for (int x = 0; x < width; ++x, p += 4) {
      switch (net) {
        case Network::Identity:
          return;
        case Network::Constant:
          p[0] = p[1] = p[2] = constant;
          break;
        case Network::Invert:
          for (int c = 0; c < 3; ++c) p[c] = static_cast<unsigned char>(255 - p[c]);
          break;
        case Network::Ellipse: {
          // Measures from the pixel's centre, scaled so that the ellipse touches the picture's
          // edges. In a 4 x 4 picture pixel (0, 0) gives dx = dy = -0.75, sum 1.125, so black;
          // pixel (1, 0) gives 0.0625 + 0.5625 = 0.625, so white.
          const double dx = (x + 0.5 - cx) / cx, dy = (y + 0.5 - cy) / cy;
          p[0] = p[1] = p[2] = dx * dx + dy * dy <= 1.0 ? 255 : 0;
          break;
        }
      }
    }
  }
}

// Like the real factory's exports: memory that runs out gives ERR_OUT_OF_MEMORY.
template <class F>
int guarded(F &&body) {
  try {
    return body();
  } catch (const std::bad_alloc &) {
    return ERR_OUT_OF_MEMORY;
  }
}

// The common path of the one-image networks: null handle, call log, enable flag.
int imageModel(const char *function, void *factory, int index, unsigned char *img, int width, int height, int stride) {
  // A null handle counts as success and leaves no log entry, so callers that go on to write
  // results must test the handle themselves.
  if (factory == nullptr) return 0;
  return guarded([&] {
    log(function, width, height, stride);
    // Checked after logging, so a call to a disabled model still shows in the log, and before the
    // arguments, so ERR_NOT_INITIALIZED wins over ERR_INVALID_PARAM.
    if (!state().script.enabled[index]) {
      std::printf("%s: model not loaded\n", function);
      return ERR_NOT_INITIALIZED;
    }
    if (img == nullptr || width < 1 || height < 1) return ERR_INVALID_PARAM;
    runNetwork(state().script.networks[index], img, width, height);
    return 0;
  });
}

}  // namespace

Script &script() { return state().script; }
std::vector<Call> &calls() { return state().calls; }
void reset() {
  // Factories started before the reset are still to be released. With one alive, its release takes
  // the count from 1 to 0; had the count been cleared, it would end at -1.
  const int live = state().live;
  state() = State{};
  state().live = live;
}
const std::string &lastModelDir() { return state().modelDir; }
int lastInferenceMode() { return state().inferenceMode; }
int liveFactories() { return state().live; }

}  // namespace scripted_factory

using namespace scripted_factory;

extern "C" {

void *KW_AIFactoryAPI_Initialize(const char *modelFolder, int inferenceMode) {
  if (modelFolder == nullptr) return nullptr;
  // Recorded before the checks below, so a test can see the arguments of a start that fails too.
  state().modelDir = modelFolder;
  state().inferenceMode = inferenceMode;
  log("KW_AIFactoryAPI_Initialize", 0, 0, 0);
  struct stat st {};
  if (script().initializeFails ||
      (script().requireModelFolder && (stat(modelFolder, &st) != 0 || !S_ISDIR(st.st_mode))))
    return nullptr;
  // Counted only once the start has succeeded, since a null result has no matching release.
  ++state().live;
  return new Factory{state().live};
}

void KW_AIFactoryAPI_Uninitialize(void *factory) {
  if (factory == nullptr) return;
  log("KW_AIFactoryAPI_Uninitialize", 0, 0, 0);
  --state().live;
  delete static_cast<Factory *>(factory);
}

int KW_AIFactoryAPI_GetEnableState(void *factory, int index) {
  if (factory == nullptr || index < 0 || index >= AIModelIndex_Count) return 0;
  return script().enabled[index] ? 1 : 0;
}

int KW_AIFactoryAPI_GetFaceInfo(void *factory, unsigned char *, int width, int height, int stride, int *out) {
  if (factory == nullptr) return 0;
  // log() returns nothing, so the comma supplies the 0 that guarded() passes on. Growing the log
  // may allocate, hence the guard.
  if (int st = guarded([&] { return log("KW_AIFactoryAPI_GetFaceInfo", width, height, stride), 0; })) return st;
  if (out == nullptr) return ERR_INVALID_PARAM;
  // A scripted failure leaves out untouched.
  if (script().faceInfoStatus != 0) return script().faceInfoStatus;
  // Surplus scripted faces are dropped, as the caller's buffer has room for
  // FaceInfoBuffer_MaxFaces records. The count goes in out[0] and the first record starts at
  // out[1].
  const int n = std::min<int>(static_cast<int>(script().faces.size()), FaceInfoBuffer_MaxFaces);
  out[0] = n;
  for (int i = 0; i < n; ++i)
    std::memcpy(out + 1 + FaceInfoRecord_Ints * i, script().faces[i].data(), sizeof(int) * FaceInfoRecord_Ints);
  return 0;
}

// The logged text is built from the same name as the export, so tests can search the log by the
// full function name.
#define SCRIPTED_IMAGE_MODEL(name, index)                                                            \
  int KW_AIFactoryAPI_##name(void *factory, unsigned char *img, int width, int height, int stride) { \
    return imageModel("KW_AIFactoryAPI_" #name, factory, index, img, width, height, stride);         \
  }
SCRIPTED_IMAGE_MODEL(ZXH, AIModelIndex_ZXH)
SCRIPTED_IMAGE_MODEL(FaceRelight, AIModelIndex_FaceRelight)
SCRIPTED_IMAGE_MODEL(SpotRemove, AIModelIndex_SpotRemove)
SCRIPTED_IMAGE_MODEL(Facewrinkle, AIModelIndex_Facewrinkle)
SCRIPTED_IMAGE_MODEL(FaceSmile, AIModelIndex_FaceSmile)
SCRIPTED_IMAGE_MODEL(TeethRestoration, AIModelIndex_TeethRestoration)
SCRIPTED_IMAGE_MODEL(Eyelid, AIModelIndex_Eyelid)
SCRIPTED_IMAGE_MODEL(TeethBeauty, AIModelIndex_TeethBeauty)
SCRIPTED_IMAGE_MODEL(EvenSkintone, AIModelIndex_EvenSkintone)
SCRIPTED_IMAGE_MODEL(FaceStero, AIModelIndex_FaceStero)
#undef SCRIPTED_IMAGE_MODEL

int KW_AIFactoryAPI_TeethBeautyS(void *factory, unsigned char *img, int width, int height, int stride,
                                 unsigned char **) {
  // Shares the enable flag and network of TeethBeauty and differs in the logged name; the last
  // argument is ignored.
  return imageModel("KW_AIFactoryAPI_TeethBeautyS", factory, AIModelIndex_TeethBeauty, img, width, height, stride);
}

int KW_AIFactoryAPI_SkinSegment(void *factory, unsigned char *img, int width, int height, int stride) {
  return imageModel("KW_AIFactoryAPI_SkinSegment", factory, AIModelIndex_SkinSegment, img, width, height, stride);
}

int KW_AIFactoryAPI_HairSegment(void *factory, unsigned char *img, int width, int height, int stride) {
  const int status =
      imageModel("KW_AIFactoryAPI_HairSegment", factory, AIModelIndex_HairSegment, img, width, height, stride);
  // Makes the result opaque whatever alpha came in. Status 0 also comes back for a null handle,
  // where img was never checked, hence the second test.
  if (status == 0 && factory != nullptr)
    for (size_t i = 0; i < static_cast<size_t>(width) * static_cast<size_t>(height); ++i) img[i * 4 + 3] = 255;
  return status;
}

int KW_AIFactoryAPI_HairColorUnify(void *factory, unsigned char *img, int width, int height, int stride,
                                   unsigned char *hairMask) {
  // Refused before imageModel, so such a call isn't logged; a null handle still yields 0.
  if (factory != nullptr && hairMask == nullptr) return ERR_INVALID_PARAM;
  return imageModel("KW_AIFactoryAPI_HairColorUnify", factory, AIModelIndex_HairColorUnify, img, width, height, stride);
}

int KW_AIFactoryAPI_AutoColorEnhance(void *factory, unsigned char *img, int width, int height, int stride,
                                     int strength) {
  if (factory != nullptr && (strength < 1 || strength > 100)) return ERR_INVALID_PARAM;
  return imageModel("KW_AIFactoryAPI_AutoColorEnhance", factory, AIModelIndex_AutoColorEnhance, img, width, height,
                    stride);
}

// The first picture is ignored; the log and the network get the second one.
int KW_AIFactoryAPI_ColorTransfer(void *factory, unsigned char *, int, int, int, unsigned char *img, int width,
                                  int height, int stride, int strength) {
  if (factory != nullptr && (strength < 1 || strength > 100)) return ERR_INVALID_PARAM;
  return imageModel("KW_AIFactoryAPI_ColorTransfer", factory, AIModelIndex_ColorTransfer, img, width, height, stride);
}

int KW_AIFactoryAPI_GetGenderAge(void *factory, unsigned char *img, int width, int height, int stride, int *out) {
  // Needed besides the check in imageModel, whose 0 for a null handle would otherwise lead on to
  // writing out.
  if (factory == nullptr) return 0;
  const int status =
      imageModel("KW_AIFactoryAPI_GetGenderAge", factory, AIModelIndex_GenderAge, img, width, height, stride);
  if (status != 0) return status;
  if (out == nullptr) return ERR_INVALID_PARAM;
  out[0] = script().gender;
  out[1] = script().age;
  return 0;
}

int KW_AIFactoryAPI_SR(void *factory, unsigned char *src, int width, int height, int stride, unsigned char *dst,
                       int dstWidth, int dstHeight, int dstStride) {
  if (factory == nullptr) return 0;
  if (int st = guarded([&] { return log("KW_AIFactoryAPI_SR", width, height, stride), 0; })) return st;
  if (!script().enabled[AIModelIndex_SR]) {
    std::printf("KW_AIFactoryAPI_SR: model not loaded\n");
    return ERR_NOT_INITIALIZED;
  }
  if (src == nullptr || dst == nullptr || width < 1 || height < 1 || dstWidth != 4 * width || dstHeight != 4 * height ||
      dstStride < dstWidth * 4)
    return ERR_INVALID_PARAM;
  // Enlarges four times by repeating pixels: target (5, 2) copies source (1, 0). The scripted
  // network then runs on the enlarged picture, so Identity yields the plain enlargement.
  for (int y = 0; y < dstHeight; ++y)
    for (int x = 0; x < dstWidth; ++x)
      std::memcpy(dst + static_cast<size_t>(y) * dstWidth * 4 + static_cast<size_t>(x) * 4,
                  src + static_cast<size_t>(y / 4) * stride + static_cast<size_t>(x / 4) * 4, 4);
  runNetwork(script().networks[AIModelIndex_SR], dst, dstWidth, dstHeight);
  return 0;
}

}  // extern "C"
