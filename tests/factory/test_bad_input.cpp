// The exports of libZorvFactory walked with bad input: null pointers, empty
// and negative sizes, sizes whose byte count overflows 32 bits and strengths
// far out of range. Each changes nothing it should not: neither the caller's
// buffers nor the bytes around them.
#include <gtest/gtest.h>

#include <climits>
#include <vector>

#include "ZorvFactory.h"
#include "bad_input.h"

namespace {

using zt::Canary;
using zt::kH;
using zt::kStride;
using zt::kW;

TEST(BadInput, AlphaBlendChangesNothingForBadGeometry) {
  for (const zt::Geometry &g : zt::badGeometries()) {
    if (g.fault == zt::kShortStride) continue;  // the stride is not read
    Canary img, other;
    AlphaBlend(g.fault == zt::kNull ? nullptr : img.data(), g.width, g.height, g.stride, other.data(), 50);
    EXPECT_TRUE(img.intact() && other.intact()) << g.what;
  }
  Canary img;
  AlphaBlend(img.data(), kW, kH, kStride, nullptr, 50);
  EXPECT_TRUE(img.intact());
}

TEST(BadInput, AlphaBlendExtremeStrengthsStayInsideTheImage) {
  for (int strength : {INT_MIN, -100, 101, INT_MAX}) {
    Canary other;
    const auto blend = [&](unsigned char *img) {
      AlphaBlend(img, kW, kH, -1, other.data(), strength);
      return 0;
    };
    EXPECT_EQ(zt::extremeCallFault(blend), "") << strength;
    EXPECT_TRUE(other.intact());
  }
}

}  // namespace
