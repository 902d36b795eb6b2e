/*
 * libZorvFactory: face detection with 101 landmarks and the neural-network
 * effects, each run through its model runner. Returns 0 or a status code.
 */
#ifndef ZORV_FACTORY_H
#define ZORV_FACTORY_H

#include "ZorvBase.h"

#ifdef __cplusplus
extern "C" {
#endif

#define ERR_MODEL_SESSION 0x10002000
#define ERR_MODEL_PARAM 0x10002003

/* ---- factory life cycle and effects ------------------------------------------ */
/* The numbers of the factory's models, as KW_AIFactoryAPI_GetEnableState takes them. */
typedef enum AIModelIndex {
  AIModelIndex_ZXH = 0,
  AIModelIndex_FaceRelight = 1,
  AIModelIndex_SpotRemove = 2,
  AIModelIndex_Facewrinkle = 3,
  AIModelIndex_FaceSmile = 4,
  AIModelIndex_TeethRestoration = 5,
  AIModelIndex_Eyelid = 6,
  AIModelIndex_TeethBeauty = 7,
  AIModelIndex_EvenSkintone = 8,
  AIModelIndex_SR = 9,
  AIModelIndex_SkinSegment = 10,
  AIModelIndex_FaceStero = 11,
  AIModelIndex_AutoColorEnhance = 12,
  AIModelIndex_ColorTransfer = 13,
  AIModelIndex_GenderAge = 14,
  AIModelIndex_HairSegment = 15,
  AIModelIndex_HairColorUnify = 16
} AIModelIndex;
#define AIModelIndex_Count 17

/*
 * The factory handle. KW_AIFactoryAPI_Initialize loads, from the model folder
 * (no trailing separator), the face detector "fdmodel/model_detect_2.0.tar"
 * and the models "filter/<name>.data"; it returns null when the folder is
 * null or the detector does not load. A model that does not load only turns
 * its enable flag to 0. Inference modes 1, 2 and 3 select the engine's back
 * end, any other value the processor.
 *
 * Every other function returns 0 and does nothing for a null handle. The
 * effects run on a BGRA buffer in place (rows of width * 4 bytes); when their
 * model is not loaded they print a line and return ERR_NOT_INITIALIZED with
 * the buffer unchanged. Strengths are 1..100 (ERR_INVALID_PARAM otherwise).
 * When working memory cannot be had they return ERR_OUT_OF_MEMORY with the
 * buffers unchanged (KW_AIFactoryAPI_Initialize returns null).
 */
ZORV_API void *KW_AIFactoryAPI_Initialize(const char *modelFolder, int inferenceMode);
ZORV_API void KW_AIFactoryAPI_Uninitialize(void *factory);
/* 1 when the model of that AIModelIndex is loaded; 0 otherwise or for an index outside 0..16. */
ZORV_API int KW_AIFactoryAPI_GetEnableState(void *factory, int index);
ZORV_API int KW_AIFactoryAPI_ZXH(void *factory, unsigned char *img, int width, int height, int stride);
ZORV_API int KW_AIFactoryAPI_FaceRelight(void *factory, unsigned char *img, int width, int height, int stride);
ZORV_API int KW_AIFactoryAPI_SpotRemove(void *factory, unsigned char *img, int width, int height, int stride);
ZORV_API int KW_AIFactoryAPI_Facewrinkle(void *factory, unsigned char *img, int width, int height, int stride);
ZORV_API int KW_AIFactoryAPI_FaceSmile(void *factory, unsigned char *img, int width, int height, int stride);
ZORV_API int KW_AIFactoryAPI_TeethRestoration(void *factory, unsigned char *img, int width, int height, int stride);
ZORV_API int KW_AIFactoryAPI_Eyelid(void *factory, unsigned char *img, int width, int height, int stride);
ZORV_API int KW_AIFactoryAPI_TeethBeauty(void *factory, unsigned char *img, int width, int height, int stride);
/* Three-input teeth model: `others` points at two further images of the first one's geometry. */
ZORV_API int KW_AIFactoryAPI_TeethBeautyS(void *factory, unsigned char *img, int width, int height, int stride,
                                          unsigned char **others);
ZORV_API int KW_AIFactoryAPI_EvenSkintone(void *factory, unsigned char *img, int width, int height, int stride);
/* Four-times enlargement into dst (dstWidth = 4 * width, dstHeight = 4 * height). */
ZORV_API int KW_AIFactoryAPI_SR(void *factory, unsigned char *src, int width, int height, int stride,
                                unsigned char *dst, int dstWidth, int dstHeight, int dstStride);
/* The image becomes the skin mask (B = G = R = 0..255). */
ZORV_API int KW_AIFactoryAPI_SkinSegment(void *factory, unsigned char *img, int width, int height, int stride);
ZORV_API int KW_AIFactoryAPI_FaceStero(void *factory, unsigned char *img, int width, int height, int stride);
ZORV_API int KW_AIFactoryAPI_AutoColorEnhance(void *factory, unsigned char *img, int width, int height, int stride,
                                              int strength);
/* The colours of `ref` carried onto img. */
ZORV_API int KW_AIFactoryAPI_ColorTransfer(void *factory, unsigned char *ref, int refWidth, int refHeight,
                                           int refStride, unsigned char *img, int width, int height, int stride,
                                           int strength);
/* A 128 x 128 face image: out[0] gender class, out[1] age. */
ZORV_API int KW_AIFactoryAPI_GetGenderAge(void *factory, unsigned char *img, int width, int height, int stride,
                                          int *out);
/* The image becomes the hair mask (B = G = R = 0..255, alpha 255). */
ZORV_API int KW_AIFactoryAPI_HairSegment(void *factory, unsigned char *img, int width, int height, int stride);
/* hairMask: the KW_AIFactoryAPI_HairSegment result of a copy of img. */
ZORV_API int KW_AIFactoryAPI_HairColorUnify(void *factory, unsigned char *img, int width, int height, int stride,
                                            unsigned char *hairMask);

/* ---- face detection ------------------------------------------------------------- */
/* One face: landmarks 0..100 as (x, y) at ints 2k, 2k + 1, in image pixels
 * truncated toward zero; the detector's signed head roll at int 202; two
 * detector values copied bit for bit at ints 203 and 204. */
#define FaceInfoRecord_Ints 205
#define FaceInfoBuffer_MaxFaces 100
/* The face count, then FaceInfoBuffer_MaxFaces records. */
#define FaceInfoBuffer_Ints (1 + FaceInfoBuffer_MaxFaces * FaceInfoRecord_Ints)

/*
 * Detects the faces of a BGRA image (rows of width * 4 bytes; stride is not
 * read) into a caller-zeroed buffer of FaceInfoBuffer_Ints ints: out[0] the
 * count (at most 100), then one record per face in the detector's order;
 * slots after the count keep the caller's content. ERR_NOT_INITIALIZED when
 * the detector is not loaded, ERR_INVALID_PARAM for a null `out`, the
 * detector's own code when it fails (out untouched in each case).
 */
ZORV_API int KW_AIFactoryAPI_GetFaceInfo(void *factory, unsigned char *img, int width, int height, int stride,
                                         int *out);

/* ---- colour model helpers ------------------------------------------------------- */
/* Mixes bytes 0..2 of img with those of other, both width x height pixels with
 * rows of width x 4 bytes (stride is not read): a = strength * 128 / 100,
 * v = img * (128 - a) + other * a, written as 0 below 0, 255 from 32640 on,
 * else v >> 7. Null buffers or sizes not above 0 change nothing. */
ZORV_API void AlphaBlend(unsigned char *img, int width, int height, int stride, unsigned char *other, int strength);

#ifdef __cplusplus
}
#endif

#endif /* ZORV_FACTORY_H */
