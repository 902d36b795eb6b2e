// Skin-tone unification on a photo large enough for its rows to be split over
// threads: the bytes of the plain form (mean of the pixels under mask values
// of 128 and more, then every pixel rebuilt under its mask value), with a
// mask of the photo's size and with a smaller one read by nearest neighbour;
// the masked sums of a row against a plain loop.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "ZorvAI.h"
#include "skin_common.h"
#include "skin_test_util.h"

namespace {

using namespace zorv::skin;

constexpr int kW = 1000, kH = 700, kStride = kW * 4 + 8, kStrength = 80;

zorv::test::Bgra plainUnify(const zorv::test::Bgra &photo, const std::vector<uint8_t> &mask) {
  int64_t b = 0, g = 0, r = 0, n = 0;
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x)
      if (mask[static_cast<size_t>(y) * kW + x] >= 128) {
        const uint8_t *px = photo.at(x, y);
        b += px[0], g += px[1], r += px[2], ++n;
      }
  int value[256];
  for (int v = 0; v < 256; ++v) value[v] = (hueTables().maxV[v] + hueTables().maxV[v] / 10) >> 2;
  const Rebuild p = makeRebuild(static_cast<int>(r / (n + 1)), static_cast<int>(g / (n + 1)),
                                static_cast<int>(b / (n + 1)), kStrength, value);
  zorv::test::Bgra out = photo;
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      const int m = mask[static_cast<size_t>(y) * kW + x];
      if (m != 0) rebuildPixel(p, out.at(x, y), m);
    }
  return out;
}

TEST(SkinUnifyBands, SameBytesAsThePlainForm) {
  const zorv::test::Bgra photo = zorv::test::patterned(kW, kH, kStride);
  const int mw = 333, mh = 251;
  const std::vector<uint8_t> small = zorv::test::patternedMask(mw, mh),
                             mask = zorv::test::upsampled(small, mw, mh, kW, kH);
  const zorv::test::Bgra expected = plainUnify(photo, mask);
  zorv::test::Bgra same = photo, sampled = photo;
  ASSERT_EQ(f_QJ_SkinUnify(same.data(), kW, kH, kStride, nullptr, mask.data(), kW, kH, kStrength), 0);
  ASSERT_EQ(f_QJ_SkinUnify(sampled.data(), kW, kH, kStride, nullptr, small.data(), mw, mh, kStrength), 0);
  EXPECT_EQ(same.px, expected.px);
  EXPECT_EQ(sampled.px, expected.px);
}

// The masked sums of a row against a plain loop, on row lengths around the
// vector width and on a row of a 24-megapixel photo's width: every mask
// value (values from 128 up count, whatever their low bits), random bytes.
TEST(SkinUnifyBands, MaskedRowSumsMatchThePlainSums) {
  uint32_t seed = 7;
  auto next = [&] { return static_cast<uint8_t>((seed = seed * 1664525u + 1013904223u) >> 24); };
  for (int n : {0, 1, 7, 8, 9, 31, 6000}) {
    std::vector<uint8_t> row(static_cast<size_t>(n) * 4), mask(static_cast<size_t>(n));
    for (auto &b : row) b = next();
    for (int x = 0; x < n; ++x) mask[x] = static_cast<uint8_t>(x < 256 ? x : next());
    Sums fast, plain;
    addMaskedRow(row.data(), mask.data(), n, fast);
    for (int x = 0; x < n; ++x)
      if (mask[x] >= 128) plain.add(&row[static_cast<size_t>(x) * 4]);
    EXPECT_EQ(fast.b, plain.b) << n;
    EXPECT_EQ(fast.g, plain.g) << n;
    EXPECT_EQ(fast.r, plain.r) << n;
    EXPECT_EQ(fast.n, plain.n) << n;
  }
}

}  // namespace
