// Helpers of the bad-input sweeps: byte blocks with guard zones around them
// whose every byte is known, and the bad image geometries every image export
// is walked with.
#pragma once

#include <climits>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "ZorvBase.h"

namespace zorv::test {

// A block of n bytes with guard zones on both sides; every byte (guards and
// block) holds a known pattern, so intact() tells that a call wrote nothing.
class Canary {
 public:
  explicit Canary(size_t n = 8 * 8 * 4) : bytes_(n + 2 * kGuard) {
    for (size_t i = 0; i < bytes_.size(); ++i) bytes_[i] = pattern(i);
  }
  unsigned char *data() { return bytes_.data() + kGuard; }
  int *ints() { return reinterpret_cast<int *>(data()); }
  float *floats() { return reinterpret_cast<float *>(data()); }
  bool intact() const {
    for (size_t i = 0; i < bytes_.size(); ++i)
      if (bytes_[i] != pattern(i)) return false;
    return true;
  }

 private:
  static constexpr size_t kGuard = 64;
  static uint8_t pattern(size_t i) { return static_cast<uint8_t>(i * 131 + 7); }
  std::vector<unsigned char> bytes_;
};

// One bad description of an image (the buffers passed are always small and
// valid; the description lies about them or is unusable).
enum Fault { kNull, kEmpty, kShortStride, kHuge };
struct Geometry {
  const char *what;
  Fault fault;
  int width, height, stride;
};

// A usable 8 x 8 image: the size of the Canary blocks above.
constexpr int kW = 8, kH = 8, kStride = kW * 4;

// The status codes an export answers for each kind of fault (kNone: it
// returns nothing, or has no stride to get wrong).
constexpr int kNone = INT_MIN;
struct Codes {
  int null, empty, shortStride, huge;
  int operator[](Fault f) const {
    return f == kNull ? null : f == kEmpty ? empty : f == kShortStride ? shortStride : huge;
  }
};

// Null buffer, empty and negative sizes, a stride below width * 4, and sizes
// whose byte count does not fit 32 bits (and exceeds the pixel limit).
inline const std::vector<Geometry> &badGeometries() {
  static const std::vector<Geometry> all = {
      {"null buffer", kNull, kW, kH, kStride},
      {"zero width", kEmpty, 0, kH, kStride},
      {"zero height", kEmpty, kW, 0, kStride},
      {"negative width", kEmpty, -kW, kH, kStride},
      {"negative height", kEmpty, kW, -kH, kStride},
      {"minimum int sizes", kEmpty, INT_MIN, INT_MIN, kStride},
      {"stride below width * 4", kShortStride, kW, kH, kStride - 1},
      {"zero stride", kShortStride, kW, kH, 0},
      {"negative stride", kShortStride, kW, kH, -kStride},
      {"70000 x 70000", kHuge, 70000, 70000, 70000 * 4},
      {"2^29 - 1 wide", kHuge, (1 << 29) - 1, 16, INT_MAX - 3},
      {"maximum int sizes", kHuge, INT_MAX, INT_MAX, INT_MAX},
  };
  return all;
}

// Runs call on a usable kW x kH image (stride kStride) that lies inside a
// larger block of known bytes. The call must complete (0) or refuse
// (ERR_INVALID_PARAM); no byte outside the image may change, and after a
// refusal none inside it either. Returns what went wrong, empty when nothing.
inline std::string extremeCallFault(const std::function<int(unsigned char *)> &call) {
  constexpr size_t kImage = static_cast<size_t>(kH) * kStride;
  std::vector<unsigned char> block(3 * kImage, 0x5c);
  const int status = call(block.data() + kImage);
  if (status != 0 && status != ERR_INVALID_PARAM) return "status " + std::to_string(status);
  for (size_t k = 0; k < block.size(); ++k) {
    const bool inside = k >= kImage && k < 2 * kImage;
    if (block[k] != 0x5c && !inside) return "wrote outside the image";
    if (block[k] != 0x5c && status != 0) return "refused but wrote";
  }
  return "";
}

}  // namespace zorv::test
