// Adaptive 3D LUT colour model: predicts a 33-point LUT with non-uniform
// vertices from a thumbnail and applies it to the whole image.
#pragma once

#include "runners/model_runner.h"
#include "padding/square_padding.h"

namespace zorv::factory {

class AIAdp3dLut : public PlannedRunner<kAdp3dLutSetup> {
 public:
  static constexpr int kGrid = 33;
  // Tolerance of the sum of one channel's predicted interval widths around 1.
  static constexpr float kWidthSumTolerance = 0.01f;

  // Last predicted table: [output channel R,G,B][b][g][r].
  float lut[3][kGrid][kGrid][kGrid];
  // Per input channel (R, G, B) the positions of the grid vertices, on the
  // scale of unitTable; vertex 0 stays 0.
  float lutVertices[3][kGrid];
  // unitTable[i] = i / 255.
  float unitTable[256];

  AIAdp3dLut();

  // Predicts lut and lutVertices from a w x h thumbnail (rows of w x 4
  // bytes). 0; ERR_MODEL_PARAM (with a message) for a null thumbnail;
  // ERR_MODEL_SESSION without session; kModelRunFailed when the run fails or
  // an input or output is missing or short; ERR_INVALID_PARAM when a width is
  // negative or not finite or a channel's widths do not sum to about 1. On
  // failure lut and lutVertices keep their values.
  int MNN_Process(const uint8_t *thumb, int w, int h, int unused = 0);

  // Maps count BGRA pixels through the table (see applyAdaptiveLut).
  void ailutTransform3dCpuForwardImpl(int count, const uint8_t *src, const float *table, const float *vertices, int,
                                      int, int n, int, uint8_t *dst) const;

  // Automatic colour enhancement at strength 0..100 of an image (rows of
  // stride bytes). Returns the prediction's status; the image changes only
  // when the prediction succeeded. ERR_MODEL_PARAM for a null image,
  // ERR_INVALID_PARAM for sizes not above 0 or a stride below width x 4.
  int Process(uint8_t *img, int width, int height, int stride, int strength);
  // Gives img the colours of ref through a table predicted from ref.
  int ColorTransferProcess(const uint8_t *ref, int refWidth, int refHeight, int refStride, uint8_t *img, int width,
                           int height, int stride, int strength);

  // Square padding whose bilinear samples stay inside the last cell of the source.
  void f_ImagePadding(const uint8_t *src, int width, int height, int stride, uint8_t *dst, int n) {
    squarePad(src, width, height, stride, dst, n, SquareSampling::InsideLastCell);
  }

 private:
  // The model-sized thumbnail of an image by nearest sampling, alpha 255.
  void thumbnail(const uint8_t *img, int width, int height, int64_t stride, uint8_t *thumb) const;
  // Predicts a table from the thumbnail of ref (null: of the image after white
  // balance and levels), maps the image through it, applies the levels and
  // blends the result into img by strength. The image changes only when the
  // prediction succeeded; its status is returned.
  int predictAndApply(const uint8_t *ref, int refWidth, int refHeight, int64_t refStride, uint8_t *img, int width,
                      int height, int stride, int strength);
};

}  // namespace zorv::factory
