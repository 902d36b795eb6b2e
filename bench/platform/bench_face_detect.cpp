// Face detection on a 12-megapixel portrait: faces searched on the full
// picture beside faces searched on a 1-megapixel copy (landmarks are fitted on
// the full picture in both cases).
#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "YNFaceDetector.h"
#include "ZorvBase.h"

#include <cstdlib>
#include <string>

extern "C" void YNFaceDetector_SetDetectMaxSide(void *handle, int maxSide);

namespace {

struct Fixture {
  cv::Mat portrait;  // 4000 x 3000 BGRA
  void *detector = nullptr;
  Fixture() {
    std::string p = std::string(ZORV_TEST_DATA) + "/astronaut.png";
    int w, h, c;
    unsigned char *px = f_QJ_ImgBase_ImageLoad(p.data(), &w, &h, &c);
    cv::Mat small(h, w, CV_8UC4, px);
    portrait = cv::Mat(3000, 4000, CV_8UC4, cv::Scalar(90, 90, 90, 255));
    cv::Mat big;
    cv::resize(small, big, cv::Size(3000, 3000), 0, 0, cv::INTER_CUBIC);
    big.copyTo(portrait(cv::Rect(500, 0, 3000, 3000)));
    std::free(px);
    detector = YNFaceDetector_Initialize(0);
    YNFaceDetector_LoadModels(detector, ZORV_DETECTOR_TAR);
  }
};

Fixture &fixture() {
  static Fixture f;
  return f;
}

void Detect(benchmark::State &st) {
  Fixture &f = fixture();
  YNFaceDetector_SetDetectMaxSide(f.detector, static_cast<int>(st.range(0)));
  int count = 0;
  for (auto _ : st) {
    DetectedFace *faces = nullptr;
    YNFaceDetector_Align(f.detector, f.portrait.data, f.portrait.cols, f.portrait.rows,
                         static_cast<int>(f.portrait.step), 4, 0, &faces, &count);
    benchmark::DoNotOptimize(faces);
  }
  st.counters["faces"] = count;
}

}  // namespace

// Longer side of the picture faces are searched on: 4000 is the full 12 MP
// picture, 1155 a 1 MP copy.
BENCHMARK(Detect)->Arg(4000)->Arg(1155)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
