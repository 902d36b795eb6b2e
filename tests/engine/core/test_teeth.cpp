// Teeth whitening and beautifying over the scripted factory: the mouth-open
// tests, the mouth alignment, the feathered blend and its footprint.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "ZorvBase.h"
#include "effects/teeth.h"
#include "face_effects_util.h"
#include "patch.h"

namespace {

using ft::Record;
using scripted_factory::Call;
using scripted_factory::Network;

constexpr int kW = 400, kH = 400;

// A face record with only the mouth set: corners (cx -+ half, cy), the inner
// lips `open` apart around cy, point 100 above the upper lip.
Record mouthFace(int cx, int cy, int half, int open) {
  Record r{};
  auto set = [&](int k, int x, int y) {
    r[2 * k] = x;
    r[2 * k + 1] = y;
  };
  const int top = cy - open / 2, bottom = top + open;
  set(75, cx - half, cy);
  set(81, cx + half, cy);
  set(88, cx - half / 2, top);
  set(89, cx, top);
  set(90, cx + half / 2, top);
  set(92, cx + half / 2, bottom);
  set(93, cx, bottom);
  set(94, cx - half / 2, bottom);
  set(100, cx, cy - half * 3 / 4);
  return r;
}

// The mouth patch of a face record on a teeth template (pixels 255).
zorvai::FacePatch mouthPatchOf(const Record &f, const zorvai::PatchTemplate &t) {
  float points[8];
  zorvai::MouthAlignPoints(f.data(), points);
  zorvai::FacePatch p;
  EXPECT_TRUE(p.fit(t, points, 4));
  p.allocate();
  return p;
}

class Teeth : public ft::EngineTest {
 protected:
  int whiten(zorv::test::Bgra &img, Record f, int s) {
    return engine->f_AIEffect_AutoWhiteTeeth(img.data(), img.w, img.h, img.stride, f.data(), s);
  }
  int beautify(zorv::test::Bgra &img, Record f, int s) {
    return engine->f_AIEffect_BeautyTeeth(img.data(), img.w, img.h, img.stride, f.data(), s);
  }
  int tone(int v) const { return (16 * f_QJ_ImgBase_PS_ModeSmoothLight(v, 255) + 112 * v) >> 7; }
};

TEST_F(Teeth, MouthOpenTests) {
  struct Case {
    int open;
    bool whitens, beautifies;
  };
  // Corners 100 px apart: whitening needs open * 20 > 100, beautifying open * 10 > 100.
  const Case cases[] = {{5, false, false}, {6, true, false}, {10, true, false}, {11, true, true}, {0, false, false}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.open);
    const Record f = mouthFace(200, 200, 50, c.open);
    zorv::test::Bgra img = ft::photo(kW, kH);
    const std::vector<Call> whitening = {{"KW_AIFactoryAPI_TeethRestoration", 512, 512, 2048}};
    const std::vector<Call> beautifying = {{"KW_AIFactoryAPI_TeethBeauty", 384, 384, 1536},
                                           {"KW_AIFactoryAPI_TeethRestoration", 512, 512, 2048}};
    scripted_factory::calls().clear();
    EXPECT_EQ(whiten(img, f, 60), 0);
    EXPECT_EQ(networkCalls(), c.whitens ? whitening : std::vector<Call>{});
    scripted_factory::calls().clear();
    EXPECT_EQ(beautify(img, f, 60), 0);
    EXPECT_EQ(networkCalls(), c.beautifies ? beautifying : std::vector<Call>{});
  }
}

