// Placeholders for the engine operations that are not built yet: each answers
// ERR_NOT_INITIALIZED and touches nothing. Whoever builds an operation deletes
// its placeholder here.
#include "zorv_ai.h"

// The face and skin pass (pipeline.cpp)
int ZorvAI::f_AIEffectProcessParamsFromBuffer(unsigned char *, int, int, int, const unsigned char *, int, int, int,
                                              ZorvParams) {
  return ERR_NOT_INITIALIZED;
}
