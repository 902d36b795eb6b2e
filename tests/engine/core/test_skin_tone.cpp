// Skin tone and colour effects over the scripted factory: even skin tone and
// its mask weights, skin-tone unification, whitening and rosiness through
// constant lookup images, translucency, custom skin colour and hair colour.
#include <gtest/gtest.h>

#include <algorithm>

#include "effects/skin_tone.h"
#include "skin_effects_util.h"

namespace {

using scripted_factory::Network;

// Members are in the photo's byte order, so Rgb{90, 120, 200} is blue 90, green 120, red 200, like
// the arguments of constantPhoto.
struct Rgb {
  int b, g, r;
};

// YCbCrToRGB(SmoothLight(Y, mean), Cb, Cr) of a pixel: even skin tone at
// full strength and full mask weight.
Rgb evenToneFull(const ZorvAI &e, Rgb px, int mean) {
  int Y, Cb, Cr;
  f_QJ_ImgBase_RGBToYCbCr(px.r, px.g, px.b, &Y, &Cb, &Cr);
  Rgb out;
  // Only luma goes through the table, indexed by the mean first and the pixel's own Y second; Cb
  // and Cr pass through unchanged.
  f_QJ_ImgBase_YCbCrToRGB(e.blendTables[2][mean][Y], Cb, Cr, &out.r, &out.g, &out.b);
  return out;
}

// For the effects whose expected values do not depend on chosen lookup images; SkinColour below
// adds those.
class SkinTone : public st::EngineTest {};

TEST_F(SkinTone, EvenSkintoneMaskWeights) {
  script().networks[AIModelIndex_EvenSkintone] = Network::Constant;
  script().constantValue = 60;
  ZorvAI &e = start();
  const Rgb own{90, 120, 200};
  const Rgb full = evenToneFull(e, own, 60);
  // If full strength left the colour as it was, every weight would give the same pixel and the
  // cases below would prove nothing.
  ASSERT_NE(full.r, own.r);
  // mask value -> expected weight of the network pixel
  const struct {
    uint8_t m;
    int w;
  } cases[] = {{0, 0}, {1, 0}, {171, 127}, {172, 128}, {255, 128}};
  // One column for each mask value, the same in both rows. The checks read row 1, so a wrong row
  // offset into the photo or the mask shows up as well.
  zorv::test::Bgra img = st::constantPhoto(5, 2, 90, 120, 200);
  std::vector<uint8_t> mask = st::plane(5, 2, 0);
  for (int i = 0; i < 5; ++i) mask[static_cast<size_t>(i)] = mask[static_cast<size_t>(5 + i)] = cases[i].m;
  ASSERT_EQ(e.f_AIEffect_EvenSkintone(img.data(), 5, 2, img.stride, mask.data(), 100), 0);
  for (int i = 0; i < 5; ++i) {
    SCOPED_TRACE(static_cast<int>(cases[i].m));
    const int w = cases[i].w;
    // The weight counts in 128ths: 0 gives own * 128 >> 7, the untouched pixel, and 128 gives
    // exactly the full-strength colour. Mask 171 still leaves 1/128 of the own colour, while 172
    // leaves none.
    EXPECT_EQ(img.at(i, 1)[0], (full.b * w + own.b * (128 - w)) >> 7);
    EXPECT_EQ(img.at(i, 1)[1], (full.g * w + own.g * (128 - w)) >> 7);
    EXPECT_EQ(img.at(i, 1)[2], (full.r * w + own.r * (128 - w)) >> 7);
    EXPECT_EQ(img.at(i, 1)[3], 77);
  }
}

TEST_F(SkinTone, EvenSkintoneStrengthLimits) {
  script().networks[AIModelIndex_EvenSkintone] = Network::Constant;
  script().constantValue = 60;
  ZorvAI &e = start();
  std::vector<uint8_t> mask = st::plane(4, 4, 255);
  zorv::test::Bgra atMax = st::constantPhoto(4, 4, 90, 120, 200), above = atMax, none = atMax;
  ASSERT_EQ(e.f_AIEffect_EvenSkintone(atMax.data(), 4, 4, atMax.stride, mask.data(), 100), 0);
  // A strength above 100 is limited to 100, not refused; AutoSkinColorUnify treats 101 differently
  // and does nothing.
  ASSERT_EQ(e.f_AIEffect_EvenSkintone(above.data(), 4, 4, above.stride, mask.data(), 250), 0);
  EXPECT_EQ(above.px, atMax.px);
  // The two runs above have called the network, so the log is emptied to let the last check speak
  // for the negative strength alone.
  scripted_factory::calls().clear();
  ASSERT_EQ(e.f_AIEffect_EvenSkintone(none.data(), 4, 4, none.stride, mask.data(), -3), 0);
  EXPECT_EQ(none.px, st::constantPhoto(4, 4, 90, 120, 200).px);
  EXPECT_TRUE(networkCalls().empty());
}

TEST_F(SkinTone, EffectsHonourTheStrideAndLeaveAlphaAndPadding) {
  script().networks[AIModelIndex_EvenSkintone] = Network::Invert;
  script().networks[AIModelIndex_HairSegment] = Network::Constant;
  script().networks[AIModelIndex_HairColorUnify] = Network::Invert;
  script().constantValue = 200;
  ZorvAI &e = start();
  const int w = 7, h = 5;
  const std::vector<uint8_t> mask = zorv::test::patternedMask(w, h);
  using Run = int (*)(ZorvAI &, zorv::test::Bgra &, unsigned char *);
  // The order matters: the loop below singles out entry 4, the hair colour, by its index. The
  // lambdas capture nothing, which lets them convert to plain function pointers, so each has its
  // strength written into it.
  const Run runs[] = {
      [](ZorvAI &en, zorv::test::Bgra &im, unsigned char *m) {
        return en.f_AIEffect_EvenSkintone(im.data(), im.w, im.h, im.stride, m, 80);
      },
      [](ZorvAI &en, zorv::test::Bgra &im, unsigned char *m) {
        return en.f_AIEffect_SkinColor(im.data(), im.w, im.h, im.stride, m, 60, 40);
      },
      [](ZorvAI &en, zorv::test::Bgra &im, unsigned char *m) {
        return en.f_AIEffect_SkinTouliang(im.data(), im.w, im.h, im.stride, m, 0, 0, 70);
      },
      [](ZorvAI &en, zorv::test::Bgra &im, unsigned char *m) {
        return en.f_AIEffect_CustomSkinColor(im.data(), im.w, im.h, im.stride, m, 35);
      },
      [](ZorvAI &en, zorv::test::Bgra &im, unsigned char *m) {
        return en.f_AIEffect_HairColorUnify(im.data(), im.w, im.h, im.stride, m, 90);
      },
  };
  for (size_t i = 0; i < std::size(runs); ++i) {
    SCOPED_TRACE(i);
    // Tight rows are 28 bytes and padded ones 40. Both start from the same pattern, so a
    // difference between the results can only come from how the stride is used.
    zorv::test::Bgra tight = st::patternedPhoto(w, h), padded = st::patternedPhoto(w, h, w * 4 + 12);
    std::vector<uint8_t> m = mask;
    ASSERT_EQ(runs[i](e, tight, m.data()), 0);
    ASSERT_EQ(runs[i](e, padded, m.data()), 0);
    // Without this an effect that did nothing would pass the other checks.
    EXPECT_NE(tight.px, st::patternedPhoto(w, h).px);
    EXPECT_EQ(st::paddingAndAlpha(padded), st::paddingAndAlpha(st::patternedPhoto(w, h, w * 4 + 12)));
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        ASSERT_TRUE(std::equal(tight.at(x, y), tight.at(x, y) + 3, padded.at(x, y))) << x << "," << y;
        // For the skin effects mask 0 means the pixel stays as it was. The hair effect takes a
        // protection mask instead, where 0 leaves the pixel open to change, so it is left out. The
        // mask has one byte per pixel and no padding, hence y * w + x.
        if (mask[static_cast<size_t>(y * w + x)] == 0 && i != 4) {
          ASSERT_TRUE(std::equal(tight.at(x, y), tight.at(x, y) + 4, st::patternedPhoto(w, h).at(x, y)));
        }
      }
  }
}

