// The face and skin pass settings that tests and benchmarks call typical:
// every ratio 50, every switch on, custom skin colour 25.
#pragma once

#include "ZorvAI.h"

namespace zorv::test {

inline ZorvParams typicalParams() {
  ZorvParams p{};
  int *v = &p.eyebagRemoveRatio;
  for (int k = 0; k < 24; ++k) v[k] = 50;
  p.isEyelid = p.isSmile = p.isWhiteTeeth = p.isSpotRemove = 1;
  p.customSkinColorValue = 25;
  return p;
}

}  // namespace zorv::test
