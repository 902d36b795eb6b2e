// The exports of libZorvFactory walked with bad input: null pointers, empty
// and negative sizes, sizes whose byte count overflows 32 bits and strengths
// far out of range. Each changes nothing it should not: neither the caller's
// buffers nor the bytes around them.
#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <vector>

#include "ZorvFactory.h"
#include "bad_input.h"
#include "factory_test_util.h"

namespace {

using zorv::test::Canary;
using zorv::test::kH;
using zorv::test::kStride;
using zorv::test::kW;

// No status is checked here, so the canaries are the only evidence: both the blended image and the
// second one must come back unchanged for each bad geometry.
TEST(BadInput, AlphaBlendChangesNothingForBadGeometry) {
  for (const zorv::test::Geometry &g : zorv::test::badGeometries()) {
    if (g.fault == zorv::test::kShortStride) continue;  // the stride is not read
    Canary img, other;
    AlphaBlend(g.fault == zorv::test::kNull ? nullptr : img.data(), g.width, g.height, g.stride, other.data(), 50);
    EXPECT_TRUE(img.intact() && other.intact()) << g.what;
  }
  // The geometry is valid from here on, which leaves the null second image as the one reason to do
  // nothing.
  Canary img;
  AlphaBlend(img.data(), kW, kH, kStride, nullptr, 50);
  EXPECT_TRUE(img.intact());
}

// By the formula of the blend tests, strength 101 gives the weight 101 x 128 / 100 = 129, the
// first above 128, and -100 gives -128. INT_MIN and INT_MAX would overflow a 32-bit product with
// 128. The image's own pixels may change here, but the second image may not.
TEST(BadInput, AlphaBlendExtremeStrengthsStayInsideTheImage) {
  for (int strength : {INT_MIN, -100, 101, INT_MAX}) {
    Canary other;
    const auto blend = [&](unsigned char *img) {
      // The stride of -1 is deliberate: the blend does not read it, so a nonsense value must make
      // no difference.
      AlphaBlend(img, kW, kH, -1, other.data(), strength);
      return 0;
    };
    // An empty string means the helper found no fault.
    EXPECT_EQ(zorv::test::extremeCallFault(blend), "") << strength;
    EXPECT_TRUE(other.intact());
  }
}

using Effect = std::function<int(void *f, unsigned char *a, int w, int h, int stride, unsigned char *b)>;
// One row per effect, with the codes it must answer. The call adapts differing signatures to one
// shape: a with w, h and stride is the argument under test, and b is a valid second buffer that
// serves as output, reference or result array where the effect needs one.
struct EffectRow {
  const char *name;
  Effect call;
  int nullCode = ERR_INVALID_PARAM;  // the colour model and enlargement answer a null image with their own code
  int sizeCode = ERR_INVALID_PARAM;
  // Set for an effect that ignores the stride: a short stride is no error for it, so that case is
  // skipped.
  bool strideUnread = false;
};
constexpr int kDetectorRefused = 0x20000001;

// The lambdas capture nothing and take the handle as an argument, so the same rows serve both the
// loaded factory and the null handle.
const std::vector<EffectRow> &effects() {
  static const std::vector<EffectRow> all = {
      {"ZXH", [](void *f, auto a, int w, int h, int s, auto) { return KW_AIFactoryAPI_ZXH(f, a, w, h, s); }},
      {"FaceRelight",
       [](void *f, auto a, int w, int h, int s, auto) { return KW_AIFactoryAPI_FaceRelight(f, a, w, h, s); }},
      {"SpotRemove",
       [](void *f, auto a, int w, int h, int s, auto) { return KW_AIFactoryAPI_SpotRemove(f, a, w, h, s); }},
      {"Facewrinkle",
       [](void *f, auto a, int w, int h, int s, auto) { return KW_AIFactoryAPI_Facewrinkle(f, a, w, h, s); }},
      {"FaceSmile",
       [](void *f, auto a, int w, int h, int s, auto) { return KW_AIFactoryAPI_FaceSmile(f, a, w, h, s); }},
      {"TeethRestoration",
       [](void *f, auto a, int w, int h, int s, auto) { return KW_AIFactoryAPI_TeethRestoration(f, a, w, h, s); }},
      {"Eyelid", [](void *f, auto a, int w, int h, int s, auto) { return KW_AIFactoryAPI_Eyelid(f, a, w, h, s); }},
      {"TeethBeauty",
       [](void *f, auto a, int w, int h, int s, auto) { return KW_AIFactoryAPI_TeethBeauty(f, a, w, h, s); }},
      {"TeethBeautyS",
       [](void *f, auto a, int w, int h, int s, auto b) {
         // Both entries point at b, so a write through either one shows in the same canary.
         unsigned char *others[2] = {b, b};
         return KW_AIFactoryAPI_TeethBeautyS(f, a, w, h, s, others);
       }},
      {"EvenSkintone",
       [](void *f, auto a, int w, int h, int s, auto) { return KW_AIFactoryAPI_EvenSkintone(f, a, w, h, s); }},
      {"SR (source)",
       [](void *f, auto a, int w, int h, int s, auto b) {
         // The output has the right size for a valid kW x kH source, 4 times as wide and high, so
         // only the source can be at fault.
         return KW_AIFactoryAPI_SR(f, a, w, h, s, b, 4 * kW, 4 * kH, 16 * kW);
       },
       ERR_MODEL_PARAM},
      {"SkinSegment",
       [](void *f, auto a, int w, int h, int s, auto) { return KW_AIFactoryAPI_SkinSegment(f, a, w, h, s); }},
      {"FaceStero",
       [](void *f, auto a, int w, int h, int s, auto) { return KW_AIFactoryAPI_FaceStero(f, a, w, h, s); }},
      {"AutoColorEnhance",
       [](void *f, auto a, int w, int h, int s, auto) { return KW_AIFactoryAPI_AutoColorEnhance(f, a, w, h, s, 50); },
       ERR_MODEL_PARAM},
      {"ColorTransfer (image)",
       [](void *f, auto a, int w, int h, int s, auto b) {
         // Image and reference are tested in separate rows because their null codes differ: a null
         // image gives ERR_INVALID_PARAM, a null reference ERR_MODEL_PARAM.
         return KW_AIFactoryAPI_ColorTransfer(f, b, kW, kH, kStride, a, w, h, s, 50);
       }},
      {"ColorTransfer (reference)",
       [](void *f, auto a, int w, int h, int s, auto b) {
         return KW_AIFactoryAPI_ColorTransfer(f, a, w, h, s, b, kW, kH, kStride, 50);
       },
       ERR_MODEL_PARAM},
      {"GetGenderAge", [](void *f, auto a, int w, int h, int s,
                          auto b) { return KW_AIFactoryAPI_GetGenderAge(f, a, w, h, s, reinterpret_cast<int *>(b)); }},
      {"HairSegment",
       [](void *f, auto a, int w, int h, int s, auto) { return KW_AIFactoryAPI_HairSegment(f, a, w, h, s); }},
      {"HairColorUnify",
       [](void *f, auto a, int w, int h, int s, auto b) { return KW_AIFactoryAPI_HairColorUnify(f, a, w, h, s, b); }},
      // The detector's own code for an unusable image; the stride is not read.
      {"GetFaceInfo",
       [](void *f, auto a, int w, int h, int s,
          auto b) { return KW_AIFactoryAPI_GetFaceInfo(f, a, w, h, s, reinterpret_cast<int *>(b)); },
       kDetectorRefused, kDetectorRefused, true},
  };
  return all;
}

// With every model loaded: ERR_INVALID_PARAM and nothing written for each bad
// image; with a null handle: 0 and nothing written.
TEST(BadInput, FactoryEffectsRefuseBadGeometryWithoutWriting) {
  ft::Factory factory(ft::modelDir());
  ASSERT_NE(factory.get(), nullptr);
  for (const EffectRow &e : effects()) {
    for (const zorv::test::Geometry &g : zorv::test::badGeometries()) {
      if (e.strideUnread && g.fault == zorv::test::kShortStride) continue;
      // b must hold the largest output, that of the enlargement: rows of 4 x 4 kW = 16 kW bytes, 4
      // kH of them.
      Canary a, b(16 * kW * 4 * kH);
      int got = 0;
      // The status leaves through got because the wrapper captures what the effects print.
      ft::printed([&] {
        got = e.call(factory.get(), g.fault == zorv::test::kNull ? nullptr : a.data(), g.width, g.height, g.stride,
                     b.data());
      });
      EXPECT_EQ(got, g.fault == zorv::test::kNull ? e.nullCode : e.sizeCode) << e.name << ": " << g.what;
      EXPECT_TRUE(a.intact() && b.intact()) << e.name << " wrote for " << g.what;
    }
    // With a fully valid image the null handle is the only obstacle. A successful call can return
    // 0 too, so the canaries are what prove that nothing ran.
    Canary a, b(16 * kW * 4 * kH);
    EXPECT_EQ(e.call(nullptr, a.data(), kW, kH, kStride, b.data()), 0) << e.name;
    EXPECT_TRUE(a.intact() && b.intact()) << e.name << " wrote without a handle";
  }
}

TEST(BadInput, FactoryParametersRefusedWithoutWriting) {
  ft::Factory factory(ft::modelDir());
  ASSERT_NE(factory.get(), nullptr);
  void *f = factory.get();
  // -1 and AIModelIndex_Count are the nearest refused values on either side, the extremes the
  // farthest.
  for (int index : {INT_MIN, -1, AIModelIndex_Count, INT_MAX}) EXPECT_EQ(KW_AIFactoryAPI_GetEnableState(f, index), 0);
  EXPECT_EQ(KW_AIFactoryAPI_GetEnableState(nullptr, 0), 0);
  KW_AIFactoryAPI_Uninitialize(nullptr);
  EXPECT_EQ(KW_AIFactoryAPI_Initialize(nullptr, 0), nullptr);
  Canary a, b;
  // Strength 0 is refused by these exports, although the model's own Process accepts it and leaves
  // the image as it was.
  for (int strength : {INT_MIN, 0, 101, INT_MAX}) {
    EXPECT_EQ(KW_AIFactoryAPI_AutoColorEnhance(f, a.data(), kW, kH, kStride, strength), ERR_INVALID_PARAM) << strength;
    EXPECT_EQ(KW_AIFactoryAPI_ColorTransfer(f, b.data(), kW, kH, kStride, a.data(), kW, kH, kStride, strength),
              ERR_INVALID_PARAM)
        << strength;
  }
  // Here the array of images itself is null, not its entries.
  EXPECT_EQ(KW_AIFactoryAPI_TeethBeautyS(f, a.data(), kW, kH, kStride, nullptr), ERR_INVALID_PARAM);
  EXPECT_EQ(KW_AIFactoryAPI_SR(f, a.data(), kW, kH, kStride, nullptr, 4 * kW, 4 * kH, 16 * kW), ERR_INVALID_PARAM);
  // An output of the source's own size is refused: the enlargement needs 4 times the width and
  // height.
  EXPECT_EQ(KW_AIFactoryAPI_SR(f, a.data(), kW, kH, kStride, b.data(), kW, kH, kStride), ERR_INVALID_PARAM);
  EXPECT_EQ(KW_AIFactoryAPI_GetGenderAge(f, a.data(), kW, kH, kStride, nullptr), ERR_INVALID_PARAM);
  EXPECT_EQ(KW_AIFactoryAPI_HairColorUnify(f, a.data(), kW, kH, kStride, nullptr), ERR_INVALID_PARAM);
  // With a usable image the null result array gives ERR_INVALID_PARAM, not the detector's own
  // code.
  EXPECT_EQ(KW_AIFactoryAPI_GetFaceInfo(f, a.data(), kW, kH, kStride, nullptr), ERR_INVALID_PARAM);
  // Both canaries live through all the calls above, so a stray write by any of them shows here,
  // though not which call made it.
  EXPECT_TRUE(a.intact() && b.intact());
}

}  // namespace