TEST_F(SkinTone, NarrowPhotosAndMissingMasksAreRefused) {
  ZorvAI &e = start();
  // The same 16 bytes serve as a photo 1 wide and 4 high (stride 4) and as one 4 wide and 1 high
  // (stride 16), so a single pixel in either direction is tried.
  zorv::test::Bgra img = st::constantPhoto(1, 4, 10, 20, 30);
  std::vector<uint8_t> mask = st::plane(4, 4, 255);
  EXPECT_EQ(e.f_AIEffect_EvenSkintone(img.data(), 1, 4, 4, mask.data(), 50), ERR_INVALID_PARAM);
  EXPECT_EQ(e.f_AIEffect_SkinColor(img.data(), 1, 4, 4, mask.data(), 50, 50), ERR_INVALID_PARAM);
  EXPECT_EQ(e.f_AIEffect_SkinTouliang(img.data(), 1, 4, 4, mask.data(), 0, 0, 50), ERR_INVALID_PARAM);
  EXPECT_EQ(e.f_AIEffect_CustomSkinColor(img.data(), 4, 1, 16, mask.data(), 20), ERR_INVALID_PARAM);
  EXPECT_EQ(e.f_AIEffect_HairColorUnify(img.data(), 4, 1, 16, mask.data(), 20), ERR_INVALID_PARAM);
  zorv::test::Bgra ok = st::constantPhoto(4, 4, 10, 20, 30);
  EXPECT_EQ(e.f_AIEffect_CustomSkinColor(ok.data(), 4, 4, ok.stride, nullptr, 20), ERR_INVALID_PARAM);
  // Four pixels need 16 bytes a row, so a stride of 12 is refused even though the size and the
  // mask are fine.
  EXPECT_EQ(e.f_AIEffect_CustomSkinColor(ok.data(), 4, 4, 12, mask.data(), 20), ERR_INVALID_PARAM);
  EXPECT_EQ(ok.px, st::constantPhoto(4, 4, 10, 20, 30).px);
  // The refusals come before the network is asked, not after its work is thrown away.
  EXPECT_TRUE(networkCalls().empty());
}

