// Skin and hair masks over the scripted factory: the whole-photo result and
// its output forms, the skin prior's weighting of a face patch, the normal
// mask's blur and edge resampling, guards, hole filling and flood fill.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>

#include "effects/masks.h"
#include "skin_effects_util.h"
#include "zorv/parallel.h"

namespace {

using scripted_factory::Network;

// The tests here script networks, faces and failures through script(), then start the engine and
// call its mask functions directly. Outputs that are checked byte by byte are usually prefilled
// with 0xAB, so a byte that was not written can be told from one written as 0.
class Masks : public st::EngineTest {
 protected:
  // Skin network Invert: the working copy's blue byte is 255 - the photo's.
  ZorvAI &startInverting() {
    // Inverting makes an output byte depend on its own pixel, so a mask read from the wrong row,
    // column or channel shows up against the patterned photo, which a constant answer would hide.
    script().networks[AIModelIndex_SkinSegment] = Network::Invert;
    return start();
  }
};

TEST_F(Masks, SameSizeMasksAreTheWorkingCopysBlue) {
  ZorvAI &e = startInverting();
  const int w = 9, h = 7;
  // The three strides differ on purpose: 48 bytes for the photo, 12 for the grey mask and 44 for
  // the BGRA one. Mixing up two of them shifts the rows and fails the comparison below.
  zorv::test::Bgra img = st::patternedPhoto(w, h, w * 4 + 12);
  const zorv::test::Bgra before = img;
  std::vector<uint8_t> grey(static_cast<size_t>(w + 3) * h, 0xAB);
  zorv::test::Bgra bgra(w, h, w * 4 + 8, 0xAB);
  // No argument names the mask's form; it follows from stride against width. Here 12 over 9 is
  // taken as one channel and, in the next call, 44 over 9 as four, so padding must not push the
  // stride up to the next whole multiple of the width.
  ASSERT_EQ(e.f_AIEffect_GetSkinMask(img.data(), w, h, img.stride, grey.data(), w, h, w + 3), 0);
  ASSERT_EQ(e.f_AIEffect_GetSkinMask(img.data(), w, h, img.stride, bgra.data(), w, h, bgra.stride), 0);
  EXPECT_EQ(img.px, before.px);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const int v = 255 - img.at(x, y)[0];
      ASSERT_EQ(grey[static_cast<size_t>(y) * (w + 3) + x], v);
      ASSERT_EQ(bgra.at(x, y)[0], v);
      ASSERT_EQ(bgra.at(x, y)[2], v);
      // Only blue, green and red carry the mask; the alpha byte of a BGRA output belongs to the
      // caller and keeps its prefill.
      ASSERT_EQ(bgra.at(x, y)[3], 0xAB);
    }
    // Rows are written at the mask's own stride: its padding stays.
    for (int i = w; i < w + 3; ++i) ASSERT_EQ(grey[static_cast<size_t>(y) * (w + 3) + i], 0xAB);
    // Bytes 36 to 43 of a row are padding at stride 44.
    for (int i = w * 4; i < bgra.stride; ++i) ASSERT_EQ(bgra.px[static_cast<size_t>(y) * bgra.stride + i], 0xAB);
  }
}

TEST_F(Masks, SmallestPhotoWithAFace) {
  // At scale 0.02 the 320 patch spans about 6.4 photo pixels, more than the whole 2 x 2 photo, so
  // the patch must be sampled and written back mostly beyond the edges.
  script().faces.push_back(st::alignedFace(zorvai::fx::kSkinMaskTemplate.points, 0.02f, 0, 0));
  ZorvAI &e = startInverting();
  zorv::test::Bgra img = st::patternedPhoto(2, 2);
  // One buffer serves the three calls below, sized for the largest of them, 7 x 5 BGRA at 140
  // bytes. Only the return codes are checked, as the point is that the smallest photo is accepted
  // at enlarged, equal and 1 x 1 mask sizes.
  std::vector<uint8_t> mask(7 * 5 * 4);
  EXPECT_EQ(e.f_AIEffect_GetSkinMask(img.data(), 2, 2, img.stride, mask.data(), 7, 5, 28), 0);
  // A null input mask makes the function segment the photo itself instead of blurring a mask it
  // was given.
  EXPECT_EQ(e.f_AIEffect_GetSkinMaskNormal(img.data(), 2, 2, img.stride, nullptr, mask.data(), 2, 2, 2), 0);
  EXPECT_EQ(e.f_AIEffect_GetHairMask(img.data(), 2, 2, img.stride, mask.data(), 1, 1, 1), 0);
}

