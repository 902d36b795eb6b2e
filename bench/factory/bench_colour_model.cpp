// The colour model's full-resolution steps and the square padding, each
// against the nearest OpenCV operation in the same run: the adaptive 3D LUT
// (trilinear, 8 corners per channel) against cv::LUT (one table read per
// channel), white balance plus levels against cv::LUT, and the square padding
// against cv::resize followed by cv::copyMakeBorder.
#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <vector>

#include "colour/adaptive_lut.h"
#include "bench_util.h"
#include "colour/colour_correction.h"
#include "padding/square_padding.h"
#include "test_util.h"

using namespace zorv::factory;

namespace {

constexpr int kW = 1920, kH = 1080, kN = 33;

// A photo-like picture as a BGRA image with packed rows.
zorv::test::Bgra picture(int w, int h) {
  zorv::test::Bgra img(w, h);
  img.px = zorv::bench::photoLike(w, h);
  return img;
}

void BM_AdaptiveLut(benchmark::State &state) {
  const zorv::test::Bgra img = picture(kW, kH);
  std::vector<uint8_t> out(img.px.size());
  std::vector<float> unit(256), vertices(3 * kN), lut(3 * kN * kN * kN);
  for (int i = 0; i < 256; ++i) unit[i] = static_cast<float>(i) / 255.f;
  for (int ch = 0; ch < 3; ++ch)
    for (int k = 0; k < kN; ++k) vertices[ch * kN + k] = static_cast<float>(k) / 32.f;
  for (size_t i = 0; i < lut.size(); ++i) lut[i] = static_cast<float>(i % 97) / 97.f;
  for (auto _ : state) {
    applyAdaptiveLut(int64_t{kW} * kH, img.data(), lut.data(), vertices.data(), unit.data(), kN, out.data());
    benchmark::DoNotOptimize(out.data());
  }
}

void BM_WhiteBalanceAndLevels(benchmark::State &state) {
  const zorv::test::Bgra src = picture(kW, kH);
  zorv::test::Bgra img = src;
  for (auto _ : state) {
    img.px = src.px;
    AutoWhiteBalance(img.data(), kW, kH, 65);
    f_TAutoColorGradationAdjust(img.data(), kW, kH, img.stride);
    benchmark::DoNotOptimize(img.data());
  }
}

void BM_OpenCvLut(benchmark::State &state) {
  cv::setNumThreads(1);
  const zorv::test::Bgra src = picture(kW, kH);
  cv::Mat in(kH, kW, CV_8UC4, const_cast<uint8_t *>(src.data())), out;
  cv::Mat table(1, 256, CV_8UC4);
  for (int i = 0; i < 256; ++i) table.at<cv::Vec4b>(0, i) = cv::Vec4b(255 - i, i / 2, i, 255);
  for (auto _ : state) {
    cv::LUT(in, table, out);
    benchmark::DoNotOptimize(out.data);
  }
}

void BM_SquarePad(benchmark::State &state) {
  const zorv::test::Bgra src = picture(1200, 800);
  std::vector<uint8_t> sq(384 * 384 * 4);
  for (auto _ : state) {
    squarePad(src.data(), 1200, 800, src.stride, sq.data(), 384);
    benchmark::DoNotOptimize(sq.data());
  }
}

void BM_OpenCvResizeAndBorder(benchmark::State &state) {
  cv::setNumThreads(1);
  const zorv::test::Bgra src = picture(1200, 800);
  cv::Mat in(800, 1200, CV_8UC4, const_cast<uint8_t *>(src.data())), fitted, out;
  for (auto _ : state) {
    cv::resize(in, fitted, cv::Size(384, 256), 0, 0, cv::INTER_LINEAR);
    cv::copyMakeBorder(fitted, out, 64, 64, 0, 0, cv::BORDER_REPLICATE);
    benchmark::DoNotOptimize(out.data);
  }
}

BENCHMARK(BM_AdaptiveLut)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WhiteBalanceAndLevels)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenCvLut)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SquarePad)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenCvResizeAndBorder)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
