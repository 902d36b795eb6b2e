// Thin-plate spline warp and moving-least-squares grid warp on a 2000 x 2000
// BGRA image, each beside cv::remap with precomputed maps (nearest for the
// spline, bilinear for the grid warp).
#include <benchmark/benchmark.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <vector>

#include "ZorvMakeup.h"
#include "test_util.h"

namespace {

constexpr int kSize = 2000;

const zorv::test::Bgra &source() {
  static const zorv::test::Bgra img = [] {
    zorv::test::Bgra s(kSize, kSize);
    // The casts keep the low eight bits, so the ramps wrap: x = 100, y = 10 gives 710 in the first
    // channel, stored as 198.
    for (int y = 0; y < kSize; ++y)
      for (int x = 0; x < kSize; ++x)
        s.set(x, y, static_cast<uint8_t>(x * 7 + y), static_cast<uint8_t>(y * 3), static_cast<uint8_t>(x ^ y), 255);
    return s;
  }();
  return img;
}

// A mild bend: four corners fixed-ish, one inner point moved.
const std::vector<Point_2i> kFrom = {{100, 100}, {1900, 120}, {1000, 1000}, {150, 1850}, {1880, 1900}};
// Entries pair with kFrom by index, so both lists need equal lengths. The outer points shift by 10
// in x and y, the inner one from (1000, 1000) to (1060, 950).
const std::vector<Point_2i> kTo = {{110, 90}, {1890, 130}, {1060, 950}, {140, 1860}, {1870, 1890}};

// 18 control pairs: ten around a shape pulled inward, eight on the border.
void mlsPoints(std::vector<int> &a, std::vector<int> &b) {
  a.clear();
  b.clear();
  for (int k = 0; k < 10; ++k) {
    // Even k starts at y = 1300 and moves to 1240, odd k starts at 700 and moves to 760, so the
    // shape gets 120 pixels lower.
    const int x = 300 + 140 * k, y = k % 2 ? 700 : 1300;
    a.insert(a.end(), {x, y});
    b.insert(b.end(), {x + 10, y + (k % 2 ? 60 : -60)});
  }
  const int e = kSize - 1, h = kSize / 2;
  // Eight x, y pairs around the border, equal in both lists to hold the edge in place. With the
  // ten above they make the 18 pairs that BM_GridWarp passes as a literal count.
  for (int v : {0, 0, 0, h, 0, e, h, e, e, e, e, h, e, 0, h, 0}) {
    a.push_back(v);
    b.push_back(v);
  }
}

void BM_SplineWarp(benchmark::State &state) {
  cv::setNumThreads(1);
  const zorv::test::Bgra &src = source();
  zorv::test::Bgra dst(kSize, kSize);
  CThinPlateSpline tps(kFrom, kTo);
  for (auto _ : state) {
    // The whole call is timed here, while BM_SplineRemapNearestOpenCV prepares its coefficients
    // and maps before the loop and times the sampling alone.
    tps.WarpImage(src.data(), kSize, kSize, src.stride, dst.data(), dst.stride, 0.01f, TPS_BACK);
    benchmark::DoNotOptimize(dst.px.data());
  }
}

void BM_SplineRemapNearestOpenCV(benchmark::State &state) {
  cv::setNumThreads(1);
  const zorv::test::Bgra &src = source();
  CThinPlateSpline tps(kFrom, kTo);
  // Two axes, each with one weight per control point and three affine terms: 2 * 5 + 6 = 16
  // floats.
  std::vector<float> w(2 * kTo.size() + 6);
  tps.ComputeSplineCoeffs(kFrom, kTo, 0.01f, w.data(), TPS_BACK);
  std::vector<int> mx(static_cast<size_t>(kSize) * kSize), my(mx.size());
  tps.ComputeMapsInt(mx.data(), my.data(), kSize, kSize, TPS_BACK, w.data(), 0, 0);
  cv::Mat mapX(kSize, kSize, CV_32FC1), mapY(kSize, kSize, CV_32FC1);
  // cv::remap does not take plain int maps, hence the copy to float, which is exact for integers
  // up to 2^24. Flat indexing works because a freshly allocated Mat has no gaps between rows.
  for (size_t i = 0; i < mx.size(); ++i) {
    mapX.ptr<float>()[i] = static_cast<float>(mx[i]);
    mapY.ptr<float>()[i] = static_cast<float>(my[i]);
  }
  const cv::Mat in(kSize, kSize, CV_8UC4, const_cast<uint8_t *>(src.data()), src.stride);
  cv::Mat out(kSize, kSize, CV_8UC4);
  for (auto _ : state) {
    cv::remap(in, out, mapX, mapY, cv::INTER_NEAREST, cv::BORDER_CONSTANT, cv::Scalar::all(0));
    benchmark::DoNotOptimize(out.data);
  }
}

void BM_GridWarp(benchmark::State &state) {
  const zorv::test::Bgra &src = source();
  zorv::test::Bgra dst(kSize, kSize);
  std::vector<int> a, b;
  mlsPoints(a, b);
  const int grid = static_cast<int>(state.range(0));
  for (auto _ : state) {
    f_TMLSImagewarpping(src.data(), kSize, kSize, src.stride, dst.data(), kSize, kSize, dst.stride, a.data(), b.data(),
                        18, 1.0, 0, grid);
    benchmark::DoNotOptimize(dst.px.data());
  }
}

void BM_GridRemapLinearOpenCV(benchmark::State &state) {
  cv::setNumThreads(1);
  const zorv::test::Bgra &src = source();
  // Maps of a comparable smooth displacement, precomputed.
  cv::Mat mapX(kSize, kSize, CV_32FC1), mapY(kSize, kSize, CV_32FC1);
  for (int y = 0; y < kSize; ++y)
    for (int x = 0; x < kSize; ++x) {
      // The shifts are fractional, so bilinear sampling has neighbours to blend: x moves by 1.75
      // at y = 1000, y by -1.125 at x = 1000. At (1999, 0) the source row is about -2.25, which
      // BORDER_REPLICATE fills from the edge.
      mapX.at<float>(y, x) = static_cast<float>(x) + 3.5f * static_cast<float>(y) / kSize;
      mapY.at<float>(y, x) = static_cast<float>(y) - 2.25f * static_cast<float>(x) / kSize;
    }
  const cv::Mat in(kSize, kSize, CV_8UC4, const_cast<uint8_t *>(src.data()), src.stride);
  cv::Mat out(kSize, kSize, CV_8UC4);
  for (auto _ : state) {
    cv::remap(in, out, mapX, mapY, cv::INTER_LINEAR, cv::BORDER_REPLICATE);
    benchmark::DoNotOptimize(out.data);
  }
}

}  // namespace

BENCHMARK(BM_SplineWarp)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SplineRemapNearestOpenCV)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GridWarp)->Arg(250)->Arg(8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GridRemapLinearOpenCV)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
