// How each runner class sets up its session: messages, cache file use and
// the inputs resized to the model size.
#include "runners/model_runner.h"

namespace zorv::factory {

using Cache = SetupPlan::Cache;
using Inputs = SetupPlan::Inputs;
using Threads = SetupPlan::Threads;

// Fields left out take their defaults: no input names and the fixed thread count. The input shape
// follows channelsFirst, so 0 with a 256 x 128 model size (width x height) gives {1,128,256,3}.
// The cache is used only with back-end selector 3.
const SetupPlan kPhotoBaseSetup = {
    .nullPathMessage = "AIPhotoBase:segPath is NULL!",
    .badArgsMessage = "AIPhotoBase:f_MNN_Initialize failed!",
    .failedFormat = "AIPhotoBase:Initialize failed! ret=%d \n",
    .cache = Cache::SetAndUpdate,
    .inputs = Inputs::ByChannelsFirst,
};

// Differs from kPhotoBaseSetup in its messages alone.
const SetupPlan kHairSegmentSetup = {
    .nullPathMessage = "AIHairSegment:segPath is NULL!",
    .badArgsMessage = "AIHairSegment:f_MNN_Initialize failed!",
    .failedFormat = "AIHairSegment:Initialize failed! ret=%d \n",
    .cache = Cache::SetAndUpdate,
    .inputs = Inputs::ByChannelsFirst,
};

// The gender-age runner reports under the multi-input runner's name.
const SetupPlan kGenderAgeSetup = {
    .nullPathMessage = "AIMPhotoBase:segPath is NULL!",
    .badArgsMessage = "AIMPhotoBase:f_MNN_Initialize failed!",
    .failedFormat = "AIMPhotoBase:f_AICartoonBaseInitialize failed! ret=%d \n",
    .cache = Cache::SetAndUpdate,
    .inputs = Inputs::ChannelsFirst,
};

// All three names must exist in the model, or the set-up fails with ERR_MODEL_SESSION. They are
// the names runMultiInput looks up, so a renamed input has to change in both places.
const SetupPlan kMPhotoBaseSetup = {
    .nullPathMessage = "AIMPhotoBase:segPath is NULL!",
    .badArgsMessage = "AIMPhotoBase:f_MNN_Initialize failed!",
    .failedFormat = "AIMPhotoBase:f_AICartoonBaseInitialize failed! ret=%d \n",
    .cache = Cache::None,
    .inputs = Inputs::NamedChannelsLast,
    .inputNames = {"a_inputs", "b_inputs", "c_inputs"},
};

// Only two inputs are resized and required, so a model without c_inputs passes this set-up.
const SetupPlan kHairColorUnifySetup = {
    .nullPathMessage = "AIHairColorUnify:segPath is NULL!",
    .badArgsMessage = "AIHairColorUnify:f_MNN_Initialize failed!",
    .failedFormat = "AIHairColorUnify:f_AICartoonBaseInitialize failed! ret=%d \n",
    .cache = Cache::None,
    .inputs = Inputs::NamedChannelsLast,
    .inputNames = {"a_inputs", "b_inputs"},
};

// The input follows each image, so the set-up leaves it as the model has it.
const SetupPlan kSRBaseSetup = {
    .nullPathMessage = "AISRBase:segPath is NULL!",
    .badArgsMessage = "AISRBase:f_MNN_Initialize failed!",
    .failedFormat = "AISRBase:Initialize failed! ret=%d \n",
    .cache = Cache::SetBefore,
    .inputs = Inputs::None,
};

// Width comes before height here: a model size of 64 x 32 (width x height) gives {1,3,64,32},
// where ChannelsFirst would give {1,3,32,64}. This is the one plan that hands the caller's thread
// count to the session, so an argument of 2 means 2 threads.
const SetupPlan kAdp3dLutSetup = {
    .nullPathMessage = "RQAdp3dLut:segPath is NULL!",
    .badArgsMessage = "AIAdp3dLut:f_MNN_Initialize failed!",
    .failedFormat = "RQAdp3dLut:f_AICartoonBaseInitialize failed! ret=%d \n",
    .cache = Cache::SetAndUpdate,
    .inputs = Inputs::ChannelsFirstWH,
    .threads = Threads::FromArgument,
};

}  // namespace zorv::factory
