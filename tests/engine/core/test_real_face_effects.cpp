// The per-face effects over the real model factory with the stand-in models
// and effect images of the build's resource folder, on the test portrait
// (rows padded beyond width * 4): each runs and changes only the face.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <string>

#include "ZorvFactory.h"
#include "engine_test_util.h"

namespace {

// Filled once and shared by the whole suite. faces holds the face count at index 0 and the first
// face's landmarks from index 1 on; skin holds one byte per pixel in rows of exactly w bytes.
struct Portrait {
  zorv::test::Bgra img;
  std::vector<int> faces = std::vector<int>(FaceInfoBuffer_Ints, 0);
  std::vector<uint8_t> skin;
};

class RealFaceEffects : public ::testing::Test {
 protected:
  // Nothing is asserted here: when the image or the engine is not there, it returns early with the
  // photo still empty, and the test's opening ASSERTs stop the run. release() gives up the smart
  // pointer's ownership, so TearDownTestSuite has to shut the engine down itself.
  static void SetUpTestSuite() {
    engine_ = et::startEngine(ZORV_RESOURCE_DIR).release();
    portrait_ = new Portrait;
    int w = 0, h = 0, ch = 0;
    std::string path = std::string(ZORV_TEST_DATA) + "/astronaut.png";
    unsigned char *px = f_QJ_ImgBase_ImageLoad(path.data(), &w, &h, &ch);
    if (px == nullptr || engine_ == nullptr) return;
    zorv::test::Bgra &img = portrait_->img;
    // Each row is 20 bytes longer than its pixels, so a 512 pixel row takes 2068 bytes instead of
    // 2048. The loaded pixels are tightly packed and so must be copied row by row.
    img = zorv::test::Bgra(w, h, w * 4 + 20, 0x5A);
    for (int y = 0; y < h; ++y) std::copy(px + size_t(y) * w * 4, px + size_t(y + 1) * w * 4, img.at(0, y));
    std::free(px);
    engine_->f_AIEffect_GetFaceInfo(img.data(), w, h, img.stride, portrait_->faces.data());
    portrait_->skin.assign(size_t(w) * h, 0);
    engine_->f_AIEffect_GetSkinMask(img.data(), w, h, img.stride, portrait_->skin.data(), w, h, w);
  }
  static void TearDownTestSuite() {
    ZorvColor_Uninitialize(engine_);
    delete portrait_;
  }
  static ZorvAI *engine_;
  static Portrait *portrait_;
};
ZorvAI *RealFaceEffects::engine_ = nullptr;
Portrait *RealFaceEffects::portrait_ = nullptr;

TEST_F(RealFaceEffects, EveryEffectRunsAndChangesOnlyTheFace) {
  ASSERT_NE(engine_, nullptr);
  ASSERT_TRUE(engine_->initialized);
  const zorv::test::Bgra &photo = portrait_->img;
  ASSERT_GT(photo.w, 0);
  // The buffer starts zeroed, so a search that found nothing also fails here, before any landmark
  // is read.
  ASSERT_EQ(portrait_->faces[0], 1);
  int *face = portrait_->faces.data() + 1;
  uint8_t *skin = portrait_->skin.data();
  ZorvAI &e = *engine_;

  // The face region: the landmarks' box widened by half the face size.
  int x0 = face[0], x1 = face[0], y0 = face[1], y1 = face[1];
  for (int k = 0; k < 101; ++k) {
    x0 = std::min(x0, face[2 * k]);
    x1 = std::max(x1, face[2 * k]);
    y0 = std::min(y0, face[2 * k + 1]);
    y1 = std::max(y1, face[2 * k + 1]);
  }
  // Landmarks spanning x 200 to 300 give mx = 50 and a region from 150 to 350.
  const int mx = (x1 - x0) / 2, my = (y1 - y0) / 2;
  x0 = std::max(x0 - mx, 0);
  y0 = std::max(y0 - my, 0);
  x1 += mx;
  y1 += my;

  using Run = std::function<int(zorv::test::Bgra &)>;
  // Landmarks are x, y pairs, so offset 78 is landmark 39 and offset 102 is landmark 51.
  auto eyeA = [&] { return face + 78; };
  auto eyeB = [&] { return face + 102; };
  // mustChange is false where an effect may leave this portrait as it is; such an effect must
  // still answer 0 and stay inside the face.
  const struct {
    const char *name;
    bool mustChange;
    Run run;
  } effects[] = {
      {"neutral grey", true,
       [&](zorv::test::Bgra &i) { return e.f_AIEffect_FaceSoftSkin(i.data(), i.w, i.h, i.stride, face, skin, 80, 0); }},
      {"neutral grey 3D", true,
       [&](zorv::test::Bgra &i) {
         return e.f_AIEffect_FaceSoftSkin(i.data(), i.w, i.h, i.stride, face, skin, 50, 60);
       }},
      {"contour light", false,
       [&](zorv::test::Bgra &i) { return e.f_AIEffect_FaceStero(i.data(), i.w, i.h, i.stride, face, 80); }},
      {"wrinkles", true,
       [&](zorv::test::Bgra &i) {
         return e.f_AIEffect_FaceWrinkleRemove(i.data(), i.w, i.h, i.stride, face, 100, 100, 100);
       }},
      {"smile", false, [&](zorv::test::Bgra &i) { return e.f_AIEffect_FaceSmile(i.data(), i.w, i.h, i.stride, face); }},
      {"eyelid", false,
       [&](zorv::test::Bgra &i) { return e.f_AIEffect_FaceEyelid(i.data(), i.w, i.h, i.stride, face); }},
      {"big eyes", true,
       [&](zorv::test::Bgra &i) { return e.f_AIEffect_BigEye(i.data(), i.w, i.h, i.stride, face, 80); }},
      {"small eyes", true,
       [&](zorv::test::Bgra &i) { return e.f_AIEffect_BigEye(i.data(), i.w, i.h, i.stride, face, -60); }},
      {"eye light", true,
       [&](zorv::test::Bgra &i) {
         const int a = e.f_FaceEyeLight(i.data(), i.w, i.h, i.stride, eyeA(), 100);
         // The second eye runs only after the first answered 0, so an error from either one
         // reaches the ASSERT.
         return a != 0 ? a : e.f_FaceEyeLight(i.data(), i.w, i.h, i.stride, eyeB(), 100);
       }},
      {"whitening", false,
       [&](zorv::test::Bgra &i) { return e.f_AIEffect_AutoWhiteTeeth(i.data(), i.w, i.h, i.stride, face, 80); }},
      {"beautifying", false,
       [&](zorv::test::Bgra &i) { return e.f_AIEffect_BeautyTeeth(i.data(), i.w, i.h, i.stride, face, 1); }},
      {"face lift", true,
       [&](zorv::test::Bgra &i) { return e.f_AIEffect_FaceLift(i.data(), i.w, i.h, i.stride, face, 80); }},
  };
  for (const auto &fx : effects) {
    SCOPED_TRACE(fx.name);
    // Each effect starts from a fresh copy, so changes never add up from one effect to the next.
    zorv::test::Bgra img = photo;
    ASSERT_EQ(fx.run(img), 0);
    int changed = 0;
    for (int y = 0; y < img.h; ++y) {
      // Runs over the full stride to cover the padding as well. The padding check comes first
      // because i % 4 names a channel only within the pixels.
      for (int i = 0; i < img.stride; ++i) {
        const size_t at = size_t(y) * img.stride + i;
        if (img.px[at] == photo.px[at]) continue;
        ASSERT_LT(i, img.w * 4) << "row padding written, row " << y;
        ASSERT_NE(i % 4, 3) << "alpha written at " << i / 4 << "," << y;
        const int x = i / 4;
        ASSERT_TRUE(x >= x0 && x <= x1 && y >= y0 && y <= y1) << "outside the face at " << x << "," << y;
        // Counts bytes, not pixels: with alpha excluded a pixel adds at most 3, so passing the
        // limit of 100 takes at least 34 changed pixels.
        ++changed;
      }
    }
    if (fx.mustChange) {
      EXPECT_GT(changed, 100);
    }
  }
}

}  // namespace
