// A test fixture: an initialised engine over the scripted factory, started
// from a generated resource folder, with the factory's call log emptied.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "engine_test_util.h"
#include "face_fixture.h"
#include "scripted_factory.h"

namespace et {

using FaceRecord = std::array<int, FaceInfoRecord_Ints>;

// The neutral face scaled and moved, as a face record (detector values 0).
inline FaceRecord faceRecordAt(double scale, int dx, int dy) {
  FaceRecord r{};
  const std::vector<int> pts = zorv::test::neutralFace(scale, dx, dy);
  std::copy(pts.begin(), pts.end(), r.begin());
  return r;
}

// A textured photo with tight rows (the scripted networks read width * 4 bytes).
inline zorv::test::Bgra texturedPhoto(int width, int height) {
  zorv::test::Bgra img(width, height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      img.set(x, y, static_cast<uint8_t>(60 + (x * 7 + y) % 97), static_cast<uint8_t>(90 + (x * 3 + y * 5) % 61),
              static_cast<uint8_t>(120 + (x ^ y) % 50));
  return img;
}

class ScriptedEngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    scripted_factory::reset();
    engine = startEngine(folder.path());
    ASSERT_TRUE(engine && engine->initialized);
    scripted_factory::calls().clear();
  }
  // How often the factory function was called since the last clear.
  static int countCalls(const std::string &function) {
    int n = 0;
    for (const auto &c : scripted_factory::calls()) n += c.function == function;
    return n;
  }
  ResourceFolder folder;
  Engine engine;
};

}  // namespace et