TEST_F(Teeth, MissingModelsAndStrengths) {
  const Record f = mouthFace(200, 200, 80, 60);
  zorv::test::Bgra img = ft::photo(kW, kH);
  const zorv::test::Bgra before = img;
  EXPECT_EQ(whiten(img, f, 0), 0);
  EXPECT_EQ(whiten(img, f, 101), 0);
  EXPECT_EQ(beautify(img, f, 0), 0);
  EXPECT_EQ(beautify(img, f, -3), 0);
  EXPECT_TRUE(networkCalls().empty());
  for (int model : {AIModelIndex_TeethRestoration, AIModelIndex_TeethBeauty}) {
    scripted_factory::script().enabled[model] = 0;
    testing::internal::CaptureStdout();
    EXPECT_EQ(model == AIModelIndex_TeethRestoration ? whiten(img, f, 50) : beautify(img, f, 50), ERR_NOT_INITIALIZED);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find(model == AIModelIndex_TeethRestoration ? "ZorvAI:ID_TeethRestoration initialize failed!"
                                                              : "ZorvAI:ID_TeethBeauty initialize failed!"),
              std::string::npos);
    scripted_factory::script().enabled[model] = 1;
  }
  EXPECT_EQ(img.px, before.px);
  EXPECT_TRUE(networkCalls().empty());
  // Without the restoration network beautifying does its own pass only.
  scripted_factory::script().enabled[AIModelIndex_TeethRestoration] = 0;
  scripted_factory::script().networks[AIModelIndex_TeethBeauty] = Network::Invert;
  EXPECT_EQ(beautify(img, f, 50), ERR_NOT_INITIALIZED);
  EXPECT_EQ(networkCalls(), (std::vector<Call>{{"KW_AIFactoryAPI_TeethBeauty", 384, 384, 1536}}));
  EXPECT_NE(img.px, before.px);
  // Not initialised.
  et::ResourceFolder noModels(false);
  et::Engine idle = et::startEngine(noModels.path());
  Record g = f;
  EXPECT_EQ(idle->f_AIEffect_AutoWhiteTeeth(img.data(), kW, kH, img.stride, g.data(), 50), ERR_NOT_INITIALIZED);
  EXPECT_EQ(idle->f_AIEffect_BeautyTeeth(img.data(), kW, kH, img.stride, g.data(), 50), ERR_NOT_INITIALIZED);
}

// The four mouth points land on the template: P100, P75, P81 in that order.
TEST_F(Teeth, MouthAlignsOnTheTemplates) {
  const Record f = mouthFace(200, 220, 80, 40);
  float points[8];
  zorvai::MouthAlignPoints(f.data(), points);
  EXPECT_FLOAT_EQ(points[6], 200.0f);  // Q = P75 + P81 - P100
  EXPECT_FLOAT_EQ(points[7], 220.0f + 60.0f);
  for (const zorvai::PatchTemplate *t : {&zorvai::kTeethRestorationTemplate, &zorvai::kTeethBeautyTemplate}) {
    zorvai::FacePatch p;
    ASSERT_TRUE(p.fit(*t, points, 4));
    EXPECT_EQ(p.width, t->width);
    for (int i = 0; i < 3; ++i) {
      float x, y;
      zorvai::MapPoint(p.imageToPatch, points[2 * i], points[2 * i + 1], &x, &y);
      EXPECT_NEAR(x, t->points[2 * i], 8.0f) << i;
      EXPECT_NEAR(y, t->points[2 * i + 1], 8.0f) << i;
    }
  }
}

TEST_F(Teeth, WhiteningStrengthMixesTowardTheToneCurve) {
  const Record f = mouthFace(200, 200, 90, 70);
  const zorv::test::Bgra original = ft::photo(kW, kH);
  zorv::test::Bgra full = original, half = original;
  ASSERT_EQ(whiten(full, f, 100), 0);
  ASSERT_EQ(whiten(half, f, 50), 0);
  EXPECT_NE(full.px, original.px);
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x)
      for (int c = 0; c < 4; ++c)
        ASSERT_EQ(half.at(x, y)[c], (full.at(x, y)[c] + original.at(x, y)[c]) >> 1) << x << "," << y;
  // Where the network gives the photo's own value v back, a mouth pixel of
  // mask weight wm becomes mix(tone[v], v, wm): one weight, near the full 128
  // deep inside the mouth, explains the centre pixel for every v.
  std::vector<int> weights;
  for (int wm = 0; wm <= 128; ++wm) weights.push_back(wm);
  for (int v : {60, 128, 200, 240}) {
    zorv::test::Bgra flat(kW, kH);
    flat.fill(uint8_t(v), uint8_t(v), uint8_t(v));
    ASSERT_EQ(whiten(flat, f, 100), 0);
    std::erase_if(weights, [&](int wm) { return flat.at(200, 200)[0] != ((tone(v) * wm + v * (128 - wm)) >> 7); });
  }
  ASSERT_FALSE(weights.empty());
  EXPECT_GE(weights.back(), 120);
}