// The curve rises fast and then flattens: from 1 to 50 the result climbs by 69, from 50 to 100 by
// only 28, and it ends at 99.
TEST(SkinToneCurves, UnificationStrengthCurve) {
  EXPECT_EQ(zorvai::fx::EvenSkinToneCurve(1), 2);
  EXPECT_EQ(zorvai::fx::EvenSkinToneCurve(50), 71);
  EXPECT_EQ(zorvai::fx::EvenSkinToneCurve(100), 99);
}

TEST_F(SkinTone, UnificationGuardAndRange) {
  script().enabled[AIModelIndex_EvenSkintone] = 0;
  ZorvAI &e = start();
  zorv::test::Bgra img = st::constantPhoto(4, 4, 90, 120, 200);
  std::vector<uint8_t> mask = st::plane(4, 4, 255);
  EXPECT_EQ(e.f_AIEffect_AutoSkinColorUnify(img.data(), 4, 4, img.stride, nullptr, mask.data(), 4, 4, 50),
            ERR_NOT_INITIALIZED);
  // The same engine goes on after the switch, so the enable state has to be looked up at each call
  // and not remembered from the start.
  script().enabled[AIModelIndex_EvenSkintone] = 1;
  // Strengths outside 1..100 count as nothing to do: the result is 0, the photo stays and no
  // network runs.
  for (int s : {0, 101})
    EXPECT_EQ(e.f_AIEffect_AutoSkinColorUnify(img.data(), 4, 4, img.stride, nullptr, mask.data(), 4, 4, s), 0);
  EXPECT_EQ(img.px, st::constantPhoto(4, 4, 90, 120, 200).px);
  EXPECT_TRUE(networkCalls().empty());
  // A mask of another size than the photo cannot weigh the even skin tone pass.
  EXPECT_EQ(e.f_AIEffect_AutoSkinColorUnify(img.data(), 4, 4, img.stride, nullptr, mask.data(), 2, 2, 50),
            ERR_INVALID_PARAM);
  EXPECT_EQ(e.f_AIEffect_AutoSkinColorUnify(img.data(), 4, 4, img.stride, nullptr, mask.data(), 4, 4, 50), 0);
  // The log has not been cleared since the start, so a count of 1 also shows that the call refused
  // for its 2 x 2 mask never reached the network.
  EXPECT_EQ(callsOf("KW_AIFactoryAPI_EvenSkintone"), 1);
}

// Lookup images of one colour give that colour for any input pixel, so the expected bytes can be
// worked out by hand. They must be in the folder before start(), when the engine reads them; the
// values are blue, green, red.
class SkinColour : public st::EngineTest {
 protected:
  void SetUp() override {
    st::EngineTest::SetUp();
    folder_.writeResource(st::kWhitening, st::constantResource(240, 230, 220));
    folder_.writeResource(st::kRosiness, st::constantResource(60, 70, 250));
    folder_.writeResource(st::kTranslucency, st::constantResource(180, 190, 200));
  }
};

