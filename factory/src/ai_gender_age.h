// Gender-age runner: gender class and age of a face image of the model size.
#pragma once

#include "model_runner.h"

class AIGenderAge : public PlannedRunner<kGenderAgeSetup> {
 public:
};
