// Helpers shared by the benchmarks: deterministic test pictures, the resource
// folder.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <vector>

namespace zorv::bench {

// A smooth, photo-like BGRA picture (gradients plus a little texture) so
// that codecs and filters see realistic content rather than noise or flat colour.
inline std::vector<uint8_t> photoLike(int w, int h) {
  std::vector<uint8_t> px(static_cast<size_t>(w) * h * 4);
  uint32_t seed = 12345;
  for (int y = 0; y < h; ++y) {
    uint8_t *row = px.data() + static_cast<size_t>(y) * w * 4;
    for (int x = 0; x < w; ++x) {
      seed = seed * 1664525u + 1013904223u;
      const int n = static_cast<int>(seed >> 28);  // 0..15 texture
      row[x * 4 + 0] = static_cast<uint8_t>((x * 255 / w + n) & 255);
      row[x * 4 + 1] = static_cast<uint8_t>((y * 255 / h + n) & 255);
      row[x * 4 + 2] = static_cast<uint8_t>(((x + y) * 127 / (w + h) + 64 + n) & 255);
      row[x * 4 + 3] = 255;
    }
  }
  return px;
}

// The resource folder an engine benchmark starts from: the build's (`built`),
// or the one ZORV_BENCH_RESOURCE_DIR names when set, so that other models can be
// measured with the same code.
inline const char *resourceDir(const char *built) {
  const char *dir = std::getenv("ZORV_BENCH_RESOURCE_DIR");
  return dir != nullptr && *dir != 0 ? dir : built;
}

constexpr int k24mpW = 6000, k24mpH = 4000;
constexpr int k12mpW = 4000, k12mpH = 3000;

}  // namespace zorv::bench