TEST_F(Masks, HalfSizeSamplesEvenPixelsClampedToTheLastCell) {
  ZorvAI &e = startInverting();
  const int w = 10, h = 8;
  zorv::test::Bgra img = st::patternedPhoto(w, h);
  std::vector<uint8_t> half(static_cast<size_t>(w / 2) * (h / 2));
  ASSERT_EQ(e.f_AIEffect_GetSkinMask(img.data(), w, h, img.stride, half.data(), w / 2, h / 2, w / 2), 0);
  zorv::test::Bgra quad(w / 2, h / 2, (w / 2) * 4 + 4, 0xAB);
  ASSERT_EQ(e.f_AIEffect_GetSkinMask(img.data(), w, h, img.stride, quad.data(), w / 2, h / 2, quad.stride), 0);
  for (int y = 0; y < h / 2; ++y)
    for (int x = 0; x < w / 2; ++x) {
      // With w = 10 and h = 8 the last mask cell (4, 3) reads photo pixel (8, 6), exactly the
      // limits w - 2 and h - 2. The source positions are whole numbers, so one pixel's value is
      // expected with no blending of neighbours.
      const int v = 255 - img.at(std::min(2 * x, w - 2), std::min(2 * y, h - 2))[0];
      EXPECT_EQ(half[static_cast<size_t>(y) * (w / 2) + x], v) << x << "," << y;
      EXPECT_EQ(quad.at(x, y)[0], v);
      EXPECT_EQ(quad.at(x, y)[1], v);
      EXPECT_EQ(quad.at(x, y)[3], 0xAB);  // alpha kept
    }
  // The stride is 24 and five pixels take 20 bytes, so this is byte 23, the last padding byte of
  // the first row.
  EXPECT_EQ(quad.px[static_cast<size_t>(quad.stride) - 1], 0xAB);
}

TEST_F(Masks, ChannelCountsOtherThanOneOrFourAreRefusedFirst) {
  ZorvAI &e = startInverting();
  zorv::test::Bgra img = st::patternedPhoto(6, 6);
  // Room for four channels, so that even a call that wrongly went ahead would write inside the
  // buffer and be caught by the final comparison.
  std::vector<uint8_t> mask(6 * 6 * 4, 0xAB);
  // A stride of 18 over a width of 6 means three channels, and the hair call's 12 means two. Both
  // are refused.
  EXPECT_EQ(e.f_AIEffect_GetSkinMask(img.data(), 6, 6, img.stride, mask.data(), 6, 6, 18), ERR_INVALID_PARAM);
  EXPECT_EQ(e.f_AIEffect_GetHairMask(img.data(), 6, 6, img.stride, mask.data(), 6, 6, 12), ERR_INVALID_PARAM);
  // Four channels are valid for the other two masks but not for the normal mask, which accepts
  // grey output only.
  EXPECT_EQ(e.f_AIEffect_GetSkinMaskNormal(img.data(), 6, 6, img.stride, nullptr, mask.data(), 6, 6, 24),
            ERR_INVALID_PARAM);
  // A mask of zero width is refused as well, before the stride could be divided by it.
  EXPECT_EQ(e.f_AIEffect_GetSkinMask(img.data(), 6, 6, img.stride, mask.data(), 0, 6, 6), ERR_INVALID_PARAM);
  // A photo one pixel wide is refused, while 2 x 2 is accepted: sampling needs a right-hand
  // neighbour.
  EXPECT_EQ(e.f_AIEffect_GetSkinMask(img.data(), 1, 6, img.stride, mask.data(), 6, 6, 6), ERR_INVALID_PARAM);
  // The refusals come before any network runs, so a bad call costs no inference and leaves the
  // mask as it was.
  EXPECT_TRUE(networkCalls().empty());
  EXPECT_EQ(mask, std::vector<uint8_t>(6 * 6 * 4, 0xAB));
}

TEST_F(Masks, WithoutFacesSkinIsTheWholePhotoAndHairIsZero) {
  // The hair network is scripted to answer, so the zeros expected below come from its not being
  // called and not from a network that is absent.
  script().networks[AIModelIndex_HairSegment] = Network::Constant;
  ZorvAI &e = startInverting();
  zorv::test::Bgra img = st::patternedPhoto(8, 6);
  std::vector<uint8_t> skin(48, 0xAB), hair(48, 0xAB);
  EXPECT_EQ(e.f_AIEffect_GetSkinMask(img.data(), 8, 6, img.stride, skin.data(), 8, 6, 8), 0);
  EXPECT_EQ(e.f_AIEffect_GetHairMask(img.data(), 8, 6, img.stride, hair.data(), 8, 6, 8), 0);
  // Index 13 is row 1, column 5 at a stride of 8, hence photo pixel (5, 1).
  EXPECT_EQ(skin[13], 255 - img.at(5, 1)[0]);
  // The prefill is overwritten with 0: without a face the hair mask is cleared, not left as the
  // caller had it.
  EXPECT_EQ(hair, std::vector<uint8_t>(48, 0));
  EXPECT_EQ(callsOf("KW_AIFactoryAPI_HairSegment"), 0);
}

