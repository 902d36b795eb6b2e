// Placeholders for the engine operations that are not built yet: each answers
// ERR_NOT_INITIALIZED and touches nothing. Whoever builds an operation deletes
// its placeholder here.
#include <cstdarg>
#include <cstdio>

#include "zorv_ai.h"

// The engine log (engine_log.cpp replaces these).
zorvai::StrConcat::~StrConcat() = default;

void zorvai::StrConcat::Concat(const char *format, ...) {
  va_list args;
  va_start(args, format);
  char line[1024];
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  lines.emplace_back(line);
}

std::string zorvai::StrConcat::Get() const {
  std::string all;
  for (const std::string &line : lines) all += line;
  return all;
}

// The face and skin pass (pipeline.cpp)
int ZorvAI::f_AIEffectProcessParamsFromBuffer(unsigned char *, int, int, int, const unsigned char *, int, int, int,
                                              ZorvParams) {
  return ERR_NOT_INITIALIZED;
}

// Whole-image colour operations (colour_ops.cpp)
int ZorvAI::f_AIEffectBasicProcessFromBuffer(unsigned char *, int, int, int, int, int, int, int, int) {
  return ERR_NOT_INITIALIZED;
}

int ZorvAI::f_AIEffectBasic_ShadowHighlightFromBuffer(unsigned char *, int, int, int, int, int) {
  return ERR_NOT_INITIALIZED;
}

int ZorvAI::f_AIEffectBasic_BlackwhiteFromBuffer(unsigned char *, int, int, int, int, int, int, int, int, int) {
  return ERR_NOT_INITIALIZED;
}

int ZorvAI::f_AIEffectBasic_ChannelMixProcessFromBuffer(unsigned char *, int, int, int, int, int, int, int, int, bool,
                                                        bool) {
  return ERR_NOT_INITIALIZED;
}

int ZorvAI::f_AIEffectBasic_ColorBalanceFromBuffer(unsigned char *, int, int, int, int, int, int, int, bool) {
  return ERR_NOT_INITIALIZED;
}

int ZorvAI::f_AIEffectBasic_ColorTransferFromBuffer(unsigned char *, int, int, int, unsigned char *, int, int, int,
                                                    int, int) {
  return ERR_NOT_INITIALIZED;
}

int ZorvAI::f_AIEffect_AutoColorEnhanceFromBuffer(unsigned char *, int, int, int, int) { return ERR_NOT_INITIALIZED; }

int ZorvAI::f_AIEffectBasic_FilterFromBuffer(unsigned char *, int, int, int, unsigned char *, int) {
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
