// Face model effects over the scripted factory: guards, patch sizes, the
// blends' exact vectors, footprints and degenerate face records.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <string>

#include "ZorvBase.h"
#include "effects/face_models.h"
#include "face_effects_util.h"
#include "patch.h"

namespace {

using ft::Box;
using ft::Record;
using scripted_factory::Call;
using scripted_factory::Network;
using Run = std::function<int(ZorvAI &, zorv::test::Bgra &, int *)>;

// The fixture's mask is sized for this photo, so a test with another photo size needs its own
// mask.
constexpr int kW = 420, kH = 420;

// googletest builds a fresh fixture object for each test, so a test may alter the face or the mask
// without affecting the next one.
class FaceModels : public ft::EngineTest {
 protected:
  Record face = ft::halfFace();
  // One byte per pixel without padding. At 255 the neutral-grey effect keeps its full result, so
  // the mask hides nothing.
  std::vector<uint8_t> fullMask = std::vector<uint8_t>(size_t(kW) * kH, 255);
};

// Every effect with the arguments the pipeline gives it.
struct Effect {
  // The model index selects the entry a test disables in the script; the name only labels
  // failures.
  const char *name;
  int model;
  Run run;
};
// The mask is captured by reference, so it must outlive the returned list and match the size of
// the photo passed to run. Other tests pair this list with their expected values by position, so a
// new or moved entry means changing those tables too. The neutral-grey entry uses depth 0, which
// keeps the relight network out of it.
std::vector<Effect> effects(std::vector<uint8_t> &mask) {
  return {
      {"neutral grey", AIModelIndex_ZXH,
       [&mask](ZorvAI &e, zorv::test::Bgra &img, int *f) {
         return e.f_AIEffect_FaceSoftSkin(img.data(), img.w, img.h, img.stride, f, mask.data(), 60, 0);
       }},
      {"contour light", AIModelIndex_FaceStero,
       [](ZorvAI &e, zorv::test::Bgra &img, int *f) {
         return e.f_AIEffect_FaceStero(img.data(), img.w, img.h, img.stride, f, 70);
       }},
      {"wrinkles", AIModelIndex_Facewrinkle,
       [](ZorvAI &e, zorv::test::Bgra &img, int *f) {
         return e.f_AIEffect_FaceWrinkleRemove(img.data(), img.w, img.h, img.stride, f, 80, 80, 80);
       }},
      {"smile", AIModelIndex_FaceSmile,
       [](ZorvAI &e, zorv::test::Bgra &img, int *f) {
         return e.f_AIEffect_FaceSmile(img.data(), img.w, img.h, img.stride, f);
       }},
      {"eyelid", AIModelIndex_Eyelid,
       [](ZorvAI &e, zorv::test::Bgra &img, int *f) {
         return e.f_AIEffect_FaceEyelid(img.data(), img.w, img.h, img.stride, f);
       }},
  };
}

TEST_F(FaceModels, MissingModelChangesNothingAndReportsIt) {
  for (const Effect &fx : effects(fullMask)) {
    SCOPED_TRACE(fx.name);
    // The reset comes first in each round: it brings back the model disabled in the previous one,
    // so exactly one is missing at a time.
    scripted_factory::reset();
    scripted_factory::script().enabled[fx.model] = 0;
    zorv::test::Bgra img = ft::photo(kW, kH);
    const zorv::test::Bgra before = img;
    testing::internal::CaptureStdout();
    EXPECT_EQ(fx.run(*engine, img, face.data()), ERR_NOT_INITIALIZED);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("initialize failed!"), std::string::npos) << out;
    EXPECT_EQ(img.px, before.px);
    // An empty call list shows that the guard stops the effect before any network runs.
    EXPECT_TRUE(networkCalls().empty());
  }
}

TEST_F(FaceModels, UninitialisedEngineAnswersNotInitialised) {
  et::ResourceFolder noModels(false);
  et::Engine idle = et::startEngine(noModels.path());
  ASSERT_NE(idle, nullptr);
  ASSERT_FALSE(idle->initialized);
  std::vector<Effect> all = effects(fullMask);
  // The lift is added only here because it has no model to disable. Its -1 must not be used as an
  // index, and this loop does not read it.
  all.push_back({"face lift", -1, [](ZorvAI &e, zorv::test::Bgra &img, int *f) {
                   return e.f_AIEffect_FaceLift(img.data(), img.w, img.h, img.stride, f, 50);
                 }});
  for (const Effect &fx : all) {
    zorv::test::Bgra img = ft::photo(kW, kH);
    const zorv::test::Bgra before = img;
    EXPECT_EQ(fx.run(*idle, img, face.data()), ERR_NOT_INITIALIZED) << fx.name;
    EXPECT_EQ(img.px, before.px) << fx.name;
  }
}

