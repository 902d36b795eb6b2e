// The skin masks and skin effects over the real model factory, with the
// stand-in models and effect images of the build's resource folder, on a
// synthetic portrait: a gradient canvas with the test portrait laid in, rows
// padded beyond width * 4.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>

#include "ZorvFactory.h"
#include "effects/masks.h"
#include "engine_test_util.h"
#include "portrait.h"
#include "zorv/parallel.h"

namespace {

// Each row carries 16 bytes beyond its pixels: 640 * 4 + 16 = 2576, so code that steps rows by
// width * 4 would drift and be caught.
constexpr int kW = 640, kH = 560, kStride = kW * 4 + 16;

zorv::test::Bgra syntheticPortrait() {
  zorv::test::Bgra img(kW, kH, kStride, 0xCD);
  // The colours stay below 256 (blue peaks at 60 + 639 / 8 = 139, green at 90 + 559 / 10 = 145),
  // while alpha wraps on purpose: x = 300, y = 5 gives 297, stored as 41. An alpha that varies
  // from pixel to pixel shows up any effect that overwrites it with a constant. The padding is not
  // written here and keeps what the constructor put there.
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x)
      img.set(x, y, static_cast<uint8_t>(60 + x / 8), static_cast<uint8_t>(90 + y / 10), 140,
              static_cast<uint8_t>(x ^ y));
  const zorv::test::Portrait face;
  // ASSERT_ macros need a function returning void, so a failed load is recorded with EXPECT_ and
  // the bare gradient is returned.
  EXPECT_NE(face.px, nullptr);
  if (face.px == nullptr) return img;
  // The portrait's corner lands on (64, 30), and both loops also stop at the canvas edge, so a
  // larger portrait is cropped instead of written out of bounds.
  for (int y = 0; y < face.h && y + 30 < kH; ++y)
    for (int x = 0; x < face.w && x + 64 < kW; ++x) {
      const unsigned char *p = face.px + (static_cast<size_t>(y) * face.w + x) * 4;
      // Only the colours come from the portrait; alpha is read back from the canvas so the pattern
      // runs on under the face.
      img.set(x + 64, y + 30, p[0], p[1], p[2], img.at(x + 64, y + 30)[3]);
    }
  return img;
}

// Engine and portrait are built once and shared by the tests of this suite. Effects write in
// place, so a test must work on a copy of portrait_ and leave the original as the reference.
class RealSkinEffects : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // release() gives up the smart pointer's ownership; TearDownTestSuite hands the raw pointer to
    // ZorvColor_Uninitialize.
    engine_ = et::startEngine(ZORV_RESOURCE_DIR).release();
    portrait_ = new zorv::test::Bgra(syntheticPortrait());
  }
  static void TearDownTestSuite() {
    ZorvColor_Uninitialize(engine_);
    delete portrait_;
  }
  static ZorvAI *engine_;
  static zorv::test::Bgra *portrait_;
};
ZorvAI *RealSkinEffects::engine_ = nullptr;
zorv::test::Bgra *RealSkinEffects::portrait_ = nullptr;

// Alpha and the row padding of an image.
std::vector<uint8_t> untouchable(const zorv::test::Bgra &img) {
  // Bytes are gathered in row order, 640 alpha and 16 padding bytes a row here, so two images of
  // the same layout can be compared with a plain ==.
  std::vector<uint8_t> out;
  for (int y = 0; y < img.h; ++y)
    for (int i = 0; i < img.stride; ++i)
      if (i >= img.w * 4 || i % 4 == 3) out.push_back(img.px[static_cast<size_t>(y) * img.stride + i]);
  return out;
}

