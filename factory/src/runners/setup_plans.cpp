// How each runner class sets up its session: messages, cache file use and
// the inputs resized to the model size.
#include "runners/model_runner.h"

using Cache = SetupPlan::Cache;
using Inputs = SetupPlan::Inputs;

const SetupPlan kPhotoBaseSetup = {"AIPhotoBase:segPath is NULL!", "AIPhotoBase:f_MNN_Initialize failed!",
                                   "AIPhotoBase:Initialize failed! ret=%d \n", Cache::SetAndUpdate,
                                   Inputs::ByChannelsFirst, {}, false};

const SetupPlan kHairSegmentSetup = {"AIHairSegment:segPath is NULL!", "AIHairSegment:f_MNN_Initialize failed!",
                                     "AIHairSegment:Initialize failed! ret=%d \n", Cache::SetAndUpdate,
                                     Inputs::ByChannelsFirst, {}, false};

// The gender-age runner reports under the multi-input runner's name.
const SetupPlan kGenderAgeSetup = {"AIMPhotoBase:segPath is NULL!", "AIMPhotoBase:f_MNN_Initialize failed!",
                                   "AIMPhotoBase:f_AICartoonBaseInitialize failed! ret=%d \n", Cache::SetAndUpdate,
                                   Inputs::ChannelsFirst, {}, false};

const SetupPlan kMPhotoBaseSetup = {"AIMPhotoBase:segPath is NULL!", "AIMPhotoBase:f_MNN_Initialize failed!",
                                    "AIMPhotoBase:f_AICartoonBaseInitialize failed! ret=%d \n", Cache::None,
                                    Inputs::NamedChannelsLast, {"a_inputs", "b_inputs", "c_inputs"}, false};

const SetupPlan kHairColorUnifySetup = {"AIHairColorUnify:segPath is NULL!",
                                        "AIHairColorUnify:f_MNN_Initialize failed!",
                                        "AIHairColorUnify:f_AICartoonBaseInitialize failed! ret=%d \n", Cache::None,
                                        Inputs::NamedChannelsLast, {"a_inputs", "b_inputs"}, false};

// The input follows each image, so the set-up leaves it as the model has it.
const SetupPlan kSRBaseSetup = {"AISRBase:segPath is NULL!", "AISRBase:f_MNN_Initialize failed!",
                                "AISRBase:Initialize failed! ret=%d \n", Cache::SetBefore, Inputs::None, {}, false};

const SetupPlan kAdp3dLutSetup = {"RQAdp3dLut:segPath is NULL!", "AIAdp3dLut:f_MNN_Initialize failed!",
                                  "RQAdp3dLut:f_AICartoonBaseInitialize failed! ret=%d \n", Cache::SetAndUpdate,
                                  Inputs::ChannelsFirstWH, {}, true};
