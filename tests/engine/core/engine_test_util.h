// Helpers of the beauty engine tests: generated resource folders and an
// engine object over the scripted factory.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "resource_image.h"
#include "test_util.h"
#include "zorv_ai.h"

namespace et {

// Pixels of an effect image of the given shape whose byte i is (i * 7 + seed) & 255.
inline std::vector<uint8_t> resourcePixels(zorvai::ResourceShape shape, int seed) {
  std::vector<uint8_t> px(static_cast<size_t>(shape.height) * static_cast<size_t>(shape.stride));
  for (size_t i = 0; i < px.size(); ++i) px[i] = static_cast<uint8_t>(i * 7 + static_cast<size_t>(seed));
  return px;
}

// The shape of effect image "00N.bin".
inline zorvai::ResourceShape shapeOf(int n) { return n == 6 ? zorvai::kEyelidMapShape : zorvai::kResourceShape; }

// A resource folder in a temporary folder: "model/" (when withModel) and
// "Filter/001.bin".."007.bin": pattern images (file n holds
// resourcePixels(shapeOf(n), n)), copies of the shipped effect images of the
// build's resource folder, or none.
enum class Images { Patterns, Shipped, None };

class ResourceFolder {
 public:
  explicit ResourceFolder(bool withModel = true, Images images = Images::Patterns) {
    if (withModel) std::filesystem::create_directories(dir_.path() / "model");
    std::filesystem::create_directories(dir_.path() / "Filter");
    for (int n = 1; n <= 7 && images != Images::None; ++n) {
      if (images == Images::Patterns)
        writeResource(n, resourcePixels(shapeOf(n), n));
      else
        std::filesystem::copy_file(std::string(ZORV_RESOURCE_DIR) + "/Filter/00" + std::to_string(n) + ".bin",
                                   filterFile(n));
    }
  }
  std::string path() const { return dir_.path().string(); }
  std::string filterFile(int n) const {
    return (dir_.path() / "Filter" / ("00" + std::to_string(n) + ".bin")).string();
  }
  void writeResource(int n, const std::vector<uint8_t> &pixels) const {
    zorvai::WriteFilterResource(filterFile(n).c_str(), shapeOf(n), pixels.data());
  }

 private:
  zorv::test::TempDir dir_;
};

// The engine object as ZorvColor_Initialize makes it, released like ZorvColor_Uninitialize.
struct EngineDeleter {
  void operator()(ZorvAI *engine) const { ZorvColor_Uninitialize(engine); }
};
using Engine = std::unique_ptr<ZorvAI, EngineDeleter>;

inline Engine startEngine(const std::string &resourceDir) {
  return Engine(static_cast<ZorvAI *>(ZorvColor_Initialize(resourceDir.c_str(), 0)));
}

// An initialised engine with the shipped effect images (over the scripted
// factory in the scripted tests); the images stay in memory after the
// temporary folder is gone.
inline Engine startEngineWithShippedImages() {
  ResourceFolder folder(true, Images::Shipped);
  return startEngine(folder.path());
}

}  // namespace et
