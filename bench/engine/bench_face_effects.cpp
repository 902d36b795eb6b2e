// Per-face cost of the face effects (neutral grey and its 3D step, contour
// light, wrinkles, smile, double eyelids, big eyes, eye light, teeth) with the
// real factory and its stand-in models, with 1 and 5 faces of the same size
// on a 2 MP (1920 x 1080) and a 24 MP (6000 x 4000) frame. Each effect works
// on its face patch or eye/mouth box only, so the per-face time ("per_face")
// should not grow with the frame. Times are wall-clock on one thread.
#include <benchmark/benchmark.h>

#include <opencv2/core.hpp>

#include <functional>
#include <memory>
#include <vector>

#include "ZorvAI.h"
#include "bench_util.h"
#include "face_fixture.h"
#include "zorv_ai.h"

namespace {

struct Frame {
  int w, h;
  std::vector<uint8_t> px, skin;
  std::vector<std::vector<int>> faces;  // five 101-point faces about 260 px wide, in a row
  Frame(int w_, int h_, int ox, int oy) : w(w_), h(h_), px(zorv::bench::photoLike(w_, h_)), skin(size_t(w_) * h_, 200) {
    for (int i = 0; i < 5; ++i) faces.push_back(zorv::test::neutralFace(0.5, ox + i * 300, oy));
  }
};

Frame &frame(bool large) {
  static Frame small(1920, 1080, -100, 200), big(zorv::bench::k24mpW, zorv::bench::k24mpH, 1900, 1700);
  return large ? big : small;
}

ZorvAI &engine() {
  static ZorvAI *e = static_cast<ZorvAI *>(ZorvColor_Initialize(ZORV_RESOURCE_DIR, 0));
  return *e;
}

using Effect = std::function<int(ZorvAI &, Frame &, int *)>;

void run(benchmark::State &state, const Effect &effect) {
  const bool large = state.range(0) == 24;
  const int count = static_cast<int>(state.range(1));
  cv::setNumThreads(1);  // the stand-in networks run on one thread, like the engine
  ZorvAI &e = engine();
  if (!e.initialized) {
    state.SkipWithError("engine did not start");
    return;
  }
  Frame &f = frame(large);
  for (auto _ : state) {
    for (int i = 0; i < count; ++i)
      if (effect(e, f, f.faces[size_t(i)].data()) != 0) state.SkipWithError("effect failed");
    benchmark::DoNotOptimize(f.px.data());
  }
  state.counters["per_face"] =
      benchmark::Counter(count, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  state.SetLabel(std::string(large ? "24 MP" : "2 MP") + ", " + std::to_string(count) + " face(s)");
}

#define FACE_EFFECT_BENCH(name, body)                                \
  void BM_##name(benchmark::State &state) {                          \
    run(state, [](ZorvAI &e, Frame &f, int *face) { return body; }); \
  }                                                                  \
  BENCHMARK(BM_##name)->ArgsProduct({{2, 24}, {1, 5}})->Unit(benchmark::kMillisecond)->UseRealTime();

FACE_EFFECT_BENCH(NeutralGrey, e.f_AIEffect_FaceSoftSkin(f.px.data(), f.w, f.h, f.w * 4, face, f.skin.data(), 80, 0))
FACE_EFFECT_BENCH(NeutralGrey3D, e.f_AIEffect_FaceSoftSkin(f.px.data(), f.w, f.h, f.w * 4, face, f.skin.data(), 50, 60))
FACE_EFFECT_BENCH(ContourLight, e.f_AIEffect_FaceStero(f.px.data(), f.w, f.h, f.w * 4, face, 80))
FACE_EFFECT_BENCH(Wrinkles, e.f_AIEffect_FaceWrinkleRemove(f.px.data(), f.w, f.h, f.w * 4, face, 60, 60, 60))
FACE_EFFECT_BENCH(Smile, e.f_AIEffect_FaceSmile(f.px.data(), f.w, f.h, f.w * 4, face))
FACE_EFFECT_BENCH(Eyelid, e.f_AIEffect_FaceEyelid(f.px.data(), f.w, f.h, f.w * 4, face))
FACE_EFFECT_BENCH(BigEye, e.f_AIEffect_BigEye(f.px.data(), f.w, f.h, f.w * 4, face, 60))
FACE_EFFECT_BENCH(EyeLight, e.f_AIEffect_FaceEyelight(f.px.data(), f.w, f.h, f.w * 4, face, 80))
FACE_EFFECT_BENCH(WhiteTeeth, e.f_AIEffect_AutoWhiteTeeth(f.px.data(), f.w, f.h, f.w * 4, face, 80))
FACE_EFFECT_BENCH(BeautyTeeth, e.f_AIEffect_BeautyTeeth(f.px.data(), f.w, f.h, f.w * 4, face, 1))

}  // namespace

BENCHMARK_MAIN();
