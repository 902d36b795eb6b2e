// Every effect export on the generated stand-in models, at the image sizes the
// beauty engine uses, with the guards that refuse a model not loaded, the
// strength checks and the null handle.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "factory/ai_photo_factory.h"
#include "factory_test_util.h"

using namespace zorv::factory;

namespace {

using ft::printed;

// A packed BGRA image with a smooth gradient and alpha 200.
std::vector<unsigned char> gradient(int w, int h) {
  std::vector<unsigned char> px(static_cast<size_t>(w) * h * 4);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      unsigned char *p = &px[(static_cast<size_t>(y) * w + x) * 4];
      // Blue grows with x and green with y. Dividing by the full width keeps the last column below
      // 255: at width 512 it is 511 * 255 / 512 = 254.
      p[0] = static_cast<unsigned char>(x * 255 / w);
      p[1] = static_cast<unsigned char>(y * 255 / h);
      // Red follows the diagonal: in a 512 x 512 image it runs from 128 - 63 = 65 to 128 + 63 =
      // 191, so it doesn't wrap.
      p[2] = static_cast<unsigned char>(128 + (x - y) / 8);
      p[3] = 200;
    }
  return px;
}

// The colour is given in memory order, blue first, and alpha is opaque.
std::vector<unsigned char> flat(int w, int h, unsigned char b, unsigned char g, unsigned char r) {
  std::vector<unsigned char> px(static_cast<size_t>(w) * h * 4);
  for (size_t i = 0; i < px.size(); i += 4) {
    px[i] = b;
    px[i + 1] = g;
    px[i + 2] = r;
    px[i + 3] = 255;
  }
  return px;
}

// Largest difference of the colour bytes.
int colourDistance(const std::vector<unsigned char> &a, const std::vector<unsigned char> &b) {
  // Both images must have the same size, since the index runs over the first and reads the second
  // at the same place. Alpha, each fourth byte, is left out.
  int d = 0;
  for (size_t i = 0; i < a.size(); ++i)
    if (i % 4 != 3) d = std::max(d, std::abs(a[i] - b[i]));
  return d;
}

// Largest difference of the colour bytes from one colour inside the
// rectangle [x0, x1) x [y0, y1) of a packed image of width w.
int distanceFrom(const std::vector<unsigned char> &img, int w, int x0, int y0, int x1, int y1, unsigned char b,
                 unsigned char g, unsigned char r) {
  // An empty rectangle gives 0, which would pass any upper limit, so callers need x0 < x1 and y0 <
  // y1.
  int d = 0;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) {
      const unsigned char *p = &img[(static_cast<size_t>(y) * w + x) * 4];
      d = std::max({d, std::abs(p[0] - b), std::abs(p[1] - g), std::abs(p[2] - r)});
    }
  return d;
}

// The tests of this suite share one factory, so the models are loaded once. A test must not
// release it or change its settings, or the tests after it would see that.
class FactoryEffects : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { factory_ = std::make_unique<ft::Factory>(ft::modelDir()); }
  // Releases the models at the end of the suite rather than when static objects are destroyed.
  static void TearDownTestSuite() { factory_.reset(); }
  static void *f() { return factory_->get(); }
  static std::unique_ptr<ft::Factory> factory_;
};
// A static member that isn't inline needs this definition outside the class; it stays empty until
// the suite starts.
std::unique_ptr<ft::Factory> FactoryEffects::factory_;

using ImageEffect = int (*)(void *, unsigned char *, int, int, int);

// What each stand-in does with a flat image: a grey layer of 128 (no change)
// where it answers a layer, the same flat colour where it changes pixels by
// their own colour or their surround, or a map in its patch's frame.
enum class Flat { Layer128, Unchanged, Uniform, Map };

struct ImageCase {
  const char *name;
  // All image effects share this signature and work in place, so one loop can run them from a
  // table.
  ImageEffect run;
  int w, h;
  // Chooses the check made on the flat image.
  Flat flat;
  bool greyLayer;  // every output pixel has B = G = R
};

