// Mesh-based face warps on a 24 MP portrait with a face about 1500 px wide,
// beside an OpenCV affine warp of the face's bounding box as the reference.
#include <benchmark/benchmark.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <random>

#include "ZorvAI.h"
#include "face_fixture.h"
#include "test_util.h"

namespace {

constexpr int kW = 4000, kH = 6000;
constexpr double kScale = 2.9;  // neutral face 518 px wide -> about 1500 px

struct Portrait {
  zorv::test::Bgra image{kW, kH}, layer{kW, kH}, map{512, 512};
  std::vector<int> face = zorv::test::neutralFace(kScale, 434, 776);
  std::vector<int> templPoints = zorv::test::neutralFaceWithRing(0.4);
  int box[4];  // face bounding box: left, top, right, bottom
  Portrait() {
    std::mt19937 rng(11);
    for (auto &b : image.px) b = uint8_t(rng());
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) image.at(x, y)[3] = 255;
    layer = image;
    for (auto &b : layer.px) b = uint8_t(b ^ 0x35);
    // A wrinkle map is mostly empty: soft spots per channel (blue the eye
    // corners, green under the eyes, red the nasolabial folds).
    map.fill(0, 0, 0, 255);
    const int spots[3][2][2] = {{{150, 250}, {280, 250}}, {{175, 275}, {255, 275}}, {{185, 345}, {245, 345}}};
    for (int c = 0; c < 3; ++c)
      for (const auto &centre : spots[c])
        for (int y = 0; y < 512; ++y)
          for (int x = 0; x < 512; ++x) {
            const int d = std::abs(x - centre[0]) + std::abs(y - centre[1]);
            map.at(x, y)[c] = uint8_t(std::max<int>(map.at(x, y)[c], 255 - 6 * d));
          }
    box[0] = box[1] = 1 << 30;
    box[2] = box[3] = 0;
    for (int i = 0; i < 101; ++i) {
      box[0] = std::min(box[0], face[2 * i]);
      box[1] = std::min(box[1], face[2 * i + 1]);
      box[2] = std::max(box[2], face[2 * i]);
      box[3] = std::max(box[3], face[2 * i + 1]);
    }
  }
};

Portrait &portrait() {
  static Portrait p;
  return p;
}

void BM_FaceBeautyWarp(benchmark::State &state) {
  cv::setNumThreads(1);
  Portrait &p = portrait();
  ZorvFaceWarpParams params{};
  params.p[3] = 30;
  params.p[12] = 40;
  params.p[17] = 50;
  const std::vector<int> neutral = zorv::test::neutralFace();
  std::vector<int> target(202);
  f_QJ_Makeup_FaceWarpPoint(neutral.data(), target.data(), params.p);
  for (auto _ : state) {
    std::vector<int> t = target;
    f_QJ_Makeup_FaceBeautyWarp(p.image.data(), kW, kH, p.image.stride, p.face.data(), t.data(), 80);
    benchmark::DoNotOptimize(p.image.px.data());
  }
}

void BM_ReFaceWithMap(benchmark::State &state) {
  Portrait &p = portrait();
  const int strengths[3] = {80, 80, 80};
  for (auto _ : state) {
    f_QJ_Makeup_ReFaceWithMap(p.image.data(), kW, kH, p.image.stride, p.layer.data(), p.map.data(), 512, 512,
                              p.map.stride, p.face.data(), p.templPoints.data(), strengths);
    benchmark::DoNotOptimize(p.image.px.data());
  }
}

// Reference: one bilinear affine warp of the face's bounding box.
void BM_OpenCV_WarpAffineFaceBox(benchmark::State &state) {
  cv::setNumThreads(1);
  Portrait &p = portrait();
  const cv::Mat whole(kH, kW, CV_8UC4, p.image.data(), p.image.stride);
  const cv::Rect r(p.box[0], p.box[1], p.box[2] - p.box[0], p.box[3] - p.box[1]);
  const cv::Mat roi = whole(r);
  cv::Mat out(r.size(), CV_8UC4);
  const cv::Mat m = cv::getRotationMatrix2D(cv::Point2f(r.width / 2.0f, r.height / 2.0f), 3.0, 1.02);
  for (auto _ : state) {
    cv::warpAffine(roi, out, m, r.size(), cv::INTER_LINEAR, cv::BORDER_REPLICATE);
    benchmark::DoNotOptimize(out.data);
  }
}

}  // namespace

BENCHMARK(BM_OpenCV_WarpAffineFaceBox)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FaceBeautyWarp)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReFaceWithMap)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
