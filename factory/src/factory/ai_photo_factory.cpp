/*
 * Loads the face detector and the models from one folder, records which of them are usable and
 * offers this through C functions. Initialize walks kModelTable in load order and hands each row
 * with a file to initializeModel, which picks the runner and its set-up arguments. The outcome
 * goes to modelEnabled, which GetEnableState and modelReady read. Unitialize releases everything
 * and clears these flags, after which Initialize can load again.
 */
#include "factory/ai_photo_factory.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "YNFaceDetector.h"

namespace zorv::factory {

// Modes 1 to 3 pass through; every other value, such as -1 or 4, becomes 0.
int forwardTypeOf(int inferenceMode) { return inferenceMode >= 1 && inferenceMode <= 3 ? inferenceMode : 0; }

// Each factory gets its own copy of the input sizes, and initializeModel reads that copy.
AIPhotoFactory::AIPhotoFactory() { std::copy(std::begin(kModelInputSize), std::end(kModelInputSize), modelInputSize); }

// Gives the runners that share the AIPhotoBase interface. The pointer refers to a member of this
// factory and must not be freed. Models with a runner class of their own give null here and are
// set up in the switch of initializeModel.
AIPhotoBase *AIPhotoFactory::photoRunner(AIModelIndex index) {
  switch (index) {
    case AIModelIndex_ZXH:
      return &zxhModel;
    case AIModelIndex_FaceRelight:
      return &flsModel;
    case AIModelIndex_SpotRemove:
      return &spotModel;
    case AIModelIndex_Facewrinkle:
      return &falingwenModel;
    case AIModelIndex_FaceSmile:
      return &smileModel;
    case AIModelIndex_TeethRestoration:
      return &teethRestorationModel;
    case AIModelIndex_Eyelid:
      return &eyelidModel;
    case AIModelIndex_TeethBeauty:
      return &beautyTeethModel;
    case AIModelIndex_EvenSkintone:
      return &estModel;
    case AIModelIndex_FaceStero:
      return &steroModel;
    default:
      return nullptr;
  }
}

int AIPhotoFactory::initializeModel(const ModelEntry &e, const char *path, int forwardType) {
  // The row holds positions in modelInputSize, not the sizes themselves.
  const int w = modelInputSize[e.widthEntry];
  const int h = modelInputSize[e.heightEntry];
  const int t = kFactoryRunnerThreads;
  const int o = kFactoryOutLayout;
  const int n = static_cast<int>(e.normKind);
  const int layout = static_cast<int>(e.inputLayout);
  // A runner that serves overlapping calls remembers how it was set up, so
  // that its copies are set up the same way.
  auto withCopies = [](auto &runner, auto &copies, auto setUp) {
    const int status = setUp(runner);
    // Recorded only after success, so no copy is set up from arguments that already failed.
    if (status == 0) copies.setUp(setUp);
    return status;
  };
  // The set-up lambdas can run again after this call, when path, which points into a temporary
  // string of Initialize, is gone. They therefore capture this string by value.
  const std::string file(path);
  switch (e.index) {
    case AIModelIndex_SR:
      return srModel.Initialize(path, w, h, t, n, forwardType, o);
    case AIModelIndex_SkinSegment:
      return withCopies(skinModel, skinCopies,
                        [=](AISkinSeg &r) { return r.Initialize(file.c_str(), w, h, t, n, forwardType, o); });
    // The colour model always runs on the processor.
    case AIModelIndex_AutoColorEnhance:
      return color3DLutModel.Initialize(path, w, h, t, n, 0, o);
    case AIModelIndex_GenderAge:
      return genderModel.Initialize(path, w, h, t, n, forwardType, o);
    case AIModelIndex_HairSegment:
      return withCopies(hairSegModel, hairSegCopies, [=](AIHairSegment &r) {
        return r.Initialize(file.c_str(), w, h, t, n, forwardType, o, layout);
      });
    case AIModelIndex_HairColorUnify:
      return hairColorUnifyModel.Initialize(path, w, h, t, n, forwardType, o);
    default:
      break;
  }
  AIPhotoBase *runner = photoRunner(e.index);
  if (!runner) return kModelLoadFailed;
  return withCopies(*runner, photoCopies[e.index],
                    [=](AIPhotoBase &r) { return r.Initialize(file.c_str(), w, h, t, n, forwardType, o, layout); });
}

int AIPhotoFactory::Initialize(const char *modelFolder, int inferenceMode) {
  const int forwardType = forwardTypeOf(inferenceMode);
  if (!modelFolder) {
    std::printf("Model path is null!\n");
    return ERR_INVALID_PARAM;
  }
  // A repeated call on a loaded factory succeeds without reading anything, even if the folder or
  // mode differs; Unitialize must come first for a reload.
  if (faceDetectorReady) return 0;
  const std::string folder(modelFolder);
  faceDetector = YNFaceDetector_Initialize(0);
  // The paths are joined without adding a separator between folder and file part.
  const int r = YNFaceDetector_LoadModels(faceDetector, (folder + kDetectorModelPath).c_str());
  // Without the detector no model is tried, and its code is returned unchanged.
  if (r != 0) {
    std::printf("FaceSDK initialize failed!\n");
    faceDetectorReady = false;
    return r;
  }
  faceDetectorReady = true;

  // Rows in load order; a row without file shares the load of the row before.
  const ModelEntry *order[AIModelIndex_Count];
  for (int i = 0; i < AIModelIndex_Count; ++i) order[i] = &kModelTable[i];
  // Stable, so that rows of equal loadOrder keep their table order; a row without file depends on
  // which row comes before it.
  std::stable_sort(order, order + AIModelIndex_Count,
                   [](const ModelEntry *a, const ModelEntry *b) { return a->loadOrder < b->loadOrder; });
  // Lives outside the loop because a row without file reads the status left by the row before: if
  // that load failed, both are disabled.
  int lastStatus = 0;
  for (const ModelEntry *e : order) {
    if (e->file) {
      lastStatus = initializeModel(*e, (folder + kModelFileFolder + e->file).c_str(), forwardType);
      if (lastStatus != 0) std::printf("%s\n", e->loadFailed);
    }
    modelEnabled[e->index] = lastStatus == 0 ? 1 : 0;
  }
  // A failed model does not fail the factory; callers learn of it through GetEnableState.
  return 0;
}

void AIPhotoFactory::Unitialize() {
  faceDetectorReady = false;
  YNFaceDetector_Uninitialize(faceDetector);
  skinModel.Unitialize();
  spotModel.Unitialize();
  beautyTeethModel.Unitialize();
  falingwenModel.Unitialize();
  zxhModel.Unitialize();
  flsModel.Unitialize();
  smileModel.Unitialize();
  teethRestorationModel.Unitialize();
  srModel.Unitialize();
  eyelidModel.Unitialize();
  estModel.Unitialize();
  color3DLutModel.Unitialize();
  steroModel.Unitialize();
  genderModel.Unitialize();
  hairSegModel.Unitialize();
  hairColorUnifyModel.Unitialize();
  // The copies go too, since they were set up for the models just released.
  for (RunnerCopies<AIPhotoBase> &copies : photoCopies) copies.clear();
  skinCopies.clear();
  hairSegCopies.clear();
  faceDetector = nullptr;
  std::fill(std::begin(modelEnabled), std::end(modelEnabled), 0);
}

int AIPhotoFactory::GetEnableState(int index) const {
  // The cast turns a negative index into a large number, so one comparison refuses both ends: -1
  // becomes 4294967295 and gives 0.
  const unsigned i = static_cast<unsigned>(index);
  return i < AIModelIndex_Count ? modelEnabled[i] : 0;
}

bool AIPhotoFactory::modelReady(AIModelIndex index) const {
  if (modelEnabled[index] == 1) return true;
  // The message is found by position, so row n of kModelTable must describe model n. Unlike
  // GetEnableState this does not check the range of index.
  std::printf("%s\n", kModelTable[index].refused);
  return false;
}

// A library never ends its host process: out of memory (or a missing part)
// gives NULL, as the base library's string helpers do.
char *AIPhotoFactory::getStrCat(const char *a, const char *b) {
  if (a == nullptr || b == nullptr) return nullptr;
  const size_t na = std::strlen(a), nb = std::strlen(b);
  char *s = static_cast<char *>(std::malloc(na + nb + 1));
  if (!s) return nullptr;
  std::memcpy(s, a, na);
  // nb + 1 bytes include the terminator of b. The result comes from malloc, so its owner releases
  // it with free.
  std::memcpy(s + na, b, nb + 1);
  return s;
}

}  // namespace zorv::factory

using namespace zorv::factory;

extern "C" {

// A factory that fails to start, or runs out of memory while starting, is
// unloaded and freed: no handle.
ZORV_API void *KW_AIFactoryAPI_Initialize(const char *modelFolder, int inferenceMode) {
  void *handle = nullptr;
  zorv::guarded([&] {
    FactoryHandle factory(new AIPhotoFactory());
    const int status = factory->Initialize(modelFolder, inferenceMode);
    // Only release() lets the factory outlive this block; on any other way out its FactoryHandle
    // disposes of it and handle stays null.
    if (status == 0) handle = factory.release();
    return status;
  });
  return handle;
}

// The temporary owner takes over the handle and ends the factory when it goes out of scope, so the
// handle must not be used afterwards.
ZORV_API void KW_AIFactoryAPI_Uninitialize(void *factory) { FactoryHandle released(factoryOf(factory)); }

ZORV_API int KW_AIFactoryAPI_GetEnableState(void *factory, int index) {
  return withFactory(factory, [&](AIPhotoFactory &f) { return f.GetEnableState(index); });
}

}  // extern "C"