// Two effects have two rows: SpotRemove at 256 and 340, and EvenSkintone at 512 x 512 and at 600 x
// 400, which isn't square.
const ImageCase kImageCases[] = {
    {"ZXH", KW_AIFactoryAPI_ZXH, 512, 512, Flat::Layer128, true},
    {"FaceRelight", KW_AIFactoryAPI_FaceRelight, 512, 512, Flat::Map, false},
    {"SpotRemove", KW_AIFactoryAPI_SpotRemove, 256, 256, Flat::Unchanged, false},
    {"SpotRemove340", KW_AIFactoryAPI_SpotRemove, 340, 340, Flat::Unchanged, false},
    {"Facewrinkle", KW_AIFactoryAPI_Facewrinkle, 384, 384, Flat::Layer128, true},
    {"FaceSmile", KW_AIFactoryAPI_FaceSmile, 512, 512, Flat::Unchanged, false},
    {"TeethRestoration", KW_AIFactoryAPI_TeethRestoration, 512, 512, Flat::Uniform, false},
    {"Eyelid", KW_AIFactoryAPI_Eyelid, 384, 192, Flat::Map, false},
    {"TeethBeauty", KW_AIFactoryAPI_TeethBeauty, 384, 384, Flat::Uniform, false},
    {"EvenSkintone", KW_AIFactoryAPI_EvenSkintone, 512, 512, Flat::Layer128, true},
    {"EvenSkintonePhoto", KW_AIFactoryAPI_EvenSkintone, 600, 400, Flat::Layer128, true},
    {"FaceStero", KW_AIFactoryAPI_FaceStero, 384, 384, Flat::Map, true},
};

// Largest |B - G| or |G - R| inside [0, x1) x [0, y1) of a packed image.
int greyDistance(const std::vector<unsigned char> &img, int w, int x1, int y1) {
  // Gives 0 for pure grey. Comparing neighbouring channels is enough: with a limit of 1 on each
  // pair, blue and red differ by 2 at most.
  int d = 0;
  for (int y = 0; y < y1; ++y)
    for (int x = 0; x < x1; ++x) {
      const unsigned char *p = &img[(static_cast<size_t>(y) * w + x) * 4];
      d = std::max({d, std::abs(p[0] - p[1]), std::abs(p[1] - p[2])});
    }
  return d;
}

TEST_F(FactoryEffects, ImageModelsRunAtTheEngineSizes) {
  ASSERT_NE(f(), nullptr);
  for (const ImageCase &c : kImageCases) {
    SCOPED_TRACE(c.name);
    auto img = gradient(c.w, c.h);
    // The status is asserted, so a failing effect ends the whole loop; the trace above names the
    // row.
    ASSERT_EQ(c.run(f(), img.data(), c.w, c.h, c.w * 4), 0);
    // Away from the last columns, which the way back from a letterbox may
    // leave white.
    if (c.greyLayer) {
      EXPECT_LE(greyDistance(img, c.w, c.w - 4, c.h - 4), 1);
    }
    // Three different values, none near 128, so an effect that leaves the image alone can't pass
    // for one that answers a grey layer.
    auto grey = flat(c.w, c.h, 90, 120, 150);
    ASSERT_EQ(c.run(f(), grey.data(), c.w, c.h, c.w * 4), 0);
    // The centre pixel serves as reference where the table fixes no colour, only whether the
    // output is even.
    const unsigned char *mid = &grey[(static_cast<size_t>(c.h / 2) * c.w + c.w / 2) * 4];
    switch (c.flat) {
      case Flat::Layer128:
        // A difference of 1 is allowed for rounding; the last 4 columns and rows are left out as
        // above.
        EXPECT_LE(distanceFrom(grey, c.w, 0, 0, c.w - 4, c.h - 4, 128, 128, 128), 1);
        break;
      case Flat::Unchanged:
        EXPECT_LE(distanceFrom(grey, c.w, 0, 0, c.w - 4, c.h - 4, 90, 120, 150), 1);
        break;
      case Flat::Uniform:
        // Here the whole image counts, edges included: the colour may have changed, but by the
        // same amount everywhere.
        EXPECT_LE(distanceFrom(grey, c.w, 0, 0, c.w, c.h, mid[0], mid[1], mid[2]), 1);
        break;
      case Flat::Map:
        // The input is flat, so a pixel more than 5 from the centre shows that the output depends
        // on position.
        EXPECT_GT(distanceFrom(grey, c.w, 0, 0, c.w, c.h, mid[0], mid[1], mid[2]), 5);
        break;
    }
  }
}

