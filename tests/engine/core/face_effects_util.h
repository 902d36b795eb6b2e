// Helpers of the per-face effect tests: an engine over the scripted factory
// with one scripted face, photos, and where a photo changed.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "engine_test_util.h"
#include "face_fixture.h"
#include "scripted_factory.h"

namespace ft {

using Record = std::array<int, FaceInfoRecord_Ints>;

// The neutral face at half size moved by (dx, dy): about 260 px wide, its
// landmarks at x 80..340 and y 86..341 for (-60, -170).
inline Record halfFace(int dx = -60, int dy = -170) {
  Record r{};
  const std::vector<int> pts = zorv::test::neutralFace(0.5, dx, dy);
  std::copy(pts.begin(), pts.end(), r.begin());
  return r;
}

// Deterministic varied pixels with rows of stride bytes (padding 0xCD).
inline zorv::test::Bgra photo(int w, int h, int stride = 0) {
  zorv::test::Bgra img(w, h, stride);
  uint32_t s = 99;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      s = s * 1664525u + 1013904223u;
      img.set(x, y, static_cast<uint8_t>(60 + (x + (s >> 29)) % 140),
              static_cast<uint8_t>(50 + (y * 3 + (s >> 27)) % 150),
              static_cast<uint8_t>(90 + ((x ^ y) + (s >> 28)) % 120), static_cast<uint8_t>(200 + x % 50));
    }
  return img;
}

// A rectangle of pixels, both ends included; empty when x1 < x0.
struct Box {
  int x0 = 0, y0 = 0, x1 = -1, y1 = -1;
  bool empty() const { return x1 < x0; }
  bool contains(const Box &b) const { return b.empty() || (b.x0 >= x0 && b.y0 >= y0 && b.x1 <= x1 && b.y1 <= y1); }
};

// The pixels whose four bytes differ between a and b.
inline Box changedBox(const zorv::test::Bgra &a, const zorv::test::Bgra &b) {
  Box box{a.w, a.h, -1, -1};
  for (int y = 0; y < a.h; ++y)
    for (int x = 0; x < a.w; ++x)
      if (!std::equal(a.at(x, y), a.at(x, y) + 4, b.at(x, y))) {
        box.x0 = std::min(box.x0, x);
        box.y0 = std::min(box.y0, y);
        box.x1 = std::max(box.x1, x);
        box.y1 = std::max(box.y1, y);
      }
  return box.x1 < 0 ? Box{} : box;
}

// Alpha bytes and the padding after each row are as they were.
inline void expectAlphaAndPaddingKept(const zorv::test::Bgra &before, const zorv::test::Bgra &after) {
  for (int y = 0; y < before.h; ++y) {
    for (int x = 0; x < before.w; ++x) ASSERT_EQ(after.at(x, y)[3], before.at(x, y)[3]) << x << "," << y;
    for (int i = before.w * 4; i < before.stride; ++i)
      ASSERT_EQ(after.px[size_t(y) * before.stride + i], before.px[size_t(y) * before.stride + i]);
  }
}

// An initialised engine over the scripted factory and a generated resource folder.
class EngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    scripted_factory::reset();
    engine = et::startEngine(folder.path());
    ASSERT_NE(engine, nullptr);
    ASSERT_TRUE(engine->initialized);
    scripted_factory::calls().clear();
  }
  // The network calls made since the last clear, as (function, w, h, stride).
  std::vector<scripted_factory::Call> networkCalls() const {
    std::vector<scripted_factory::Call> out;
    for (const auto &c : scripted_factory::calls())
      if (c.function != "KW_AIFactoryAPI_GetFaceInfo") out.push_back(c);
    return out;
  }
  // Sets every byte of an effect image.
  void fillImage(unsigned char *pixels, int bytes, uint8_t v) { std::fill(pixels, pixels + bytes, v); }
  // Drops an effect image as if its file were absent.
  void dropImage(unsigned char *ZorvAI::*field) {
    std::free(engine.get()->*field);
    engine.get()->*field = nullptr;
  }
  static constexpr int kImageBytes = 512 * 2048;
  static constexpr int kEyelidBytes = 192 * 1536;

  et::ResourceFolder folder;
  et::Engine engine;
};

}  // namespace ft
