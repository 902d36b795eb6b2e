/*
 * Checks the drawing primitives by painting on a small black image and comparing the result with a
 * picture made of '#' and '.'. A test passes a lambda to the draw helper, which builds a fresh
 * canvas, runs the lambda and turns the pixels into text; on the way it also checks colour, alpha
 * and row padding. Expected pictures are written by hand, taken from another primitive that must
 * agree, or computed with the point-in-polygon test. The last test works on the raw bytes instead,
 * because there nothing at all may change.
 */
#include <gtest/gtest.h>

#include "test_util.h"
#include "drawing.h"

#include <functional>
#include <random>
#include <string>
#include <vector>

namespace {

// Colour used by every test: R = 300 stores its low byte 44.
constexpr int kR = 300, kG = 20, kB = 10;

// A black image with alpha 77 and padded rows.
zorv::test::Bgra canvas(int w, int h) {
  // Eight spare bytes per row hold 0xCD, so a write past the last column lands in padding and
  // shows up in the mask instead of corrupting the next row unseen.
  zorv::test::Bgra img(w, h, w * 4 + 8, 0xCD);
  img.fill(0, 0, 0, 77);
  return img;
}

// The painted pixels as rows of '#' and '.', one '\n' after each row. Fails
// the test when a pixel has another colour, an alpha changed or padding was
// written.
std::string mask(const zorv::test::Bgra &img) {
  std::string out;
  for (int y = 0; y < img.h; ++y) {
    for (int x = 0; x < img.w; ++x) {
      const uint8_t *p = img.at(x, y);
      // Pixels are stored blue, green, red, while the drawing calls take red first. The exact
      // match also rejects blended edge pixels: a pixel is either fully painted or untouched.
      const bool painted = p[0] == kB && p[1] == kG && p[2] == (kR & 255);
      const bool blank = p[0] == 0 && p[1] == 0 && p[2] == 0;
      EXPECT_TRUE(painted || blank) << x << "," << y;
      EXPECT_EQ(p[3], 77) << x << "," << y;
      out += painted ? '#' : '.';
    }
    for (int k = img.w * 4; k < img.stride; ++k) EXPECT_EQ(img.px[static_cast<size_t>(y) * img.stride + k], 0xCD);
    out += '\n';
  }
  return out;
}

// Builds the same layout as the mask, one newline after each line, so the two strings can be
// compared directly. A line of the wrong length makes the comparison fail.
std::string rows(std::initializer_list<const char *> lines) {
  std::string out;
  for (const char *l : lines) out.append(l).append("\n");
  return out;
}

using Draw = std::function<void(zorv::test::Bgra &)>;

// Several calls inside one lambda paint onto the same canvas, so the result is their union. An
// empty lambda yields the blank picture for that size.
std::string draw(int w, int h, const Draw &f) {
  zorv::test::Bgra img = canvas(w, h);
  f(img);
  return mask(img);
}

const std::string kEmpty7x7 = rows({".......", ".......", ".......", ".......", ".......", ".......", "......."});

// A disc covers offsets with dx^2 + dy^2 < r^2, strictly. For radius 4, (3, 2) gives 13 and is
// painted, while (3, 3) gives 18 and (4, 0) gives 16, so both stay blank. Points, filled circle
// and brush must agree on this shape.
TEST(Drawing, Discs) {
  const int centre[2] = {4, 4};
  const std::string disc4 = rows({".........", "..#####..", ".#######.", ".#######.", ".#######.", ".#######.",
                                  ".#######.", "..#####..", "........."});
  EXPECT_EQ(draw(9, 9,
                 [&](zorv::test::Bgra &i) {
                   f_QJ_ImgBase_ImgDrawPoints(i.data(), i.w, i.h, i.stride, centre, 1, kR, kG, kB, 4);
                 }),
            disc4);
  EXPECT_EQ(draw(9, 9,
                 [](zorv::test::Bgra &i) {
                   f_QJ_ImgBase_ImgDrawFillCircle(i.data(), i.w, i.h, i.stride, 4, 4, 4, kR, kG, kB);
                 }),
            disc4);
  EXPECT_EQ(draw(9, 9, [](zorv::test::Bgra &i) { setpixel(i.data(), i.w, i.h, i.stride, 4, 4, kR, kG, kB, 4); }),
            disc4);

  // Radius 3: the square of offsets -2..2; radius 1: the centre; radius 0: nothing.
  const int pts[6] = {3, 3, -5, 3, 6, 0};
  // Only the first two points are used. The second, at column -5, reaches no further right than
  // column -3 and leaves no trace; the third joins in the calls with a count of 3.
  EXPECT_EQ(draw(7, 7,
                 [&](zorv::test::Bgra &i) {
                   f_QJ_ImgBase_ImgDrawPoints(i.data(), i.w, i.h, i.stride, pts, 2, kR, kG, kB, 3);
                 }),
            rows({".......", ".#####.", ".#####.", ".#####.", ".#####.", ".#####.", "......."}));
  EXPECT_EQ(draw(7, 7,
                 [&](zorv::test::Bgra &i) {
                   f_QJ_ImgBase_ImgDrawPoints(i.data(), i.w, i.h, i.stride, pts, 3, kR, kG, kB, 1);
                 }),
            rows({"......#", ".......", ".......", "...#...", ".......", ".......", "......."}));
  EXPECT_EQ(draw(7, 7,
                 [&](zorv::test::Bgra &i) {
                   f_QJ_ImgBase_ImgDrawPoints(i.data(), i.w, i.h, i.stride, pts, 3, kR, kG, kB, 0);
                 }),
            kEmpty7x7);
}

TEST(Drawing, DiscsClipWithoutShifting) {
  // Centred on column 1 and on the last column: cut by the edge, not moved.
  EXPECT_EQ(draw(6, 7,
                 [](zorv::test::Bgra &i) {
                   f_QJ_ImgBase_ImgDrawFillCircle(i.data(), i.w, i.h, i.stride, 1, 3, 3, kR, kG, kB);
                 }),
            rows({"......", "####..", "####..", "####..", "####..", "####..", "......"}));
  EXPECT_EQ(draw(6, 7,
                 [](zorv::test::Bgra &i) {
                   f_QJ_ImgBase_ImgDrawFillCircle(i.data(), i.w, i.h, i.stride, 5, 6, 3, kR, kG, kB);
                 }),
            rows({"......", "......", "......", "......", "...###", "...###", "...###"}));
  // A brush stroke outside the image paints nothing.
  EXPECT_EQ(draw(7, 7, [](zorv::test::Bgra &i) { setpixel(i.data(), i.w, i.h, i.stride, -5, 3, kR, kG, kB, 1); }),
            kEmpty7x7);
}

TEST(Drawing, Rings) {
  // Thickness equal to the radius leaves only the centre pixel.
  const int pt[2] = {3, 3};
  EXPECT_EQ(draw(7, 7,
                 [&](zorv::test::Bgra &i) {
                   f_QJ_ImgBase_ImgDrawHollowPoints(i.data(), i.w, i.h, i.stride, pt, 1, kR, kG, kB, 3, 3);
                 }),
            rows({".......", ".#####.", ".#####.", ".##.##.", ".#####.", ".#####.", "......."}));
  // 9 < dx^2 + dy^2 < 16.
  const std::string ring = rows({".........", "..##.##..", ".#.....#.", ".#.....#.", ".........", ".#.....#.",
                                 ".#.....#.", "..##.##..", "........."});
  const int c4[2] = {4, 4};
  // Thickness comes before the radius in this call, but after the colour as the last argument in
  // the circle call below. The gaps on the axes are expected: offset (3, 0) gives exactly 9, which
  // the strict lower bound leaves out.
  EXPECT_EQ(draw(9, 9,
                 [&](zorv::test::Bgra &i) {
                   f_QJ_ImgBase_ImgDrawHollowPoints(i.data(), i.w, i.h, i.stride, c4, 1, kR, kG, kB, 1, 4);
                 }),
            ring);
  EXPECT_EQ(draw(9, 9,
                 [](zorv::test::Bgra &i) {
                   f_QJ_ImgBase_ImgDrawCircle(i.data(), i.w, i.h, i.stride, 4, 4, 4, kR, kG, kB, 1);
                 }),
            ring);
  // With no thickness the inner and outer radius coincide and no pixel lies strictly between them.
  EXPECT_EQ(draw(9, 9,
                 [](zorv::test::Bgra &i) {
                   f_QJ_ImgBase_ImgDrawCircle(i.data(), i.w, i.h, i.stride, 4, 4, 4, kR, kG, kB, 0);
                 }),
            draw(9, 9, [](zorv::test::Bgra &) {}));
  EXPECT_EQ(draw(9, 9,
                 [&](zorv::test::Bgra &i) {
                   // A thickness greater than the radius draws nothing.
                   f_QJ_ImgBase_ImgDrawHollowPoints(i.data(), i.w, i.h, i.stride, c4, 1, kR, kG, kB, 5, 4);
                   // The difference between this radius and thickness does not fit an int, so the
                   // arguments must be checked or widened before subtracting. The minimum is
                   // spelled as a subtraction because 2147483648 is not an int literal.
                   f_QJ_ImgBase_ImgDrawHollowPoints(i.data(), i.w, i.h, i.stride, c4, 1, kR, kG, kB, -2147483647 - 1,
                                                    2147483647);
                 }),
            draw(9, 9, [](zorv::test::Bgra &) {}));
}

TEST(Drawing, Lines) {
  // Both end points are painted. Rows follow 2x/5 rounded to nearest: 0, 0.4, 0.8, 1.2, 1.6 and 2
  // give rows 0, 0, 1, 1, 2, 2.
  EXPECT_EQ(draw(7, 4,
                 [](zorv::test::Bgra &i) {
                   f_QJ_ImgBase_ImgDrawLine(i.data(), i.w, i.h, i.stride, 0, 0, 5, 2, kR, kG, kB, 1);
                 }),
            rows({"##.....", "..##...", "....##.", "......."}));
  // Clipped at both ends, kept on its row; a line wholly outside paints nothing.
  EXPECT_EQ(draw(6, 3,
                 [](zorv::test::Bgra &i) {
                   f_QJ_ImgBase_ImgDrawLine(i.data(), i.w, i.h, i.stride, -3, 1, 8, 1, kR, kG, kB, 1);
                   // The rows of this line cross the image but its columns stay between -5 and -1,
                   // so a clip that looked at rows alone would get it wrong.
                   f_QJ_ImgBase_ImgDrawLine(i.data(), i.w, i.h, i.stride, -5, -5, -1, 10, kR, kG, kB, 1);
                 }),
            rows({"......", "######", "......"}));
  // Size 2: the 3 x 3 disc at every step.
  EXPECT_EQ(draw(7, 5,
                 [](zorv::test::Bgra &i) {
                   f_QJ_ImgBase_ImgDrawLine(i.data(), i.w, i.h, i.stride, 1, 2, 4, 2, kR, kG, kB, 2);
                 }),
            rows({".......", "######.", "######.", "######.", "......."}));
  EXPECT_EQ(draw(7, 7,
                 [](zorv::test::Bgra &i) {
                   f_QJ_ImgBase_ImgDrawLine(i.data(), i.w, i.h, i.stride, 0, 0, 5, 2, kR, kG, kB, 0);
                 }),
            kEmpty7x7);
}

TEST(Drawing, RectanglesEndAtTheirCorners) {
  // An outline runs to the corner at x + width, y + height inclusive, so width 4 and height 2 from
  // (1, 1) span five columns and three rows.
  EXPECT_EQ(draw(7, 5,
                 [](zorv::test::Bgra &i) {
                   f_QJ_ImgBase_ImgDrawRectangle(i.data(), i.w, i.h, i.stride, 1, 1, 4, 2, kR, kG, kB, 1);
                 }),
            rows({".......", ".#####.", ".#...#.", ".#####.", "......."}));
  // Corners (-2, -1) and (2, 2): only the right and bottom edges are inside.
  EXPECT_EQ(draw(5, 4,
                 [](zorv::test::Bgra &i) {
                   f_QJ_ImgBase_ImgDrawRectangle(i.data(), i.w, i.h, i.stride, -2, -1, 4, 3, kR, kG, kB, 1);
                 }),
            rows({"..#..", "..#..", "###..", "....."}));
  EXPECT_EQ(draw(5, 4,
                 [](zorv::test::Bgra &i) {
                   f_QJ_ImgBase_ImgDrawRectangle(i.data(), i.w, i.h, i.stride, 1, 1, 2, 2, kR, kG, kB, 0);
                 }),
            draw(5, 4, [](zorv::test::Bgra &) {}));

  // A filled rectangle covers exactly width by height pixels, here columns 1..3 and rows 1..2, one
  // column and one row less than an outline given the same numbers.
  EXPECT_EQ(draw(6, 4,
                 [](zorv::test::Bgra &i) {
                   f_QJ_ImgBase_ImgDrawFillRectangle(i.data(), i.w, i.h, i.stride, 1, 1, 3, 2, kR, kG, kB);
                 }),
            rows({"......", ".###..", ".###..", "......"}));
  // Reaching past the far edges includes the last column and row; starting
  // before the near edges keeps the far corner where it was.
  EXPECT_EQ(draw(5, 4,
                 [](zorv::test::Bgra &i) {
                   f_QJ_ImgBase_ImgDrawFillRectangle(i.data(), i.w, i.h, i.stride, 3, 2, 10, 10, kR, kG, kB);
                   f_QJ_ImgBase_ImgDrawFillRectangle(i.data(), i.w, i.h, i.stride, -2, -1, 4, 3, kR, kG, kB);
                   // Zero width must paint nothing. A single column painted by mistake would show
                   // in column 1 of the two lower rows, which the other calls leave blank.
                   f_QJ_ImgBase_ImgDrawFillRectangle(i.data(), i.w, i.h, i.stride, 1, 1, 0, 5, kR, kG, kB);
                 }),
            rows({"##...", "##...", "...##", "...##"}));
}

TEST(Drawing, TrianglesAndPolygonOutlines) {
  const std::string expected = rows({".......", ".#####.", "..#.#..", "..#.#..", "...#...", "......."});
  EXPECT_EQ(draw(7, 6,
                 [](zorv::test::Bgra &i) {
                   f_QJ_ImgBase_ImgDrawTriangle(i.data(), i.w, i.h, i.stride, 1, 1, 5, 1, 3, 4, kR, kG, kB, 1);
                 }),
            expected);
  const int pts[6] = {1, 1, 5, 1, 3, 4};
  // The polygon call takes no repeated first corner: the edge from the last point back to the
  // first is added, which makes it equal to the triangle.
  EXPECT_EQ(draw(7, 6,
                 [&](zorv::test::Bgra &i) {
                   f_QJ_ImgBase_ImgDrawPolygon(i.data(), i.w, i.h, i.stride, pts, 3, kR, kG, kB, 1);
                 }),
            expected);
  // One point paints the brush once; no point paints nothing.
  EXPECT_EQ(draw(3, 3,
                 [&](zorv::test::Bgra &i) {
                   f_QJ_ImgBase_ImgDrawPolygon(i.data(), i.w, i.h, i.stride, pts, 1, kR, kG, kB, 1);
                   f_QJ_ImgBase_ImgDrawPolygon(i.data(), i.w, i.h, i.stride, nullptr, 0, kR, kG, kB, 1);
                 }),
            rows({"...", ".#.", "..."}));
}

TEST(Drawing, FilledTrianglesAndPolygons) {
  // The top and left edges are left out while the slanted edge is kept: (3, 1) lies on x + y = 4
  // and is painted, but row 0 and column 0 stay blank.
  EXPECT_EQ(draw(6, 6,
                 [](zorv::test::Bgra &i) {
                   f_QJ_ImgBase_ImgDrawFillTriangle(i.data(), i.w, i.h, i.stride, 0, 0, 4, 0, 0, 4, kR, kG, kB);
                 }),
            rows({"......", ".###..", ".##...", ".#....", "......", "......"}));
  // Three corners on one row enclose no area, so nothing is painted, not even the row itself.
  EXPECT_EQ(draw(6, 3,
                 [](zorv::test::Bgra &i) {
                   f_QJ_ImgBase_ImgDrawFillTriangle(i.data(), i.w, i.h, i.stride, 0, 1, 3, 1, 5, 1, kR, kG, kB);
                 }),
            draw(6, 3, [](zorv::test::Bgra &) {}));
  // The right and bottom edges belong to the shape, up to the last column and row.
  const int square[8] = {0, 0, 3, 0, 3, 3, 0, 3};
  EXPECT_EQ(draw(4, 4,
                 [&](zorv::test::Bgra &i) {
                   f_QJ_ImgBase_ImgDrawFillPolygon(i.data(), i.w, i.h, i.stride, square, 4, kR, kG, kB);
                 }),
            rows({"....", ".###", ".###", ".###"}));
  // Corners far outside the image on every side: everything is covered.
  const int big[8] = {-5, -5, 200000, -5, 200000, 200000, -5, 200000};
  EXPECT_EQ(draw(3, 2,
                 [&](zorv::test::Bgra &i) {
                   f_QJ_ImgBase_ImgDrawFillPolygon(i.data(), i.w, i.h, i.stride, big, 4, kR, kG, kB);
                 }),
            rows({"###", "###"}));
}

TEST(Drawing, FilledPolygonsFollowTheCrossingRule) {
  // The fixed seed repeats the same shapes on every run with a given standard library, so a
  // reported trial number can be reproduced.
  std::mt19937 rng(7);
  // Coordinates reach beyond the 32 x 24 image on all four sides, which exercises clipping, and
  // random corner order produces self-crossing outlines as well as simple ones.
  std::uniform_int_distribution<int> coord(-8, 40), corners(3, 9);
  for (int trial = 0; trial < 200; ++trial) {
    std::vector<int> p(2 * static_cast<size_t>(corners(rng)));
    for (int &v : p) v = coord(rng);
    const int n = static_cast<int>(p.size() / 2);
    // The point test wants x and y in separate arrays, whereas the fill call takes them
    // interleaved.
    std::vector<int> xs, ys;
    for (int i = 0; i < n; ++i) {
      xs.push_back(p[2 * i]);
      ys.push_back(p[2 * i + 1]);
    }
    // The point test is the definition the filled shapes follow, pixel by pixel.
    std::string expected;
    for (int y = 0; y < 24; ++y) {
      for (int x = 0; x < 32; ++x) expected += f_QJ_ImgBase_IsInnerPoint(xs.data(), ys.data(), n, x, y) ? '#' : '.';
      expected += '\n';
    }
    // A fatal assertion stops at the first shape that differs, so the log is not flooded by later
    // trials.
    ASSERT_EQ(draw(32, 24,
                   [&](zorv::test::Bgra &i) {
                     f_QJ_ImgBase_ImgDrawFillPolygon(i.data(), i.w, i.h, i.stride, p.data(), n, kR, kG, kB);
                   }),
              expected)
        << "trial " << trial;
    // Three-cornered shapes also go through the triangle entry point, which must give the same
    // pixels as the polygon fill.
    if (n == 3) {
      ASSERT_EQ(draw(32, 24,
                     [&](zorv::test::Bgra &i) {
                       f_QJ_ImgBase_ImgDrawFillTriangle(i.data(), i.w, i.h, i.stride, p[0], p[1], p[2], p[3], p[4],
                                                        p[5], kR, kG, kB);
                     }),
                expected);
    }
  }
}

TEST(Drawing, Ellipses) {
  // 4 dx^2 + 9 dy^2 <= 36 around (4, 3).
  EXPECT_EQ(draw(9, 7,
                 [](zorv::test::Bgra &i) {
                   f_QJ_ImgBase_ImgDrawFillEclipse(i.data(), i.w, i.h, i.stride, 4, 3, 3, 2, kR, kG, kB);
                 }),
            rows({".........", "....#....", "..#####..", ".#######.", "..#####..", "....#....", "........."}));
  // The same less the inside of the ellipse with semi-axes 2 and 1.
  EXPECT_EQ(draw(9, 7,
                 [](zorv::test::Bgra &i) {
                   f_QJ_ImgBase_ImgDrawEclipse(i.data(), i.w, i.h, i.stride, 4, 3, 3, 2, kR, kG, kB, 1);
                 }),
            rows({".........", "....#....", "..#####..", ".##...##.", "..#####..", "....#....", "........."}));
  // Cut by the left edge, not moved.
  EXPECT_EQ(draw(5, 7,
                 [](zorv::test::Bgra &i) {
                   f_QJ_ImgBase_ImgDrawFillEclipse(i.data(), i.w, i.h, i.stride, 0, 3, 3, 2, kR, kG, kB);
                 }),
            rows({".....", "#....", "###..", "####.", "###..", "#....", "....."}));
  // A thickness reaching the centre fills; no thickness or no axis draws nothing.
  const std::string none = draw(9, 7, [](zorv::test::Bgra &) {});
  // Thickness 2 equals the shorter semi-axis, which leaves no inner ellipse to cut out.
  EXPECT_EQ(draw(9, 7,
                 [](zorv::test::Bgra &i) {
                   f_QJ_ImgBase_ImgDrawEclipse(i.data(), i.w, i.h, i.stride, 4, 3, 3, 2, kR, kG, kB, 2);
                 }),
            draw(9, 7, [](zorv::test::Bgra &i) {
              f_QJ_ImgBase_ImgDrawFillEclipse(i.data(), i.w, i.h, i.stride, 4, 3, 3, 2, kR, kG, kB);
            }));
  EXPECT_EQ(draw(9, 7,
                 [](zorv::test::Bgra &i) {
                   f_QJ_ImgBase_ImgDrawEclipse(i.data(), i.w, i.h, i.stride, 4, 3, 3, 2, kR, kG, kB, 0);
                 }),
            none);
  EXPECT_EQ(draw(9, 7,
                 [](zorv::test::Bgra &i) {
                   f_QJ_ImgBase_ImgDrawFillEclipse(i.data(), i.w, i.h, i.stride, 4, 3, 0, 2, kR, kG, kB);
                 }),
            none);
}

TEST(Drawing, EllipsesWithLargeRadii) {
  // rx^2 * ry^2 = 1e20 does not fit 64 bits as a product of the squares,
  // yet the edge of this circle is exact: column 0 is reached on row 3 only.
  const std::string expected =
      rows({".#######", ".#######", ".#######", "########", ".#######", ".#######", ".#######"});
  // Column 0 is 100000 from the centre and fits only when dy = 0. At column 1 the remainder is
  // 100000^2 - 99999^2 = 199999, far more than the largest dy^2 of 9, so the whole column is
  // painted.
  EXPECT_EQ(draw(8, 7,
                 [](zorv::test::Bgra &i) {
                   f_QJ_ImgBase_ImgDrawFillEclipse(i.data(), i.w, i.h, i.stride, 100000, 3, 100000, 100000, kR, kG, kB);
                 }),
            expected);
  // The inner radius is 99950, and the nearest visible column, 7, is still 99993 away from the
  // centre. The hole is out of view, so the ring looks like the filled shape.
  EXPECT_EQ(draw(8, 7,
                 [](zorv::test::Bgra &i) {
                   f_QJ_ImgBase_ImgDrawEclipse(i.data(), i.w, i.h, i.stride, 100000, 3, 100000, 100000, kR, kG, kB, 50);
                 }),
            expected);
  // The image lies deep inside the hole: its pixels are at most about 100000 from the centre,
  // while the inner semi-axes are 2147483644.
  EXPECT_EQ(draw(8, 7,
                 [](zorv::test::Bgra &i) {
                   f_QJ_ImgBase_ImgDrawEclipse(i.data(), i.w, i.h, i.stride, 100000, 3, 2147483647, 2147483647, kR, kG,
                                               kB, 3);
                 }),
            draw(8, 7, [](zorv::test::Bgra &) {}));
}

TEST(Drawing, BadBuffersAreLeftAlone) {
  zorv::test::Bgra img = canvas(4, 4);
  // The copy includes alpha and padding, so a stray write anywhere in the buffer is noticed, even
  // one with the background colour and a different alpha.
  const std::vector<uint8_t> before = img.px;
  // Four pixels need 16 bytes per row, so a stride of 12 would make rows overlap. The calls after
  // it try zero width, missing points and a missing image.
  f_QJ_ImgBase_ImgDrawFillRectangle(img.data(), 4, 4, 12, 0, 0, 4, 4, kR, kG, kB);  // stride too small
  f_QJ_ImgBase_ImgDrawFillRectangle(img.data(), 0, 4, img.stride, 0, 0, 4, 4, kR, kG, kB);
  f_QJ_ImgBase_ImgDrawPoints(img.data(), 4, 4, img.stride, nullptr, 3, kR, kG, kB, 2);
  f_QJ_ImgBase_ImgDrawFillPolygon(nullptr, 4, 4, 16, nullptr, 3, kR, kG, kB);
  EXPECT_EQ(img.px, before);
}

}  // namespace
