// Face detection through the factory, as the program calls it: a 12-megapixel
// portrait (one large face) and a 1280 x 900 group picture of 24 small faces
// made from the test portrait, each searched anew (argument 0) and as the
// picture asked for again, answered by the detector from the picture it keeps
// (argument 1: the cost of recognising it). Wall-clock time, since the search
// spreads over threads inside the call.
#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>

#include <cstdlib>
#include <string>
#include <vector>

#include "ZorvBase.h"
#include "ZorvFactory.h"
#include "group_picture.h"
#include "kept_faces.h"
#include "portrait_12mp.h"

namespace {

struct Fixture {
  void *factory = nullptr;
  cv::Mat portrait;                // 4000 x 3000 BGRA: the portrait enlarged to 3000 x 3000
  zorv::test::GroupPicture group;  // 24 faces, eyes 12 to 16 pixels apart
  Fixture() {
    portrait = zorv::bench::portrait12MP(ZORV_TEST_DATA);
    std::string p = std::string(ZORV_TEST_DATA) + "/astronaut.png";
    int w, h, c;
    unsigned char *px = f_QJ_ImgBase_ImageLoad(p.data(), &w, &h, &c);
    group = zorv::test::groupPicture(px, w, h, 1280, 900, 6, 4, 12, 16, 8);
    std::free(px);
    factory = KW_AIFactoryAPI_Initialize(ZORV_MODEL_DIR, 0);
  }
};

Fixture &fixture() {
  static Fixture f;
  return f;
}

void detect(benchmark::State &st, unsigned char *px, int w, int h) {
  Fixture &f = fixture();
  const bool again = st.range(0) != 0;
  std::vector<int> out(FaceInfoBuffer_Ints, 0);
  KW_AIFactoryAPI_GetFaceInfo(f.factory, px, w, h, w * 4, out.data());
  for (auto _ : st) {
    if (!again) zorv::bench::forgetKeptFaces(f.factory);
    KW_AIFactoryAPI_GetFaceInfo(f.factory, px, w, h, w * 4, out.data());
    benchmark::DoNotOptimize(out.data());
  }
  st.counters["faces"] = out[0];
  st.SetLabel(again ? "kept picture" : "searched");
}

void Portrait12MP(benchmark::State &st) {
  Fixture &f = fixture();
  detect(st, f.portrait.data, f.portrait.cols, f.portrait.rows);
}

void Group1280(benchmark::State &st) {
  Fixture &f = fixture();
  detect(st, f.group.px.data(), f.group.w, f.group.h);
}

}  // namespace

BENCHMARK(Portrait12MP)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Group1280)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();