TEST_F(FaceModels, NetworksRunOnTheirPatchSizes) {
  struct Case {
    const char *name;
    std::vector<Call> calls;
  };
  const std::vector<Effect> all = effects(fullMask);
  // Each call is a name, width, height and stride, with 4 bytes per pixel: 512 * 4 = 2048 and 384
  // * 4 = 1536. The eyelid network runs once for each eye, hence its two calls. The rows follow
  // the order of effects().
  const std::vector<std::vector<Call>> expected = {
      {{"KW_AIFactoryAPI_ZXH", 512, 512, 2048}},
      {{"KW_AIFactoryAPI_FaceStero", 384, 384, 1536}},
      {{"KW_AIFactoryAPI_Facewrinkle", 384, 384, 1536}},
      {{"KW_AIFactoryAPI_FaceSmile", 512, 512, 2048}},
      {{"KW_AIFactoryAPI_Eyelid", 384, 192, 1536}, {"KW_AIFactoryAPI_Eyelid", 384, 192, 1536}},
  };
  for (size_t i = 0; i < all.size(); ++i) {
    // Calls pile up over the effects, so the list is emptied before each one; otherwise the second
    // comparison would also see the first network.
    scripted_factory::calls().clear();
    zorv::test::Bgra img = ft::photo(kW, kH);
    EXPECT_EQ(all[i].run(*engine, img, face.data()), 0) << all[i].name;
    EXPECT_EQ(networkCalls(), expected[i]) << all[i].name;
  }
  // The 3D step: relight on the neutral-grey patch, then contour light.
  scripted_factory::calls().clear();
  zorv::test::Bgra img = ft::photo(kW, kH);
  EXPECT_EQ(engine->f_AIEffect_FaceSoftSkin(img.data(), kW, kH, img.stride, face.data(), fullMask.data(), 50, 30), 0);
  EXPECT_EQ(networkCalls(), (std::vector<Call>{{"KW_AIFactoryAPI_ZXH", 512, 512, 2048},
                                               {"KW_AIFactoryAPI_FaceRelight", 512, 512, 2048},
                                               {"KW_AIFactoryAPI_FaceStero", 384, 384, 1536}}));
}

