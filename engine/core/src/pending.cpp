// Placeholders for the engine operations that are not built yet: each answers
// ERR_NOT_INITIALIZED and touches nothing. Whoever builds an operation deletes
// its placeholder here.
#include "zorv_ai.h"

// The face and skin pass (pipeline.cpp)
int ZorvAI::f_AIEffectProcessParamsFromBuffer(unsigned char *, int, int, int, const unsigned char *, int, int, int,
                                              ZorvParams) {
  return ERR_NOT_INITIALIZED;
}

// Whole-image colour operations (colour_ops.cpp)
int ZorvAI::f_AIEffectBasic_ColorTransferFromBuffer(unsigned char *, int, int, int, unsigned char *, int, int, int,
                                                    int, int) {
  return ERR_NOT_INITIALIZED;
}

// Makeup, face shape, gender/age, super-resolution (entries.cpp)
int ZorvAI::f_AIEffect_MakeupFromBuffer(unsigned char *, int, int, int, unsigned char *, int, int, int,
                                        ZorvMakeupParams) {
  return ERR_NOT_INITIALIZED;
}

int ZorvAI::f_AIEffect_FaceWarp(unsigned char *, int, int, int, unsigned char *, int, int, int, ZorvFaceWarpParams) {
  return ERR_NOT_INITIALIZED;
}

int ZorvAI::f_AIEffect_GetGenderAge(unsigned char *, int, int, int, int *, int *) { return ERR_NOT_INITIALIZED; }
