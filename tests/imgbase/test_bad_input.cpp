// Every export of libZorvBase walked with bad input: null pointers, empty and
// negative sizes, short strides, sizes whose byte count overflows 32 bits and
// out-of-range parameters. Each answers its status code (or its documented
// result) and writes nothing: neither the caller's buffers nor the bytes
// around them change.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "ZorvBase.h"
#include "bad_input.h"
#include "test_util.h"

namespace {

using zorv::test::Canary;
using zorv::test::Geometry;
using zorv::test::kH;
using zorv::test::kStride;
using zorv::test::kW;

using zorv::test::Codes;
// Calls the C exports with bad arguments and checks both the answered status and that guarded
// buffers stay unchanged. Image exports are wrapped into one call shape and listed in a table,
// which one test crosses with a list of bad geometries; further tables hold bad parameters and
// extreme strengths on a good image. Exports that do not fit the shape (points, strings, ini,
// files) are called one by one. The ini exports share one loaded file, so their load, read and
// free calls depend on order.
constexpr int kVoid = zorv::test::kNone;  // the export returns nothing: only "nothing written" is checked
constexpr int kEIP = ERR_INVALID_PARAM;
// The codes are listed by fault: null buffer first, then empty size, then short stride, with the
// oversized image last. One-channel exports take no stride, which is why the third entry of kPlane
// is kVoid.
constexpr Codes kAll{kEIP, kEIP, kEIP, kEIP}, kPlane{kEIP, kEIP, kVoid, kEIP}, kDraw{kVoid, kVoid, kVoid, kVoid};
// Documented to answer 0 for an empty image (nothing to do).
constexpr Codes kEmptyIsNothing{kEIP, 0, kEIP, kEIP};

// An image export called with a geometry: a is the (first) buffer, b the
// second one (destination) where the export takes one.
using ImageCall = std::function<int(unsigned char *a, int w, int h, int stride, unsigned char *b)>;

struct ImageExport {
  // Only used to label failures, so that a mismatch names the export.
  const char *name;
  ImageCall call;
  // Indexed by the fault of the geometry being tried. A kVoid entry switches off the status
  // comparison but not the check of the buffers.
  Codes codes;
  // When true, the test makes one more call with a good geometry and a null second buffer, and
  // expects the same code as for a null first buffer.
  bool hasDestination;
};

// Gives an export without a result the int return that ImageCall needs. The kVoid it answers
// matches the entries of kDraw, so no status is compared.
int draw(const std::function<void()> &f) {
  f();
  return kVoid;
}

// Four points as x, y pairs: (1, 1), (6, 2), (3, 6) and (0, 5). The exports are given the count 4,
// not the 8 ints.
const int kPts[8] = {1, 1, 6, 2, 3, 6, 0, 5};
// Non-null, so that ImageCrop cannot refuse for lack of a record when the geometry is what is
// being tested; the null record has its own check further down.
const int kFace[205] = {};

// An identity 512 x 512 look-up image: tile (tx, ty) holds blue 4 * (8 ty + tx),
// column and row of the tile green and red.
const unsigned char *lut() {
  // Built on the first call and kept for the life of the program, so the returned pointer stays
  // valid and callers must not free it.
  static const std::vector<unsigned char> table = [] {
    std::vector<unsigned char> t(512 * 512 * 4);
    for (int y = 0; y < 512; ++y)
      for (int x = 0; x < 512; ++x) {
        unsigned char *p = &t[(static_cast<size_t>(y) * 512 + x) * 4];
        // Pixel (70, 130) lies in tile (1, 2): blue is 4 * (2 * 8 + 1) = 68, green 4 * (130 % 64)
        // = 8, red 4 * (70 % 64) = 24. The largest value is 4 * 63 = 252, so nothing wraps in a
        // byte.
        p[0] = static_cast<unsigned char>(4 * ((y / 64) * 8 + x / 64));
        p[1] = static_cast<unsigned char>(4 * (y % 64));
        p[2] = static_cast<unsigned char>(4 * (x % 64));
        p[3] = 255;
      }
    return t;
  }();
  return table.data();
}

const std::vector<ImageExport> &imageExports() {
  // Each lambda fixes ordinary parameters and passes on only the geometry, so a refusal can be put
  // down to the geometry. Parameters left unnamed are ones the export does not take. To add an
  // export, give it a row with its code for each fault.
  static const std::vector<ImageExport> all = {
      {"Blackwhite",
       [](auto a, int w, int h, int s, auto) { return f_QJ_ImgBase_Blackwhite(a, w, h, s, 40, 60, 40, 60, 20, 80); },
       kAll, false},
      {"LinearBrightContrastAdjust",
       [](auto a, int w, int h, int s, auto) {
         return f_QJ_ImgBase_LinearBrightContrastAdjust(a, w, h, s, 20, 30, 128);
       },
       kAll, false},
      {"NLinearBrightContrastAdjust",
       [](auto a, int w, int h, int s, auto) {
         return f_QJ_ImgBase_NLinearBrightContrastAdjust(a, w, h, s, 20, 30, 128);
       },
       kAll, false},
      {"ChannelMixProcess",
       [](auto a, int w, int h, int s, auto) {
         // Channel 0 is accepted; the channels 7 and -1 are tried in the parameter table below.
         return f_QJ_ImgBase_ChannelMixProcess(a, w, h, s, 0, 80, 10, 10, 5, false, false);
       },
       kAll, false},
      {"SaturationAdjust",
       [](auto a, int w, int h, int s, auto) { return f_QJ_ImgBase_SaturationAdjust(a, w, h, s, 40); },
       kAll, false},
      {"HueAndSaturationAdjust",
       [](auto a, int w, int h, int s, auto) { return f_QJ_ImgBase_HueAndSaturationAdjust(a, w, h, s, 30, 20); },
       kAll, false},
      {"ColorBalance",
       [](auto a, int w, int h, int s, auto) { return f_QJ_ImgBase_ColorBalance(a, w, h, s, 20, -10, 30, 1, true); },
       kAll, false},
      {"ColorTemperatureAdjust",
       [](auto a, int w, int h, int s, auto) { return f_QJ_ImgBase_ColorTemperatureAdjust(a, w, h, s, 40); },
       kAll, false},
      {"CurveAdjust",
       [](auto a, int w, int h, int s, auto) { return f_QJ_ImgBase_CurveAdjust(a, w, h, s, 0, 10, 128, 240, 5, 250); },
       kAll, false},
      {"ShadowAdjust",
       [](auto a, int w, int h, int s, auto) { return f_QJ_ImgBase_ShadowAdjust(a, w, h, s, 50, 60); },
       kAll, false},
      {"HighlightAdjust",
       [](auto a, int w, int h, int s, auto) { return f_QJ_ImgBase_HighlightAdjust(a, w, h, s, 50, 60); },
       kAll, false},
      {"HighlightShadowPreciseAdjust",
       [](auto a, int w, int h, int s, auto) {
         return f_QJ_ImgBase_HighlightShadowPreciseAdjust(a, w, h, s, 30.0f, 40.0f);
       },
       kAll, false},
      {"AutoColorGradationAdjust",
       [](auto a, int w, int h, int s, auto) { return f_QJ_ImgBase_AutoColorGradationAdjust(a, w, h, s, 70); },
       kAll, false},
      {"AutoContrastAdjust",
       [](auto a, int w, int h, int s, auto) { return f_QJ_ImgBase_AutoContrastAdjust(a, w, h, s); },
       kAll, false},
      {"LutFilter",
       [](auto a, int w, int h, int s, auto) { return f_QJ_ImgBase_LutFilter(a, w, h, s, lut(), 70); },
       kAll, false},
      {"FastGaussFilter_FourChannel",
       [](auto a, int w, int h, int s, auto b) {
         // An empty image counts as success here, while the one-channel form in the next row
         // refuses it, so the two rows need different code sets.
         return f_QJ_ImgBase_FastGaussFilter_FourChannel(a, w, h, s, b, 1.5f);
       },
       kEmptyIsNothing, true},
      {"FastGaussFilter_OneChannel",
       [](auto a, int w, int h, int, auto b) { return f_QJ_ImgBase_FastGaussFilter_OneChannel(a, w, h, b, 1.5f); },
       kPlane, true},
      {"HighPass_FourChannel",
       [](auto a, int w, int h, int s, auto b) { return f_QJ_ImgBase_HighPass_FourChannel(a, w, h, s, b, 1.5f); },
       kEmptyIsNothing, true},
      {"USM_FourChannel",
       [](auto a, int w, int h, int s, auto) { return f_QJ_ImgBase_USM_FourChannel(a, w, h, s, 2.0f, 100, 0); },
       kAll, false},
      {"GaussFilter_3Mean_FourChannel",
       [](auto a, int w, int h, int s, auto) { return f_QJ_ImgBase_GaussFilter_3Mean_FourChannel(a, w, h, s, 1.5f); },
       kAll, false},
      {"GaussFilter_3Mean_OneChannel",
       [](auto a, int w, int h, int, auto) { return f_QJ_ImgBase_GaussFilter_3Mean_OneChannel(a, w, h, 1.5f); },
       kPlane, false},
      {"HighPass_3Mean_FourChannel",
       [](auto a, int w, int h, int s, auto b) { return f_QJ_ImgBase_HighPass_3Mean_FourChannel(a, w, h, s, b, 1.5f); },
       kAll, true},
      {"ExpBlur_FourChannel",
       [](auto a, int w, int h, int s, auto) { return f_QJ_ImgBase_ExpBlur_FourChannel(a, w, h, s, 3); },
       Codes{3, 1, 5, 1}, false},
      {"ExpBlur_OneChannel",
       [](auto a, int w, int h, int, auto) { return f_QJ_ImgBase_ExpBlur_OneChannel(a, w, h, 3); },
       Codes{3, 1, kVoid, 1}, false},
      {"HighPass_FourChannel_Expfilter",
       [](auto a, int w, int h, int s, auto) { return f_QJ_ImgBase_HighPass_FourChannel_Expfilter(a, w, h, s, 3.0f); },
       Codes{kEIP, 1, 5, 1}, false},
      {"HighPass_OneChannel_Expfilter",
       [](auto a, int w, int h, int, auto) { return f_QJ_ImgBase_HighPass_OneChannel_Expfilter(a, w, h, 3.0f); },
       Codes{kEIP, 1, kVoid, 1}, false},
      {"FastMeanFilter_FourChannel",
       [](auto a, int w, int h, int s, auto b) { return f_QJ_ImgBase_FastMeanFilter_FourChannel(a, w, h, s, b, 2); },
       kAll, true},
      {"FastMeanFilter_OneChannel",
       [](auto a, int w, int h, int, auto b) { return f_QJ_ImgBase_FastMeanFilter_OneChannel(a, w, h, b, 2); },
       kPlane, true},
      {"HighPass_Meanfilter_FourChannel",
       [](auto a, int w, int h, int s, auto b) {
         return f_QJ_ImgBase_HighPass_Meanfilter_FourChannel(a, w, h, s, b, 2.0f);
       },
       kAll, true},
      {"LSNBlur_OneChannel",
       [](auto a, int w, int h, int, auto) { return f_QJ_ImgBase_LSNBlur_OneChannel(a, w, h, 2, 20); },
       Codes{1, kEIP, kVoid, kEIP}, false},
      {"LSNBlur_FourChannel",
       [](auto a, int w, int h, int s, auto) { return f_QJ_ImgBase_LSNBlur_FourChannel(a, w, h, s, 2, 5); },
       Codes{1, kEIP, kEIP, kEIP}, false},
      {"LSNBlur_YUVChannel",
       [](auto a, int w, int h, int s, auto) { return f_QJ_ImgBase_LSNBlur_YUVChannel(a, w, h, s, 2, 5); },
       Codes{1, kEIP, kEIP, kEIP}, false},
      {"MedianFilter_FourChannel",
       [](auto a, int w, int h, int s, auto b) { return f_QJ_ImgBase_MedianFilter_FourChannel(a, w, h, s, b, 1); },
       kAll, true},
      {"MaxFilter_FourChannel",
       [](auto a, int w, int h, int s, auto b) { return f_QJ_ImgBase_MaxFilter_FourChannel(a, w, h, s, b, 1); },
       kAll, true},
      {"MinFilter_FourChannel",
       [](auto a, int w, int h, int s, auto b) { return f_QJ_ImgBase_MinFilter_FourChannel(a, w, h, s, b, 1); },
       kAll, true},
      {"WeMedianFilter_FourChannel",
       [](auto a, int w, int h, int s, auto b) { return f_QJ_ImgBase_WeMedianFilter_FourChannel(a, w, h, s, b, 1); },
       kAll, true},
      {"Bilateralfilter_FourChannel",
       [](auto a, int w, int h, int s, auto) { return f_QJ_ImgBase_Bilateralfilter_FourChannel(a, w, h, s, 20.0); },
       kAll, false},
      {"f_TBilateralfilter",
       [](auto a, int w, int h, int s, auto) { return f_TBilateralfilter(a, w, h, s, 20.0); },
       kAll, false},
      {"SobelFilter",
       [](auto a, int w, int h, int s, auto) { return f_QJ_ImgBase_SobelFilter(a, w, h, s); },
       Codes{-1, -1, -1, -1}, false},
      {"SobelFilter_OneChannel",
       [](auto a, int w, int h, int, auto) { return f_QJ_ImgBase_SobelFilter_OneChannel(a, w, h); },
       Codes{0x10002001, kEIP, kVoid, kEIP}, false},
      {"IterativeThSegment",
       [](auto a, int w, int h, int, auto) { return f_QJ_ImgBase_IterativeThSegment(a, w, h); },
       kPlane, false},
      {"LaplaceSharpen",
       [](auto a, int w, int h, int s, auto) { return f_QJ_ImgBase_LaplaceSharpen(a, w, h, s, 80); },
       kAll, false},
      {"ResampleSSE (source)",
       [](auto a, int w, int h, int s, auto b) { return f_QJ_ImgBase_ResampleSSE(a, w, h, s, b, kW, kH, kStride); },
       kAll, true},
      {"ResampleSSE (destination)",
       [](auto a, int w, int h, int s, auto b) { return f_QJ_ImgBase_ResampleSSE(b, kW, kH, kStride, a, w, h, s); },
       kAll, true},
      {"WaterMark",
       [](auto a, int w, int h, int s, auto) { return draw([&] { f_QJ_ImgBase_WaterMark(a, w, h, s); }); },
       kDraw, false},
      {"ImgDrawPoints",
       [](auto a, int w, int h, int s, auto) {
         // A drawing export reports nothing, so the guard bytes are the only evidence. The shapes
         // use small, ordinary coordinates here and in the rows below, so the bad geometry is what
         // has to stop the drawing.
         return draw([&] { f_QJ_ImgBase_ImgDrawPoints(a, w, h, s, kPts, 4, 1, 2, 3, 2); });
       },
       kDraw, false},
      {"ImgDrawHollowPoints",
       [](auto a, int w, int h, int s, auto) {
         return draw([&] { f_QJ_ImgBase_ImgDrawHollowPoints(a, w, h, s, kPts, 4, 1, 2, 3, 1, 3); });
       },
       kDraw, false},
      {"ImgDrawLine",
       [](auto a, int w, int h, int s, auto) {
         return draw([&] { f_QJ_ImgBase_ImgDrawLine(a, w, h, s, 0, 0, 7, 7, 1, 2, 3, 1); });
       },
       kDraw, false},
      {"ImgDrawRectangle",
       [](auto a, int w, int h, int s, auto) {
         return draw([&] { f_QJ_ImgBase_ImgDrawRectangle(a, w, h, s, 1, 1, 5, 5, 1, 2, 3, 1); });
       },
       kDraw, false},
      {"ImgDrawTriangle",
       [](auto a, int w, int h, int s, auto) {
         return draw([&] { f_QJ_ImgBase_ImgDrawTriangle(a, w, h, s, 0, 0, 7, 0, 3, 7, 1, 2, 3, 1); });
       },
       kDraw, false},
      {"ImgDrawCircle",
       [](auto a, int w, int h, int s, auto) {
         return draw([&] { f_QJ_ImgBase_ImgDrawCircle(a, w, h, s, 4, 4, 3, 1, 2, 3, 1); });
       },
       kDraw, false},
      {"ImgDrawFillCircle",
       [](auto a, int w, int h, int s, auto) {
         return draw([&] { f_QJ_ImgBase_ImgDrawFillCircle(a, w, h, s, 4, 4, 3, 1, 2, 3); });
       },
       kDraw, false},
      {"ImgDrawFillRectangle",
       [](auto a, int w, int h, int s, auto) {
         return draw([&] { f_QJ_ImgBase_ImgDrawFillRectangle(a, w, h, s, 1, 1, 5, 5, 1, 2, 3); });
       },
       kDraw, false},
      {"ImgDrawFillTriangle",
       [](auto a, int w, int h, int s, auto) {
         return draw([&] { f_QJ_ImgBase_ImgDrawFillTriangle(a, w, h, s, 0, 0, 7, 0, 3, 7, 1, 2, 3); });
       },
       kDraw, false},
      {"ImgDrawPolygon",
       [](auto a, int w, int h, int s, auto) {
         return draw([&] { f_QJ_ImgBase_ImgDrawPolygon(a, w, h, s, kPts, 4, 1, 2, 3, 1); });
       },
       kDraw, false},
      {"ImgDrawFillPolygon",
       [](auto a, int w, int h, int s, auto) {
         return draw([&] { f_QJ_ImgBase_ImgDrawFillPolygon(a, w, h, s, kPts, 4, 1, 2, 3); });
       },
       kDraw, false},
      {"ImgDrawEclipse",
       [](auto a, int w, int h, int s, auto) {
         return draw([&] { f_QJ_ImgBase_ImgDrawEclipse(a, w, h, s, 4, 4, 3, 2, 1, 2, 3, 1); });
       },
       kDraw, false},
      {"ImgDrawFillEclipse",
       [](auto a, int w, int h, int s, auto) {
         return draw([&] { f_QJ_ImgBase_ImgDrawFillEclipse(a, w, h, s, 4, 4, 3, 2, 1, 2, 3); });
       },
       kDraw, false},
      {"ImageCrop", [](auto a, int w, int h, int s, auto) {
         // The pointer starts as its own address, a non-null value that no successful clearing
         // could leave behind. A null afterwards proves that the export wrote it.
         unsigned char *crop = reinterpret_cast<unsigned char *>(&crop);
         // Starting from -1 separates sizes that were set to 0 from sizes that were never touched.
         int cw = -1, ch = -1, cs = -1;
         ImageCrop(a, w, h, s, kFace, &crop, &cw, &ch, &cs, nullptr);
         // Unlike the other refusals, this one must write its outputs: a null block and zero sizes
         // for every bad geometry. The check sits in the lambda because the shared loop knows
         // nothing of these variables.
         EXPECT_TRUE(crop == nullptr && cw == 0 && ch == 0 && cs == 0);
         std::free(crop);
         return kVoid; }, kDraw, false},
  };
  return all;
}

TEST(BadInput, ImageExportsRefuseBadGeometryWithoutWriting) {
  for (const ImageExport &e : imageExports()) {
    for (const Geometry &g : zorv::test::badGeometries()) {
      // A kVoid for short stride beside a real code for null marks an export without a stride
      // parameter. For it this geometry is an ordinary valid call that may write the image, and
      // the guard check would fail. Void exports have kVoid in both places, so they are not
      // skipped and still face the short stride.
      if (g.fault == zorv::test::kShortStride && e.codes.shortStride == kVoid && e.codes.null != kVoid)
        continue;  // no stride
      // Fresh guards for each call keep a stray write from being blamed on the next geometry or
      // export.
      Canary a, b;
      // The null fault replaces only the first buffer; the second stays valid so that the two null
      // cases are told apart.
      const int got = e.call(g.fault == zorv::test::kNull ? nullptr : a.data(), g.width, g.height, g.stride, b.data());
      const int want = e.codes[g.fault];
      if (want != kVoid) {
        EXPECT_EQ(got, want) << e.name << ": " << g.what;
      }
      // Checked for void exports as well, and on both buffers, since an export could spoil its
      // source while refusing the destination.
      EXPECT_TRUE(a.intact() && b.intact()) << e.name << " wrote for " << g.what;
    }
    // In the row "ResampleSSE (destination)" the buffers are swapped, so this call gives it a good
    // destination and a null source. Together the two resample rows cover both pointers.
    if (e.hasDestination) {
      Canary a;
      EXPECT_EQ(e.call(a.data(), kW, kH, kStride, nullptr), e.codes.null) << e.name << ": null destination";
      EXPECT_TRUE(a.intact()) << e.name << ": null destination";
    }
  }
}

// Out-of-range parameters on a usable image: the documented status, and no
// byte written when it is not 0.
struct ParamCase {
  // Label for the failure message, naming the export and the spoiled value.
  const char *what;
  // Receives two guarded buffers; exports that work in place ignore the second.
  std::function<int(unsigned char *a, unsigned char *b)> call;
  // Not the same for all exports: the exponential blurs and their high pass answer 1 for a bad
  // radius, the other entries kEIP.
  int code;
};

TEST(BadInput, OutOfRangeParametersAnswerTheirStatus) {
  // Each entry spoils one parameter and keeps size, stride and buffers good, so the status can
  // have only one cause. NaN has entries of its own because it compares false with everything: a
  // check written as sigma <= 0 would let it through. INT_MIN is tried beside -1 because negating
  // it or doubling it overflows an int.
  const ParamCase cases[] = {
      {"ChannelMix channel 7",
       [](auto a, auto) { return f_QJ_ImgBase_ChannelMixProcess(a, kW, kH, kStride, 7, 1, 1, 1, 0, false, false); },
       kEIP},
      {"ChannelMix channel -1",
       [](auto a, auto) { return f_QJ_ImgBase_ChannelMixProcess(a, kW, kH, kStride, -1, 1, 1, 1, 0, true, false); },
       kEIP},
      {"CurveAdjust white at black",
       [](auto a, auto) { return f_QJ_ImgBase_CurveAdjust(a, kW, kH, kStride, 0, 100, 128, 100, 0, 255); }, kEIP},
      {"LutFilter null table", [](auto a, auto) { return f_QJ_ImgBase_LutFilter(a, kW, kH, kStride, nullptr, 50); },
       kEIP},
      {"ExpBlur radius 0", [](auto a, auto) { return f_QJ_ImgBase_ExpBlur_FourChannel(a, kW, kH, kStride, 0); }, 1},
      {"ExpBlur radius INT_MIN", [](auto a, auto) { return f_QJ_ImgBase_ExpBlur_OneChannel(a, kW, kH, INT_MIN); }, 1},
      {"HighPass exp radius NaN",
       [](auto a, auto) { return f_QJ_ImgBase_HighPass_FourChannel_Expfilter(a, kW, kH, kStride, NAN); }, 1},
      {"FastGauss sigma NaN",
       [](auto a, auto b) { return f_QJ_ImgBase_FastGaussFilter_FourChannel(a, kW, kH, kStride, b, NAN); }, kEIP},
      {"FastGauss sigma -1",
       [](auto a, auto b) { return f_QJ_ImgBase_FastGaussFilter_OneChannel(a, kW, kH, b, -1.0f); }, kEIP},
      {"USM radius NaN", [](auto a, auto) { return f_QJ_ImgBase_USM_FourChannel(a, kW, kH, kStride, NAN, 100, 0); },
       kEIP},
      {"3Mean sigma -1",
       [](auto a, auto) { return f_QJ_ImgBase_GaussFilter_3Mean_FourChannel(a, kW, kH, kStride, -1.0f); }, kEIP},
      {"3Mean sigma infinite",
       [](auto a, auto) { return f_QJ_ImgBase_GaussFilter_3Mean_OneChannel(a, kW, kH, INFINITY); }, kEIP},
      {"FastMean radius -1",
       [](auto a, auto b) { return f_QJ_ImgBase_FastMeanFilter_FourChannel(a, kW, kH, kStride, b, -1); }, kEIP},
      {"FastMean grey radius INT_MIN",
       [](auto a, auto b) { return f_QJ_ImgBase_FastMeanFilter_OneChannel(a, kW, kH, b, INT_MIN); }, kEIP},
      {"HighPass mean radius -2",
       [](auto a, auto b) { return f_QJ_ImgBase_HighPass_Meanfilter_FourChannel(a, kW, kH, kStride, b, -2.0f); }, kEIP},
      {"LSN grey radius -1", [](auto a, auto) { return f_QJ_ImgBase_LSNBlur_OneChannel(a, kW, kH, -1, 20); }, kEIP},
      {"LSN grey noise 0", [](auto a, auto) { return f_QJ_ImgBase_LSNBlur_OneChannel(a, kW, kH, 2, 0); }, kEIP},
      {"LSN strength -1", [](auto a, auto) { return f_QJ_ImgBase_LSNBlur_FourChannel(a, kW, kH, kStride, 2, -1); },
       kEIP},
      {"LSN YUV radius -1", [](auto a, auto) { return f_QJ_ImgBase_LSNBlur_YUVChannel(a, kW, kH, kStride, -1, 5); },
       kEIP},
      {"Median radius -1",
       [](auto a, auto b) { return f_QJ_ImgBase_MedianFilter_FourChannel(a, kW, kH, kStride, b, -1); }, kEIP},
      {"Max radius INT_MIN",
       [](auto a, auto b) { return f_QJ_ImgBase_MaxFilter_FourChannel(a, kW, kH, kStride, b, INT_MIN); }, kEIP},
      {"Min radius -1", [](auto a, auto b) { return f_QJ_ImgBase_MinFilter_FourChannel(a, kW, kH, kStride, b, -1); },
       kEIP},
      {"WeMedian radius -1",
       [](auto a, auto b) { return f_QJ_ImgBase_WeMedianFilter_FourChannel(a, kW, kH, kStride, b, -1); }, kEIP},
      {"Bilateral sigma 0",
       [](auto a, auto) { return f_QJ_ImgBase_Bilateralfilter_FourChannel(a, kW, kH, kStride, 0.0); }, kEIP},
      {"Bilateral sigma 1001", [](auto a, auto) { return f_TBilateralfilter(a, kW, kH, kStride, 1001.0); }, kEIP},
      {"Bilateral sigma NaN", [](auto a, auto) { return f_TBilateralfilter(a, kW, kH, kStride, NAN); }, kEIP},
  };
  for (const ParamCase &c : cases) {
    // New guards for each case, so a failed check points at the entry named in the message.
    Canary a, b;
    EXPECT_EQ(c.call(a.data(), b.data()), c.code) << c.what;
    // No entry in the table expects success, so untouched buffers are required for all of them.
    EXPECT_TRUE(a.intact() && b.intact()) << c.what;
  }
}

// Strengths and values far outside their ranges on a usable image: the call
// completes (0) or refuses (buffer untouched); nothing outside the image is
// written.
TEST(BadInput, ExtremeStrengthsStayInsideTheImage) {
  // The geometry is fixed inside each lambda, so only the image pointer is left to pass. INT_MAX
  // and INT_MIN appear because plain int arithmetic on them overflows, for example INT_MAX + 1 or
  // -INT_MIN; the float entries add NaN, infinity and values far beyond the int range.
  const std::function<int(unsigned char *)> calls[] = {
      [](auto a) {
        return f_QJ_ImgBase_Blackwhite(a, kW, kH, kStride, INT_MAX, INT_MIN, 1000, -1000, INT_MAX, INT_MIN);
      },
      [](auto a) { return f_QJ_ImgBase_LinearBrightContrastAdjust(a, kW, kH, kStride, INT_MAX, INT_MIN, INT_MAX); },
      [](auto a) { return f_QJ_ImgBase_NLinearBrightContrastAdjust(a, kW, kH, kStride, INT_MIN, INT_MAX, -5); },
      [](auto a) {
        // Channel 1 is valid on purpose: a bad channel would be refused before the extreme weights
        // are used at all.
        return f_QJ_ImgBase_ChannelMixProcess(a, kW, kH, kStride, 1, INT_MAX, INT_MIN, 5000, -5000, false, true);
      },
      [](auto a) { return f_QJ_ImgBase_SaturationAdjust(a, kW, kH, kStride, INT_MIN); },
      [](auto a) { return f_QJ_ImgBase_SaturationAdjust(a, kW, kH, kStride, INT_MAX); },
      [](auto a) { return f_QJ_ImgBase_HueAndSaturationAdjust(a, kW, kH, kStride, INT_MIN, INT_MAX); },
      [](auto a) { return f_QJ_ImgBase_ColorBalance(a, kW, kH, kStride, INT_MAX, INT_MIN, 500, 2, true); },
      [](auto a) { return f_QJ_ImgBase_ColorTemperatureAdjust(a, kW, kH, kStride, INT_MIN); },
      [](auto a) { return f_QJ_ImgBase_CurveAdjust(a, kW, kH, kStride, 99, 0, 255, 255, 255, 0); },
      [](auto a) { return f_QJ_ImgBase_ShadowAdjust(a, kW, kH, kStride, INT_MAX, INT_MAX); },
      [](auto a) { return f_QJ_ImgBase_HighlightAdjust(a, kW, kH, kStride, INT_MIN, INT_MAX); },
      [](auto a) { return f_QJ_ImgBase_HighlightShadowPreciseAdjust(a, kW, kH, kStride, 1e30f, -1e30f); },
      [](auto a) { return f_QJ_ImgBase_HighlightShadowPreciseAdjust(a, kW, kH, kStride, NAN, INFINITY); },
      [](auto a) { return f_QJ_ImgBase_AutoColorGradationAdjust(a, kW, kH, kStride, INT_MIN); },
      [](auto a) { return f_QJ_ImgBase_AutoColorGradationAdjust(a, kW, kH, kStride, INT_MAX); },
      [](auto a) { return f_QJ_ImgBase_LutFilter(a, kW, kH, kStride, lut(), INT_MAX); },
      [](auto a) { return f_QJ_ImgBase_LutFilter(a, kW, kH, kStride, lut(), INT_MIN); },
      [](auto a) { return f_QJ_ImgBase_USM_FourChannel(a, kW, kH, kStride, 1e9f, INT_MAX, INT_MIN); },
      [](auto a) { return f_QJ_ImgBase_LaplaceSharpen(a, kW, kH, kStride, INT_MAX); },
      [](auto a) { return f_QJ_ImgBase_LaplaceSharpen(a, kW, kH, kStride, INT_MIN); },
      [](auto a) { return f_QJ_ImgBase_ExpBlur_FourChannel(a, kW, kH, kStride, INT_MAX); },
      [](auto a) { return f_QJ_ImgBase_LSNBlur_FourChannel(a, kW, kH, kStride, INT_MAX, INT_MAX); },
      [](auto a) { return f_QJ_ImgBase_GaussFilter_3Mean_FourChannel(a, kW, kH, kStride, 1e6f); },
  };
  // The calls carry no names, so the index identifies a failure. It counts from 0: call 4 is the
  // saturation with INT_MIN, call 18 the unsharp mask.
  for (size_t i = 0; i < std::size(calls); ++i) {
    // The helper answers with text, and an empty text means that no fault was found.
    EXPECT_EQ(zorv::test::extremeCallFault(calls[i]), "") << "call " << i;
  }
}

// Point geometry, curves and the key-point parser: refused input leaves
// every output as it was.
TEST(BadInput, PointExportsRefuseWithoutWriting) {
  // One guard serves as output for most calls in this test. It is checked at two points only, so a
  // failure there says that some call before it wrote, not which one.
  Canary out;
  // The corners of a square with side 10, as x, y pairs. Good input, so each refusal below comes
  // from the argument that was replaced.
  const float pts[8] = {0, 0, 10, 0, 0, 10, 10, 10};
  // Only the x of the second point is NaN, so a check of the first point alone would miss it.
  const float nan[8] = {0, 0, NAN, 0, 0, 10, 10, 10};
  // All four points coincide: the values are finite, but the set has no extent.
  const float flat[8] = {5, 5, 5, 5, 5, 5, 5, 5};
  // The two output arrays share the guard, the second starting six floats after the first, so
  // writes to either one are noticed.
  EXPECT_EQ(f_QJ_ImgBase_ComputeImageNPointsAffineMatrix(nullptr, pts, 4, out.floats(), out.floats() + 6), kEIP);
  EXPECT_EQ(f_QJ_ImgBase_ComputeImageNPointsAffineMatrix(pts, nullptr, 4, out.floats(), out.floats() + 6), kEIP);
  EXPECT_EQ(f_QJ_ImgBase_ComputeImageNPointsAffineMatrix(pts, pts, 4, nullptr, out.floats() + 6), kEIP);
  EXPECT_EQ(f_QJ_ImgBase_ComputeImageNPointsAffineMatrix(pts, pts, 4, out.floats(), nullptr), kEIP);
  // One point is still too few, because it can fix a shift but no rotation or scale.
  for (int n : {INT_MIN, -1, 0, 1})
    EXPECT_EQ(f_QJ_ImgBase_ComputeImageNPointsAffineMatrix(pts, pts, n, out.floats(), out.floats() + 6), kEIP) << n;
  EXPECT_EQ(f_QJ_ImgBase_ComputeImageNPointsAffineMatrix(nan, pts, 4, out.floats(), out.floats() + 6), kEIP);
  EXPECT_EQ(f_QJ_ImgBase_ComputeImageNPointsAffineMatrix(pts, flat, 4, out.floats(), out.floats() + 6), kEIP);
  // Nothing is returned here, so with a null matrix the test is simply that the call comes back.
  f_QJ_ImgBase_ComputeImageAffineMatrix(nullptr, 0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1);
  // The source points (0, 0), (1, 1) and (2, 2) lie on one line. Their determinant 1 * 2 - 2 * 1
  // is 0, so no matrix exists and the output must stay as it was.
  f_QJ_ImgBase_ComputeImageAffineMatrix(out.floats(), 0, 0, 1, 0, 0, 1, 0, 0, 1, 1, 2, 2);  // collinear source
  EXPECT_TRUE(out.intact());

  // The triangle (0, 0), (10, 0), (0, 10) contains the point (1, 1) used below, so a false answer
  // can only come from the bad pointer or count.
  const int xs[3] = {0, 10, 0}, ys[3] = {0, 0, 10};
  EXPECT_FALSE(f_QJ_ImgBase_IsInnerPoint(nullptr, ys, 3, 1, 1));
  EXPECT_FALSE(f_QJ_ImgBase_IsInnerPoint(xs, nullptr, 3, 1, 1));
  EXPECT_FALSE(f_QJ_ImgBase_IsInnerPoint(xs, ys, 0, 1, 1));
  EXPECT_FALSE(f_QJ_ImgBase_IsInnerPoint(xs, ys, INT_MIN, 1, 1));
  EXPECT_FALSE(f_QJ_ImgBase_IsBelowLine(nullptr, 1, 1));
  // Extreme coordinates are answered without overflow.
  const int farXs[3] = {INT_MIN, INT_MAX, INT_MIN}, farYs[3] = {INT_MIN, INT_MIN, INT_MAX};
  // The slanted side is the line x + y = INT_MIN + INT_MAX = -1. The point has 0 - 5 = -5, below
  // -1, so it lies inside. The long sides measure 2^32 - 1, which does not fit an int, so
  // differences taken in 32 bits would give a wrong side.
  EXPECT_TRUE(f_QJ_ImgBase_IsInnerPoint(farXs, farYs, 3, 0, -5));
  // Comparisons with NaN are false, so a test that looks only for signs that disagree would find
  // none and answer true.
  EXPECT_FALSE(f_QJ_ImgBase_IsInTriangle(NAN, NAN, 0, 0, 10, 0, 0, 10));

  // No circle has radius -1, so this value cannot be mistaken for a computed one.
  float r = -1, cx = -1, cy = -1;
  const int three[6] = {0, 0, 10, 0, 0, 10};
  f_QJ_ImgBase_Cilrcumcircle3Points(nullptr, &r, &cx, &cy);
  // With one output missing the other two must not be filled in either: the call writes all of its
  // results or none.
  f_QJ_ImgBase_Cilrcumcircle3Points(three, nullptr, &cx, &cy);
  EXPECT_TRUE(r == -1 && cx == -1 && cy == -1);

  const TIPoint tp[3] = {{0, 0}, {4, 0}, {0, 4}};
  EXPECT_EQ(f_QJ_ImgBase_FindRectFromPoint(nullptr, 3, out.ints()), kEIP);
  EXPECT_EQ(f_QJ_ImgBase_FindRectFromPoint(tp, 3, nullptr), kEIP);
  // Two points are refused although both pointers are good, so this checks the lower limit of the
  // count alone.
  EXPECT_EQ(f_QJ_ImgBase_FindRectFromPoint(tp, 2, out.ints()), kEIP);
  EXPECT_EQ(f_QJ_ImgBase_FindRectFromPoint(tp, INT_MIN, out.ints()), kEIP);

  // A refused parse must not even reset the count to 0, which the marker -7 would show.
  int count = -7;
  EXPECT_EQ(f_QJ_ImgBase_GetPointsFromString(nullptr, out.ints(), 4, &count), kEIP);
  EXPECT_EQ(f_QJ_ImgBase_GetPointsFromString("1 2", out.ints(), -1, &count), kEIP);
  // A null array is refused only because room for 4 values is claimed; with capacity 0 the same
  // null is accepted below.
  EXPECT_EQ(f_QJ_ImgBase_GetPointsFromString("1 2", nullptr, 4, &count), kEIP);
  EXPECT_EQ(count, -7);
  // Capacity 0 with no array: only counts.
  EXPECT_EQ(f_QJ_ImgBase_GetPointsFromString("1 2 -3 99999999999", nullptr, 0, &count), 0);
  // The last number is too large for an int but still counts as one, giving 1, 2, -3 and
  // 99999999999.
  EXPECT_EQ(count, 4);

  // The result is a count, so failure is -1 here and not a status code.
  EXPECT_EQ(f_QJ_ImgBase_CurvePointCount(INT_MAX, 0.2f), -1);
  // The value is positive and finite, so a check for sign or infinity alone would not catch it.
  EXPECT_EQ(f_QJ_ImgBase_CurvePointCount(3, 1e-30f), -1);
  EXPECT_EQ(f_QJ_ImgBase_CurvePointCount(3, -INFINITY), -1);
  EXPECT_EQ(f_QJ_ImgBase_CreateCurve(tp, 3, reinterpret_cast<TIPoint *>(out.ints()), 0.2f, -1), kEIP);
  // The array has only three points. The count must be refused before any point beyond them is
  // read.
  EXPECT_EQ(f_QJ_ImgBase_CreateCurve(tp, INT_MAX, reinterpret_cast<TIPoint *>(out.ints()), 0.2f, INT_MAX), kEIP);
  EXPECT_EQ(f_QJ_ImgBase_CreateCurve(tp, 3, reinterpret_cast<TIPoint *>(out.ints()), INFINITY, 64), kEIP);
  // Covers the rectangle, parser and curve calls as well, since they all write into the same
  // guard.
  EXPECT_TRUE(out.intact());

  // A crop without a face record: no block, sizes 0, the image untouched.
  Canary image;
  // Starting from a valid address shows that the export clears the pointer itself; a null start
  // would prove nothing.
  unsigned char *crop = image.data();
  int cw = -1, ch = -1, cs = -1;
  ImageCrop(image.data(), kW, kH, kStride, nullptr, &crop, &cw, &ch, &cs, nullptr);
  EXPECT_TRUE(crop == nullptr && cw == 0 && ch == 0 && cs == 0);
  EXPECT_TRUE(image.intact());
}

TEST(BadInput, StringsAndIniRefuseNullAndEmptyBuffers) {
  EXPECT_EQ(f_QJ_ImgBase_GetStrCat(nullptr, "a"), nullptr);
  EXPECT_EQ(f_QJ_ImgBase_GetStrCat("a", nullptr), nullptr);
  EXPECT_EQ(f_QJ_ImgBase_GetNumSavePath(nullptr, 1, "s"), nullptr);
  EXPECT_EQ(f_QJ_ImgBase_GetNumSavePath("p", INT_MIN, nullptr), nullptr);
  // INT_MIN is the longest int in decimal, 11 characters with its sign, so it tests the space
  // reserved for the number. The text has 13 characters plus the terminator.
  char *text = f_QJ_ImgBase_GetNumSavePath("p", INT_MIN, "s");
  ASSERT_NE(text, nullptr);
  EXPECT_STREQ(text, "p-2147483648s");
  // The text belongs to the caller and is released with free.
  std::free(text);

  zorv::test::TempDir dir;
  const std::string path = dir.file("a.ini");
  // The bytes spell a section s with the one key k = v, written without a terminating zero.
  zorv::test::writeFile(path, {'[', 's', ']', '\n', 'k', '=', 'v', '\n'});
  // The ini exports answer 1 for success and 0 for failure, the reverse of the image exports,
  // where 0 means success.
  EXPECT_EQ(f_QJ_INI_FileLoad(nullptr), 0);
  EXPECT_EQ(f_QJ_INI_FileLoad(std::string(300, 'x').c_str()), 0);
  // Asserted because the lookups below mean something only with the file loaded.
  ASSERT_EQ(f_QJ_INI_FileLoad(path.c_str()), 1);
  Canary out;
  char *buffer = reinterpret_cast<char *>(out.data());
  // The result tells whether the key was found, not whether text was copied. With no room the
  // answer is still 1, and not even a terminator may be written.
  EXPECT_EQ(f_QJ_INI_GetString("s", "k", buffer, 0, "d"), 1);
  EXPECT_EQ(f_QJ_INI_GetString("s", "k", buffer, INT_MIN, "d"), 1);
  // For a missing key the default would normally be delivered, but a negative size leaves no room
  // for it either.
  EXPECT_EQ(f_QJ_INI_GetString("s", "missing", buffer, -1, "d"), 0);
  EXPECT_EQ(f_QJ_INI_GetString("s", "k", nullptr, 64, nullptr), 1);
  // This has to come before the reads after the free, which do write into the same buffer.
  EXPECT_TRUE(out.intact());
  // A null key counts as not found, so the caller's default comes back.
  EXPECT_EQ(f_QJ_INI_GetInt("s", nullptr, 42), 42);
  EXPECT_EQ(f_QJ_INI_GetDouble(nullptr, nullptr, 2.5), 2.5);
  EXPECT_EQ(f_QJ_INI_SetString("s", nullptr, "v"), 0);
  EXPECT_EQ(f_QJ_INI_SetString("s", "absent", nullptr), 0);
  EXPECT_EQ(f_QJ_INI_SetInt("s", "k", INT_MIN, 3), 1);  // an unknown base writes decimal
  // Reading the value back shows that the most negative int survives the trip through text.
  EXPECT_EQ(f_QJ_INI_GetInt("s", "k", 0), INT_MIN);
  f_QJ_INI_FileFree();
  // The second call finds nothing loaded and must do nothing.
  f_QJ_INI_FileFree();
  EXPECT_EQ(f_QJ_INI_SetString("s", "k", "v"), 0);  // nothing loaded
  // A size of 8 leaves room, so this time the buffer is written: it gets a terminator, and the
  // guard is not checked again.
  EXPECT_EQ(f_QJ_INI_GetString("s", "k", buffer, 8, "d"), 0);
  EXPECT_STREQ(buffer, "");  // nothing loaded: empty, the default unused
}

TEST(BadInput, ImageFilesRefuseBadArguments) {
  zorv::test::TempDir dir;
  const std::string path = dir.file("x.png");
  Canary px;
  for (const Geometry &g : zorv::test::badGeometries()) {
    // The export has no stride parameter, so this geometry would be a valid picture and would
    // really create the file.
    if (g.fault == zorv::test::kShortStride) continue;  // saved rows are tight
    EXPECT_EQ(
        f_QJ_ImgBase_ImageSave(path.c_str(), g.width, g.height, g.fault == zorv::test::kNull ? nullptr : px.data()),
        kEIP)
        << g.what;
    // A refusal must come before the file is opened, or an empty file would be left behind. The
    // same path can serve all geometries because none of them may create it.
    EXPECT_FALSE(std::filesystem::exists(path)) << g.what;
  }
  EXPECT_EQ(f_QJ_ImgBase_ImageSave(nullptr, kW, kH, px.data()), kEIP);
  EXPECT_TRUE(px.intact());
  // A failed load leaves the caller's size variables alone.
  int w = -1, h = -1, c = -1;
  std::string missing = dir.file("none.png");
  EXPECT_EQ(f_QJ_ImgBase_ImageLoad(nullptr, &w, &h, &c), nullptr);
  // The directory exists and only the file is missing, so the failure comes from opening the file.
  EXPECT_EQ(f_QJ_ImgBase_ImageLoad(missing.data(), &w, &h, &c), nullptr);
  // One check covers both failed loads; a load that set the sizes to 0 would be caught as well.
  EXPECT_TRUE(w == -1 && h == -1 && c == -1);
}

}  // namespace