// Writes reach only the photo rectangle the patch covers.
TEST_F(FaceModels, PixelsOutsideThePatchFootprintStay) {
  // 255 - v never equals v for a whole number, so an inverting network alters every colour byte of
  // its patch and a write in the wrong place shows up.
  for (int n = 0; n < AIModelIndex_Count; ++n) scripted_factory::script().networks[n] = Network::Invert;
  // With the maps at 255 no weight hides the network's output, so the effects write as far as they
  // can.
  fillImage(engine->skinPriorImage, kImageBytes, 255);
  fillImage(engine->smileMaskImage, kImageBytes, 255);
  fillImage(engine->eyelidMapImage, kEyelidBytes, 255);
  // A photo much larger than the face, the face in its middle.
  const int w = 900, h = 800;
  const Record big = ft::halfFace(250, 100);
  // fitFace only computes the alignment and reads no photo. The footprint then gives the photo
  // rectangle, cut to w x h, that the patch can reach.
  auto footprint = [&](const zorvai::PatchTemplate &t) {
    zorvai::FacePatch p;
    EXPECT_TRUE(p.fitFace(t, big.data()));
    const zorvai::PixelRect r = p.footprint(w, h);
    return Box{r.x0, r.y0, r.x1, r.y1};
  };
  const std::vector<Effect> all = effects(fullMask);
  std::vector<uint8_t> bigMask(size_t(w) * h, 255);
  // The rows follow the order of effects(). The eyelid effect works on two patches, one for each
  // eye, so it gets the whole photo here and a tighter box after the loop.
  const Box expected[] = {footprint(zorvai::kNeutralGreyTemplate), footprint(zorvai::kContourLightTemplate),
                          footprint(zorvai::kWrinkleTemplate), footprint(zorvai::kSmileTemplate),
                          Box{0, 0, w - 1, h - 1}};
  for (size_t i = 0; i < all.size(); ++i) {
    SCOPED_TRACE(all[i].name);
    zorv::test::Bgra img = ft::photo(w, h, w * 4 + 8);
    const zorv::test::Bgra before = img;
    // The effects take a writable record, so each gets its own copy and starts from the same
    // landmarks.
    Record f = big;
    int status;
    // The shared entry would pass the 420 x 420 mask, too small for this 900 x 800 photo, so
    // neutral grey is called directly with a mask of the right size.
    if (i == 0)
      status = engine->f_AIEffect_FaceSoftSkin(img.data(), w, h, img.stride, f.data(), bigMask.data(), 100, 0);
    else
      status = all[i].run(*engine, img, f.data());
    ASSERT_EQ(status, 0);
    const Box changed = ft::changedBox(before, img);
    // A change has to exist first; an effect that wrote nothing would otherwise pass the
    // containment check without proving anything.
    EXPECT_FALSE(changed.empty());
    EXPECT_TRUE(expected[i].contains(changed))
        << changed.x0 << "," << changed.y0 << " " << changed.x1 << "," << changed.y1;
    ft::expectAlphaAndPaddingKept(before, img);
  }
  // The eyelids stay in the boxes around the eyes.
  zorv::test::Bgra img = ft::photo(w, h);
  const zorv::test::Bgra before = img;
  Record f = big;
  ASSERT_EQ(engine->f_AIEffect_FaceEyelid(img.data(), w, h, img.stride, f.data()), 0);
  const Box changed = ft::changedBox(before, img);
  // The box runs from the outer corner of one eye (39) to the outer corner of the other (57) and
  // from an upper lid (42) to a lower lid (48), widened by 60 px on each side.
  const Box eyes{f[2 * 39] - 60, f[2 * 42 + 1] - 60, f[2 * 57] + 60, f[2 * 48 + 1] + 60};
  EXPECT_TRUE(eyes.contains(changed));
}

TEST_F(FaceModels, NeutralGreyWithoutValuesLeavesThePhoto) {
  scripted_factory::script().networks[AIModelIndex_ZXH] = Network::Invert;
  zorv::test::Bgra img = ft::photo(kW, kH);
  const zorv::test::Bgra before = img;
  // Values of 0 and below both count as "off": the call succeeds without running a network.
  EXPECT_EQ(engine->f_AIEffect_FaceSoftSkin(img.data(), kW, kH, img.stride, face.data(), fullMask.data(), 0, 0), 0);
  EXPECT_EQ(engine->f_AIEffect_FaceSoftSkin(img.data(), kW, kH, img.stride, face.data(), fullMask.data(), -5, -1), 0);
  EXPECT_EQ(img.px, before.px);
  EXPECT_TRUE(networkCalls().empty());
}

// The skin mask brings the photo back: k = min(mask * 0.6, 128).
TEST_F(FaceModels, NeutralGreyRestoresThePhotoOutsideTheSkin) {
  // The weight is out of 128 and cut to a whole number: 213 * 0.6 = 127.8 gives 127, while 214
  // gives 128.4 and stops at 128. Mask values from 214 up therefore keep the full effect.
  EXPECT_EQ(zorvai::NeutralGreyKeep(100), 60);
  EXPECT_EQ(zorvai::NeutralGreyKeep(213), 127);
  EXPECT_EQ(zorvai::NeutralGreyKeep(214), 128);
  EXPECT_EQ(zorvai::NeutralGreyKeep(0), 0);
  scripted_factory::script().networks[AIModelIndex_ZXH] = Network::Invert;
  const zorv::test::Bgra original = ft::photo(kW, kH);
  zorv::test::Bgra full = original, partial = original, none = original;
  std::vector<uint8_t> mask100(size_t(kW) * kH, 100), mask0(size_t(kW) * kH, 0);
  ASSERT_EQ(engine->f_AIEffect_FaceSoftSkin(full.data(), kW, kH, full.stride, face.data(), fullMask.data(), 80, 0), 0);
  ASSERT_EQ(engine->f_AIEffect_FaceSoftSkin(partial.data(), kW, kH, partial.stride, face.data(), mask100.data(), 80, 0),
            0);
  ASSERT_EQ(engine->f_AIEffect_FaceSoftSkin(none.data(), kW, kH, none.stride, face.data(), mask0.data(), 80, 0), 0);
  // Had the effect changed nothing, the blend check below would compare the photo with itself and
  // pass.
  EXPECT_NE(full.px, original.px);
  EXPECT_EQ(none.px, original.px);
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x)
      for (int c = 0; c < 3; ++c)
        ASSERT_EQ(partial.at(x, y)[c], (full.at(x, y)[c] * 60 + original.at(x, y)[c] * 68) >> 7) << x << "," << y;
}

