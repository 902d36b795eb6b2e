// The row forms the skin-tone effects run (vector code, rows over threads)
// against their pixel-by-pixel references: whitening and rosiness,
// translucency, and the whole effects on a photo large enough for its rows
// to be split over threads.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <tuple>
#include <vector>

#include "effects/skin_tone.h"

namespace {

using zorvai::fx::SkinColorLuts;
using zorvai::fx::TranslucencyLuts;

struct Random {
  uint32_t seed;
  uint8_t next() { return static_cast<uint8_t>((seed = seed * 1664525u + 1013904223u) >> 24); }
  std::vector<uint8_t> bytes(size_t n) {
    std::vector<uint8_t> v(n);
    for (auto &b : v) b = next();
    return v;
  }
};

// Random lookup images (512 x 512 BGRA) and a random mask with runs of 0
// and 255 among other values, and stretches of 0 longer than a vector.
struct Luts {
  Random rnd{5};
  std::vector<uint8_t> whitening = rnd.bytes(512 * 2048), rosiness = rnd.bytes(512 * 2048),
                       translucency = rnd.bytes(512 * 2048);
};

std::vector<uint8_t> randomMask(Random &rnd, size_t n) {
  std::vector<uint8_t> m = rnd.bytes(n);
  for (size_t i = 0; i < n; ++i)
    if (i % 7 < 2)
      m[i] = i % 2 ? 0 : 255;
    else if (i % 512 >= 64 && i % 512 < 101)
      m[i] = 0;
  return m;
}

// Weights 0, 1, in between and 128 (strength 100) for every lookup.
TEST(SkinToneRows, SkinColorAndTranslucencyMatchTheReference) {
  const Luts luts;
  Random rnd{9};
  const int n = 1031;  // not a multiple of the vector width
  const std::vector<uint8_t> photo = rnd.bytes(n * 4), mask = randomMask(rnd, n);
  for (const auto &[wW, wR, wT] : {std::tuple{0, 0, 1}, std::tuple{128, 0, 128}, std::tuple{0, 128, 64},
                                   std::tuple{64, 38, 38}, std::tuple{128, 128, 127}, std::tuple{1, 127, 0}}) {
    const SkinColorLuts s{luts.whitening.data(), luts.rosiness.data(), wW, wR};
    std::vector<uint8_t> fast = photo, ref = photo;
    zorvai::fx::SkinColorRow(s, fast.data(), mask.data(), n);
    zorvai::fx::SkinColorRowReference(s, ref.data(), mask.data(), n);
    ASSERT_EQ(fast, ref) << "skin colour " << wW << " " << wR;
    for (const bool withColor : {false, true}) {
      const TranslucencyLuts t{luts.translucency.data(), wT, withColor, s};
      fast = photo, ref = photo;
      zorvai::fx::TranslucencyRow(t, fast.data(), mask.data(), n);
      zorvai::fx::TranslucencyRowReference(t, ref.data(), mask.data(), n);
      ASSERT_EQ(fast, ref) << "translucency " << wT << " " << withColor;
    }
  }
}

// A photo of 0.7 megapixel with padded rows, so that the effects split their
// rows over threads; each must give the bytes of its row reference run row
// by row on one thread, and leave alpha and the padding alone.
class SkinToneBands : public ::testing::Test {
 protected:
  static constexpr int kW = 1000, kH = 700, kStride = kW * 4 + 12;
  Random rnd{21};
  const std::vector<uint8_t> photo = rnd.bytes(static_cast<size_t>(kStride) * kH);
  const std::vector<uint8_t> mask = randomMask(rnd, static_cast<size_t>(kW) * kH);
  const Luts luts;

