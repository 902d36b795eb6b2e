/*
 * Puts the tables in a defined state: LUT and vertices zero, unitTable mapping bytes to 0..1.
 */
#include "ai_adp3d_lut.h"

#include <algorithm>

AIAdp3dLut::AIAdp3dLut() {
  std::fill(&lut[0][0][0][0], &lut[0][0][0][0] + sizeof lut / sizeof(float), 0.f);
  std::fill(&lutVertices[0][0], &lutVertices[0][0] + sizeof lutVertices / sizeof(float), 0.f);
  for (int i = 0; i < 256; ++i) unitTable[i] = static_cast<float>(i) / 255.f;
}
