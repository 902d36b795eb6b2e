// Colour adjustments on a 24 MP BGRA photo-like buffer, each beside its
// nearest OpenCV equivalent (zorv::bench::vsOpenCv: our processor time, "vs_cv").
// Every OpenCV reference writes into buffers made once beforehand, so that
// neither side pays for fresh pages: the figures compare the pixel work.
#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "ZorvBase.h"
#include "bench_util.h"
#include "bench_vs_opencv.h"

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

constexpr int kW = zorv::bench::k24mpW, kH = zorv::bench::k24mpH;

const cv::Mat &photo() {
  static const std::vector<uint8_t> px = zorv::bench::photoLike(kW, kH);
  static const cv::Mat img(kH, kW, CV_8UC4, const_cast<uint8_t *>(px.data()));
  return img;
}

const std::vector<uint8_t> &lutImage() {
  static const std::vector<uint8_t> lut = [] {
    std::vector<uint8_t> l(512 * 512 * 4);
    for (size_t i = 0; i < l.size(); ++i) l[i] = static_cast<uint8_t>((i * 7) ^ (i >> 9));
    return l;
  }();
  return lut;
}

using Ours = std::function<int(uint8_t *, int, int, int)>;
using Ref = std::function<void(const cv::Mat &, cv::Mat &)>;

// The adjustment works in place, so every run starts from a fresh copy
// (untimed). One untimed run of the reference first makes its buffers.
void run(benchmark::State &state, const Ours &ours, const Ref &ref) {
  const cv::Mat &src = photo();
  cv::Mat work = src.clone(), dst;
  ref(src, dst);
  zorv::bench::vsOpenCv(
      state, [&] { benchmark::DoNotOptimize(ours(work.data, kW, kH, kW * 4)); }, [&] { ref(src, dst); },
      [&] { std::memcpy(work.data, src.data, static_cast<size_t>(kW) * kH * 4); });
}

// References.
cv::Mat byteLut(const std::function<int(int)> &fn) {
  cv::Mat lut(1, 256, CV_8UC4);
  for (int i = 0; i < 256; ++i) lut.at<cv::Vec4b>(i) = cv::Vec4b(fn(i), fn(i), fn(i), i);
  return lut;
}
const Ref kLut = [](const cv::Mat &s, cv::Mat &d) {
  static const cv::Mat lut = byteLut([](int i) { return 255 - i; });
  cv::LUT(s, lut, d);
};
const Ref kTransform = [](const cv::Mat &s, cv::Mat &d) {
  const cv::Matx44f m(0.11f, 0.59f, 0.3f, 0, 0.11f, 0.59f, 0.3f, 0, 0.11f, 0.59f, 0.3f, 0, 0, 0, 0, 1);
  cv::transform(s, d, m);
};
const Ref kConvert = [](const cv::Mat &s, cv::Mat &d) { s.convertTo(d, -1, 1.2, 10); };
// Working images of the references, made once (one benchmark thread).
cv::Mat &scratch(int i) {
  static cv::Mat m[3];
  return m[i];
}
const Ref kHsv = [](const cv::Mat &s, cv::Mat &d) {
  cv::cvtColor(s, scratch(0), cv::COLOR_BGR2HSV);
  cv::cvtColor(scratch(0), d, cv::COLOR_HSV2BGR, 4);
};
// Hue and saturation as OpenCV would change them: to HSV, the hue turned and
// the saturation scaled by one table per channel, back to BGR.
const Ref kHsvAdjust = [](const cv::Mat &s, cv::Mat &d) {
  static const cv::Mat lut = [] {
    cv::Mat l(1, 256, CV_8UC3);
    for (int i = 0; i < 256; ++i)
      l.at<cv::Vec3b>(i) =
          cv::Vec3b(static_cast<uchar>((i + 15) % 180), cv::saturate_cast<uchar>(i * 1.2), static_cast<uchar>(i));
    return l;
  }();
  cv::cvtColor(s, scratch(0), cv::COLOR_BGR2HSV);
  cv::LUT(scratch(0), lut, scratch(1));
  cv::cvtColor(scratch(1), d, cv::COLOR_HSV2BGR, 4);
};
// Colour balance keeping the lightness, as OpenCV would do it: one table per
// channel, both colours to HLS, the table colour's hue and saturation with
// the pixel's lightness back to BGR.
const Ref kLutHls = [](const cv::Mat &s, cv::Mat &d) {
  static const cv::Mat lut = byteLut([](int i) { return 255 - i; });
  cv::Mat &moved = scratch(0), &hlsMoved = scratch(1), &hlsOwn = scratch(2);
  cv::LUT(s, lut, moved);
  cv::cvtColor(moved, hlsMoved, cv::COLOR_BGR2HLS);
  cv::cvtColor(s, hlsOwn, cv::COLOR_BGR2HLS);
  const int lightness[] = {1, 1};
  cv::mixChannels(&hlsOwn, 1, &hlsMoved, 1, lightness, 1);
  cv::cvtColor(hlsMoved, d, cv::COLOR_HLS2BGR, 4);
};
// Automatic levels: three channel histograms, then one table pass.
const Ref kHistLut = [](const cv::Mat &s, cv::Mat &d) {
  cv::Mat hist[3];
  const int size = 256;
  const float range[] = {0, 256};
  const float *ranges[] = {range};
  for (int c = 0; c < 3; ++c) cv::calcHist(&s, 1, &c, cv::Mat(), hist[c], 1, &size, ranges);
  static const cv::Mat lut = byteLut([](int i) { return 255 - i; });
  cv::LUT(s, lut, d);
};

