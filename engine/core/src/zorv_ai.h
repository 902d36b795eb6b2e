// The beauty engine object behind a ZorvColorHandle. It holds the model
// factory, the seven effect images of the resource folder, the blend and
// product tables every effect looks its blends up in, and the engine log.
// Every effect of the engine is a member; each group of members lives in the
// source file its section names.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ZorvAI.h"
#include "engine_log.h"

class ZorvAI {
 public:
  // Life cycle (zorv_ai.cpp)
  ZorvAI();
  ~ZorvAI();
  ZorvAI(const ZorvAI &) = delete;
  ZorvAI &operator=(const ZorvAI &) = delete;
  int f_AIEffectInitialize(const char *resourceDir, int infMode);
  void f_AIEffectUninitialize();

  // Patch sampling and layer merging (patch.cpp)
  void f_GetNetData(unsigned char *image, int width, int height, int stride, unsigned char *patch, int patchWidth,
                    int patchHeight, int patchStride, float *imageToPatch, float *patchToImage, int mode);
  void f_MergeFaceLayerData(unsigned char *image, int width, int height, int stride, unsigned char *patch,
                            int patchWidth, int patchHeight, int patchStride, float *imageToPatch,
                            float *patchToImage);
  void f_MergeAlphaChannel(unsigned char *image, int width, int height, int stride, unsigned char *mask,
                           int maskWidth, int maskHeight, int maskStride, int ratio);
  void f_MergeAlphaChannelWithRatio(unsigned char *image, int width, int height, int stride, unsigned char *mask,
                                    int maskWidth, int maskHeight, int maskStride, int ratio);

  // Skin and hair masks (effects/masks.cpp)
  // Masks are written maskWidth x maskHeight at their own stride, with
  // maskStride / maskWidth channels (1 grey, 4 BGRA with B = G = R, alpha
  // kept); the photo is read at its own stride and never changed.
  int f_AIEffect_GetSkinMask(unsigned char *image, int width, int height, int stride, unsigned char *mask,
                             int maskWidth, int maskHeight, int maskStride);
  // inputMask: a width x height grey plane for the whole-photo part, or null
  // to run the skin network; the output must be a grey plane.
  int f_AIEffect_GetSkinMaskNormal(unsigned char *image, int width, int height, int stride, unsigned char *inputMask,
                                   unsigned char *mask, int maskWidth, int maskHeight, int maskStride);
  int f_AIEffect_GetHairMask(unsigned char *image, int width, int height, int stride, unsigned char *mask,
                             int maskWidth, int maskHeight, int maskStride);
  int f_AIEffect_GetFaceInfo(unsigned char *image, int width, int height, int stride, int *faceBuffer);
  void GetWholeFaceMask(unsigned char *patch, int width, int height, int stride);
  void FillHoles(unsigned char *image, int width, int height, int stride, bool flag);
  void FloodFills(unsigned char *unused, int width, int height, int stride, unsigned char *plane, int seedX, int seedY,
                  int value);

  // Skin tone and colour (effects/skin_tone.cpp)
  // Photos are changed in place at their own stride; masks are grey planes of
  // the photo's size; strengths are limited to their range first.
  int f_AIEffect_EvenSkintone(unsigned char *image, int width, int height, int stride, unsigned char *mask,
                              int strength);
  int f_AIEffect_AutoSkinColorUnify(unsigned char *image, int width, int height, int stride, int *face,
                                    unsigned char *mask, int maskWidth, int maskHeight, int strength);
  int f_SkinColor(unsigned char *image, int width, int height, int stride, unsigned char *mask,
                  unsigned char *whiteningLut, unsigned char *rosinessLut, int whitening, int rosiness);
  int f_AIEffect_SkinColor(unsigned char *image, int width, int height, int stride, unsigned char *mask,
                           int whitening, int rosiness);
  int f_AIEffect_SkinTouliang(unsigned char *image, int width, int height, int stride, unsigned char *mask,
                              int unused1, int unused2, int strength);
  int f_AIEffect_CustomSkinColor(unsigned char *image, int width, int height, int stride, unsigned char *mask,
                                 int value);
  int f_AIEffect_HairColorUnify(unsigned char *image, int width, int height, int stride, unsigned char *protectMask,
                                int strength);

  // Smoothing, blemishes and detail (effects/smoothing.cpp)
  int f_SpotRemove(unsigned char *image, int width, int height, int stride, unsigned char *mask);
  int f_AIEffect_SkinSpotRemove(unsigned char *image, int width, int height, int stride, unsigned char *mask,
                                int enable);
  int f_SoftSkin(unsigned char *image, int width, int height, int stride, unsigned char *mask, int unused1,
                 int unused2, int unused3, int strength);
  int f_AIEffect_BodySoftSkin(unsigned char *image, int width, int height, int stride, unsigned char *mask,
                              int strength);
  int f_AIEffect_SkinEnhance(unsigned char *image, int width, int height, int stride, unsigned char *mask,
                             int strength);
  int f_FaceSoftSkin(unsigned char *image, int width, int height, int stride, int strength);

