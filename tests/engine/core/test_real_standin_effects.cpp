// What the build's stand-in networks do to small drawn fixtures, through the
// engine over the real factory: blemish removal takes a painted spot away and
// leaves a painted brow line, even skin tone evens a blotch and keeps the
// texture, teeth whitening makes teeth lighter and less yellow with their
// texture, the skin mask keeps the brow out and the spot in (on a face's
// cheek also a spot at a shadow's edge and a greyer cheek, never its
// nostrils), holds dim skin, leaves out fur and has a feathered edge, and
// wrinkle removal lightens without a colour cast.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "ZorvFactory.h"
#include "engine_test_util.h"
#include "portrait_face.h"

namespace {

using zorv::test::Bgra;

double luma(const uint8_t *p) { return 0.114 * p[0] + 0.587 * p[1] + 0.299 * p[2]; }

// Sum of the squared 4-neighbour Laplacian of luma over [x0, x1] x [y0, y1].
double detail(const Bgra &img, int x0, int y0, int x1, int y1) {
  double e = 0;
  for (int y = y0; y <= y1; ++y)
    for (int x = x0; x <= x1; ++x) {
      const double l = 4 * luma(img.at(x, y)) - luma(img.at(x - 1, y)) - luma(img.at(x + 1, y)) -
                       luma(img.at(x, y - 1)) - luma(img.at(x, y + 1));
      e += l * l;
    }
  return e;
}

// Mean luma over the pixels within `r` of (cx, cy), or from r0 to r1 away.
double meanLuma(const Bgra &img, double cx, double cy, double r0, double r1) {
  double s = 0;
  int n = 0;
  for (int y = 0; y < img.h; ++y)
    for (int x = 0; x < img.w; ++x) {
      const double d = std::hypot(x + 0.5 - cx, y + 0.5 - cy);
      if (d >= r0 && d <= r1) s += luma(img.at(x, y)), ++n;
    }
  return s / n;
}

// How much darker a round mark at (cx, cy) is than the ring around it: the
// mean luma from ringIn to ringOut away minus that within `core`.
double spotContrast(const Bgra &img, double cx, double cy, double core, double ringIn, double ringOut) {
  return meanLuma(img, cx, cy, ringIn, ringOut) - meanLuma(img, cx, cy, 0, core);
}

// A skin-coloured fixture with fine, fixed texture (+-5 levels from a hash).
Bgra skinFixture(int w, int h) {
  Bgra img(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const int t =
          static_cast<int>(((static_cast<unsigned>(x) * 73856093u) ^ (static_cast<unsigned>(y) * 19349663u)) % 11u) - 5;
      img.set(x, y, static_cast<uint8_t>(150 + t), static_cast<uint8_t>(172 + t), static_cast<uint8_t>(214 + t));
    }
  return img;
}

// Darkens a soft disc around (cx, cy) of radius r by `share`, keeping the hue.
void paintDisc(Bgra &img, double cx, double cy, double r, double share) {
  for (int y = 0; y < img.h; ++y)
    for (int x = 0; x < img.w; ++x) {
      const double a = std::clamp(r + 0.5 - std::hypot(x + 0.5 - cx, y + 0.5 - cy), 0.0, 1.0);
      uint8_t *p = img.at(x, y);
      for (int c = 0; c < 3; ++c) p[c] = static_cast<uint8_t>(std::lround(p[c] * (1.0 - share * a)));
    }
}

// The fixture of a face seen whole at the skin network's own input size:
// textured skin with dark eyes where a face patch holds them.
Bgra faceFixture() {
  Bgra img = skinFixture(512, 768);
  for (const double ex : {199.5, 315.0})
    for (int y = 320; y < 350; ++y)
      for (int x = static_cast<int>(ex) - 18; x < static_cast<int>(ex) + 18; ++x)
        if (std::hypot((x + 0.5 - ex) / 18.0, (y + 0.5 - 335.0) / 12.0) <= 1.0) img.set(x, y, 50, 55, 70);
  return img;
}

class RealStandIns : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { engine_ = et::startEngine(ZORV_RESOURCE_DIR).release(); }
  static void TearDownTestSuite() { ZorvColor_Uninitialize(engine_); }
  static ZorvAI *engine_;
};
ZorvAI *RealStandIns::engine_ = nullptr;