TEST_F(SkinColour, RosinessAloneUnderFullMask) {
  ZorvAI &e = start();
  zorv::test::Bgra img = st::constantPhoto(3, 2, 100, 110, 120);
  // Full, no and half mask side by side, the same in both rows.
  std::vector<uint8_t> mask = {255, 0, 128, 255, 0, 128};
  ASSERT_EQ(e.f_AIEffect_SkinColor(img.data(), 3, 2, img.stride, mask.data(), 0, 50), 0);
  // wR = 64: X1 = (lut + X) / 2; wW = 0 keeps X1; mask 255 gives mh = 127.
  const int x1[3] = {(60 * 64 + 100 * 64) >> 7, (70 * 64 + 110 * 64) >> 7, (250 * 64 + 120 * 64) >> 7};
  const int own[3] = {100, 110, 120};
  for (int c = 0; c < 3; ++c) {
    // The own colour keeps 1/128 even under mask 255. Blue: x1 is (60 + 100) / 2 = 80, and (100 +
    // 80 * 127) >> 7 = 80. Under mask 128 the halves are equal, so blue is (100 + 80) / 2 = 90.
    EXPECT_EQ(img.at(0, 0)[c], (own[c] * 1 + x1[c] * 127) >> 7);
    EXPECT_EQ(img.at(2, 0)[c], (own[c] * 64 + x1[c] * 64) >> 7);
    EXPECT_EQ(img.at(1, 0)[c], own[c]);
  }
}

TEST_F(SkinColour, WhiteningAloneAndStrengthLimits) {
  ZorvAI &e = start();
  std::vector<uint8_t> mask = st::plane(2, 2, 255);
  zorv::test::Bgra full = st::constantPhoto(2, 2, 100, 110, 120), over = full, none = full;
  ASSERT_EQ(e.f_AIEffect_SkinColor(full.data(), 2, 2, full.stride, mask.data(), 100, 0), 0);
  // Strength 100 replaces the colour by the whitening image, and the mask then lets 127/128 of it
  // through: (100 + 30480) >> 7 = 238, not 240.
  EXPECT_EQ(full.at(1, 1)[0], (100 + 240 * 127) >> 7);
  EXPECT_EQ(full.at(1, 1)[2], (120 + 220 * 127) >> 7);
  // Both strengths are limited separately: 300 acts as 100 and -40 as 0, which gives the bytes of
  // the first run.
  ASSERT_EQ(e.f_AIEffect_SkinColor(over.data(), 2, 2, over.stride, mask.data(), 300, -40), 0);
  EXPECT_EQ(over.px, full.px);
  ASSERT_EQ(e.f_AIEffect_SkinColor(none.data(), 2, 2, none.stride, mask.data(), 0, 0), 0);
  EXPECT_EQ(none.px, st::constantPhoto(2, 2, 100, 110, 120).px);
}

TEST_F(SkinColour, TranslucencyAtFullStrength) {
  ZorvAI &e = start();
  zorv::test::Bgra img = st::constantPhoto(2, 2, 30, 40, 50);
  std::vector<uint8_t> mask = {255, 0, 255, 0};
  ASSERT_EQ(e.f_AIEffect_SkinTouliang(img.data(), 2, 2, img.stride, mask.data(), 0, 0, 100), 0);
  // The copy becomes the translucency colour, then rosiness and whitening at
  // 30 (weight 38) under half the mask; mask 255 then takes the copy whole.
  const int t[3] = {180, 190, 200}, rosy[3] = {60, 70, 250}, white[3] = {240, 230, 220};
  for (int c = 0; c < 3; ++c) {
    // Blue traced through: x1 = (60 * 38 + 180 * 90) >> 7 = 144, x2 = (240 * 38 + 144 * 90) >> 7 =
    // 172, and the pixel becomes (180 + 172 * 127) >> 7 = 172. Rosiness has to come before
    // whitening; the other order gives other bytes.
    const int x1 = (rosy[c] * 38 + t[c] * 90) >> 7;
    const int x2 = (white[c] * 38 + x1 * 90) >> 7;
    EXPECT_EQ(img.at(0, 0)[c], (t[c] * 1 + x2 * 127) >> 7) << c;
  }
  EXPECT_EQ(img.at(1, 0)[0], 30);
}

