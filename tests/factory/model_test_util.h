// Helpers of the model runner tests: generated models, container files,
// captured standard output and a working directory of the test's own.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "test_util.h"

namespace mt {

// The bytes of a generated ONNX model (see tests/platform/CMakeLists.txt).
inline std::vector<uint8_t> onnxBytes(const std::string &name) {
  return zorv::test::readFile(std::string(ZORV_TEST_MODEL_DIR) + "/" + name + ".onnx");
}

// A container: 96 header bytes, the size field, the model bytes.
inline std::vector<uint8_t> container(const std::vector<uint8_t> &model, int32_t sizeField, uint8_t headerByte = 'h') {
  std::vector<uint8_t> out(96, headerByte);
  const uint32_t n = static_cast<uint32_t>(sizeField);
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(n >> (8 * i)));
  out.insert(out.end(), model.begin(), model.end());
  return out;
}
inline std::vector<uint8_t> container(const std::vector<uint8_t> &model) {
  return container(model, static_cast<int32_t>(model.size()));
}

// What a call prints to standard output.
template <typename F>
std::string printed(F &&f) {
  testing::internal::CaptureStdout();
  f();
  std::fflush(stdout);
  return testing::internal::GetCapturedStdout();
}

// Runs each test in a fresh temporary working directory (the cache file of
// the inference engine is written there), restored afterwards.
class InTempDir : public ::testing::Test {
 protected:
  void SetUp() override {
    old_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_.path());
  }
  void TearDown() override { std::filesystem::current_path(old_); }
  std::string file(const std::string &name) const { return dir_.file(name); }
  // Writes bytes to a file of the temporary folder and gives its full path.
  std::string put(const std::string &name, const std::vector<uint8_t> &bytes) const {
    zorv::test::writeFile(file(name), bytes);
    return file(name);
  }

 private:
  zorv::test::TempDir dir_;
  std::filesystem::path old_;
};

}  // namespace mt
