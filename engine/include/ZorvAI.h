/*
 * libZorvAI: face geometry and skin algorithms, and the beauty engine.
 * Works in place on caller-owned BGRA buffers; returns 0 or a status code of
 * ZorvBase.h.
 */
#ifndef ZORV_AI_H
#define ZORV_AI_H

#include "ZorvBase.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- face mesh and mesh-based warps ---------------------------------------- */
/* (face mesh: begin) */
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
ZORV_API int f_QJ_Makeup_FaceBeautyWarp(unsigned char *image, int width, int height, int stride, const int *face, int *target, int strength);
/* Like FaceBeautyWarp on a regularised copy of the landmarks; warped (may be
   null) receives the 101 warped points. */
ZORV_API int f_QJ_Makeup_FaceWarp(unsigned char *image, int width, int height, int stride, const int *face, const int *target, int strength, int *warped);
/* Pastes a template face image onto the face with blend mode 0..10 (0 plain,
   1..9 blend formulas, 10 alpha only). */
ZORV_API int f_QJ_Makeup_ReFace(unsigned char *image, int width, int height, int stride, const unsigned char *templ, int templWidth, int templHeight, int templStride, const int *face, const int *templPoints, int mode, int strength);
/* Blends layer (same size and stride as image) into the face, weighted by the
   map's channels (red, green, blue by strengths[0], [1], [2]). */
ZORV_API int f_QJ_Makeup_ReFaceWithMap(unsigned char *image, int width, int height, int stride, const unsigned char *layer, const unsigned char *map, int mapWidth, int mapHeight, int mapStride, const int *face, const int *templPoints, const int *strengths);
/* (face mesh: end) */

/* ---- face lift, skin-tone unification, colour transfer, skin grain --------- */
/* (skin: begin) */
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
ZORV_API int f_QJ_Facelift(unsigned char *image, int width, int height, int stride, const int *face, int *moved, int strength);
/* rect = (left, top, right, bottom) of the 101 face points with 8 pixels of
   margin, clamped to 0..width and 0..height. */
ZORV_API int GetFaceRect(const int *face, int width, int height, int *rect);
/* The overlay formula of f_QJ_ImgBase_PS_ModeSuperposition. */
ZORV_API int fModeSuperposition(int a, int b);

/* Masked skin takes the hue of the mean skin colour (mask >= 128, inside the
   face contour when face is given; face may be null). The mask may have any
   size: it is read by nearest neighbour. */
ZORV_API int f_QJ_SkinUnify(unsigned char *image, int width, int height, int stride, const int *face, const unsigned char *mask, int maskWidth, int maskHeight, int strength);
/* Like f_QJ_SkinUnify with a logarithmic brightness curve; the colour is
   (red, green, blue) when useGivenColour is set and outsideFaceOnly is 0,
   else measured inside the face. outsideFaceOnly 1 recolours only skin
   outside the (softened) face. */
ZORV_API int f_QJ_SkinUnifySRC(unsigned char *image, int width, int height, int stride, const int *face, const unsigned char *mask, int maskWidth, int maskHeight, int useGivenColour, int red, int green, int blue, int strength, int outsideFaceOnly);
/* Same arguments and result as f_QJ_SkinUnifySRC, recoloured in four row bands. */
ZORV_API int f_QJ_SkinUnify_(unsigned char *image, int width, int height, int stride, const int *face, const unsigned char *mask, int maskWidth, int maskHeight, int useGivenColour, int red, int green, int blue, int strength, int outsideFaceOnly);
/* Evens the brightness of skin outside the face toward a level between its
   mean and brightest value. Only strength (the fifth control) is read. */
ZORV_API int f_QJ_SkinLumUnify(unsigned char *image, int width, int height, int stride, const int *face, const unsigned char *mask, int maskWidth, int maskHeight, int unused1, int unused2, int unused3, int unused4, int strength, int unused6);
/* Overlays a repeating skin grain on masked skin (mask: width x height
   bytes). mode 1 steps the texture two texels a pixel. */
ZORV_API int f_QJ_SkinTexture(unsigned char *image, int width, int height, int stride, const unsigned char *mask, int mode, int grainMix, int strength);

/* One pixel to the integer Lab space (L 0..255, A and B around 128) and back
   (outputs limited to 0..255). */
ZORV_API void f_RGBToLab(int R, int G, int B, int *L, int *A, int *Bl);
ZORV_API void f_LabToRGB(int L, int A, int Bl, int *R, int *G, int *B);
/* Gives img the Lab colour statistics of ref: the masked region by strength1,
   then the bright and dark remainder by strength2. Masks are grey planes of
   the image sizes; a region empty in either image is skipped. */
ZORV_API int f_ColorTransfer(unsigned char *img, int w, int h, int stride, const unsigned char *mask, unsigned char *ref, int rw, int rh, int rstride, const unsigned char *refMask, int strength1, int strength2);
/* (skin: end) */

/* ---- beauty engine ------------------------------------------------------------ */
/* (beauty engine: begin) */
/* (beauty engine: end) */

#ifdef __cplusplus
}
#endif

#endif /* ZORV_AI_H */
