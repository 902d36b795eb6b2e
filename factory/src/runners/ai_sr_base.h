// Four-times super-resolution runner; its input follows each image.
#pragma once

#include "runners/model_runner.h"

namespace zorv::factory {

// A model output value v as a byte: v x 127.5 + 127.5 in single precision,
// limited to 0..255 and truncated.
uint8_t superResolutionByte(float v);

class AISRBase : public PlannedRunner<kSRBaseSetup> {
 public:
  // The set-up and release under this runner's own names.
  int MNN_Initialize(const char *modelPath, int width, int height, int threads, int normKind, int forwardType,
                     int outLayout) {
    return f_MNN_Initialize(modelPath, width, height, threads, normKind, forwardType, outLayout);
  }
  void MNN_Unitialize() { f_MNN_Unitialize(); }

  // Enlarges src (sw x sh, rows of sstride bytes) four times into dst, which
  // must be exactly (4 x sw) x (4 x sh) pixels with rows of dstride bytes.
  // A source whose sides are not multiples of 4 is padded on the right and at
  // the bottom for the model by repeating its last column and row, so the
  // padding never tints the photo's edge, and the top-left part of its answer
  // is kept; that path leaves the destination's alpha as it was, the direct
  // path writes alpha 255.
  int Process(const uint8_t *src, int sw, int sh, int sstride, uint8_t *dst, int dw, int dh, int dstride);
  // Runs the model on src (w x h) and writes its dw x dh answer into dst.
  int MNN_Process(const uint8_t *src, int w, int h, int sstride, uint8_t *dst, int dw, int dh, int dstride);
};

}  // namespace zorv::factory
