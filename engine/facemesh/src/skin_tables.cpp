/*
 * Fills the three channel tables from one rule, hueWeight, a circular distance measured from each
 * channel's own hue, and adds two 256-entry brightness tables; hueTables hands out one shared
 * instance.
 */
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
  // At 120 degrees dist is 30720, so d = 15360 and 15360 / 120 = 128, the cap.
  return std::min(128, d / 120);
}

namespace {
HueTables buildHueTables() {
  HueTables t{};
  for (int i = 0; i < kHueTableSize; ++i) {
    t.red[i] = static_cast<uint8_t>(hueWeight(i, 0));
    t.green[i] = static_cast<uint8_t>(hueWeight(i, 30720));
    t.blue[i] = static_cast<uint8_t>(hueWeight(i, 61440));
  }
  for (int i = 0; i < 256; ++i) {
    t.maxMin[i] = i == 0 ? 0 : kHue60 / i;
    t.maxV[i] = i * 1024 / 255;
  }
  return t;
}
}  // namespace

const HueTables &hueTables() {
  static const HueTables *tables = new HueTables(buildHueTables());
  return *tables;
}

}  // namespace zorv::skin
