// Letterbox padding and its inverse: hand-derived vectors on small images,
// the geometry on the sizes the factory uses, and the refused inputs.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "ZorvBase.h"
#include "padding/letterbox.h"
#include "test_util.h"

using namespace zorv::factory;

namespace {

// Blue = 10 x + 40 y, green = 255 - blue, red = 7.
zorv::test::Bgra ramp(int w, int h, uint8_t alpha) {
  zorv::test::Bgra img(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const int b = 10 * x + 40 * y;
      img.set(x, y, static_cast<uint8_t>(b), static_cast<uint8_t>(255 - b), 7, alpha);
    }
  return img;
}

std::vector<int> channel(const zorv::test::Bgra &img, int c) {
  std::vector<int> out;
  for (int y = 0; y < img.h; ++y)
    for (int x = 0; x < img.w; ++x) out.push_back(img.at(x, y)[c]);
  return out;
}

TEST(Letterbox, FitOnFactorySizes) {
  struct Case {
    int iw, ih, mw, mh;
    bool wide;
    int fitted, offset;
  };
  // clang-format off
  const Case cases[] = {
      {1000, 500, 512, 512, true, 256, 128},   // the even-skin-tone photo
      {3000, 2000, 512, 768, true, 341, 213},  // a photo on the skin model
      {340, 340, 256, 256, false, 256, 0},     // spot patch: plain scaling
      {512, 512, 384, 192, false, 192, 96},    // a patch on the eyelid model
      {384, 192, 384, 384, true, 192, 96},
      {500, 1000, 320, 320, false, 160, 80},
  };
  // clang-format on
  for (const Case &c : cases) {
    LetterboxFit fit;
    ASSERT_TRUE(letterboxFit(c.iw, c.ih, c.mw, c.mh, &fit)) << c.iw << "x" << c.ih;
    EXPECT_EQ(fit.wide, c.wide) << c.iw << "x" << c.ih;
    EXPECT_EQ(fit.fitted, c.fitted) << c.iw << "x" << c.ih;
    EXPECT_EQ(fit.offset, c.offset) << c.iw << "x" << c.ih;
  }
  LetterboxFit fit;
  EXPECT_FALSE(letterboxFit(2000, 2, 512, 512, &fit));  // fitted height 0
  EXPECT_FALSE(letterboxFit(2, 3000, 512, 512, &fit));  // fitted width 0
  EXPECT_FALSE(letterboxFit(1, 8, 512, 512, &fit));
  EXPECT_FALSE(letterboxFit(8, 8, 512, 1, &fit));
}

// 5 x 3 into 4 x 4: wide, fitted height 2, top 1. Rows sample
// y = (i - 1) * 3 / 2 = -1.5, 0, 1.5, 3, clamped to 0..1; columns
// x = j * 5 / 4 = 0, 1.25, 2.5, 3.75, clamped to 0..3 (weights 0, 512, 1024,
// 0). Blue at x = 1.25 on row 0: (10 * 1536 + 20 * 512) / 2048 = 12.5,
// truncated to 12; green there (245 * 1536 + 235 * 512) / 2048 = 242.5.
TEST(Letterbox, PadWide) {
  const zorv::test::Bgra src = ramp(5, 3, 255);
  zorv::test::Bgra dst(4, 4);
  dst.fill(1, 2, 3, 77);
  ASSERT_EQ(letterboxPad(src.data(), 5, 3, src.stride, dst.data(), 4, 4, 16), 0);
  EXPECT_EQ(channel(dst, 0), (std::vector<int>{0, 12, 25, 30, 0, 12, 25, 30, 40, 52, 65, 70, 40, 52, 65, 70}));
  EXPECT_EQ(channel(dst, 1),
            (std::vector<int>{255, 242, 230, 225, 255, 242, 230, 225, 215, 202, 190, 185, 215, 202, 190, 185}));
  EXPECT_EQ(channel(dst, 2), std::vector<int>(16, 7));
  EXPECT_EQ(channel(dst, 3), std::vector<int>(16, 77));  // alpha as it was
}

// 3 x 5 into 4 x 4: tall, fitted width 2, left 1. Columns sample
// x = (j - 1) * 3 / 2 clamped to 0..1 (0, 0, 1, 1); rows y = i * 5 / 4 =
// 0, 1.25, 2.5, 3.75 clamped to 0..3. Blue at (0, 1.25): (40 * 1536 + 80 * 512)
// / 2048 = 50.
TEST(Letterbox, PadTall) {
  const zorv::test::Bgra src = ramp(3, 5, 255);
  zorv::test::Bgra dst(4, 4);
  ASSERT_EQ(letterboxPad(src.data(), 3, 5, src.stride, dst.data(), 4, 4, 16), 0);
  EXPECT_EQ(channel(dst, 0), (std::vector<int>{0, 0, 10, 10, 50, 50, 60, 60, 100, 100, 110, 110, 120, 120, 130, 130}));
}

// The 4 x 4 ramp back onto 5 x 3: wide, fitted 2, top 1, so the image is
// rows 1..2 of the model. Rows sample y = 2 i / 3 + 1 = 1, 1.6666667 (weight
// 1365), 2.33 (past row 2: row 2 itself); columns x = 4 j / 5 = 0, 0.8
// (weight 1638), 1.6 (1228), 2.4 (819), 3.2 (past column 3: column 3).
// Blue at (0.8, 1): (40 * 410 + 50 * 1638) / 2048 = 47.998; at (2.4, 2):
// (100 * 1229 + 110 * 819) / 2048 = 103.99.
TEST(Letterbox, UnpadWide) {
  const zorv::test::Bgra model = ramp(4, 4, 0);
  zorv::test::Bgra img(5, 3);
  img.fill(1, 2, 3, 9);
  ASSERT_EQ(letterboxUnpad(img.data(), 5, 3, img.stride, model.data(), 4, 4, 16), 0);
  EXPECT_EQ(channel(img, 0), (std::vector<int>{40, 47, 55, 63, 70, 66, 74, 82, 90, 96, 80, 87, 95, 103, 110}));
  EXPECT_EQ(channel(img, 2), std::vector<int>(15, 7));
  EXPECT_EQ(channel(img, 3), std::vector<int>(15, 9));  // alpha as it was
}

// The 4 x 4 ramp back onto 3 x 5: tall, fitted 2, left 1, so the image is
// columns 1..2. Rows sample y = 4 i / 5 = 0, 0.8, 1.6, 2.4, 3.2 (row 3);
// columns x = 2 j / 3 + 1 = 1, 1.6666667, 2.33 (column 2).
TEST(Letterbox, UnpadTall) {
  const zorv::test::Bgra model = ramp(4, 4, 0);
  zorv::test::Bgra img(3, 5);
  img.fill(1, 2, 3, 9);
  ASSERT_EQ(letterboxUnpad(img.data(), 3, 5, img.stride, model.data(), 4, 4, 16), 0);
  EXPECT_EQ(channel(img, 0), (std::vector<int>{10, 16, 20, 41, 48, 51, 73, 80, 83, 105, 112, 115, 130, 136, 140}));
}

TEST(Letterbox, EqualSizesCopy) {
  const zorv::test::Bgra a = ramp(3, 2, 40);
  zorv::test::Bgra b(3, 2);
  ASSERT_EQ(letterboxPad(a.data(), 3, 2, 12, b.data(), 3, 2, 12), 0);
  EXPECT_EQ(b.px, a.px);
  zorv::test::Bgra c(3, 2);
  ASSERT_EQ(letterboxUnpad(c.data(), 3, 2, 12, a.data(), 3, 2, 12), 0);
  EXPECT_EQ(c.px, a.px);
  // A padded source stride: rows copied, the gap not.
  zorv::test::Bgra padded(3, 2, 16);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) std::copy_n(a.at(x, y), 4, padded.at(x, y));
  zorv::test::Bgra d(3, 2);
  ASSERT_EQ(letterboxPad(padded.data(), 3, 2, 16, d.data(), 3, 2, 12), 0);
  EXPECT_EQ(d.px, a.px);
}