// Every photo pixel blends the patch where the mouth maps into it: a patch
// whose cells all differ (a gradient in x and y) comes back at each pixel's
// own position. Flat photo v, strength 100: a pixel of mask weight wm
// becomes mix(tone[X1], X1, wm) with X1 = mix(sample, v, wm), for one wm
// that explains all three channels.
TEST_F(Teeth, BlendReadsThePatchAtEachPixelsPosition) {
  Record f = mouthFace(200, 200, 90, 70);
  zorvai::FacePatch p = mouthPatchOf(f, zorvai::kTeethRestorationTemplate);
  for (int y = 0; y < p.height; ++y)
    for (int x = 0; x < p.width; ++x) {
      uint8_t *q = p.data() + static_cast<size_t>(y) * p.stride() + static_cast<size_t>(x) * 4;
      q[0] = static_cast<uint8_t>(x / 2), q[1] = static_cast<uint8_t>(y / 2), q[2] = static_cast<uint8_t>(255 - x / 2);
    }
  constexpr int v = 150;
  zorv::test::Bgra img(kW, kH);
  img.fill(v, v, v);
  ASSERT_EQ(engine->f_BeautyTeeth(img.data(), kW, kH, img.stride, f.data(), p.data(), p.width, p.height, p.stride(),
                                  p.imageToPatch, 100, 0),
            0);
  auto mix = [](int a, int b, int w) { return (a * w + b * (128 - w)) >> 7; };
  std::vector<int> blues;
  for (int y = 194; y <= 206; ++y)
    for (int x = 186; x <= 214; ++x) {
      float px, py;
      zorvai::MapPoint(p.imageToPatch, float(x), float(y), &px, &py);
      const zorvai::BilinearCell cell = zorvai::CellAt(px, py);
      const uint8_t *src = zorvai::CellPixel(p.data(), size_t(p.stride()), cell);
      bool explained = false;
      for (int wm = 1; wm <= 128 && !explained; ++wm) {
        explained = true;
        for (int c = 0; c < 3; ++c) {
          const int x1 = mix(zorvai::BilinearChannel(src, size_t(p.stride()), cell, c), v, wm);
          explained = explained && img.at(x, y)[c] == mix(tone(x1), x1, wm);
        }
      }
      ASSERT_TRUE(explained) << x << "," << y;
      blues.push_back(img.at(x, y)[0]);
    }
  std::sort(blues.begin(), blues.end());
  EXPECT_GT(std::unique(blues.begin(), blues.end()) - blues.begin(), 10);
}

TEST_F(Teeth, BeautifyingStrengthIsASwitch) {
  const Record f = mouthFace(200, 200, 90, 70);
  scripted_factory::script().networks[AIModelIndex_TeethBeauty] = Network::Invert;
  zorv::test::Bgra one = ft::photo(kW, kH), hundred = one;
  const zorv::test::Bgra original = one;
  ASSERT_EQ(beautify(one, f, 1), 0);
  ASSERT_EQ(beautify(hundred, f, 100), 0);
  EXPECT_NE(one.px, original.px);
  EXPECT_EQ(one.px, hundred.px);
}

// The beauty pass's lower threshold gives a fuller mask over the same inner
// mouth: a black patch on a flat photo changes the same pixels in both
// passes, and darkens more of them by more than half in the beauty pass.
TEST_F(Teeth, BeautyPassFillsTheMouthFuller) {
  Record f = mouthFace(200, 200, 90, 70);
  zorvai::FacePatch p = mouthPatchOf(f, zorvai::kTeethBeautyTemplate);
  for (size_t i = 0; i < p.px.size(); i += 4) p.px[i] = p.px[i + 1] = p.px[i + 2] = 0;
  int changed[2], darkened[2];
  for (int pass : {0, 1}) {
    zorv::test::Bgra img(kW, kH);
    img.fill(200, 200, 200);
    const zorv::test::Bgra before = img;
    ASSERT_EQ(engine->f_BeautyTeeth(img.data(), kW, kH, img.stride, f.data(), p.data(), p.width, p.height, p.stride(),
                                    p.imageToPatch, 100, pass),
              0);
    changed[pass] = darkened[pass] = 0;
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) {
        changed[pass] += img.at(x, y)[0] != before.at(x, y)[0];
        darkened[pass] += img.at(x, y)[0] < 100;
      }
  }
  EXPECT_GT(changed[0], 0);
  EXPECT_EQ(changed[1], changed[0]);
  EXPECT_GT(darkened[1], darkened[0]);
}

