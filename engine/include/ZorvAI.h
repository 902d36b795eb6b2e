/*
 * libZorvAI: face geometry and skin algorithms, and the beauty engine.
 * Works in place on caller-owned BGRA buffers; returns 0 or a status code of
 * ZorvBase.h.
 */
#ifndef ZORV_AI_H
#define ZORV_AI_H

#include "ZorvBase.h"
#include "ZorvMakeup.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- face mesh and mesh-based warps ---------------------------------------- */
/*
 * Face points are the first 101 (x, y) int pairs of a face record as the
 * factory writes it; template points are 109 pairs (101 landmarks, then 8
 * outer points: top left, left middle, bottom left, bottom middle, bottom
 * right, right middle, top right, top middle). Images are BGRA, at least
 * 2 x 2, stride >= width * 4. Strengths are 0..100 (clamped). Any unusable
 * argument gives ERR_INVALID_PARAM with nothing written.
 */

/* The 23 face-shape values p0..p22 (percent of a stored shape; p18..p22 are
   eye selectors: 1 keeps the image-right eye, 2 the image-left eye). */
typedef struct ZorvFaceWarpParams {
  int p[23];
} ZorvFaceWarpParams;

/* 101 target points in the neutral template's frame from the 101 source
   points and the 23 values of a ZorvFaceWarpParams. */
ZORV_API int f_QJ_Makeup_FaceWarpPoint(const int *source, int *target, const int *params);
/* Moves the face toward target (101 points in the template frame) by strength
   and drags the pixels along; target receives the warped face points. */
ZORV_API int f_QJ_Makeup_FaceBeautyWarp(unsigned char *image, int width, int height, int stride, const int *face,
                                        int *target, int strength);
/* Like FaceBeautyWarp on a regularised copy of the landmarks; warped (may be
   null) receives the 101 warped points. */
ZORV_API int f_QJ_Makeup_FaceWarp(unsigned char *image, int width, int height, int stride, const int *face,
                                  const int *target, int strength, int *warped);
/* Pastes a template face image onto the face with blend mode 0..10 (0 plain,
   1..9 blend formulas, 10 alpha only). */
ZORV_API int f_QJ_Makeup_ReFace(unsigned char *image, int width, int height, int stride, const unsigned char *templ,
                                int templWidth, int templHeight, int templStride, const int *face,
                                const int *templPoints, int mode, int strength);
/* Blends layer (same size and stride as image) into the face, weighted by the
   map's channels (red, green, blue by strengths[0], [1], [2]). */
ZORV_API int f_QJ_Makeup_ReFaceWithMap(unsigned char *image, int width, int height, int stride,
                                       const unsigned char *layer, const unsigned char *map, int mapWidth,
                                       int mapHeight, int mapStride, const int *face, const int *templPoints,
                                       const int *strengths);

/* ---- face lift, skin-tone unification, colour transfer, skin grain --------- */
/*
 * Images are BGRA, at least 2 x 2, rows stride bytes apart (stride >= width *
 * 4); alpha is never written. Face points are the first 101 (x, y) int pairs
 * of a face record. Masks are grey planes, one byte per pixel. Strengths are
 * percentages 0..100 (clamped); 0 changes nothing. Unusable arguments give
 * ERR_INVALID_PARAM with nothing written; ERR_OUT_OF_MEMORY likewise.
 */

/* Slims the lower face: jaw points 6 and 12 move 13/128 of the way toward the
   nose point 98 and drag the pixels around them along. moved (may be null)
   receives the 101 face points as moved. */
ZORV_API int f_QJ_Facelift(unsigned char *image, int width, int height, int stride, const int *face, int *moved,
                           int strength);
/* rect = (left, top, right, bottom) of the 101 face points with 8 pixels of
   margin, clamped to 0..width and 0..height. */
ZORV_API int GetFaceRect(const int *face, int width, int height, int *rect);
/* The overlay formula of f_QJ_ImgBase_PS_ModeSuperposition. */
ZORV_API int fModeSuperposition(int a, int b);

