// Adaptive 3D LUT colour model: predicts a 33-point LUT with non-uniform
// vertices from a thumbnail and applies it to the whole image.
#pragma once

#include "model_runner.h"

class AIAdp3dLut : public PlannedRunner<kAdp3dLutSetup> {
 public:
  static constexpr int kGrid = 33;

  // Last predicted table: [output channel R,G,B][b][g][r].
  float lut[3][kGrid][kGrid][kGrid];
  // Per input channel (R, G, B) the positions of the grid vertices, on the
  // scale of unitTable; vertex 0 stays 0.
  float lutVertices[3][kGrid];
  // unitTable[i] = i / 255.
  float unitTable[256];

  AIAdp3dLut();
};