// The maps: contour light is the same whatever the photo; relight lights the
// forehead and shades the jaw's sides; the eyelid darkens a crease above
// the lid (194, 95) and leaves the patch's top and the lid itself.
TEST_F(FactoryEffects, LightAndCreaseMapsSitInThePatchFrame) {
  auto a = gradient(384, 384), b = flat(384, 384, 90, 120, 150);
  ASSERT_EQ(KW_AIFactoryAPI_FaceStero(f(), a.data(), 384, 384, 1536), 0);
  ASSERT_EQ(KW_AIFactoryAPI_FaceStero(f(), b.data(), 384, 384, 1536), 0);
  // A gradient and a flat colour go in and the same layer comes out, so the result doesn't depend
  // on the photo.
  EXPECT_LE(colourDistance(a, b), 1);
  // Row 92, column 193, blue byte; the test above this one already checks that the layer is grey,
  // so one channel is enough.
  EXPECT_GT(b[(static_cast<size_t>(92) * 384 + 193) * 4], 140);  // forehead lighter than 128
  auto lit = flat(512, 512, 100, 100, 100);
  ASSERT_EQ(KW_AIFactoryAPI_FaceRelight(f(), lit.data(), 512, 512, 2048), 0);
  // The input was 100, so this asks for a gain of at least 8, and the next line for a loss of at
  // least 5.
  EXPECT_GE(lit[(static_cast<size_t>(124) * 512 + 257) * 4], 108);  // forehead
  EXPECT_LE(lit[(static_cast<size_t>(320) * 512 + 150) * 4], 95);   // jaw side
  auto lid = flat(384, 192, 100, 150, 200);
  ASSERT_EQ(KW_AIFactoryAPI_Eyelid(f(), lid.data(), 384, 192, 1536), 0);
  // Row 75 is 95 - 20. The + 2 picks red, which was 200, so the crease must be at least 35 darker,
  // while the two points below may lose 2 at most.
  EXPECT_LE(lid[(static_cast<size_t>(75) * 384 + 194) * 4 + 2], 165);  // the crease, 20 above the lid
  EXPECT_GE(lid[(static_cast<size_t>(95) * 384 + 194) * 4 + 2], 198);  // the lid
  EXPECT_GE(lid[(static_cast<size_t>(10) * 384 + 194) * 4 + 2], 198);  // the brow's side
}

// Calls of one model from several threads at once (the engine's blemish
// tiles) run on runners of their own and give each image the bytes it gets
// when the calls come one after the other, also when the model file is gone
// by then, so that no further runner can be set up and the calls take turns.
TEST(FactoryOverlap, OverlappingCallsGiveTheBytesOfCallsInTurn) {
  constexpr int kThreads = 6, kRounds = 3, n = 340;
  std::vector<std::vector<unsigned char>> inputs;
  for (int t = 0; t < kThreads; ++t) {
    auto img = gradient(n, n);
    // Shifts red by 29 for each thread, up to 145 for the last, wrapping within the byte. The
    // inputs therefore differ, and a result that went to the wrong thread would show.
    for (size_t i = 0; i < img.size(); i += 4) img[i + 2] = static_cast<unsigned char>(img[i + 2] + 29 * t);
    inputs.push_back(img);
  }
  for (const bool modelGone : {false, true}) {
    SCOPED_TRACE(modelGone ? "model file removed after the start" : "model file in place");
    // An empty list leaves no file out. Each pass gets its own folder and factory, because the
    // second one deletes a model file and runners set up by the first would hide the effect.
    ft::ModelFolderCopy folder({});
    ft::Factory factory(folder.path());
    ASSERT_NE(factory.get(), nullptr);
    std::vector<std::vector<unsigned char>> inTurn = inputs;
    // The images are processed in place and then hold the expected bytes for the threads.
    for (auto &img : inTurn) ASSERT_EQ(KW_AIFactoryAPI_SpotRemove(factory.get(), img.data(), n, n, n * 4), 0);
    // Removed only after the calls in turn, so the first runner is loaded but no other can read
    // the file.
    if (modelGone) std::filesystem::remove(folder.path() + "/filter/sp.data");
    // One slot for each call, at t * kRounds + r: thread 2 in round 1 writes slot 7 of 18. The
    // vectors have their full size before the threads start and no two threads share a slot, so no
    // lock is needed.
    std::vector<std::vector<unsigned char>> results(kThreads * kRounds);
    // Starts at -1, so a call that didn't run can't pass for a success.
    std::vector<int> status(kThreads * kRounds, -1);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
      threads.emplace_back([&, t] {
        for (int r = 0; r < kRounds; ++r) {
          // The effect overwrites its image, so each round needs a new copy of the input.
          std::vector<unsigned char> img = inputs[t];
          status[t * kRounds + r] = KW_AIFactoryAPI_SpotRemove(factory.get(), img.data(), n, n, n * 4);
          results[t * kRounds + r] = std::move(img);
        }
      });
    // The results may be read only after all threads have ended.
    for (std::thread &th : threads) th.join();
    for (int t = 0; t < kThreads; ++t)
      for (int r = 0; r < kRounds; ++r) {
        EXPECT_EQ(status[t * kRounds + r], 0) << t << " " << r;
        // Exact equality, with no tolerance: a runner shared by two calls at once could mix their
        // data. Comparing inside EXPECT_TRUE keeps the image bytes out of a failure message.
        EXPECT_TRUE(results[t * kRounds + r] == inTurn[t]) << t << " " << r;
      }
  }
}

