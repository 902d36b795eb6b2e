// The factory object behind a KW_AIFactoryAPI handle: the face detector and
// one model runner per model, loaded once from a model folder, each effect
// run only when its model loaded.
#pragma once

#include <cstdint>
#include <memory>

#include "colour/ai_adp3d_lut.h"
#include "runners/ai_gender_age.h"
#include "runners/ai_hair_color_unify.h"
#include "runners/ai_hair_segment.h"
#include "runners/ai_mphoto_base.h"
#include "runners/ai_photo_base.h"
#include "runners/ai_skin_seg.h"
#include "runners/ai_sr_base.h"
#include "factory/model_table.h"
#include "factory/runner_copies.h"
#include "zorv/guarded.h"

namespace zorv::factory {

// Settings every runner gets from the factory.
constexpr int kFactoryRunnerThreads = 4;
constexpr int kFactoryOutLayout = 1;

// Where the model folder keeps the detector model and the model files.
constexpr const char *kDetectorModelPath = "/fdmodel/model_detect_2.0.tar";
constexpr const char *kModelFileFolder = "/filter/";

class AIPhotoFactory {
 public:
  AISkinSeg skinModel;
  AIPhotoBase spotModel;
  AIPhotoBase beautyTeethModel;
  AIPhotoBase falingwenModel;
  AIPhotoBase zxhModel;
  AIPhotoBase flsModel;
  AIPhotoBase smileModel;
  AIPhotoBase teethRestorationModel;
  AISRBase srModel;
  AIPhotoBase eyelidModel;
  AIPhotoBase estModel;
  AIPhotoBase steroModel;
  AIAdp3dLut color3DLutModel;
  AIGenderAge genderModel;
  AIMPhotoBase teethBeautySModel;  // no model file: never loaded
  AIHairSegment hairSegModel;
  AIHairColorUnify hairColorUnifyModel;
  int32_t modelInputSize[kModelInputSizeCount];
  void *faceDetector = nullptr;
  bool faceDetectorReady = false;
  int32_t modelEnabled[AIModelIndex_Count] = {};

  AIPhotoFactory();

  // Loads the detector, then every model in the table's load order. 0 once
  // the detector is ready, however many models failed (their flags stay 0);
  // 0 at once when it already is; ERR_INVALID_PARAM for a null folder; the
  // detector's code when it does not load (no model is loaded then).
  int Initialize(const char *modelFolder, int inferenceMode);
  // Releases the detector and every runner; all flags back to 0.
  void Unitialize();
  // The flag of a model index 0..16, 0 for any other index.
  int GetEnableState(int index) const;

  int Process_ZXH(uint8_t *img, int width, int height, int stride);
  int Process_FaceRelight(uint8_t *img, int width, int height, int stride);
  int Process_SpotRemove(uint8_t *img, int width, int height, int stride);
  int Process_Facewrinkle(uint8_t *img, int width, int height, int stride);
  int Process_FaceSmile(uint8_t *img, int width, int height, int stride);
  int Process_TeethRestoration(uint8_t *img, int width, int height, int stride);
  int Process_Eyelid(uint8_t *img, int width, int height, int stride);
  int Process_TeethBeauty(uint8_t *img, int width, int height, int stride);
  int Process_EvenSkintone(uint8_t *img, int width, int height, int stride);
  int Process_FaceStero(uint8_t *img, int width, int height, int stride);
  int Process_SkinSegment(uint8_t *img, int width, int height, int stride);
  int Process_HairSegment(uint8_t *img, int width, int height, int stride);
  int Process_HairColorUnify(uint8_t *img, int width, int height, int stride, uint8_t *second);
  int Process_TeethBeautyS(uint8_t *img, int width, int height, int stride, uint8_t **others);
  int Process_SR(uint8_t *src, int width, int height, int stride, uint8_t *dst, int dstWidth, int dstHeight,
                 int dstStride);
  int Process_GenderAge(uint8_t *img, int width, int height, int stride, int *out);
  // Strength 1..100, handed to the runner as (20 * strength) / 25.
  int Process_AutoColorEnhance(uint8_t *img, int width, int height, int stride, int strength);
  // Strength 1..100, handed on unchanged.
  int Process_ColorTransfer(uint8_t *ref, int refWidth, int refHeight, int refStride, uint8_t *img, int width,
                            int height, int stride, int strength);
  // Faces and landmarks into a FaceInfoBuffer (face_info.cpp).
  int Process_GetFaceInfo(uint8_t *img, int width, int height, int stride, int *out);

  // A new malloc'ed string: a followed by b; NULL when the memory cannot be
  // had or a part is NULL.
  static char *getStrCat(const char *a, const char *b);

 private:
  // Whether the model is loaded; prints the model's refusal line when not.
  bool modelReady(AIModelIndex index) const;
  // The image-to-image runner of a model index, or null.
  AIPhotoBase *photoRunner(AIModelIndex index);
  // Runs one image-to-image model after its guard.
  int processImageModel(AIModelIndex index, uint8_t *img, int width, int height, int stride);
  // The runner's Initialize with the table's arguments.
  int initializeModel(const ModelEntry &entry, const char *path, int forwardType);

  // Copies of the image-to-image runners and the skin and hair masks' for
  // calls that overlap.
  RunnerCopies<AIPhotoBase> photoCopies[AIModelIndex_Count];
  RunnerCopies<AISkinSeg> skinCopies;
  RunnerCopies<AIHairSegment> hairSegCopies;
};

// The factory behind an export's handle.
inline AIPhotoFactory *factoryOf(void *handle) { return static_cast<AIPhotoFactory *>(handle); }

// Owns a factory handle: releasing it unloads the factory, then frees it.
struct FactoryRelease {
  void operator()(AIPhotoFactory *factory) const {
    factory->Unitialize();
    delete factory;
  }
};
using FactoryHandle = std::unique_ptr<AIPhotoFactory, FactoryRelease>;

// An export's call on the factory behind a handle, through the export
// boundary (an allocation failure gives ERR_OUT_OF_MEMORY); 0 for a null
// handle.
template <class Call>
int withFactory(void *handle, Call &&call) {
  return handle ? zorv::guarded([&] { return call(*factoryOf(handle)); }) : 0;
}

// The back-end selector of an inference mode: 1, 2 and 3 pass, anything else
// is the processor (0).
int forwardTypeOf(int inferenceMode);
// The strength the 3D LUT runner gets for a factory strength of 1..100.
inline int autoColorRunnerStrength(int strength) { return (20 * strength) / 25; }
// Factory strengths of the colour effects.
inline bool validColorStrength(int strength) { return strength >= 1 && strength <= 100; }

}  // namespace zorv::factory