// A 512 x 512 patch on the 384 x 192 eyelid model: the side bands repeat
// source column 0 (columns 0..95) and column 510 (288..383); column 511 is
// never read, as the samples stop at 510.
TEST(Letterbox, BandsRepeatTheClampedEdge) {
  zorv::test::Bgra src(512, 512);
  src.fill(100, 100, 100);
  for (int y = 0; y < 512; ++y) {
    src.at(0, y)[0] = 11;
    src.at(510, y)[0] = 22;
    src.at(511, y)[0] = 33;
  }
  zorv::test::Bgra dst(384, 192);
  ASSERT_EQ(letterboxPad(src.data(), 512, 512, src.stride, dst.data(), 384, 192, 384 * 4), 0);
  for (int i = 0; i < 192; ++i) {
    for (int j = 0; j < 384; ++j) {
      const int b = dst.at(j, i)[0];
      if (j < 96) {
        ASSERT_EQ(b, 11) << j << "," << i;
      } else if (j >= 288) {
        ASSERT_EQ(b, 22) << j << "," << i;
      } else {
        ASSERT_GE(b, 11);
        ASSERT_LE(b, 100);
      }
    }
  }
}

// On the factory's sizes, with padding on each side of the image in turn: a
// model buffer that holds one colour where the image lies and white in the
// padding gives that colour everywhere, the last rows and columns included;
// alpha is the image's own.
TEST(Letterbox, InverseNeverTakesThePadding) {
  struct Case {
    int iw, ih, mw, mh;
  };
  // clang-format off
  const Case cases[] = {
      {1000, 500, 512, 512},   // bands above and below
      {500, 1000, 320, 320},   // bands left and right
      {340, 340, 256, 256},    // plain scaling
      {3000, 2000, 512, 768},  // a landscape photo on the skin model
      {2000, 3200, 512, 768},  // a portrait photo on the skin model
      {384, 192, 384, 384},
      {1001, 17, 64, 64},      // content one row high
  };
  // clang-format on
  for (const Case &c : cases) {
    LetterboxFit fit;
    ASSERT_TRUE(letterboxFit(c.iw, c.ih, c.mw, c.mh, &fit));
    zorv::test::Bgra model(c.mw, c.mh);
    model.fill(255, 255, 255, 255);
    for (int y = 0; y < c.mh; ++y)
      for (int x = 0; x < c.mw; ++x) {
        const int along = fit.wide ? y : x;
        if (along >= fit.offset && along < fit.offset + fit.fitted) model.set(x, y, 50, 60, 70, 0);
      }
    zorv::test::Bgra img(c.iw, c.ih);
    img.fill(1, 2, 3, 9);
    ASSERT_EQ(letterboxUnpad(img.data(), c.iw, c.ih, img.stride, model.data(), c.mw, c.mh, c.mw * 4), 0);
    int wrong = 0;
    for (int y = 0; y < c.ih; ++y)
      for (int x = 0; x < c.iw; ++x) {
        const uint8_t *p = img.at(x, y);
        wrong += !(p[0] == 50 && p[1] == 60 && p[2] == 70 && p[3] == 9);
      }
    EXPECT_EQ(wrong, 0) << c.iw << "x" << c.ih;
  }
}