/* Masked skin takes the hue of the mean skin colour (mask >= 128, inside the
   face contour when face is given; face may be null). The mask may have any
   size: it is read by nearest neighbour. */
ZORV_API int f_QJ_SkinUnify(unsigned char *image, int width, int height, int stride, const int *face,
                            const unsigned char *mask, int maskWidth, int maskHeight, int strength);
/* Like f_QJ_SkinUnify with a logarithmic brightness curve; the colour is
   (red, green, blue) when useGivenColour is set and outsideFaceOnly is 0,
   else measured inside the face. outsideFaceOnly 1 recolours only skin
   outside the (softened) face. */
ZORV_API int f_QJ_SkinUnifySRC(unsigned char *image, int width, int height, int stride, const int *face,
                               const unsigned char *mask, int maskWidth, int maskHeight, int useGivenColour, int red,
                               int green, int blue, int strength, int outsideFaceOnly);
/* Same arguments and result as f_QJ_SkinUnifySRC, recoloured in four row bands. */
ZORV_API int f_QJ_SkinUnify_(unsigned char *image, int width, int height, int stride, const int *face,
                             const unsigned char *mask, int maskWidth, int maskHeight, int useGivenColour, int red,
                             int green, int blue, int strength, int outsideFaceOnly);
/* Evens the brightness of skin outside the face toward a level between its
   mean and brightest value. Only strength (the fifth control) is read. */
ZORV_API int f_QJ_SkinLumUnify(unsigned char *image, int width, int height, int stride, const int *face,
                               const unsigned char *mask, int maskWidth, int maskHeight, int unused1, int unused2,
                               int unused3, int unused4, int strength, int unused6);
/* Overlays a repeating skin grain on masked skin (mask: width x height
   bytes). mode 1 steps the texture two texels a pixel. */
ZORV_API int f_QJ_SkinTexture(unsigned char *image, int width, int height, int stride, const unsigned char *mask,
                              int mode, int grainMix, int strength);

/* One pixel to the integer Lab space (L 0..255, A and B around 128) and back
   (outputs limited to 0..255). */
ZORV_API void f_RGBToLab(int R, int G, int B, int *L, int *A, int *Bl);
ZORV_API void f_LabToRGB(int L, int A, int Bl, int *R, int *G, int *B);
/* Gives img the Lab colour statistics of ref: the masked region by strength1,
   then the bright and dark remainder by strength2. Masks are grey planes of
   the image sizes; a region empty in either image is skipped. */
ZORV_API int f_ColorTransfer(unsigned char *img, int w, int h, int stride, const unsigned char *mask,
                             unsigned char *ref, int rw, int rh, int rstride, const unsigned char *refMask,
                             int strength1, int strength2);

/* ---- beauty engine ------------------------------------------------------------ */
/*
 * The beauty engine behind an opaque handle. ZorvColor_Initialize creates it
 * from a resource folder holding "model/" (the factory's models) and
 * "Filter/001.bin".."007.bin" (effect images); every other function takes the
 * handle first, answers 0 for a null handle without touching its arguments,
 * and otherwise forwards its arguments unchanged to one engine operation,
 * which answers ERR_NOT_INITIALIZED while the engine has no model factory.
 * Images are BGRA buffers changed in place; masks are given the same way.
 */
typedef void *ZorvColorHandle;

/* The 24 values of the face and skin pass, in this order. */
typedef struct ZorvParams {
  int eyebagRemoveRatio;
  int nasolabialFoldsRemoveRatio;
  int eyewinklesRemoveRatio;
  int faceLiftRatio;
  int bigeyeRatio;
  int faceSteroRatio;
  int lightEyeRatio;
  int isEyelid;
  int isSmile;
  int isWhiteTeeth;
  int whiteTeethRatio;
  int isBeautyTeeth;
  int faceZXHSoftRatio;
  int faceZXHSteroRatio;
  int skinSteroRatio;
  int skinWhiteRatio;
  int skinHongrunRatio;
  int skinDetailsRatio;
  int isSpotRemove;
  int autoSkinColorUnifyRatio;
  int skinBeautyRatio;
  int skinSoftRatio;
  int hairColorUnifyRatio;
  int customSkinColorValue;
} ZorvParams;

