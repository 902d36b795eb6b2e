// Table-driven pixel cases for the colour adjustments: an operation, input
// colours and the expected colours (alpha must stay as it was).
#pragma once

#include <gtest/gtest.h>

#include "colour_test_util.h"

#include <functional>
#include <string>

namespace zorv::test::colour {

using Op = std::function<int(unsigned char *, int, int, int)>;

struct PixelCase {
  std::string name;
  Op op;
  std::vector<Rgb> in, expected;
};

inline void runCases(const std::vector<PixelCase> &cases) {
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    zorv::test::Bgra img = rowImage(c.in);
    ASSERT_EQ(c.op(img.data(), img.w, img.h, img.stride), 0);
    EXPECT_EQ(colours(img), c.expected);
    for (int x = 0; x < img.w; ++x) EXPECT_EQ(img.at(x, 0)[3], 7 + x);
  }
}

// Applies op to the grey ramp and returns the resulting level of each input
// level (the three channels must agree).
inline std::vector<int> rampResponse(const Op &op) {
  zorv::test::Bgra img = greyRamp();
  EXPECT_EQ(op(img.data(), img.w, img.h, img.stride), 0);
  std::vector<int> out(256);
  for (int v = 0; v < 256; ++v) {
    const uint8_t *p = img.at(v, 0);
    EXPECT_TRUE(p[0] == p[1] && p[1] == p[2]) << "level " << v;
    out[v] = p[0];
  }
  return out;
}

}  // namespace zorv::test::colour
