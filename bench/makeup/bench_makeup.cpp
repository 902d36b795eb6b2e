// A full makeup record (six eye-shadow layers, two eyebrows, four eye layers,
// two cheeks and the lips, with the hair restore) on a 6000 x 4000 portrait,
// beside one OpenCV full-image blend pass (cv::addWeighted) on the same size.
#include <benchmark/benchmark.h>

#include <opencv2/core.hpp>

#include <algorithm>
#include <string>
#include <vector>

#include "ZorvMakeup.h"
#include "test_util.h"

namespace {

constexpr int kW = 6000, kH = 4000;

// The three colour ramps peak at 179, 189 and 219, so the casts to bytes lose nothing.
zorv::test::Bgra portrait() {
  zorv::test::Bgra img(kW, kH);
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x)
      img.set(x, y, static_cast<uint8_t>(120 + (x + y) % 60), static_cast<uint8_t>(140 + y % 50),
              static_cast<uint8_t>(180 + x % 40), 255);
  return img;
}

// Everything one makeup call needs: materials on disk, their key texts, the
// face record and the hair mask.
struct Scene {
  zorv::test::TempDir dir;
  std::vector<std::string> paths;
  // The makeup items keep raw pointers into these strings, so the text must be complete before
  // item() runs and stay unchanged while params is in use.
  std::string squareKeys, browKeys;
  std::vector<int> face = std::vector<int>(205, 0);
  zorv::test::Bgra mask{kW, kH};
  ZorvMakeupParams params{};

