// The engine over the real factory and the build's resource folder: the
// stand-in models and the shipped effect images, which must do what their
// names say where the effects' patches put them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "ZorvBase.h"
#include "portrait.h"
#include "ZorvFactory.h"
#include "engine_test_util.h"

namespace {

class RealResources : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ::testing::internal::CaptureStdout();
    engine_ = new et::Engine(et::startEngine(ZORV_RESOURCE_DIR));
    startOutput_ = new std::string(::testing::internal::GetCapturedStdout());
  }
  static void TearDownTestSuite() {
    delete engine_;
    delete startOutput_;
  }
  static ZorvAI &engine() { return **engine_; }
  static et::Engine *engine_;
  static std::string *startOutput_;
};
et::Engine *RealResources::engine_ = nullptr;
std::string *RealResources::startOutput_ = nullptr;

TEST_F(RealResources, ShippedFolderStartsWithEveryImage) {
  ASSERT_NE(*engine_, nullptr);
  EXPECT_TRUE(engine().initialized);
  EXPECT_EQ(startOutput_->find("Resource File cannot be opened."), std::string::npos);
  for (const unsigned char *img :
       {engine().skinPriorImage, engine().whiteningLutImage, engine().rosinessLutImage, engine().wrinkleMapImage,
        engine().translucencyLutImage, engine().eyelidMapImage, engine().smileMaskImage})
    EXPECT_NE(img, nullptr);
  EXPECT_EQ(engine().resourceWidth, 512);
  EXPECT_EQ(engine().resourceHeight, 512);
  EXPECT_EQ(engine().resourceStride, 2048);
}

using zorv::test::Portrait;

// The real factory finds the portrait's face; a face patch aligned on it and
// written back unchanged leaves the photo as it was, up to resampling.
TEST_F(RealResources, FacePatchRoundTripOnThePortrait) {
  ASSERT_NE(*engine_, nullptr);
  Portrait img;
  ASSERT_NE(img.px, nullptr);
  std::vector<int> faces(FaceInfoBuffer_Ints, 0);
  ASSERT_EQ(ZorvColor_GetFaceInfo(engine_->get(), img.px, img.w, img.h, img.w * 4, faces.data()), 0);
  ASSERT_EQ(faces[0], 1);
  const int *face = faces.data() + 1;
  float landmarks[10];
  const int order[5] = {95, 96, 98, 75, 81};
  for (int i = 0; i < 5; ++i) {
    landmarks[2 * i] = static_cast<float>(face[2 * order[i]]);
    landmarks[2 * i + 1] = static_cast<float>(face[2 * order[i] + 1]);
  }
  const float templ[10] = {199.5f, 207, 315, 207, 257, 256.5f, 215, 331, 298, 331};
  float toPatch[6] = {}, toImage[6] = {};
  f_QJ_ImgBase_ComputeImageNPointsAffineMatrix(templ, landmarks, 5, toPatch, toImage);
  std::vector<unsigned char> patch(512 * 512 * 4, 255);
  engine().f_GetNetData(img.px, img.w, img.h, img.w * 4, patch.data(), 512, 512, 2048, toPatch, toImage, 0);
  std::vector<unsigned char> photo(img.px, img.px + static_cast<size_t>(img.w) * img.h * 4);
  engine().f_GetNetData(photo.data(), img.w, img.h, img.w * 4, patch.data(), 512, 512, 2048, toPatch, toImage, 1);
  long diff = 0, written = 0;
  for (size_t i = 0; i < photo.size(); ++i) {
    diff += std::abs(photo[i] - img.px[i]);
    written += photo[i] != img.px[i];
  }
  EXPECT_GT(written, 0);
  EXPECT_LT(static_cast<double>(diff) / static_cast<double>(photo.size()), 1.0);
}

// Colour through a shipped lookup image at full strength.
std::array<int, 3> throughLut(const unsigned char *lut, int r, int g, int b) {
  unsigned char px[4] = {static_cast<unsigned char>(b), static_cast<unsigned char>(g), static_cast<unsigned char>(r),
                         255};
  f_QJ_ImgBase_LutFilter(px, 1, 1, 4, lut, 100);
  return {px[2], px[1], px[0]};
}
int luma(const std::array<int, 3> &c) { return (299 * c[0] + 587 * c[1] + 114 * c[2]) / 1000; }
int yellowness(const std::array<int, 3> &c) { return (c[0] + c[1]) / 2 - c[2]; }
int largestChange(const std::array<int, 3> &a, int r, int g, int b) {
  return std::max({std::abs(a[0] - r), std::abs(a[1] - g), std::abs(a[2] - b)});
}

