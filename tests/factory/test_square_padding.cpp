// Square padding and its inverse.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "padding/square_padding.h"
#include "test_util.h"

using namespace zorv::factory;

namespace {

using zorv::test::Bgra;

// Blue of each pixel of row y of a square of side n.
std::vector<int> blueRow(const std::vector<uint8_t> &sq, int n, int y) {
  std::vector<int> out;
  for (int x = 0; x < n; ++x) out.push_back(sq[(size_t(y) * n + x) * 4]);
  return out;
}

// 3 x 2 source: row 0 blue 0, 100, 200; row 1 blue 40; green = 255 - blue; red 10.
Bgra wideSource(int stride = 0) {
  Bgra s(3, 2, stride);
  const int blue[2][3] = {{0, 100, 200}, {40, 40, 40}};
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) s.set(x, y, blue[y][x], 255 - blue[y][x], 10, 7);
  return s;
}

TEST(SquarePadding, WideSourceFitsCentredWithNearestBands) {
  // f = 2, top = 1; rows sample y = i - 1, columns x = 0, 0.75, 1.5, 2.25.
  const Bgra s = wideSource(20);
  std::vector<uint8_t> sq(4 * 4 * 4, 0);
  squarePad(s.data(), 3, 2, s.stride, sq.data(), 4);
  EXPECT_EQ(blueRow(sq, 4, 0), (std::vector<int>{0, 0, 100, 200}));   // y = -1: nearest
  EXPECT_EQ(blueRow(sq, 4, 1), (std::vector<int>{0, 75, 150, 200}));  // 2.25 > 2: nearest
  EXPECT_EQ(blueRow(sq, 4, 2), (std::vector<int>{40, 40, 40, 40}));   // y = 1 = last row: bilinear
  EXPECT_EQ(blueRow(sq, 4, 3), (std::vector<int>{40, 40, 40, 40}));   // y = 2: nearest
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) {
      const uint8_t *p = &sq[(size_t(y) * 4 + x) * 4];
      EXPECT_EQ(p[0] + p[1], 255);
      EXPECT_EQ(p[2], 10);
      EXPECT_EQ(p[3], 255);
    }
}

TEST(SquarePadding, TallSourceIsTheTransposedCase) {
  const Bgra wide = wideSource();
  Bgra tall(2, 3);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 2; ++x) tall.set(x, y, wide.at(y, x)[0], wide.at(y, x)[1], 10);
  std::vector<uint8_t> a(64), b(64);
  squarePad(wide.data(), 3, 2, wide.stride, a.data(), 4);
  squarePad(tall.data(), 2, 3, tall.stride, b.data(), 4);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x)
      for (int c = 0; c < 4; ++c) EXPECT_EQ(b[(y * 4 + x) * 4 + c], a[(x * 4 + y) * 4 + c]) << x << "," << y;
}

TEST(SquarePadding, RePaddingSamplesWherePaddingPutThePixels) {
  // Back from the square: rows y = i + 1, columns x = 0, 1.333, 2.667.
  const Bgra s = wideSource();
  std::vector<uint8_t> sq(64);
  squarePad(s.data(), 3, 2, s.stride, sq.data(), 4);
  Bgra img(3, 2, 16, 0xEE);
  img.fill(1, 2, 3, 9);
  squareRePad(img.data(), 3, 2, img.stride, sq.data(), 4);
  const int want[2][3] = {{0, 99, 183}, {40, 40, 40}};
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) {
      EXPECT_EQ(img.at(x, y)[0], want[y][x]) << x << "," << y;
      EXPECT_EQ(img.at(x, y)[3], 9);  // bilinear samples keep the image's alpha
    }
  for (int y = 0; y < 2; ++y)
    for (int k = 12; k < 16; ++k) EXPECT_EQ(img.px[y * 16 + k], 0xEE);  // stride padding untouched
}

TEST(SquarePadding, RePaddingBeyondTheSquareTakesTheNearestPixelWithAlpha255) {
  // 5 x 2 on n = 4: columns sample j x 0.8, the last at 3.2 > 3.
  std::vector<uint8_t> sq(64);
  for (int i = 0; i < 16; ++i) sq[i * 4] = static_cast<uint8_t>(10 * (i % 4) + 100 * (i / 4));
  Bgra img(5, 2);
  img.fill(0, 0, 0, 9);
  squareRePad(img.data(), 5, 2, img.stride, sq.data(), 4);
  // f = 1, top = 1: the rows sample y = 1.0 and 1.5.
  EXPECT_EQ(img.at(4, 0)[0], 130);  // nearest square pixel (3, 1)
  EXPECT_EQ(img.at(4, 0)[3], 255);
  EXPECT_EQ(img.at(0, 0)[0], 100);
  EXPECT_EQ(img.at(0, 0)[3], 9);
}