// A fixture's skin mask, one byte a pixel.
struct SkinMask {
  int w = 0;
  std::vector<uint8_t> bytes;
  int at(int x, int y) const { return bytes[static_cast<size_t>(y) * w + x]; }
};

// The engine's skin mask of img (which it may write to) into mask; answers
// the engine's status.
int skinMaskOf(ZorvAI *engine, Bgra &img, SkinMask &mask) {
  mask.w = img.w;
  mask.bytes.assign(static_cast<size_t>(img.w) * img.h, 0);
  return engine->f_AIEffect_GetSkinMask(img.data(), img.w, img.h, img.stride, mask.bytes.data(), img.w, img.h, img.w);
}

// A spot blemish removal is to take: at least `least` levels darker than
// its ring before, and less than 30 % of that after.
void expectSpotTaken(const Bgra &before, const Bgra &after, double cx, double cy, double core, double ringIn,
                     double ringOut, double least) {
  const double spotBefore = spotContrast(before, cx, cy, core, ringIn, ringOut);
  EXPECT_GT(spotBefore, least);
  EXPECT_LT(spotContrast(after, cx, cy, core, ringIn, ringOut), 0.3 * spotBefore);
}

// A 4-pixel-wide brown brow line and a dark spot of radius 3 on textured
// skin: blemish removal (full mask) takes at least 70 % of the spot's
// contrast and keeps at least 90 % of the brow's detail; the skin mask keeps
// the spot and leaves the brow out.
TEST_F(RealStandIns, SpotGoesBrowLineStays) {
  ASSERT_NE(engine_, nullptr);
  Bgra img = skinFixture(160, 120);
  paintDisc(img, 110.5, 80.5, 3.0, 0.25);
  for (int y = 28; y < 32; ++y)
    for (int x = 20; x < 90; ++x) img.set(x, y, 40, 62, 96);
  const Bgra before = img;
  std::vector<uint8_t> full(static_cast<size_t>(img.w) * img.h, 255);
  EXPECT_EQ(engine_->f_SpotRemove(img.data(), img.w, img.h, img.stride, full.data()), 0);

  expectSpotTaken(before, img, 110.5, 80.5, 1.8, 5, 7, 30.0);
  EXPECT_GT(detail(img, 15, 22, 95, 38), 0.9 * detail(before, 15, 22, 95, 38));

  SkinMask skin;
  Bgra photo = before;
  ASSERT_EQ(skinMaskOf(engine_, photo, skin), 0);
  EXPECT_GT(skin.at(110, 80), 128);  // the spot is skin
  EXPECT_LT(skin.at(55, 30), 64);    // the brow is not
  EXPECT_GT(skin.at(40, 100), 200);  // plain skin is
}