TEST_F(FactoryEffects, SmoothingModelsSmoothACheckerboard) {
  const int n = 384;
  std::vector<unsigned char> img(n * n * 4, 255);
  // Neighbouring pixels alternate between 0 and 255, because the lowest bit of x ^ y flips with
  // each step; the mean is 127.5.
  for (int y = 0; y < n; ++y)
    for (int x = 0; x < n; ++x)
      for (int c = 0; c < 3; ++c) img[(y * n + x) * 4 + c] = ((x ^ y) & 1) ? 255 : 0;
  ASSERT_EQ(KW_AIFactoryAPI_Facewrinkle(f(), img.data(), n, n, n * 4), 0);
  // The numbers are pixel indices: 1000 is row 2, column 232, and 77777 is row 202, column 209.
  // Without smoothing each would still be 0 or 255.
  for (int i : {0, 1000, 77777}) EXPECT_NEAR(img[i * 4], 127, 12) << i;
}

TEST_F(FactoryEffects, SkinMaskFollowsSkinColour) {
  for (int side : {320, 256}) {
    auto skin = flat(side, side, 140, 172, 224);
    ASSERT_EQ(KW_AIFactoryAPI_SkinSegment(f(), skin.data(), side, side, side * 4), 0);
    auto sky = flat(side, side, 200, 80, 30);
    ASSERT_EQ(KW_AIFactoryAPI_SkinSegment(f(), sky.data(), side, side, side * 4), 0);
    // The centre pixel, away from effects at the border.
    const size_t mid = (static_cast<size_t>(side / 2) * side + side / 2) * 4;
    EXPECT_GT(skin[mid], 200);
    // Blue equals red, since the mask is written as grey over the colour channels.
    EXPECT_EQ(skin[mid], skin[mid + 2]);
    // The bluish image must give almost no mask, so a model that answers white for anything fails
    // here.
    EXPECT_LT(sky[mid], 30);
  }
}

TEST_F(FactoryEffects, HairMaskFollowsDarkness) {
  auto dark = flat(320, 320, 20, 18, 25);
  auto light = flat(320, 320, 230, 220, 210);
  ASSERT_EQ(KW_AIFactoryAPI_HairSegment(f(), dark.data(), 320, 320, 1280), 0);
  ASSERT_EQ(KW_AIFactoryAPI_HairSegment(f(), light.data(), 320, 320, 1280), 0);
  EXPECT_GT(dark[0], 200);
  EXPECT_LT(light[0], 30);
  // The mask replaces the colours but leaves the image opaque.
  EXPECT_EQ(dark[3], 255);
  auto photo = gradient(600, 400);
  // Only the status is checked: the point is that a photo that isn't square is accepted.
  EXPECT_EQ(KW_AIFactoryAPI_HairSegment(f(), photo.data(), 600, 400, 2400), 0);
}

