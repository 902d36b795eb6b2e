// The face and skin pass end to end on synthetic 12 MP and 24 MP portraits
// with 1 and 3 faces at typical settings (ratios 50, switches on, custom
// colour 25), without and with a person mask, on one core; plus a 12 MP
// face-shape warp and a full makeup record per face.
//
// Built twice from this file: bench_engine_pass runs the real factory with the
// build's stand-in models (faces found by the detector on the test portrait
// pasted into the canvas); bench_engine_pass_scripted runs the scripted
// factory with identity networks and scripted faces at the same places, so it
// measures the engine's own cost. The face search is timed with the first
// mask step, which starts it; with threads, hair colour's networks run beside
// the mask steps and the hair step's time is its write-back. Counters: ms per step (summed over faces),
// the resident memory the pass adds at its peak (passMB) and that plus the
// photo itself (peakMB), and whether every pass gave the bytes of the first
// (identical), and an FNV-1a hash of the result (fnv).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ZorvAI.h"
#include "ZorvFactory.h"
#include "bench_util.h"
#include "face_fixture.h"
#include "pass_trace.h"
#include "typical_params.h"
#include "zorv/parallel.h"
#include "zorv_ai.h"

#ifdef ZORV_SCRIPTED_FACTORY
#include "scripted_factory.h"
#else
#include <opencv2/core.hpp>

#include "kept_faces.h"
#endif