// A small, low-resolution photo (the skin network sees it enlarged about
// three times, as it sees a small face in its face patch) with a 10-pixel
// spot 24 % darker than the skin, hue kept, a few pixels below a brow-like
// line: the spot is as much skin as the plain skin around it (its darkness
// and greyer colour do not leave it out), the line stays out, and blemish
// removal under that mask takes the spot and keeps the line's detail.
TEST_F(RealStandIns, SpotBesideBrowLineIsSkinAndGoes) {
  ASSERT_NE(engine_, nullptr);
  Bgra img = skinFixture(160, 240);
  for (int y = 100; y < 104; ++y)
    for (int x = 20; x < 140; ++x) img.set(x, y, 40, 62, 96);
  paintDisc(img, 80.5, 112.5, 5.0, 0.24);
  const Bgra before = img;
  SkinMask skin;
  ASSERT_EQ(skinMaskOf(engine_, img, skin), 0);
  EXPECT_GT(skin.at(80, 200), 240);                    // plain skin
  EXPECT_GE(skin.at(80, 112), skin.at(80, 200) - 12);  // the spot
  EXPECT_LT(skin.at(80, 101), 32);                     // the line

  EXPECT_EQ(engine_->f_SpotRemove(img.data(), img.w, img.h, img.stride, skin.bytes.data()), 0);
  expectSpotTaken(before, img, 80.5, 112.5, 3, 7, 9, 30.0);
  EXPECT_GT(detail(img, 15, 95, 145, 106), 0.9 * detail(before, 15, 95, 145, 106));
}

// A slanting fold (a soft dark line some 5 pixels wide, 30 % darker, the
// way a smile fold runs) and, half a pixel below its edge, a compact spot
// 20 levels deep on textured skin: blemish removal (full mask) takes at
// least 70 % of the contrast the spot adds to the fold and skin around it
// (the fold alone, through the same step, is the reference), while the fold
// keeps its detail away from the spot and its darkness beside it.
TEST_F(RealStandIns, SpotBesideFoldGoesFoldStays) {
  ASSERT_NE(engine_, nullptr);
  Bgra fold = skinFixture(120, 90);
  for (int y = 0; y < fold.h; ++y)
    for (int x = 0; x < fold.w; ++x) {
      const double a = std::clamp(3.0 - std::fabs(y + 0.5 - (35.0 + 0.15 * (x + 0.5 - 60.0))), 0.0, 1.0);
      uint8_t *p = fold.at(x, y);
      for (int c = 0; c < 3; ++c) p[c] = static_cast<uint8_t>(std::lround(p[c] * (1.0 - 0.3 * a)));
    }
  Bgra spotted = fold;
  paintDisc(spotted, 60.5, 42.0, 3.5, 0.11);
  const Bgra foldBefore = fold, before = spotted;
  std::vector<uint8_t> full(static_cast<size_t>(fold.w) * fold.h, 255);
  ASSERT_EQ(engine_->f_SpotRemove(fold.data(), fold.w, fold.h, fold.stride, full.data()), 0);
  ASSERT_EQ(engine_->f_SpotRemove(spotted.data(), spotted.w, spotted.h, spotted.stride, full.data()), 0);

  const auto added = [](const Bgra &withSpot, const Bgra &without) {
    return spotContrast(withSpot, 60.5, 42.0, 2.0, 5.5, 7.5) - spotContrast(without, 60.5, 42.0, 2.0, 5.5, 7.5);
  };
  EXPECT_GT(added(before, foldBefore), 15.0);
  EXPECT_LT(added(spotted, fold), 0.3 * added(before, foldBefore));
  EXPECT_GT(detail(spotted, 10, 22, 45, 38), 0.9 * detail(before, 10, 22, 45, 38));
  EXPECT_NEAR(meanLuma(spotted, 60.5, 35.5, 0, 1.5), meanLuma(before, 60.5, 35.5, 0, 1.5), 3.0);
}

// A dark band (a brow) across textured skin at the skin network's own input
// size: the mask is 0 on the band and full well away from it, and between
// them it rises gradually (a feathered edge, not a cut-out border that steps
// from 0 to full within a pixel or two).
TEST_F(RealStandIns, SkinMaskEdgeIsFeathered) {
  ASSERT_NE(engine_, nullptr);
  Bgra img = skinFixture(768, 512);
  for (int y = 200; y < 216; ++y)
    for (int x = 0; x < img.w; ++x) img.set(x, y, 40, 62, 96);
  SkinMask skin;
  ASSERT_EQ(skinMaskOf(engine_, img, skin), 0);
  for (int x : {200, 384, 560}) {
    EXPECT_LT(skin.at(x, 208), 16) << x;   // the band
    EXPECT_GT(skin.at(x, 280), 200) << x;  // skin well below it
    EXPECT_GT(skin.at(x, 130), 200) << x;  // and above it
    int steepest = 0;
    for (int y = 120; y < 300; ++y) steepest = std::max(steepest, std::abs(skin.at(x, y + 1) - skin.at(x, y)));
    EXPECT_LE(steepest, 60) << x;
  }
}