// An open mouth only a few blur radii tall (as in most photos: a smile shows
// a band of teeth) still takes the patch with nearly its full weight from
// two pixels inside its inner lines: a black patch on a flat photo of 200 at
// strength 100 leaves that band (its central third) below 25 on average. A
// ramp that reached full weight only where the blurred outline reached 255,
// times the feathered mask, left it at 33 to 47 (half the weight or less
// next to the lines).
TEST_F(Teeth, ThinOpenMouthGetsTheFullWeightInside) {
  struct Case {
    int half, open;
  };
  const Case cases[] = {{50, 12}, {30, 8}, {90, 30}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.half);
    Record f = mouthFace(200, 200, c.half, c.open);
    zorvai::FacePatch p = mouthPatchOf(f, zorvai::kTeethRestorationTemplate);
    for (size_t i = 0; i < p.px.size(); i += 4) p.px[i] = p.px[i + 1] = p.px[i + 2] = 0;
    zorv::test::Bgra img(kW, kH);
    img.fill(200, 200, 200);
    ASSERT_EQ(engine->f_BeautyTeeth(img.data(), kW, kH, img.stride, f.data(), p.data(), p.width, p.height, p.stride(),
                                    p.imageToPatch, 100, 0),
              0);
    double sum = 0;
    int n = 0;
    for (int y = 200 - c.open / 2 + 2; y <= 200 + c.open / 2 - 2; ++y)
      for (int x = 200 - c.half / 3; x <= 200 + c.half / 3; ++x, ++n) sum += img.at(x, y)[0];
    EXPECT_LT(sum / n, 25.0);
  }
}

// The teeth mask stays inside the inner lip line: with whitening and with
// beautifying over an inverting network, the lips above and below the open
// mouth (between points 88 and 90, 2 to 12 px beyond the inner lines) change
// by at most 2 levels, while the teeth change.
TEST_F(Teeth, LipsOutsideTheInnerLineKeepTheirColour) {
  const Record f = mouthFace(200, 200, 90, 40);  // inner lines at y 180 and 220, x 155..245 between 88 and 90
  for (bool beauty : {false, true}) {
    SCOPED_TRACE(beauty);
    scripted_factory::script().networks[AIModelIndex_TeethBeauty] = Network::Invert;
    scripted_factory::script().networks[AIModelIndex_TeethRestoration] = beauty ? Network::Identity : Network::Invert;
    zorv::test::Bgra img = ft::photo(kW, kH);
    const zorv::test::Bgra before = img;
    ASSERT_EQ(beauty ? beautify(img, f, 1) : whiten(img, f, 100), 0);
    int worst = 0;
    for (int y : {168, 170, 174, 178, 222, 226, 230, 232})
      for (int x = 155; x <= 245; ++x)
        for (int c = 0; c < 3; ++c) worst = std::max(worst, std::abs(img.at(x, y)[c] - before.at(x, y)[c]));
    EXPECT_LE(worst, 2);
    int teeth = 0;
    for (int c = 0; c < 3; ++c) teeth = std::max(teeth, std::abs(img.at(200, 200)[c] - before.at(200, 200)[c]));
    EXPECT_GT(teeth, 30);
  }
}