// Hair of two tints (left warm brown, right ash) under a full hair mask
// takes one chroma, the mask-weighted mean, and keeps its lightness.
TEST_F(FactoryEffects, HairColourUnifiesTheHairsChroma) {
  const int n = 384;
  auto img = flat(n, n, 40, 60, 90);
  for (int y = 0; y < n; ++y)
    for (int x = n / 2; x < n; ++x) {
      unsigned char *p = &img[(static_cast<size_t>(y) * n + x) * 4];
      // Blue, green, red. The lightness is close to that of the left half, about 66 against 67,
      // while the tint differs clearly.
      p[0] = 70, p[1] = 66, p[2] = 64;
    }
  // The effect works in place, so the lightness check needs a copy of the input.
  const auto before = img;
  auto mask = flat(n, n, 255, 255, 255);
  // A white mask marks the whole image as hair, so both halves take part with full weight.
  ASSERT_EQ(KW_AIFactoryAPI_HairColorUnify(f(), img.data(), n, n, n * 4, mask.data()), 0);
  auto luma = [](const unsigned char *p) { return 0.114 * p[0] + 0.587 * p[1] + 0.299 * p[2]; };
  // The red chroma of the JPEG colour formula, without its offset of 128. Before the call it is
  // about 16.6 on the left and -1.3 on the right.
  auto cr = [](const unsigned char *p) { return 0.5 * p[2] - 0.418688 * p[1] - 0.081312 * p[0]; };
  // Columns 96 and 288 lie in the middle of each half, far from the seam at 192.
  const unsigned char *l = &img[(static_cast<size_t>(n / 2) * n + n / 4) * 4];
  const unsigned char *r = &img[(static_cast<size_t>(n / 2) * n + 3 * n / 4) * 4];
  // The gap of about 18 has to shrink to 1.5 or less.
  EXPECT_NEAR(cr(l), cr(r), 1.5);
  EXPECT_NEAR(luma(l), luma(&before[(static_cast<size_t>(n / 2) * n + n / 4) * 4]), 2.0);
  EXPECT_NEAR(luma(r), luma(&before[(static_cast<size_t>(n / 2) * n + 3 * n / 4) * 4]), 2.0);
  auto photo = gradient(600, 400);
  auto photoMask = photo;
  EXPECT_EQ(KW_AIFactoryAPI_HairColorUnify(f(), photo.data(), 600, 400, 2400, photoMask.data()), 0);
}

TEST_F(FactoryEffects, EnlargementFillsFourTimesTheSource) {
  // An even and an odd width; the height, w - 16, is even and odd along with it.
  for (int w : {64, 65}) {
    const int h = w - 16;
    auto src = flat(w, h, 40, 150, 220);
    // Four times the width and four times the height give 16 times the pixels, of 4 bytes each.
    // The zeros would fail the colour check wherever the enlargement wrote nothing.
    std::vector<unsigned char> dst(static_cast<size_t>(16) * w * h * 4, 0);
    // The last argument is the output stride in bytes: 4 * w pixels of 4 bytes.
    ASSERT_EQ(KW_AIFactoryAPI_SR(f(), src.data(), w, h, w * 4, dst.data(), 4 * w, 4 * h, 16 * w), 0);
    // The white columns and rows that pad an odd size blend into the last two.
    EXPECT_LE(distanceFrom(dst, 4 * w, 0, 0, 4 * w - 2, 4 * h - 2, 40, 150, 220), 1) << w;
  }
}

TEST_F(FactoryEffects, GenderAgeOnAFaceCrop) {
  auto face = gradient(128, 128);
  // Starts at -1, which is neither expected answer, so both values must have been written.
  int out[2] = {-1, -1};
  ASSERT_EQ(KW_AIFactoryAPI_GetGenderAge(f(), face.data(), 128, 128, 512, out), 0);
  EXPECT_EQ(out[0], 0);
  EXPECT_EQ(out[1], 30);
  // One row fewer makes the crop no longer square, and it is refused.
  EXPECT_EQ(KW_AIFactoryAPI_GetGenderAge(f(), face.data(), 128, 127, 512, out), ERR_INVALID_PARAM);
}

