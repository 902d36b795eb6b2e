// Hair-colour unification runner: a photograph and its hair mask in, one image out.
#pragma once

#include "model_runner.h"

class AIHairColorUnify : public PlannedRunner<kHairColorUnifySetup> {
 public:
};
