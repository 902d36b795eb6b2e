// The makeup entry: which landmarks each item uses, the layer order, the hair
// restore, skipped materials and refused or awkward input.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "ZorvMakeup.h"
#include "test_util.h"

namespace {

constexpr int kW = 200, kH = 200, kStride = kW * 4 + 16;
constexpr uint8_t kBack = 200;

// Material coverage shapes over a 20 x 20 material.
enum class Shape { Full, UpperRight, LowerLeft };
bool covers(Shape s, int x, int y) {
  switch (s) {
    case Shape::Full:
      return true;
    case Shape::UpperRight:
      return x > y + 4;
    case Shape::LowerLeft:
      return y > x + 4;
  }
  return false;
}

struct Colour {
  uint8_t b, g, r;
};

class MakeupEntry : public ::testing::Test {
 protected:
  zorv::test::TempDir dir;
  std::vector<std::string> keep;  // paths stay alive for the record's pointers
  std::vector<int> face = std::vector<int>(205, 0);
  zorv::test::Bgra image{kW, kH, kStride};
  zorv::test::Bgra mask{kW, kH, kStride};
  ZorvMakeupParams params{};

  void SetUp() override {
    image.fill(kBack, kBack, kBack, 255);
    mask.fill(0, 0, 0, 0);
    // Squares of 20 x 20 pixels: corners c0 (x, y), c1 (x + 19, y),
    // c2 (x + 19, y + 19), c3 (x, y + 19).
    square({39, 42, 45, 48}, 10, 50);   // first eye
    square({51, 54, 57, 60}, 110, 50);  // second eye
    square({1, 65, 5}, 10, 100);        // first cheek
    square({17, 72, 13}, 110, 100);     // second cheek
    brow(19, 10, 10);
    brow(29, 110, 10);
    lips(80, 150);
  }

  void square(std::vector<int> landmarks, int x, int y) {
    const int cx[4] = {0, 19, 19, 0}, cy[4] = {0, 0, 19, 19};
    for (size_t k = 0; k < landmarks.size(); ++k) set(landmarks[k], x + cx[k], y + cy[k]);
  }
  void set(int landmark, int x, int y) {
    face[2 * landmark] = x;
    face[2 * landmark + 1] = y;
  }
  // Brow key points 0..9 of kBrowKeys, translated to (x, y).
  static constexpr int kBrowKeys[20] = {1, 10, 5, 5, 9, 4, 13, 4, 17, 5, 19, 10, 17, 15, 13, 16, 9, 16, 5, 15};
  void brow(int first, int x, int y) {
    for (int i = 0; i < 10; ++i) set(first + i, kBrowKeys[2 * i] + x, kBrowKeys[2 * i + 1] + y);
  }
  // Upper lip (75..81, 90, 89, 88) and lower lip (94, 93, 92, 82..86) around
  // a 60 x 25 mouth whose left corner is (x, y).
  void lips(int x, int y) {
    const int pts[][3] = {{75, 0, 0},   {76, 10, -8}, {77, 20, -12}, {78, 30, -10}, {79, 40, -12}, {80, 50, -8},
                          {81, 60, 0},  {90, 45, 6},  {89, 30, 6},   {88, 15, 6},   {94, 15, 10},  {93, 30, 10},
                          {92, 45, 10}, {82, 50, 16}, {83, 40, 20},  {84, 30, 21},  {85, 20, 20},  {86, 10, 16}};
    for (const auto &p : pts) set(p[0], x + p[1], y + p[2]);
  }

  const char *material(Shape shape, Colour c, int w = 20, int h = 20) {
    zorv::test::Bgra m(w, h);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) m.set(x, y, c.b, c.g, c.r, covers(shape, x, y) ? 255 : 0);
    keep.push_back(dir.file("m" + std::to_string(keep.size()) + ".png"));
    EXPECT_EQ(f_QJ_ImgBase_ImageSave(keep.back().c_str(), w, h, m.data()), 0);
    return keep.back().c_str();
  }

  static constexpr const char *kSquareKeys = "0 0 19 0 19 19 0 19";
  static constexpr const char *kBrowText = "1 10 5 5 9 4 13 4 17 5 19 10 17 15 13 16 9 16 5 15";

  MakeupItem &item(int index, const char *image1, const char *image2 = nullptr, int colorFlag = 1) {
    MakeupItem &it = params.items[index];
    it.enable = 1;
    it.strength = 100;
    it.image1 = image1;
    it.image2 = image2;
    it.keyPoints = (index == 0 || index == 1) ? kBrowText : kSquareKeys;
    it.blendMode = 0;
    it.colorFlag = colorFlag;
    return it;
  }

  int run() { return f_QJ_MakeupFromBuffer(image.data(), kW, kH, kStride, face.data(), mask.data(), params); }

  bool is(int x, int y, Colour c) const {
    const uint8_t *p = image.at(x, y);
    return p[0] == c.b && p[1] == c.g && p[2] == c.r;
  }
  bool untouched(int x, int y) const { return is(x, y, Colour{kBack, kBack, kBack}); }
  // Every changed pixel lies in [x0, x1) x [y0, y1).
  bool changesOnlyWithin(int x0, int y0, int x1, int y1) const {
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x)
        if (!untouched(x, y) && (x < x0 || x >= x1 || y < y0 || y >= y1)) return false;
    return true;
  }
};

