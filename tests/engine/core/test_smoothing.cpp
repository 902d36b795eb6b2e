// Blemish removal, skin smoothing, skin detail and the grey pull over the
// scripted factory: tile sizes, the skip rule, core and band weights, the
// photo's edges, smoothing weights and radius, detail weight.
#include <gtest/gtest.h>
#include <algorithm>
#include <memory>
#include <string>

#include "effects/smoothing.h"
#include "skin_effects_util.h"

namespace {

using scripted_factory::Network;

class Smoothing : public st::EngineTest {};

TEST(SpotTiles, SizeClassFollowsThePixelCount) {
  const struct {
    int w, h, tile, patch, margin, band;
  } cases[] = {{3000, 3000, 300, 340, 20, 10},
               {2999, 3000, 200, 256, 28, 14},
               {6000, 4000, 300, 340, 20, 10},
               {200, 200, 200, 256, 28, 14}};
  for (const auto &c : cases) {
    const zorvai::fx::SpotTiles t = zorvai::fx::SpotTilesFor(c.w, c.h);
    EXPECT_EQ(t.tile, c.tile) << c.w << "x" << c.h;
    EXPECT_EQ(t.patch, c.patch);
    EXPECT_EQ(t.margin, c.margin);
    EXPECT_EQ(t.band, c.band);
  }
}

TEST_F(Smoothing, TileNeedsTenSkinPositions) {
  script().networks[AIModelIndex_SpotRemove] = Network::Constant;
  script().constantValue = 77;
  ZorvAI &e = start();
  for (int n : {9, 10}) {
    SCOPED_TRACE(n);
    scripted_factory::calls().clear();
    zorv::test::Bgra img = st::constantPhoto(200, 200, 100, 100, 100);
    std::vector<uint8_t> mask = st::plane(200, 200, 128);  // 128 is not above 128
    for (int i = 0; i < n; ++i) mask[static_cast<size_t>(100 * 200 + 50 + 10 * i)] = 129;
    ASSERT_EQ(e.f_SpotRemove(img.data(), 200, 200, img.stride, mask.data()), 0);
    EXPECT_EQ(callsOf("KW_AIFactoryAPI_SpotRemove"), n == 10 ? 1 : 0);
    EXPECT_EQ(img.at(0, 0)[0], n == 10 ? (77 * 64 + 100 * 64) >> 7 : 100);
  }
  EXPECT_EQ(scripted_factory::calls().back(), (scripted_factory::Call{"KW_AIFactoryAPI_SpotRemove", 256, 256, 1024}));
}

TEST_F(Smoothing, CoreTakesTheNetworkByMask) {
  script().networks[AIModelIndex_SpotRemove] = Network::Constant;
  script().constantValue = 77;
  ZorvAI &e = start();
  zorv::test::Bgra img = st::constantPhoto(40, 30, 100, 110, 120, 40 * 4 + 8);
  std::vector<uint8_t> mask = st::plane(40, 30, 255);
  mask[1] = 1;
  mask[2] = 0;
  ASSERT_EQ(e.f_SpotRemove(img.data(), 40, 30, img.stride, mask.data()), 0);
  EXPECT_EQ(img.at(0, 0)[2], 77);
  EXPECT_EQ(img.at(39, 29)[1], 77);
  EXPECT_EQ(img.at(1, 0)[2], 120);  // weight 0
  EXPECT_EQ(img.at(2, 0)[2], 120);
  EXPECT_EQ(st::paddingAndAlpha(img), st::paddingAndAlpha(st::constantPhoto(40, 30, 100, 110, 120, 40 * 4 + 8)));
}

// With the Ellipse network a patch's value depends on the position inside the
// patch, so neighbouring tiles disagree at a seam and the bands show.
class EllipseTiles : public st::EngineTest {
 protected:
  zorv::test::Bgra removeSpots(int w, int h) {
    script().networks[AIModelIndex_SpotRemove] = Network::Ellipse;
    ZorvAI &e = start();
    zorv::test::Bgra img = st::constantPhoto(w, h, 100, 100, 100);
    std::vector<uint8_t> mask = st::plane(w, h, 255);
    EXPECT_EQ(e.f_SpotRemove(img.data(), w, h, img.stride, mask.data()), 0);
    return img;
  }
};

TEST_F(EllipseTiles, LeftBandFadesFromTheEarlierTile) {
  const zorv::test::Bgra img = removeSpots(400, 200);
  // Row 179 is patch row 207 of both tiles; the band columns 186..199 are
  // patch columns 214..227 of the first tile and 14..27 of the second.
  const int y = 179, l = 28 + y;
  for (int b = 0; b < 14; ++b) {
    SCOPED_TRACE(b);
    const int first = st::ellipseValue(28 + 186 + b, l, 256, 256), second = st::ellipseValue(14 + b, l, 256, 256);
    const int w = ((b * 128) / 14) * 128 >> 7;
    EXPECT_EQ(img.at(186 + b, y)[0], (second * w + first * (128 - w)) >> 7);
  }
  EXPECT_EQ(((13 * 128) / 14) * 128 >> 7, 118);
  EXPECT_EQ(img.at(199, y)[0], (0 * 118 + 255 * 10) >> 7);
}

TEST_F(EllipseTiles, NoBandAtThePhotoEdgeNoCoreBeyondIt) {
  const zorv::test::Bgra img = removeSpots(250, 200);
  // Every pixel is its own tile's patch value exactly, except the band
  // columns 186..199 between the two tiles: the left and top edges are not
  // faded, the last column is not mixed again by clamped core positions.
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 250; ++x) {
      if (x >= 186 && x < 200) continue;
      const int x0 = x < 200 ? 0 : 200;
      ASSERT_EQ(img.at(x, y)[0], st::ellipseValue(28 + x - x0, 28 + y, 256, 256)) << x << "," << y;
    }
}

