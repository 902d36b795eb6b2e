// Helpers of the factory tests: the model folder the build assembles, copies
// of it with files left out, and captured standard output.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "ZorvFactory.h"
#include "model_test_util.h"
#include "test_util.h"

namespace ft {

inline std::string modelDir() { return ZORV_MODEL_DIR; }

using mt::printed;

// A copy of the model folder without the given files (paths relative to it).
class ModelFolderCopy {
 public:
  explicit ModelFolderCopy(const std::vector<std::string> &without) {
    namespace fs = std::filesystem;
    fs::copy(modelDir(), dir_.path(), fs::copy_options::recursive);
    for (const std::string &f : without) fs::remove(dir_.path() / f);
  }
  std::string path() const { return dir_.path().string(); }

 private:
  zorv::test::TempDir dir_;
};

// A factory handle released at the end of the scope.
class Factory {
 public:
  explicit Factory(const std::string &folder, int mode = 0) {
    out_ = printed([&] { h_ = KW_AIFactoryAPI_Initialize(folder.c_str(), mode); });
  }
  ~Factory() { KW_AIFactoryAPI_Uninitialize(h_); }
  Factory(const Factory &) = delete;
  Factory &operator=(const Factory &) = delete;
  void *get() const { return h_; }
  // What the start printed.
  const std::string &startOutput() const { return out_; }

 private:
  void *h_ = nullptr;
  std::string out_;
};

}  // namespace ft
