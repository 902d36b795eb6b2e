// Each network of the model folder run alone on one thread at the input size
// its runner gives it (the runner's conversions left out), so that networks
// can be compared one by one: the model folder is the build's, or the one
// ZORV_BENCH_MODEL_DIR names (other models, the same code). The inputs hold a
// smooth colour pattern in the runner's value range. Counter "runs": the
// session runs timed, for turning an instruction count of timedRun (callgrind
// --toggle-collect='*timedRun*') into a count per run.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <opencv2/core.hpp>
#include <string>
#include <vector>

#include "runners/model_runner.h"

using namespace zorv::factory;

namespace {

struct Network {
  const char *file;
  std::vector<int> dims;  // of every input, in the model's own order; empty: as declared
};

// clang-format off
const Network kNetworks[] = {
    {"sk.data", {}},  {"sp.data", {}},   {"est.data", {}}, {"sf.data", {}}, {"ft.data", {}},
    {"sto.data", {}}, {"fls.data", {}},  {"elid.data", {}}, {"sm.data", {}}, {"tr.data", {}},
    {"bt.data", {}},  {"hs.data", {}},   {"hcu.data", {}}, {"sr.data", {1, 3, 128, 128}},
};
// clang-format on

std::string modelDir() {
  const char *dir = std::getenv("ZORV_BENCH_MODEL_DIR");
  return std::string(dir != nullptr && *dir != 0 ? dir : ZORV_MODEL_DIR) + "/filter/";
}

// The timed run, kept out of line so that an instruction count can be taken of
// it alone.
__attribute__((noinline)) int timedRun(inference::Interpreter *net, inference::Session *session) {
  return net->runSession(session);
}

void BM_Network(benchmark::State &state, const Network &network) {
  cv::setNumThreads(1);
  std::unique_ptr<inference::Interpreter> net(loadModelFile(modelDir() + network.file));
  inference::Session *session = net ? net->createSession({0, 1}) : nullptr;
  if (session == nullptr) return state.SkipWithError("model did not load");
  std::vector<std::unique_ptr<inference::Tensor>> hosts;
  for (auto &[name, input] : net->getSessionInputAll(session)) {
    if (!network.dims.empty()) net->resizeTensor(input, network.dims);
    net->resizeSession(session);
    hosts.emplace_back(new inference::Tensor(input, input->getDimensionType()));
    float *v = hosts.back()->host();
    const size_t n = hosts.back()->elementSize();
    for (size_t k = 0; k < n; ++k) v[k] = 0.6f * std::sin(0.001f * static_cast<float>(k % 100003)) - 0.1f;
    input->copyFromHostTensor(hosts.back().get());
  }
  if (net->runSession(session) != 0) return state.SkipWithError("run failed");  // untimed first run
  int runs = 0;
  for (auto _ : state) {
    timedRun(net.get(), session);
    ++runs;
  }
  state.counters["runs"] = runs;
}

}  // namespace

int main(int argc, char **argv) {
  for (const Network &n : kNetworks)
    benchmark::RegisterBenchmark((std::string("BM_Network/") + n.file).c_str(), BM_Network, n)
        ->Unit(benchmark::kMillisecond);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::AddCustomContext("models", modelDir());
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
