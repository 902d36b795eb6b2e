// Rank filters, the edge-preserving smoother, Sobel and Laplace sharpening on
// a 24-megapixel picture, each timed beside the OpenCV call doing comparable
// work in the same benchmark (zorv::bench::vsOpenCv: our processor time, "vs_cv").
// One untimed run of each reference first makes its output buffers, so that
// neither side pays for fresh pages.
#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "ZorvBase.h"
#include "bench_util.h"
#include "bench_vs_opencv.h"

#include <functional>
#include <vector>

namespace {

constexpr int W = zorv::bench::k24mpW, H = zorv::bench::k24mpH, S = W * 4;

const std::vector<uint8_t> &picture() {
  static const std::vector<uint8_t> px = zorv::bench::photoLike(W, H);
  return px;
}

cv::Mat pictureMat() { return cv::Mat(H, W, CV_8UC4, const_cast<uint8_t *>(picture().data())); }

using RankFn = int (*)(const unsigned char *, int, int, int, unsigned char *, int);

void rank(benchmark::State &st, RankFn fn, const std::function<void(const cv::Mat &, cv::Mat &, int)> &cvFn) {
  const int r = static_cast<int>(st.range(0));
  std::vector<uint8_t> dst(picture().size());
  const cv::Mat src = pictureMat();
  cv::Mat out;
  cvFn(src, out, r);
  zorv::bench::vsOpenCv(
      st, [&] { benchmark::DoNotOptimize(fn(picture().data(), W, H, S, dst.data(), r)); },
      [&] {
        cvFn(src, out, r);
        benchmark::DoNotOptimize(out.data);
      });
}

void Median(benchmark::State &st) {
  rank(st, f_QJ_ImgBase_MedianFilter_FourChannel,
       [](const cv::Mat &s, cv::Mat &d, int r) { cv::medianBlur(s, d, 2 * r + 1); });
}
void Max(benchmark::State &st) {
  rank(st, f_QJ_ImgBase_MaxFilter_FourChannel, [](const cv::Mat &s, cv::Mat &d, int r) {
    cv::dilate(s, d, cv::getStructuringElement(cv::MORPH_RECT, cv::Size(2 * r + 1, 2 * r + 1)));
  });
}
void Min(benchmark::State &st) {
  rank(st, f_QJ_ImgBase_MinFilter_FourChannel, [](const cv::Mat &s, cv::Mat &d, int r) {
    cv::erode(s, d, cv::getStructuringElement(cv::MORPH_RECT, cv::Size(2 * r + 1, 2 * r + 1)));
  });
}
// The weighted median has no OpenCV counterpart; it is set beside the plain
// median of the same window to show what the weighting costs.
void WeightedMedian(benchmark::State &st) {
  rank(st, f_QJ_ImgBase_WeMedianFilter_FourChannel,
       [](const cv::Mat &s, cv::Mat &d, int r) { cv::medianBlur(s, d, 2 * r + 1); });
}

// In-place operators run on a fresh copy each time (made untimed).
void inPlace(benchmark::State &st, const std::function<void(uint8_t *)> &ours,
             const std::function<void(const cv::Mat &)> &ref) {
  std::vector<uint8_t> work(picture().size());
  const cv::Mat src = pictureMat();
  ref(src);
  zorv::bench::vsOpenCv(
      st,
      [&] {
        ours(work.data());
        benchmark::DoNotOptimize(work.data());
      },
      [&] { ref(src); }, [&] { work = picture(); });
}

void Bilateral(benchmark::State &st) {
  // OpenCV's bilateral filter takes 1 or 3 channels: three of them, 9x9.
  cv::Mat bgr;
  cv::cvtColor(pictureMat(), bgr, cv::COLOR_BGRA2BGR);
  cv::Mat out;
  inPlace(
      st, [](uint8_t *p) { f_QJ_ImgBase_Bilateralfilter_FourChannel(p, W, H, S, 20.0); },
      [&](const cv::Mat &) {
        cv::bilateralFilter(bgr, out, 9, 20.0, 4.0);
        benchmark::DoNotOptimize(out.data);
      });
}

void Sobel(benchmark::State &st) {
  cv::Mat dx, dy;
  inPlace(
      st, [](uint8_t *p) { f_QJ_ImgBase_SobelFilter(p, W, H, S); },
      [&](const cv::Mat &s) {
        cv::Sobel(s, dx, CV_16S, 1, 0);
        cv::Sobel(s, dy, CV_16S, 0, 1);
        benchmark::DoNotOptimize(dy.data);
      });
}

void SobelGrey(benchmark::State &st) {
  cv::Mat grey;
  cv::cvtColor(pictureMat(), grey, cv::COLOR_BGRA2GRAY);
  std::vector<uint8_t> plane(grey.data, grey.data + grey.total());
  std::vector<uint8_t> work(plane.size());
  cv::Mat dx, dy;
  auto ref = [&] {
    cv::Sobel(grey, dx, CV_16S, 1, 0);
    cv::Sobel(grey, dy, CV_16S, 0, 1);
    benchmark::DoNotOptimize(dy.data);
  };
  ref();
  zorv::bench::vsOpenCv(
      st, [&] { f_QJ_ImgBase_SobelFilter_OneChannel(work.data(), W, H); }, ref, [&] { work = plane; });
}

void Laplace(benchmark::State &st) {
  // The same operation as one 3x3 kernel: identity blended with the
  // five-point sharpening kernel at strength 60.
  const float a = static_cast<float>(60 * 128 / 100) / 128.0f;
  const cv::Mat k = (cv::Mat_<float>(3, 3) << 0, -a, 0, -a, 1 + 4 * a, -a, 0, -a, 0);
  cv::Mat out;
  inPlace(
      st, [](uint8_t *p) { f_QJ_ImgBase_LaplaceSharpen(p, W, H, S, 60); },
      [&](const cv::Mat &s) {
        cv::filter2D(s, out, -1, k);
        benchmark::DoNotOptimize(out.data);
      });
}

void Segment(benchmark::State &st) {
  cv::Mat grey, out;
  cv::cvtColor(pictureMat(), grey, cv::COLOR_BGRA2GRAY);
  inPlace(
      st, [](uint8_t *p) { f_QJ_ImgBase_IterativeThSegment(p, W, H); },
      [&](const cv::Mat &) {
        cv::threshold(grey, out, 0, 255, cv::THRESH_BINARY_INV | cv::THRESH_OTSU);
        benchmark::DoNotOptimize(out.data);
      });
}

}  // namespace

BENCHMARK(Median)->Arg(1)->Arg(2)->Arg(5)->Arg(10)->Arg(25)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(Max)->Arg(1)->Arg(2)->Arg(5)->Arg(10)->Arg(25)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(Min)->Arg(1)->Arg(5)->Arg(25)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(WeightedMedian)->Arg(2)->Arg(5)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(Bilateral)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(Sobel)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(SobelGrey)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(Laplace)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(Segment)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