TEST_F(FaceModels, NeutralGreyPullWeights) {
  // Flatten 50 pulls the network's patch halfway to 128; depth 30 pulls the
  // relight detail by (30 / 3) * 128 / 100 = 12, depth 50 by 16 * 128 / 100 = 20.
  zorvai::FacePatch p;
  p.width = 4;
  p.height = 1;
  p.px = {255, 0, 128, 9, 200, 100, 50, 9, 255, 255, 255, 9, 0, 0, 0, 9};
  zorvai::FacePatch half = p, depth30 = p, depth50 = p;
  half.pullToGrey(50);
  depth30.pullToGrey(30 / 3);
  // The integer division comes first: 50 / 3 = 16, and 16 * 128 / 100 = 20. Multiplying before
  // dividing would give 21.
  depth50.pullToGrey(50 / 3);
  // (255 * 64 + 128 * 64) >> 7 = 191, cut from 191.5; a 0 rises to 64 in the same way. The middle
  // value 128 is the only one that does not move.
  EXPECT_EQ(half.px[0], (255 * 64 + 128 * 64) >> 7);
  EXPECT_EQ(half.px[1], (0 * 64 + 128 * 64) >> 7);
  EXPECT_EQ(half.px[3], 9);  // alpha untouched
  EXPECT_EQ(depth30.px[0], (255 * 12 + 128 * 116) >> 7);
  EXPECT_EQ(depth50.px[0], (255 * 20 + 128 * 108) >> 7);
}

TEST_F(FaceModels, MissingRelightSkipsOnlyTheThreeDStep) {
  scripted_factory::script().enabled[AIModelIndex_FaceRelight] = 0;
  zorv::test::Bgra img = ft::photo(kW, kH);
  const zorv::test::Bgra before = img;
  testing::internal::CaptureStdout();
  // Flatten is 0 here, so the 3D step is all that was asked for, and without its model the photo
  // has to stay untouched.
  EXPECT_EQ(engine->f_AIEffect_FaceSoftSkin(img.data(), kW, kH, img.stride, face.data(), fullMask.data(), 0, 40),
            ERR_NOT_INITIALIZED);
  EXPECT_NE(testing::internal::GetCapturedStdout().find("ZorvAI:ID_FaceRelight initialize failed!"), std::string::npos);
  EXPECT_EQ(img.px, before.px);
  EXPECT_TRUE(networkCalls().empty());
  // With flattening the flattening still runs; the relight does not.
  zorv::test::Bgra flat = ft::photo(kW, kH), flatOnly = flat;
  // The error code does not mean an unchanged photo: the flattening has already been written when
  // the missing relight is reported.
  EXPECT_EQ(engine->f_AIEffect_FaceSoftSkin(flat.data(), kW, kH, flat.stride, face.data(), fullMask.data(), 70, 40),
            ERR_NOT_INITIALIZED);
  EXPECT_EQ(
      engine->f_AIEffect_FaceSoftSkin(flatOnly.data(), kW, kH, flatOnly.stride, face.data(), fullMask.data(), 70, 0),
      0);
  EXPECT_EQ(flat.px, flatOnly.px);
}

