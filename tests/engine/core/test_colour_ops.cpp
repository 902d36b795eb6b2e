// Whole-image colour operations over the scripted factory: each gives the same
// bytes as the base-library call made directly on a copy, the basic chain's
// order and gating, the automatic-colour gate, the checks and messages, and
// the file variants.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "ZorvBase.h"
#include "scripted_engine_test.h"
#include "scripted_factory.h"

namespace {

// A w x h photo-like image (37 x 23 unless given), with 8 bytes of row
// padding unless tight.
zorv::test::Bgra photo(bool tight = false, int w = 37, int h = 23) {
  // The default photo has a stride of 37 * 4 + 8 = 156 bytes, of which 148 hold pixels. Tests that
  // let a scripted network touch the pixels ask for tight rows instead, because those networks
  // step by width * 4.
  zorv::test::Bgra img(w, h, tight ? 0 : w * 4 + 8);
  // The casts wrap modulo 256, so each channel stays a valid byte at any size. At (36, 22) blue is
  // 36 * 7 + 22 = 274, stored as 18. The channels follow different slopes, so a mixed-up channel,
  // row or column shows in the bytes.
  for (int y = 0; y < img.h; ++y)
    for (int x = 0; x < img.w; ++x)
      img.set(x, y, static_cast<uint8_t>(x * 7 + y), static_cast<uint8_t>(y * 11 + x / 5),
              static_cast<uint8_t>(200 - x * 3 + y / 3), static_cast<uint8_t>(x + y));
  return img;
}

// A LUT image that swaps nothing but darkens: every cell holds its own colour / 2.
std::vector<uint8_t> halfLut() {
  std::vector<uint8_t> lut(512 * 512 * 4);
  for (int row = 0; row < 512; ++row)
    for (int col = 0; col < 512; ++col) {
      // The image is an 8 x 8 grid of 64 x 64 tiles. The tile number is the blue index, the row
      // inside the tile the green index and the column the red index, each 0..63.
      uint8_t *p = lut.data() + (static_cast<size_t>(row) * 512 + col) * 4;
      // An index step covers about four channel levels, so index * 2 is about half the colour, at
      // most 126. Row 130, column 70 lies in tile 2 * 8 + 1 = 17 at row 2, column 6, and so holds
      // blue 34, green 4, red 12.
      p[0] = static_cast<uint8_t>(((row / 64) * 8 + (col / 64)) * 2);
      p[1] = static_cast<uint8_t>((row % 64) * 2);
      p[2] = static_cast<uint8_t>((col % 64) * 2);
      p[3] = 255;
    }
  return lut;
}

using Op = std::function<int(ZorvAI &, unsigned char *, int, int, int)>;
using Direct = std::function<int(unsigned char *, int, int, int)>;

// One engine operation paired with the base-library calls that define its expected bytes. Both
// functions edit the pixels in place and return a status. The parameters are written into both
// lambdas, so a change to one side must be made on the other too.
struct Case {
  const char *name;
  Op engine;
  Direct direct;
};

// Adds nothing to the base fixture, which supplies the started engine and countCalls; it gives
// this suite its own name.
class ColourOps : public et::ScriptedEngineTest {};

// Built on first use and kept for the whole run, so the pointer handed out by data() stays valid
// for every case and test that shares it.
const std::vector<uint8_t> &lut() {
  static const std::vector<uint8_t> l = halfLut();
  return l;
}

// The order matters: the file variant test picks its buffer operations from this list by position
// (0 and 2 to 9). Add new cases at the end, or adjust those indexes as well.
std::vector<Case> cases() {
  return {
      {"basic chain",
       [](ZorvAI &e, unsigned char *i, int w, int h, int s) {
         // The arguments after the stride are brightness, contrast, saturation, temperature and
         // the automatic-colour ratio. Ratio 0 keeps the factory out, so base-library calls alone
         // can reproduce the result.
         return e.f_AIEffectBasicProcessFromBuffer(i, w, h, s, 12, -30, 25, 40, 0);
       },
       [](unsigned char *i, int w, int h, int s) {
         // Each step works on the bytes the previous one has already rounded and clamped, so this
         // order is part of what is checked. The chain takes no pivot argument; 128 is the one it
         // is expected to use.
         f_QJ_ImgBase_LinearBrightContrastAdjust(i, w, h, s, 12, -30, 128);
         f_QJ_ImgBase_SaturationAdjust(i, w, h, s, 25);
         return f_QJ_ImgBase_ColorTemperatureAdjust(i, w, h, s, 40);
       }},
      {"contrast only",
       [](ZorvAI &e, unsigned char *i, int w, int h, int s) {
         // Brightness 0 with contrast 45 must still run the shared brightness and contrast step,
         // while saturation and temperature at 0 must not alter a byte.
         return e.f_AIEffectBasicProcessFromBuffer(i, w, h, s, 0, 45, 0, 0, 0);
       },
       [](unsigned char *i, int w, int h, int s) {
         return f_QJ_ImgBase_LinearBrightContrastAdjust(i, w, h, s, 0, 45, 128);
       }},
      {"temperature only",
       [](ZorvAI &e, unsigned char *i, int w, int h, int s) {
         // Reaches the temperature step with everything before it at 0. The file variant test also
         // uses this case as the buffer counterpart of the temperature-only file call.
         return e.f_AIEffectBasicProcessFromBuffer(i, w, h, s, 0, 0, 0, 20, 0);
       },
       [](unsigned char *i, int w, int h, int s) { return f_QJ_ImgBase_ColorTemperatureAdjust(i, w, h, s, 20); }},
      {"highlight and shadow",
       [](ZorvAI &e, unsigned char *i, int w, int h, int s) {
         return e.f_AIEffectBasic_ShadowHighlightFromBuffer(i, w, h, s, -40, 35);
       },
       [](unsigned char *i, int w, int h, int s) {
         return f_QJ_ImgBase_HighlightShadowPreciseAdjust(i, w, h, s, -40.0f, 35.0f);
       }},
      {"black and white",
       [](ZorvAI &e, unsigned char *i, int w, int h, int s) {
         return e.f_AIEffectBasic_BlackwhiteFromBuffer(i, w, h, s, 40, 60, 20, 80, 60, 80);
       },
       [](unsigned char *i, int w, int h, int s) {
         return f_QJ_ImgBase_Blackwhite(i, w, h, s, 40, 60, 20, 80, 60, 80);
       }},
      {"channel mix",
       [](ZorvAI &e, unsigned char *i, int w, int h, int s) {
         return e.f_AIEffectBasic_ChannelMixProcessFromBuffer(i, w, h, s, 1, 80, 30, -10, 5, false, false);
       },
       [](unsigned char *i, int w, int h, int s) {
         return f_QJ_ImgBase_ChannelMixProcess(i, w, h, s, 1, 80, 30, -10, 5, false, false);
       }},
      {"colour balance",
       [](ZorvAI &e, unsigned char *i, int w, int h, int s) {
         return e.f_AIEffectBasic_ColorBalanceFromBuffer(i, w, h, s, 30, -20, 10, 1, true);
       },
       [](unsigned char *i, int w, int h, int s) {
         return f_QJ_ImgBase_ColorBalance(i, w, h, s, 30, -20, 10, 1, true);
       }},
      {"hue and saturation",
       [](ZorvAI &e, unsigned char *i, int w, int h, int s) {
         return e.f_AIEffectBasic_HueAndSaturationFromBuffer(i, w, h, s, 40, -25);
       },
       [](unsigned char *i, int w, int h, int s) { return f_QJ_ImgBase_HueAndSaturationAdjust(i, w, h, s, 40, -25); }},
      {"brightness and contrast about a pivot",
       [](ZorvAI &e, unsigned char *i, int w, int h, int s) {
         // A pivot other than the chain's 128 shows that the engine passes the caller's value on.
         return e.f_AIEffectBasic_LinearBrightContrastFromBuffer(i, w, h, s, -10, 30, 90);
       },
       [](unsigned char *i, int w, int h, int s) {
         return f_QJ_ImgBase_LinearBrightContrastAdjust(i, w, h, s, -10, 30, 90);
       }},
      {"lookup filter",
       [](ZorvAI &e, unsigned char *i, int w, int h, int s) {
         // The engine takes a non-const table pointer, hence the cast. The table is shared, so an
         // engine that wrote to it would spoil the expected side and later tests.
         return e.f_AIEffectBasic_FilterFromBuffer(i, w, h, s, const_cast<uint8_t *>(lut().data()), 60);
       },
       [](unsigned char *i, int w, int h, int s) { return f_QJ_ImgBase_LutFilter(i, w, h, s, lut().data(), 60); }},
  };
}

TEST_F(ColourOps, EachOperationGivesTheBaseLibraryResult) {
  for (const Case &c : cases()) {
    SCOPED_TRACE(c.name);
    // Fresh copies for each case keep one operation's changes out of the next.
    zorv::test::Bgra viaEngine = photo(), direct = photo();
    const int expected = c.direct(direct.data(), direct.w, direct.h, direct.stride);
    EXPECT_EQ(c.engine(*engine, viaEngine.data(), viaEngine.w, viaEngine.h, viaEngine.stride), expected);
    // Equal statuses alone would also hold if both sides failed, so the shared status is pinned to
    // success.
    EXPECT_EQ(expected, 0);
    EXPECT_EQ(viaEngine.px, direct.px);
    // Guards the comparison above: if the parameters changed nothing, an engine that did no work
    // would pass as well.
    EXPECT_NE(viaEngine.px, photo().px);
  }
}

// A photo large enough to be split into bands of rows over threads gives
// the bytes of one base-library call on the whole photo, padding untouched.
TEST_F(ColourOps, BandsOfALargePhotoGiveTheWholeCallsBytes) {
  // The odd height cannot be divided evenly among an even number of bands: four bands of 1207 rows
  // leave 3 over. A row skipped or processed twice at a seam would show in the comparison.
  const zorv::test::Bgra original = photo(false, 1031, 1207);
  for (const Case &c : cases()) {
    SCOPED_TRACE(c.name);
    zorv::test::Bgra viaEngine = original, direct = original;
    // Stops here on failure, since without a successful direct call there is no reference to
    // compare with.
    ASSERT_EQ(c.direct(direct.data(), direct.w, direct.h, direct.stride), 0);
    EXPECT_EQ(c.engine(*engine, viaEngine.data(), viaEngine.w, viaEngine.h, viaEngine.stride), 0);
    EXPECT_TRUE(viaEngine.px == direct.px);
  }
}

TEST_F(ColourOps, NothingToDoLeavesTheImageAndSkipsTheBaseLibrary) {
  // A short stride would make every base-library call fail, so status 0
  // shows that none was made.
  zorv::test::Bgra img = photo();
  // 144 bytes for rows that need 148. Only the number passed is short; the buffer itself keeps its
  // full size.
  const int shortStride = img.w * 4 - 4;
  EXPECT_EQ(engine->f_AIEffectBasicProcessFromBuffer(img.data(), img.w, img.h, shortStride, 0, 0, 0, 0, 0), 0);
  EXPECT_EQ(engine->f_AIEffectBasic_ShadowHighlightFromBuffer(img.data(), img.w, img.h, shortStride, 0, 0), 0);
  EXPECT_EQ(img.px, photo().px);
  EXPECT_TRUE(scripted_factory::calls().empty());
}

// Both edges of the gate are pinned: ratios 2 and 100 reach the factory once, while 1, 101 and -5
// do not. Ratio 1 lies inside the factory's own 1..100, so it is the scaling beforehand that drops
// it.
TEST_F(ColourOps, AutomaticColourRunsLastForRatiosThatScaleIntoTheFactoryRange) {
  struct Gate {
    int ratio;
    int factoryCalls;
  };
  for (const Gate g : {Gate{100, 1}, Gate{2, 1}, Gate{1, 0}, Gate{101, 0}, Gate{-5, 0}}) {
    SCOPED_TRACE(g.ratio);
    // Without this the counts would add up over the rounds, and ratio 2 would see two calls
    // instead of one.
    scripted_factory::calls().clear();
    // With the default Identity network the image would look the same whether the step ran or not;
    // inversion makes it visible.
    scripted_factory::script().networks[AIModelIndex_AutoColorEnhance] = scripted_factory::Network::Invert;
    // Tight rows: the scripted networks read rows of width * 4 bytes.
    zorv::test::Bgra img = photo(true), expected = photo(true);
    f_QJ_ImgBase_SaturationAdjust(expected.data(), expected.w, expected.h, expected.stride, 30);
    // Only B, G and R are inverted, for example 200 to 55; alpha stays as it was, as in the
    // scripted network.
    if (g.factoryCalls)  // the inverting network runs on the saturated image
      for (int y = 0; y < expected.h; ++y)
        for (int x = 0; x < expected.w; ++x)
          for (int c = 0; c < 3; ++c) expected.at(x, y)[c] = static_cast<uint8_t>(255 - expected.at(x, y)[c]);
    // The status is 0 for every ratio in the table: one outside the gate skips the step without
    // failing the call, and the saturation change remains.
    EXPECT_EQ(engine->f_AIEffectBasicProcessFromBuffer(img.data(), img.w, img.h, img.stride, 0, 0, 30, 0, g.ratio), 0);
    EXPECT_EQ(countCalls("KW_AIFactoryAPI_AutoColorEnhance"), g.factoryCalls);
    EXPECT_EQ(img.px, expected.px);
  }
}

TEST_F(ColourOps, MissingAutomaticColourModelLeavesTheRestOfTheChain) {
  // The fixture has already started the engine, so this relies on the model's state being looked
  // up when an operation runs, not remembered from the start.
  scripted_factory::script().enabled[AIModelIndex_AutoColorEnhance] = 0;
  zorv::test::Bgra img = photo(), expected = photo();
  f_QJ_ImgBase_ColorTemperatureAdjust(expected.data(), expected.w, expected.h, expected.stride, -30);
  testing::internal::CaptureStdout();
  // Ratio 50 passes the gate, so the missing model is what stops the step. It costs one printed
  // line, and the chain still reports success.
  EXPECT_EQ(engine->f_AIEffectBasicProcessFromBuffer(img.data(), img.w, img.h, img.stride, 0, 0, 0, -30, 50), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "ZorvAI:ID_ColorEnhance initialize failed!\n");
  EXPECT_EQ(img.px, expected.px);
  EXPECT_EQ(countCalls("KW_AIFactoryAPI_AutoColorEnhance"), 0);
}

TEST_F(ColourOps, ModelOperationsCheckTheirModelAndStrength) {
  zorv::test::Bgra img = photo(), ref = photo();
  // Strengths 0 and 101 count as nothing to do and answer 0. The factory would refuse them with
  // ERR_INVALID_PARAM, so the engine has to filter them before calling it.
  EXPECT_EQ(engine->f_AIEffect_AutoColorenhance(img.data(), img.w, img.h, img.stride, 0), 0);
  EXPECT_EQ(engine->f_AIEffect_AutoColorenhance(img.data(), img.w, img.h, img.stride, 101), 0);
  EXPECT_EQ(
      engine->f_AIEffect_ColorTransfer(ref.data(), ref.w, ref.h, ref.stride, img.data(), img.w, img.h, img.stride, 0),
      0);
  EXPECT_TRUE(scripted_factory::calls().empty());
  EXPECT_EQ(engine->f_AIEffect_AutoColorenhance(img.data(), img.w, img.h, img.stride, 100), 0);
  EXPECT_EQ(
      engine->f_AIEffect_ColorTransfer(ref.data(), ref.w, ref.h, ref.stride, img.data(), img.w, img.h, img.stride, 100),
      0);
  EXPECT_EQ(countCalls("KW_AIFactoryAPI_AutoColorEnhance"), 1);
  EXPECT_EQ(countCalls("KW_AIFactoryAPI_ColorTransfer"), 1);

  scripted_factory::script().enabled[AIModelIndex_AutoColorEnhance] = 0;
  scripted_factory::script().enabled[AIModelIndex_ColorTransfer] = 0;
  testing::internal::CaptureStdout();
  // Called directly, a missing model is an error, unlike in the basic chain. Strength 50 is in
  // range, so the early return for nothing to do cannot hide the model check.
  EXPECT_EQ(engine->f_AIEffect_AutoColorenhance(img.data(), img.w, img.h, img.stride, 50), ERR_NOT_INITIALIZED);
  EXPECT_EQ(
      engine->f_AIEffect_ColorTransfer(ref.data(), ref.w, ref.h, ref.stride, img.data(), img.w, img.h, img.stride, 50),
      ERR_NOT_INITIALIZED);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "ZorvAI:ID_ColorEnhance initialize failed!\nZorvAI:ID_ColorTransfer initialize failed!\n");
}