TEST_F(Smoothing, SoftSkinWeightAndNearestHalfPixel) {
  ZorvAI &e = start();
  // Even rows and columns 200 (the half-size copy is constant, so the filter
  // keeps it), the other pixels 40.
  zorv::test::Bgra img = st::constantPhoto(8, 8, 40, 40, 40);
  for (int y = 0; y < 8; y += 2)
    for (int x = 0; x < 8; x += 2) img.set(x, y, 200, 200, 200, 77);
  std::vector<uint8_t> mask = st::plane(8, 8, 255);
  mask[3] = 0;
  ASSERT_EQ(e.f_SoftSkin(img.data(), 8, 8, img.stride, mask.data(), 0, 0, 0, 75), 0);
  EXPECT_EQ(255 * 75 * 128 / 25500, 96);
  EXPECT_EQ(img.at(1, 0)[0], (200 * 96 + 40 * 32) >> 7);
  EXPECT_EQ(img.at(3, 0)[0], 40);
  EXPECT_EQ(img.at(0, 0)[0], 200);
}

TEST(SoftSkinRadius, FollowsTheHalfSizeArea) {
  const struct {
    int w, h, r;
  } cases[] = {{2000, 2000, 5}, {1000, 1000, 3}, {4000, 3000, 15}, {6000, 4000, 30}, {2, 2, 3}};
  for (const auto &c : cases) EXPECT_EQ(zorvai::fx::SoftSkinRadius(c.w, c.h), c.r) << c.w << "x" << c.h;
}

// The smoothing weight by multiply and shift is the division's floor for
// every strength and every mask byte (and so for any k up to 12800).
TEST(SmoothWeightFactor, GivesTheDivisionForEveryMaskByte) {
  for (int k = 0; k <= 12800; ++k) {
    const int a = zorvai::fx::SmoothWeightFactor(k);
    for (int m = 0; m < 256; ++m) ASSERT_EQ((m * a) >> 23, m * k / 25500) << "k " << k << " m " << m;
  }
}

TEST_F(Smoothing, BodySoftSkinIsThreeQuartersAndGuarded) {
  ZorvAI &e = start();
  zorv::test::Bgra a = st::constantPhoto(8, 8, 40, 40, 40), b = a;
  for (int y = 0; y < 8; y += 2)
    for (int x = 0; x < 8; x += 2) a.set(x, y, 200, 200, 200), b.set(x, y, 200, 200, 200);
  std::vector<uint8_t> mask = st::plane(8, 8, 255);
  ASSERT_EQ(e.f_AIEffect_BodySoftSkin(a.data(), 8, 8, a.stride, mask.data(), 100), 0);
  ASSERT_EQ(e.f_SoftSkin(b.data(), 8, 8, b.stride, mask.data(), 0, 0, 0, 75), 0);
  EXPECT_EQ(a.px, b.px);
}

