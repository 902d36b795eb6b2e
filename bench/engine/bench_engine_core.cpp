// The beauty engine's fixed costs and its patch path:
// - engine construction (blend and product tables) plus reading the seven
//   effect images of the build's resource folder, and the whole start and
//   release with the real factory and its stand-in models;
// - sampling a 512 x 512 face patch (mode 0) and writing it back (mode 1) on a
//   2 MP and on a 24 MP frame with the same face: writing back visits only the
//   patch footprint, so the two should cost the same.
#include <algorithm>
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>

#include "ZorvAI.h"
#include "bench_util.h"
#include "resource_image.h"
#include "zorv_ai.h"

namespace {

void BM_ConstructAndReadEffectImages(benchmark::State &state) {
  const std::string filters = std::string(ZORV_RESOURCE_DIR) + "/Filter/";
  const char *files[7] = {"004.bin", "002.bin", "003.bin", "001.bin", "005.bin", "006.bin", "007.bin"};
  for (auto _ : state) {
    auto engine = std::make_unique<ZorvAI>();
    unsigned char *blocks[7] = {};
    for (int i = 0; i < 7; ++i) {
      const zorvai::ResourceShape shape = i == 5 ? zorvai::kEyelidMapShape : zorvai::kResourceShape;
      if (zorvai::ReadFilterResource((filters + files[i]).c_str(), shape, std::malloc, &blocks[i]) !=
          zorvai::ResourceRead::Ok)
        state.SkipWithError("effect image missing");
    }
    benchmark::DoNotOptimize(engine->blendTables);
    for (unsigned char *b : blocks) std::free(b);
  }
}
BENCHMARK(BM_ConstructAndReadEffectImages)->Unit(benchmark::kMillisecond);

void BM_StartAndReleaseWithRealFactory(benchmark::State &state) {
  for (auto _ : state) {
    ZorvColorHandle handle = ZorvColor_Initialize(ZORV_RESOURCE_DIR, 0);
    if (handle == nullptr || !static_cast<ZorvAI *>(handle)->initialized) state.SkipWithError("engine did not start");
    ZorvColor_Uninitialize(handle);
  }
}
BENCHMARK(BM_StartAndReleaseWithRealFactory)->Unit(benchmark::kMillisecond)->Iterations(3);

// The patch-to-photo map turning by angle, scaling by scale and moving by
// (tx, ty), and its inverse.
void patchMaps(double angle, double scale, double tx, double ty, float *toImage, float *toPatch) {
  const double c = std::cos(angle) * scale, s = std::sin(angle) * scale;
  const float image[6] = {static_cast<float>(c), static_cast<float>(-s), static_cast<float>(tx),
                          static_cast<float>(s), static_cast<float>(c),  static_cast<float>(ty)};
  const double det = c * c + s * s;
  const float patch[6] = {
      static_cast<float>(c / det),  static_cast<float>(s / det), static_cast<float>(-(c * tx + s * ty) / det),
      static_cast<float>(-s / det), static_cast<float>(c / det), static_cast<float>((s * tx - c * ty) / det)};
  std::copy(image, image + 6, toImage);
  std::copy(patch, patch + 6, toPatch);
}

// A face of the same size in the middle of a 2 MP (1600 x 1200) or 24 MP
// (6000 x 4000) frame, aligned on a 512 patch with a slight tilt.
void BM_PatchSampleAndWriteBack(benchmark::State &state) {
  const bool large = state.range(0) == 24;
  const int w = large ? zorv::bench::k24mpW : 1600, h = large ? zorv::bench::k24mpH : 1200;
  std::vector<uint8_t> frame = zorv::bench::photoLike(w, h);
  std::vector<uint8_t> patch(512 * 512 * 4, 255);
  auto engine = std::make_unique<ZorvAI>();
  float toImage[6], toPatch[6];
  patchMaps(0.1, 0.8, w / 2.0 - 200.0, h / 2.0 - 200.0, toImage, toPatch);
  for (auto _ : state) {
    engine->f_GetNetData(frame.data(), w, h, w * 4, patch.data(), 512, 512, 2048, toPatch, toImage, 0);
    engine->f_GetNetData(frame.data(), w, h, w * 4, patch.data(), 512, 512, 2048, toPatch, toImage, 1);
    benchmark::DoNotOptimize(frame.data());
  }
  state.SetLabel(large ? "24 MP frame" : "2 MP frame");
}
BENCHMARK(BM_PatchSampleAndWriteBack)->Arg(2)->Arg(24)->Unit(benchmark::kMillisecond);

// A 512 patch sampled from a face about 1950 px wide (a shrinking map, as for
// the faces of a 24 MP portrait) with a slight tilt; the frame is read from
// memory each time, as in the pass.
void BM_PatchSampleShrinking(benchmark::State &state) {
  const int w = zorv::bench::k24mpW, h = zorv::bench::k24mpH;
  std::vector<uint8_t> frame = zorv::bench::photoLike(w, h);
  std::vector<uint8_t> patch(512 * 512 * 4, 255);
  std::vector<uint8_t> flush(64u << 20, 1);
  auto engine = std::make_unique<ZorvAI>();
  float toImage[6], toPatch[6];
  patchMaps(0.05, 3.8, w / 2.0 - 900.0, h / 2.0 - 900.0, toImage, toPatch);
  for (auto _ : state) {
    state.PauseTiming();
    for (size_t i = 0; i < flush.size(); i += 64) flush[i]++;
    state.ResumeTiming();
    engine->f_GetNetData(frame.data(), w, h, w * 4, patch.data(), 512, 512, 2048, toPatch, toImage, 0);
    benchmark::DoNotOptimize(patch.data());
  }
}
BENCHMARK(BM_PatchSampleShrinking)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
