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

#ifdef __cplusplus
}
#endif

#endif /* ZORV_FACTORY_H */