// Skin-coloured fur at the skin network's own input size: the left half is
// crossed by light strands (whiskers, 2 pixels wide and 28 levels lighter,
// every 12 pixels), the right half is the same colour without them. The
// strands make the left half fur, so the mask is 0 there and full on the
// right; a single such strand on plain skin (a highlight) leaves the skin
// around it in the mask.
TEST_F(RealStandIns, SkinMaskLeavesOutFurStrands) {
  ASSERT_NE(engine_, nullptr);
  Bgra img = skinFixture(768, 512);
  auto lighten = [&](int x, int y) {
    uint8_t *p = img.at(x, y);
    for (int c = 0; c < 3; ++c) p[c] = static_cast<uint8_t>(std::min(255, p[c] + 28));
  };
  for (int y = 0; y < img.h; ++y)
    for (int x = 0; x < 384; ++x)
      if ((x + y) % 12 < 2) lighten(x, y);
  for (int x = 560; x < 680; ++x) lighten(x, 120), lighten(x, 121);
  SkinMask skin;
  ASSERT_EQ(skinMaskOf(engine_, img, skin), 0);
  for (int y : {100, 256, 400}) {
    EXPECT_LT(skin.at(192, y), 16) << y;   // fur
    EXPECT_GT(skin.at(600, y), 200) << y;  // skin
  }
  EXPECT_GT(skin.at(620, 106), 200);  // beside the lone strand
}

// Skin in shade or in a dark photo: the textured skin fixture at half its
// lightness, hue kept (its chroma shrinks with it, towards grey), is as much
// skin as lit skin; a grey of the same lightness and a dim red of lips'
// colour are not.
TEST_F(RealStandIns, SkinMaskHoldsDimSkin) {
  ASSERT_NE(engine_, nullptr);
  Bgra img = skinFixture(480, 240);
  for (int y = 0; y < img.h; ++y)
    for (int x = 0; x < img.w; ++x) {
      uint8_t *p = img.at(x, y);
      if (x < 160) {
        for (int c = 0; c < 3; ++c) p[c] = static_cast<uint8_t>(std::lround(p[c] * 0.5));
      } else if (x < 320) {
        const uint8_t grey = static_cast<uint8_t>(std::lround(luma(p) * 0.5));
        p[0] = p[1] = p[2] = grey;
      } else {
        p[0] = 70, p[1] = 72, p[2] = 150;
      }
    }
  SkinMask skin;
  ASSERT_EQ(skinMaskOf(engine_, img, skin), 0);
  for (int y : {60, 120, 180}) {
    EXPECT_GT(skin.at(80, y), 200) << y;  // dim skin
    EXPECT_EQ(skin.at(240, y), 0) << y;   // grey
    EXPECT_EQ(skin.at(400, y), 0) << y;   // lips' red
  }
}