// The padding reads no byte beyond the last pixel of the last row, even with
// a stride longer than the row.
TEST(Letterbox, PadReadsInsideTheSource) {
  const int sw = 1000, sh = 500, stride = sw * 4 + 12;
  std::vector<uint8_t> src(static_cast<size_t>(sh - 1) * stride + sw * 4, 90);
  std::vector<uint8_t> dst(512 * 512 * 4, 0);
  ASSERT_EQ(letterboxPad(src.data(), sw, sh, stride, dst.data(), 512, 512, 512 * 4), 0);
  for (size_t k = 0; k < dst.size(); k += 4) ASSERT_EQ(dst[k], 90);
}

TEST(Letterbox, RefusedInputsWriteNothing) {
  struct Case {
    const char *what;
    int iw, ih, istride, mw, mh, mstride;
  };
  // clang-format off
  const Case cases[] = {
      {"zero width", 0, 4, 0, 8, 8, 32},
      {"negative height", 4, -4, 16, 8, 8, 32},
      {"one-pixel side", 1, 6, 4, 8, 8, 32},
      {"one-pixel model side", 6, 6, 24, 8, 1, 32},
      {"short image stride", 6, 4, 20, 8, 8, 32},
      {"model stride", 6, 4, 24, 8, 8, 36},
      {"fitted side 0", 40, 2, 160, 8, 8, 32},
      {"fitted side 0, tall", 2, 40, 8, 8, 8, 32},
  };
  // clang-format on
  std::vector<uint8_t> img(40 * 40 * 4, 5), model(8 * 8 * 4 + 64, 6);
  for (const Case &c : cases) {
    EXPECT_EQ(letterboxPad(img.data(), c.iw, c.ih, c.istride, model.data(), c.mw, c.mh, c.mstride), ERR_INVALID_PARAM)
        << c.what;
    EXPECT_EQ(letterboxUnpad(img.data(), c.iw, c.ih, c.istride, model.data(), c.mw, c.mh, c.mstride), ERR_INVALID_PARAM)
        << c.what;
  }
  EXPECT_EQ(img, std::vector<uint8_t>(img.size(), 5));
  EXPECT_EQ(model, std::vector<uint8_t>(model.size(), 6));
  // The inverse writes packed rows: a longer image stride is refused too.
  EXPECT_EQ(letterboxUnpad(img.data(), 6, 4, 28, model.data(), 8, 8, 32), ERR_INVALID_PARAM);
  EXPECT_EQ(letterboxPad(nullptr, 6, 4, 24, model.data(), 8, 8, 32), ERR_INVALID_PARAM);
  EXPECT_EQ(letterboxUnpad(img.data(), 6, 4, 24, nullptr, 8, 8, 32), ERR_INVALID_PARAM);
}

}  // namespace