TEST_F(Smoothing, SkinDetailNeverTakesTheFullOverlay) {
  ZorvAI &e = start();
  // A grey photo's high-pass copy is 128; overlaying twice lifts luma 200 to
  // 201, which weight 127 of 128 rounds back down to 200.
  zorv::test::Bgra img = st::constantPhoto(6, 6, 200, 200, 200);
  std::vector<uint8_t> mask = st::plane(6, 6, 255);
  int Y, Cb, Cr;
  f_QJ_ImgBase_RGBToYCbCr(200, 200, 200, &Y, &Cb, &Cr);
  const int lifted = e.blendTables[1][128][e.blendTables[1][Y][128]];
  ASSERT_EQ(lifted, 201);
  ASSERT_EQ(e.f_AIEffect_SkinEnhance(img.data(), 6, 6, img.stride, mask.data(), 100), 0);
  EXPECT_EQ(255 * 524288 >> 20, 127);
  EXPECT_EQ(img.at(3, 3)[0], (200 * 1 + 201 * 127) >> 7);
  EXPECT_EQ(img.at(3, 3)[0], 200);
}

TEST(SmoothingUninitialised, WrappersAnswerNotInitialised) {
  scripted_factory::reset();
  et::ResourceFolder folder(/*withModel=*/false);
  et::Engine e = et::startEngine(folder.path());
  ASSERT_NE(e, nullptr);
  zorv::test::Bgra img = st::constantPhoto(4, 4, 30, 40, 50);
  std::vector<uint8_t> mask = st::plane(4, 4, 255);
  EXPECT_EQ(e->f_AIEffect_SkinSpotRemove(img.data(), 4, 4, img.stride, mask.data(), 1), ERR_NOT_INITIALIZED);
  EXPECT_EQ(e->f_AIEffect_BodySoftSkin(img.data(), 4, 4, img.stride, mask.data(), 50), ERR_NOT_INITIALIZED);
  EXPECT_EQ(e->f_AIEffect_SkinEnhance(img.data(), 4, 4, img.stride, mask.data(), 50), ERR_NOT_INITIALIZED);
  EXPECT_EQ(img.px, st::constantPhoto(4, 4, 30, 40, 50).px);
}

TEST_F(Smoothing, SpotWrapperNeedsTheModel) {
  script().enabled[AIModelIndex_SpotRemove] = 0;
  ZorvAI &e = start();
  zorv::test::Bgra img = st::constantPhoto(4, 4, 30, 40, 50);
  std::vector<uint8_t> mask = st::plane(4, 4, 255);
  EXPECT_EQ(e.f_AIEffect_SkinSpotRemove(img.data(), 4, 4, img.stride, mask.data(), 1), ERR_NOT_INITIALIZED);
  script().enabled[AIModelIndex_SpotRemove] = 1;
  EXPECT_EQ(e.f_AIEffect_SkinSpotRemove(img.data(), 4, 4, img.stride, mask.data(), 0), 0);
  EXPECT_TRUE(networkCalls().empty());
}

TEST_F(Smoothing, GreyPull) {
  ZorvAI &e = start();
  const struct { int s, v; } cases[] = {{50, (90 + 128) / 2}, {100, 90}, {0, 128}, {400, 90}, {-20, 128}};
  for (const auto &c : cases) {
    zorv::test::Bgra img = st::constantPhoto(3, 3, 90, 90, 90, 20);
    ASSERT_EQ(e.f_FaceSoftSkin(img.data(), 3, 3, img.stride, c.s), 0);
    EXPECT_EQ(img.at(2, 2)[1], c.v) << c.s;
    EXPECT_EQ(st::paddingAndAlpha(img), st::paddingAndAlpha(st::constantPhoto(3, 3, 90, 90, 90, 20)));
  }
}