// A face seen whole at the skin network's own input size (dark eyes where a
// face patch holds them) with a spot of radius 7 on its cheek at the soft
// edge of a shadow 20 % darker (the way a spot sits beside the soft side of
// a fold): on that side the skin is lighter than the spot by less than half
// the spot's depth. The spot is skin, and blemish removal under that mask
// takes at least 70 % of its contrast. Without the eyes (no face there) the
// same spot and shadow stay out of the mask: away from a face's cheeks a
// dark patch at a shadow's edge is not taken for a blemish.
TEST_F(RealStandIns, SpotAtShadowEdgeOnCheekIsSkin) {
  ASSERT_NE(engine_, nullptr);
  const double sx = 193.5, sy = 403.5, r = 7.0;
  const auto cheek = [&](bool eyes) {
    Bgra img = eyes ? faceFixture() : skinFixture(512, 768);
    for (int y = 0; y < img.h; ++y)
      for (int x = 0; x < img.w; ++x) {
        const double a = std::clamp((sx - 6.0 - (x + 0.5)) / 8.0, 0.0, 1.0);
        uint8_t *p = img.at(x, y);
        for (int c = 0; c < 3; ++c) p[c] = static_cast<uint8_t>(std::lround(p[c] * (1.0 - 0.2 * a)));
      }
    paintDisc(img, sx, sy, r, 0.24);
    return img;
  };
  Bgra face = cheek(true), bare = cheek(false);
  SkinMask faceSkin, bareSkin;
  ASSERT_EQ(skinMaskOf(engine_, face, faceSkin), 0);
  ASSERT_EQ(skinMaskOf(engine_, bare, bareSkin), 0);
  EXPECT_GT(faceSkin.at(400, 600), 240);  // plain skin
  EXPECT_GT(bareSkin.at(400, 600), 240);
  EXPECT_GE(faceSkin.at(193, 403), faceSkin.at(400, 600) - 12);
  EXPECT_LT(bareSkin.at(193, 403), 64);

  const Bgra before = face;
  EXPECT_EQ(engine_->f_SpotRemove(face.data(), face.w, face.h, face.stride, faceSkin.bytes.data()), 0);
  expectSpotTaken(before, face, sx, sy, 0.6 * r, r + 2, r + 4, 30.0);
}

// A face seen whole at the skin network's own input size with two nostrils
// under its nose (soft dark ovals, 30 % darker, where a face patch holds
// them) and a spot of radius 5 on its cheek: the nostrils stay out of the
// mask and keep at least 90 % of their contrast through blemish removal,
// while the spot is skin and loses at least 70 % of its contrast. A nostril
// of a lit face is compact and no darker than a deep mole; taken for a
// blemish it would be filled with the colour of the skin around it.
TEST_F(RealStandIns, NostrilsStaySpotOnCheekGoes) {
  ASSERT_NE(engine_, nullptr);
  Bgra img = faceFixture();
  const double nostrilY = 421.5, nostrilX[2] = {236.0, 279.0};
  for (const double nx : nostrilX)
    for (int y = 405; y < 440; ++y)
      for (int x = static_cast<int>(nx) - 16; x < static_cast<int>(nx) + 16; ++x) {
        const double d = std::hypot((x + 0.5 - nx) / 10.0, (y + 0.5 - nostrilY) / 6.0);
        const double a = std::clamp((1.0 - d) * 3.0, 0.0, 1.0);
        uint8_t *p = img.at(x, y);
        for (int c = 0; c < 3; ++c) p[c] = static_cast<uint8_t>(std::lround(p[c] * (1.0 - 0.3 * a)));
      }
  const double sx = 150.5, sy = 470.5, r = 5.0;
  paintDisc(img, sx, sy, r, 0.24);
  SkinMask skin;
  ASSERT_EQ(skinMaskOf(engine_, img, skin), 0);
  EXPECT_GT(skin.at(400, 600), 240);  // plain skin
  for (const double nx : nostrilX) EXPECT_LT(skin.at(static_cast<int>(nx), static_cast<int>(nostrilY)), 64) << nx;
  EXPECT_GE(skin.at(150, 470), skin.at(400, 600) - 12);

  const Bgra before = img;
  EXPECT_EQ(engine_->f_SpotRemove(img.data(), img.w, img.h, img.stride, skin.bytes.data()), 0);
  for (const double nx : nostrilX)
    EXPECT_GT(spotContrast(img, nx, nostrilY, 3, 12, 15), 0.9 * spotContrast(before, nx, nostrilY, 3, 12, 15)) << nx;
  expectSpotTaken(before, img, sx, sy, 0.6 * r, r + 2, r + 4, 30.0);
}

