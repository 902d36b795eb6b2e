// The skin network of the model folder ("sk.data") on one thread, as the
// engine calls it through the factory: the test portrait stretched to the
// network's own input size (512 x 768, so the runner's letterbox only copies)
// and answered as a grey mask in place, beside OpenCV's 5 x 5 Gaussian blur of
// the same picture as a yardstick of the machine's speed (vs_cv). The engine
// runs the network on the whole photo and on two patches of every face, so
// its time counts several times in a pass.
#include <benchmark/benchmark.h>
#include <opencv2/imgproc.hpp>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "ZorvBase.h"
#include "ZorvFactory.h"
#include "bench_vs_opencv.h"

namespace {

constexpr int kWidth = 512, kHeight = 768;

void BM_SkinNetwork(benchmark::State &state) {
  std::string path = std::string(ZORV_TEST_DATA) + "/astronaut.png";
  int w = 0, h = 0, c = 0;
  unsigned char *px = f_QJ_ImgBase_ImageLoad(path.data(), &w, &h, &c);
  void *factory = KW_AIFactoryAPI_Initialize(ZORV_MODEL_DIR, 0);
  if (px == nullptr || factory == nullptr || KW_AIFactoryAPI_GetEnableState(factory, AIModelIndex_SkinSegment) != 1) {
    std::free(px);
    state.SkipWithError("no test portrait or no skin network");
    return;
  }
  std::vector<uint8_t> photo(size_t{kWidth} * kHeight * 4), work(photo.size()), blurred(photo.size());
  f_QJ_ImgBase_ResampleSSE(px, w, h, w * 4, photo.data(), kWidth, kHeight, kWidth * 4);
  std::free(px);
  const cv::Mat src(kHeight, kWidth, CV_8UC4, photo.data());
  cv::Mat dst(kHeight, kWidth, CV_8UC4, blurred.data());
  zorv::bench::vsOpenCv(
      state, [&] { KW_AIFactoryAPI_SkinSegment(factory, work.data(), kWidth, kHeight, kWidth * 4); },
      [&] { cv::GaussianBlur(src, dst, cv::Size(5, 5), 0); },
      [&] { std::memcpy(work.data(), photo.data(), photo.size()); });
  KW_AIFactoryAPI_Uninitialize(factory);
}
BENCHMARK(BM_SkinNetwork)->Unit(benchmark::kMillisecond)->UseManualTime();

}  // namespace

BENCHMARK_MAIN();