TEST_F(Masks, FailedFaceDetectionStillWritesTheWholePhotoMask) {
  // An arbitrary nonzero status, chosen so that it can be recognised when it comes back unchanged
  // from the mask call.
  script().faceInfoStatus = 7;
  ZorvAI &e = startInverting();
  zorv::test::Bgra img = st::patternedPhoto(8, 6);
  std::vector<uint8_t> skin(48, 0xAB);
  // A nonzero result does not mean an untouched mask here: the detector's status is returned
  // although the whole-photo mask has been written. Callers must not take the two as exclusive.
  EXPECT_EQ(e.f_AIEffect_GetSkinMask(img.data(), 8, 6, img.stride, skin.data(), 8, 6, 8), 7);
  EXPECT_EQ(skin[13], 255 - img.at(5, 1)[0]);
}

TEST_F(Masks, GuardsLogAndLeaveTheMask) {
  const struct {
    int model;
    std::string line;
  } cases[] = {{AIModelIndex_SkinSegment,
                "ZorvAI:f_AIEffect_GetSkinMask initialize failed!\n"
                "ZorvAI:f_AIEffect_GetSkinMaskNormal initialize failed!\n"},
               {AIModelIndex_HairSegment, "ZorvAI:f_AIEffect_GetHairMask initialize failed!\n"}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.model);
    // Without the reset the model disabled in the first round would still be disabled in the
    // second, and the hair case would no longer test its own model alone.
    scripted_factory::reset();
    script().enabled[c.model] = 0;
    ZorvAI &e = start();
    zorv::test::Bgra img = st::patternedPhoto(6, 6);
    std::vector<uint8_t> mask(36, 0xAB);
    const int want = ERR_NOT_INITIALIZED;
    // The two skin functions share one network, so disabling it must stop both; the calls run in
    // the order in which the expected log lists them.
    if (c.model == AIModelIndex_SkinSegment) {
      EXPECT_EQ(e.f_AIEffect_GetSkinMask(img.data(), 6, 6, img.stride, mask.data(), 6, 6, 6), want);
      EXPECT_EQ(e.f_AIEffect_GetSkinMaskNormal(img.data(), 6, 6, img.stride, nullptr, mask.data(), 6, 6, 6), want);
    } else {
      EXPECT_EQ(e.f_AIEffect_GetHairMask(img.data(), 6, 6, img.stride, mask.data(), 6, 6, 6), want);
    }
    // The whole log is compared, so an extra or repeated message fails, as would a line carried
    // over from the previous round.
    EXPECT_EQ(log(), c.line);
    EXPECT_EQ(mask, std::vector<uint8_t>(36, 0xAB));
  }
}

TEST_F(Masks, MissingSkinPriorIsReportedLikeAMissingModel) {
  // The file is removed before the engine starts. No face is scripted, so the prior is required
  // even when there would be no patch for it to weight.
  std::filesystem::remove(folder_.filterFile(st::kSkinPrior));
  ZorvAI &e = startInverting();
  zorv::test::Bgra img = st::patternedPhoto(6, 6);
  std::vector<uint8_t> mask(36, 0xAB);
  EXPECT_EQ(e.f_AIEffect_GetSkinMask(img.data(), 6, 6, img.stride, mask.data(), 6, 6, 6), ERR_NOT_INITIALIZED);
  EXPECT_EQ(e.f_AIEffect_GetSkinMaskNormal(img.data(), 6, 6, img.stride, nullptr, mask.data(), 6, 6, 6),
            ERR_NOT_INITIALIZED);
  EXPECT_EQ(log(),
            "ZorvAI:f_AIEffect_GetSkinMask initialize failed!\n"
            "ZorvAI:f_AIEffect_GetSkinMaskNormal initialize failed!\n");
  EXPECT_EQ(mask, std::vector<uint8_t>(36, 0xAB));
  // Hair does not depend on the skin prior and must keep working without it.
  EXPECT_EQ(e.f_AIEffect_GetHairMask(img.data(), 6, 6, img.stride, mask.data(), 6, 6, 6), 0);
}

