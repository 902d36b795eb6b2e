// The program's local colour steps on a 24 MP photo-like picture, through the
// engine's exports: colour balance (plain and keeping the lightness) and
// highlight/shadow, each beside OpenCV on one thread (zorv::bench::vsOpenCv:
// our processor time, "vs_cv"). Both steps map each pixel on its own; the
// reference of a per-pixel curve is cv::LUT with one table per channel, and
// the colour balance that keeps the lightness is also set beside the OpenCV
// calls that do the same work (tables, both colours to HLS, the table
// colour's hue and saturation with the pixel's lightness back to BGR).
#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <cstring>
#include <functional>
#include <vector>

#include "ZorvAI.h"
#include "bench_util.h"
#include "bench_vs_opencv.h"

namespace {

constexpr int kW = zorv::bench::k24mpW, kH = zorv::bench::k24mpH;

ZorvColorHandle engine() {
  static ZorvColorHandle handle = ZorvColor_Initialize(ZORV_RESOURCE_DIR, 0);
  return handle;
}

const cv::Mat &photo() {
  static const std::vector<uint8_t> px = zorv::bench::photoLike(kW, kH);
  static const cv::Mat img(kH, kW, CV_8UC4, const_cast<uint8_t *>(px.data()));
  return img;
}

struct Reference {
  cv::Mat lut, moved, hlsMoved, hlsOwn, out;
  Reference() : lut(1, 256, CV_8UC4) {
    for (int i = 0; i < 256; ++i) lut.at<cv::Vec4b>(i) = cv::Vec4b(255 - i, i / 2 + 64, (i * 3) / 4, i);
  }
  void curve() { cv::LUT(photo(), lut, out); }
  void keepLightness() {
    cv::LUT(photo(), lut, moved);
    cv::cvtColor(moved, hlsMoved, cv::COLOR_BGR2HLS);
    cv::cvtColor(photo(), hlsOwn, cv::COLOR_BGR2HLS);
    const int lightness[] = {1, 1};
    cv::mixChannels(&hlsOwn, 1, &hlsMoved, 1, lightness, 1);
    cv::cvtColor(hlsMoved, out, cv::COLOR_HLS2BGR, 4);
  }
};

// The step works in place: every run starts from a fresh copy (untimed). One
// untimed run of each side first makes the buffers and starts the engine.
void run(benchmark::State &state, const std::function<int(unsigned char *)> &step, void (Reference::*ref)()) {
  if (engine() == nullptr) {
    state.SkipWithError("engine did not start");
    return;
  }
  static Reference reference;
  cv::Mat work = photo().clone();
  (reference.*ref)();
  if (step(work.data) != 0) {
    state.SkipWithError("colour step failed");
    return;
  }
  zorv::bench::vsOpenCv(
      state, [&] { benchmark::DoNotOptimize(step(work.data)); }, [&] { (reference.*ref)(); },
      [&] { std::memcpy(work.data, photo().data, static_cast<size_t>(kW) * kH * 4); });
}

int colourBalance(unsigned char *px, bool keepLightness) {
  return ZorvColor_BasicColorBalanceFromBuffer(engine(), px, kW, kH, kW * 4, 10, -5, 10, 1, keepLightness);
}

void ColorBalance_vs_LUT(benchmark::State &st) {
  run(
      st, [](unsigned char *px) { return colourBalance(px, false); }, &Reference::curve);
}
void ColorBalancePreserve_vs_LUT(benchmark::State &st) {
  run(
      st, [](unsigned char *px) { return colourBalance(px, true); }, &Reference::curve);
}
void ColorBalancePreserve_vs_LUT_HLS(benchmark::State &st) {
  run(
      st, [](unsigned char *px) { return colourBalance(px, true); }, &Reference::keepLightness);
}
void ShadowHighlight_vs_LUT(benchmark::State &st) {
  run(
      st,
      [](unsigned char *px) { return ZorvColor_BasicShadowHighlightFromBuffer(engine(), px, kW, kH, kW * 4, -20, 20); },
      &Reference::curve);
}

}  // namespace

BENCHMARK(ColorBalance_vs_LUT)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(ColorBalancePreserve_vs_LUT)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(ColorBalancePreserve_vs_LUT_HLS)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(ShadowHighlight_vs_LUT)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
