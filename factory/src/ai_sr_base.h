// Four-times super-resolution runner; its input follows each image.
#pragma once

#include "model_runner.h"

class AISRBase : public ModelRunner {
 public:
  // Sets the runner up from a model file; 0 or a status (the runner stays empty).
  int Initialize(const char *modelPath, int width, int height, int threads, int normKind, int forwardType,
                 int outLayout) {
    return initialize(kSRBaseSetup, modelPath, width, height, threads, normKind, forwardType, outLayout, 0);
  }
  int MNN_Initialize(const char *modelPath, int width, int height, int threads, int normKind, int forwardType,
                   int outLayout) {
    return setUp(kSRBaseSetup, modelPath, width, height, threads, normKind, forwardType, outLayout, 0);
  }
  void MNN_Unitialize() { f_MNN_Unitialize(); }
};