// A 400 x 400 photo whose whole-photo Ellipse is 0 near the corner, and one
// face whose 320 patch covers the photo square (10, 10) .. (90, 90): its own
// Ellipse is 255 at the patch centre, photo (50, 50).
class SkinPrior : public st::EngineTest {
 protected:
  // Runs the skin mask with a prior of one constant weight and returns the mask byte at (x, y). It
  // adds a face and relies on the position of a recorded call, so a test that calls it twice must
  // reset the factory in between.
  int maskAt(uint8_t prior, int x, int y) {
    folder_.writeResource(st::kSkinPrior, st::constantResource(prior, 0, 0));
    script().networks[AIModelIndex_SkinSegment] = Network::Ellipse;
    // Scale 0.25 turns the 320 patch into 80 photo pixels, from 10 to 90 on both axes.
    script().faces.push_back(st::alignedFace(zorvai::fx::kSkinMaskTemplate.points, 0.25f, 10, 10));
    ZorvAI &e = start();
    zorv::test::Bgra img = st::constantPhoto(400, 400, 90, 100, 110);
    std::vector<uint8_t> mask(400 * 400);
    EXPECT_EQ(e.f_AIEffect_GetSkinMask(img.data(), 400, 400, img.stride, mask.data(), 400, 400, 400), 0);
    // The third recorded call is the face patch, sent with tight rows: 320 * 4 = 1280 bytes. This
    // proves that the patch was segmented even where the prior then gives it no weight.
    EXPECT_EQ(scripted_factory::calls()[2], (scripted_factory::Call{"KW_AIFactoryAPI_SkinSegment", 320, 320, 1280}));
    return mask[static_cast<size_t>(y) * 400 + x];
  }
};

TEST_F(SkinPrior, ZeroKeepsTheWholePhotoValue) {
  // Checks the premise first: the whole-photo value at this point is 0 and the patch's is 255, so
  // the result tells which of the two was kept.
  ASSERT_EQ(st::ellipseValue(50, 50, 400, 400), 0);
  EXPECT_EQ(maskAt(0, 50, 50), 0);
}

// The whole-photo value at (50, 50) is 0, so 255 can only have come from the face patch.
TEST_F(SkinPrior, FullTakesTheFacesValue) { EXPECT_EQ(maskAt(255, 50, 50), 255); }

TEST_F(SkinPrior, OutsideThePatchTheWholePhotoValueStays) {
  // The photo's centre lies outside the patch but inside the whole-photo ellipse, while (5, 395)
  // lies outside both, so the untouched area is checked at both of its values.
  EXPECT_EQ(maskAt(255, 200, 200), 255);
  // Drops the first run's face and calls; otherwise there would be two faces, and index 2 would
  // still point at the earlier run.
  scripted_factory::reset();
  EXPECT_EQ(maskAt(255, 5, 395), 0);
}

TEST_F(Masks, NormalMaskIsTheBlurredInputResampledWithRepeatedEdges) {
  ZorvAI &e = startInverting();
  const int w = 12, h = 9;
  zorv::test::Bgra img = st::patternedPhoto(w, h);
  // The expected blur is made on a copy because the blur works in place.
  std::vector<uint8_t> input = zorv::test::patternedMask(w, h), blurred = input, out(static_cast<size_t>(w) * h, 0xAB);
  f_QJ_ImgBase_ExpBlur_OneChannel(blurred.data(), w, h, 8);
  ASSERT_EQ(e.f_AIEffect_GetSkinMaskNormal(img.data(), w, h, img.stride, input.data(), out.data(), w, h, w), 0);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      ASSERT_EQ(out[static_cast<size_t>(y) * w + x],
                blurred[static_cast<size_t>(std::min(y, h - 2)) * w + std::min(x, w - 2)])
          << x << "," << y;
  // A supplied input mask replaces the whole-photo segmentation, and with no face there is no
  // patch to segment either, so the skin network never runs.
  EXPECT_EQ(callsOf("KW_AIFactoryAPI_SkinSegment"), 0);
}

TEST_F(Masks, NormalMaskRunsTheFacePatchAndNeedsAGreyOutput) {
  script().faces.push_back(st::alignedFace(zorvai::fx::kSkinMaskNormalTemplate.points, 0.5f, 20, 20));
  ZorvAI &e = startInverting();
  zorv::test::Bgra img = st::patternedPhoto(200, 160, 200 * 4 + 4);
  std::vector<uint8_t> out(100 * 80);
  ASSERT_EQ(e.f_AIEffect_GetSkinMaskNormal(img.data(), 200, 160, img.stride, nullptr, out.data(), 100, 80, 100), 0);
  // The photo has a stride of 804, yet the calls report 800: the networks get a copy with tight
  // rows. The order is also fixed: face search, whole photo, then the 256 patch of this mask,
  // where the skin mask uses 320.
  const std::vector<scripted_factory::Call> want = {{"KW_AIFactoryAPI_GetFaceInfo", 200, 160, 800},
                                                    {"KW_AIFactoryAPI_SkinSegment", 200, 160, 800},
                                                    {"KW_AIFactoryAPI_SkinSegment", 256, 256, 1024}};
  EXPECT_EQ(scripted_factory::calls(), want);
  EXPECT_EQ(e.f_AIEffect_GetSkinMaskNormal(img.data(), 200, 160, img.stride, nullptr, out.data(), 100, 80, 400),
            ERR_INVALID_PARAM);
}

