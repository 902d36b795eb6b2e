// The ZorvColor_* exports: each checks the handle and forwards its arguments
// unchanged to one operation of the engine object.
#include <new>

#include "ZorvAI.h"
#include "zorv_ai.h"

namespace {
// The cast checks nothing, so a handle must come from ZorvColor_Initialize and must not have been
// uninitialised. Null stays null, which is why the exports can test the result.
ZorvAI *engineOf(ZorvColorHandle handle) { return static_cast<ZorvAI *>(handle); }
}  // namespace

extern "C" {

// The caller owns the returned handle and gives it back through ZorvColor_Uninitialize. Null means
// that the allocation or the engine's own initialisation failed.
ZORV_API ZorvColorHandle ZorvColor_Initialize(const char *resourceDir, int infMode) {
  ZorvAI *engine = new (std::nothrow) ZorvAI();
  if (engine == nullptr) return nullptr;
  // Any non-zero status becomes a null handle, so the reason does not reach the caller. The engine
  // is deleted here because nobody else holds a pointer to it.
  if (engine->f_AIEffectInitialize(resourceDir, infMode) != 0) {
    delete engine;
    return nullptr;
  }
  return engine;
}

// The engine is shut down before its memory is released. The handle is passed by value, so the
// caller's copy is not cleared and must not be used again. A null handle does nothing.
ZORV_API void ZorvColor_Uninitialize(ZorvColorHandle handle) {
  ZorvAI *engine = engineOf(handle);
  if (engine == nullptr) return;
  engine->f_AIEffectUninitialize();
  delete engine;
}

ZORV_API int ZorvColor_ProcessFromBuffer(ZorvColorHandle handle, unsigned char *image, int width, int height,
                                         int stride, const unsigned char *mask, int maskWidth, int maskHeight,
                                         int maskStride, ZorvParams params) {
  ZorvAI *engine = engineOf(handle);
  // A null handle returns 0 without touching the image, as in the exports below. Since 0 is also
  // the engine's success status, callers should check the handle when they get it from
  // ZorvColor_Initialize.
  if (engine == nullptr) return 0;
  return engine->f_AIEffectProcessParamsFromBuffer(image, width, height, stride, mask, maskWidth, maskHeight,
                                                   maskStride, params);
}

// The photo is edited in place and its alpha-carrying rows may be padded. A null mask makes up
// faces without a region limit, while a given mask that is unusable answers ERR_INVALID_PARAM.
ZORV_API int ZorvColor_MakeupFromBuffer(ZorvColorHandle handle, unsigned char *image, int width, int height, int stride,
                                        unsigned char *mask, int maskWidth, int maskHeight, int maskStride,
                                        ZorvMakeupParams params) {
  ZorvAI *engine = engineOf(handle);
  if (engine == nullptr) return 0;
  return engine->f_AIEffect_MakeupFromBuffer(image, width, height, stride, mask, maskWidth, maskHeight, maskStride,
                                             params);
}

// Passing a null mask does more than widen the search: the engine then rescales some of the shape
// values, so equal params can give different shapes.
ZORV_API int ZorvColor_MakeupFaceWarpFromBuffer(ZorvColorHandle handle, unsigned char *image, int width, int height,
                                                int stride, unsigned char *mask, int maskWidth, int maskHeight,
                                                int maskStride, ZorvFaceWarpParams params) {
  ZorvAI *engine = engineOf(handle);
  if (engine == nullptr) return 0;
  return engine->f_AIEffect_FaceWarp(image, width, height, stride, mask, maskWidth, maskHeight, maskStride, params);
}

// The engine's own callers pass this operation a zeroed buffer of FaceInfoBuffer_Ints ints;
// faceInfo should be given the same room.
ZORV_API int ZorvColor_GetFaceInfo(ZorvColorHandle handle, unsigned char *image, int width, int height, int stride,
                                   int *faceInfo) {
  ZorvAI *engine = engineOf(handle);
  if (engine == nullptr) return 0;
  return engine->f_AIEffect_GetFaceInfo(image, width, height, stride, faceInfo);
}

// The five adjustments are plain ints side by side, so swapped arguments still compile. Keep their
// order the same here and in the engine call.
ZORV_API int ZorvColor_BasicProcessFromBuffer(ZorvColorHandle handle, unsigned char *image, int width, int height,
                                              int stride, int lightness, int contrast, int saturation,
                                              int colortempature, int autoColorRatio) {
  ZorvAI *engine = engineOf(handle);
  if (engine == nullptr) return 0;
  return engine->f_AIEffectBasicProcessFromBuffer(image, width, height, stride, lightness, contrast, saturation,
                                                  colortempature, autoColorRatio);
}

// The highlight amount comes before the shadow amount, the reverse of the order in the function's
// name.
ZORV_API int ZorvColor_BasicShadowHighlightFromBuffer(ZorvColorHandle handle, unsigned char *image, int width,
                                                      int height, int stride, int highlight, int shadow) {
  ZorvAI *engine = engineOf(handle);
  if (engine == nullptr) return 0;
  return engine->f_AIEffectBasic_ShadowHighlightFromBuffer(image, width, height, stride, highlight, shadow);
}

// The six weights run red, green, blue, then yellow, cyan, magenta; the colour balance export
// instead starts with cyan, magenta, yellow.
ZORV_API int ZorvColor_BasicBlackwhiteFromBuffer(ZorvColorHandle handle, unsigned char *image, int width, int height,
                                                 int stride, int red, int green, int blue, int yellow, int cyan,
                                                 int magenta) {
  ZorvAI *engine = engineOf(handle);
  if (engine == nullptr) return 0;
  return engine->f_AIEffectBasic_BlackwhiteFromBuffer(image, width, height, stride, red, green, blue, yellow, cyan,
                                                      magenta);
}

// The channel index precedes the three colour amounts and the constant. The two flags at the end
// are both bool, so exchanging them goes unnoticed by the compiler.
ZORV_API int ZorvColor_BasicChannelMixProcessFromBuffer(ZorvColorHandle handle, unsigned char *image, int width,
                                                        int height, int stride, int channel, int red, int green,
                                                        int blue, int constant, bool monochrome, bool constantOnly) {
  ZorvAI *engine = engineOf(handle);
  if (engine == nullptr) return 0;
  return engine->f_AIEffectBasic_ChannelMixProcessFromBuffer(image, width, height, stride, channel, red, green, blue,
                                                             constant, monochrome, constantOnly);
}

// The channel argument follows the three colour shifts here, whereas the channel mixer takes it
// before its amounts.
ZORV_API int ZorvColor_BasicColorBalanceFromBuffer(ZorvColorHandle handle, unsigned char *image, int width, int height,
                                                   int stride, int cyan, int magenta, int yellow, int channel,
                                                   bool preserveLuminosity) {
  ZorvAI *engine = engineOf(handle);
  if (engine == nullptr) return 0;
  return engine->f_AIEffectBasic_ColorBalanceFromBuffer(image, width, height, stride, cyan, magenta, yellow, channel,
                                                        preserveLuminosity);
}

// The reference image has its own width, height and stride, which must not be mixed up with those
// of the photo.
ZORV_API int ZorvColor_BasicColorTransferFromBuffer(ZorvColorHandle handle, unsigned char *image, int width, int height,
                                                    int stride, unsigned char *reference, int refWidth, int refHeight,
                                                    int refStride, int firstStrength, int secondStrength) {
  ZorvAI *engine = engineOf(handle);
  if (engine == nullptr) return 0;
  return engine->f_AIEffectBasic_ColorTransferFromBuffer(image, width, height, stride, reference, refWidth, refHeight,
                                                         refStride, firstStrength, secondStrength);
}

// The faceRecord argument is the record of one face as x, y int pairs. Landmarks up to 98 are
// read, so it must hold at least 198 ints. A null faceRecord or result answers ERR_INVALID_PARAM
// on an initialised engine.
ZORV_API int ZorvColor_GetGenderAge(ZorvColorHandle handle, unsigned char *image, int width, int height, int stride,
                                    int *faceRecord, int *result) {
  ZorvAI *engine = engineOf(handle);
  if (engine == nullptr) return 0;
  return engine->f_AIEffect_GetGenderAge(image, width, height, stride, faceRecord, result);
}

// The strength is handed on as given, with no clamping at this level.
ZORV_API int ZorvColor_AutoColorEnhanceFromBuffer(ZorvColorHandle handle, unsigned char *image, int width, int height,
                                                  int stride, int strength) {
  ZorvAI *engine = engineOf(handle);
  if (engine == nullptr) return 0;
  return engine->f_AIEffect_AutoColorEnhanceFromBuffer(image, width, height, stride, strength);
}

// The lut pointer carries no size, so nothing here can check its length; the caller must supply as
// many bytes as the engine's filter reads.
ZORV_API int ZorvColor_BasicLutFilterFromBuffer(ZorvColorHandle handle, unsigned char *image, int width, int height,
                                                int stride, unsigned char *lut, int strength) {
  ZorvAI *engine = engineOf(handle);
  if (engine == nullptr) return 0;
  return engine->f_AIEffectBasic_FilterFromBuffer(image, width, height, stride, lut, strength);
}

}  // extern "C"