TEST_F(Smoothing, StrengthsAndPhotoSizes) {
  ZorvAI &e = start();
  std::vector<uint8_t> mask = st::plane(4, 4, 255);
  zorv::test::Bgra img = st::patternedPhoto(4, 4);
  EXPECT_EQ(e.f_SoftSkin(img.data(), 4, 4, img.stride, mask.data(), 0, 0, 0, 0), 0);
  EXPECT_EQ(e.f_AIEffect_SkinEnhance(img.data(), 4, 4, img.stride, mask.data(), -1), 0);
  EXPECT_EQ(img.px, st::patternedPhoto(4, 4).px);
  zorv::test::Bgra over = st::patternedPhoto(4, 4), at100 = over;
  e.f_AIEffect_SkinEnhance(over.data(), 4, 4, over.stride, mask.data(), 1000);
  e.f_AIEffect_SkinEnhance(at100.data(), 4, 4, at100.stride, mask.data(), 100);
  EXPECT_EQ(over.px, at100.px);
  // Narrower or lower than 2 pixels: refused, nothing read or written.
  for (auto [w, h] : {std::pair{1, 4}, std::pair{4, 1}}) {
    EXPECT_EQ(e.f_SoftSkin(img.data(), w, h, 16, mask.data(), 0, 0, 0, 50), ERR_INVALID_PARAM);
    EXPECT_EQ(e.f_SpotRemove(img.data(), w, h, 16, mask.data()), ERR_INVALID_PARAM);
    EXPECT_EQ(e.f_AIEffect_SkinEnhance(img.data(), w, h, 16, mask.data(), 50), ERR_INVALID_PARAM);
    EXPECT_EQ(e.f_FaceSoftSkin(img.data(), w, h, 16, 50), ERR_INVALID_PARAM);
  }
  EXPECT_EQ(img.px, st::patternedPhoto(4, 4).px);
  // The smallest photo each effect takes: 2 x 2 (a 1 x 1 half-size copy).
  for (auto [w, h] : {std::pair{2, 2}, std::pair{3, 2}, std::pair{2, 5}}) {
    SCOPED_TRACE(w * 10 + h);
    zorv::test::Bgra small = st::patternedPhoto(w, h);
    EXPECT_EQ(e.f_SoftSkin(small.data(), w, h, small.stride, mask.data(), 0, 0, 0, 75), 0);
    EXPECT_EQ(e.f_SpotRemove(small.data(), w, h, small.stride, mask.data()), 0);
    EXPECT_EQ(e.f_AIEffect_SkinEnhance(small.data(), w, h, small.stride, mask.data(), 80), 0);
  }
}

// A test photo: a pattern with noise (high-pass values clamp both ways),
// padded rows, and a mask with empty rows, empty blocks and every value from
// 1 to 255.
struct Case {
  int w, h;
  zorv::test::Bgra photo{w, h, w * 4 + 12};
  std::vector<uint8_t> mask = st::plane(w, h, 0);
  Case(int width, int height) : w(width), h(height) {
    uint32_t seed = 11;
    auto next = [&] { return (seed = seed * 1664525u + 1013904223u) >> 24; };
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const int n = static_cast<int>(next()) % 61 - 30;
        photo.set(x, y, static_cast<uint8_t>(std::clamp((x * 13 + y * 7) % 256 + n, 0, 255)),
                  static_cast<uint8_t>(std::clamp((x / 7 + y * 3) % 256 - n, 0, 255)),
                  static_cast<uint8_t>(std::clamp(180 + n, 0, 255)), static_cast<uint8_t>((x + y) & 255));
        const bool empty = (h > 100 && y < 20) || (x / 150 + y / 90) % 4 == 1 || (w > 100 && x > w - 40);
        mask[static_cast<size_t>(y) * w + x] = empty ? 0 : static_cast<uint8_t>(1 + next() % 255);
      }
  }
};

