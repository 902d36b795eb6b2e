// The effects whose runner takes more than the image (a mask, further
// images, a reference, a strength) or answers something else than the image
// rewritten in place: hair colour, three-input teeth, enlargement, gender
// and age, automatic colour and colour transfer.
#include "factory/ai_photo_factory.h"

namespace zorv::factory {

// Runs on the member runner directly, with no RunnerCopies behind it. A runner serves one call at
// a time, so calls of this effect on one factory must not overlap. The second image is the
// export's hairMask and reaches the runner unchecked.
int AIPhotoFactory::Process_HairColorUnify(uint8_t *img, int width, int height, int stride, uint8_t *second) {
  if (!modelReady(AIModelIndex_HairColorUnify)) return ERR_NOT_INITIALIZED;
  return hairColorUnifyModel.Process(img, width, height, stride, second);
}

int AIPhotoFactory::Process_TeethBeautyS(uint8_t *img, int width, int height, int stride, uint8_t **others) {
  if (!modelReady(AIModelIndex_TeethBeauty)) return ERR_NOT_INITIALIZED;
  return teethBeautySModel.Process(img, width, height, stride, others);
}

// Source and destination have separate sizes and strides. They are not compared or checked here;
// the runner gets them as given.
int AIPhotoFactory::Process_SR(uint8_t *src, int width, int height, int stride, uint8_t *dst, int dstWidth,
                               int dstHeight, int dstStride) {
  if (!modelReady(AIModelIndex_SR)) return ERR_NOT_INITIALIZED;
  return srModel.Process(src, width, height, stride, dst, dstWidth, dstHeight, dstStride);
}

// The answer goes to out, which this method passes on without writing to it; it stays untouched
// when the model is not loaded.
int AIPhotoFactory::Process_GenderAge(uint8_t *img, int width, int height, int stride, int *out) {
  if (!modelReady(AIModelIndex_GenderAge)) return ERR_NOT_INITIALIZED;
  return genderModel.Process(img, width, height, stride, out);
}

// Shares color3DLutModel with Process_ColorTransfer, yet each has its own enable flag, so one can
// be ready while the other is refused. Both use that single runner without copies, so neither may
// overlap the other.
int AIPhotoFactory::Process_AutoColorEnhance(uint8_t *img, int width, int height, int stride, int strength) {
  if (!modelReady(AIModelIndex_AutoColorEnhance)) return ERR_NOT_INITIALIZED;
  // A strength of 0 or 101 is refused, not clamped. The model guard comes earlier, so a bad
  // strength on an unloaded model gives ERR_NOT_INITIALIZED.
  if (!validColorStrength(strength)) return ERR_INVALID_PARAM;
  // The integer division drops the fraction: 100 becomes 80, 50 becomes 40 and 1 becomes 0.
  return color3DLutModel.Process(img, width, height, stride, autoColorRunnerStrength(strength));
}

int AIPhotoFactory::Process_ColorTransfer(uint8_t *ref, int refWidth, int refHeight, int refStride, uint8_t *img,
                                          int width, int height, int stride, int strength) {
  if (!modelReady(AIModelIndex_ColorTransfer)) return ERR_NOT_INITIALIZED;
  if (!validColorStrength(strength)) return ERR_INVALID_PARAM;
  // The reference goes first, with its own size and stride. Strength 100 arrives as 100, where
  // automatic colour would pass 80.
  return color3DLutModel.ColorTransferProcess(ref, refWidth, refHeight, refStride, img, width, height, stride,
                                              strength);
}

}  // namespace zorv::factory

using namespace zorv::factory;

extern "C" {

ZORV_API int KW_AIFactoryAPI_HairColorUnify(void *factory, unsigned char *img, int width, int height, int stride,
                                            unsigned char *hairMask) {
  return withFactory(factory,
                     [&](AIPhotoFactory &f) { return f.Process_HairColorUnify(img, width, height, stride, hairMask); });
}
ZORV_API int KW_AIFactoryAPI_TeethBeautyS(void *factory, unsigned char *img, int width, int height, int stride,
                                          unsigned char **others) {
  return withFactory(factory,
                     [&](AIPhotoFactory &f) { return f.Process_TeethBeautyS(img, width, height, stride, others); });
}
// With a null factory the result is 0 and dst is left unwritten, so a caller cannot take 0 alone
// as proof of a picture.
ZORV_API int KW_AIFactoryAPI_SR(void *factory, unsigned char *src, int width, int height, int stride,
                                unsigned char *dst, int dstWidth, int dstHeight, int dstStride) {
  return withFactory(factory, [&](AIPhotoFactory &f) {
    return f.Process_SR(src, width, height, stride, dst, dstWidth, dstHeight, dstStride);
  });
}
ZORV_API int KW_AIFactoryAPI_GetGenderAge(void *factory, unsigned char *img, int width, int height, int stride,
                                          int *out) {
  return withFactory(factory, [&](AIPhotoFactory &f) { return f.Process_GenderAge(img, width, height, stride, out); });
}
// Callers pass the 1..100 scale; the method does the scaling, so it must not be done beforehand.
ZORV_API int KW_AIFactoryAPI_AutoColorEnhance(void *factory, unsigned char *img, int width, int height, int stride,
                                              int strength) {
  return withFactory(
      factory, [&](AIPhotoFactory &f) { return f.Process_AutoColorEnhance(img, width, height, stride, strength); });
}
ZORV_API int KW_AIFactoryAPI_ColorTransfer(void *factory, unsigned char *ref, int refWidth, int refHeight,
                                           int refStride, unsigned char *img, int width, int height, int stride,
                                           int strength) {
  return withFactory(factory, [&](AIPhotoFactory &f) {
    return f.Process_ColorTransfer(ref, refWidth, refHeight, refStride, img, width, height, stride, strength);
  });
}

}  // extern "C"