TEST_F(Teeth, OnlyTheMouthBoxChanges) {
  for (int n = 0; n < AIModelIndex_Count; ++n) scripted_factory::script().networks[n] = Network::Invert;
  // Near the photo's edges too: the box is clipped.
  for (const auto &[cx, cy] : {std::pair{200, 200}, std::pair{30, 380}, std::pair{395, 5}}) {
    SCOPED_TRACE(cx);
    const Record f = mouthFace(cx, cy, 60, 40);
    // Outline box: corners 120 apart, lips 40 apart, widened by a third (and
    // a little for the curve's bulge).
    const ft::Box box{cx - 60 - 45, cy - 20 - 20, cx + 60 + 45, cy + 20 + 20};
    for (bool beauty : {false, true}) {
      zorv::test::Bgra img = ft::photo(kW, kH, kW * 4 + 12);
      const zorv::test::Bgra before = img;
      ASSERT_EQ(beauty ? beautify(img, f, 1) : whiten(img, f, 80), 0);
      const ft::Box changed = ft::changedBox(before, img);
      EXPECT_FALSE(changed.empty());
      EXPECT_TRUE(box.contains(changed)) << changed.x0 << "," << changed.y0 << " " << changed.x1 << "," << changed.y1;
      ft::expectAlphaAndPaddingKept(before, img);
    }
  }
}

TEST_F(Teeth, SharpeningIsRepeatable) {
  const Record f = mouthFace(200, 200, 90, 70);
  zorv::test::Bgra a = ft::photo(kW, kH), b = a;
  ASSERT_EQ(beautify(a, f, 5), 0);
  std::vector<uint8_t> dirty(1 << 20, 0xA5);  // reuse of freed heap must not matter
  dirty.clear();
  ASSERT_EQ(beautify(b, f, 5), 0);
  EXPECT_EQ(a.px, b.px);
}

TEST_F(Teeth, DegenerateMouths) {
  Record zero{};
  Record dot = mouthFace(100, 100, 0, 20);  // corners and point 100 coincide
  dot[200] = dot[150];
  dot[201] = dot[151];
  Record far = mouthFace(-4000, 9000, 60, 40);
  for (Record *r : {&zero, &dot, &far}) {
    zorv::test::Bgra img = ft::photo(kW, kH);
    const zorv::test::Bgra before = img;
    const int expected = r == &dot ? ERR_INVALID_PARAM : 0;
    EXPECT_EQ(whiten(img, *r, 80), expected);
    EXPECT_EQ(beautify(img, *r, 80), expected);
    EXPECT_EQ(img.px, before.px);
  }
  zorv::test::Bgra img = ft::photo(kW, kH);
  EXPECT_EQ(engine->f_AIEffect_AutoWhiteTeeth(img.data(), kW, kH, img.stride, nullptr, 50), ERR_INVALID_PARAM);
  EXPECT_EQ(engine->f_AIEffect_BeautyTeeth(nullptr, kW, kH, kW * 4, zero.data(), 50), ERR_INVALID_PARAM);
}

}  // namespace

namespace {

// The mouth and eye masks row by row give the base library's point-in-polygon answer
// for every pixel: random polygons (self-crossing ones, corners outside the
// rows and columns, horizontal edges) and the curve corners themselves.
TEST(PolygonRows, RowFillMatchesThePointTest) {
  std::mt19937 rng(5);
  std::uniform_int_distribution<int> coord(-15, 75);
  for (int trial = 0; trial < 200; ++trial) {
    const int n = 3 + trial % 46, w = 61, h = 47;
    std::vector<int> xs(n), ys(n);
    for (int i = 0; i < n; ++i) {
      xs[i] = coord(rng);
      ys[i] = trial % 5 == 0 && i > 0 ? ys[i - 1] : coord(rng);
    }
    const int x0 = trial % 3 == 0 ? 7 : 0;  // rows starting right of column 0, as the eye boxes do
    std::vector<unsigned char> row(w), toggles(w + 1);
    for (int y = 0; y < h; ++y) {
      zorvai::FillPolygonRow(xs.data(), ys.data(), n, y, x0, w, row.data(), toggles.data());
      for (int x = 0; x < w; ++x)
        ASSERT_EQ(row[x], f_QJ_ImgBase_IsInnerPoint(xs.data(), ys.data(), n, x0 + x, y) ? 255 : 0)
            << "trial " << trial << " at " << x0 + x << "," << y;
    }
  }
}

}  // namespace