TEST_F(SkinColour, MissingLookupImageLeavesThePhoto) {
  // Removed before start(), so the engine comes up without this image and holds a null pointer for
  // it.
  std::filesystem::remove(folder_.filterFile(st::kRosiness));
  ZorvAI &e = start();
  ASSERT_EQ(e.rosinessLutImage, nullptr);
  zorv::test::Bgra img = st::constantPhoto(2, 2, 30, 40, 50);
  std::vector<uint8_t> mask = st::plane(2, 2, 255);
  // Whitening is asked for as well and its image is there, yet one missing image is enough to skip
  // the whole effect. That counts as success, so callers get 0 and an unchanged photo.
  EXPECT_EQ(e.f_AIEffect_SkinColor(img.data(), 2, 2, img.stride, mask.data(), 50, 50), 0);
  EXPECT_EQ(e.f_AIEffect_SkinTouliang(img.data(), 2, 2, img.stride, mask.data(), 0, 0, 50), 0);
  EXPECT_EQ(img.px, st::constantPhoto(2, 2, 30, 40, 50).px);
}

TEST(SkinColourUninitialised, WrapperRefusesTranslucencyGoesOn) {
  // This test has no fixture, so it has to clear what earlier tests left in the script itself.
  scripted_factory::reset();
  et::ResourceFolder folder(/*withModel=*/false);
  et::Engine e = et::startEngine(folder.path());
  ASSERT_NE(e, nullptr);
  // Without the model the start still hands out an engine, only one that is not initialized; a
  // caller cannot tell from the pointer alone.
  ASSERT_FALSE(e->initialized);
  zorv::test::Bgra img = st::constantPhoto(2, 2, 30, 40, 50);
  std::vector<uint8_t> mask = st::plane(2, 2, 255);
  EXPECT_EQ(e->f_AIEffect_SkinColor(img.data(), 2, 2, img.stride, mask.data(), 50, 50), ERR_NOT_INITIALIZED);
  EXPECT_EQ(img.px, st::constantPhoto(2, 2, 30, 40, 50).px);
  // No factory: the resource images were not read either, so nothing changes.
  EXPECT_EQ(e->f_AIEffect_SkinTouliang(img.data(), 2, 2, img.stride, mask.data(), 0, 0, 50), 0);
}

TEST(CustomSkinColourFactor, FollowsTheValueAndIsLimited) {
  const struct {
    int v, k;
  } cases[] = {{0, 0},     {-1, 2},     {1, 1},     {50, 64},    {-50, 64},    {25, 32},
               {100, 128}, {-100, 128}, {101, 128}, {-400, 128}, {100000, 128}};
  // The factor is the size of v in 128ths of 100: 50 gives 64 and 25 gives 32, with 128 as the
  // limit. The signs do not round alike: 1.28 becomes 1 for v = 1 but 2 for v = -1.
  for (const auto &c : cases) EXPECT_EQ(zorvai::fx::CustomSkinColorFactor(c.v), c.k) << c.v;
}

TEST_F(SkinTone, CustomSkinColourOnBlue100) {
  ZorvAI &e = start();
  // value -> blue of (blue 100, green 100, red 100) under mask 255
  const struct { int v, blue; } cases[] = {{0, 100}, {50, 57}, {25, 78}, {-50, 136}};
  // Factor 64 lands on the curve itself, so 50 moves blue 100 to 57. With 25 the factor is 32 and
  // blue goes half the way: 100 + (57 - 100) / 2 = 78.5, cut to 78. Negative values use another
  // curve, which raises blue.
  for (const auto &c : cases) {
    SCOPED_TRACE(c.v);
    zorv::test::Bgra img = st::constantPhoto(2, 2, 100, 100, 100);
    std::vector<uint8_t> mask = {255, 0, 255, 0};
    ASSERT_EQ(e.f_AIEffect_CustomSkinColor(img.data(), 2, 2, img.stride, mask.data(), c.v), 0);
    EXPECT_EQ(img.at(0, 0)[0], c.blue);
    EXPECT_EQ(img.at(1, 0)[0], 100);
  }
}