TEST_F(FaceModels, ContourLightIsSmoothLightWeightedByThePrior) {
  scripted_factory::script().networks[AIModelIndex_FaceStero] = Network::Constant;
  scripted_factory::script().constantValue = 200;
  // The strength pulls the network's 200 toward the neutral 128 before the blend: 100 leaves 200,
  // and 50 gives (200 * 64 + 128 * 64) >> 7 = 164.
  for (const auto &[strength, layer] : {std::pair{100, 200}, std::pair{50, (200 * 64 + 128 * 64) >> 7}}) {
    // The prior has to be refilled in each round because the end of the previous one set it to 0.
    fillImage(engine->skinPriorImage, kImageBytes, 255);
    zorv::test::Bgra img = ft::photo(kW, kH);
    const zorv::test::Bgra before = img;
    ASSERT_EQ(engine->f_AIEffect_FaceStero(img.data(), kW, kH, img.stride, face.data(), strength), 0);
    int changed = 0;
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x)
        for (int c = 0; c < 3; ++c) {
          const int o = before.at(x, y)[c], v = img.at(x, y)[c];
          // Unchanged bytes lie outside the patch or are ones the table maps to themselves, so
          // they say nothing about the blend.
          if (v == o) continue;
          ++changed;
          // The table is indexed by the layer value first and the photo value second; swapping
          // them would describe another blend.
          ASSERT_EQ(v, engine->blendTables[2][layer][o]) << x << "," << y;
        }
    // The loop skips unchanged bytes, so without this count it would also pass if nothing had been
    // drawn.
    EXPECT_GT(changed, 1000);
    // The nose is inside the patch: the smooth light reaches it exactly.
    for (int c = 0; c < 3; ++c)
      EXPECT_EQ(img.at(face[196], face[197])[c], engine->blendTables[2][layer][before.at(face[196], face[197])[c]]);
    // Under a prior of 0 nothing changes; outside 1..100 nothing runs.
    fillImage(engine->skinPriorImage, kImageBytes, 0);
    zorv::test::Bgra dark = ft::photo(kW, kH);
    ASSERT_EQ(engine->f_AIEffect_FaceStero(dark.data(), kW, kH, dark.stride, face.data(), strength), 0);
    EXPECT_EQ(dark.px, before.px);
  }
  scripted_factory::calls().clear();
  zorv::test::Bgra img = ft::photo(kW, kH);
  const zorv::test::Bgra before = img;
  EXPECT_EQ(engine->f_AIEffect_FaceStero(img.data(), kW, kH, img.stride, face.data(), 0), 0);
  // 101 is not lowered to 100: a strength outside the range turns the effect off and still returns
  // 0.
  EXPECT_EQ(engine->f_AIEffect_FaceStero(img.data(), kW, kH, img.stride, face.data(), 101), 0);
  EXPECT_EQ(img.px, before.px);
  EXPECT_TRUE(networkCalls().empty());
}

TEST_F(FaceModels, WrinkleTemplateAndStrengths) {
  int templ[2 * zorvai::kWrinkleTemplatePoints];
  zorvai::ScaledWrinkleTemplate(templ);
  // The coordinates shrink by 512 / 1000 and are cut: 500 gives 256, 922 gives 472 (from 472.06)
  // and 999 gives 511 (from 511.49), the last valid index of a 512-px map.
  EXPECT_EQ(templ[18], 256);  // point 9 (500, 922)
  EXPECT_EQ(templ[19], 472);
  EXPECT_EQ(templ[210], 511);  // point 105 (999, 999)
  EXPECT_EQ(templ[211], 511);
  EXPECT_EQ(templ[202], 0);  // point 101 (0, 0)
  int s[3];
  // Each strength is limited to 0..100, and the first two change places, because the output
  // follows the map's colour channels and not the order of the arguments.
  zorvai::WrinkleMeshStrengths(150, -5, 40, s);  // eye bags, folds, eye corners
  EXPECT_EQ(s[0], 0);                            // red: nasolabial folds
  EXPECT_EQ(s[1], 100);                          // green: eye bags
  EXPECT_EQ(s[2], 40);                           // blue: eye corners
}

