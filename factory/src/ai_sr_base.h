// Four-times super-resolution runner; its input follows each image.
#pragma once

#include "model_runner.h"

class AISRBase : public PlannedRunner<kSRBaseSetup> {
 public:
  // The set-up and release under this runner's own names.
  int MNN_Initialize(const char *modelPath, int width, int height, int threads, int normKind, int forwardType,
                     int outLayout) {
    return f_MNN_Initialize(modelPath, width, height, threads, normKind, forwardType, outLayout);
  }
  void MNN_Unitialize() { f_MNN_Unitialize(); }
};