TEST_F(ColourOps, NullBufferAndUninitialisedEngineAreRefusedWithTheirMessages) {
  et::ResourceFolder noModels(false);
  et::Engine idle = et::startEngine(noModels.path());
  // A failed initialization must still yield an engine object, since the refusals below are calls
  // made on it.
  ASSERT_TRUE(idle && !idle->initialized);
  zorv::test::Bgra img = photo();
  for (const Case &c : cases()) {
    SCOPED_TRACE(c.name);
    testing::internal::CaptureStdout();
    EXPECT_EQ(c.engine(*engine, nullptr, img.w, img.h, img.stride), ERR_INVALID_PARAM);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "The input Buffer is NONE! please check it!\n");
    testing::internal::CaptureStdout();
    // Both conditions fail here and the engine state wins, so it is checked before the buffer.
    // That is why the captured text holds the initialization message twice and no buffer message.
    EXPECT_EQ(c.engine(*idle, nullptr, img.w, img.h, img.stride), ERR_NOT_INITIALIZED);
    EXPECT_EQ(c.engine(*idle, img.data(), img.w, img.h, img.stride), ERR_NOT_INITIALIZED);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "ZorvAI:FaceSDK initialize failed!\nZorvAI:FaceSDK initialize failed!\n");
  }
  EXPECT_EQ(img.px, photo().px);
}