TEST_F(SkinTone, CustomSkinColourBeyondTheCurveStaysAByte) {
  ZorvAI &e = start();
  // v = 100 carries the curves twice as far: red 255 on the v > 0 curve
  // (254) and blue 4 would leave 0..255 without the limit.
  zorv::test::Bgra img = st::constantPhoto(2, 2, 4, 250, 255);
  img.set(0, 1, 255, 0, 3);
  std::vector<uint8_t> mask = {255, 0, 0, 0};
  ASSERT_EQ(e.f_AIEffect_CustomSkinColor(img.data(), 2, 2, img.stride, mask.data(), 100), 0);
  EXPECT_EQ(img.at(0, 0)[0], 0);    // 4 + (0 - 4) * 2
  EXPECT_EQ(img.at(0, 0)[2], 253);  // 255 + (254 - 255) * 2
  // The mask moves to the first pixel of the second row (index 2 at width 2). The run before left
  // that pixel alone under mask 0, so its blue is still 255 here.
  mask = {0, 0, 255, 0};
  ASSERT_EQ(e.f_AIEffect_CustomSkinColor(img.data(), 2, 2, img.stride, mask.data(), -100), 0);
  EXPECT_EQ(img.at(0, 1)[0], 253);  // 255 -> 254 twice
}

// On a photo of about a megapixel (rows split over threads) the custom skin
// colour gives the bytes of its pixel-by-pixel reference, on both curves and
// with the factor beyond 64; mask bytes over the whole range, 0 included
// (runs of 0 at the start of every row), and every third row under a full
// mask.
TEST_F(SkinTone, CustomSkinColourOnALargePhotoMatchesItsReference) {
  ZorvAI &e = start();
  const int w = 1200, h = 800;
  uint32_t seed = 3;
  // A fixed seed makes a failure repeat with the same bytes. The top byte is taken because the low
  // bits of such a generator repeat after short periods.
  auto next = [&] { return static_cast<uint8_t>((seed = seed * 1664525u + 1013904223u) >> 24); };
  zorv::test::Bgra photo(w, h, w * 4 + 8);
  for (auto &b : photo.px) b = next();
  std::vector<uint8_t> mask(static_cast<size_t>(w) * h);
  // The conditions apply in this order: the first 37 columns are 0 in every row, then every third
  // row is 255, then every seventh pixel is 0, and the rest is random. A full-mask row therefore
  // still starts with its run of 0.
  for (size_t i = 0; i < mask.size(); ++i) mask[i] = i % w < 37 ? 0 : (i / w) % 3 == 0 ? 255 : i % 7 == 0 ? 0 : next();
  for (int v : {-100, -37, 25, 100}) {
    SCOPED_TRACE(v);
    zorv::test::Bgra fast = photo, ref = photo;
    ASSERT_EQ(e.f_AIEffect_CustomSkinColor(fast.data(), w, h, fast.stride, mask.data(), v), 0);
    // One table of 256 entries for each of the three channels. The reference works from these same
    // curves, so the comparison tests how rows are blended and not the curves.
    uint8_t moved[3][256];
    ASSERT_TRUE(zorvai::fx::CustomSkinColorCurves(v, moved));
    zorvai::fx::CustomColorRowsReference(moved, ref.data(), w, h, ref.stride, mask.data());
    // Makes sure the reference did change the photo; two untouched copies would match too. The
    // comparison after it takes in alpha and the random padding bytes.
    ASSERT_NE(ref.px, photo.px);
    ASSERT_EQ(fast.px, ref.px);
  }
}

// Hair everywhere and a network that inverts the photo: what a pixel becomes then depends only on
// the strength and the protection mask.
class HairColour : public st::EngineTest {
 protected:
  void SetUp() override {
    st::EngineTest::SetUp();
    script().networks[AIModelIndex_HairSegment] = Network::Constant;
    script().constantValue = 255;
    script().networks[AIModelIndex_HairColorUnify] = Network::Invert;
  }
};

TEST_F(HairColour, StrengthOutsideRangeRunsNoNetwork) {
  ZorvAI &e = start();
  zorv::test::Bgra img = st::constantPhoto(3, 3, 20, 60, 140);
  for (int s : {0, 101, -5}) EXPECT_EQ(e.f_AIEffect_HairColorUnify(img.data(), 3, 3, img.stride, nullptr, s), 0);
  EXPECT_TRUE(networkCalls().empty());
  EXPECT_EQ(img.px, st::constantPhoto(3, 3, 20, 60, 140).px);
}