constexpr Colour kA{10, 20, 30}, kB{40, 50, 60}, kC{70, 80, 90}, kD{100, 110, 120};

struct Pairing {
  int item;
  int x, y;  // the square the item must land on
  bool twoImages;
};

TEST_F(MakeupEntry, EveryMaterialItemLandsWhereItsLandmarksSay) {
  // clang-format off
  const Pairing cases[] = {
      {6, 10, 50, true},   {7, 10, 50, true},  {8, 10, 50, true},  {9, 110, 50, true}, {10, 110, 50, true},
      {11, 110, 50, true}, {2, 10, 50, true},  {4, 10, 50, true},  {3, 110, 50, true}, {5, 110, 50, true},
      {12, 10, 100, false}, {13, 110, 100, false},
  };
  // clang-format on
  const char *upper = material(Shape::UpperRight, kA);
  const char *lower = material(Shape::LowerLeft, kB);
  const char *full = material(Shape::Full, kC);
  const zorv::test::Bgra blank = image;
  for (const Pairing &p : cases) {
    image = blank;
    params = ZorvMakeupParams{};
    // Eye-shadow items recolour with a non-zero flag, the others with zero:
    // both keep the material's colours here.
    const int keepFlag = p.item >= 6 && p.item <= 11 ? 0 : 1;
    if (p.twoImages)
      item(p.item, upper, lower, keepFlag);
    else
      item(p.item, full, nullptr, keepFlag);
    ASSERT_EQ(run(), 0);
    if (p.twoImages) {
      // image1 through the pairs 0, 1, 2 onto the upper right, image2 through
      // 0, 3, 2 onto the lower left: a swapped pairing would mirror them.
      EXPECT_TRUE(is(p.x + 15, p.y + 4, kA)) << p.item;
      EXPECT_TRUE(is(p.x + 4, p.y + 15, kB)) << p.item;
    } else {
      EXPECT_TRUE(is(p.x + 10, p.y + 10, kC)) << p.item;
    }
    EXPECT_TRUE(changesOnlyWithin(p.x, p.y, p.x + 20, p.y + 20)) << p.item;
  }
}

TEST_F(MakeupEntry, EyebrowsDarkenTheirOwnBrows) {
  const char *dark = material(Shape::Full, Colour{50, 50, 50});
  const zorv::test::Bgra blank = image;
  for (int index : {0, 1}) {
    image = blank;
    params = ZorvMakeupParams{};
    item(index, dark);
    ASSERT_EQ(run(), 0);
    const int x = index == 0 ? 10 : 110;
    EXPECT_LT(image.at(x + 10, 20)[0], 120) << index;  // the brow's middle
    EXPECT_TRUE(changesOnlyWithin(x - 10, 0, x + 30, 40)) << index;
  }
}

TEST_F(MakeupEntry, LayersStackInOrderAndHairComesBack) {
  // First eye square: eye shadow everywhere, the first eyebrow across its
  // middle, the eye layer's upper right and the first cheek's lower left.
  square({1, 65, 5}, 10, 50);
  brow(19, 10, 50);
  item(6, material(Shape::Full, kA), nullptr, 0);
  item(0, material(Shape::Full, Colour{50, 50, 50}));
  item(2, material(Shape::UpperRight, kB));
  item(12, material(Shape::LowerLeft, kC));
  // Second cheek under the upper lip, then the lips.
  lips(90, 110);
  item(13, material(Shape::Full, kD));
  params.lips = MakeupLipsItem{{230, 40, 90}, 100, 1, 50};
  mask.at(25, 55)[0] = 255;  // hair in front of the eye layer
  mask.at(15, 65)[0] = 1;    // 1 is no hair
  mask.at(24, 57)[0] = 2;    // the least weight
  ASSERT_EQ(run(), 0);

  EXPECT_TRUE(untouched(25, 55));         // restored exactly
  EXPECT_TRUE(is(15, 65, kC));            // cheek over everything below it
  EXPECT_TRUE(is(26, 54, kB));            // eye layer over eyebrow and shadow
  const uint8_t *mid = image.at(20, 60);  // eyebrow over the shadow
  EXPECT_LT(mid[0], kA.b);
  const uint8_t *lip = image.at(120, 106);  // lips over the second cheek
  EXPECT_FALSE(is(120, 106, kD));
  EXPECT_GT(lip[2], kD.r);
  // Weight 1 of 128 toward the unpainted pixel: (b * 127 + 200) >> 7.
  EXPECT_EQ(image.at(24, 57)[0], (kB.b * 127 + kBack) >> 7);
}