TEST_F(RealSkinEffects, MasksAndEffectsRunOnThePortrait) {
  ASSERT_NE(engine_, nullptr);
  ZorvAI &e = *engine_;
  ASSERT_TRUE(e.initialized);
  for (int model : {AIModelIndex_SkinSegment, AIModelIndex_HairSegment, AIModelIndex_EvenSkintone,
                    AIModelIndex_SpotRemove, AIModelIndex_HairColorUnify})
    EXPECT_EQ(KW_AIFactoryAPI_GetEnableState(e.factory, model), 1) << model;
  ASSERT_NE(e.skinPriorImage, nullptr);
  zorv::test::Bgra img = *portrait_;

  std::vector<int> faces(FaceInfoBuffer_Ints, 0);
  ASSERT_EQ(e.f_AIEffect_GetFaceInfo(img.data(), kW, kH, kStride, faces.data()), 0);
  EXPECT_EQ(faces[0], 1);

  // One byte a pixel with no row padding. The masks must be filled before the effect table below
  // runs, since its entries point at skin and normal.
  std::vector<uint8_t> skin(static_cast<size_t>(kW) * kH), normal(skin.size()), hair(skin.size());
  ASSERT_EQ(e.f_AIEffect_GetSkinMask(img.data(), kW, kH, kStride, skin.data(), kW, kH, kW), 0);
  ASSERT_EQ(e.f_AIEffect_GetSkinMaskNormal(img.data(), kW, kH, kStride, skin.data(), normal.data(), kW, kH, kW), 0);
  ASSERT_EQ(e.f_AIEffect_GetHairMask(img.data(), kW, kH, kStride, hair.data(), kW, kH, kW), 0);
  // Finding faces and computing masks must leave the photo as it was, padding included.
  EXPECT_EQ(img.px, portrait_->px);
  EXPECT_GT(std::count_if(skin.begin(), skin.end(), [](uint8_t v) { return v > 128; }), 1000);
  std::vector<uint8_t> half(static_cast<size_t>(kW / 2) * (kH / 2) * 4, 0xAB);
  // A mask stride of kW * 2 = 1280 bytes over 320 pixels makes four bytes a pixel, at half the
  // photo's size; just the status is checked.
  ASSERT_EQ(e.f_AIEffect_GetSkinMask(img.data(), kW, kH, kStride, half.data(), kW / 2, kH / 2, kW * 2), 0);

  const struct {
    const char *name;
    const std::vector<uint8_t> *mask;  // pixels where it is 0 stay byte-identical
    std::function<int(ZorvAI &, zorv::test::Bgra &, unsigned char *)> run;
  } effects[] = {
      {"even skin tone", &skin,
       [](ZorvAI &en, zorv::test::Bgra &im, unsigned char *m) {
         return en.f_AIEffect_EvenSkintone(im.data(), kW, kH, kStride, m, 60);
       }},
      {"unify", &skin,
       [](ZorvAI &en, zorv::test::Bgra &im, unsigned char *m) {
         return en.f_AIEffect_AutoSkinColorUnify(im.data(), kW, kH, kStride, nullptr, m, kW, kH, 70);
       }},
      {"whitening and rosiness", &normal,
       [](ZorvAI &en, zorv::test::Bgra &im, unsigned char *m) {
         return en.f_SkinColor(im.data(), kW, kH, kStride, m, en.whiteningLutImage, en.rosinessLutImage, 60, 40);
       }},
      {"translucency", &normal,
       [](ZorvAI &en, zorv::test::Bgra &im, unsigned char *m) {
         return en.f_AIEffect_SkinTouliang(im.data(), kW, kH, kStride, m, 0, 0, 80);
       }},
      {"custom colour", &skin,
       [](ZorvAI &en, zorv::test::Bgra &im, unsigned char *m) {
         return en.f_AIEffect_CustomSkinColor(im.data(), kW, kH, kStride, m, -30);
       }},
      {"blemishes", &skin,
       [](ZorvAI &en, zorv::test::Bgra &im, unsigned char *m) {
         return en.f_SpotRemove(im.data(), kW, kH, kStride, m);
       }},
      {"smoothing", &skin,
       [](ZorvAI &en, zorv::test::Bgra &im, unsigned char *m) {
         return en.f_SoftSkin(im.data(), kW, kH, kStride, m, 0, 0, 0, 75);
       }},
      {"detail", &skin,
       [](ZorvAI &en, zorv::test::Bgra &im, unsigned char *m) {
         return en.f_AIEffect_SkinEnhance(im.data(), kW, kH, kStride, m, 80);
       }},
      {"hair colour", nullptr,
       [](ZorvAI &en, zorv::test::Bgra &im, unsigned char *m) {
         return en.f_AIEffect_HairColorUnify(im.data(), kW, kH, kStride, m, 90);
       }},
  };
  for (const auto &fx : effects) {
    SCOPED_TRACE(fx.name);
    // Each effect starts from a fresh portrait and its own mask copy, so results don't build up
    // and a mask written to can't reach the next effect. The entry without a mask is passed the
    // skin mask but skips the comparison outside it.
    zorv::test::Bgra out = *portrait_;
    std::vector<uint8_t> m = fx.mask ? *fx.mask : skin;
    ASSERT_EQ(fx.run(e, out, m.data()), 0);
    EXPECT_EQ(untouchable(out), untouchable(*portrait_));
    if (fx.mask == nullptr) continue;
    size_t outside = 0;
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x)
        if ((*fx.mask)[static_cast<size_t>(y) * kW + x] == 0) {
          ++outside;
          // Three bytes are compared because alpha was checked above. ASSERT_ stops at the first
          // stray pixel instead of reporting thousands.
          ASSERT_TRUE(std::equal(out.at(x, y), out.at(x, y) + 3, portrait_->at(x, y))) << x << "," << y;
        }
    // A mask without any zero would pass the loop above without testing anything.
    EXPECT_GT(outside, 0u);
  }
  zorv::test::Bgra grey = *portrait_;
  EXPECT_EQ(e.f_FaceSoftSkin(grey.data(), kW, kH, kStride, 50), 0);
  EXPECT_EQ(untouchable(grey), untouchable(*portrait_));
}

