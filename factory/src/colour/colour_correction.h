// The colour model's own image steps: automatic white balance, per-channel
// automatic levels and the blend by strength.
#pragma once

#include <cstdint>

namespace zorv::factory {

// White balance of w x h consecutive BGRA pixels, mixed with the image by
// percent: a channel whose mean is below a fifth of the middle mean is rebuilt
// from the others, then every channel is scaled to the grey level of the
// means. Alpha is unchanged. An empty image, or one with a channel mean of 0
// after the rebuild, is left unchanged by the scaling.
void AutoWhiteBalance(uint8_t *img, int width, int height, int percent);

// Per-channel automatic levels at full strength between the 0.1 % clip points
// (rows of stride bytes). ERR_INVALID_PARAM for a null image or a stride
// below width x 4; sizes not above 0 change nothing; otherwise 0.
int f_TAutoColorGradationAdjust(uint8_t *img, int width, int height, int stride);

// Mixes bytes 0..2 of img (rows of stride bytes) with those of other (rows of
// width x 4 bytes): a = (strength x 128) / 100, v = img (128 - a) + other a,
// the byte becomes 0 below 0, 255 from 32640 on, else v >> 7.
void blendByStrength(uint8_t *img, int width, int height, int64_t stride, const uint8_t *other, int strength);

}  // namespace zorv::factory
