// The effects whose runner rewrites the image in place from one image: the
// ten image-to-image models and the skin and hair masks.
#include "factory/ai_photo_factory.h"

namespace zorv::factory {

// Common path of the ten image-to-image effects below: the guard, then a runner lent out by the
// RunnerCopies of this index. The index must name an image-to-image model, because photoRunner
// gives null for others and its result is dereferenced here. The runner's status is returned
// unchanged. With a limit of four threads, five overlapping calls of one effect use at most four
// runners, and the fifth waits until one comes back.
int AIPhotoFactory::processImageModel(AIModelIndex index, uint8_t *img, int width, int height, int stride) {
  // Tested first so that a model that is not loaded neither reaches a runner nor starts a copy.
  // modelReady has printed the refusal line by the time the code is returned.
  if (!modelReady(index)) return ERR_NOT_INITIALIZED;
  // Calls may overlap (the engine's blemish tiles): each runs on a runner of
  // its own.
  return photoCopies[index].run(*photoRunner(index),
                                [&](AIPhotoBase &runner) { return runner.Process(img, width, height, stride); });
}

// The ten wrappers differ only in the index, which picks the enable flag, the runner and the set
// of copies together. A wrapper with the wrong index would test one model and run another effect.
int AIPhotoFactory::Process_ZXH(uint8_t *img, int width, int height, int stride) {
  return processImageModel(AIModelIndex_ZXH, img, width, height, stride);
}
int AIPhotoFactory::Process_FaceRelight(uint8_t *img, int width, int height, int stride) {
  return processImageModel(AIModelIndex_FaceRelight, img, width, height, stride);
}
int AIPhotoFactory::Process_SpotRemove(uint8_t *img, int width, int height, int stride) {
  return processImageModel(AIModelIndex_SpotRemove, img, width, height, stride);
}
int AIPhotoFactory::Process_Facewrinkle(uint8_t *img, int width, int height, int stride) {
  return processImageModel(AIModelIndex_Facewrinkle, img, width, height, stride);
}
int AIPhotoFactory::Process_FaceSmile(uint8_t *img, int width, int height, int stride) {
  return processImageModel(AIModelIndex_FaceSmile, img, width, height, stride);
}
int AIPhotoFactory::Process_TeethRestoration(uint8_t *img, int width, int height, int stride) {
  return processImageModel(AIModelIndex_TeethRestoration, img, width, height, stride);
}
int AIPhotoFactory::Process_Eyelid(uint8_t *img, int width, int height, int stride) {
  return processImageModel(AIModelIndex_Eyelid, img, width, height, stride);
}
int AIPhotoFactory::Process_TeethBeauty(uint8_t *img, int width, int height, int stride) {
  return processImageModel(AIModelIndex_TeethBeauty, img, width, height, stride);
}
int AIPhotoFactory::Process_EvenSkintone(uint8_t *img, int width, int height, int stride) {
  return processImageModel(AIModelIndex_EvenSkintone, img, width, height, stride);
}
int AIPhotoFactory::Process_FaceStero(uint8_t *img, int width, int height, int stride) {
  return processImageModel(AIModelIndex_FaceStero, img, width, height, stride);
}

// Follows the same course as processImageModel, written out because the skin mask has its own
// runner type and therefore its own RunnerCopies instance.
int AIPhotoFactory::Process_SkinSegment(uint8_t *img, int width, int height, int stride) {
  if (!modelReady(AIModelIndex_SkinSegment)) return ERR_NOT_INITIALIZED;
  // Calls may overlap (the engine's face patches): each runs on a runner of
  // its own.
  return skinCopies.run(skinModel, [&](AISkinSeg &runner) { return runner.Process(img, width, height, stride); });
}

// Hair masks take the same guard and lending steps, with hairSegCopies holding the further
// runners.
int AIPhotoFactory::Process_HairSegment(uint8_t *img, int width, int height, int stride) {
  if (!modelReady(AIModelIndex_HairSegment)) return ERR_NOT_INITIALIZED;
  // The lambda works on the runner it is handed and must not name hairSegModel: run may pass a
  // copy while the member serves another call.
  return hairSegCopies.run(hairSegModel,
                           [&](AIHairSegment &runner) { return runner.Process(img, width, height, stride); });
}

}  // namespace zorv::factory

