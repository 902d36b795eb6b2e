// Resampling and the polygon test against their OpenCV counterparts, both on
// one thread: a 24 MP BGRA photo to half and to double size (cv::resize with
// INTER_CUBIC), and the point-in-polygon test over the bounding box of a
// 48-corner polygon (cv::pointPolygonTest without distance).
#include <benchmark/benchmark.h>

#include "ZorvBase.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <random>
#include <vector>

namespace {

constexpr int kW = 6000, kH = 4000;  // 24 MP

const cv::Mat &photo() {
  static const cv::Mat img = [] {
    cv::Mat m(kH, kW, CV_8UC4);
    cv::randu(m, cv::Scalar::all(0), cv::Scalar::all(256));
    cv::GaussianBlur(m, m, cv::Size(7, 7), 2.0);  // photo-like local correlation
    return m;
  }();
  return img;
}

// Times run(src, dst) with dst of the scaled size, its pages touched first.
template <typename Run>
void resampleBench(benchmark::State &state, double scale, Run run) {
  cv::setNumThreads(1);
  const cv::Mat &src = photo();
  cv::Mat dst(static_cast<int>(kH * scale), static_cast<int>(kW * scale), CV_8UC4);
  dst.setTo(cv::Scalar::all(0));
  for (auto _ : state) {
    run(src, dst);
    benchmark::DoNotOptimize(dst.data);
  }
}

void resampleZorv(benchmark::State &state, double scale) {
  resampleBench(state, scale, [](const cv::Mat &src, cv::Mat &dst) {
    f_QJ_ImgBase_ResampleSSE(src.data, src.cols, src.rows, static_cast<int>(src.step), dst.data, dst.cols, dst.rows,
                             static_cast<int>(dst.step));
  });
}

void resampleOpenCv(benchmark::State &state, double scale) {
  resampleBench(state, scale,
                [](const cv::Mat &src, cv::Mat &dst) { cv::resize(src, dst, dst.size(), 0, 0, cv::INTER_CUBIC); });
}

BENCHMARK_CAPTURE(resampleZorv, half, 0.5)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(resampleOpenCv, half, 0.5)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(resampleZorv, double, 2.0)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(resampleOpenCv, double, 2.0)->Unit(benchmark::kMillisecond);

// A wavy closed outline of 48 corners in a 600 x 600 box, like the larger
// face-region polygons.
struct Polygon {
  std::vector<int> xs, ys;
  std::vector<cv::Point> contour;
  Polygon() {
    for (int i = 0; i < 48; ++i) {
      const double a = 2 * M_PI * i / 48, r = 250 + 40 * std::sin(5 * a);
      const int x = 300 + static_cast<int>(r * std::cos(a)), y = 300 + static_cast<int>(r * std::sin(a));
      xs.push_back(x);
      ys.push_back(y);
      contour.emplace_back(x, y);
    }
  }
};
const Polygon &polygon() {
  static const Polygon p;
  return p;
}

void polygonZorv(benchmark::State &state) {
  const Polygon &p = polygon();
  for (auto _ : state) {
    int inside = 0;
    for (int y = 0; y < 600; ++y)
      for (int x = 0; x < 600; ++x) inside += f_QJ_ImgBase_IsInnerPoint(p.xs.data(), p.ys.data(), 48, x, y);
    benchmark::DoNotOptimize(inside);
  }
}

void polygonOpenCv(benchmark::State &state) {
  cv::setNumThreads(1);
  const Polygon &p = polygon();
  for (auto _ : state) {
    int inside = 0;
    for (int y = 0; y < 600; ++y)
      for (int x = 0; x < 600; ++x)
        inside += cv::pointPolygonTest(p.contour, cv::Point2f(static_cast<float>(x), static_cast<float>(y)), false) > 0;
    benchmark::DoNotOptimize(inside);
  }
}

BENCHMARK(polygonZorv)->Unit(benchmark::kMillisecond);
BENCHMARK(polygonOpenCv)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
