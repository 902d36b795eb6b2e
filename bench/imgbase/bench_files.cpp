// Image file load/save and the YCbCr conversion on 24-megapixel pictures,
// each beside the OpenCV call that does the same work (one thread). Loading
// and saving run through zorv::bench::vsOpenCv: the time is our processor
// time, "vs_cv" ours over OpenCV's. Both loaders read the same file, written
// once by our saver; both savers use the same codec settings.
#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "bench_util.h"
#include "bench_vs_opencv.h"
#include "ZorvBasePixel.h"
#include "files.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

// Per process, so that benchmarks run side by side do not share files.
std::string tempPath(const std::string &name) {
  return (std::filesystem::temp_directory_path() / ("zorvbench-" + std::to_string(getpid()) + "-" + name)).string();
}

const std::vector<uint8_t> &picture() {
  static const std::vector<uint8_t> px = zorv::bench::photoLike(zorv::bench::k24mpW, zorv::bench::k24mpH);
  return px;
}

struct Removed {
  std::string path;
  ~Removed() { std::filesystem::remove(path); }
};

// Writes the picture once with our encoder so both loaders read the same file.
const std::string &fileFor(const std::string &ext) {
  static Removed jpg{tempPath("in.jpg")}, png{tempPath("in.png")};
  static bool written[2] = {false, false};
  const int i = ext == ".jpg" ? 0 : 1;
  const std::string &p = i == 0 ? jpg.path : png.path;
  if (!written[i])
    written[i] = QJImgBase_ImageSave(p.c_str(), zorv::bench::k24mpW, zorv::bench::k24mpH, picture().data()) == 0;
  return p;
}

// JPEG and PNG straight to BGRA beside cv::imread of the same file.
void Load(benchmark::State &st, const std::string &ext) {
  std::string p = fileFor(ext);
  zorv::bench::vsOpenCv(
      st,
      [&] {
        int w, h, c;
        unsigned char *px = QJImgBase_ImageLoad(p.data(), &w, &h, &c);
        benchmark::DoNotOptimize(px);
        std::free(px);
      },
      [&] {
        cv::Mat m = cv::imread(p, cv::IMREAD_UNCHANGED);
        benchmark::DoNotOptimize(m.data);
      });
}

// The same codec settings as ours: JPEG quality 95, PNG compression level 8.
void Save(benchmark::State &st, const std::string &ext) {
  const std::string p = tempPath("out" + ext), q = tempPath("cvout" + ext);
  const cv::Mat m(zorv::bench::k24mpH, zorv::bench::k24mpW, CV_8UC4, const_cast<uint8_t *>(picture().data()));
  const std::vector<int> params =
      ext == ".jpg" ? std::vector<int>{cv::IMWRITE_JPEG_QUALITY, 95} : std::vector<int>{cv::IMWRITE_PNG_COMPRESSION, 8};
  zorv::bench::vsOpenCv(
      st,
      [&] {
        benchmark::DoNotOptimize(
            QJImgBase_ImageSave(p.c_str(), zorv::bench::k24mpW, zorv::bench::k24mpH, picture().data()));
      },
      [&] { benchmark::DoNotOptimize(cv::imwrite(q, m, params)); });
  st.counters["bytes"] = static_cast<double>(std::filesystem::file_size(p));
  st.counters["cv_bytes"] = static_cast<double>(std::filesystem::file_size(q));
  std::filesystem::remove(p);
  std::filesystem::remove(q);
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

BENCHMARK_CAPTURE(Load, jpg, std::string(".jpg"))->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Load, png, std::string(".png"))->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Save, jpg, std::string(".jpg"))->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Save, png, std::string(".png"))->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(ZorvYCbCr)->Unit(benchmark::kMillisecond);
BENCHMARK(OpenCvYCrCb)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
