// Hair-colour unification runner: a photograph and its hair mask in, one image out.
#pragma once

#include "model_runner.h"

class AIHairColorUnify : public ModelRunner {
 public:
  // Sets the runner up from a model file; 0 or a status (the runner stays empty).
  int Initialize(const char *modelPath, int width, int height, int threads, int normKind, int forwardType,
                 int outLayout) {
    return initialize(kHairColorUnifySetup, modelPath, width, height, threads, normKind, forwardType, outLayout, 0);
  }
  int f_MNN_Initialize(const char *modelPath, int width, int height, int threads, int normKind, int forwardType,
                     int outLayout) {
    return setUp(kHairColorUnifySetup, modelPath, width, height, threads, normKind, forwardType, outLayout, 0);
  }
};