TEST_F(RealResources, LookupImagesDoWhatTheirNamesSay) {
  ASSERT_NE(*engine_, nullptr);
  const std::array<int, 3> skin{224, 172, 140};
  const std::array<int, 3> whiter = throughLut(engine().whiteningLutImage, 224, 172, 140);
  EXPECT_GT(luma(whiter), luma(skin) + 10);
  EXPECT_LT(yellowness(whiter), yellowness(skin) - 10);
  EXPECT_LE(largestChange(throughLut(engine().whiteningLutImage, 128, 128, 128), 128, 128, 128), 4);

  const std::array<int, 3> rosier = throughLut(engine().rosinessLutImage, 224, 172, 140);
  EXPECT_GT(rosier[0] - rosier[1], skin[0] - skin[1] + 8);
  EXPECT_LE(largestChange(throughLut(engine().rosinessLutImage, 128, 128, 128), 128, 128, 128), 4);

  const std::array<int, 3> lifted = throughLut(engine().translucencyLutImage, 128, 128, 128);
  EXPECT_GE(luma(lifted), 128 + 12);
  EXPECT_LE(largestChange(throughLut(engine().translucencyLutImage, 0, 0, 0), 0, 0, 0), 4);
  EXPECT_LE(largestChange(throughLut(engine().translucencyLutImage, 255, 255, 255), 255, 255, 255), 4);
}

// Channel ch of a shipped effect image at (x, y).
int at(const unsigned char *img, int stride, double x, double y, int ch) {
  return img[static_cast<size_t>(y) * stride + static_cast<size_t>(x) * 4 + ch];
}
enum { kBlue = 0, kGreen = 1, kRed = 2 };

TEST_F(RealResources, WeightMapsSitWhereTheirPatchesPutThem) {
  ASSERT_NE(*engine_, nullptr);
  // Skin prior: the face of the 320 x 320 skin patch, scaled to 512.
  const double k = 512.0 / 320.0;
  const unsigned char *prior = engine().skinPriorImage;
  EXPECT_EQ(at(prior, 2048, 160.6 * k, 160.3 * k, kBlue), 255);  // nose
  EXPECT_GT(at(prior, 2048, 124.7 * k, 129.4 * k, kBlue), 250);  // eye
  EXPECT_GT(at(prior, 2048, 186.3 * k, 206.9 * k, kBlue), 250);  // mouth corner
  EXPECT_EQ(at(prior, 2048, 5, 5, kBlue), 0);
  EXPECT_EQ(at(prior, 2048, 506, 506, kBlue), 0);

  // Wrinkle map in the wrinkle template's frame (1000 x 1000 scaled by 0.512).
  const unsigned char *wrinkles = engine().wrinkleMapImage;
  auto w = [&](double x, double y, int ch) { return at(wrinkles, 2048, x * 0.512, y * 0.512, ch); };
  EXPECT_GT(w(383, 680, kRed), 200);  // beside the left mouth corner, below the nose
  EXPECT_GT(w(617, 680, kRed), 200);
  EXPECT_GT(w(356, 504, kGreen), 200);  // under eye centre 95
  EXPECT_GT(w(643, 507, kGreen), 200);
  EXPECT_GT(w(263, 447, kBlue), 200);  // outside eye corner 39
  EXPECT_GT(w(739, 447, kBlue), 200);  // outside eye corner 57
  for (int ch : {kBlue, kGreen, kRed}) {
    EXPECT_EQ(w(500, 200, ch), 0);  // forehead
    EXPECT_EQ(w(498, 562, ch), 0);  // nose
    EXPECT_EQ(w(356, 442, ch), 0);  // the eye itself
  }

  // Eyelid map: the crease above the lid of the 384 x 192 patch.
  const unsigned char *eyelid = engine().eyelidMapImage;
  EXPECT_GT(at(eyelid, 1536, 194, 75, kBlue), 240);
  EXPECT_EQ(at(eyelid, 1536, 194, 100, kBlue), 0);
  EXPECT_EQ(at(eyelid, 1536, 20, 75, kBlue), 0);

  // Smile mask: the mouth corners of the 512 x 512 smile patch.
  const unsigned char *smile = engine().smileMaskImage;
  EXPECT_GT(at(smile, 2048, 191.5, 343, kBlue), 240);
  EXPECT_GT(at(smile, 2048, 333.5, 343, kBlue), 240);
  EXPECT_EQ(at(smile, 2048, 262, 343, kBlue), 0);
  EXPECT_EQ(at(smile, 2048, 262, 200, kBlue), 0);
}

}  // namespace
