// Gender-age runner: gender class and age of a face image of the model size.
#pragma once

#include "model_runner.h"

class AIGenderAge : public ModelRunner {
 public:
  // Sets the runner up from a model file; 0 or a status (the runner stays empty).
  int Initialize(const char *modelPath, int width, int height, int threads, int normKind, int forwardType,
                 int outLayout) {
    return initialize(kGenderAgeSetup, modelPath, width, height, threads, normKind, forwardType, outLayout, 0);
  }
  int f_MNN_Initialize(const char *modelPath, int width, int height, int threads, int normKind, int forwardType,
                     int outLayout) {
    return setUp(kGenderAgeSetup, modelPath, width, height, threads, normKind, forwardType, outLayout, 0);
  }
};