// The effects run their row loops over threads from about a quarter
// megapixel on; 3001 x 451 (odd sizes: the half-size copy's last row and
// column repeat) splits them, the small photos run in one piece.
TEST_F(Smoothing, FastFormsGiveTheBytesOfTheReferences) {
  script().networks[AIModelIndex_SpotRemove] = Network::Invert;  // the output follows the patch it was given
  ZorvAI &e = start();
  const zorvai::fx::Tables t = zorvai::fx::TablesOf(e);
  using Effect = int (*)(const zorvai::fx::Tables &, uint8_t *, int, int, int, const uint8_t *, int);
  const struct {
    const char *name;
    Effect fast, reference;
    int strength;
  } effects[] = {{"smoothing", zorvai::fx::SoftSkin, zorvai::fx::SoftSkinReference, 75},
                 {"smoothing", zorvai::fx::SoftSkin, zorvai::fx::SoftSkinReference, 33},
                 {"detail", zorvai::fx::SkinEnhance, zorvai::fx::SkinEnhanceReference, 80}};
  for (auto [w, h] : {std::pair{3001, 451}, std::pair{2, 2}, std::pair{3, 2}, std::pair{7, 5}, std::pair{230, 217}}) {
    SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
    const Case c(w, h);
    for (const auto &k : effects) {
      SCOPED_TRACE(std::string(k.name) + " " + std::to_string(k.strength));
      zorv::test::Bgra fast = c.photo, ref = c.photo;
      ASSERT_EQ(k.fast(t, fast.data(), c.w, c.h, fast.stride, c.mask.data(), k.strength), 0);
      ASSERT_EQ(k.reference(t, ref.data(), c.w, c.h, ref.stride, c.mask.data(), k.strength), 0);
      EXPECT_EQ(fast.px, ref.px);
    }
    zorv::test::Bgra fast = c.photo, ref = c.photo;
    scripted_factory::calls().clear();
    ASSERT_EQ(zorvai::fx::SpotRemove(t, e.factory, fast.data(), c.w, c.h, fast.stride, c.mask.data()), 0);
    const auto fastCalls = scripted_factory::calls();
    scripted_factory::calls().clear();
    ASSERT_EQ(zorvai::fx::SpotRemoveReference(t, e.factory, ref.data(), c.w, c.h, ref.stride, c.mask.data()), 0);
    EXPECT_EQ(fastCalls, scripted_factory::calls());  // as many network calls
    EXPECT_EQ(fast.px, ref.px);
    if (w > 1000) {
      EXPECT_NE(fast.px, c.photo.px);
    }
  }
}

// Smoothing's write-back where mask rows start at odd and even columns and
// run to the last column, whose pixel (for an odd width) has no half pixel
// of its own: the bytes of the reference.
TEST_F(Smoothing, WriteBackFromAnyColumnToTheRowEnd) {
  ZorvAI &e = start();
  const zorvai::fx::Tables t = zorvai::fx::TablesOf(e);
  for (int w : {37, 64, 71}) {
    SCOPED_TRACE(w);
    const int h = 14;
    Case c(w, h);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        uint8_t &m = c.mask[static_cast<size_t>(y) * w + x];
        m = x < y % 7 || (y == h - 1 && x < w - 1) ? 0 : static_cast<uint8_t>(40 + (x * 7 + y * 11) % 216);
      }
    zorv::test::Bgra fast = c.photo, ref = c.photo;
    ASSERT_EQ(zorvai::fx::SoftSkin(t, fast.data(), w, h, fast.stride, c.mask.data(), 90), 0);
    ASSERT_EQ(zorvai::fx::SoftSkinReference(t, ref.data(), w, h, ref.stride, c.mask.data(), 90), 0);
    EXPECT_EQ(fast.px, ref.px);
  }
}

// The row mix the effects share: every weight 0..128 against the plain
// formula, alpha and the pixels past n untouched, rows longer than the
// mix's internal chunk.
TEST(MixRowByWeights, MatchesThePlainMix) {
  const int n = 1500;
  uint32_t seed = 3;
  auto next = [&] { return static_cast<uint8_t>((seed = seed * 1664525u + 1013904223u) >> 24); };
  std::vector<uint8_t> row((n + 1) * 4), src(n * 4), weights(n);
  for (auto &v : row) v = next();
  for (auto &v : src) v = next();
  for (int x = 0; x < n; ++x) weights[x] = static_cast<uint8_t>(x <= 128 ? x : next() % 129);
  std::vector<uint8_t> expected = row;
  for (int x = 0; x < n; ++x)
    for (int c = 0; c < 3; ++c)
      expected[4 * x + c] =
          static_cast<uint8_t>((src[4 * x + c] * weights[x] + row[4 * x + c] * (128 - weights[x])) >> 7);
  zorvai::fx::MixRowByWeights(row.data(), src.data(), weights.data(), n);
  EXPECT_EQ(row, expected);
}