// The wrinkle result is the mesh blend of the photo-sized merged layer, as
// built the straightforward way with a whole-frame copy.
TEST_F(FaceModels, WrinklesMatchTheWholeFrameLayer) {
  scripted_factory::script().networks[AIModelIndex_Facewrinkle] = Network::Invert;
  // The shifted faces push the patch toward opposite corners of the photo, so the comparison also
  // covers patches cut by its edges.
  for (const Record &f : {face, ft::halfFace(-200, -170), ft::halfFace(250, 200)}) {
    zorv::test::Bgra img = ft::photo(kW, kH, kW * 4 + 16), ref = img;
    Record a = f, b = f;
    ASSERT_EQ(engine->f_AIEffect_FaceWrinkleRemove(img.data(), kW, kH, img.stride, a.data(), 150, -5, 40), 0);

    zorvai::FacePatch p;
    // The reference samples the same unprocessed photo as the effect, so this has to happen before
    // anything is blended into ref.
    ASSERT_TRUE(p.sampleFace(*engine, zorvai::kWrinkleTemplate, b.data(), ref.data(), kW, kH, ref.stride));
    // This does by hand what the scripted network does, leaving alpha alone.
    for (size_t i = 0; i < p.px.size(); i += 4)
      for (int c = 0; c < 3; ++c) p.px[i + c] = uint8_t(255 - p.px[i + c]);
    // The patch is merged into a full copy of the photo, so wherever it does not reach, the layer
    // equals the photo and the mesh blend has nothing different to bring in.
    zorv::test::Bgra layer = ref;
    engine->f_MergeFaceLayerData(layer.data(), kW, kH, layer.stride, p.data(), 384, 384, 1536, p.imageToPatch,
                                 p.patchToImage);
    int templ[218];
    zorvai::ScaledWrinkleTemplate(templ);
    // The arguments 150, -5, 40 after limiting and reordering: folds 0, eye bags 100, eye corners
    // 40.
    const int strengths[3] = {0, 100, 40};
    ASSERT_EQ(f_QJ_Makeup_ReFaceWithMap(ref.data(), kW, kH, ref.stride, layer.data(), engine->wrinkleMapImage, 512, 512,
                                        2048, b.data(), templ, strengths),
              0);
    EXPECT_EQ(img.px, ref.px);
  }
}

TEST_F(FaceModels, SmileKeepsTheNetworkOnlyWhereTheMaskIsSet) {
  // Mask 0: the network's change is dropped, whatever it was, and the photo
  // is not written at all.
  fillImage(engine->smileMaskImage, kImageBytes, 0);
  // Identity matters as well as Invert: writing the resampled patch back would blur the photo
  // slightly even when the network changes nothing.
  for (Network n : {Network::Invert, Network::Identity}) {
    scripted_factory::script().networks[AIModelIndex_FaceSmile] = n;
    zorv::test::Bgra img = ft::photo(kW, kH);
    const zorv::test::Bgra before = img;
    ASSERT_EQ(engine->f_AIEffect_FaceSmile(img.data(), kW, kH, img.stride, face.data()), 0);
    EXPECT_EQ(img.px, before.px);
  }
  // Mask 255: the network's pixels replace the photo under the patch.
  fillImage(engine->smileMaskImage, kImageBytes, 255);
  scripted_factory::script().networks[AIModelIndex_FaceSmile] = Network::Constant;
  scripted_factory::script().constantValue = 77;
  zorv::test::Bgra img = ft::photo(kW, kH);
  ASSERT_EQ(engine->f_AIEffect_FaceSmile(img.data(), kW, kH, img.stride, face.data()), 0);
  // Midway between landmarks 75 and 81 lies well inside the patch, so the constant arrives there
  // without mixing with the photo at a border.
  const int mx = (face[150] + face[162]) / 2, my = (face[151] + face[163]) / 2;
  for (int c = 0; c < 3; ++c) EXPECT_EQ(img.at(mx, my)[c], 77);
}

// Outside the smile mask the photo keeps its bytes: with the identity network
// and a mask set over one block of the patch, every changed pixel maps into
// that block (or the cells around its edge).
TEST_F(FaceModels, SmileLeavesThePhotoOutsideTheMask) {
  fillImage(engine->smileMaskImage, kImageBytes, 0);
  // Only the first channel of each 4-byte mask pixel is set, with rows 2048 bytes apart.
  for (int y = 300; y <= 380; ++y)
    for (int x = 200; x <= 320; ++x) engine->smileMaskImage[y * 2048 + x * 4] = 255;
  zorv::test::Bgra img = ft::photo(kW, kH);
  const zorv::test::Bgra before = img;
  ASSERT_EQ(engine->f_AIEffect_FaceSmile(img.data(), kW, kH, img.stride, face.data()), 0);
  zorvai::FacePatch p;
  ASSERT_TRUE(p.fitFace(zorvai::kSmileTemplate, face.data()));
  int changed = 0;
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      // Comparing all four bytes means a change in alpha counts as well.
      if (std::equal(img.at(x, y), img.at(x, y) + 4, before.at(x, y))) continue;
      ++changed;
      float px, py;
      zorvai::MapPoint(p.imageToPatch, float(x), float(y), &px, &py);
      // The block covers 200..320 by 300..380. Interpolation lets a set mask pixel reach into the
      // neighbouring cell, so the limits are one pixel wider on each side.
      ASSERT_TRUE(px > 199.0f && px < 321.0f && py > 299.0f && py < 381.0f) << x << "," << y;
    }
  EXPECT_GT(changed, 100);
}

