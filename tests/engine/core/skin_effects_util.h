// Fixtures of the skin mask and skin effect tests: an engine over the
// scripted factory with generated effect images, photos, masks, face records
// aligned to a patch template, and the scripted Ellipse network's value.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "../skin_test_util.h"
#include "engine_test_util.h"
#include "scripted_factory.h"

namespace st {

// Effect image numbers of the resource folder.
constexpr int kWhitening = 2, kRosiness = 3, kSkinPrior = 4, kTranslucency = 5;

// A 512 x 512 effect image whose every pixel is (b, g, r, a).
inline std::vector<uint8_t> constantResource(uint8_t b, uint8_t g, uint8_t r, uint8_t a = 255) {
  std::vector<uint8_t> px(static_cast<size_t>(512) * 2048);
  for (size_t i = 0; i < px.size(); i += 4) {
    px[i] = b;
    px[i + 1] = g;
    px[i + 2] = r;
    px[i + 3] = a;
  }
  return px;
}

// Engine over the scripted factory; tests adjust the folder (effect images)
// and the script before start().
class EngineTest : public ::testing::Test {
 protected:
  void SetUp() override { scripted_factory::reset(); }
  scripted_factory::Script &script() { return scripted_factory::script(); }
  ZorvAI &start() {
    engine_ = et::startEngine(folder_.path());
    EXPECT_NE(engine_, nullptr);
    scripted_factory::calls().clear();
    return *engine_;
  }
  // Names of the network calls since start(), in order.
  std::vector<std::string> networkCalls() const {
    std::vector<std::string> out;
    for (const auto &c : scripted_factory::calls()) out.push_back(c.function);
    return out;
  }
  int callsOf(const std::string &function) const {
    int n = 0;
    for (const auto &c : scripted_factory::calls()) n += c.function == function;
    return n;
  }
  std::string log() const { return engine_->log.Get(); }

  et::ResourceFolder folder_;
  et::Engine engine_;
};

inline zorv::test::Bgra constantPhoto(int w, int h, uint8_t b, uint8_t g, uint8_t r, int stride = 0) {
  zorv::test::Bgra img(w, h, stride);
  img.fill(b, g, r, 77);
  return img;
}

// Varied colours, alpha varied too; padding bytes (stride beyond w * 4) 0xCD.
inline zorv::test::Bgra patternedPhoto(int w, int h, int stride = 0) {
  zorv::test::Bgra img(w, h, stride);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      img.set(x, y, static_cast<uint8_t>((x * 13 + y * 7) & 255), static_cast<uint8_t>((x * 5 + y * 17 + 40) & 255),
              static_cast<uint8_t>((x * 3 + y * 11 + 90) & 255), static_cast<uint8_t>((x + y) & 255));
  return img;
}

inline std::vector<uint8_t> plane(int w, int h, uint8_t v) {
  return std::vector<uint8_t>(static_cast<size_t>(w) * static_cast<size_t>(h), v);
}

// The scripted Ellipse network's value at (x, y) of a w x h buffer.
inline int ellipseValue(int x, int y, int w, int h) {
  const double cx = w / 2.0, cy = h / 2.0;
  const double dx = (x + 0.5 - cx) / cx, dy = (y + 0.5 - cy) / cy;
  return dx * dx + dy * dy <= 1.0 ? 255 : 0;
}

// A face record whose alignment landmarks (95, 96, 98, 75, 81) are the
// template points scaled by `scale` and moved by (dx, dy), so that the face
// patch covers the photo square (dx, dy) .. (dx + side * scale, ...).
inline std::array<int, FaceInfoRecord_Ints> alignedFace(const float *templatePoints, float scale, int dx, int dy) {
  std::array<int, FaceInfoRecord_Ints> rec{};
  const int landmarks[5] = {95, 96, 98, 75, 81};
  for (int i = 0; i < 5; ++i) {
    rec[2 * landmarks[i]] = static_cast<int>(templatePoints[2 * i] * scale) + dx;
    rec[2 * landmarks[i] + 1] = static_cast<int>(templatePoints[2 * i + 1] * scale) + dy;
  }
  return rec;
}

// Bytes of the image that lie outside the pixels (padding) or are alpha.
inline std::vector<uint8_t> paddingAndAlpha(const zorv::test::Bgra &img) {
  std::vector<uint8_t> out;
  for (int y = 0; y < img.h; ++y)
    for (int i = 0; i < img.stride; ++i)
      if (i >= img.w * 4 || i % 4 == 3) out.push_back(img.px[static_cast<size_t>(y) * img.stride + i]);
  return out;
}

}  // namespace st