TEST_F(MakeupEntry, SkipsAndOwnColourSwitches) {
  const char *full = material(Shape::Full, kC);
  // enable 2 and strength 0 skip; an eye shadow without image1 draws image2.
  item(2, full).enable = 2;
  item(3, full).strength = 0;
  item(6, nullptr, material(Shape::LowerLeft, kB), 0);
  // Each cheek reads its own switch: 0 recolours (to red), 1 keeps.
  MakeupItem &first = item(12, full, nullptr, 0);
  first.color[0] = 255;
  item(13, full, nullptr, 1);
  ASSERT_EQ(run(), 0);
  EXPECT_TRUE(untouched(25, 55));
  EXPECT_TRUE(is(14, 65, kB));
  EXPECT_TRUE(untouched(125, 55));
  EXPECT_FALSE(is(20, 110, kC));
  EXPECT_GT(image.at(20, 110)[2], image.at(20, 110)[0]);
  EXPECT_TRUE(is(120, 110, kC));
}

TEST_F(MakeupEntry, UnreadableOrOversizedMaterialsAreSkipped) {
  const std::string junk = dir.file("junk.png");
  zorv::test::writeFile(junk, {1, 2, 3, 4, 5});
  item(12, junk.c_str());
  item(13, material(Shape::Full, kC, ZORV_MAKEUP_MAX_MATERIAL_SIDE + 1, 2));
  item(6, "/nonexistent/shadow.png", nullptr, 0);
  const zorv::test::Bgra before = image;
  ASSERT_EQ(run(), 0);
  EXPECT_EQ(image.px, before.px);
}

TEST_F(MakeupEntry, AllOffWithAnEmptyMaskLeavesTheImage) {
  const zorv::test::Bgra before = image;
  ASSERT_EQ(run(), 0);
  EXPECT_EQ(image.px, before.px);
}

TEST_F(MakeupEntry, AwkwardRecordsRunClean) {
  // Key texts far past 36 values, missing texts, unknown modes, strengths and
  // colours out of range, all on a padded stride.
  std::string longText;
  for (int i = 0; i < 5000; ++i) longText += std::to_string(i % 40) + ",";
  const char *full = material(Shape::Full, kC);
  for (int i = 0; i < 14; ++i) {
    MakeupItem &it = item(i, full, full, i % 2);
    it.keyPoints = i % 3 == 0 ? nullptr : longText.c_str();
    it.blendMode = i % 2 ? 99 : -7;
    it.strength = 1000;
    it.color[0] = -50;
    it.color[1] = 999;
  }
  params.lips = MakeupLipsItem{{-5, 300, 20}, 500, 1, 900};
  const zorv::test::Bgra before = image;
  ASSERT_EQ(run(), 0);
  for (int y = 0; y < kH; ++y)
    for (int k = kW * 4; k < kStride; ++k) ASSERT_EQ(image.px[y * kStride + k], before.px[y * kStride + k]);
}

TEST_F(MakeupEntry, RefusedInputLeavesTheImage) {
  item(12, material(Shape::Full, kC));
  const zorv::test::Bgra before = image;
  uint8_t *img = image.data();
  const uint8_t *m = mask.data();
  EXPECT_EQ(f_QJ_MakeupFromBuffer(nullptr, kW, kH, kStride, face.data(), m, params), ERR_INVALID_PARAM);
  EXPECT_EQ(f_QJ_MakeupFromBuffer(img, kW, kH, kStride, face.data(), nullptr, params), ERR_INVALID_PARAM);
  EXPECT_EQ(f_QJ_MakeupFromBuffer(img, 0, kH, kStride, face.data(), m, params), ERR_INVALID_PARAM);
  EXPECT_EQ(f_QJ_MakeupFromBuffer(img, kW, -1, kStride, face.data(), m, params), ERR_INVALID_PARAM);
  EXPECT_EQ(f_QJ_MakeupFromBuffer(img, kW, kH, kW * 4 - 4, face.data(), m, params), ERR_INVALID_PARAM);
  EXPECT_EQ(f_QJ_MakeupFromBuffer(img, kW, kH, kStride, nullptr, m, params), ERR_INVALID_PARAM);
  EXPECT_EQ(f_QJ_MakeupFromBuffer(img, 1 << 16, 1 << 16, 1 << 18, face.data(), m, params), ERR_INVALID_PARAM);
  EXPECT_EQ(image.px, before.px);
}

}  // namespace

namespace {

TEST_F(MakeupEntry, ZeroOrWildFaceRecordsDrawNothingAndRunClean) {
  const char *full = material(Shape::Full, kC);
  for (int i = 0; i < 14; ++i) item(i, full, full, 0).keyPoints = i < 2 ? kBrowText : kSquareKeys;
  params.lips = MakeupLipsItem{{230, 40, 90}, 100, 1, 50};
  // The all-zero record stands for "no face found".
  std::fill(face.begin(), face.end(), 0);
  const zorv::test::Bgra before = image;
  ASSERT_EQ(run(), 0);
  EXPECT_EQ(image.px, before.px);
  // Landmarks at the ends of the int range.
  for (size_t k = 0; k < face.size(); ++k) face[k] = k % 3 == 0 ? 2147483647 : k % 3 == 1 ? -2147483647 - 1 : 7;
  ASSERT_EQ(run(), 0);
}

}  // namespace
