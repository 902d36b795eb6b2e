// What the image runners add around the model on a 24 MP photograph and a
// 512 x 512 model: letterbox padding, conversion into the input tensor,
// decoding of a four-float output and the inverse letterbox (the model run
// itself left out), beside OpenCV resizing the same image down to the fitted
// size and back up.
#include <benchmark/benchmark.h>

#include <memory>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <vector>

#include "runners/ai_photo_base.h"
#include "runners/image_model_run.h"
#include "padding/letterbox.h"
#include "test_util.h"

using namespace zorv::factory;

namespace {

constexpr int kWidth = 6000, kHeight = 4000, kModel = 512;

zorv::test::Bgra photo() {
  zorv::test::Bgra img(kWidth, kHeight);
  for (int y = 0; y < kHeight; ++y) {
    uint8_t *p = img.at(0, y);
    for (int x = 0; x < kWidth; ++x, p += 4) {
      p[0] = static_cast<uint8_t>(x * 7 + y);
      p[1] = static_cast<uint8_t>(x ^ y);
      p[2] = static_cast<uint8_t>(y * 3);
      p[3] = 255;
    }
  }
  return img;
}

void BM_RunnerOverhead(benchmark::State &state) {
  cv::setNumThreads(1);
  zorv::test::Bgra img = photo();
  std::vector<uint8_t> working(size_t{kModel} * kModel * 4, 0);
  const Normalisation &norm = normalisationFor(1);
  std::unique_ptr<inference::image::ImageProcess> converter(createConverter(norm));
  converter->setMatrix(scaleMatrix(kModel, kModel, kModel, kModel));
  std::unique_ptr<inference::Tensor> input(inference::Tensor::create({1, 3, kModel, kModel}));
  std::unique_ptr<inference::Tensor> output(
      inference::Tensor::create({1, 3, kModel, kModel}, nullptr, inference::DimensionType::NC4HW4));
  for (size_t k = 0; k < output->elementSize(); ++k) output->host()[k] = static_cast<float>(k % 255) / 127.5f - 1.f;
  for (auto _ : state) {
    letterboxPad(img.data(), kWidth, kHeight, img.stride, working.data(), kModel, kModel, kModel * 4);
    converter->convert(working.data(), kModel, kModel, 0, input.get());
    decodeImageOutput(output->host(), 1, norm, working.data(), size_t{kModel} * kModel);
    letterboxUnpad(img.data(), kWidth, kHeight, img.stride, working.data(), kModel, kModel, kModel * 4);
    benchmark::DoNotOptimize(img.px.data());
  }
}
BENCHMARK(BM_RunnerOverhead)->Unit(benchmark::kMillisecond);

// The inverse letterbox alone: the part that writes the 24 MP image.
void BM_InverseLetterbox(benchmark::State &state) {
  zorv::test::Bgra img = photo();
  std::vector<uint8_t> working(size_t{kModel} * kModel * 4, 90);
  for (auto _ : state) {
    letterboxUnpad(img.data(), kWidth, kHeight, img.stride, working.data(), kModel, kModel, kModel * 4);
    benchmark::DoNotOptimize(img.px.data());
  }
}
BENCHMARK(BM_InverseLetterbox)->Unit(benchmark::kMillisecond);

// OpenCV: bilinear down to the fitted 512 x 341 and back up to 6000 x 4000.
void BM_OpenCvResizeRoundTrip(benchmark::State &state) {
  cv::setNumThreads(1);
  zorv::test::Bgra img = photo();
  cv::Mat src(kHeight, kWidth, CV_8UC4, img.data(), static_cast<size_t>(img.stride));
  cv::Mat small, back;
  const int fitted = kModel * kHeight / kWidth;
  cv::resize(src, small, cv::Size(kModel, fitted), 0, 0, cv::INTER_LINEAR);  // outputs allocated before timing
  cv::resize(small, back, cv::Size(kWidth, kHeight), 0, 0, cv::INTER_LINEAR);
  for (auto _ : state) {
    cv::resize(src, small, cv::Size(kModel, fitted), 0, 0, cv::INTER_LINEAR);
    cv::resize(small, back, cv::Size(kWidth, kHeight), 0, 0, cv::INTER_LINEAR);
    benchmark::DoNotOptimize(back.data);
  }
}
BENCHMARK(BM_OpenCvResizeRoundTrip)->Unit(benchmark::kMillisecond);

// OpenCV: the upscale alone, beside the inverse letterbox.
void BM_OpenCvResizeUp(benchmark::State &state) {
  cv::setNumThreads(1);
  cv::Mat small(kModel * kHeight / kWidth, kModel, CV_8UC4, cv::Scalar(90, 90, 90, 255)), back;
  cv::resize(small, back, cv::Size(kWidth, kHeight), 0, 0, cv::INTER_LINEAR);
  for (auto _ : state) {
    cv::resize(small, back, cv::Size(kWidth, kHeight), 0, 0, cv::INTER_LINEAR);
    benchmark::DoNotOptimize(back.data);
  }
}
BENCHMARK(BM_OpenCvResizeUp)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