TEST_F(ColourOps, SkinColourTransferUsesBothImagesSkinMasks) {
  // Skin scores from the scripted segmentation: the inscribed ellipse.
  scripted_factory::script().networks[AIModelIndex_SkinSegment] = scripted_factory::Network::Ellipse;
  // The two images differ in size (37 x 23 and 24 x 30), so swapped dimensions, strides or masks
  // would change the result. Both have tight rows because the segmentation network reads them.
  zorv::test::Bgra img = photo(true), ref(24, 30);
  for (int y = 0; y < ref.h; ++y)
    for (int x = 0; x < ref.w; ++x) ref.set(x, y, 60, static_cast<uint8_t>(100 + x), static_cast<uint8_t>(200 - y));
  zorv::test::Bgra expected = img, refCopy = ref;
  std::vector<unsigned char> photoMask(static_cast<size_t>(img.w) * img.h), refMask(static_cast<size_t>(ref.w) * ref.h);
  // Masks hold one byte per pixel with the image width as stride. They are taken before the
  // transfer below, which rewrites the expected image in place.
  engine->f_AIEffect_GetSkinMaskNormal(expected.data(), img.w, img.h, img.stride, nullptr, photoMask.data(), img.w,
                                       img.h, img.w);
  engine->f_AIEffect_GetSkinMaskNormal(refCopy.data(), ref.w, ref.h, ref.stride, nullptr, refMask.data(), ref.w, ref.h,
                                       ref.w);
  ASSERT_EQ(f_ColorTransfer(expected.data(), img.w, img.h, img.stride, photoMask.data(), refCopy.data(), ref.w, ref.h,
                            ref.stride, refMask.data(), 70, 30),
            0);
  EXPECT_EQ(engine->f_AIEffectBasic_ColorTransferFromBuffer(img.data(), img.w, img.h, img.stride, ref.data(), ref.w,
                                                            ref.h, ref.stride, 70, 30),
            0);
  EXPECT_EQ(img.px, expected.px);
  EXPECT_NE(img.px, photo(true).px);

  // The reference is checked like the photo.
  zorv::test::Bgra untouched = photo(true);
  // A null reference and, next, a reference of height 0 are refused even though the photo itself
  // is valid, and neither attempt may touch the photo.
  EXPECT_EQ(
      engine->f_AIEffectBasic_ColorTransferFromBuffer(untouched.data(), untouched.w, untouched.h, untouched.stride,
                                                      nullptr, ref.w, ref.h, ref.stride, 70, 30),
      ERR_INVALID_PARAM);
  EXPECT_EQ(engine->f_AIEffectBasic_ColorTransferFromBuffer(untouched.data(), untouched.w, untouched.h,
                                                            untouched.stride, ref.data(), ref.w, 0, ref.stride, 70, 30),
            ERR_INVALID_PARAM);
  EXPECT_EQ(untouched.px, photo(true).px);
}

