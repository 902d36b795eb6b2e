/*
 * libZorvMakeup: makeup compositing onto a face by its landmarks, and image
 * warps by thin-plate splines and moving least squares. Works in place on
 * caller-owned BGRA buffers; returns 0 or a status code of ZorvBase.h.
 */
#ifndef ZORV_MAKEUP_H
#define ZORV_MAKEUP_H

#include "ZorvBase.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- makeup parameter record and entry --------------------------------- */
/* (makeup entry: begin) */
/* (makeup entry: end) */

/* ---- makeup operations --------------------------------------------------- */
/* (makeup operations: begin) */
/* (makeup operations: end) */

/* ---- warps: thin-plate spline, moving least squares, eyebrow ------------- */
/* (warps: begin) */
/* (warps: end) */

#ifdef __cplusplus
}
#endif

#endif /* ZORV_MAKEUP_H */
