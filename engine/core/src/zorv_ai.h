// The beauty engine object behind a ZorvColorHandle. It holds the model
// factory, the seven effect images of the resource folder, the blend and
// product tables every effect looks its blends up in, and the engine log.
// Every effect of the engine is a member; each group of members lives in the
// source file its section names.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "ZorvAI.h"
#include "effects/scratch.h"
#include "engine_log.h"

namespace zorvai::fx {
struct PhotoFaces;
struct HairAnswers;
}  // namespace zorvai::fx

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
                            int patchWidth, int patchHeight, int patchStride, float *imageToPatch, float *patchToImage);
  void f_MergeAlphaChannel(unsigned char *image, int width, int height, int stride, unsigned char *mask, int maskWidth,
                           int maskHeight, int maskStride, int ratio);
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
  // The same two with the photo's faces already searched (found, with the
  // search's status, which they return), as the pass hands them on; a null
  // found makes them search as above. The skin mask also takes faces not yet
  // searched: it then searches them beside its whole-photo segmentation and
  // leaves them in *found (still unsearched when it stopped before that).
  // beside: the caller's own work that only reads the photo, run on the
  // calling thread after the whole-photo segmentation, while the search and
  // the face patches may still run on others.
  int f_AIEffect_GetSkinMask(unsigned char *image, int width, int height, int stride, unsigned char *mask,
                             int maskWidth, int maskHeight, int maskStride, zorvai::fx::PhotoFaces *found,
                             const std::function<void()> &beside = {});
  int f_AIEffect_GetSkinMaskNormal(unsigned char *image, int width, int height, int stride, unsigned char *inputMask,
                                   unsigned char *mask, int maskWidth, int maskHeight, int maskStride,
                                   const zorvai::fx::PhotoFaces *found);
  int f_AIEffect_GetHairMask(unsigned char *image, int width, int height, int stride, unsigned char *mask,
                             int maskWidth, int maskHeight, int maskStride);
  // The factory's face search on a photo with any stride of at least
  // width * 4 (shorter ones are refused); 0 without a factory.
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
  int f_AIEffect_SkinColor(unsigned char *image, int width, int height, int stride, unsigned char *mask, int whitening,
                           int rosiness);
  int f_AIEffect_SkinTouliang(unsigned char *image, int width, int height, int stride, unsigned char *mask, int unused1,
                              int unused2, int strength);
  int f_AIEffect_CustomSkinColor(unsigned char *image, int width, int height, int stride, unsigned char *mask,
                                 int value);
  int f_AIEffect_HairColorUnify(unsigned char *image, int width, int height, int stride, unsigned char *protectMask,
                                int strength);
  // The same with its networks' answers for the photo as it is now already
  // had (HairNetworks; null runs them here).
  int f_AIEffect_HairColorUnify(unsigned char *image, int width, int height, int stride, unsigned char *protectMask,
                                int strength, zorvai::fx::HairAnswers *answers);
  // Whether the engine and both hair-colour networks are ready.
  bool hairModelsReady();

  // Smoothing, blemishes and detail (effects/smoothing.cpp)
  int f_SpotRemove(unsigned char *image, int width, int height, int stride, unsigned char *mask);
  int f_AIEffect_SkinSpotRemove(unsigned char *image, int width, int height, int stride, unsigned char *mask,
                                int enable);
  int f_SoftSkin(unsigned char *image, int width, int height, int stride, unsigned char *mask, int unused1, int unused2,
                 int unused3, int strength);
  int f_AIEffect_BodySoftSkin(unsigned char *image, int width, int height, int stride, unsigned char *mask,
                              int strength);
  int f_AIEffect_SkinEnhance(unsigned char *image, int width, int height, int stride, unsigned char *mask,
                             int strength);
  int f_FaceSoftSkin(unsigned char *image, int width, int height, int stride, int strength);

  // Face model effects (effects/face_models.cpp)
  int f_AIEffect_FaceSoftSkin(unsigned char *image, int width, int height, int stride, int *face, unsigned char *mask,
                              int flatten, int depth);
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
  // The pass, then the log's new lines to standard output and "ZorvLog.txt".
  int f_AIEffectProcessParamsFromBuffer(unsigned char *image, int width, int height, int stride,
                                        const unsigned char *mask, int maskWidth, int maskHeight, int maskStride,
                                        ZorvParams params);
  // The pass on a photo in place. mask (may be null): a person's region of
  // any size, maskStride / maskWidth bytes a pixel, first byte the value; it
  // limits the skin steps and picks the faces (eye centres and nose inside)
  // that get the face block.
  int f_ProcessFromBuffer(unsigned char *image, int width, int height, int stride, const unsigned char *mask,
                          int maskWidth, int maskHeight, int maskStride, ZorvParams params);
  // The pass from file to file (no mask; an older step arrangement).
  int f_AIEffectProcess(const char *srcPath, const char *dstPath, ZorvParams params);
  int f_Process(const char *srcPath, const char *dstPath, ZorvParams params);
  // The 24 values as the pass uses them: a value outside 1..100 turns off the
  // steps gated on that range (face slimming, skin-tone unification, contour
  // light, teeth whitening, hair colour); the other ratios are held to
  // 0..100 (smoothing keeps its value), switches become 0/1, big eyes and
  // custom colour are held to -100..100.
  static ZorvParams clampedParams(const ZorvParams &params);
  // The even-skin-tone strength of skin-tone unification ratio 1..100.
  static int evenSkintoneStrength(int ratio);

 private:
  int passEntryStatus(const unsigned char *image, int width, int height, int stride);
  // The whole-photo skin steps; fullSet adds hair colour and custom skin colour.
  // hair: hair colour's network answers when they were had beforehand.
  void skinSteps(unsigned char *image, int width, int height, int stride, unsigned char *skinMask,
                 unsigned char *skinMaskNormal, const ZorvParams &p, bool fullSet,
                 zorvai::fx::HairAnswers *hair = nullptr);
  // The face steps on one face record; depth is the neutral-grey 3D value.
  void faceBlock(unsigned char *image, int width, int height, int stride, int *face, unsigned char *skinMask,
                 const ZorvParams &p, int depth);

 public:
  // Whole-image colour operations (colour_ops.cpp)
  // Buffer operations: the image is changed in place; a file variant loads
  // srcPath, runs its buffer operation and saves the result to dstPath.
  int f_AIEffectBasicProcessFromBuffer(unsigned char *image, int width, int height, int stride, int lightness,
                                       int contrast, int saturation, int colortempature, int autoColorRatio);
  int f_AIEffectBasic_ShadowHighlightFromBuffer(unsigned char *image, int width, int height, int stride, int highlight,
                                                int shadow);
  int f_AIEffectBasic_BlackwhiteFromBuffer(unsigned char *image, int width, int height, int stride, int red, int green,
                                           int blue, int yellow, int cyan, int magenta);
  int f_AIEffectBasic_ChannelMixProcessFromBuffer(unsigned char *image, int width, int height, int stride, int channel,
                                                  int red, int green, int blue, int constant, bool monochrome,
                                                  bool constantOnly);
  int f_AIEffectBasic_ColorBalanceFromBuffer(unsigned char *image, int width, int height, int stride, int cyan,
                                             int magenta, int yellow, int channel, bool preserveLuminosity);
  int f_AIEffectBasic_ColorTemperatureFromBuffer(unsigned char *image, int width, int height, int stride,
                                                 int colortempature);
  int f_AIEffectBasic_HueAndSaturationFromBuffer(unsigned char *image, int width, int height, int stride, int hue,
                                                 int saturation);
  int f_AIEffectBasic_LinearBrightContrastFromBuffer(unsigned char *image, int width, int height, int stride,
                                                     int brightness, int contrast, int pivot);
  int f_AIEffectBasic_ColorTransferFromBuffer(unsigned char *image, int width, int height, int stride,
                                              unsigned char *reference, int refWidth, int refHeight, int refStride,
                                              int firstStrength, int secondStrength);
  int f_AIEffect_AutoColorEnhanceFromBuffer(unsigned char *image, int width, int height, int stride, int strength);
  int f_AIEffectBasic_FilterFromBuffer(unsigned char *image, int width, int height, int stride, unsigned char *lut,
                                       int strength);
  // The factory's colour models with the engine's strength rules (no export).
  int f_AIEffect_AutoColorenhance(unsigned char *image, int width, int height, int stride, int strength);
  int f_AIEffect_ColorTransfer(unsigned char *first, int width, int height, int stride, unsigned char *second,
                               int width2, int height2, int stride2, int strength);
  int f_AIEffectBasicProcess(const char *srcPath, const char *dstPath, int lightness, int contrast, int saturation,
                             int colortempature, int autoColorRatio);
  int f_AIEffectBasic_ShadowHighlight(const char *srcPath, const char *dstPath, int highlight, int shadow);
  int f_AIEffectBasic_Blackwhite(const char *srcPath, const char *dstPath, int red, int green, int blue, int yellow,
                                 int cyan, int magenta);
  int f_AIEffectBasic_ChannelMixProcess(const char *srcPath, const char *dstPath, int channel, int red, int green,
                                        int blue, int constant, bool monochrome, bool constantOnly);
  int f_AIEffectBasic_ColorBalance(const char *srcPath, const char *dstPath, int cyan, int magenta, int yellow,
                                   int channel, bool preserveLuminosity);
  int f_AIEffectBasic_ColorTemperature(const char *srcPath, const char *dstPath, int colortempature);
  int f_AIEffectBasic_HueAndSaturation(const char *srcPath, const char *dstPath, int hue, int saturation);
  int f_AIEffectBasic_LinearBrightContrast(const char *srcPath, const char *dstPath, int brightness, int contrast,
                                           int pivot);
  // Photo, reference photo, output.
  int f_AIEffectBasic_ColorTransfer(const char *srcPath, const char *referencePath, const char *dstPath,
                                    int firstStrength, int secondStrength);
  int f_AIEffect_AutoColorEnhance(const char *srcPath, const char *dstPath, int strength);
  // Photo, output, 512 x 512 lookup image.
  int f_AIEffectBasic_Filter(const char *srcPath, const char *dstPath, const char *lutPath, int strength);

  // Makeup, face shape, gender/age, super-resolution (entries.cpp)
  // With a mask (a person's region) makeup and face shape work on the faces
  // inside it only; masks need a size of at least 1 x 1 and a stride of at
  // least their width.
  int f_AIEffect_MakeupFromBuffer(unsigned char *image, int width, int height, int stride, unsigned char *mask,
                                  int maskWidth, int maskHeight, int maskStride, ZorvMakeupParams params);
  int f_AIEffect_FaceWarp(unsigned char *image, int width, int height, int stride, unsigned char *mask, int maskWidth,
                          int maskHeight, int maskStride, ZorvFaceWarpParams params);
  // Eye height on the eyes of 101 points: which 1 eye A (39..50), 2 eye B
  // (51..62), anything else both, A first. Always 0.
  int f_EyeHeight(unsigned char *image, int width, int height, int stride, int *points, int strength, int which);
  int f_AIEffect_GetGenderAge(unsigned char *image, int width, int height, int stride, int *faceRecord, int *result);
  // Super-resolution into dst of any size; the four-times intermediate must
  // stay within ZORV_MAX_IMAGE_PIXELS.
  int f_AIEffect_SR(unsigned char *image, int width, int height, int stride, unsigned char *dst, int dstWidth,
                    int dstHeight, int dstStride);
  // The four-times model with its high-pass detail overlaid by strength (0..100).
  int f_AIEffect_SuperResolutionX4(unsigned char *image, int width, int height, int stride, unsigned char *dst,
                                   int dstWidth, int dstHeight, int dstStride, int strength);
  // The face-shape values the morph receives: unchanged with a mask; without
  // one p1 0, p12, p13 and p17 doubled, p16 * 0.8.
  static ZorvFaceWarpParams faceWarpParamsFor(const ZorvFaceWarpParams &params, bool withMask);

  // Fields, in this order.
  void *factory;          // the model factory; null until initialisation creates it
  bool initialized;       // true once initialisation has completed
  char *filterDir;        // "<resourceDir>/Filter" while initialised
  int32_t resourceWidth;  // size of the effect images (see resource_image.h)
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
  // The whole-photo working buffers the last pass used, for the next pass
  // (freed on uninitialisation; see ScratchStore).
  zorvai::fx::ScratchStore scratchStore;

 public:
  // Two write-backs of patches of the same size and place in one visit of the
  // photo: softPatch as write-back mode 2 (smooth light), then linearPatch as
  // mode 3 (linear light); the bytes of the two f_GetNetData calls in turn.
  void f_WriteSoftThenLinear(unsigned char *image, int width, int height, int stride, const unsigned char *softPatch,
                             const unsigned char *linearPatch, int patchWidth, int patchHeight, int patchStride,
                             float *imageToPatch, float *patchToImage);
};

namespace zorvai {
// Allocator of the texts and image blocks the engine's life cycle owns
// (std::malloc; tests put a failing one in its place).
extern void *(*lifecycleAlloc)(size_t);
}  // namespace zorvai

// Wall-clock time since the epoch in microseconds, and in milliseconds.
double GetCurrentTimeUs1();
double GetCurrentTimeMs1();
