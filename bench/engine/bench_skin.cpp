// Face lift, skin unification, skin grain and colour transfer on a 24 MP
// portrait with a face about 1500 px wide and an elliptic skin mask, beside
// OpenCV's BGR -> Lab -> BGR round trip of the same buffer as the reference.
#include <benchmark/benchmark.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "ZorvAI.h"
#include "bench_util.h"
#include "face_fixture.h"

namespace {

// Each benchmark hands one engine call to run, which repeats it on a single shared portrait built
// on first use. Nothing restores the photo between iterations or benchmarks, so whatever a call
// writes into it is the input of the next one.
constexpr int kW = 4000, kH = 6000;

struct Portrait {
  std::vector<uint8_t> image = zorv::bench::photoLike(kW, kH), ref = zorv::bench::photoLike(kH, kW);
  std::vector<uint8_t> mask = std::vector<uint8_t>(size_t(kW) * kH), refMask;
  std::vector<int> face = zorv::test::neutralFace(2.9, 434, 776);
  Portrait() {
    // The Mat only wraps the vector's memory. The ellipse and the in-place blur keep its size and
    // type, so OpenCV never reallocates and the results land in mask.
    cv::Mat m(kH, kW, CV_8UC1, mask.data());
    m.setTo(0);
    // The half-axes are 1333 and 2000 px around (2000, 3000), so before the blur the mask spans
    // about x 667 to 3333 and y 1000 to 5000.
    cv::ellipse(m, cv::Point(kW / 2, kH / 2), cv::Size(kW / 3, kH / 3), 0, 0, 360, cv::Scalar(255), -1);
    cv::GaussianBlur(m, m, cv::Size(0, 0), 25);
    refMask.assign(mask.begin(), mask.end());  // reference is kH x kW: same byte count
  }
};

Portrait &portrait() {
  static Portrait p;
  return p;
}

template <typename Run>
void run(benchmark::State &state, Run op) {
  cv::setNumThreads(1);
  // Fetched before the loop, so building the portrait is not timed.
  Portrait &p = portrait();
  for (auto _ : state) {
    op(p);
    benchmark::DoNotOptimize(p.image.data());
  }
}

void BM_Facelift(benchmark::State &s) {
  run(s, [](Portrait &p) { f_QJ_Facelift(p.image.data(), kW, kH, kW * 4, p.face.data(), nullptr, 100); });
}
void BM_SkinUnify(benchmark::State &s) {
  run(s, [](Portrait &p) { f_QJ_SkinUnify(p.image.data(), kW, kH, kW * 4, nullptr, p.mask.data(), kW, kH, 80); });
}
void BM_SkinUnifyFace(benchmark::State &s) {
  run(s, [](Portrait &p) { f_QJ_SkinUnify(p.image.data(), kW, kH, kW * 4, p.face.data(), p.mask.data(), kW, kH, 80); });
}
void BM_SkinUnifySRC(benchmark::State &s) {
  run(s, [](Portrait &p) {
    f_QJ_SkinUnifySRC(p.image.data(), kW, kH, kW * 4, p.face.data(), p.mask.data(), kW, kH, 0, 0, 0, 0, 80, 1);
  });
}
void BM_SkinUnifyBands(benchmark::State &s) {
  run(s, [](Portrait &p) {
    f_QJ_SkinUnify_(p.image.data(), kW, kH, kW * 4, p.face.data(), p.mask.data(), kW, kH, 1, 210, 160, 130, 80, 0);
  });
}
void BM_SkinLumUnify(benchmark::State &s) {
  run(s, [](Portrait &p) {
    f_QJ_SkinLumUnify(p.image.data(), kW, kH, kW * 4, p.face.data(), p.mask.data(), kW, kH, 0, 0, 0, 0, 80, 0);
  });
}
void BM_SkinTexture(benchmark::State &s) {
  run(s, [](Portrait &p) { f_QJ_SkinTexture(p.image.data(), kW, kH, kW * 4, p.mask.data(), 1, 50, 60); });
}
void BM_ColorTransfer(benchmark::State &s) {
  run(s, [](Portrait &p) {
    // The reference lies on its side, 6000 wide and 4000 high, hence kH before kW and rows of
    // 24000 bytes against the photo's 16000.
    f_ColorTransfer(p.image.data(), kW, kH, kW * 4, p.mask.data(), p.ref.data(), kH, kW, kH * 4, p.refMask.data(), 80,
                    60);
  });
}

// Reference: the whole buffer to Lab and back.
void BM_OpenCV_LabRoundTrip(benchmark::State &s) {
  // Kept outside the loop so that only the first iteration allocates it.
  cv::Mat lab;
  run(s, [&lab](Portrait &p) {
    cv::Mat img(kH, kW, CV_8UC4, p.image.data());
    cv::cvtColor(img, lab, cv::COLOR_BGR2Lab);
    // The 4 keeps the output at four channels. With the default three, img would get a new buffer
    // and the photo would stay unwritten.
    cv::cvtColor(lab, img, cv::COLOR_Lab2BGR, 4);
  });
}

// Benchmarks run in registration order, so unless filtered out the reference meets the photo
// first.
BENCHMARK(BM_OpenCV_LabRoundTrip)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Facelift)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SkinUnify)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SkinUnifyFace)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SkinUnifySRC)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SkinUnifyBands)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SkinLumUnify)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SkinTexture)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ColorTransfer)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