TEST_F(FactoryEffects, ColourStrengthsAreChecked) {
  auto img = gradient(300, 200);
  const auto before = img;
  auto ref = gradient(300, 200);
  // The values just outside the range 1 to 100, and a negative one.
  for (int s : {0, 101, -5}) {
    EXPECT_EQ(printed([&] {
                EXPECT_EQ(KW_AIFactoryAPI_AutoColorEnhance(f(), img.data(), 300, 200, 1200, s), ERR_INVALID_PARAM);
              }),
              "");
    EXPECT_EQ(KW_AIFactoryAPI_ColorTransfer(f(), ref.data(), 300, 200, 1200, img.data(), 300, 200, 1200, s),
              ERR_INVALID_PARAM);
  }
  // After all the refused calls of both effects the image still has its first bytes.
  EXPECT_EQ(img, before);
  // Strength 1 reaches the model as 0: it runs and blends nothing in.
  ASSERT_EQ(KW_AIFactoryAPI_AutoColorEnhance(f(), img.data(), 300, 200, 1200, 1), 0);
  EXPECT_EQ(img, before);
  // The top strength changes the image, so only the status is checked from here on.
  EXPECT_EQ(KW_AIFactoryAPI_AutoColorEnhance(f(), img.data(), 300, 200, 1200, 100), 0);
  // The target has another size than the reference, which the transfer must accept.
  auto target = gradient(256, 256);
  EXPECT_EQ(KW_AIFactoryAPI_ColorTransfer(f(), ref.data(), 300, 200, 1200, target.data(), 256, 256, 1024, 100), 0);
}

TEST_F(FactoryEffects, ThreeInputTeethModelIsNeverLoaded) {
  auto img = gradient(384, 384);
  auto a = img, b = img;
  unsigned char *others[2] = {a.data(), b.data()};
  // Refused as an invalid parameter although the shared factory is loaded. When bt.data is absent,
  // the same call answers ERR_NOT_INITIALIZED instead, as the test of the missing models shows.
  EXPECT_EQ(KW_AIFactoryAPI_TeethBeautyS(f(), img.data(), 384, 384, 1536, others), ERR_INVALID_PARAM);
}

TEST(FactoryEffectGuards, NullHandleAnswersZeroAndPrintsNothing) {
  auto img = gradient(128, 128);
  const auto before = img;
  std::vector<unsigned char> dst(512 * 512 * 4);
  // 7 marks the output as untouched; zeros would look like an answer.
  int out[2] = {7, 7};
  unsigned char *others[2] = {img.data(), img.data()};
  // The two colour effects get strength 0 here, which a real handle refuses, so a result of 0
  // shows that the handle is checked first.
  const std::function<int()> calls[] = {
      [&] { return KW_AIFactoryAPI_ZXH(nullptr, img.data(), 128, 128, 512); },
      [&] { return KW_AIFactoryAPI_FaceRelight(nullptr, img.data(), 128, 128, 512); },
      [&] { return KW_AIFactoryAPI_SpotRemove(nullptr, img.data(), 128, 128, 512); },
      [&] { return KW_AIFactoryAPI_Facewrinkle(nullptr, img.data(), 128, 128, 512); },
      [&] { return KW_AIFactoryAPI_FaceSmile(nullptr, img.data(), 128, 128, 512); },
      [&] { return KW_AIFactoryAPI_TeethRestoration(nullptr, img.data(), 128, 128, 512); },
      [&] { return KW_AIFactoryAPI_Eyelid(nullptr, img.data(), 128, 128, 512); },
      [&] { return KW_AIFactoryAPI_TeethBeauty(nullptr, img.data(), 128, 128, 512); },
      [&] { return KW_AIFactoryAPI_TeethBeautyS(nullptr, img.data(), 128, 128, 512, others); },
      [&] { return KW_AIFactoryAPI_EvenSkintone(nullptr, img.data(), 128, 128, 512); },
      [&] { return KW_AIFactoryAPI_SR(nullptr, img.data(), 128, 128, 512, dst.data(), 512, 512, 2048); },
      [&] { return KW_AIFactoryAPI_SkinSegment(nullptr, img.data(), 128, 128, 512); },
      [&] { return KW_AIFactoryAPI_FaceStero(nullptr, img.data(), 128, 128, 512); },
      [&] { return KW_AIFactoryAPI_AutoColorEnhance(nullptr, img.data(), 128, 128, 512, 0); },
      [&] { return KW_AIFactoryAPI_ColorTransfer(nullptr, img.data(), 128, 128, 512, img.data(), 128, 128, 512, 0); },
      [&] { return KW_AIFactoryAPI_GetGenderAge(nullptr, img.data(), 128, 128, 512, out); },
      [&] { return KW_AIFactoryAPI_HairSegment(nullptr, img.data(), 128, 128, 512); },
      [&] { return KW_AIFactoryAPI_HairColorUnify(nullptr, img.data(), 128, 128, 512, img.data()); },
  };
  for (size_t i = 0; i < std::size(calls); ++i) {
    // -1 can't be mistaken for the expected 0.
    int r = -1;
    EXPECT_EQ(printed([&] { r = calls[i](); }), "") << i;
    EXPECT_EQ(r, 0) << i;
  }
  EXPECT_EQ(img, before);
  EXPECT_EQ(out[0], 7);
}

