// The run shared by the runners that feed one model several images of one
// size (inputs "a_inputs", "b_inputs", "c_inputs") and write its RGB answer
// back into the first image.
#pragma once

#include <cstdint>

#include "runners/model_runner.h"

namespace zorv::factory {

// A model output value v as a byte: (v + 1) x 127.5 in double precision,
// limited to 0..255 and truncated.
uint8_t multiInputByte(float v);

// Converts images[k] (w x h pixels, rows of stride bytes) into the k-th named
// input with the runner's normalisation, runs the session (its result is not
// examined) and decodes the first output, read channels-last with three floats
// per pixel, into images[0]: bytes 2, 1, 0 from the floats in order R, G, B,
// byte 3 = 255. Prints nullMessage and gives ERR_MODEL_PARAM for a null first
// image; ERR_INVALID_PARAM for other null images, bad sizes or a runner
// without session; kModelRunFailed when an input is missing or the output
// holds fewer than 3 x w x h values (images[0] untouched).
int runMultiInput(ModelRunner &runner, const char *nullMessage, uint8_t *const *images, int count, int w, int h,
                  int stride);

}  // namespace zorv::factory