struct Entry {
  const char *name;
  Ours ours;
  const Ref *ref;
};

const std::vector<Entry> &entries() {
  static const std::vector<Entry> e = {
      {"LinearBrightContrast/vs_LUT",
       [](auto d, int w, int h, int s) { return f_QJ_ImgBase_LinearBrightContrastAdjust(d, w, h, s, 20, 40, 128); },
       &kLut},
      {"LinearBrightContrast/vs_convertTo",
       [](auto d, int w, int h, int s) { return f_QJ_ImgBase_LinearBrightContrastAdjust(d, w, h, s, 20, 40, 128); },
       &kConvert},
      {"NLinearBrightContrast/vs_LUT",
       [](auto d, int w, int h, int s) { return f_QJ_ImgBase_NLinearBrightContrastAdjust(d, w, h, s, 20, 40, 128); },
       &kLut},
      {"Levels/vs_LUT",
       [](auto d, int w, int h, int s) { return f_QJ_ImgBase_CurveAdjust(d, w, h, s, 0, 20, 100, 200, 10, 240); },
       &kLut},
      {"Temperature/vs_LUT",
       [](auto d, int w, int h, int s) { return f_QJ_ImgBase_ColorTemperatureAdjust(d, w, h, s, 40); }, &kLut},
      {"ColorBalance/vs_LUT",
       [](auto d, int w, int h, int s) { return f_QJ_ImgBase_ColorBalance(d, w, h, s, 40, -20, 10, 1, false); }, &kLut},
      {"PreciseHighlightShadow/vs_LUT",
       [](auto d, int w, int h, int s) { return f_QJ_ImgBase_HighlightShadowPreciseAdjust(d, w, h, s, 30.f, 40.f); },
       &kLut},
      {"LutFilter100/vs_LUT",
       [](auto d, int w, int h, int s) { return f_QJ_ImgBase_LutFilter(d, w, h, s, lutImage().data(), 100); }, &kLut},
      {"LutFilter60/vs_LUT",
       [](auto d, int w, int h, int s) { return f_QJ_ImgBase_LutFilter(d, w, h, s, lutImage().data(), 60); }, &kLut},
      {"AutoLevels/vs_calcHist_LUT",
       [](auto d, int w, int h, int s) { return f_QJ_ImgBase_AutoColorGradationAdjust(d, w, h, s, 80); }, &kHistLut},
      {"AutoContrast/vs_calcHist_LUT",
       [](auto d, int w, int h, int s) { return f_QJ_ImgBase_AutoContrastAdjust(d, w, h, s); }, &kHistLut},
      {"ShadowLift/vs_convertTo",
       [](auto d, int w, int h, int s) { return f_QJ_ImgBase_ShadowAdjust(d, w, h, s, 50, 40); }, &kConvert},
      {"HighlightLift/vs_convertTo",
       [](auto d, int w, int h, int s) { return f_QJ_ImgBase_HighlightAdjust(d, w, h, s, -50, 40); }, &kConvert},
      {"Blackwhite/vs_transform",
       [](auto d, int w, int h, int s) { return f_QJ_ImgBase_Blackwhite(d, w, h, s, 40, 60, 40, 60, 20, 80); },
       &kTransform},
      {"ChannelMixNormal/vs_transform",
       [](auto d, int w, int h, int s) {
         return f_QJ_ImgBase_ChannelMixProcess(d, w, h, s, 0, 80, 30, -10, 0, false, false);
       },
       &kTransform},
      {"ChannelMixMono/vs_transform",
       [](auto d, int w, int h, int s) {
         return f_QJ_ImgBase_ChannelMixProcess(d, w, h, s, 3, 30, 59, 11, 0, true, false);
       },
       &kTransform},
      {"Saturation/vs_HSV", [](auto d, int w, int h, int s) { return f_QJ_ImgBase_SaturationAdjust(d, w, h, s, 60); },
       &kHsv},
      {"HueSaturation/vs_HSV",
       [](auto d, int w, int h, int s) { return f_QJ_ImgBase_HueAndSaturationAdjust(d, w, h, s, 30, 20); }, &kHsv},
      {"HueSaturation/vs_HSV_adjust",
       [](auto d, int w, int h, int s) { return f_QJ_ImgBase_HueAndSaturationAdjust(d, w, h, s, 30, 20); },
       &kHsvAdjust},
      {"ColorBalancePreserve/vs_LUT_HLS",
       [](auto d, int w, int h, int s) { return f_QJ_ImgBase_ColorBalance(d, w, h, s, 40, -20, 10, 1, true); },
       &kLutHls},
  };
  return e;
}

const bool kRegistered = [] {
  for (const auto &e : entries())
    benchmark::RegisterBenchmark(e.name, [&e](benchmark::State &st) { run(st, e.ours, *e.ref); })
        ->Unit(benchmark::kMillisecond)
        ->UseManualTime();
  return true;
}();

}  // namespace

BENCHMARK_MAIN();