// Between 0 and 255 the mask mixes the network's patch with the sampled one
// pixel by pixel, (network w + sampled (128 - w)) >> 7 with w = mask * 128 /
// 255, before the patch is written back where the mask is above 0.
TEST_F(FaceModels, SmileMixesByTheMaskBetweenTheEnds) {
  // i is a byte offset, so i / 4 is the pixel and i / 2048 the row. Kept to a byte, pixel x of row
  // y gets (7 x + y) mod 256; as 7 and 256 share no factor, each row runs through all 256 mask
  // values.
  for (int i = 0; i < kImageBytes; i += 4) engine->smileMaskImage[i] = static_cast<uint8_t>(i / 4 * 7 + i / 2048);
  scripted_factory::script().networks[AIModelIndex_FaceSmile] = Network::Invert;
  zorv::test::Bgra img = ft::photo(kW, kH), ref = img;
  Record a = face;
  ASSERT_EQ(engine->f_AIEffect_FaceSmile(img.data(), kW, kH, img.stride, a.data()), 0);
  zorvai::FacePatch p;
  ASSERT_TRUE(p.sampleFace(*engine, zorvai::kSmileTemplate, face.data(), ref.data(), kW, kH, ref.stride));
  for (size_t i = 0; i < p.px.size(); i += 4) {
    // 255 gives the full 128, and 127 gives 63, cut from 63.7.
    const int w = engine->smileMaskImage[i] * 128 / 255;
    for (int c = 0; c < 3; ++c) p.px[i + c] = uint8_t(((255 - p.px[i + c]) * w + p.px[i + c] * (128 - w)) >> 7);
    // Alpha marks which patch pixels go back, separately from the mix. A mask of 1 gives w = 0 but
    // is still written, so the photo gets the resampled pixel there and not its own bytes.
    p.px[i + 3] = engine->smileMaskImage[i] > 0 ? 255 : 0;
  }
  zorvai::WritePatch(*engine, ref.data(), kW, kH, ref.stride, p, 1);
  EXPECT_EQ(img.px, ref.px);
}

TEST_F(FaceModels, EyelidMapSelectsTheNetworkPixel) {
  scripted_factory::script().networks[AIModelIndex_Eyelid] = Network::Constant;
  scripted_factory::script().constantValue = 66;
  fillImage(engine->eyelidMapImage, kEyelidBytes, 255);
  zorv::test::Bgra img = ft::photo(kW, kH);
  ASSERT_EQ(engine->f_AIEffect_FaceEyelid(img.data(), kW, kH, img.stride, face.data()), 0);
  // The checks sit 2 px above the upper lid points 42 and 54, one for each eye, so both patches
  // have to be written back.
  for (int k : {42, 54})
    for (int c = 0; c < 3; ++c) EXPECT_EQ(img.at(face[2 * k], face[2 * k + 1] - 2)[c], 66) << k;
  fillImage(engine->eyelidMapImage, kEyelidBytes, 0);
  zorv::test::Bgra kept = ft::photo(kW, kH);
  const zorv::test::Bgra before = kept;
  ASSERT_EQ(engine->f_AIEffect_FaceEyelid(kept.data(), kW, kH, kept.stride, face.data()), 0);
  EXPECT_EQ(kept.px, before.px);
}

TEST_F(FaceModels, EyelidReportsTheWorseEye) {
  fillImage(engine->eyelidMapImage, kEyelidBytes, 255);
  for (int bad : {0, 1}) {
    SCOPED_TRACE(bad);
    Record f = face;
    // Put one eye's three points on a line: no map from the photo into its patch.
    const int pts[2][3] = {{39, 42, 45}, {57, 54, 51}};
    // All three points take the y of the first. Points on one line span no area, so no invertible
    // map can be fitted to them.
    for (int i = 0; i < 3; ++i) f[2 * pts[bad][i] + 1] = f[2 * pts[bad][0] + 1];
    scripted_factory::calls().clear();
    zorv::test::Bgra img = ft::photo(kW, kH);
    EXPECT_EQ(engine->f_AIEffect_FaceEyelid(img.data(), kW, kH, img.stride, f.data()), ERR_INVALID_PARAM);
    // One call is left, from the eye that still aligns: a failure on either side neither stops the
    // other eye nor gets hidden by its success.
    EXPECT_EQ(networkCalls().size(), 1u);
  }
}

