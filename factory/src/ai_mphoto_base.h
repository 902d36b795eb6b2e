// Three-input runner: three images in, one image out.
#pragma once

#include "model_runner.h"

class AIMPhotoBase : public PlannedRunner<kMPhotoBaseSetup> {
 public:
};
