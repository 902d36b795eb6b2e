// Face detection on a 12-megapixel portrait: faces searched on the full
// picture beside faces searched on a 1-megapixel copy (landmarks are fitted on
// the full picture in both cases).
#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "YNFaceDetector.h"
#include "ZorvBase.h"
#include "portrait_12mp.h"

#include <cstdlib>
#include <string>

extern "C" void YNFaceDetector_SetDetectMaxSide(void *handle, int maxSide);
extern "C" void YNFaceDetector_ForgetPicture(void *handle);

namespace {

struct Fixture {
  cv::Mat portrait;  // 4000 x 3000 BGRA
  void *detector = nullptr;
  Fixture() {
    portrait = zorv::bench::portrait12MP(ZORV_TEST_DATA);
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
    YNFaceDetector_ForgetPicture(f.detector);  // searched anew each time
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