// Photos of over a megapixel, so that the rows are split over threads: the
// same-size masks are the working copy's blue bytes (grey, or spread over B,
// G and R), the half-size one its even pixels; the normal mask is the
// blurred input with the last row and column repeated.
TEST_F(Masks, LargeMasksInEveryOutputForm) {
  ZorvAI &e = startInverting();
  const int w = 2000, h = 1400;
  zorv::test::Bgra img = st::patternedPhoto(w, h, w * 4 + 8);
  const struct { int mw, mh, channels; } cases[] = {{w, h, 1}, {w, h, 4}, {w / 2, h / 2, 1}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.mw * 10 + c.channels);
    std::vector<uint8_t> out(static_cast<size_t>(c.mw) * c.mh * c.channels, 0xAB);
    ASSERT_EQ(e.f_AIEffect_GetSkinMask(img.data(), w, h, img.stride, out.data(), c.mw, c.mh, c.mw * c.channels), 0);
    for (int y = 0; y < c.mh; ++y)
      for (int x = 0; x < c.mw; ++x) {
        const uint8_t *o = &out[(static_cast<size_t>(y) * c.mw + x) * c.channels];
        // At equal size this is pixel (x, y) itself; at half size x * 2000 / 1000 gives 2 * x, so
        // mask column 999 reads photo column 1998. The products stay below four million and fit an
        // int.
        const int want = 255 - img.at(x * w / c.mw, y * h / c.mh)[0];
        ASSERT_EQ(o[0], want) << x << "," << y;
        if (c.channels == 4) {
          ASSERT_EQ(o[1], want);
          ASSERT_EQ(o[2], want);
          ASSERT_EQ(o[3], 0xAB);  // alpha kept
        }
      }
  }
  std::vector<uint8_t> input = zorv::test::patternedMask(w, h), blurred = input, out(static_cast<size_t>(w) * h);
  f_QJ_ImgBase_ExpBlur_OneChannel(blurred.data(), w, h, 8);
  ASSERT_EQ(e.f_AIEffect_GetSkinMaskNormal(img.data(), w, h, img.stride, input.data(), out.data(), w, h, w), 0);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      ASSERT_EQ(out[static_cast<size_t>(y) * w + x],
                blurred[static_cast<size_t>(std::min(y, h - 2)) * w + std::min(x, w - 2)]);
}

