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
/* (skin: end) */

/* ---- beauty engine ------------------------------------------------------------ */
/* (beauty engine: begin) */
/* (beauty engine: end) */

#ifdef __cplusplus
}
#endif

#endif /* ZORV_AI_H */
