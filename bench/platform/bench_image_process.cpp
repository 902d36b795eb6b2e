// Image-to-tensor conversion (BGRA to normalised RGB planes) against
// OpenCV's colour conversion followed by blobFromImage.
#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>
#include <opencv2/dnn.hpp>
#include <opencv2/imgproc.hpp>

#include <memory>

#include "ZorvInference.h"
#include "test_util.h"

namespace {

zorv::test::Bgra noise(int w, int h) {
  zorv::test::Bgra img(w, h);
  uint32_t s = 12345;
  for (auto &b : img.px) {
    // Unsigned arithmetic wraps modulo 2^32. The top byte is taken because the low bits of such a
    // generator repeat after short periods, and the fixed seed gives both benchmarks the same
    // pixels.
    s = s * 1664525u + 1013904223u;
    b = static_cast<uint8_t>(s >> 24);
  }
  return img;
}

void BM_Convert(benchmark::State &state) {
  cv::setNumThreads(1);
  const int n = static_cast<int>(state.range(0));
  zorv::test::Bgra img = noise(n, n);
  zorv::inference::image::Config c;
  c.sourceFormat = zorv::inference::image::Format::BGRA;
  c.destFormat = zorv::inference::image::Format::RGB;
  for (int i = 0; i < 3; ++i) {
    // These match the mean and scale in BM_OpenCV, where 0 becomes -1 and 255 becomes 1; change
    // both sides together, or they no longer do comparable work.
    c.mean[i] = 127.5f;
    c.normal[i] = 1.f / 127.5f;
  }
  std::unique_ptr<zorv::inference::image::ImageProcess> conv(zorv::inference::image::ImageProcess::create(c));
  std::unique_ptr<zorv::inference::Tensor> t(zorv::inference::Tensor::create({1, 3, n, n}));
  for (auto _ : state) {
    conv->convert(img.data(), n, n, 0, t.get());
    benchmark::DoNotOptimize(t->host());
  }
}

void BM_OpenCV(benchmark::State &state) {
  cv::setNumThreads(1);
  const int n = static_cast<int>(state.range(0));
  zorv::test::Bgra img = noise(n, n);
  cv::Mat bgra(n, n, CV_8UC4, img.data()), rgb, blob;
  for (auto _ : state) {
    // This step already puts red first and drops alpha, so blobFromImage runs without its own
    // channel swap; the empty size keeps the picture at n x n.
    cv::cvtColor(bgra, rgb, cv::COLOR_BGRA2RGB);
    cv::dnn::blobFromImage(rgb, blob, 1.0 / 127.5, cv::Size(), cv::Scalar(127.5, 127.5, 127.5), false, false);
    benchmark::DoNotOptimize(blob.data);
  }
}

BENCHMARK(BM_Convert)->Arg(256)->Arg(512)->Arg(1024);
BENCHMARK(BM_OpenCV)->Arg(256)->Arg(512)->Arg(1024);

}  // namespace

BENCHMARK_MAIN();
