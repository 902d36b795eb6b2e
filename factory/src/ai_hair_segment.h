// Hair segmentation runner: the image becomes the hair mask.
#pragma once

#include "model_runner.h"

class AIHairSegment : public ModelRunner {
 public:
  // Sets the runner up from a model file; 0 or a status (the runner stays empty).
  int Initialize(const char *modelPath, int width, int height, int threads, int normKind, int forwardType,
                 int outLayout, int channelsFirst) {
    return initialize(kHairSegmentSetup, modelPath, width, height, threads, normKind, forwardType, outLayout, channelsFirst);
  }
  int f_MNN_Initialize(const char *modelPath, int width, int height, int threads, int normKind, int forwardType,
                     int outLayout, int channelsFirst) {
    return setUp(kHairSegmentSetup, modelPath, width, height, threads, normKind, forwardType, outLayout, channelsFirst);
  }
};
