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

using zt::Canary;
using zt::Geometry;
using zt::kH;
using zt::kStride;
using zt::kW;

using zt::Codes;
constexpr int kVoid = zt::kNone;  // the export returns nothing: only "nothing written" is checked
constexpr int kEIP = ERR_INVALID_PARAM;
constexpr Codes kAll{kEIP, kEIP, kEIP, kEIP}, kPlane{kEIP, kEIP, kVoid, kEIP}, kDraw{kVoid, kVoid, kVoid, kVoid};
// Documented to answer 0 for an empty image (nothing to do).
constexpr Codes kEmptyIsNothing{kEIP, 0, kEIP, kEIP};

// An image export called with a geometry: a is the (first) buffer, b the
// second one (destination) where the export takes one.
using ImageCall = std::function<int(unsigned char *a, int w, int h, int stride, unsigned char *b)>;

struct ImageExport {
  const char *name;
  ImageCall call;
  Codes codes;
  bool hasDestination;
};

int draw(const std::function<void()> &f) {
  f();
  return kVoid;
}

const int kPts[8] = {1, 1, 6, 2, 3, 6, 0, 5};
const int kFace[205] = {};

const std::vector<ImageExport> &imageExports() {
  static const std::vector<ImageExport> all = {
      {"FastGaussFilter_FourChannel", [](auto a, int w, int h, int s, auto b) { return f_QJ_ImgBase_FastGaussFilter_FourChannel(a, w, h, s, b, 1.5f); }, kEmptyIsNothing, true},
      {"FastGaussFilter_OneChannel", [](auto a, int w, int h, int, auto b) { return f_QJ_ImgBase_FastGaussFilter_OneChannel(a, w, h, b, 1.5f); }, kPlane, true},
      {"HighPass_FourChannel", [](auto a, int w, int h, int s, auto b) { return f_QJ_ImgBase_HighPass_FourChannel(a, w, h, s, b, 1.5f); }, kEmptyIsNothing, true},
      {"USM_FourChannel", [](auto a, int w, int h, int s, auto) { return f_QJ_ImgBase_USM_FourChannel(a, w, h, s, 2.0f, 100, 0); }, kAll, false},
      {"GaussFilter_3Mean_FourChannel", [](auto a, int w, int h, int s, auto) { return f_QJ_ImgBase_GaussFilter_3Mean_FourChannel(a, w, h, s, 1.5f); }, kAll, false},
      {"GaussFilter_3Mean_OneChannel", [](auto a, int w, int h, int, auto) { return f_QJ_ImgBase_GaussFilter_3Mean_OneChannel(a, w, h, 1.5f); }, kPlane, false},
      {"HighPass_3Mean_FourChannel", [](auto a, int w, int h, int s, auto b) { return f_QJ_ImgBase_HighPass_3Mean_FourChannel(a, w, h, s, b, 1.5f); }, kAll, true},
      {"ExpBlur_FourChannel", [](auto a, int w, int h, int s, auto) { return f_QJ_ImgBase_ExpBlur_FourChannel(a, w, h, s, 3); }, Codes{3, 1, 5, 1}, false},
      {"ExpBlur_OneChannel", [](auto a, int w, int h, int, auto) { return f_QJ_ImgBase_ExpBlur_OneChannel(a, w, h, 3); }, Codes{3, 1, kVoid, 1}, false},
      {"HighPass_FourChannel_Expfilter", [](auto a, int w, int h, int s, auto) { return f_QJ_ImgBase_HighPass_FourChannel_Expfilter(a, w, h, s, 3.0f); }, Codes{kEIP, 1, 5, 1}, false},
      {"HighPass_OneChannel_Expfilter", [](auto a, int w, int h, int, auto) { return f_QJ_ImgBase_HighPass_OneChannel_Expfilter(a, w, h, 3.0f); }, Codes{kEIP, 1, kVoid, 1}, false},
      {"FastMeanFilter_FourChannel", [](auto a, int w, int h, int s, auto b) { return f_QJ_ImgBase_FastMeanFilter_FourChannel(a, w, h, s, b, 2); }, kAll, true},
      {"FastMeanFilter_OneChannel", [](auto a, int w, int h, int, auto b) { return f_QJ_ImgBase_FastMeanFilter_OneChannel(a, w, h, b, 2); }, kPlane, true},
      {"HighPass_Meanfilter_FourChannel", [](auto a, int w, int h, int s, auto b) { return f_QJ_ImgBase_HighPass_Meanfilter_FourChannel(a, w, h, s, b, 2.0f); }, kAll, true},
      {"LSNBlur_OneChannel", [](auto a, int w, int h, int, auto) { return f_QJ_ImgBase_LSNBlur_OneChannel(a, w, h, 2, 20); }, Codes{1, kEIP, kVoid, kEIP}, false},
      {"LSNBlur_FourChannel", [](auto a, int w, int h, int s, auto) { return f_QJ_ImgBase_LSNBlur_FourChannel(a, w, h, s, 2, 5); }, Codes{1, kEIP, kEIP, kEIP}, false},
      {"LSNBlur_YUVChannel", [](auto a, int w, int h, int s, auto) { return f_QJ_ImgBase_LSNBlur_YUVChannel(a, w, h, s, 2, 5); }, Codes{1, kEIP, kEIP, kEIP}, false},
      {"MedianFilter_FourChannel", [](auto a, int w, int h, int s, auto b) { return f_QJ_ImgBase_MedianFilter_FourChannel(a, w, h, s, b, 1); }, kAll, true},
      {"MaxFilter_FourChannel", [](auto a, int w, int h, int s, auto b) { return f_QJ_ImgBase_MaxFilter_FourChannel(a, w, h, s, b, 1); }, kAll, true},
      {"MinFilter_FourChannel", [](auto a, int w, int h, int s, auto b) { return f_QJ_ImgBase_MinFilter_FourChannel(a, w, h, s, b, 1); }, kAll, true},
      {"WeMedianFilter_FourChannel", [](auto a, int w, int h, int s, auto b) { return f_QJ_ImgBase_WeMedianFilter_FourChannel(a, w, h, s, b, 1); }, kAll, true},
      {"Bilateralfilter_FourChannel", [](auto a, int w, int h, int s, auto) { return f_QJ_ImgBase_Bilateralfilter_FourChannel(a, w, h, s, 20.0); }, kAll, false},
      {"f_TBilateralfilter", [](auto a, int w, int h, int s, auto) { return f_TBilateralfilter(a, w, h, s, 20.0); }, kAll, false},
      {"SobelFilter", [](auto a, int w, int h, int s, auto) { return f_QJ_ImgBase_SobelFilter(a, w, h, s); }, Codes{-1, -1, -1, -1}, false},
      {"SobelFilter_OneChannel", [](auto a, int w, int h, int, auto) { return f_QJ_ImgBase_SobelFilter_OneChannel(a, w, h); }, Codes{0x10002001, kEIP, kVoid, kEIP}, false},
      {"IterativeThSegment", [](auto a, int w, int h, int, auto) { return f_QJ_ImgBase_IterativeThSegment(a, w, h); }, kPlane, false},
      {"LaplaceSharpen", [](auto a, int w, int h, int s, auto) { return f_QJ_ImgBase_LaplaceSharpen(a, w, h, s, 80); }, kAll, false},
      {"ResampleSSE (source)", [](auto a, int w, int h, int s, auto b) { return f_QJ_ImgBase_ResampleSSE(a, w, h, s, b, kW, kH, kStride); }, kAll, true},
      {"ResampleSSE (destination)", [](auto a, int w, int h, int s, auto b) { return f_QJ_ImgBase_ResampleSSE(b, kW, kH, kStride, a, w, h, s); }, kAll, true},
      {"WaterMark", [](auto a, int w, int h, int s, auto) { return draw([&] { f_QJ_ImgBase_WaterMark(a, w, h, s); }); }, kDraw, false},
      {"ImgDrawPoints", [](auto a, int w, int h, int s, auto) { return draw([&] { f_QJ_ImgBase_ImgDrawPoints(a, w, h, s, kPts, 4, 1, 2, 3, 2); }); }, kDraw, false},
      {"ImgDrawHollowPoints", [](auto a, int w, int h, int s, auto) { return draw([&] { f_QJ_ImgBase_ImgDrawHollowPoints(a, w, h, s, kPts, 4, 1, 2, 3, 1, 3); }); }, kDraw, false},
      {"ImgDrawLine", [](auto a, int w, int h, int s, auto) { return draw([&] { f_QJ_ImgBase_ImgDrawLine(a, w, h, s, 0, 0, 7, 7, 1, 2, 3, 1); }); }, kDraw, false},
      {"ImgDrawRectangle", [](auto a, int w, int h, int s, auto) { return draw([&] { f_QJ_ImgBase_ImgDrawRectangle(a, w, h, s, 1, 1, 5, 5, 1, 2, 3, 1); }); }, kDraw, false},
      {"ImgDrawTriangle", [](auto a, int w, int h, int s, auto) { return draw([&] { f_QJ_ImgBase_ImgDrawTriangle(a, w, h, s, 0, 0, 7, 0, 3, 7, 1, 2, 3, 1); }); }, kDraw, false},
      {"ImgDrawCircle", [](auto a, int w, int h, int s, auto) { return draw([&] { f_QJ_ImgBase_ImgDrawCircle(a, w, h, s, 4, 4, 3, 1, 2, 3, 1); }); }, kDraw, false},
      {"ImgDrawFillCircle", [](auto a, int w, int h, int s, auto) { return draw([&] { f_QJ_ImgBase_ImgDrawFillCircle(a, w, h, s, 4, 4, 3, 1, 2, 3); }); }, kDraw, false},
      {"ImgDrawFillRectangle", [](auto a, int w, int h, int s, auto) { return draw([&] { f_QJ_ImgBase_ImgDrawFillRectangle(a, w, h, s, 1, 1, 5, 5, 1, 2, 3); }); }, kDraw, false},
      {"ImgDrawFillTriangle", [](auto a, int w, int h, int s, auto) { return draw([&] { f_QJ_ImgBase_ImgDrawFillTriangle(a, w, h, s, 0, 0, 7, 0, 3, 7, 1, 2, 3); }); }, kDraw, false},
      {"ImgDrawPolygon", [](auto a, int w, int h, int s, auto) { return draw([&] { f_QJ_ImgBase_ImgDrawPolygon(a, w, h, s, kPts, 4, 1, 2, 3, 1); }); }, kDraw, false},
      {"ImgDrawFillPolygon", [](auto a, int w, int h, int s, auto) { return draw([&] { f_QJ_ImgBase_ImgDrawFillPolygon(a, w, h, s, kPts, 4, 1, 2, 3); }); }, kDraw, false},
      {"ImgDrawEclipse", [](auto a, int w, int h, int s, auto) { return draw([&] { f_QJ_ImgBase_ImgDrawEclipse(a, w, h, s, 4, 4, 3, 2, 1, 2, 3, 1); }); }, kDraw, false},
      {"ImgDrawFillEclipse", [](auto a, int w, int h, int s, auto) { return draw([&] { f_QJ_ImgBase_ImgDrawFillEclipse(a, w, h, s, 4, 4, 3, 2, 1, 2, 3); }); }, kDraw, false},
      {"ImageCrop", [](auto a, int w, int h, int s, auto) {
         unsigned char *crop = reinterpret_cast<unsigned char *>(&crop);
         int cw = -1, ch = -1, cs = -1;
         ImageCrop(a, w, h, s, kFace, &crop, &cw, &ch, &cs, nullptr);
         EXPECT_TRUE(crop == nullptr && cw == 0 && ch == 0 && cs == 0);
         std::free(crop);
         return kVoid; }, kDraw, false},
  };
  return all;
}

TEST(BadInput, ImageExportsRefuseBadGeometryWithoutWriting) {
  for (const ImageExport &e : imageExports()) {
    for (const Geometry &g : zt::badGeometries()) {
      if (g.fault == zt::kShortStride && e.codes.shortStride == kVoid && e.codes.null != kVoid) continue;  // no stride
      Canary a, b;
      const int got = e.call(g.fault == zt::kNull ? nullptr : a.data(), g.width, g.height, g.stride, b.data());
      const int want = e.codes[g.fault];
      if (want != kVoid) EXPECT_EQ(got, want) << e.name << ": " << g.what;
      EXPECT_TRUE(a.intact() && b.intact()) << e.name << " wrote for " << g.what;
    }
    if (e.hasDestination) {
      Canary a;
      EXPECT_EQ(e.call(a.data(), kW, kH, kStride, nullptr), e.codes.null) << e.name << ": null destination";
      EXPECT_TRUE(a.intact()) << e.name << ": null destination";
    }
  }
}

}  // namespace
