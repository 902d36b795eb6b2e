// Image-to-image runner: one BGRA image in, one image out, rewritten in place.
#pragma once

#include "model_runner.h"

class AIPhotoBase : public PlannedRunner<kPhotoBaseSetup> {
 public:
};
