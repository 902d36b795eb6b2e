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
