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
#define ERR_MODEL_PARAM   0x10002003

/* ---- factory life cycle and effects ------------------------------------------ */
/* (factory: begin) */
/* (factory: end) */

/* ---- face detection ------------------------------------------------------------- */
/* (faces: begin) */
/* (faces: end) */

/* ---- colour model helpers ------------------------------------------------------- */
/* (colour model: begin) */
/* Mixes bytes 0..2 of img with those of other, both width x height pixels with
 * rows of width x 4 bytes (stride is not read): a = strength * 128 / 100,
 * v = img * (128 - a) + other * a, written as 0 below 0, 255 from 32640 on,
 * else v >> 7. Null buffers or sizes not above 0 change nothing. */
ZORV_API void AlphaBlend(unsigned char *img, int width, int height, int stride, unsigned char *other, int strength);
/* (colour model: end) */

#ifdef __cplusplus
}
#endif

#endif /* ZORV_FACTORY_H */
