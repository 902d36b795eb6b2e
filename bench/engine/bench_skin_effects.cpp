// The beauty engine's skin masks and skin effects on synthetic 12 MP
// (4000 x 3000) and 24 MP (6000 x 4000) portraits with one face (the test
// portrait enlarged onto a smooth backdrop), over the real factory with the
// build's stand-in models and effect images. Each step reports its wall time
// and the process's peak resident memory while it ran (peak_MB) beside the
// resident memory before it (before_MB); the photo, its masks and the engine
// are part of both.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "ZorvAI.h"
#include "ZorvFactory.h"
#include "bench_util.h"
#include "portrait.h"
#include "zorv_ai.h"

namespace {

ZorvAI &engine() {
  static ZorvAI *e = static_cast<ZorvAI *>(ZorvColor_Initialize(ZORV_RESOURCE_DIR, 0));
  if (e == nullptr || !e->initialized) {
    std::fprintf(stderr, "no engine over %s\n", ZORV_RESOURCE_DIR);
    std::exit(1);
  }
  return *e;
}

struct Portrait {
  int w, h;
  std::vector<uint8_t> image, original, skin, normal;
  Portrait(int w_, int h_) : w(w_), h(h_), image(static_cast<size_t>(w_) * h_ * 4) {
    // A smooth warm backdrop: nothing in it looks like a face.
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        uint8_t *px = image.data() + (static_cast<size_t>(y) * w + x) * 4;
        px[0] = static_cast<uint8_t>(70 + 60 * x / w);
        px[1] = static_cast<uint8_t>(90 + 50 * y / h);
        px[2] = 150;
        px[3] = 255;
      }
    const zorv::test::Portrait face;
    if (face.px == nullptr) std::exit(1);
    // The portrait at 12/25 of the photo's height, in its middle (the stand-in
    // detector finds exactly one face there at both sizes).
    const int side = h * 12 / 25;
    cv::Mat src(face.h, face.w, CV_8UC4, face.px), big;
    cv::resize(src, big, cv::Size(side, side), 0, 0, cv::INTER_LINEAR);
    cv::Mat dst(h, w, CV_8UC4, image.data());
    big.copyTo(dst(cv::Rect((w - side) / 2, (h - side) / 2, side, side)));
    original = image;
    skin.resize(static_cast<size_t>(w) * h);
    normal.resize(skin.size());
    engine().f_AIEffect_GetSkinMask(image.data(), w, h, w * 4, skin.data(), w, h, w);
    engine().f_AIEffect_GetSkinMaskNormal(image.data(), w, h, w * 4, skin.data(), normal.data(), w, h, w);
  }
};

Portrait &portrait(int megapixels) {
  static std::map<int, std::unique_ptr<Portrait>> cache;
  auto &p = cache[megapixels];
  if (!p)
    p = megapixels == 12 ? std::make_unique<Portrait>(zorv::bench::k12mpW, zorv::bench::k12mpH)
                         : std::make_unique<Portrait>(zorv::bench::k24mpW, zorv::bench::k24mpH);
  return *p;
}

// Resident memory now and its peak since the last reset, in MB (Linux).
double statusMB(const char *key) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(key, 0) == 0) return std::atof(line.c_str() + std::string(key).size()) / 1024.0;
  return 0.0;
}
void resetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

using Step = std::function<int(ZorvAI &, Portrait &)>;

void runStep(benchmark::State &state, const Step &step) {
  cv::setNumThreads(1);
  Portrait &p = portrait(static_cast<int>(state.range(0)));
  ZorvAI &e = engine();
  const double before = statusMB("VmRSS:");
  resetPeak();
  int status = 0;
  for (auto _ : state) {
    status = step(e, p);
    benchmark::DoNotOptimize(p.image.data());
  }
  state.counters["before_MB"] = before;
  state.counters["peak_MB"] = statusMB("VmHWM:");
  if (status != 0) state.SkipWithError(("status " + std::to_string(status)).c_str());
  p.image = p.original;
}

#define SKIN_STEP(name, body)                         \
  void BM_##name(benchmark::State &s) {               \
    runStep(s, [](ZorvAI &e, Portrait &p) { body; }); \
  }                                                   \
  BENCHMARK(BM_##name)->Arg(12)->Arg(24)->Unit(benchmark::kMillisecond)->Iterations(2);

std::vector<uint8_t> &scratch(const Portrait &p) {
  static std::vector<uint8_t> m;
  m.resize(static_cast<size_t>(p.w) * p.h);
  return m;
}
std::vector<int> &faceBuffer() {
  static std::vector<int> f(FaceInfoBuffer_Ints);
  return f;
}

SKIN_STEP(FaceInfo, std::fill(faceBuffer().begin(), faceBuffer().end(), 0);
          int st = e.f_AIEffect_GetFaceInfo(p.image.data(), p.w, p.h, p.w * 4, faceBuffer().data());
          if (st == 0 && faceBuffer()[0] != 1) std::fprintf(stderr, "%d x %d faces: %d\n", p.w, p.h, faceBuffer()[0]);
          return st)
SKIN_STEP(SkinMask,
          return e.f_AIEffect_GetSkinMask(p.image.data(), p.w, p.h, p.w * 4, scratch(p).data(), p.w, p.h, p.w))
SKIN_STEP(SkinMaskNormal, return e.f_AIEffect_GetSkinMaskNormal(p.image.data(), p.w, p.h, p.w * 4, p.skin.data(),
                                                                scratch(p).data(), p.w, p.h, p.w))
SKIN_STEP(HairMask,
          return e.f_AIEffect_GetHairMask(p.image.data(), p.w, p.h, p.w * 4, scratch(p).data(), p.w, p.h, p.w))
SKIN_STEP(HairColorUnify, return e.f_AIEffect_HairColorUnify(p.image.data(), p.w, p.h, p.w * 4, p.skin.data(), 60))
SKIN_STEP(SkinColorUnify, return e.f_AIEffect_AutoSkinColorUnify(p.image.data(), p.w, p.h, p.w * 4, nullptr,
                                                                 p.skin.data(), p.w, p.h, 60))
SKIN_STEP(EvenSkintone, return e.f_AIEffect_EvenSkintone(p.image.data(), p.w, p.h, p.w * 4, p.skin.data(), 60))
SKIN_STEP(WhiteningRosiness, return e.f_SkinColor(p.image.data(), p.w, p.h, p.w * 4, p.normal.data(),
                                                  e.whiteningLutImage, e.rosinessLutImage, 60, 40))
SKIN_STEP(CustomSkinColor, return e.f_AIEffect_CustomSkinColor(p.image.data(), p.w, p.h, p.w * 4, p.skin.data(), 30))
SKIN_STEP(Translucency, return e.f_AIEffect_SkinTouliang(p.image.data(), p.w, p.h, p.w * 4, p.normal.data(), 0, 0, 60))
SKIN_STEP(SpotRemove, return e.f_SpotRemove(p.image.data(), p.w, p.h, p.w * 4, p.skin.data()))
SKIN_STEP(SoftSkin, return e.f_SoftSkin(p.image.data(), p.w, p.h, p.w * 4, p.skin.data(), 0, 0, 0, 75))
SKIN_STEP(SkinDetail, return e.f_AIEffect_SkinEnhance(p.image.data(), p.w, p.h, p.w * 4, p.skin.data(), 80))
SKIN_STEP(GreyPull, return e.f_FaceSoftSkin(p.image.data(), p.w, p.h, p.w * 4, 50))

}  // namespace

BENCHMARK_MAIN();