// The mapping back with the square's rows interpolated once and the image's
// rows in bands gives the bytes of the four-tap form, alpha and row padding
// included: wide and tall images larger than the square (split over
// threads), smaller ones, odd sizes and a thin one.
TEST(SquarePadding, RePaddingByRowsGivesTheBytesOfTheFourTapForm) {
  struct Case {
    int w, h, n;
  };
  const Case cases[] = {{1200, 700, 384}, {500, 1300, 256}, {37, 23, 16},
                        {1000, 3, 64},    {100, 60, 384},   {385, 384, 384}};
  uint32_t seed = 7;
  auto next = [&] { return static_cast<uint8_t>((seed = seed * 1664525u + 1013904223u) >> 24); };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + " on " + std::to_string(c.n));
    std::vector<uint8_t> sq(static_cast<size_t>(c.n) * c.n * 4);
    for (uint8_t &v : sq) v = next();
    Bgra img(c.w, c.h, c.w * 4 + 12);
    for (uint8_t &v : img.px) v = next();
    Bgra ref = img;
    squareRePad(img.data(), c.w, c.h, img.stride, sq.data(), c.n);
    squareRePadReference(ref.data(), c.w, c.h, ref.stride, sq.data(), c.n);
    EXPECT_EQ(img.px, ref.px);
  }
}

TEST(SquarePadding, SameSizeCopiesRowsOfWidthTimesFour) {
  Bgra s(4, 4, 24, 0xAB);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) s.set(x, y, x, y, x + y, 3);
  std::vector<uint8_t> sq(64, 0);
  squarePad(s.data(), 4, 4, s.stride, sq.data(), 4);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x)
      for (int c = 0; c < 4; ++c) EXPECT_EQ(sq[(y * 4 + x) * 4 + c], s.at(x, y)[c]);
  Bgra back(4, 4, 24, 0x11);
  squareRePad(back.data(), 4, 4, back.stride, sq.data(), 4);
  for (int y = 0; y < 4; ++y)
    for (int k = 0; k < 24; ++k) EXPECT_EQ(back.px[y * 24 + k], k < 16 ? s.px[y * 24 + k] : 0x11);
}

TEST(SquarePadding, InsideLastCellSamplingTakesTheNearestPixelBeyondWidthMinusTwo) {
  // Column 1.5 lies beyond sw - 2 = 1: nearest (column 1) instead of the mean of columns 1 and 2.
  const Bgra s = wideSource();
  std::vector<uint8_t> sq(64);
  squarePad(s.data(), 3, 2, s.stride, sq.data(), 4, SquareSampling::InsideLastCell);
  EXPECT_EQ(blueRow(sq, 4, 1), (std::vector<int>{0, 75, 100, 200}));
  EXPECT_EQ(blueRow(sq, 4, 2), (std::vector<int>{40, 40, 40, 40}));  // y = 1 > sh - 2: nearest row
}

TEST(SquarePadding, DegenerateArgumentsLeaveTheDestinationUntouched) {
  Bgra s(3, 2);
  std::vector<uint8_t> sq(64, 0x5A);
  squarePad(s.data(), 0, 2, s.stride, sq.data(), 4);
  squarePad(s.data(), 3, 2, 8, sq.data(), 4);  // stride below width x 4
  squarePad(nullptr, 3, 2, s.stride, sq.data(), 4);
  squarePad(s.data(), 3, 2, s.stride, sq.data(), 0);
  for (uint8_t v : sq) EXPECT_EQ(v, 0x5A);
  Bgra img(3, 2, 0, 0x33);
  squareRePad(img.data(), 3, 0, img.stride, sq.data(), 4);
  squareRePad(img.data(), 3, 2, img.stride, nullptr, 4);
  for (uint8_t v : img.px) EXPECT_EQ(v, 0x33);
}

TEST(SquarePadding, VeryThinSourceFitsAtLeastOneRow) {
  // 100 x 1 on n = 4: the fitted height 4 / 100 would be 0; one row is kept.
  Bgra s(100, 1);
  s.fill(50, 60, 70);
  std::vector<uint8_t> sq(64, 0);
  squarePad(s.data(), 100, 1, s.stride, sq.data(), 4);
  for (int i = 0; i < 16; ++i) {
    EXPECT_EQ(sq[i * 4], 50);
    EXPECT_EQ(sq[i * 4 + 2], 70);
  }
}

}  // namespace
