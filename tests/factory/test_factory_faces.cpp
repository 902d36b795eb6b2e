// Faces through the factory with the real face-landmark layer: the test
// portrait gives one face whose 101 points follow the landmark scheme, the
// same on every run.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "ZorvBase.h"
#include "group_picture.h"
#include "portrait.h"
#include "factory_test_util.h"

using ft::ModelFolderCopy;
using ft::printed;

namespace {

using zorv::test::Portrait;

// One factory with the real detector for the whole suite.
class FactoryFaces : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { factory_ = new ft::Factory(ft::modelDir()); }
  static void TearDownTestSuite() { delete factory_; }
  static ft::Factory *factory_;
};
ft::Factory *FactoryFaces::factory_ = nullptr;

TEST_F(FactoryFaces, PortraitGivesOneFaceInTheLandmarkScheme) {
  const ft::Factory &f = *factory_;
  ASSERT_NE(f.get(), nullptr);
  Portrait img;
  ASSERT_NE(img.px, nullptr);
  std::vector<int> out(FaceInfoBuffer_Ints, 0);
  ASSERT_EQ(KW_AIFactoryAPI_GetFaceInfo(f.get(), img.px, img.w, img.h, img.w * 4, out.data()), 0);
  ASSERT_EQ(out[0], 1);
  const int *r = out.data() + 1;
  auto x = [&](int k) { return r[2 * k]; };
  auto y = [&](int k) { return r[2 * k + 1]; };
  for (int k = 0; k < 101; ++k) {
    EXPECT_TRUE(x(k) >= 0 && x(k) < img.w && y(k) >= 0 && y(k) < img.h) << k;
  }
  // Eye centres left to right, the nose point between the eyes and the
  // mouth, the lips below the nose, the chin lowest of the jaw line.
  EXPECT_LT(x(95), x(96));
  const int eyesY = (y(95) + y(96)) / 2;
  const int mouthY = (y(75) + y(81)) / 2;
  EXPECT_GT(y(98), eyesY);
  EXPECT_LT(y(98), mouthY);
  EXPECT_GT(x(98), x(95));
  EXPECT_LT(x(98), x(96));
  for (int k = 75; k <= 94; ++k) EXPECT_GT(y(k), y(98)) << k;
  for (int k = 0; k <= 18; ++k) EXPECT_LE(y(k), y(9)) << k;
  EXPECT_GT(r[202], -45);
  EXPECT_LT(r[202], 45);
  // Slots after the face keep the caller's zeroes.
  for (size_t i = 1 + 205; i < out.size(); ++i) ASSERT_EQ(out[i], 0);

  // The same answer again.
  std::vector<int> again(FaceInfoBuffer_Ints, 0);
  ASSERT_EQ(KW_AIFactoryAPI_GetFaceInfo(f.get(), img.px, img.w, img.h, img.w * 4, again.data()), 0);
  EXPECT_EQ(again, out);
}

// FNV-1a (64 bits) of the face count and the records it covers.
uint64_t recordsDigest(const std::vector<int> &out) {
  uint64_t h = 1469598103934665603ull;
  const size_t n = 1 + static_cast<size_t>(FaceInfoRecord_Ints) * static_cast<size_t>(out[0]);
  for (size_t i = 0; i < n; ++i)
    for (int k = 0; k < 4; ++k) h = (h ^ ((static_cast<uint32_t>(out[i]) >> (8 * k)) & 255u)) * 1099511628211ull;
  return h;
}

// The faces of the repository's photos (the portrait as it is, in a group of
// small faces and enlarged to 12 megapixels; the cat and the coffee, which
// have none) keep the records they were recorded with, asked for once and
// again (the second answer is the kept picture's).
TEST_F(FactoryFaces, RecordsOfTheRepositoryPhotoStay) {
  const ft::Factory &f = *factory_;
  ASSERT_NE(f.get(), nullptr);
  Portrait img;
  ASSERT_NE(img.px, nullptr);
  struct Case {
    const char *name;
    zorv::test::GroupPicture picture;
    int faces;
    uint64_t digest;
  };
  auto picture = [](const Portrait &p) {
    zorv::test::GroupPicture g;
    g.w = p.w, g.h = p.h;
    g.px.assign(p.px, p.px + static_cast<size_t>(p.w) * p.h * 4);
    return g;
  };
  const Portrait cat("chelsea.png"), coffee("coffee.png");
  ASSERT_NE(cat.px, nullptr);
  ASSERT_NE(coffee.px, nullptr);
  const Case cases[] = {
      {"portrait", picture(img), 1, 0x0f9dc2acb633d809ull},
      {"cat", picture(cat), 0, 0x315446a086a23133ull},
      {"coffee", picture(coffee), 0, 0x315446a086a23133ull},
      {"1280 x 900 group", zorv::test::groupPicture(img.px, img.w, img.h, 1280, 900, 6, 4, 12, 16, 8), 23,
       0x292663954ea54fe4ull},
      {"12 MP portrait", zorv::test::groupPicture(img.px, img.w, img.h, 4000, 3000, 1, 1, 250, 250, 0), 1,
       0x29cf4240f2792ff5ull},
  };
  for (const Case &c : cases)
    for (int round = 0; round < 2; ++round) {
      std::vector<int> out(FaceInfoBuffer_Ints, 0);
      std::vector<uint8_t> px = c.picture.px;
      const int w = c.picture.w, h = c.picture.h;
      ASSERT_EQ(KW_AIFactoryAPI_GetFaceInfo(f.get(), px.data(), w, h, w * 4, out.data()), 0) << c.name;
      EXPECT_EQ(out[0], c.faces) << c.name << " round " << round;
      EXPECT_EQ(recordsDigest(out), c.digest) << c.name << " round " << round;
    }
}

TEST_F(FactoryFaces, FlatImageHasNoFace) {
  const ft::Factory &f = *factory_;
  ASSERT_NE(f.get(), nullptr);
  std::vector<unsigned char> grey(200 * 150 * 4, 128);
  std::vector<int> out(FaceInfoBuffer_Ints, 7);
  ASSERT_EQ(KW_AIFactoryAPI_GetFaceInfo(f.get(), grey.data(), 200, 150, 800, out.data()), 0);
  EXPECT_EQ(out[0], 0);
  EXPECT_EQ(out[1], 7);
}

TEST(FactoryFacesStart, MissingDetectorOrFolderGivesNoHandle) {
  ModelFolderCopy folder({"fdmodel/model_detect_2.0.tar"});
  void *h = nullptr;
  EXPECT_EQ(printed([&] { h = KW_AIFactoryAPI_Initialize(folder.path().c_str(), 0); }), "FaceSDK initialize failed!\n");
  EXPECT_EQ(h, nullptr);
  EXPECT_EQ(printed([&] { h = KW_AIFactoryAPI_Initialize(nullptr, 0); }), "Model path is null!\n");
  EXPECT_EQ(h, nullptr);
  EXPECT_EQ(printed([] { KW_AIFactoryAPI_Uninitialize(nullptr); }), "");
}

}  // namespace
