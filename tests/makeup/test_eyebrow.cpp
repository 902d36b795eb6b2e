// Eyebrow transfer: composite and recolour vectors, brow region and control
// points, a material bent onto the template face, and refused or awkward input.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "ZorvMakeup.h"
#include "eyebrow.h"
#include "portrait_face.h"
#include "test_util.h"

namespace {

// First eyebrow of the neutral face template (landmarks 19 to 28).
const int kTemplateBrow[20] = {315, 559, 340, 527, 377, 515, 419, 517, 460, 526,
                               489, 554, 452, 553, 416, 546, 381, 543, 348, 548};

// A 160 x 60 brow material: an ellipse of one colour, opaque inside and
// transparent outside, with its outline as key points 0..9.
struct Material {
  zorv::test::Bgra img{160, 60};
  int keys[36] = {10, 30, 38, 18, 66, 14, 94, 14, 122, 18, 150, 30, 122, 42, 94, 46, 66, 46, 38, 42};
  explicit Material(uint8_t b, uint8_t g, uint8_t r) {
    for (int y = 0; y < img.h; ++y)
      for (int x = 0; x < img.w; ++x) {
        const double ex = (x - 80) / 72.0, ey = (y - 30) / 17.0;
        if (ex * ex + ey * ey <= 1.0)
          img.set(x, y, b, g, r, 255);
        else
          img.set(x, y, 255, 255, 255, 0);
      }
    for (int k = 10; k < 18; ++k) {
      keys[2 * k] = 80;
      keys[2 * k + 1] = 30;
    }
  }
  // Anchors M0, M2, M5, M7, matching landmarks 19, 21, 24, 26.
  std::vector<int> anchors() const {
    return {keys[0], keys[1], keys[4], keys[5], keys[10], keys[11], keys[14], keys[15]};
  }
};

std::vector<int> faceAnchors(const int *outline) {
  return {outline[0], outline[1], outline[4], outline[5], outline[10], outline[11], outline[14], outline[15]};
}

int transfer(zorv::test::Bgra &image, const Material &m, const int *outline, const std::vector<int> &face,
             const std::vector<int> &mat, int strength, const int *color = nullptr, bool recolor = false) {
  static const int kBlack[3] = {0, 0, 0};
  const int info[3] = {image.w, image.h, image.stride};
  const int minfo[3] = {m.img.w, m.img.h, m.img.stride};
  return f_QJ_Makeup_EyeBrow(image.data(), info, m.img.data(), minfo, outline, m.keys, face.data(), mat.data(),
                             static_cast<int>(face.size() / 2), strength, color ? color : kBlack, recolor);
}

// Material points carried onto the template brow of a 700 x 800 image by the
// spline of the four anchors, as the transfer carries them.
std::vector<int> mapOntoTemplate(const Material &m, const std::vector<int> &points) {
  std::vector<Point_2i> ms, fs;
  const std::vector<int> ma = m.anchors(), fa = faceAnchors(kTemplateBrow);
  for (size_t k = 0; k < ma.size(); k += 2) {
    ms.push_back({ma[k], ma[k + 1]});
    fs.push_back({fa[k], fa[k + 1]});
  }
  const CThinPlateSpline tps(ms, fs);
  const int size[2] = {700, 800};
  std::vector<int> out(points.size());
  EXPECT_EQ(0, tps.getPointValue(size, points.data(), out.data(), static_cast<int>(points.size() / 2)));
  return out;
}

// Multiply of base q with blend p at full alpha and strength 100 (v = 199):
// q = (q * p / 255 * 199 + q * 56) / 255.
TEST(EyebrowComposite, HandVectors) {
  zorv::test::Bgra image(2, 1);
  image.set(0, 0, 200, 100, 50, 10);
  image.set(1, 0, 200, 100, 50, 10);
  zorv::test::Bgra canvas(2, 1);
  canvas.set(0, 0, 100, 200, 255, 255);
  canvas.set(1, 0, 100, 200, 255, 0);
  const int info[3] = {2, 1, 8}, cinfo[3] = {2, 1, 8}, origin[2] = {0, 0};
  zorv::makeup::SelectPointCpyMode(image.data(), info, canvas.data(), cinfo, origin, 100, 2);
  // 200*100/255 = 78 -> (78*199 + 200*56)/255 = 104; 100*200/255 = 78 -> 82;
  // 50*255/255 = 50 -> 50. Alpha becomes 255.
  EXPECT_EQ((std::vector<uint8_t>{104, 82, 50, 255}), std::vector<uint8_t>(image.at(0, 0), image.at(0, 0) + 4));
  // A transparent canvas pixel keeps the colour and still sets alpha.
  EXPECT_EQ((std::vector<uint8_t>{200, 100, 50, 255}), std::vector<uint8_t>(image.at(1, 0), image.at(1, 0) + 4));

  // Strength 128 is full weight: the plain multiply.
  image.set(0, 0, 200, 100, 50, 10);
  zorv::makeup::SelectPointCpyMode(image.data(), info, canvas.data(), cinfo, origin, 128, 2);
  EXPECT_EQ((std::vector<uint8_t>{78, 78, 50, 255}), std::vector<uint8_t>(image.at(0, 0), image.at(0, 0) + 4));
}

// Canvas pixels outside the image are dropped instead of piling onto the
// border pixel: a 3-wide canvas starting at x = -2 touches pixel 0 once.
TEST(EyebrowComposite, CanvasBeyondTheImageIsClipped) {
  zorv::test::Bgra image(2, 1);
  image.fill(200, 200, 200, 10);
  zorv::test::Bgra canvas(3, 1);
  canvas.fill(100, 100, 100, 255);
  const int info[3] = {2, 1, 8}, cinfo[3] = {3, 1, 12}, origin[2] = {-2, 0};
  zorv::makeup::SelectPointCpyMode(image.data(), info, canvas.data(), cinfo, origin, 128, 2);
  EXPECT_EQ((std::vector<uint8_t>{78, 78, 78, 255, 200, 200, 200, 10}),
            std::vector<uint8_t>(image.at(0, 0), image.at(0, 0) + 8));
}

TEST(EyebrowRecolor, KeepsBrightnessTakesChroma) {
  zorv::test::Bgra canvas(2, 1);
  canvas.set(0, 0, 30, 60, 90, 77);  // brightness (180 * 1365) >> 12 = 59
  canvas.set(1, 0, 0, 0, 0, 5);
  const int grey[3] = {128, 128, 128}, red[3] = {255, 0, 0};
  zorv::test::Bgra c2 = canvas;
  zorv::makeup::recolorCanvas(canvas.data(), 2, 1, grey);
  EXPECT_EQ((std::vector<uint8_t>{59, 59, 59, 77, 0, 0, 0, 5}),
            std::vector<uint8_t>(canvas.px.begin(), canvas.px.end()));
  // Pure red: Cb 85, Cr 256; at brightness 59 red is 59 + 179, the others clamp to 0.
  zorv::makeup::recolorCanvas(c2.data(), 2, 1, red);
  EXPECT_EQ((std::vector<uint8_t>{0, 0, 238, 77}), std::vector<uint8_t>(c2.at(0, 0), c2.at(0, 0) + 4));
}

TEST(EyebrowRegion, HandVectors) {
  const int outline[20] = {30, 50, 40, 42, 50, 40, 60, 40, 70, 42, 80, 50, 70, 56, 60, 58, 50, 58, 40, 56};
  const int mapped[20] = {32, 48, 41, 40, 52, 38, 62, 38, 72, 41, 85, 49, 72, 55, 62, 57, 52, 57, 41, 60};
  const zorv::makeup::BrowRegion r = zorv::makeup::computeBrowRegion(200, 100, outline, mapped);
  EXPECT_EQ(20, r.ox);
  EXPECT_EQ(28, r.oy);
  EXPECT_EQ(75, r.rw);  // min(199, 85 + 10) - 20
  EXPECT_EQ(42, r.rh);  // min(99, 60 + 10) - 28
  const std::vector<int> a = {10, 22, 20, 14, 30, 12, 40, 12, 50, 14, 60, 22, 50, 28, 40, 30, 30, 30,
                              20, 28, 0,  0,  0,  21, 0,  41, 37, 41, 74, 41, 74, 21, 74, 0,  37, 0};
  const std::vector<int> b = {12, 20, 21, 19, 32, 16, 42, 16, 52, 18, 65, 21, 52, 21, 42, 21, 32, 21,
                              21, 24, 0,  0,  0,  21, 0,  41, 37, 41, 74, 41, 74, 21, 74, 0,  37, 0};
  EXPECT_EQ(a, std::vector<int>(r.a, r.a + 36));
  EXPECT_EQ(b, std::vector<int>(r.b, r.b + 36));

  // The margin stops at the image edge: smallest x 5 gives ox 0, largest x
  // width - 3 gives rw = width - 1 - ox.
  int edge[20], emap[20];
  std::memcpy(edge, outline, sizeof(edge));
  std::memcpy(emap, mapped, sizeof(emap));
  edge[0] = 5;
  emap[10] = 97;
  const zorv::makeup::BrowRegion e = zorv::makeup::computeBrowRegion(100, 100, edge, emap);
  EXPECT_EQ(0, e.ox);
  EXPECT_EQ(99, e.rw);
}

// The dark brow lands on the template brow: its centre gets the single
// multiply, the anchors land on their landmarks, and every pixel is either
// untouched skin, skin under the transparent canvas (alpha 255) or brow.
TEST(EyebrowTransfer, BendsMaterialOntoTemplateFace) {
  const Material m(40, 50, 70);
  zorv::test::Bgra image(700, 800);
  image.fill(180, 200, 230, 100);
  ASSERT_EQ(0, transfer(image, m, kTemplateBrow, faceAnchors(kTemplateBrow), m.anchors(), 100));

  const std::vector<int> fa = faceAnchors(kTemplateBrow);
  const std::vector<int> mapped = mapOntoTemplate(m, m.anchors());
  for (int k = 0; k < 8; ++k) EXPECT_NEAR(fa[k], mapped[k], 1) << k;
  const std::vector<int> c = mapOntoTemplate(m, {80, 30});
  // (180*40/255 = 28) -> 61, (200*50/255 = 39) -> 74, (230*70/255 = 63) -> 99.
  EXPECT_EQ((std::vector<uint8_t>{61, 74, 99, 255}),
            std::vector<uint8_t>(image.at(c[0], c[1]), image.at(c[0], c[1]) + 4));

  int brow = 0;
  for (int y = 0; y < image.h; ++y)
    for (int x = 0; x < image.w; ++x) {
      const uint8_t *p = image.at(x, y);
      const bool skin = p[0] == 180 && p[1] == 200 && p[2] == 230 && (p[3] == 100 || p[3] == 255);
      const bool dark = p[0] == 61 && p[1] == 74 && p[2] == 99 && p[3] == 255;
      ASSERT_TRUE(skin || dark) << x << "," << y;
      brow += dark;
      if (dark) {
        EXPECT_GE(x, 300);
        EXPECT_LE(x, 500);
        EXPECT_GE(y, 500);
        EXPECT_LE(y, 575);
      }
    }
  EXPECT_GT(brow, 3000);  // roughly the ellipse scaled by 174 / 140
  EXPECT_EQ(100, image.at(0, 0)[3]);
}

// A white material leaves colours alone (multiply by 255), so what remains
// is the reshaping: the brow region of the photo, warped by moving least
// squares from the outline onto the pulled material outline, with a grid step
// of an eighth of the region width, down to the brow's lower edge; nothing
// outside the region or below that edge moves.
TEST(EyebrowTransfer, ReshapesTheBrowRegion) {
  const Material m(255, 255, 255);
  zorv::test::Bgra image(700, 800);
  for (int y = 0; y < image.h; ++y)
    for (int x = 0; x < image.w; ++x)
      image.set(x, y, static_cast<uint8_t>(x * 3 + y), static_cast<uint8_t>(y * 5), static_cast<uint8_t>(x ^ y), 255);
  const zorv::test::Bgra before = image;
  ASSERT_EQ(0, transfer(image, m, kTemplateBrow, faceAnchors(kTemplateBrow), m.anchors(), 100));

  const std::vector<int> mapped = mapOntoTemplate(m, std::vector<int>(m.keys, m.keys + 36));
  const zorv::makeup::BrowRegion r = zorv::makeup::computeBrowRegion(700, 800, kTemplateBrow, mapped.data());
  ASSERT_GT(r.rw, 100);
  zorv::test::Bgra region(r.rw, r.rh), warped(r.rw, r.rh);
  for (int y = 0; y < r.rh; ++y) std::memcpy(region.at(0, y), before.at(r.ox, r.oy + y), 4 * r.rw);
  ASSERT_EQ(0, f_TMLSImagewarpping(region.data(), r.rw, r.rh, region.stride, warped.data(), r.rw, r.rh, warped.stride,
                                   r.a, r.b, 18, 1.0, 0, r.rw / 8));
  size_t moved = 0;
  for (int y = 0; y < image.h; ++y)
    for (int x = 0; x < image.w; ++x) {
      const bool inside = x >= r.ox && y >= r.oy && x < r.ox + r.rw && y < r.oy + r.rh &&
                          y <= std::floor(zorv::makeup::browLowerEdgeAt(kTemplateBrow, x));
      const uint8_t *want = inside ? warped.at(x - r.ox, y - r.oy) : before.at(x, y);
      ASSERT_EQ(0, std::memcmp(image.at(x, y), want, 4)) << x << "," << y;
      moved += inside && std::memcmp(want, before.at(x, y), 4) != 0;
    }
  EXPECT_GT(moved, 1000u);
}

// The lower edge of the template brow: points 25..28 (6..9 of the outline)
// lie below 20..23, so the edge runs 19, 28, 27, 26, 25, 24 by x and is held
// at the end rows beyond the ends.
TEST(EyebrowRegion, LowerEdgeOfTheOutline) {
  EXPECT_FLOAT_EQ(zorv::makeup::browLowerEdgeAt(kTemplateBrow, 300), 559);                    // left of end 19
  EXPECT_FLOAT_EQ(zorv::makeup::browLowerEdgeAt(kTemplateBrow, 348), 548);                    // point 28
  EXPECT_NEAR(zorv::makeup::browLowerEdgeAt(kTemplateBrow, 364), 548 - 5 * 16 / 33.0, 1e-4);  // between 28 and 27
  EXPECT_FLOAT_EQ(zorv::makeup::browLowerEdgeAt(kTemplateBrow, 500), 554);                    // right of end 24
  // The same outline with its edges swapped gives the same lower edge.
  int swapped[20];
  std::copy(kTemplateBrow, kTemplateBrow + 20, swapped);
  for (int i = 1; i <= 4; ++i) std::swap_ranges(swapped + 2 * i, swapped + 2 * i + 2, swapped + 2 * (10 - i));
  for (int x : {300, 348, 364, 430, 500})
    EXPECT_FLOAT_EQ(zorv::makeup::browLowerEdgeAt(swapped, x), zorv::makeup::browLowerEdgeAt(kTemplateBrow, x));
}

// The second brow of the test portrait with a fully transparent material:
// the brow itself is reshaped, the eye below it (from the upper eyelid down)
// keeps every pixel.
TEST(EyebrowTransfer, ReshapeLeavesTheEyeOnThePortrait) {
  zorv::test::Bgra image = zorv::test::enlargedPortrait(ZORV_TEST_DATA, 1);
  ASSERT_EQ(image.w, zorv::test::kPortraitSide);
  const zorv::test::Bgra before = image;
  Material m(40, 50, 70);
  for (size_t k = 3; k < m.img.px.size(); k += 4) m.img.px[k] = 0;
  const int *f = zorv::test::kPortraitFace;
  int outline[20];
  std::copy(f + 2 * 29, f + 2 * 39, outline);
  // The makeup entry's anchors of the second brow: M5, M3, M0, M8 onto P34, P32, P29, P37.
  const std::vector<int> face = {f[68], f[69], f[64], f[65], f[58], f[59], f[74], f[75]};
  const std::vector<int> mat = {m.keys[10], m.keys[11], m.keys[6],  m.keys[7],
                                m.keys[0],  m.keys[1],  m.keys[16], m.keys[17]};
  ASSERT_EQ(0, transfer(image, m, outline, face, mat, 100));
  int browChanged = 0, eyeChanged = 0;
  for (int y = 80; y < 120; ++y)
    for (int x = 230; x < 270; ++x) {
      const bool changed = std::memcmp(image.at(x, y), before.at(x, y), 3) != 0;
      // At or below the upper eyelid (51..57) within the eye's width.
      bool eye = false;
      for (int i = 51; i < 57; ++i) {
        const int x0 = f[2 * i], x1 = f[2 * i + 2];
        if (x >= std::min(x0, x1) && x <= std::max(x0, x1) && y >= std::min(f[2 * i + 1], f[2 * i + 3])) eye = true;
      }
      eyeChanged += eye && changed;
      browChanged += y <= 97 && changed;
    }
  EXPECT_EQ(eyeChanged, 0);
  EXPECT_GT(browChanged, 20);
}

TEST(EyebrowTransfer, StrengthAbove128CountsAs128) {
  const Material m(40, 50, 70);
  zorv::test::Bgra a(700, 800), b(700, 800);
  a.fill(180, 200, 230, 100);
  b.fill(180, 200, 230, 100);
  ASSERT_EQ(0, transfer(a, m, kTemplateBrow, faceAnchors(kTemplateBrow), m.anchors(), 128));
  ASSERT_EQ(0, transfer(b, m, kTemplateBrow, faceAnchors(kTemplateBrow), m.anchors(), 5000));
  EXPECT_EQ(a.px, b.px);
}

// A brow partly beyond the left edge: no crash, each pixel blended once.
TEST(EyebrowTransfer, BrowAtTheImageEdge) {
  const Material m(40, 50, 70);
  int outline[20];
  for (int k = 0; k < 10; ++k) {
    outline[2 * k] = kTemplateBrow[2 * k] - 380;
    outline[2 * k + 1] = kTemplateBrow[2 * k + 1] - 500;
  }
  zorv::test::Bgra image(150, 120);
  image.fill(180, 200, 230, 100);
  ASSERT_EQ(0, transfer(image, m, outline, faceAnchors(outline), m.anchors(), 100));
  int dark = 0;
  for (int y = 0; y < image.h; ++y)
    for (int x = 0; x < image.w; ++x) {
      const uint8_t *p = image.at(x, y);
      const bool skin = p[0] == 180 && p[1] == 200 && p[2] == 230;
      const bool brow = p[0] == 61 && p[1] == 74 && p[2] == 99;
      ASSERT_TRUE(skin || brow) << x << "," << y;
      dark += brow && x == 0;
    }
  EXPECT_GT(dark, 5);  // the brow crosses column 0
}

// Regions narrower than 8 pixels (grid step 0 before) and tiny images.
TEST(EyebrowTransfer, NarrowRegionsFinish) {
  const Material m(40, 50, 70);
  const int outline[20] = {1, 20, 2, 17, 3, 16, 4, 16, 5, 17, 6, 20, 5, 23, 4, 24, 3, 24, 2, 23};
  for (int w : {1, 3, 7, 8}) {
    zorv::test::Bgra image(w, 40);
    image.fill(180, 200, 230, 100);
    const std::vector<int> face = {1, 20, 3, 16, 6, 20, 4, 24};
    EXPECT_EQ(0, transfer(image, m, outline, face, m.anchors(), 100)) << w;
  }
}

TEST(EyebrowTransfer, DegenerateAnchorsLeaveTheImage) {
  const Material m(40, 50, 70);
  zorv::test::Bgra image(700, 800);
  image.fill(180, 200, 230, 100);
  const std::vector<uint8_t> before = image.px;
  std::vector<int> coincident = faceAnchors(kTemplateBrow);
  coincident[2] = coincident[0];
  coincident[3] = coincident[1];
  EXPECT_EQ(ERR_INVALID_PARAM, transfer(image, m, kTemplateBrow, coincident, m.anchors(), 100));
  const std::vector<int> collinear = {0, 0, 10, 10, 20, 20, 30, 30};
  EXPECT_EQ(ERR_INVALID_PARAM, transfer(image, m, kTemplateBrow, faceAnchors(kTemplateBrow), collinear, 100));
  EXPECT_EQ(before, image.px);
}

TEST(EyebrowTransfer, GuardsItsInput) {
  const Material m(40, 50, 70);
  zorv::test::Bgra image(64, 64);
  image.fill(1, 2, 3, 4);
  const std::vector<uint8_t> before = image.px;
  const std::vector<int> face = {10, 20, 20, 15, 40, 20, 25, 25}, mat = m.anchors();
  const int info[3] = {64, 64, 256}, minfo[3] = {160, 60, 640}, color[3] = {1, 2, 3};
  const int badStride[3] = {64, 64, 255}, badSize[3] = {0, 64, 256};
  struct Args {
    unsigned char *img;
    const int *info;
    const unsigned char *mat;
    const int *minfo, *outline, *keys, *face, *anchors;
    int count, strength;
    const int *color;
  };
  const Args good{image.data(), info, m.img.data(), minfo, kTemplateBrow, m.keys, face.data(),
                  mat.data(),   4,    50,           color};
  auto call = [](const Args &a) {
    return f_QJ_Makeup_EyeBrow(a.img, a.info, a.mat, a.minfo, a.outline, a.keys, a.face, a.anchors, a.count, a.strength,
                               a.color, false);
  };
  auto with = [&](auto edit) {
    Args a = good;
    edit(a);
    return call(a);
  };
  // Strength 0 or less returns 0 before anything is looked at.
  EXPECT_EQ(0, with([](Args &a) {
              a.strength = 0;
              a.color = nullptr;
            }));
  EXPECT_EQ(0, with([](Args &a) {
              a.strength = -3;
              a.img = nullptr;
            }));
  EXPECT_EQ(ERR_INVALID_PARAM, with([](Args &a) { a.color = nullptr; }));
  EXPECT_EQ(ERR_INVALID_PARAM, with([](Args &a) { a.img = nullptr; }));
  EXPECT_EQ(ERR_INVALID_PARAM, with([](Args &a) { a.info = nullptr; }));
  EXPECT_EQ(ERR_INVALID_PARAM, with([](Args &a) { a.mat = nullptr; }));
  EXPECT_EQ(ERR_INVALID_PARAM, with([&](Args &a) { a.info = badStride; }));
  EXPECT_EQ(ERR_INVALID_PARAM, with([&](Args &a) { a.info = badSize; }));
  EXPECT_EQ(ERR_INVALID_PARAM, with([&](Args &a) { a.minfo = badStride; }));
  EXPECT_EQ(ERR_INVALID_PARAM, with([](Args &a) { a.outline = nullptr; }));
  EXPECT_EQ(ERR_INVALID_PARAM, with([](Args &a) { a.keys = nullptr; }));
  EXPECT_EQ(ERR_INVALID_PARAM, with([](Args &a) { a.face = nullptr; }));
  EXPECT_EQ(ERR_INVALID_PARAM, with([](Args &a) { a.anchors = nullptr; }));
  EXPECT_EQ(ERR_INVALID_PARAM, with([](Args &a) { a.count = 2; }));
  EXPECT_EQ(ERR_INVALID_PARAM, with([](Args &a) { a.count = 65; }));
  EXPECT_EQ(before, image.px);
  EXPECT_EQ(0, call(good));
  EXPECT_NE(before, image.px);
}

}  // namespace