// The computed superpositions give the table's byte for every pair of
// values, 256 (Cb or Cr of pure blue or red) included.
TEST(SkinDetail, SuperpositionsMatchTheTableForEveryPair) {
  const auto engine = std::make_unique<ZorvAI>();
  const zorvai::fx::DetailTable table(zorvai::fx::TablesOf(*engine));
  const int side = zorvai::fx::DetailTable::kSide;
  std::vector<int16_t> own(side * side), high(side * side), out(side * side);
  for (int i = 0; i < side * side; ++i)
    own[i] = static_cast<int16_t>(i / side), high[i] = static_cast<int16_t>(i % side);
  zorvai::fx::SuperposeDetail(table, own.data(), high.data(), out.data(), side * side);
  for (int i = 0; i < side * side; ++i) ASSERT_EQ(out[i], table.v[i]) << own[i] << " " << high[i];
}

// The skin-detail row the effect runs gives the bytes of the pixel-by-pixel
// reference: random photo and blurred rows (with pure blue and pure red,
// whose Cb or Cr is 256, and differences beyond the high-pass clamp), mask
// over the whole range, several strengths.
TEST(SkinDetailRow, MatchesThePixelByPixelReference) {
  const auto engine = std::make_unique<ZorvAI>();
  const zorvai::fx::Tables t = zorvai::fx::TablesOf(*engine);
  const zorvai::fx::DetailTable table(t);
  const int n = 1031;
  uint32_t seed = 5;
  auto next = [&] { return (seed = seed * 1664525u + 1013904223u) >> 24; };
  std::vector<uint8_t> photo(n * 4), blur[3], high(n * 4), mask(n);
  std::vector<int16_t> scratch(n * 9);
  for (auto &b : blur) b.resize(n);
  for (int i = 0; i < n * 4; ++i) photo[i] = next();
  for (int c = 0; c < 3; ++c)
    for (int i = 0; i < n; ++i) blur[c][i] = next();
  for (int i = 0; i < n; ++i) mask[i] = i < 256 ? i : next();
  for (int i = 300; i < n; i += 4) mask[i] = 0;
  const uint8_t blue[4] = {255, 0, 0, 255}, red[4] = {0, 0, 255, 255};
  std::copy_n(blue, 4, &photo[4 * 260]), std::copy_n(red, 4, &photo[4 * 261]);
  // High-pass pure blue and pure red: photo 255 over blur 127 in one channel,
  // photo 0 over blur 128 in the others.
  for (int c = 0; c < 3; ++c) {
    photo[4 * 262 + c] = c == 0 ? 255 : 0, blur[c][262] = c == 0 ? 127 : 128;
    photo[4 * 263 + c] = c == 2 ? 255 : 0, blur[c][263] = c == 2 ? 127 : 128;
  }
  for (int i = 0; i < n; ++i)
    for (int c = 0; c < 3; ++c) {
      const int d = photo[4 * i + c] - blur[c][i];
      high[4 * i + c] = static_cast<uint8_t>(std::clamp(d, -128, 127) + 128);
    }
  ASSERT_EQ(high[4 * 262], 255);
  ASSERT_EQ(high[4 * 262 + 1], 0);
  for (int strength : {1, 37, 50, 100}) {
    const int e = static_cast<int>(static_cast<float>(strength) / 100.0f * 524288.0f);
    std::vector<uint8_t> fast = photo, ref = photo;
    zorvai::fx::SkinDetailRow(table, fast.data(), blur[0].data(), blur[1].data(), blur[2].data(), mask.data(), n, e,
                              scratch.data());
    zorvai::fx::SkinDetailRowReference(t, ref.data(), high.data(), mask.data(), n, e);
    ASSERT_EQ(fast, ref) << "strength " << strength;
  }
}

}  // namespace
