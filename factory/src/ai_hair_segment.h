// Hair segmentation runner: the image becomes the hair mask.
#pragma once

#include "model_runner.h"

class AIHairSegment : public PlannedRunner<kHairSegmentSetup> {
 public:
};