// The portrait's face and two copies of it moved so that the three patches
// overlap: the real skin network runs them side by side on runners of their
// own, yet both skin masks have the bytes of one thread.
TEST_F(RealSkinEffects, OverlappingFacesOnThreadsGiveTheBytesOfOneThread) {
  ASSERT_NE(engine_, nullptr);
  ZorvAI &e = *engine_;
  zorv::test::Bgra img = *portrait_;
  zorvai::fx::PhotoFaces faces = zorvai::fx::FindFaces(e.factory, img.data(), kW, kH, kStride);
  ASSERT_EQ(faces.count(), 1);
  // buffer[0] holds the face count and the records follow from index 1, FaceInfoRecord_Ints apart.
  faces.buffer[0] = 3;
  const int moves[2][2] = {{60, 25}, {-45, 40}};
  // The 202 values are 101 coordinate pairs, and i % 2 picks the x or y shift: for k = 2, i = 3
  // the source value moves by 40.
  for (int k = 1; k < 3; ++k)
    for (int i = 0; i < 202; ++i)
      faces.buffer[1 + k * FaceInfoRecord_Ints + i] = faces.buffer[1 + i] + moves[k - 1][i % 2];
  // Both masks use the altered face list instead of searching the photo again, which would find
  // one face. They are joined, skin first, so one comparison covers both: a difference from index
  // 358400 on lies in the normal mask.
  auto masks = [&] {
    std::vector<uint8_t> skin(static_cast<size_t>(kW) * kH), normal(skin.size());
    EXPECT_EQ(e.f_AIEffect_GetSkinMask(img.data(), kW, kH, kStride, skin.data(), kW, kH, kW, &faces), 0);
    EXPECT_EQ(e.f_AIEffect_GetSkinMaskNormal(img.data(), kW, kH, kStride, nullptr, normal.data(), kW, kH, kW, &faces),
              0);
    skin.insert(skin.end(), normal.begin(), normal.end());
    return skin;
  };
  const std::vector<uint8_t> threaded = masks();
  // This must come after the threaded run and stays in force to the end of the test; declared
  // earlier, it would make both runs single-threaded and the comparison meaningless.
  const zorv::OneThread one;
  EXPECT_EQ(threaded, masks());
}

}  // namespace
