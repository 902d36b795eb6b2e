// The face of the test portrait (tests/data/astronaut.png, 512 x 512) as the
// factory records it: the 101 landmark points our detector gives, truncated to
// whole pixels. A fixture for the face-effect tests that start from the real
// photo without running the detector.
#pragma once

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "ZorvBase.h"
#include "test_util.h"

namespace zorv::test {

constexpr int kPortraitSide = 512;

// clang-format off
constexpr int kPortraitFace[202] = {
    180, 104, 180, 114, 180, 124, 181, 135, 183, 145, 187, 154, 194, 163, 202, 170, 211, 176, 221, 178,
    231, 177, 241, 172, 250, 165, 257, 158, 262, 149, 266, 139, 268, 128, 270, 118, 272, 108, 186, 95,
    191, 89,  196, 87,  203, 87,  209, 89,  215, 94,  209, 94,  202, 92,  196, 92,  190, 93,  235, 95,
    242, 90,  248, 90,  255, 90,  261, 93,  264, 100, 260, 97,  254, 95,  248, 94,  242, 95,  195, 101,
    196, 99,  200, 98,  203, 97,  207, 98,  210, 101, 212, 104, 209, 104, 206, 104, 202, 104, 200, 104,
    196, 102, 238, 105, 239, 102, 243, 101, 246, 100, 250, 101, 253, 102, 255, 104, 253, 105, 250, 106,
    247, 106, 244, 106, 240, 105, 220, 101, 219, 110, 217, 122, 214, 131, 219, 133, 221, 133, 226, 133,
    229, 133, 234, 132, 232, 123, 230, 111, 231, 102, 201, 139, 209, 139, 218, 139, 224, 141, 230, 140,
    237, 140, 245, 141, 237, 151, 229, 155, 222, 156, 216, 155, 208, 150, 204, 141, 218, 143, 223, 144,
    229, 143, 242, 142, 229, 150, 223, 151, 217, 150, 203, 101, 246, 103, 226, 102, 225, 119, 225, 127,
    224, 134};
// clang-format on

// The portrait's face points times scale, moved by (dx, dy) and held inside a
// w x h image, as the detector keeps the points of a face that runs off it.
inline std::vector<int> portraitFace(int scale, int dx, int dy, int w, int h) {
  std::vector<int> pts(202);
  for (int i = 0; i < 101; ++i) {
    pts[2 * i] = std::clamp(kPortraitFace[2 * i] * scale + dx, 0, w - 1);
    pts[2 * i + 1] = std::clamp(kPortraitFace[2 * i + 1] * scale + dy, 0, h - 1);
  }
  return pts;
}

// The portrait (read from the folder testData) enlarged scale times by the
// base library's four-tap resampling; an empty image when it cannot be read.
inline Bgra enlargedPortrait(const std::string &testData, int scale) {
  std::string path = testData + "/astronaut.png";
  int w = 0, h = 0, c = 0;
  unsigned char *px = f_QJ_ImgBase_ImageLoad(path.data(), &w, &h, &c);
  if (px == nullptr) return Bgra();
  Bgra big(w * scale, h * scale);
  const int rc = f_QJ_ImgBase_ResampleSSE(px, w, h, w * 4, big.data(), big.w, big.h, big.stride);
  std::free(px);
  return rc == 0 ? big : Bgra();
}

}  // namespace zorv::test