  // Face model effects (effects/face_models.cpp)
  int f_AIEffect_FaceSoftSkin(unsigned char *image, int width, int height, int stride, int *face,
                              unsigned char *mask, int flatten, int depth);
  int f_AIEffect_FaceStero(unsigned char *image, int width, int height, int stride, int *face, int strength);
  int f_AIEffect_FaceWrinkleRemove(unsigned char *image, int width, int height, int stride, int *face, int eyeBags,
                                   int nasolabialFolds, int eyeWrinkles);
  int f_AIEffect_FaceSmile(unsigned char *image, int width, int height, int stride, int *face);
  int f_AIEffect_FaceEyelid(unsigned char *image, int width, int height, int stride, int *face);
  int f_AIEffect_FaceLift(unsigned char *image, int width, int height, int stride, int *face, int strength);

  // Eyes (effects/eyes.cpp)
  int f_FaceEyeWarp(unsigned char *image, int width, int height, int stride, int *eye, int *points, int radius,
                    int strength);
  int f_AIEffect_BigEye(unsigned char *image, int width, int height, int stride, int *face, int strength);
  int f_FaceEyeLight(unsigned char *image, int width, int height, int stride, int *eyePolygon, int strength);
  int f_AIEffect_FaceEyelight(unsigned char *image, int width, int height, int stride, int *face, int strength);

  // Teeth (effects/teeth.cpp)
  int f_AIEffect_AutoWhiteTeeth(unsigned char *image, int width, int height, int stride, int *face, int strength);
  int f_AIEffect_BeautyTeeth(unsigned char *image, int width, int height, int stride, int *face, int strength);
  int f_BeautyTeeth(unsigned char *image, int width, int height, int stride, int *face, unsigned char *patch,
                    int patchWidth, int patchHeight, int patchStride, float *imageToPatch, int strength,
                    int beautyPass);

  // The face and skin pass (pipeline.cpp)
  int f_AIEffectProcessParamsFromBuffer(unsigned char *image, int width, int height, int stride,
                                        const unsigned char *mask, int maskWidth, int maskHeight, int maskStride,
                                        ZorvParams params);

  // Whole-image colour operations (colour_ops.cpp)
  int f_AIEffectBasicProcessFromBuffer(unsigned char *image, int width, int height, int stride, int lightness,
                                       int contrast, int saturation, int colortempature, int autoColorRatio);
  int f_AIEffectBasic_ShadowHighlightFromBuffer(unsigned char *image, int width, int height, int stride,
                                                int highlight, int shadow);
  int f_AIEffectBasic_BlackwhiteFromBuffer(unsigned char *image, int width, int height, int stride, int red,
                                           int green, int blue, int yellow, int cyan, int magenta);
  int f_AIEffectBasic_ChannelMixProcessFromBuffer(unsigned char *image, int width, int height, int stride,
                                                  int channel, int red, int green, int blue, int constant,
                                                  bool monochrome, bool constantOnly);
  int f_AIEffectBasic_ColorBalanceFromBuffer(unsigned char *image, int width, int height, int stride, int cyan,
                                             int magenta, int yellow, int channel, bool preserveLuminosity);
  int f_AIEffectBasic_ColorTransferFromBuffer(unsigned char *image, int width, int height, int stride,
                                              unsigned char *reference, int refWidth, int refHeight, int refStride,
                                              int firstStrength, int secondStrength);
  int f_AIEffect_AutoColorEnhanceFromBuffer(unsigned char *image, int width, int height, int stride, int strength);
  int f_AIEffectBasic_FilterFromBuffer(unsigned char *image, int width, int height, int stride, unsigned char *lut,
                                       int strength);

  // Makeup, face shape, gender/age, super-resolution (entries.cpp)
  int f_AIEffect_MakeupFromBuffer(unsigned char *image, int width, int height, int stride, unsigned char *mask,
                                  int maskWidth, int maskHeight, int maskStride, ZorvMakeupParams params);
  int f_AIEffect_FaceWarp(unsigned char *image, int width, int height, int stride, unsigned char *mask,
                          int maskWidth, int maskHeight, int maskStride, ZorvFaceWarpParams params);
  int f_AIEffect_GetGenderAge(unsigned char *image, int width, int height, int stride, int *faceRecord,
                              int *result);

  // Fields, in this order.
  void *factory;               // the model factory; null until initialisation creates it
  bool initialized;            // true once initialisation has completed
  char *filterDir;             // "<resourceDir>/Filter" while initialised
  int32_t resourceWidth;       // size of the effect images (see resource_image.h)
  int32_t resourceHeight;
  int32_t resourceStride;
  unsigned char *skinPriorImage;        // "004.bin"
  unsigned char *whiteningLutImage;     // "002.bin"
  unsigned char *rosinessLutImage;      // "003.bin"
  unsigned char *wrinkleMapImage;       // "001.bin"
  unsigned char *translucencyLutImage;  // "005.bin"
  unsigned char *eyelidMapImage;        // "006.bin", 384 x 192
  unsigned char *smileMaskImage;        // "007.bin"
  // [0] linear light, [1] superposition, [2] smooth light; [i][j] = blend(j, i).
  unsigned char blendTables[3][256][256];
  // [n][w] = n * w: a two-byte mix by w in 0..128 is two lookups and a shift.
  int32_t productTable[256][129];
  zorvai::StrConcat log;
};

namespace zorvai {
// Allocator of the texts and image blocks the engine's life cycle owns
// (std::malloc; tests put a failing one in its place).
extern void *(*lifecycleAlloc)(size_t);
}  // namespace zorvai

// Wall-clock time since the epoch in microseconds, and in milliseconds.
double GetCurrentTimeUs1();
double GetCurrentTimeMs1();
