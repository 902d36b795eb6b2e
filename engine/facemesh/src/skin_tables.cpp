#include "skin_tables.h"

#include <algorithm>
#include <cstdlib>

namespace zorv::skin {

int hueWeight(int i, int own) {
  if (i > kHueIndexCount) return 0;
  const int a = std::abs(i - own);
  const int dist = std::min(a, kHueIndexCount - a);
  const int d = dist - 15360;  // 60 degrees: the channel is still the largest
  if (d <= 0) return 0;
  return std::min(128, d / 120);
}

namespace {
// Each channel's own hue as a table index (1/256 degree): red 0, green 120
// and blue 240 degrees.
constexpr int kRedHueIndex = 0, kGreenHueIndex = 30720, kBlueHueIndex = 61440;

HueTables buildHueTables() {
  HueTables t{};
  for (int i = 0; i < kHueTableSize; ++i) {
    t.red[i] = static_cast<uint8_t>(hueWeight(i, kRedHueIndex));
    t.green[i] = static_cast<uint8_t>(hueWeight(i, kGreenHueIndex));
    t.blue[i] = static_cast<uint8_t>(hueWeight(i, kBlueHueIndex));
  }
  for (int i = 0; i < 256; ++i) {
    t.maxMin[i] = i == 0 ? 0 : kHue60 / i;
    t.maxV[i] = i * 1024 / 255;
  }
  return t;
}
}  // namespace

const HueTables &hueTables() {
  static const HueTables tables = buildHueTables();
  return tables;
}

}  // namespace zorv::skin