// The lower half of a face's left cheek and jaw greyer and bluer than the
// rest of the skin (R 203, G 158, B 147: on the rim of the plain skin
// cluster across its axis, as skin lit by daylight from one side can be) is
// skin; the same patch with no face round it stays out of the mask.
TEST_F(RealStandIns, GreyerCheekOfAFaceIsSkin) {
  ASSERT_NE(engine_, nullptr);
  const auto paint = [](Bgra img) {
    for (int y = 416; y < 520; ++y)
      for (int x = 0; x < 208; ++x) {
        const uint8_t *p = img.at(x, y);
        const int t = p[0] - 150;  // the fixture's texture
        img.set(x, y, static_cast<uint8_t>(147 + t), static_cast<uint8_t>(158 + t), static_cast<uint8_t>(203 + t));
      }
    return img;
  };
  Bgra face = paint(faceFixture()), bare = paint(skinFixture(512, 768));
  SkinMask faceSkin, bareSkin;
  ASSERT_EQ(skinMaskOf(engine_, face, faceSkin), 0);
  ASSERT_EQ(skinMaskOf(engine_, bare, bareSkin), 0);
  EXPECT_GT(faceSkin.at(400, 600), 240);  // plain skin
  EXPECT_GT(faceSkin.at(179, 448), 200);
  EXPECT_LT(bareSkin.at(179, 448), 32);
}

// A 3-pixel spot with two freckles where the samples of a 6- and a 10-pixel
// ring around it fall (as an eye or a freckle does on a small face): blemish
// removal still takes at least 70 % of its contrast, and the fine texture of
// the skin away from the marks keeps at least 90 % of its detail.
TEST_F(RealStandIns, SmallSpotAmongFrecklesGoes) {
  ASSERT_NE(engine_, nullptr);
  Bgra img = skinFixture(120, 90);
  paintDisc(img, 60.5, 45.5, 1.5, 0.25);
  paintDisc(img, 66.5, 51.5, 2.0, 0.25);
  paintDisc(img, 50.5, 35.5, 2.0, 0.25);
  const Bgra before = img;
  std::vector<uint8_t> full(static_cast<size_t>(img.w) * img.h, 255);
  EXPECT_EQ(engine_->f_SpotRemove(img.data(), img.w, img.h, img.stride, full.data()), 0);

  expectSpotTaken(before, img, 60.5, 45.5, 1.2, 3, 4.5, 25.0);
  EXPECT_GT(detail(img, 10, 60, 40, 85), 0.9 * detail(before, 10, 60, 40, 85));
}

// A darker blotch (soft, a dozen pixels across, 16 levels deep) on finely
// textured skin, at the size the network sees it (512 x 512): even skin tone
// at full strength lifts the blotch by at least a third and keeps at least
// 80 % of the texture around it.
TEST_F(RealStandIns, EvenToneKeepsTexture) {
  ASSERT_NE(engine_, nullptr);
  Bgra img = skinFixture(512, 512);
  for (int y = 0; y < img.h; ++y)
    for (int x = 0; x < img.w; ++x) {
      const double g = std::exp(-(std::pow(x - 256.0, 2) + std::pow(y - 256.0, 2)) / (2 * 6.0 * 6.0));
      uint8_t *p = img.at(x, y);
      for (int c = 0; c < 3; ++c) p[c] = static_cast<uint8_t>(std::lround(p[c] - 16 * g));
    }
  const Bgra before = img;
  std::vector<uint8_t> full(static_cast<size_t>(img.w) * img.h, 255);
  EXPECT_EQ(engine_->f_AIEffect_EvenSkintone(img.data(), img.w, img.h, img.stride, full.data(), 100), 0);
  const double dipBefore = spotContrast(before, 256, 256, 3, 24, 30);
  const double dipAfter = spotContrast(img, 256, 256, 3, 24, 30);
  EXPECT_GT(dipBefore, 12.0);
  EXPECT_LT(dipAfter, dipBefore * 2.0 / 3.0);
  EXPECT_GT(detail(img, 200, 200, 312, 312), 0.8 * detail(before, 200, 200, 312, 312));
}

