// Blurs of libZorvBase on a 24 MP BGRA buffer and a 24 MP grey plane, each
// beside its OpenCV counterpart (zorv::bench::vsOpenCv: our processor time, "vs_cv").
// (cv::stackBlur arrived after OpenCV 4.6, the version this project builds with.)
#include <benchmark/benchmark.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "bench_util.h"
#include "bench_vs_opencv.h"
#include "blur.h"

#include <functional>
#include <string>

namespace {

constexpr int kW = zorv::bench::k24mpW, kH = zorv::bench::k24mpH;

struct Images {
  cv::Mat bgra, grey, bgraOut, greyOut, work, meanF, sqF;
  Images() : bgra(kH, kW, CV_8UC4), grey(kH, kW, CV_8UC1) {
    cv::randu(bgra, 0, 256);
    // Smooth the noise a little so the data looks like a photo, and keep it opaque.
    cv::GaussianBlur(bgra, bgra, cv::Size(5, 5), 1.5);
    bgra.forEach<cv::Vec4b>([](cv::Vec4b &p, const int *) { p[3] = 255; });
    cv::cvtColor(bgra, grey, cv::COLOR_BGRA2GRAY);
    bgraOut = cv::Mat::zeros(kH, kW, CV_8UC4);  // touched once, so no timing pays the first faults
    greyOut = cv::Mat::zeros(kH, kW, CV_8UC1);
    work = cv::Mat::zeros(kH, kW, CV_8UC4);
    meanF = cv::Mat::zeros(kH, kW, CV_32F);
    sqF = cv::Mat::zeros(kH, kW, CV_32F);
  }
};
Images &images() {
  static Images im;
  return im;
}

void reg(const std::string &name, std::function<void()> ours, std::function<void()> ref,
         std::function<void()> prep = {}) {
  benchmark::RegisterBenchmark(name.c_str(), [=](benchmark::State &s) { zorv::bench::vsOpenCv(s, ours, ref, prep); })
      ->UseManualTime()
      ->Unit(benchmark::kMillisecond)
      ->MinTime(0.2);
}

void registerAll() {
  Images &im = images();
  unsigned char *bgra = im.bgra.data, *grey = im.grey.data, *bOut = im.bgraOut.data, *gOut = im.greyOut.data;
  const int stride = kW * 4;
  for (int r : {2, 14, 50}) {
    const std::string rs = "/r" + std::to_string(r);
    const cv::Size k(2 * r + 1, 2 * r + 1);
    const float sigma = r / 3.0f;  // kernel radius trunc(3 sigma) = r
    auto cvBlur4 = [&im, k] { cv::blur(im.bgra, im.bgraOut, k, cv::Point(-1, -1), cv::BORDER_REFLECT_101); };
    auto cvBlur1 = [&im, k] { cv::blur(im.grey, im.greyOut, k, cv::Point(-1, -1), cv::BORDER_REFLECT_101); };
    auto cvGauss4 = [&im, k, sigma] { cv::GaussianBlur(im.bgra, im.bgraOut, k, sigma); };
    auto cvGauss1 = [&im, k, sigma] { cv::GaussianBlur(im.grey, im.greyOut, k, sigma); };

    reg(
        "ExpBlur_BGRA_vs_blur" + rs, [=] { f_TExpBlur(bgra, kW, kH, stride, bOut, r); }, cvBlur4);
    reg(
        "ExpBlur_Grey_vs_blur" + rs, [=] { f_TExpBlurOneChannel(grey, kW, kH, gOut, r); }, cvBlur1);
    reg(
        "Mean_BGRA_vs_blur" + rs, [=] { f_TFastMeanFilter(bgra, kW, kH, stride, bOut, r); }, cvBlur4);
    reg(
        "Mean_Grey_vs_blur" + rs, [=] { f_TFastMeanFilterOneChannel(grey, kW, kH, gOut, r); },
        [&im, k] { cv::boxFilter(im.grey, im.greyOut, -1, k, cv::Point(-1, -1), true, cv::BORDER_REPLICATE); });
    reg(
        "Gauss_BGRA_vs_GaussianBlur" + rs, [=] { f_TFastGaussFilter(bgra, kW, kH, stride, bOut, sigma); }, cvGauss4);
    reg(
        "Gauss_Grey_vs_GaussianBlur" + rs, [=] { f_TFastGaussFilterOneChannel(grey, kW, kH, gOut, sigma); }, cvGauss1);
    reg(
        "ThreeBox_BGRA_vs_GaussianBlur" + rs,
        [&im, sigma] { f_GaussFilter_3Mean(im.work.data, kW, kH, kW * 4, sigma); }, cvGauss4,
        [&im] { im.bgra.copyTo(im.work); });
    // Local statistics: OpenCV needs a box mean and a squared box mean for the same maps.
    reg(
        "LSN_Grey_vs_blur+sqrBoxFilter" + rs, [&im, r] { f_TLSNBlur_OneChannel(im.greyOut.data, kW, kH, r, 3010); },
        [&im, k] {
          cv::boxFilter(im.grey, im.meanF, CV_32F, k);
          cv::sqrBoxFilter(im.grey, im.sqF, CV_32F, k);
        },
        [&im] { im.grey.copyTo(im.greyOut); });
  }
  reg(
      "USM_BGRA_vs_GaussianBlur/radius2", [&im] { f_TUSM(im.work.data, kW, kH, kW * 4, 2.0f, 100, 4); },
      [&im] { cv::GaussianBlur(im.bgra, im.bgraOut, cv::Size(13, 13), 2.0); }, [&im] { im.bgra.copyTo(im.work); });
}

}  // namespace

int main(int argc, char **argv) {
  cv::setNumThreads(1);
  registerAll();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