using namespace zorv::factory;

extern "C" {

// The exports here hand their arguments straight to the Process_ method of the same name. A null
// factory gives 0, so that result alone does not show that an effect ran. An allocation that
// fails, for example while a copy is being set up, comes back as ERR_OUT_OF_MEMORY instead of
// leaving the C interface as an exception.
ZORV_API int KW_AIFactoryAPI_ZXH(void *factory, unsigned char *img, int width, int height, int stride) {
  return withFactory(factory, [&](AIPhotoFactory &f) { return f.Process_ZXH(img, width, height, stride); });
}
ZORV_API int KW_AIFactoryAPI_FaceRelight(void *factory, unsigned char *img, int width, int height, int stride) {
  return withFactory(factory, [&](AIPhotoFactory &f) { return f.Process_FaceRelight(img, width, height, stride); });
}
ZORV_API int KW_AIFactoryAPI_SpotRemove(void *factory, unsigned char *img, int width, int height, int stride) {
  return withFactory(factory, [&](AIPhotoFactory &f) { return f.Process_SpotRemove(img, width, height, stride); });
}
ZORV_API int KW_AIFactoryAPI_Facewrinkle(void *factory, unsigned char *img, int width, int height, int stride) {
  return withFactory(factory, [&](AIPhotoFactory &f) { return f.Process_Facewrinkle(img, width, height, stride); });
}
ZORV_API int KW_AIFactoryAPI_FaceSmile(void *factory, unsigned char *img, int width, int height, int stride) {
  return withFactory(factory, [&](AIPhotoFactory &f) { return f.Process_FaceSmile(img, width, height, stride); });
}
ZORV_API int KW_AIFactoryAPI_TeethRestoration(void *factory, unsigned char *img, int width, int height, int stride) {
  return withFactory(factory,
                     [&](AIPhotoFactory &f) { return f.Process_TeethRestoration(img, width, height, stride); });
}
ZORV_API int KW_AIFactoryAPI_Eyelid(void *factory, unsigned char *img, int width, int height, int stride) {
  return withFactory(factory, [&](AIPhotoFactory &f) { return f.Process_Eyelid(img, width, height, stride); });
}
ZORV_API int KW_AIFactoryAPI_TeethBeauty(void *factory, unsigned char *img, int width, int height, int stride) {
  return withFactory(factory, [&](AIPhotoFactory &f) { return f.Process_TeethBeauty(img, width, height, stride); });
}
ZORV_API int KW_AIFactoryAPI_EvenSkintone(void *factory, unsigned char *img, int width, int height, int stride) {
  return withFactory(factory, [&](AIPhotoFactory &f) { return f.Process_EvenSkintone(img, width, height, stride); });
}
ZORV_API int KW_AIFactoryAPI_FaceStero(void *factory, unsigned char *img, int width, int height, int stride) {
  return withFactory(factory, [&](AIPhotoFactory &f) { return f.Process_FaceStero(img, width, height, stride); });
}
// Several threads may call this with one handle. Each call keeps its runner until Process returns,
// and the runner is given back even when Process throws.
ZORV_API int KW_AIFactoryAPI_SkinSegment(void *factory, unsigned char *img, int width, int height, int stride) {
  return withFactory(factory, [&](AIPhotoFactory &f) { return f.Process_SkinSegment(img, width, height, stride); });
}
// A code returned here may come from the guard, from the allocation boundary or from the runner
// itself.
ZORV_API int KW_AIFactoryAPI_HairSegment(void *factory, unsigned char *img, int width, int height, int stride) {
  return withFactory(factory, [&](AIPhotoFactory &f) { return f.Process_HairSegment(img, width, height, stride); });
}

}  // extern "C"