TEST_F(ColourOps, FileVariantsSaveWhatTheBufferOperationGives) {
  zorv::test::TempDir dir;
  // ImageSave takes no stride, so the source must have tight rows. PNG is lossless, which allows
  // byte-for-byte comparison after the round trip through files.
  zorv::test::Bgra tight(29, 17);
  for (int y = 0; y < tight.h; ++y)
    for (int x = 0; x < tight.w; ++x) tight.set(x, y, static_cast<uint8_t>(x * 8), static_cast<uint8_t>(y * 14), 90);
  const std::string src = dir.file("in.png"), lutFile = dir.file("lut.png"), refFile = dir.file("ref.png");
  ASSERT_EQ(f_QJ_ImgBase_ImageSave(src.c_str(), tight.w, tight.h, tight.data()), 0);
  scripted_factory::script().networks[AIModelIndex_SkinSegment] = scripted_factory::Network::Ellipse;
  zorv::test::Bgra reference(21, 25);
  for (int y = 0; y < reference.h; ++y)
    for (int x = 0; x < reference.w; ++x) reference.set(x, y, 70, static_cast<uint8_t>(90 + 3 * x), 210, 255);
  ASSERT_EQ(f_QJ_ImgBase_ImageSave(refFile.c_str(), reference.w, reference.h, reference.data()), 0);
  ASSERT_EQ(f_QJ_ImgBase_ImageSave(lutFile.c_str(), 512, 512, lut().data()), 0);

  using FileOp = std::function<int(const char *, const char *)>;
  // Pairs a file call with the buffer operation that must give the same pixels. The lambdas
  // capture locals of this test by reference, so they must not outlive it.
  struct FileCase {
    const char *name;
    FileOp file;
    Op buffer;
  };
  const std::vector<Case> all = cases();
  ZorvAI &e = *engine;
  // Each file call repeats the parameters written into the case it is paired with, for example -40
  // and 35 for all[3]. The two must be changed together.
  const std::vector<FileCase> fileCases = {
      {"basic", [&](const char *s, const char *d) { return e.f_AIEffectBasicProcess(s, d, 12, -30, 25, 40, 0); },
       all[0].engine},
      {"shadow", [&](const char *s, const char *d) { return e.f_AIEffectBasic_ShadowHighlight(s, d, -40, 35); },
       all[3].engine},
      {"black and white",
       [&](const char *s, const char *d) { return e.f_AIEffectBasic_Blackwhite(s, d, 40, 60, 20, 80, 60, 80); },
       all[4].engine},
      {"channel mix",
       [&](const char *s, const char *d) {
         return e.f_AIEffectBasic_ChannelMixProcess(s, d, 1, 80, 30, -10, 5, false, false);
       },
       all[5].engine},
      {"colour balance",
       [&](const char *s, const char *d) { return e.f_AIEffectBasic_ColorBalance(s, d, 30, -20, 10, 1, true); },
       all[6].engine},
      {"hue and saturation",
       [&](const char *s, const char *d) { return e.f_AIEffectBasic_HueAndSaturation(s, d, 40, -25); }, all[7].engine},
      {"pivot", [&](const char *s, const char *d) { return e.f_AIEffectBasic_LinearBrightContrast(s, d, -10, 30, 90); },
       all[8].engine},
      {"temperature", [&](const char *s, const char *d) { return e.f_AIEffectBasic_ColorTemperature(s, d, 20); },
       all[2].engine},
      {"lookup filter",
       [&](const char *s, const char *d) { return e.f_AIEffectBasic_Filter(s, d, lutFile.c_str(), 60); },
       all[9].engine},
      {"skin colour transfer",
       [&](const char *s, const char *d) { return e.f_AIEffectBasic_ColorTransfer(s, refFile.c_str(), d, 80, 40); },
       [&](ZorvAI &en, unsigned char *i, int w, int h, int st) {
         // Works on a copy because the calls below take writable pixels, and the shared reference
         // must stay as it was saved to disk.
         zorv::test::Bgra r = reference;
         std::vector<unsigned char> m(static_cast<size_t>(w) * h), rm(static_cast<size_t>(r.w) * r.h);
         // The file variant is held to the masks of GetSkinMask, whereas the buffer variant's test
         // above uses GetSkinMaskNormal.
         en.f_AIEffect_GetSkinMask(i, w, h, st, m.data(), w, h, w);
         en.f_AIEffect_GetSkinMask(r.data(), r.w, r.h, r.stride, rm.data(), r.w, r.h, r.w);
         return f_ColorTransfer(i, w, h, st, m.data(), r.data(), r.w, r.h, r.stride, rm.data(), 80, 40);
       }},
  };
  for (const FileCase &c : fileCases) {
    SCOPED_TRACE(c.name);
    // A separate output per case keeps a file left by an earlier case from being taken for this
    // one's result.
    const std::string out = dir.file(std::string(c.name) + ".png");
    ASSERT_EQ(c.file(src.c_str(), out.c_str()), 0);
    zorv::test::Bgra expected = tight;
    ASSERT_EQ(c.buffer(e, expected.data(), expected.w, expected.h, expected.stride), 0);
    int w = 0, h = 0, channels = 0;
    unsigned char *saved = f_QJ_ImgBase_ImageLoad(const_cast<char *>(out.c_str()), &w, &h, &channels);
    ASSERT_NE(saved, nullptr);
    // Compares 29 * 17 * 4 = 1972 bytes, which relies on the loader returning tight rows of four
    // channels. The loaded buffer belongs to the caller, hence the free below.
    EXPECT_EQ(std::vector<uint8_t>(saved, saved + expected.px.size()), expected.px);
    std::free(saved);
  }
}