TEST_F(HairColour, ModelsMissing) {
  for (int model : {AIModelIndex_HairSegment, AIModelIndex_HairColorUnify}) {
    SCOPED_TRACE(model);
    script().enabled[model] = 0;
    ZorvAI &e = start();
    zorv::test::Bgra img = st::constantPhoto(3, 3, 20, 60, 140);
    EXPECT_EQ(e.f_AIEffect_HairColorUnify(img.data(), 3, 3, img.stride, nullptr, 50), ERR_NOT_INITIALIZED);
    // The log must be exactly this one line. It names the effect and not the model, so it is the
    // same in both rounds.
    EXPECT_EQ(log(), "ZorvAI:f_AIEffect_HairColorUnify initialize failed!\n");
    // Switched on again so that the next round lacks only its own model.
    script().enabled[model] = 1;
  }
}

TEST_F(HairColour, KeepsLumaTakesChromaProtectMaskRestores) {
  ZorvAI &e = start();
  zorv::test::Bgra img = st::constantPhoto(2, 2, 20, 60, 140);
  // Column 0 is open to the effect and column 1 is protected, in both rows.
  std::vector<uint8_t> protect = {0, 255, 0, 255};
  ASSERT_EQ(e.f_AIEffect_HairColorUnify(img.data(), 2, 2, img.stride, protect.data(), 100), 0);
  int Y, Cb, Cr, Y2, Cb2, Cr2, r, g, b;
  f_QJ_ImgBase_RGBToYCbCr(140, 60, 20, &Y, &Cb, &Cr);
  // The inverting network turns each channel into 255 minus itself. The expected colour takes Cb
  // and Cr from that and Y from the photo's own pixel; the conversion wants red first, while the
  // photo stores blue first.
  f_QJ_ImgBase_RGBToYCbCr(255 - 140, 255 - 60, 255 - 20, &Y2, &Cb2, &Cr2);
  f_QJ_ImgBase_YCbCrToRGB(Y, Cb2, Cr2, &r, &g, &b);
  EXPECT_EQ(img.at(0, 0)[0], b);
  EXPECT_EQ(img.at(0, 0)[1], g);
  EXPECT_EQ(img.at(0, 0)[2], r);
  EXPECT_TRUE(std::equal(img.at(1, 0), img.at(1, 0) + 4, st::constantPhoto(1, 1, 20, 60, 140).at(0, 0)));
  EXPECT_EQ(callsOf("KW_AIFactoryAPI_HairSegment"), 1);
  EXPECT_EQ(callsOf("KW_AIFactoryAPI_HairColorUnify"), 1);
}

}  // namespace