TEST(FactoryEffectGuards, MissingModelsRefuseWithTheirLineAndLeaveTheImage) {
  // Four files are left out but six calls are refused: ac.data serves both colour effects and
  // bt.data both teeth effects.
  ft::ModelFolderCopy folder({"filter/hs.data", "filter/ac.data", "filter/bt.data", "filter/sr.data"});
  ft::Factory f(folder.path());
  // Missing effect models don't stop the start; only their own effects are refused later.
  ASSERT_NE(f.get(), nullptr);
  auto img = gradient(384, 384);
  const auto before = img;
  // Filled with 9, so a refused enlargement that still wrote its output would show.
  std::vector<unsigned char> dst(1536 * 1536 * 4, 9);
  unsigned char *others[2] = {img.data(), img.data()};
  const struct {
    std::function<int()> call;
    const char *line;
  } cases[] = {
      {[&] { return KW_AIFactoryAPI_HairSegment(f.get(), img.data(), 384, 384, 1536); },
       "AIPhotoFactory-HairSegment initialize failed!\n"},
      {[&] { return KW_AIFactoryAPI_AutoColorEnhance(f.get(), img.data(), 384, 384, 1536, 50); },
       "AIPhotoFactory-AutoColorEnhance initialize failed!\n"},
      {[&] {
         return KW_AIFactoryAPI_ColorTransfer(f.get(), img.data(), 384, 384, 1536, img.data(), 384, 384, 1536, 50);
       },
       "AIPhotoFactory-ColorTransfer initialize failed!\n"},
      {[&] { return KW_AIFactoryAPI_TeethBeauty(f.get(), img.data(), 384, 384, 1536); },
       "AIPhotoFactory-TeethBeauty initialize failed!\n"},
      {[&] { return KW_AIFactoryAPI_TeethBeautyS(f.get(), img.data(), 384, 384, 1536, others); },
       "AIPhotoFactory-TeethBeauty initialize failed!\n"},
      {[&] { return KW_AIFactoryAPI_SR(f.get(), img.data(), 384, 384, 1536, dst.data(), 1536, 1536, 6144); },
       "AIPhotoFactory-SR initialize failed!\n"},
  };
  for (const auto &c : cases) {
    int r = 0;
    // Captured call by call, so each refusal must print exactly its own line.
    EXPECT_EQ(printed([&] { r = c.call(); }), c.line);
    EXPECT_EQ(r, ERR_NOT_INITIALIZED) << c.line;
  }
  EXPECT_EQ(img, before);
  EXPECT_EQ(dst[0], 9);
  // The models that loaded still run.
  auto photo = gradient(600, 400);
  EXPECT_EQ(KW_AIFactoryAPI_EvenSkintone(f.get(), photo.data(), 600, 400, 2400), 0);
}

TEST(FactoryEffectGuards, ReleasedFactoryRefusesEveryEffect) {
  // Uses the class directly, since a released handle could no longer be called.
  AIPhotoFactory f;
  printed([&] { ASSERT_EQ(f.Initialize(ft::modelDir().c_str(), 0), 0); });
  // The models were loaded before this, so the refusals below come from the release and not from a
  // failed start.
  f.Unitialize();
  auto img = gradient(512, 512);
  int r = 0;
  EXPECT_EQ(printed([&] { r = f.Process_ZXH(img.data(), 512, 512, 2048); }), "AIPhotoFactory-ZXH initialize failed!\n");
  EXPECT_EQ(r, ERR_NOT_INITIALIZED);
  // The text is compared byte for byte, so it has to match the factory's own spelling.
  EXPECT_EQ(printed([&] { r = f.Process_TeethRestoration(img.data(), 512, 512, 2048); }),
            "AIPhotoFactory-TeethRestroration initialize failed!\n");
  EXPECT_EQ(r, ERR_NOT_INITIALIZED);
}

}  // namespace