TEST_F(FaceModels, NullImageAndAbsentEffectImages) {
  EXPECT_EQ(engine->f_AIEffect_FaceSmile(nullptr, kW, kH, kW * 4, face.data()), ERR_INVALID_PARAM);
  EXPECT_EQ(engine->f_AIEffect_FaceEyelid(nullptr, kW, kH, kW * 4, face.data()), ERR_INVALID_PARAM);
  // The null-image checks run first, while the effect images are still loaded, so their error
  // comes from the photo pointer and not from a missing map.
  dropImage(&ZorvAI::skinPriorImage);
  dropImage(&ZorvAI::wrinkleMapImage);
  dropImage(&ZorvAI::smileMaskImage);
  dropImage(&ZorvAI::eyelidMapImage);
  for (const Effect &fx : effects(fullMask)) {
    zorv::test::Bgra img = ft::photo(kW, kH);
    const zorv::test::Bgra before = img;
    // A missing effect image is no error: the effect returns 0 and leaves the photo alone, unlike
    // a missing model, which is reported.
    EXPECT_EQ(fx.run(*engine, img, face.data()), 0) << fx.name;
    EXPECT_EQ(img.px, before.px) << fx.name;
  }
  // No network ran for the missing images, nor for the two null photos above.
  EXPECT_TRUE(networkCalls().empty());
}

TEST_F(FaceModels, FaceLiftIsGuardedAndForwarded) {
  zorv::test::Bgra img = ft::photo(kW, kH), ref = img;
  const zorv::test::Bgra before = img;
  EXPECT_EQ(engine->f_AIEffect_FaceLift(img.data(), kW, kH, img.stride, face.data(), 0), 0);
  // As with contour light, 101 switches the lift off and is not limited to 100.
  EXPECT_EQ(engine->f_AIEffect_FaceLift(img.data(), kW, kH, img.stride, face.data(), 101), 0);
  EXPECT_EQ(img.px, before.px);
  EXPECT_EQ(engine->f_AIEffect_FaceLift(img.data(), kW, kH, img.stride, face.data(), 60), 0);
  // The engine's member should add only the guards, so calling the worker directly on the same
  // photo has to give the same bytes.
  EXPECT_EQ(f_QJ_Facelift(ref.data(), kW, kH, ref.stride, face.data(), nullptr, 60), 0);
  EXPECT_EQ(img.px, ref.px);
}

// Zero, coincident and off-photo records read nothing outside the photo;
// those without an alignment change nothing.
TEST_F(FaceModels, DegenerateFaceRecords) {
  for (int n = 0; n < AIModelIndex_Count; ++n) scripted_factory::script().networks[n] = Network::Invert;
  // zero and dot put every landmark on one point, line spreads them along y = 50 from x = 0 to
  // 200, and far lies thousands of pixels off the photo.
  Record zero{}, dot{}, line{}, far = ft::halfFace(5000, -9000);
  for (int k = 0; k < 101; ++k) {
    dot[2 * k] = 30;
    dot[2 * k + 1] = 40;
    line[2 * k] = 2 * k;
    line[2 * k + 1] = 50;
  }
  for (const Effect &fx : effects(fullMask)) {
    SCOPED_TRACE(fx.name);
    // With all points coincident there is no size or direction to align to, so each effect has to
    // refuse before it writes.
    for (Record *r : {&zero, &dot}) {
      zorv::test::Bgra img = ft::photo(kW, kH);
      const zorv::test::Bgra before = img;
      EXPECT_EQ(fx.run(*engine, img, r->data()), ERR_INVALID_PARAM);
      EXPECT_EQ(img.px, before.px);
    }
    // No status is expected here, because whether such a record can be aligned depends on the
    // points an effect uses. What must hold in either case is that alpha and padding stay.
    for (Record *r : {&line, &far}) {
      zorv::test::Bgra img = ft::photo(kW, kH);
      const zorv::test::Bgra before = img;
      fx.run(*engine, img, r->data());
      ft::expectAlphaAndPaddingKept(before, img);
    }
    zorv::test::Bgra img = ft::photo(kW, kH);
    EXPECT_EQ(fx.run(*engine, img, nullptr), ERR_INVALID_PARAM);
  }
}

}  // namespace