  const char *material(int w, int h, uint8_t b, uint8_t g, uint8_t r) {
    zorv::test::Bgra m(w, h);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        // Alpha follows an ellipse that touches the picture's edges. In a 400 x 200 material the
        // centre has d = 1 and a capped alpha of 255; x = 350 on the middle row has ex = 0.75, d =
        // 0.4375 and alpha 175; the corners have a negative d and stay transparent.
        const double ex = (x - w / 2.0) / (w / 2.0), ey = (y - h / 2.0) / (h / 2.0);
        const double d = 1.0 - (ex * ex + ey * ey);
        m.set(x, y, b, g, r, static_cast<uint8_t>(d > 0 ? std::min(255.0, d * 400) : 0));
      }
    paths.push_back(dir.file("m" + std::to_string(paths.size()) + ".png"));
    f_QJ_ImgBase_ImageSave(paths.back().c_str(), w, h, m.data());
    return paths.back().c_str();
  }
  void set(int k, int x, int y) {
    face[2 * k] = x;
    face[2 * k + 1] = y;
  }
  // Places the marks clockwise from the top-left corner. Three marks leave the bottom-left corner
  // out; more than four would read past cx and cy.
  void quad(std::vector<int> marks, int x, int y, int w, int h) {
    const int cx[4] = {0, w, w, 0}, cy[4] = {0, 0, h, h};
    for (size_t k = 0; k < marks.size(); ++k) set(marks[k], x + cx[k], y + cy[k]);
  }
  MakeupItem &item(int i, const char *a, const char *b, const std::string &keys, int flag) {
    MakeupItem &it = params.items[i];
    it.enable = 1;
    it.strength = 80;
    it.image1 = a;
    it.image2 = b;
    it.keyPoints = keys.c_str();
    it.blendMode = i % 3;
    it.color[0] = 150;
    it.color[1] = 60;
    it.color[2] = 90;
    it.colorFlag = flag;
    return it;
  }

  Scene() {
    squareKeys = "0 0 399 0 399 199 0 199";
    // Ten x, y pairs that serve twice: times 20 as key points in the 400 x 400 brow material, and
    // with y times 10 as flatter landmarks on the face. The pair (1, 10) gives the key (20, 200)
    // and landmark 19 at (2320, 1300).
    static const int kBrow[20] = {1, 10, 5, 5, 9, 4, 13, 4, 17, 5, 19, 10, 17, 15, 13, 16, 9, 16, 5, 15};
    for (int v : kBrow) browKeys += std::to_string(v * 20) + " ";
    quad({39, 42, 45, 48}, 2300, 1500, 400, 200);
    quad({51, 54, 57, 60}, 3300, 1500, 400, 200);
    quad({1, 65, 5}, 2100, 2100, 400, 200);
    quad({17, 72, 13}, 3500, 2100, 400, 200);
    for (int i = 0; i < 10; ++i) {
      set(19 + i, 2300 + kBrow[2 * i] * 20, 1200 + kBrow[2 * i + 1] * 10);
      set(29 + i, 3300 + kBrow[2 * i] * 20, 1200 + kBrow[2 * i + 1] * 10);
    }
    // Landmark, x offset and y offset, in steps of five pixels from (2850, 2800); landmark 81
    // lands at (3150, 2800).
    const int lips[][3] = {{75, 0, 0},   {76, 10, -8}, {77, 20, -12}, {78, 30, -10}, {79, 40, -12}, {80, 50, -8},
                           {81, 60, 0},  {90, 45, 6},  {89, 30, 6},   {88, 15, 6},   {94, 15, 10},  {93, 30, 10},
                           {92, 45, 10}, {82, 50, 16}, {83, 40, 20},  {84, 30, 21},  {85, 20, 20},  {86, 10, 16}};
    for (const auto &p : lips) set(p[0], 2850 + p[1] * 5, 2800 + p[2] * 5);

    const char *shadow = material(400, 200, 90, 60, 120);
    const char *lash = material(400, 200, 20, 20, 20);
    const char *brow = material(400, 400, 40, 50, 60);
    const char *cheek = material(400, 200, 120, 110, 230);
    // The blend mode is i % 3 and the colour flag i % 2, so these six layers cover the six
    // combinations of mode and flag.
    for (int i = 6; i <= 11; ++i) item(i, shadow, shadow, squareKeys, i % 2);
    for (int i = 2; i <= 5; ++i) item(i, lash, lash, squareKeys, 1);
    item(0, brow, nullptr, browKeys, 0);
    item(1, brow, nullptr, browKeys, 0);
    item(12, cheek, nullptr, squareKeys, 0);
    item(13, cheek, nullptr, squareKeys, 0);
    params.lips = MakeupLipsItem{{200, 40, 80}, 70, 1, 50};
    // Cleared first, so that only channel 0 of the strip x < 1500 is set, left of the placed
    // landmarks.
    mask.fill(0, 0, 0, 0);
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW / 4; ++x) mask.at(x, y)[0] = 255;
  }
};

// The library may call this function several times to settle the iteration count; the static scene
// writes its materials just once. Iterations within a call pass the same buffer again without a
// fresh copy.
void BM_MakeupFullRecord24MP(benchmark::State &state) {
  static Scene scene;
  zorv::test::Bgra img = portrait();
  for (auto _ : state) {
    f_QJ_MakeupFromBuffer(img.data(), kW, kH, img.stride, scene.face.data(), scene.mask.data(), scene.params);
    benchmark::DoNotOptimize(img.px.data());
  }
}

void BM_FullImageBlendOpenCV24MP(benchmark::State &state) {
  cv::setNumThreads(1);
  zorv::test::Bgra img = portrait();
  // A view of img's pixels, so img must outlive it; the clone below has its own buffer.
  const cv::Mat a(kH, kW, CV_8UC4, img.data());
  const cv::Mat b = a.clone();
  cv::Mat out(kH, kW, CV_8UC4);
  for (auto _ : state) {
    cv::addWeighted(a, 0.5, b, 0.5, 0.0, out);
    benchmark::DoNotOptimize(out.data);
  }
}

}  // namespace

BENCHMARK(BM_MakeupFullRecord24MP)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FullImageBlendOpenCV24MP)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
