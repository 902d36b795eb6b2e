// Behaviour shared by every colour adjustment: argument checks, alpha and row
// padding left alone, padded strides, identity settings.
#include <gtest/gtest.h>

#include "ZorvBase.h"
#include "colour_test_util.h"
#include "colour.h"

#include <functional>
#include <string>

namespace {

using Op = std::function<int(unsigned char *, int, int, int)>;
// Runs shared checks over lists of named closures that all have the same signature, so a new
// adjustment is covered by adding an entry. One list holds settings that must alter the test
// pattern and serves the buffer and stride checks; a second holds settings that must leave it byte
// for byte the same. A third pairs each export with its implementation and compares status and
// pixels. The name goes into the test trace, so a failure tells which entry it came from.
struct NamedOp {
  std::string name;
  Op op;
};

// A LUT image whose entry for (B, G, R) is (255 - R, B, G): far from identity.
const std::vector<uint8_t> &swapLut() {
  // Built on first use and kept for the whole run, so the returned reference stays valid and the 1
  // MiB table is filled once.
  static const std::vector<uint8_t> lut = [] {
    std::vector<uint8_t> l(512 * 512 * 4);
    for (int row = 0; row < 512; ++row)
      for (int col = 0; col < 512; ++col) {
        // The image is 8 by 8 tiles of 64 by 64 pixels: the tile number gives blue, the row inside
        // the tile green and the column red, in steps of 4. Row 70, column 130 is tile 10, so (B,
        // G, R) = (40, 24, 8), and the entry stored is (247, 40, 24).
        const int t = (row / 64) * 8 + col / 64;
        const int b = t * 4, g = (row % 64) * 4, r = (col % 64) * 4;
        uint8_t *p = &l[(static_cast<size_t>(row) * 512 + col) * 4];
        p[0] = static_cast<uint8_t>(255 - r);
        p[1] = static_cast<uint8_t>(b);
        p[2] = static_cast<uint8_t>(g);
        // Zero alpha differs from that of nearly all pattern pixels, so a filter that copied it
        // from the table would fail the alpha check.
        p[3] = 0;
      }
    return l;
  }();
  return lut;
}

// Each adjustment with settings that change most pixels.
std::vector<NamedOp> changingOps() {
  // The stride test requires each entry to change the 40 by 30 pattern, so settings must not be
  // neutral for those colours. The closures take the buffer as auto and are stored as Op, which
  // fixes it to unsigned char *.
  return {
      {"Blackwhite",
       [](auto d, int w, int h, int s) { return f_QJ_ImgBase_Blackwhite(d, w, h, s, 40, 60, 20, 80, 60, 80); }},
      {"LinearBC",
       [](auto d, int w, int h, int s) { return f_QJ_ImgBase_LinearBrightContrastAdjust(d, w, h, s, 20, 60, 128); }},
      {"NLinearBC",
       [](auto d, int w, int h, int s) { return f_QJ_ImgBase_NLinearBrightContrastAdjust(d, w, h, s, 30, -40, 100); }},
      {"MixNormal", [](auto d, int w, int h,
                       int s) { return f_QJ_ImgBase_ChannelMixProcess(d, w, h, s, 0, 50, 30, 20, 0, false, false); }},
      {"MixMono", [](auto d, int w, int h,
                     int s) { return f_QJ_ImgBase_ChannelMixProcess(d, w, h, s, 3, 30, 59, 11, 5, true, false); }},
      {"MixConst", [](auto d, int w, int h,
                      int s) { return f_QJ_ImgBase_ChannelMixProcess(d, w, h, s, 2, 0, 0, 0, 20, false, true); }},
      {"Saturation", [](auto d, int w, int h, int s) { return f_QJ_ImgBase_SaturationAdjust(d, w, h, s, 80); }},
      {"HueSat", [](auto d, int w, int h, int s) { return f_QJ_ImgBase_HueAndSaturationAdjust(d, w, h, s, 45, 30); }},
      {"Balance",
       [](auto d, int w, int h, int s) { return f_QJ_ImgBase_ColorBalance(d, w, h, s, 60, -30, 20, 1, false); }},
      {"BalancePL",
       [](auto d, int w, int h, int s) { return f_QJ_ImgBase_ColorBalance(d, w, h, s, 60, -30, 20, 0, true); }},
      {"Temperature", [](auto d, int w, int h, int s) { return f_QJ_ImgBase_ColorTemperatureAdjust(d, w, h, s, -70); }},
      {"Levels",
       [](auto d, int w, int h, int s) { return f_QJ_ImgBase_CurveAdjust(d, w, h, s, 0, 20, 100, 200, 10, 240); }},
      {"Shadow", [](auto d, int w, int h, int s) { return f_QJ_ImgBase_ShadowAdjust(d, w, h, s, 100, 40); }},
      {"Highlight", [](auto d, int w, int h, int s) { return f_QJ_ImgBase_HighlightAdjust(d, w, h, s, -100, 40); }},
      {"Precise",
       [](auto d, int w, int h, int s) { return f_QJ_ImgBase_HighlightShadowPreciseAdjust(d, w, h, s, 40.f, 60.f); }},
      {"AutoLevels",
       [](auto d, int w, int h, int s) { return f_QJ_ImgBase_AutoColorGradationAdjust(d, w, h, s, 100); }},
      {"AutoContrast", [](auto d, int w, int h, int s) { return f_QJ_ImgBase_AutoContrastAdjust(d, w, h, s); }},
      {"Lut", [](auto d, int w, int h, int s) { return f_QJ_ImgBase_LutFilter(d, w, h, s, swapLut().data(), 70); }},
  };
}

// Each adjustment with settings that must change nothing.
std::vector<NamedOp> identityOps() {
  // Neutral can mean different arguments: Shadow has 0 as its first value, Highlight as its
  // second, and Lut has strength 0 with a table that is far from identity. Saturation is not
  // listed because its setting 0 still turns (0, 30, 60) into (1, 30, 60). AutoContrast has no
  // setting and relies on a small image.
  return {
      {"LinearBC",
       [](auto d, int w, int h, int s) { return f_QJ_ImgBase_LinearBrightContrastAdjust(d, w, h, s, 0, 0, 128); }},
      {"NLinearBC",
       [](auto d, int w, int h, int s) { return f_QJ_ImgBase_NLinearBrightContrastAdjust(d, w, h, s, 0, 0, 128); }},
      {"MixNormal", [](auto d, int w, int h,
                       int s) { return f_QJ_ImgBase_ChannelMixProcess(d, w, h, s, 1, 0, 100, 0, 0, false, false); }},
      {"MixConst", [](auto d, int w, int h,
                      int s) { return f_QJ_ImgBase_ChannelMixProcess(d, w, h, s, 0, 0, 0, 0, 0, false, true); }},
      {"HueSat", [](auto d, int w, int h, int s) { return f_QJ_ImgBase_HueAndSaturationAdjust(d, w, h, s, 0, 0); }},
      {"Balance", [](auto d, int w, int h, int s) { return f_QJ_ImgBase_ColorBalance(d, w, h, s, 0, 0, 0, 1, false); }},
      {"BalancePL",
       [](auto d, int w, int h, int s) { return f_QJ_ImgBase_ColorBalance(d, w, h, s, 0, 0, 0, 2, true); }},
      {"Temperature", [](auto d, int w, int h, int s) { return f_QJ_ImgBase_ColorTemperatureAdjust(d, w, h, s, 0); }},
      {"Levels",
       [](auto d, int w, int h, int s) { return f_QJ_ImgBase_CurveAdjust(d, w, h, s, 0, 0, 127, 255, 0, 255); }},
      {"Shadow", [](auto d, int w, int h, int s) { return f_QJ_ImgBase_ShadowAdjust(d, w, h, s, 0, 50); }},
      {"Highlight", [](auto d, int w, int h, int s) { return f_QJ_ImgBase_HighlightAdjust(d, w, h, s, 50, 0); }},
      {"AutoLevels", [](auto d, int w, int h, int s) { return f_QJ_ImgBase_AutoColorGradationAdjust(d, w, h, s, 0); }},
      {"AutoContrast",
       [](auto d, int w, int h, int s) { return f_QJ_ImgBase_AutoContrastAdjust(d, w, h, s); }},  // < 1000 pixels
      {"Lut", [](auto d, int w, int h, int s) { return f_QJ_ImgBase_LutFilter(d, w, h, s, swapLut().data(), 0); }},
  };
}

// Pixels of varied colour (each channel within a part of 0..255, so that the
// automatic adjustments have something to stretch) and alpha, rows padded by
// extra bytes. Small images (under 1000 pixels) are left alone by the
// automatic adjustments.
zorv::test::Bgra pattern(int extraBytes, int w = 40, int h = 30) {
  // The default 40 by 30 gives 1200 pixels, enough for the automatic adjustments to act. Blue lies
  // in 30..179, green in 60..179 and red in 20..219. Alpha wraps at 256 and varies from pixel to
  // pixel, so a lost or shifted alpha is noticed.
  zorv::test::Bgra img(w, h, w * 4 + extraBytes);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      img.set(x, y, static_cast<uint8_t>(30 + (x * 37 + y * 11) % 150),
              static_cast<uint8_t>(60 + (x * 29 + y * 7) % 120), static_cast<uint8_t>(20 + (x * y * 23) % 200),
              static_cast<uint8_t>(x * 10 + y));
  return img;
}

TEST(ColourCommon, BadBuffersAreRefusedAndLeftUntouched) {
  for (const auto &[name, op] : changingOps()) {
    SCOPED_TRACE(name);
    // 35 pixels is below the size at which the automatic adjustments act, so they must check their
    // arguments before deciding to do nothing.
    zorv::test::Bgra img = pattern(0, 7, 5);
    const auto before = img.px;
    // The calls break one condition each: null buffer, zero width, negative height, negative
    // width, and a stride one byte short of 7 * 4.
    EXPECT_EQ(op(nullptr, 7, 5, 28), ERR_INVALID_PARAM);
    EXPECT_EQ(op(img.data(), 0, 5, 28), ERR_INVALID_PARAM);
    EXPECT_EQ(op(img.data(), 7, -1, 28), ERR_INVALID_PARAM);
    EXPECT_EQ(op(img.data(), -7, 5, 28), ERR_INVALID_PARAM);
    EXPECT_EQ(op(img.data(), 7, 5, 27), ERR_INVALID_PARAM);
    // A refusal must come before the first write.
    EXPECT_EQ(img.px, before);
  }
}

TEST(ColourCommon, PaddedStrideGivesTheTightResultAndKeepsAlphaAndPadding) {
  for (const auto &[name, op] : changingOps()) {
    SCOPED_TRACE(name);
    // Colours depend on x and y alone, so both images start with the same pixels and differ only
    // in row length, 160 bytes against 172.
    zorv::test::Bgra tight = pattern(0), padded = pattern(12);
    // A third copy keeps the source values, since both others are changed in place.
    const zorv::test::Bgra original = pattern(12);
    ASSERT_EQ(op(tight.data(), tight.w, tight.h, tight.stride), 0);
    ASSERT_EQ(op(padded.data(), padded.w, padded.h, padded.stride), 0);
    // Guards the next comparison, which two untouched images would also pass.
    EXPECT_NE(zorv::test::colour::colours(tight), zorv::test::colour::colours(original));
    EXPECT_EQ(zorv::test::colour::colours(padded), zorv::test::colour::colours(tight));
    for (int y = 0; y < padded.h; ++y) {
      for (int x = 0; x < padded.w; ++x) EXPECT_EQ(padded.at(x, y)[3], original.at(x, y)[3]);
      // The 12 bytes after each row start as 0xCD; a loop that ran over the row end or treated the
      // buffer as one tight row would disturb them.
      for (int b = padded.w * 4; b < padded.stride; ++b)
        EXPECT_EQ(padded.px[static_cast<size_t>(y) * padded.stride + b], 0xCD);
    }
  }
}

TEST(ColourCommon, ExportsForwardToTheirImplementations) {
  // Each pair: the export and its implementation with the same arguments,
  // including a refused call.
  const std::vector<std::pair<NamedOp, Op>> pairs = {
      {{"Blackwhite",
        [](auto d, int w, int h, int s) { return f_QJ_ImgBase_Blackwhite(d, w, h, s, 40, 60, 20, 80, 60, 80); }},
       [](auto d, int w, int h, int s) { return f_TBlackwhite(d, w, h, s, 40, 60, 20, 80, 60, 80); }},
      {{"LinearBC",
        [](auto d, int w, int h, int s) { return f_QJ_ImgBase_LinearBrightContrastAdjust(d, w, h, s, -20, 90, 100); }},
       [](auto d, int w, int h, int s) { return f_TLinearBrightContrastAdjust(d, w, h, s, -20, 90, 100); }},
      {{"NLinearBC",
        [](auto d, int w, int h, int s) { return f_QJ_ImgBase_NLinearBrightContrastAdjust(d, w, h, s, 30, -40, 100); }},
       [](auto d, int w, int h, int s) { return f_TNLinearBrightContrastAdjust(d, w, h, s, 30, -40, 100); }},
      {{"Mix", [](auto d, int w, int h,
                  int s) { return f_QJ_ImgBase_ChannelMixProcess(d, w, h, s, 1, 50, 30, 20, 0, false, false); }},
       [](auto d, int w, int h, int s) { return f_TChannelMixProcess(d, w, h, s, 1, 50, 30, 20, 0, false, false); }},
      {{"MixBad", [](auto d, int w, int h,
                     int s) { return f_QJ_ImgBase_ChannelMixProcess(d, w, h, s, 3, 50, 30, 20, 0, false, false); }},
       [](auto d, int w, int h, int s) { return f_TChannelMixProcess(d, w, h, s, 3, 50, 30, 20, 0, false, false); }},
      {{"Saturation", [](auto d, int w, int h, int s) { return f_QJ_ImgBase_SaturationAdjust(d, w, h, s, -80); }},
       [](auto d, int w, int h, int s) { return f_TSaturationAdjust(d, w, h, s, -80); }},
      {{"HueSat", [](auto d, int w, int h, int s) { return f_QJ_ImgBase_HueAndSaturationAdjust(d, w, h, s, -45, 30); }},
       [](auto d, int w, int h, int s) { return f_THueAndSaturationAdjust(d, w, h, s, -45, 30); }},
      {{"Balance",
        [](auto d, int w, int h, int s) { return f_QJ_ImgBase_ColorBalance(d, w, h, s, 60, -30, 20, 2, true); }},
       [](auto d, int w, int h, int s) { return f_TColorBalance(d, w, h, s, 60, -30, 20, 2, true); }},
      {{"Temperature", [](auto d, int w, int h, int s) { return f_QJ_ImgBase_ColorTemperatureAdjust(d, w, h, s, 33); }},
       [](auto d, int w, int h, int s) { return f_TColorTemperatureAdjust(d, w, h, s, 33); }},
      {{"Levels",
        [](auto d, int w, int h, int s) { return f_QJ_ImgBase_CurveAdjust(d, w, h, s, 2, 20, 100, 200, 10, 240); }},
       [](auto d, int w, int h, int s) { return f_TCurveAdjust(d, w, h, s, 2, 20, 100, 200, 10, 240); }},
      {{"Shadow", [](auto d, int w, int h, int s) { return f_QJ_ImgBase_ShadowAdjust(d, w, h, s, 100, 40); }},
       [](auto d, int w, int h, int s) { return f_TShadowAdjust(d, w, h, s, 100, 40); }},
      {{"Highlight", [](auto d, int w, int h, int s) { return f_QJ_ImgBase_HighlightAdjust(d, w, h, s, -100, 40); }},
       [](auto d, int w, int h, int s) { return f_THighlightAdjust(d, w, h, s, -100, 40); }},
      {{"Precise",
        [](auto d, int w, int h, int s) { return f_QJ_ImgBase_HighlightShadowPreciseAdjust(d, w, h, s, -40.f, 60.f); }},
       [](auto d, int w, int h, int s) { return f_THighlightShadowPreciseAdjust(d, w, h, s, -40.f, 60.f); }},
  };
  for (const auto &[named, impl] : pairs) {
    SCOPED_TRACE(named.name);
    // Each side gets its own copy of the pattern, because both write into the buffer they are
    // given.
    zorv::test::Bgra a = pattern(4), b = pattern(4);
    EXPECT_EQ(named.op(a.data(), a.w, a.h, a.stride), impl(b.data(), b.w, b.h, b.stride));
    // Compares the raw bytes, so alpha and the 4 bytes of padding per row must agree too.
    EXPECT_EQ(a.px, b.px);
    // A null buffer must produce the same status through the export as from the implementation.
    EXPECT_EQ(named.op(nullptr, a.w, a.h, a.stride), impl(nullptr, a.w, a.h, a.stride));
  }
}

TEST(ColourCommon, IdentitySettingsChangeNothing) {
  for (const auto &[name, op] : identityOps()) {
    SCOPED_TRACE(name);
    // 7 by 5 pixels with 8 bytes of padding per row. Keeping it under 1000 pixels is what makes
    // AutoContrast an identity here; a larger pattern would break that entry.
    zorv::test::Bgra img = pattern(8, 7, 5);
    const auto before = img.px;
    EXPECT_EQ(op(img.data(), img.w, img.h, img.stride), 0);
    // The whole buffer is compared, so rounding in a colour, a changed alpha or a touched padding
    // byte counts as a change.
    EXPECT_EQ(img.px, before);
  }
}

}  // namespace
