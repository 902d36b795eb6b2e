// Person masks read at the photo's size: nearest-neighbour scaling of the skin
// masks, blacking out for face search, which faces a mask holds, and refusals.
#include <gtest/gtest.h>

#include <vector>

#include "user_mask.h"

namespace {

TEST(UserMask, RefusesMasksWithoutPixelsOrWithAShortStride) {
  const unsigned char m[4] = {};
  struct Case {
    const unsigned char *mask;
    int w, h, stride;
    bool ok;
  };
  for (const Case &c :
       {Case{m, 2, 2, 2, true}, Case{m, 1, 1, 4, true}, Case{nullptr, 2, 2, 2, false}, Case{m, 0, 2, 2, false},
        Case{m, 2, -1, 2, false}, Case{m, 2, 2, 1, false}, Case{m, -2, 2, 2, false}})
    EXPECT_EQ(zorvai::UserMask::usable(c.mask, c.w, c.h, c.stride), c.ok) << c.w << "x" << c.h << " " << c.stride;
}

TEST(UserMask, HalfSizeMaskScalesPlanesByNearestNeighbour) {
  // 2 x 2 mask, one byte per pixel, stride 3 (one padding byte), for a 4 x 4 photo.
  const unsigned char mask[6] = {255, 0, 77, 128, 51, 77};
  zorvai::UserMask region(mask, 2, 2, 3, 4, 4);
  std::vector<unsigned char> plane(16, 200), second(16, 255), alone(16, 200);
  plane[0] = alone[0] = 255;
  region.scale(plane.data(), second.data());
  region.scale(alone.data());
  const std::vector<unsigned char> expected = {255, 200, 0,  0,   // 200 * 255 / 255
                                               200, 200, 0,  0,   // right half: mask 0
                                               100, 100, 40, 40,  // 200 * 128 / 255 = 100, 200 * 51 / 255 = 40
                                               100, 100, 40, 40};
  EXPECT_EQ(plane, expected);
  EXPECT_EQ(alone, expected);
  EXPECT_EQ(second, (std::vector<unsigned char>{255, 255, 0, 0, 255, 255, 0, 0, 128, 128, 51, 51, 128, 128, 51, 51}));
}

TEST(UserMask, TakesTheFirstByteOfWiderMaskPixels) {
  // 2 x 1 mask of BGRA pixels: values 10 and 250 in their first bytes.
  const unsigned char mask[8] = {10, 255, 255, 255, 250, 0, 0, 0};
  zorvai::UserMask region(mask, 2, 1, 8, 4, 2);
  EXPECT_EQ(region.at(0, 0), 10);
  EXPECT_EQ(region.at(1, 1), 10);
  EXPECT_EQ(region.at(2, 0), 250);
  EXPECT_EQ(region.at(3, 1), 250);
}

TEST(UserMask, BlackOutClearsColourUpToTheLimitAndKeepsAlpha) {
  const unsigned char mask[2] = {249, 250};
  zorvai::UserMask region(mask, 2, 1, 2, 2, 1);
  std::vector<unsigned char> image = {9, 8, 7, 6, 5, 4, 3, 2, 0xEE, 0xEE};  // stride 10: padding kept
  region.blackOut(image.data(), 10, 249);
  EXPECT_EQ(image, (std::vector<unsigned char>{0, 0, 0, 6, 5, 4, 3, 2, 0xEE, 0xEE}));
}

TEST(UserMask, SelectsFacesWhoseEyesAndNoseLieInTheMask) {
  // 10 x 10 photo, mask 255 on the left half (x < 5), 127 on the right.
  std::vector<unsigned char> mask(100, 127);
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 5; ++x) mask[y * 10 + x] = 255;
  zorvai::UserMask region(mask.data(), 10, 10, 10, 10, 10);

  std::vector<int> faces(1 + 205 * 4, 0);
  faces[0] = 4;
  auto place = [&](int k, int eyeX, int noseX) {
    int *f = zorvai::faceRecord(faces.data(), k);
    f[0] = 1;  // not an empty record
    f[2 * 95] = eyeX, f[2 * 95 + 1] = 3;
    f[2 * 96] = eyeX + 1, f[2 * 96 + 1] = 3;
    f[2 * 98] = noseX, f[2 * 98 + 1] = 5;
  };
  place(0, 1, 2);   // left person
  place(1, 6, 7);   // right person
  place(2, 3, 5);   // nose just outside the left half
  place(3, -1, 2);  // an eye outside the photo
  const std::vector<int *> inside = zorvai::selectFaces(faces.data(), &region);
  ASSERT_EQ(inside.size(), 1u);
  EXPECT_EQ(inside[0], zorvai::faceRecord(faces.data(), 0));
  EXPECT_EQ(zorvai::selectFaces(faces.data(), nullptr).size(), 4u);
}

TEST(UserMask, SkipsEmptyRecordsAndLimitsTheCount) {
  std::vector<int> faces(1 + 205 * 100, 0);
  faces[0] = 3;
  zorvai::faceRecord(faces.data(), 1)[204] = 7;
  EXPECT_EQ(zorvai::selectFaces(faces.data(), nullptr).size(), 1u);
  faces[0] = 1000;
  EXPECT_EQ(zorvai::faceCount(faces.data()), 100);
  faces[0] = -3;
  EXPECT_TRUE(zorvai::selectFaces(faces.data(), nullptr).empty());
}

}  // namespace