// The two teeth networks, each run on its own mouth patch size.
struct TeethModel {
  const char *name;
  int side;
  int (*run)(void *, unsigned char *, int, int, int);
};
const TeethModel kTeethModels[] = {{"restoration", 512, KW_AIFactoryAPI_TeethRestoration},
                                   {"beautifying", 384, KW_AIFactoryAPI_TeethBeauty}};

// Yellowish, textured teeth between red lips in the mouth patch of each
// teeth network: white ones (luma about 193), dim ones of a small or shaded
// face (about 113), light ones (about 236) and warm ones (Cr about 151, as
// teeth by the lips or in their shade). The white and dim teeth get at least
// 25 levels lighter, the warm ones at least 30, and they keep at least 70 %
// of their texture; the light ones get lighter too but are not painted flat
// white: no channel reaches white and some texture stays. All get bluer
// (less yellow), and the lips stay as they are (within 3 levels).
TEST_F(RealStandIns, TeethLighterLessYellowTextureKept) {
  ASSERT_NE(engine_, nullptr);
  struct Shade {
    const char *name;
    uint8_t b, g, r;
    double lighter, texture;  // at least
  };
  const Shade shades[] = {{"white", 150, 195, 205, 25.0, 0.7},
                          {"dim", 85, 112, 125, 25.0, 0.7},
                          {"light", 205, 235, 245, 5.0, 0.03},
                          {"warm", 140, 163, 205, 30.0, 0.7}};
  for (const TeethModel &m : kTeethModels)
    for (const Shade &sh : shades) {
      SCOPED_TRACE(m.name);
      SCOPED_TRACE(sh.name);
      Bgra img(m.side, m.side);
      const int lipsEnd = m.side / 4;
      for (int y = 0; y < m.side; ++y)
        for (int x = 0; x < m.side; ++x) {
          const int t =
              static_cast<int>(((static_cast<unsigned>(x) * 2654435761u) ^ (static_cast<unsigned>(y) * 40503u)) % 13u) -
              6;
          if (y < lipsEnd)
            img.set(x, y, 70, 70, 170);  // lips
          else
            img.set(x, y, static_cast<uint8_t>(sh.b + t), static_cast<uint8_t>(sh.g + t),
                    static_cast<uint8_t>(sh.r + t));
        }
      const Bgra before = img;
      ASSERT_EQ(m.run(engine_->factory, img.data(), m.side, m.side, m.side * 4), 0);
      double dy = 0, dyellow = 0;
      int n = 0, white = 0;
      for (int y = lipsEnd + 2; y < m.side - 2; ++y)
        for (int x = 2; x < m.side - 2; ++x, ++n) {
          const uint8_t *a = before.at(x, y), *b = img.at(x, y);
          dy += luma(b) - luma(a);
          // Yellow: red and green above blue.
          dyellow += ((b[2] + b[1]) / 2.0 - b[0]) - ((a[2] + a[1]) / 2.0 - a[0]);
          white += std::max({b[0], b[1], b[2]}) == 255;
        }
      EXPECT_GT(dy / n, sh.lighter);
      EXPECT_LT(dyellow / n, -10.0);
      EXPECT_EQ(white, 0);
      EXPECT_GT(detail(img, 2, lipsEnd + 2, m.side - 3, m.side - 3),
                sh.texture * detail(before, 2, lipsEnd + 2, m.side - 3, m.side - 3));
      for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(img.at(m.side / 2, lipsEnd / 2)[c], before.at(m.side / 2, lipsEnd / 2)[c], 3);
    }
}