  // Runs row(pixels, maskRow, y) over every row of a copy of the photo.
  template <class Row>
  std::vector<uint8_t> byRows(Row &&row) const {
    std::vector<uint8_t> out = photo;
    for (int y = 0; y < kH; ++y)
      row(out.data() + static_cast<size_t>(y) * kStride, mask.data() + static_cast<size_t>(y) * kW, y);
    return out;
  }
};

TEST_F(SkinToneBands, SkinColorAndTranslucency) {
  const auto engine = std::make_unique<ZorvAI>();
  const zorvai::fx::Tables t = zorvai::fx::TablesOf(*engine);
  std::vector<uint8_t> img = photo;
  ASSERT_EQ(zorvai::fx::SkinColor(t, img.data(), kW, kH, kStride, mask.data(), luts.whitening.data(),
                                  luts.rosiness.data(), 50, 70),
            0);
  const SkinColorLuts s = SkinColorLuts::of(luts.whitening.data(), luts.rosiness.data(), 50, 70);
  EXPECT_EQ(img,
            byRows([&](uint8_t *row, const uint8_t *m, int) { zorvai::fx::SkinColorRowReference(s, row, m, kW); }));

  // Translucency at 60: the lookup mix, then whitening and rosiness at 18.
  img = photo;
  ASSERT_EQ(zorvai::fx::SkinTranslucency(t, true, img.data(), kW, kH, kStride, mask.data(), luts.translucency.data(),
                                         luts.whitening.data(), luts.rosiness.data(), 60),
            0);
  const TranslucencyLuts tl{luts.translucency.data(), 60 * 128 / 100, true,
                            SkinColorLuts::of(luts.whitening.data(), luts.rosiness.data(), 18, 18)};
  EXPECT_EQ(img,
            byRows([&](uint8_t *row, const uint8_t *m, int) { zorvai::fx::TranslucencyRowReference(tl, row, m, kW); }));
}

// Translucency in one pass gives what the lookup filter of the base library
// on a whole copy, whitening and rosiness on that copy and the mask mix give.
TEST_F(SkinToneBands, TranslucencyEqualsLookupOnACopyThenMix) {
  const auto engine = std::make_unique<ZorvAI>();
  const zorvai::fx::Tables t = zorvai::fx::TablesOf(*engine);
  std::vector<uint8_t> img = photo, lit = photo;
  ASSERT_EQ(zorvai::fx::SkinTranslucency(t, true, img.data(), kW, kH, kStride, mask.data(), luts.translucency.data(),
                                         luts.whitening.data(), luts.rosiness.data(), 45),
            0);
  ASSERT_EQ(f_QJ_ImgBase_LutFilter(lit.data(), kW, kH, kStride, luts.translucency.data(), 45), 0);
  const SkinColorLuts s = SkinColorLuts::of(luts.whitening.data(), luts.rosiness.data(), 13, 13);
  std::vector<uint8_t> expected = photo;
  for (int y = 0; y < kH; ++y) {
    uint8_t *lrow = lit.data() + static_cast<size_t>(y) * kStride,
            *erow = expected.data() + static_cast<size_t>(y) * kStride;
    const uint8_t *mrow = mask.data() + static_cast<size_t>(y) * kW;
    zorvai::fx::SkinColorRowReference(s, lrow, mrow, kW);
    for (int x = 0; x < kW; ++x)
      for (int c = 0; c < 3; ++c)
        erow[x * 4 + c] =
            static_cast<uint8_t>(zorvai::fx::Tables::mix(lrow[x * 4 + c], erow[x * 4 + c], mrow[x] * 128 / 255));
  }
  EXPECT_EQ(img, expected);
}

// Even skin tone without a factory: the network leaves its copy as it is.
TEST_F(SkinToneBands, EvenSkintone) {
  const auto engine = std::make_unique<ZorvAI>();
  const zorvai::fx::Tables t = zorvai::fx::TablesOf(*engine);
  std::vector<uint8_t> img = photo;
  ASSERT_EQ(zorvai::fx::EvenSkintone(t, nullptr, img.data(), kW, kH, kStride, mask.data(), 70), 0);
  EXPECT_EQ(img, byRows([&](uint8_t *row, const uint8_t *m, int y) {
              const uint8_t *net = photo.data() + static_cast<size_t>(y) * kStride;
              zorvai::fx::EvenToneRowReference(t, row, net, m, kW, 70 * 128 / 100);
            }));
}

}  // namespace
