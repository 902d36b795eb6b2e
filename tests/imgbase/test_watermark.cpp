#include <gtest/gtest.h>

#include "test_util.h"
#include "drawing.h"

#include <set>

namespace {

uint8_t logo(int col, int row) { return zorv::kLogo[row * zorv::kLogoWidth + col]; }

TEST(Logo, FramedWordOnThreeGreys) {
  std::set<int> values;
  int ink = 0;
  for (int y = 0; y < zorv::kLogoHeight; ++y)
    for (int x = 0; x < zorv::kLogoWidth; ++x) {
      const int v = logo(x, y);
      values.insert(v);
      const bool frame = x == 0 || y == 0 || x == zorv::kLogoWidth - 1 || y == zorv::kLogoHeight - 1;
      if (frame) {
        EXPECT_EQ(v, 160) << x << "," << y;
      }
      if (v == 240) {
        ++ink;
        // The lettering keeps a margin inside the frame.
        EXPECT_TRUE(x >= 4 && x < 92 && y >= 5 && y < 27) << x << "," << y;
      }
    }
  EXPECT_EQ(values, (std::set<int>{48, 160, 240}));
  EXPECT_GT(ink, 300);
}

// Stamps an image filled with a colour no logo pixel has and returns the
// bounding box of the changed pixels (left, top, right, bottom; inclusive),
// checking that alpha never changes and changed pixels are grey.
struct Box {
  int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;
};
Box stamp(zorv::test::Bgra &img) {
  img.fill(1, 2, 3, 99);
  f_QJ_ImgBase_WaterMark(img.data(), img.w, img.h, img.stride);
  Box b;
  for (int y = 0; y < img.h; ++y)
    for (int x = 0; x < img.w; ++x) {
      const uint8_t *p = img.at(x, y);
      EXPECT_EQ(p[3], 99);
      if (p[0] == 1 && p[1] == 2 && p[2] == 3) continue;
      EXPECT_TRUE(p[0] == p[1] && p[1] == p[2]) << x << "," << y;
      b.left = std::min(b.left, x);
      b.top = std::min(b.top, y);
      b.right = std::max(b.right, x);
      b.bottom = std::max(b.bottom, y);
    }
  return b;
}

TEST(WaterMark, SizeAndPlaceFollowTheWidth) {
  struct Case {
    int w, h, logoW, logoH;
  } cases[] = {{1000, 100, 192, 64}, {300, 40, 57, 19}, {150, 20, 19, 6}, {199, 20, 19, 6}};
  for (const Case &c : cases) {
    zorv::test::Bgra img(c.w, c.h, c.w * 4 + 4);
    const Box b = stamp(img);
    EXPECT_EQ(b.right, c.w - 11) << c.w;
    EXPECT_EQ(b.bottom, c.h - 6) << c.w;
    EXPECT_EQ(b.right - b.left + 1, c.logoW) << c.w;
    EXPECT_EQ(b.bottom - b.top + 1, c.logoH) << c.w;
    for (int k = c.w * 4; k < img.stride; ++k) EXPECT_EQ(img.px[static_cast<size_t>(c.h - 6) * img.stride + k], 0xCD);
  }
  zorv::test::Bgra narrow(99, 30);
  EXPECT_EQ(stamp(narrow).right, -1);
}

TEST(WaterMark, NearestSamples) {
  // At 1000 pixels the logo is the bitmap doubled in both directions.
  zorv::test::Bgra img(1000, 80);
  stamp(img);
  for (int i = 0; i < 64; ++i)
    for (int k = 0; k < 192; ++k) ASSERT_EQ(img.at(798 + k, 11 + i)[0], logo(k / 2, i / 2)) << k << "," << i;
  // At 300 pixels (57 x 19): first and last samples.
  zorv::test::Bgra small(300, 40);
  stamp(small);
  EXPECT_EQ(small.at(233, 16)[1], logo(0, 0));
  EXPECT_EQ(small.at(289, 34)[1], logo(94, 30));  // 96 * 56 / 57 = 94, 32 * 18 / 19 = 30
}

TEST(WaterMark, ShortImagesShowTheLowerPartOfTheLogo) {
  zorv::test::Bgra img(1000, 40);
  const Box b = stamp(img);
  EXPECT_EQ(b.top, 0);
  EXPECT_EQ(b.bottom, 34);
  // Image row 0 holds logo row 29 of 64, that is bitmap row 14.
  for (int k = 0; k < 192; ++k) ASSERT_EQ(img.at(798 + k, 0)[2], logo(k / 2, 14)) << k;
  zorv::test::Bgra tiny(1000, 5);
  EXPECT_EQ(stamp(tiny).right, -1);
}

}  // namespace