namespace {

// Resident memory now and its peak, in MB, from /proc/self/status.
double statusMB(const char *key) {
  std::ifstream in("/proc/self/status");
  std::string k;
  while (in >> k) {
    if (k == key) {
      double kb = 0;
      in >> kb;
      return kb / 1024.0;
    }
    std::getline(in, k);
  }
  return 0;
}
// Lets the peak start again from the current resident size.
void resetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

struct Layout {
  int w, h, faces;
  // Top-left corner and side of each face square.
  std::vector<std::array<int, 3>> squares;
};

Layout layoutFor(int megapixels, int faces) {
  Layout l{};
  l.w = megapixels == 24 ? zorv::bench::k24mpW : zorv::bench::k12mpW;
  l.h = megapixels == 24 ? zorv::bench::k24mpH : zorv::bench::k12mpH;
  l.faces = faces;
  const int side = faces == 1 ? l.h * 2 / 3 : std::min(l.w / 3 - 40, l.h * 2 / 3);
  for (int i = 0; i < faces; ++i) {
    const int x = faces == 1 ? (l.w - side) / 2 : 20 + i * (l.w / 3);
    l.squares.push_back({x, (l.h - side) / 2, side});
  }
  return l;
}

// A photo-like canvas with the test portrait scaled into each face square.
std::vector<uint8_t> portraitCanvas(const Layout &l) {
  std::vector<uint8_t> img = zorv::bench::photoLike(l.w, l.h);
  std::string path = std::string(ZORV_TEST_DATA) + "/astronaut.png";
  int pw = 0, ph = 0, ch = 0;
  unsigned char *face = f_QJ_ImgBase_ImageLoad(path.data(), &pw, &ph, &ch);
  if (face == nullptr) return img;
  for (const auto &sq : l.squares) {
    std::vector<uint8_t> scaled(static_cast<size_t>(sq[2]) * sq[2] * 4);
    f_QJ_ImgBase_ResampleSSE(face, pw, ph, pw * 4, scaled.data(), sq[2], sq[2], sq[2] * 4);
    for (int y = 0; y < sq[2]; ++y)
      std::copy_n(&scaled[static_cast<size_t>(y) * sq[2] * 4], static_cast<size_t>(sq[2]) * 4,
                  &img[(static_cast<size_t>(sq[1] + y) * l.w + sq[0]) * 4]);
  }
  std::free(face);
  return img;
}

// The first person's mask: the left third (or the whole width for one face).
std::vector<uint8_t> personMask(const Layout &l) {
  std::vector<uint8_t> m(static_cast<size_t>(l.w) * l.h, 0);
  const int right = l.faces == 1 ? l.w : l.w / 3;
  for (int y = 0; y < l.h; ++y) std::fill_n(&m[static_cast<size_t>(y) * l.w], right, 255);
  return m;
}

// FNV-1a of the retouched photo, so that a speed-up can be checked to give
// the same bytes (32 bits fit a counter exactly).
double fnv1a(const std::vector<uint8_t> &bytes) {
  uint32_t h = 2166136261u;
  for (uint8_t b : bytes) h = (h ^ b) * 16777619u;
  return static_cast<double>(h);
}

struct Bench {
  ZorvAI *engine = nullptr;
  Bench() {
#ifdef ZORV_SCRIPTED_FACTORY
    scripted_factory::reset();
#else
    // The networks run on as many threads as the engine (one unless
    // ZORV_THREADS says otherwise), as the program runs them on its cores.
    cv::setNumThreads(zorv::threadCount());
#endif
    engine = static_cast<ZorvAI *>(ZorvColor_Initialize(zorv::bench::resourceDir(ZORV_RESOURCE_DIR), 0));
  }
  ~Bench() { ZorvColor_Uninitialize(engine); }
};
Bench &bench() {
  static Bench b;
  return b;
}

// Faces for a canvas: the detector's on the real factory; on the scripted one
// the neutral face fitted into each square.
void prepareFaces(const Layout &l) {
#ifdef ZORV_SCRIPTED_FACTORY
  scripted_factory::script().faces.clear();
  for (const auto &sq : l.squares) {
    const double scale = sq[2] / 1100.0;
    std::array<int, FaceInfoRecord_Ints> r{};
    const std::vector<int> pts =
        zorv::test::neutralFace(scale, sq[0] - static_cast<int>(120 * scale), sq[1] - static_cast<int>(380 * scale));
    std::copy(pts.begin(), pts.end(), r.begin());
    scripted_factory::script().faces.push_back(r);
  }
#else
  (void)l;
#endif
}

// The pass over a fresh copy of the canvas each time. Every pass is over a
// photo the face detector has not seen (the search counts in full, as for a
// photo exported once), unless seenPhoto: the detector then keeps the canvas
// from an untimed pass before (a photo passed again, as a preview's work copy
// or a photo exported again).
void timePasses(benchmark::State &state, bool seenPhoto) {
  const Layout l = layoutFor(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  const bool withMask = state.range(2) != 0;
  ZorvAI *engine = bench().engine;
  if (engine == nullptr || !engine->initialized) return state.SkipWithError("engine did not start");
  prepareFaces(l);
  const std::vector<uint8_t> canvas = portraitCanvas(l);
  const std::vector<uint8_t> mask = withMask ? personMask(l) : std::vector<uint8_t>();
  std::vector<zorvai::PassStep> steps;
  std::map<std::string, double> stepMs, stepFaults;
  std::vector<uint8_t> first, image;
  double peak = 0, photoMB = canvas.size() / 1048576.0;
  int runs = 0;
  auto pass = [&] {
    engine->f_ProcessFromBuffer(image.data(), l.w, l.h, l.w * 4, withMask ? mask.data() : nullptr, l.w, l.h, l.w,
                                zorv::test::typicalParams());
  };
#ifndef ZORV_SCRIPTED_FACTORY
  zorv::bench::forgetKeptFaces(engine->factory);
#endif
  if (seenPhoto) {
    image = canvas;
    pass();  // untimed: the detector keeps the canvas from here on
  }
  for (auto _ : state) {
    state.PauseTiming();
    image = canvas;
    steps.clear();
    zorvai::passTrace = &steps;
#ifndef ZORV_SCRIPTED_FACTORY
    if (!seenPhoto) zorv::bench::forgetKeptFaces(engine->factory);
#endif
    resetPeak();
    const double before = statusMB("VmRSS:");
    state.ResumeTiming();
    pass();
    state.PauseTiming();
    zorvai::passTrace = nullptr;
    peak = std::max(peak, statusMB("VmHWM:") - before);
    for (size_t i = 0; i + 1 < steps.size(); ++i) {
      stepMs[steps[i].effect] += std::chrono::duration<double, std::milli>(steps[i + 1].start - steps[i].start).count();
      stepFaults[steps[i].effect] += static_cast<double>(steps[i + 1].minorFaults - steps[i].minorFaults);
    }
    if (runs == 0) first = image;
    state.counters["identical"] = image == first ? 1 : 0;
    state.counters["fnv"] = fnv1a(image);
    ++runs;
    state.ResumeTiming();
  }
  for (const auto &[name, ms] : stepMs) state.counters["ms " + name] = ms / runs;
  for (const auto &[name, n] : stepFaults) state.counters["pf " + name] = n / runs;
  state.counters["passMB"] = peak;
  state.counters["peakMB"] = peak + photoMB;
  state.counters["faces"] =
      static_cast<double>(steps.empty() ? 0 : std::count_if(steps.begin(), steps.end(), [](const auto &s) {
        return s.effect == "f_AIEffect_FaceSoftSkin";
      }));
}
void BM_Pass(benchmark::State &state) { timePasses(state, false); }
BENCHMARK(BM_Pass)
    ->ArgNames({"MP", "faces", "mask"})
    ->ArgsProduct({{12, 24}, {1, 3}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);
// Passes over a canvas the detector has searched once before.
void BM_PassOnASeenPhoto(benchmark::State &state) { timePasses(state, true); }
BENCHMARK(BM_PassOnASeenPhoto)
    ->ArgNames({"MP", "faces", "mask"})
    ->Args({12, 1, 0})
    ->Args({24, 3, 0})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);

// Times work(engine, image, layout) on a fresh copy of a 12 MP one-face canvas.
template <class Work>
void timeOn12MP(benchmark::State &state, Work &&work) {
  const Layout l = layoutFor(12, 1);
  ZorvAI *engine = bench().engine;
  if (engine == nullptr || !engine->initialized) return state.SkipWithError("engine did not start");
  prepareFaces(l);
  const std::vector<uint8_t> canvas = portraitCanvas(l);
  std::vector<uint8_t> image;
  for (auto _ : state) {
    state.PauseTiming();
    image = canvas;
    state.ResumeTiming();
    work(*engine, image.data(), l);
  }
}

void BM_FaceShape12MP(benchmark::State &state) {
  ZorvFaceWarpParams params{};
  for (int k = 0; k < 18; ++k) params.p[k] = 30;
  params.p[1] = 40;
  params.p[19] = 3;
  timeOn12MP(state, [&](ZorvAI &engine, unsigned char *image, const Layout &l) {
    engine.f_AIEffect_FaceWarp(image, l.w, l.h, l.w * 4, nullptr, 0, 0, 0, params);
  });
}
BENCHMARK(BM_FaceShape12MP)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_MakeupPerFace12MP(benchmark::State &state) {
  // Full-coverage 64 x 64 materials for every item, and lip colour.
  static std::vector<std::string> files;
  if (files.empty()) {
    for (int i = 0; i < 14; ++i) {
      std::vector<uint8_t> m(64 * 64 * 4);
      for (size_t p = 0; p < m.size(); p += 4)
        m[p] = static_cast<uint8_t>(30 + 15 * i), m[p + 1] = 120, m[p + 2] = static_cast<uint8_t>(200 - 9 * i),
        m[p + 3] = 180;
      files.push_back("/tmp/zorv_bench_item" + std::to_string(i) + ".png");
      f_QJ_ImgBase_ImageSave(files.back().c_str(), 64, 64, m.data());
    }
  }
  ZorvMakeupParams params{};
  for (int i = 0; i < 14; ++i) {
    MakeupItem &it = params.items[i];
    it.enable = 1, it.strength = 70, it.image1 = files[i].c_str();
    it.image2 = (i >= 2 && i <= 11) ? files[(i + 1) % 14].c_str() : nullptr;
    it.keyPoints = i < 2 ? "4 40 20 20 36 16 52 16 60 20 63 40 60 60 52 63 36 63 20 60" : "0 0 63 0 63 63 0 63";
    it.blendMode = i % 6;
    it.color[0] = 180, it.color[1] = 40, it.color[2] = 90;
  }
  params.lips = MakeupLipsItem{{200, 30, 70}, 80, 1, 40};
  timeOn12MP(state, [&](ZorvAI &engine, unsigned char *image, const Layout &l) {
    engine.f_AIEffect_MakeupFromBuffer(image, l.w, l.h, l.w * 4, nullptr, 0, 0, 0, params);
  });
}
BENCHMARK(BM_MakeupPerFace12MP)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

// The engine's own cost is measured on one core unless ZORV_THREADS says
// otherwise (the program itself uses every core).
int main(int argc, char **argv) {
  setenv("ZORV_THREADS", "1", 0);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::AddCustomContext("ZORV_THREADS", std::getenv("ZORV_THREADS"));
  if (const char *dir = std::getenv("ZORV_BENCH_RESOURCE_DIR")) benchmark::AddCustomContext("resources", dir);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