TEST_F(ColourOps, FileVariantsRefuseWhatDoesNotLoadAndWriteNothing) {
  zorv::test::TempDir dir;
  // The calls below share one output path, so a single existence check at the end covers them all.
  const std::string src = dir.file("in.png"), out = dir.file("out.png"), smallLut = dir.file("small.png");
  zorv::test::Bgra img(8, 8);
  img.fill(10, 20, 30);
  ASSERT_EQ(f_QJ_ImgBase_ImageSave(src.c_str(), 8, 8, img.data()), 0);
  // A readable image of the wrong size for a lookup table, so the filter has to refuse it for its
  // dimensions and not for a failed load.
  ASSERT_EQ(f_QJ_ImgBase_ImageSave(smallLut.c_str(), 8, 8, img.data()), 0);
  testing::internal::CaptureStdout();
  // Brightness 10 gives the chain work to do, so a return for all-zero settings cannot hide the
  // failed load.
  EXPECT_EQ(engine->f_AIEffectBasicProcess(dir.file("missing.png").c_str(), out.c_str(), 10, 0, 0, 0, 0),
            ERR_INVALID_PARAM);
  EXPECT_EQ(engine->f_AIEffectBasic_ColorTemperature(nullptr, out.c_str(), 10), ERR_INVALID_PARAM);
  EXPECT_EQ(engine->f_AIEffectBasic_ColorTemperature(src.c_str(), nullptr, 10), ERR_INVALID_PARAM);
  EXPECT_EQ(engine->f_AIEffectBasic_Filter(src.c_str(), out.c_str(), smallLut.c_str(), 50), ERR_INVALID_PARAM);
  EXPECT_EQ(engine->f_AIEffectBasic_Filter(src.c_str(), out.c_str(), dir.file("none.png").c_str(), 50),
            ERR_INVALID_PARAM);
  // Highlight and shadow both 0: nothing to do, nothing loaded or written.
  EXPECT_EQ(engine->f_AIEffectBasic_ShadowHighlight(dir.file("missing.png").c_str(), out.c_str(), 0, 0), 0);
  testing::internal::GetCapturedStdout();
  EXPECT_FALSE(std::filesystem::exists(out));
}

}  // namespace