namespace {

// The hair colour row the effect runs gives the bytes of the pixel-by-pixel
// reference: random photo, network and hair rows (hair and protection 0 on
// some pixels and on a longer stretch, 255 on others), with and without
// protection, all strengths.
TEST(HairChromaRow, MatchesThePixelByPixelReference) {
  const int n = 1031;  // odd, not a multiple of any vector width
  uint32_t seed = 7;
  auto next = [&] { return (seed = seed * 1664525u + 1013904223u) >> 24; };
  std::vector<uint8_t> photo(n * 4), unified(n * 4), hair(n * 4), protect(n);
  for (int i = 0; i < n * 4; ++i) photo[i] = next(), unified[i] = next(), hair[i] = next();
  for (int i = 0; i < n; ++i) protect[i] = next();
  // Every fifth pixel gets an extreme of both: hair is 255 for even i and 0 for odd, protection
  // 255 where i divides by 3. Pixels 0, 5, 10 and 15 already show all four combinations.
  for (int i = 0; i < n; i += 5) hair[i * 4] = i % 2 ? 0 : 255, protect[i] = i % 3 ? 0 : 255;
  // Must follow the loop above, which would otherwise put hair back at 100, 110, 120, 130 and 140
  // and break up the stretch.
  for (int i = 100; i < 141; ++i) hair[i * 4] = 0;  // a stretch without hair longer than a vector
  // The loop above gave this pixel hair 255, so the runs without protection really recolour it; in
  // the others its protection of 255 holds it back.
  photo[0] = 0, photo[1] = 0, photo[2] = 255;       // pure red: Cr reaches 256
  // Both list entries need the same type for the loop variable to be deduced, hence the casts.
  // Null stands for no protection.
  for (const uint8_t *prot : {static_cast<const uint8_t *>(nullptr), static_cast<const uint8_t *>(protect.data())})
    for (int ws = 0; ws <= 128; ++ws) {
      // The rows are changed in place, so each strength starts again from the untouched photo.
      std::vector<uint8_t> fast = photo, ref = photo;
      zorvai::fx::HairChromaRow(fast.data(), unified.data(), hair.data(), prot, n, ws);
      zorvai::fx::HairChromaRowReference(ref.data(), unified.data(), hair.data(), prot, n, ws);
      ASSERT_EQ(fast, ref) << "ws " << ws << (prot ? " protected" : "");
    }
}

// The hair chroma rows over a photo of about a megapixel (split over
// threads) give the pixel-by-pixel reference row by row, each row from its
// first pixel with hair to its last.
TEST(HairChromaRows, MatchTheReferenceOnALargePhoto) {
  const int w = 1200, h = 800;
  uint32_t seed = 9;
  auto next = [&] { return static_cast<uint8_t>((seed = seed * 1664525u + 1013904223u) >> 24); };
  zorv::test::Bgra photo(w, h, w * 4 + 12);
  for (auto &b : photo.px) b = next();
  std::vector<uint8_t> unified(static_cast<size_t>(w) * h * 4), hair(unified.size());
  std::vector<uint8_t> protect(static_cast<size_t>(w) * h);
  for (auto &b : unified) b = next();
  for (auto &b : protect) b = next();
  // The first 30 pixels of each row have no hair, so the work on a row has to start at column 30
  // or later, never at its left edge.
  for (size_t i = 0; i < hair.size(); ++i) hair[i] = (i / 4) % static_cast<size_t>(w) < 30 ? 0 : next();
  for (const uint8_t *prot : {static_cast<const uint8_t *>(nullptr), static_cast<const uint8_t *>(protect.data())}) {
    zorv::test::Bgra fast = photo, ref = photo;
    zorvai::fx::HairChromaRows(fast.data(), w, h, fast.stride, unified.data(), hair.data(), prot, 77);
    for (int y = 0; y < h; ++y) {
      // Network, hair and protection planes have no padding and go by this pixel offset, times 4
      // where a pixel has four bytes. The photo has padded rows and is reached through its stride.
      const size_t at = static_cast<size_t>(y) * w;
      zorvai::fx::HairChromaRowReference(ref.at(0, y), unified.data() + at * 4, hair.data() + at * 4,
                                         prot != nullptr ? prot + at : nullptr, w, 77);
    }
    ASSERT_NE(ref.px, photo.px);
    ASSERT_EQ(fast.px, ref.px) << (prot ? "protected" : "");
  }
}

}  // namespace

namespace {

// The even-skin-tone row the effect runs gives the bytes of the
// pixel-by-pixel reference: random photo and network rows, mask values over
// the whole range (0, the 172 step, 255), runs of 0 over whole groups of
// pixels and a group with one masked pixel, every strength weight.
TEST(EvenToneRow, MatchesThePixelByPixelReference) {
  const auto engine = std::make_unique<ZorvAI>();
  const zorvai::fx::Tables t = zorvai::fx::TablesOf(*engine);
  const int n = 1031;
  uint32_t seed = 11;
  auto next = [&] { return (seed = seed * 1664525u + 1013904223u) >> 24; };
  std::vector<uint8_t> photo(n * 4), net(n * 4), mask(n);
  for (int i = 0; i < n * 4; ++i) photo[i] = next(), net[i] = next();
  // The first 256 pixels carry each mask value once, which covers the step at 172 whatever the
  // random part brings.
  for (int i = 0; i < n; ++i) mask[i] = i < 256 ? i : next();
  // One zero in every four from here on, so masked and unmasked pixels mix within small groups.
  for (int i = 300; i < n; i += 4) mask[i] = 0;
  std::fill(mask.begin() + 512, mask.begin() + 680, 0);
  // Set after the fill, which would wipe it: a single masked pixel inside a long run of 0, to
  // catch a shortcut that skips a group without looking at all of it.
  mask[650] = 200;
  photo[4] = 255, photo[5] = 0, photo[6] = 0;  // pure blue: Cb reaches 256
  for (int ws = 0; ws <= 128; ++ws) {
    std::vector<uint8_t> fast = photo, ref = photo;
    zorvai::fx::EvenToneRow(t, fast.data(), net.data(), mask.data(), n, ws);
    zorvai::fx::EvenToneRowReference(t, ref.data(), net.data(), mask.data(), n, ws);
    ASSERT_EQ(fast, ref) << "ws " << ws;
  }
}

}  // namespace
