// Constant tables of the skin-tone operations: the hue sector tables, the
// brightness scale, the colour-transfer brightness weights and the skin grain
// texture.
#pragma once

#include <cstdint>

namespace zorv::skin {

// Hue units: 1/1024 degree for computation, 1/256 degree as a table index.
constexpr int kHue60 = 61440;
constexpr int kHue120 = 122880;
constexpr int kHue240 = 245760;
constexpr int kHue360 = 368640;
constexpr int kHueIndexCount = 92160;               // 360 degrees in 1/256 degree
constexpr int kHueTableSize = kHueIndexCount + 16;  // padded with zeros

// Channel weights by hue index (1/256 degree): 0 where the channel is the
// largest of that hue, 128 where it is the smallest.
struct HueTables {
  uint8_t blue[kHueTableSize];   // F1
  uint8_t green[kHueTableSize];  // F3
  uint8_t red[kHueTableSize];    // F5
  int32_t maxMin[256];           // 61440 / i, entry 0 is 0
  int32_t maxV[256];             // floor(i * 1024 / 255)
};

// Built once from their rule on first use (thread-safe), then read-only.
const HueTables &hueTables();

// The rule behind the three channel tables: weight at hue index i for a
// channel whose own hue index is own.
int hueWeight(int i, int own);

// Brightness weights of the colour transfer's second pass, indexed by the
// largest of a pixel's blue, green and red bytes.
extern const uint8_t kTransferBrightnessWeight[256];

// Skin grain texture: kGrainSide x kGrainSide values around 128, stored row by
// row and followed by zero padding; it repeats over the image.
constexpr int kGrainSide = 50;
constexpr int kGrainSize = kGrainSide * kGrainSide;
extern const uint8_t kSkinGrain[kGrainSize + 12];

}  // namespace zorv::skin
