// Image-to-image runner: one BGRA image in, one image out, rewritten in place.
#pragma once

#include "model_runner.h"

class AIPhotoBase : public ModelRunner {
 public:
  // Sets the runner up from a model file; 0 or a status (the runner stays empty).
  int Initialize(const char *modelPath, int width, int height, int threads, int normKind, int forwardType,
                 int outLayout, int channelsFirst) {
    return initialize(kPhotoBaseSetup, modelPath, width, height, threads, normKind, forwardType, outLayout, channelsFirst);
  }
  int f_MNN_Initialize(const char *modelPath, int width, int height, int threads, int normKind, int forwardType,
                     int outLayout, int channelsFirst) {
    return setUp(kPhotoBaseSetup, modelPath, width, height, threads, normKind, forwardType, outLayout, channelsFirst);
  }
};
