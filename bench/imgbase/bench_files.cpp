// Image file load/save and the YCbCr conversion on 24-megapixel pictures,
// each beside the OpenCV call that does the same work (one thread).
#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "bench_util.h"
#include "ZorvBasePixel.h"
#include "files.h"

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

std::string tempPath(const char *name) {
  return (std::filesystem::temp_directory_path() / (std::string("zorvbench-") + name)).string();
}

const std::vector<uint8_t> &picture() {
  static const std::vector<uint8_t> px = zorv::bench::photoLike(zorv::bench::k24mpW, zorv::bench::k24mpH);
  return px;
}

// Writes the picture once with our encoder so both loaders read the same file.
const std::string &fileFor(const char *ext) {
  static std::string jpg, png;
  std::string &p = std::string(ext) == ".jpg" ? jpg : png;
  if (p.empty()) {
    p = tempPath((std::string("in") + ext).c_str());
    QJImgBase_ImageSave(p.c_str(), zorv::bench::k24mpW, zorv::bench::k24mpH, picture().data());
  }
  return p;
}

void ZorvLoad(benchmark::State &st, const char *ext) {
  std::string p = fileFor(ext);
  for (auto _ : st) {
    int w, h, c;
    unsigned char *px = QJImgBase_ImageLoad(p.data(), &w, &h, &c);
    benchmark::DoNotOptimize(px);
    std::free(px);
  }
}
void OpenCvLoad(benchmark::State &st, const char *ext) {
  cv::setNumThreads(1);
  const std::string p = fileFor(ext);
  for (auto _ : st) {
    cv::Mat m = cv::imread(p, cv::IMREAD_UNCHANGED);
    benchmark::DoNotOptimize(m.data);
  }
}
void ZorvSave(benchmark::State &st, const char *ext) {
  const std::string p = tempPath((std::string("out") + ext).c_str());
  for (auto _ : st) benchmark::DoNotOptimize(QJImgBase_ImageSave(p.c_str(), zorv::bench::k24mpW, zorv::bench::k24mpH, picture().data()));
  std::filesystem::remove(p);
}
void OpenCvSave(benchmark::State &st, const char *ext) {
  cv::setNumThreads(1);
  const std::string p = tempPath((std::string("cvout") + ext).c_str());
  cv::Mat m(zorv::bench::k24mpH, zorv::bench::k24mpW, CV_8UC4, const_cast<uint8_t *>(picture().data()));
  // The same codec settings as ours: JPEG quality 95, PNG compression level 8.
  const std::vector<int> params = std::string(ext) == ".jpg"
                                      ? std::vector<int>{cv::IMWRITE_JPEG_QUALITY, 95}
                                      : std::vector<int>{cv::IMWRITE_PNG_COMPRESSION, 8};
  for (auto _ : st) benchmark::DoNotOptimize(cv::imwrite(p, m, params));
  std::filesystem::remove(p);
}

void ZorvYCbCr(benchmark::State &st) {
  const std::vector<uint8_t> &src = picture();
  const size_t n = static_cast<size_t>(zorv::bench::k24mpW) * zorv::bench::k24mpH;
  // Cb and Cr reach 256, so they are kept in 16-bit planes.
  std::vector<uint16_t> y(n), cb(n), cr(n);
  for (auto _ : st) {
    for (size_t i = 0; i < n; ++i) {
      int Y, Cb, Cr;
      zorv::rgbToYCbCr(src[i * 4 + 2], src[i * 4 + 1], src[i * 4], Y, Cb, Cr);
      y[i] = static_cast<uint16_t>(Y);
      cb[i] = static_cast<uint16_t>(Cb);
      cr[i] = static_cast<uint16_t>(Cr);
    }
    benchmark::DoNotOptimize(y.data());
    benchmark::DoNotOptimize(cb.data());
    benchmark::DoNotOptimize(cr.data());
  }
}
void OpenCvYCrCb(benchmark::State &st) {
  cv::setNumThreads(1);
  cv::Mat m(zorv::bench::k24mpH, zorv::bench::k24mpW, CV_8UC4, const_cast<uint8_t *>(picture().data()));
  cv::Mat out;
  for (auto _ : st) {
    cv::cvtColor(m, out, cv::COLOR_BGR2YCrCb);
    benchmark::DoNotOptimize(out.data);
  }
}

}  // namespace

BENCHMARK_CAPTURE(ZorvLoad, jpg, ".jpg")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(OpenCvLoad, jpg, ".jpg")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ZorvLoad, png, ".png")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(OpenCvLoad, png, ".png")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ZorvSave, jpg, ".jpg")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(OpenCvSave, jpg, ".jpg")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ZorvSave, png, ".png")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(OpenCvSave, png, ".png")->Unit(benchmark::kMillisecond);
BENCHMARK(ZorvYCbCr)->Unit(benchmark::kMillisecond);
BENCHMARK(OpenCvYCrCb)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