// Three faces whose patches overlap on a photo of over a megapixel: the
// faces' networks run side by side (and beside the whole photo's), yet every
// mask has the bytes of the same step run on one thread, where the faces are
// written back in the search's order; that order shows where they overlap.
TEST_F(Masks, FacesSideBySideGiveTheBytesOfOneThread) {
  // A weight of 200 lies between none and full, so a later patch mixes with what an earlier one
  // wrote, and the order of writing matters in the overlap.
  folder_.writeResource(st::kSkinPrior, st::constantResource(200, 0, 0));
  script().networks[AIModelIndex_HairSegment] = Network::Invert;
  // Scale 1.5 makes each patch 480 pixels wide. They start at columns 100, 350 and 600, so
  // neighbours share 230 columns, while the first ends at 580 and does not meet the third.
  for (int k = 0; k < 3; ++k)
    script().faces.push_back(st::alignedFace(zorvai::fx::kSkinMaskTemplate.points, 1.5f, 100 + 250 * k, 150 + 40 * k));
  ZorvAI &e = startInverting();
  const int w = 1200, h = 1000;
  zorv::test::Bgra img = st::patternedPhoto(w, h, w * 4 + 8);
  const std::vector<uint8_t> input = zorv::test::patternedMask(w, h);
  const zorvai::fx::PhotoFaces found = zorvai::fx::FindFaces(e.factory, img.data(), w, h, img.stride);
  ASSERT_EQ(found.count(), 3);
  using Step = std::function<int(std::vector<uint8_t> &)>;
  const struct {
    const char *name;
    Step step;
  } steps[] = {
      {"skin, own search",
       [&](std::vector<uint8_t> &m) {
         return e.f_AIEffect_GetSkinMask(img.data(), w, h, img.stride, m.data(), w, h, w);
       }},
      {"skin, faces given",
       [&](std::vector<uint8_t> &m) {
         // The parameter is not const, so each run gets a fresh copy and starts from the same
         // faces.
         zorvai::fx::PhotoFaces given = found;
         return e.f_AIEffect_GetSkinMask(img.data(), w, h, img.stride, m.data(), w, h, w, &given);
       }},
      {"skin, faces left to it",
       [&](std::vector<uint8_t> &m) {
         // An empty holder makes the call search by itself and leave the faces it found for the
         // caller to reuse; they must equal those of a direct search.
         zorvai::fx::PhotoFaces left;
         const int st = e.f_AIEffect_GetSkinMask(img.data(), w, h, img.stride, m.data(), w, h, w, &left);
         EXPECT_EQ(left.buffer, found.buffer);
         return st;
       }},
      {"normal, own segmentation",
       [&](std::vector<uint8_t> &m) {
         return e.f_AIEffect_GetSkinMaskNormal(img.data(), w, h, img.stride, nullptr, m.data(), w, h, w);
       }},
      {"normal, input mask",
       [&](std::vector<uint8_t> &m) {
         // The input mask is passed as writable memory, so a copy keeps the threaded and the
         // serial run on identical input.
         std::vector<uint8_t> in = input;
         return e.f_AIEffect_GetSkinMaskNormal(img.data(), w, h, img.stride, in.data(), m.data(), w, h, w, &found);
       }},
      {"hair",
       [&](std::vector<uint8_t> &m) {
         return e.f_AIEffect_GetHairMask(img.data(), w, h, img.stride, m.data(), w, h, w);
       }},
  };
  const zorv::test::Bgra before = img;
  for (const auto &s : steps) {
    SCOPED_TRACE(s.name);
    std::vector<uint8_t> threaded(static_cast<size_t>(w) * h), serial(threaded.size());
    ASSERT_EQ(s.step(threaded), 0);
    {
      // The limit lasts as long as this object lives, so the serial run has to stay inside the
      // block.
      const zorv::OneThread one;
      ASSERT_EQ(s.step(serial), 0);
    }
    EXPECT_EQ(threaded, serial);
  }
  EXPECT_EQ(img.px, before.px);
  // The faces in the other order give another mask.
  std::vector<uint8_t> forward(static_cast<size_t>(w) * h), backward(forward.size());
  ASSERT_EQ(steps[0].step(forward), 0);
  // The first step does its own search and therefore sees the new order; a step using the faces
  // found earlier would not.
  std::reverse(script().faces.begin(), script().faces.end());
  ASSERT_EQ(steps[0].step(backward), 0);
  // Shows that the overlap really depends on the order. Without this, the equalities above could
  // hold even if the threads wrote the faces back in any order.
  EXPECT_NE(forward, backward);
}