/* A new engine, or null when resourceDir is null (or memory runs out). A folder
   without "model/" still gives a handle: the engine stays uninitialised and
   its passes answer ERR_NOT_INITIALIZED. infMode goes to the model factory. */
ZORV_API ZorvColorHandle ZorvColor_Initialize(const char *resourceDir, int infMode);
/* Releases the factory, the effect images and the engine; the handle is invalid afterwards. */
ZORV_API void ZorvColor_Uninitialize(ZorvColorHandle handle);
/* The face and skin pass; mask (may be null) limits it to a region. */
ZORV_API int ZorvColor_ProcessFromBuffer(ZorvColorHandle handle, unsigned char *image, int width, int height,
                                         int stride, const unsigned char *mask, int maskWidth, int maskHeight,
                                         int maskStride, ZorvParams params);
ZORV_API int ZorvColor_MakeupFromBuffer(ZorvColorHandle handle, unsigned char *image, int width, int height, int stride,
                                        unsigned char *mask, int maskWidth, int maskHeight, int maskStride,
                                        ZorvMakeupParams params);
ZORV_API int ZorvColor_MakeupFaceWarpFromBuffer(ZorvColorHandle handle, unsigned char *image, int width, int height,
                                                int stride, unsigned char *mask, int maskWidth, int maskHeight,
                                                int maskStride, ZorvFaceWarpParams params);
/* The factory's face records (faceInfo: FaceInfoBuffer_Ints ints, caller-zeroed);
   0 and nothing written while the engine has no factory. */
ZORV_API int ZorvColor_GetFaceInfo(ZorvColorHandle handle, unsigned char *image, int width, int height, int stride,
                                   int *faceInfo);
ZORV_API int ZorvColor_BasicProcessFromBuffer(ZorvColorHandle handle, unsigned char *image, int width, int height,
                                              int stride, int lightness, int contrast, int saturation,
                                              int colortempature, int autoColorRatio);
ZORV_API int ZorvColor_BasicShadowHighlightFromBuffer(ZorvColorHandle handle, unsigned char *image, int width,
                                                      int height, int stride, int highlight, int shadow);
/* The six weights in the order f_QJ_ImgBase_Blackwhite takes them. */
ZORV_API int ZorvColor_BasicBlackwhiteFromBuffer(ZorvColorHandle handle, unsigned char *image, int width, int height,
                                                 int stride, int red, int green, int blue, int yellow, int cyan,
                                                 int magenta);
ZORV_API int ZorvColor_BasicChannelMixProcessFromBuffer(ZorvColorHandle handle, unsigned char *image, int width,
                                                        int height, int stride, int channel, int red, int green,
                                                        int blue, int constant, bool monochrome, bool constantOnly);
ZORV_API int ZorvColor_BasicColorBalanceFromBuffer(ZorvColorHandle handle, unsigned char *image, int width, int height,
                                                   int stride, int cyan, int magenta, int yellow, int channel,
                                                   bool preserveLuminosity);
ZORV_API int ZorvColor_BasicColorTransferFromBuffer(ZorvColorHandle handle, unsigned char *image, int width, int height,
                                                    int stride, unsigned char *reference, int refWidth, int refHeight,
                                                    int refStride, int firstStrength, int secondStrength);
/* Gender (result[0], 0 or 1) and age (result[1]) of the face of one face record. */
ZORV_API int ZorvColor_GetGenderAge(ZorvColorHandle handle, unsigned char *image, int width, int height, int stride,
                                    int *faceRecord, int *result);
ZORV_API int ZorvColor_AutoColorEnhanceFromBuffer(ZorvColorHandle handle, unsigned char *image, int width, int height,
                                                  int stride, int strength);
/* lut: a 512 x 512 BGRA colour lookup image of 8 x 8 tiles. */
ZORV_API int ZorvColor_BasicLutFilterFromBuffer(ZorvColorHandle handle, unsigned char *image, int width, int height,
                                                int stride, unsigned char *lut, int strength);
#ifdef __cplusplus
}
#endif

#endif /* ZORV_AI_H */
