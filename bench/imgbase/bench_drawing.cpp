// Filled shapes against their OpenCV counterparts on one thread, drawn into a
// 1920 x 1080 BGRA canvas: a 48-corner polygon in a 600 x 600 box
// (cv::fillPoly), an ellipse with semi-axes 400 and 300 (cv::ellipse, filled)
// and a disc of radius 300 (cv::circle, filled).
#include <benchmark/benchmark.h>

#include "ZorvBase.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <vector>

namespace {

// Times six filled-shape drawings, pairing each library call with the OpenCV call for the same
// geometry. Each benchmark function hands a small lambda to one shared driver, which owns the
// canvas and the timed loop, so a pair differs only in the drawing call. The canvas is not cleared
// between iterations, so later passes repaint the same pixels.
constexpr int kW = 1920, kH = 1080;

struct Shape {
  std::vector<int> pts;  // interleaved
  std::vector<cv::Point> contour;
  Shape() {
    for (int i = 0; i < 48; ++i) {
      // The radius swings between 210 and 290 in five lobes, so the outline is concave and stays
      // inside the canvas; corner 0 has r = 250 and lands on (950, 540).
      const double a = 2 * M_PI * i / 48, r = 250 + 40 * std::sin(5 * a);
      const int x = 700 + static_cast<int>(r * std::cos(a)), y = 540 + static_cast<int>(r * std::sin(a));
      pts.push_back(x);
      pts.push_back(y);
      contour.emplace_back(x, y);
    }
  }
};

template <typename Draw>
void drawBench(benchmark::State &state, Draw draw) {
  cv::setNumThreads(1);
  // Built before the timed loop, once for each lambda type, as every instantiation has its own
  // static.
  static const Shape shape;
  cv::Mat canvas(kH, kW, CV_8UC4, cv::Scalar::all(0));
  for (auto _ : state) {
    draw(canvas, shape);
    benchmark::DoNotOptimize(canvas.data);
  }
}

void polygonZorv(benchmark::State &state) {
  drawBench(state, [](cv::Mat &m, const Shape &s) {
    f_QJ_ImgBase_ImgDrawFillPolygon(m.data, m.cols, m.rows, static_cast<int>(m.step), s.pts.data(), 48, 200, 100, 50);
  });
}
void polygonOpenCv(benchmark::State &state) {
  drawBench(state, [](cv::Mat &m, const Shape &s) {
    const cv::Point *p = s.contour.data();
    // Must equal the number of corners Shape generates.
    const int n = 48;
    // Scalar follows the canvas's BGRA order, hence 50 first and an explicit alpha.
    cv::fillPoly(m, &p, &n, 1, cv::Scalar(50, 100, 200, 255));
  });
}
void ellipseZorv(benchmark::State &state) {
  drawBench(state, [](cv::Mat &m, const Shape &) {
    f_QJ_ImgBase_ImgDrawFillEclipse(m.data, m.cols, m.rows, static_cast<int>(m.step), 960, 540, 400, 300, 200, 100, 50);
  });
}
void ellipseOpenCv(benchmark::State &state) {
  drawBench(state, [](cv::Mat &m, const Shape &) {
    // Size holds semi-axes here, and the 0 to 360 arc closes the ellipse.
    cv::ellipse(m, cv::Point(960, 540), cv::Size(400, 300), 0, 0, 360, cv::Scalar(50, 100, 200, 255), cv::FILLED);
  });
}
void circleZorv(benchmark::State &state) {
  drawBench(state, [](cv::Mat &m, const Shape &) {
    f_QJ_ImgBase_ImgDrawFillCircle(m.data, m.cols, m.rows, static_cast<int>(m.step), 960, 540, 300, 200, 100, 50);
  });
}
void circleOpenCv(benchmark::State &state) {
  drawBench(state, [](cv::Mat &m, const Shape &) {
    cv::circle(m, cv::Point(960, 540), 300, cv::Scalar(50, 100, 200, 255), cv::FILLED);
  });
}

BENCHMARK(polygonZorv)->Unit(benchmark::kMicrosecond);
BENCHMARK(polygonOpenCv)->Unit(benchmark::kMicrosecond);
BENCHMARK(ellipseZorv)->Unit(benchmark::kMicrosecond);
BENCHMARK(ellipseOpenCv)->Unit(benchmark::kMicrosecond);
BENCHMARK(circleZorv)->Unit(benchmark::kMicrosecond);
BENCHMARK(circleOpenCv)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