// A face patch mapped onto a photo of over a megapixel (rows split over
// threads) by rotations and scales (eight photo pixels within one patch
// row and a few columns, or spread wider), partly beyond the photo's edges: the
// blue write-back gives the bytes of its one-thread reference, and those are
// the blue bytes the engine's general patch write-back gives.
TEST(PatchBlueWriteBack, MatchesItsReferenceAndTheGeneralWriteBack) {
  // This engine is never started: the general write-back needs only a constructed object, with no
  // models or folder.
  const auto engine = std::make_unique<ZorvAI>();
  const int w = 1300, h = 900, side = 96;
  uint32_t seed = 5;
  // A fixed seed makes the noise the same on each run. The unsigned state wraps round by
  // definition, and its top byte is taken.
  auto next = [&] { return static_cast<uint8_t>((seed = seed * 1664525u + 1013904223u) >> 24); };
  // Random colours; alpha 0 outside a disc, inside random with full and
  // empty patches.
  std::vector<uint8_t> patch(static_cast<size_t>(side) * side * 4);
  for (int y = 0; y < side; ++y)
    for (int x = 0; x < side; ++x) {
      uint8_t *p = &patch[(static_cast<size_t>(y) * side + x) * 4];
      p[0] = next(), p[1] = next(), p[2] = next();
      const int dx = x - 50, dy = y - 44;
      // Inside the disc, cells of 8 x 8 whose indices add up to a multiple of 3 are fully opaque:
      // (56, 40) gives 7 + 5 = 12 and alpha 255, while (50, 44) gives 6 + 5 = 11 and a random
      // alpha. The write-back thus meets empty, full and mixed runs.
      p[3] = dx * dx + dy * dy > 30 * 30 ? 0 : ((x / 8 + y / 8) % 3 == 0 ? 255 : next());
    }
  std::vector<uint8_t> photo(static_cast<size_t>(w) * h * 4), plane(static_cast<size_t>(w) * h);
  for (size_t i = 0; i < plane.size(); ++i) {
    // The plane is the photo's blue channel on its own, so the one-channel and the BGRA write-back
    // start from the same values.
    plane[i] = photo[i * 4] = next();
    photo[i * 4 + 1] = next(), photo[i * 4 + 2] = next(), photo[i * 4 + 3] = 255;
  }
  const struct {
    double angle, scale, cx, cy;
  } cases[] = {{0.0, 12.0, 650, 450}, {0.35, 11.5, 640, 460}, {-2.6, 13.3, 200, 820}, {1.57, 9.7, 1250, 100},
               {0.2, 1.7, 650, 450},  {-0.05, 3.1, 600, 430}, {3.1, 6.0, 660, 440}};
  // In the first case 96 cells at scale 12 cover 1152 pixels: columns 74 to 1226 lie inside the
  // photo, but rows -126 to 1026 run past both its top and its bottom.
  for (const auto &c : cases) {
    SCOPED_TRACE(c.angle);
    // Patch (u, v) -> photo: rotate and scale about the patch centre.
    const double cs = std::cos(c.angle) * c.scale, sn = std::sin(c.angle) * c.scale, m = side / 2.0;
    // The offsets keep the patch centre fixed to its target: (48, 48) maps to (cx, cy), since the
    // rotated terms cancel.
    const float toImage[6] = {
        static_cast<float>(cs), static_cast<float>(-sn), static_cast<float>(c.cx - cs * m + sn * m),
        static_cast<float>(sn), static_cast<float>(cs),  static_cast<float>(c.cy - sn * m - cs * m)};
    const double ic = std::cos(c.angle) / c.scale, is = std::sin(c.angle) / c.scale;
    // The inverse map, turning the other way and dividing by the scale; it takes (cx, cy) back to
    // (48, 48). The write-back gets both maps, so they must be changed together.
    const float toPatch[6] = {
        static_cast<float>(ic),  static_cast<float>(is), static_cast<float>(m - ic * c.cx - is * c.cy),
        static_cast<float>(-is), static_cast<float>(ic), static_cast<float>(m + is * c.cx - ic * c.cy)};
    std::vector<uint8_t> fast = plane, ref = plane, general = photo;
    zorvai::fx::PatchBlueWriteBack(fast.data(), w, h, w, patch.data(), side, toPatch, toImage);
    zorvai::fx::PatchBlueWriteBackReference(ref.data(), w, h, w, patch.data(), side, toPatch, toImage);
    // Mode 4 blends the patch's own colour by its alpha, the same blend the blue write-back
    // performs on one channel.
    engine->f_GetNetData(general.data(), w, h, w * 4, patch.data(), side, side, side * 4, const_cast<float *>(toPatch),
                         const_cast<float *>(toImage), 4);
    // Makes sure the patch changed something; three write-backs that did nothing would agree as
    // well.
    ASSERT_NE(ref, plane);
    ASSERT_EQ(fast, ref);
    for (size_t i = 0; i < ref.size(); ++i) ASSERT_EQ(general[i * 4], ref[i]) << i;
  }
}

TEST_F(Masks, FaceInfoGoesToTheDetectorWithTightRows) {
  script().faces.push_back(st::alignedFace(zorvai::fx::kSkinMaskTemplate.points, 0.25f, 3, 4));
  ZorvAI &e = start();
  // The stride of 96 leaves 16 bytes of padding after 80 bytes of pixels, so the 80 in the
  // recorded call shows that the padding was removed.
  zorv::test::Bgra img = st::patternedPhoto(20, 10, 96);
  std::vector<int> faces(FaceInfoBuffer_Ints, 0);
  EXPECT_EQ(e.f_AIEffect_GetFaceInfo(img.data(), 20, 10, img.stride, faces.data()), 0);
  EXPECT_EQ(faces[0], 1);
  // The count comes first and the face's values start at index 1, so value 196 of the scripted
  // face, just past its 98 coordinate pairs, is found at 197.
  EXPECT_EQ(faces[1 + 2 * 98], script().faces[0][2 * 98]);
  EXPECT_EQ(scripted_factory::calls().back(), (scripted_factory::Call{"KW_AIFactoryAPI_GetFaceInfo", 20, 10, 80}));
}

// Masks of '#' (255) and '.' (0) as BGRA images; results read back the same way.
zorv::test::Bgra fromRows(const std::vector<std::string> &rows) {
  // The first row sets the width, so the rows must be of equal length and there must be at least
  // one.
  zorv::test::Bgra img(static_cast<int>(rows[0].size()), static_cast<int>(rows.size()));
  for (int y = 0; y < img.h; ++y)
    for (int x = 0; x < img.w; ++x) {
      const uint8_t v = rows[static_cast<size_t>(y)][static_cast<size_t>(x)] == '#' ? 255 : 0;
      // Alpha 9 is neither mask value, which lets a test see whether hole filling touches it.
      img.set(x, y, v, v, v, 9);
    }
  return img;
}
// Reads blue only. A value other than 0 or 255 becomes a question mark, so a result that is not
// purely black and white fails the comparison.
std::vector<std::string> toRows(const zorv::test::Bgra &img) {
  std::vector<std::string> rows;
  for (int y = 0; y < img.h; ++y) {
    std::string r;
    for (int x = 0; x < img.w; ++x) r += img.at(x, y)[0] == 255 ? '#' : (img.at(x, y)[0] == 0 ? '.' : '?');
    rows.push_back(r);
  }
  return rows;
}