// Teeth are lightened for their face: a band of teeth (luma about 132)
// between a band of gums and skin, in the mouth patch of each teeth network,
// gains less than half as much luma when the skin around is dark (luma about
// 61, so the teeth already stand out) as when it is light (about 189); the
// gums (pink, Cr about 167) keep their colour on both (within 3 levels).
TEST_F(RealStandIns, TeethLightenedForTheirFaceGumsKept) {
  ASSERT_NE(engine_, nullptr);
  for (const TeethModel &m : kTeethModels) {
    SCOPED_TRACE(m.name);
    double gain[2] = {0, 0};
    for (int light : {0, 1}) {
      Bgra img(m.side, m.side);
      const int teethFrom = m.side * 3 / 8, gumsFrom = m.side / 2, gumsEnd = m.side * 5 / 8;
      for (int y = 0; y < m.side; ++y)
        for (int x = 0; x < m.side; ++x) {
          if (y >= teethFrom && y < gumsFrom)
            img.set(x, y, 105, 130, 145);  // teeth
          else if (y >= gumsFrom && y < gumsEnd)
            img.set(x, y, 130, 120, 200);  // gums
          else if (light)
            img.set(x, y, 150, 180, 220);  // light skin
          else
            img.set(x, y, 45, 55, 80);  // dark skin
        }
      const Bgra before = img;
      ASSERT_EQ(m.run(engine_->factory, img.data(), m.side, m.side, m.side * 4), 0);
      gain[light] = luma(img.at(m.side / 2, (teethFrom + gumsFrom) / 2)) -
                    luma(before.at(m.side / 2, (teethFrom + gumsFrom) / 2));
      for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(img.at(m.side / 2, (gumsFrom + gumsEnd) / 2)[c], before.at(m.side / 2, (gumsFrom + gumsEnd) / 2)[c],
                    3);
    }
    EXPECT_GT(gain[1], 25.0);
    EXPECT_LT(gain[0], 0.5 * gain[1]);
  }
}

// Wrinkle removal at full strength on the test portrait lightens the skin it
// changes without a colour cast: the pixels it changes get lighter on
// average, and their chroma (Cb, Cr) moves by less than a level on average.
TEST_F(RealStandIns, WrinkleRemovalLightensWithoutColourCast) {
  ASSERT_NE(engine_, nullptr);
  Bgra img = zorv::test::enlargedPortrait(ZORV_TEST_DATA, 1);
  ASSERT_GT(img.w, 0);
  std::vector<int> face(FaceInfoRecord_Ints, 0);
  const std::vector<int> pts = zorv::test::portraitFace(1, 0, 0, img.w, img.h);
  std::copy(pts.begin(), pts.end(), face.begin());
  const Bgra before = img;
  ASSERT_EQ(engine_->f_AIEffect_FaceWrinkleRemove(img.data(), img.w, img.h, img.stride, face.data(), 100, 100, 100), 0);
  double dy = 0, dcb = 0, dcr = 0;
  int n = 0;
  for (int y = 0; y < img.h; ++y)
    for (int x = 0; x < img.w; ++x) {
      const uint8_t *a = before.at(x, y), *b = img.at(x, y);
      if (std::equal(a, a + 3, b)) continue;
      ++n;
      auto cb = [](const uint8_t *p) { return -0.168736 * p[2] - 0.331264 * p[1] + 0.5 * p[0]; };
      auto cr = [](const uint8_t *p) { return 0.5 * p[2] - 0.418688 * p[1] - 0.081312 * p[0]; };
      dy += luma(b) - luma(a);
      dcb += cb(b) - cb(a);
      dcr += cr(b) - cr(a);
    }
  ASSERT_GT(n, 200);
  EXPECT_GT(dy / n, 0.3);
  EXPECT_LT(std::fabs(dcb / n), 1.0);
  EXPECT_LT(std::fabs(dcr / n), 1.0);
}

}  // namespace