TEST_F(Masks, FillHolesFillsARingAndClearsItsOutside) {
  ZorvAI &e = start();
  // The corner pixel touches the ring only diagonally, at (1, 1). It survives alone in the second
  // form, which shows that foreground is joined through its four direct neighbours.
  const std::vector<std::string> ring = {"#......", ".#####.", ".#...#.", ".#...#.", ".#####.", "......."};
  zorv::test::Bgra filled = fromRows(ring), border = fromRows(ring);
  e.FillHoles(filled.data(), filled.w, filled.h, filled.stride, true);
  e.FillHoles(border.data(), border.w, border.h, border.stride, false);
  EXPECT_EQ(toRows(filled),
            (std::vector<std::string>{"#......", ".#####.", ".#####.", ".#####.", ".#####.", "......."}));
  // Only the foreground that touches the border survives the other form.
  EXPECT_EQ(toRows(border),
            (std::vector<std::string>{"#......", ".......", ".......", ".......", ".......", "......."}));
  // (3, 3) was part of the hole: its colour turned white, but its alpha did not change.
  EXPECT_EQ(filled.at(3, 3)[3], 9);
}

TEST_F(Masks, FillHolesThreshold) {
  ZorvAI &e = start();
  zorv::test::Bgra img(3, 3);
  img.fill(0, 0, 0);
  // Both test pixels have a blue of 128 and differ only in red, so the decision must rest on the
  // sum of the three channels, with 384 = 3 * 128 as the first foreground value.
  img.set(0, 0, 128, 128, 127);  // 383: background
  img.set(2, 2, 128, 128, 128);  // 384: foreground
  e.FillHoles(img.data(), 3, 3, img.stride, true);
  // The output is pure black and white: the background pixel's 128 becomes 0 and the foreground's
  // becomes 255.
  EXPECT_EQ(img.at(0, 0)[0], 0);
  EXPECT_EQ(img.at(2, 2)[0], 255);
}

TEST_F(Masks, FloodFillIsFourConnectedAndBounded) {
  ZorvAI &e = start();
  // 5 x 3 plane with 2 bytes of row padding; the diagonal neighbour is not reached.
  std::vector<uint8_t> plane = {0, 0, 1, 0, 0, 9, 9,  //
                                0, 1, 0, 1, 1, 9, 9,  //
                                1, 0, 0, 1, 0, 9, 9};
  const std::vector<uint8_t> before = plane;
  // From (0, 0) the fill reaches (1, 0) and (0, 1) and stops. The zeros at (2, 1) and (1, 2) touch
  // those only diagonally and keep their value.
  e.FloodFills(nullptr, 5, 3, 7, plane.data(), 0, 0, 5);
  EXPECT_EQ(plane, (std::vector<uint8_t>{5, 5, 1, 0, 0, 9, 9, 5, 1, 0, 1, 1, 9, 9, 1, 0, 0, 1, 0, 9, 9}));
  std::vector<uint8_t> same = before;
  // Seeds one step outside the plane on each side must change nothing. Column 5 would otherwise
  // land in the row padding, where the bytes are 9.
  for (auto [x, y] : {std::pair{-1, 0}, std::pair{5, 0}, std::pair{0, 3}, std::pair{0, -1}})
    e.FloodFills(nullptr, 5, 3, 7, same.data(), x, y, 5);
  // When the seed already holds the fill value there is nothing to replace.
  e.FloodFills(nullptr, 5, 3, 7, same.data(), 2, 0, 1);  // already the fill value
  EXPECT_EQ(same, before);
}

TEST_F(Masks, FloodFillOfALargePlaneUsesNoRecursion) {
  ZorvAI &e = start();
  const int n = 1500;
  std::vector<uint8_t> plane(static_cast<size_t>(n) * n, 0);
  // The region is 2,250,000 connected cells; a fill that called itself for each neighbour could
  // nest deep enough to exhaust the stack.
  e.FloodFills(nullptr, n, n, n, plane.data(), n / 2, n / 2, 200);
  EXPECT_EQ(std::count(plane.begin(), plane.end(), 200), static_cast<long>(n) * n);
}

}  // namespace
