// Skin tone and colour effects on a BGRA photo in place, each weighted by a
// grey skin mask of the photo's size: even skin tone, whitening and rosiness
// through colour lookup images, translucency, custom skin colour on built-in
// curves and hair colour unification. The engine's members forward here with
// its tables, factory and resource images; alpha is never written.
#pragma once

#include <cstdint>

#include "effects/effect_common.h"

namespace zorvai::fx {

// Strength of the even-skin-tone pass that follows skin-tone unification at
// strength s (1..100): 100 * ln(s / 100 * 6 + 1) / ln 7, truncated (1 -> 2,
// 50 -> 71, 100 -> 99).
int EvenSkinToneCurve(int s);

// Curve factor k (0..128, 64 applies a curve fully) of custom skin colour
// value v; v is limited to -100..100 first.
int CustomSkinColorFactor(int v);

// Even skin tone: the network's brightness laid over the photo's luma as
// smooth light, mixed by strength (0..100) and about 3/4 of the mask value.
// Runs the network on a copy; its status is not examined (a network that is
// not loaded leaves the copy as it was).
int EvenSkintone(const Tables &t, void *factory, uint8_t *image, int width, int height, int stride, const uint8_t *mask,
                 int strength);

// One row of even skin tone at strength weight ws (0..128): the photo's BGRA
// pixels `row`, the network's BGRA result `net`, the mask bytes `mask`.
// EvenToneRow is the one the effect runs (vector code where the processor
// has it); the reference does the same pixel by pixel through the base
// library's exported conversions.
void EvenToneRow(const Tables &t, uint8_t *row, const uint8_t *net, const uint8_t *mask, int n, int ws);
void EvenToneRowReference(const Tables &t, uint8_t *row, const uint8_t *net, const uint8_t *mask, int n, int ws);

// Rosiness, then whitening, through 512 x 512 lookup images, under half the
// mask value. Strengths 0..100; both 0, or a lookup image absent: no change.
int SkinColor(const Tables &t, uint8_t *image, int width, int height, int stride, const uint8_t *mask,
              const uint8_t *whiteningLut, const uint8_t *rosinessLut, int whitening, int rosiness);

// Translucency: the translucency lookup by strength percent, then
// (withSkinColor) whitening and rosiness at 30 % of the strength, mixed into
// the photo under the mask. Any lookup image absent: no change.
int SkinTranslucency(const Tables &t, bool withSkinColor, uint8_t *image, int width, int height, int stride,
                     const uint8_t *mask, const uint8_t *translucencyLut, const uint8_t *whiteningLut,
                     const uint8_t *rosinessLut, int strength);

// The lookup images of whitening and rosiness with their weights (0..128).
struct SkinColorLuts {
  const uint8_t *whitening, *rosiness;
  int wW, wR;
  // Weights of strengths 0..100.
  static SkinColorLuts of(const uint8_t *whiteningLut, const uint8_t *rosinessLut, int whitening, int rosiness);
};

// One row of whitening and rosiness: n BGRA pixels `row` under mask bytes
// `mask`. SkinColorRow is the one the effect runs (vector code where the
// processor has it); the reference works pixel by pixel, skipping mask 0.
void SkinColorRow(const SkinColorLuts &s, uint8_t *row, const uint8_t *mask, int n);
void SkinColorRowReference(const SkinColorLuts &s, uint8_t *row, const uint8_t *mask, int n);

// Translucency's lookup image and weight wT (0..128), and the whitening and
// rosiness that follow it when withColor.
struct TranslucencyLuts {
  const uint8_t *lut;
  int wT;
  bool withColor;
  SkinColorLuts colour;
};

// One row of translucency, as SkinColorRow: each pixel takes the lookup
// mixed by wT, then (withColor) whitening and rosiness under half the mask
// value, and is mixed back into itself by the mask.
void TranslucencyRow(const TranslucencyLuts &t, uint8_t *row, const uint8_t *mask, int n);
void TranslucencyRowReference(const TranslucencyLuts &t, uint8_t *row, const uint8_t *mask, int n);

// Custom skin colour: v <= 0 towards fairer, v > 0 towards warmer skin.
int CustomSkinColor(const Tables &t, uint8_t *image, int width, int height, int stride, const uint8_t *mask, int value);

// One row of hair colour unification at strength weight ws (0..128): the
// photo's BGRA pixels `row` take the chroma of `unified` by the blue byte of
// `hair` (BGRA), then keep their own colour by `protect` (one byte a pixel,
// may be null). HairChromaRow is the one the effect runs; the reference does
// the same pixel by pixel through the base library's exported conversions.
void HairChromaRow(uint8_t *row, const uint8_t *unified, const uint8_t *hair, const uint8_t *protect, int n, int ws);
void HairChromaRowReference(uint8_t *row, const uint8_t *unified, const uint8_t *hair, const uint8_t *protect, int n,
                            int ws);

// The answers of hair colour unification's two networks for a photo: the
// unification network's copy of it and the hair network's mask, both tight
// BGRA rows, and the unification network's status.
struct HairAnswers {
  PixelBuffer unified, hair;
  int status = 0;
};
// Runs the hair network, then the unification network with its mask, on
// copies of the photo (rows of any stride). Throws std::bad_alloc.
HairAnswers HairNetworks(void *factory, const uint8_t *image, int width, int height, int stride);

// Hair colour unification by strength 1..100 (other values: no change, no
// network): the photo keeps its luma and takes the chroma of the unified
// network result where the hair network finds hair; protectMask (may be
// null) keeps its own colour. Returns the status of the unification network.
// With `answers` (HairNetworks of this photo as it is now) no network runs
// here; their memory is given back once they are written.
int HairColorUnify(const Tables &t, void *factory, uint8_t *image, int width, int height, int stride,
                   const uint8_t *protectMask, int strength, HairAnswers *answers = nullptr);

// The curve-moved bytes moved[channel][input] of a custom skin colour value;
// false when the value changes nothing.
bool CustomSkinColorCurves(int value, uint8_t (&moved)[3][256]);

// The row loops of hair colour unification and custom skin colour
// (colour_rows.cpp), rows split over threads.
// HairChromaRow over the photo, each row from its first pixel with hair to
// its last; unified and hair have tight rows, protect (may be null) one byte
// a pixel.
void HairChromaRows(uint8_t *image, int width, int height, int stride, const uint8_t *unified, const uint8_t *hair,
                    const uint8_t *protect, int ws);
// Custom skin colour of the pixels whose mask byte m is not 0 from the table
// finished[channel][m * 128 / 255][input byte] (3 x 129 x 256 bytes); the
// vector code computes the same bytes from the curve steps[channel][input /
// 4] and factor k the table was made of.
void CustomColorRows(const uint8_t *finished, const uint8_t (*steps)[64], int k, uint8_t *image, int width, int height,
                     int stride, const uint8_t *mask);
// The same, pixel by pixel in one piece, by the formula: the curve-moved
// bytes moved[channel][input] mixed into the pixel by m * 128 / 255.
void CustomColorRowsReference(const uint8_t (*moved)[256], uint8_t *image, int width, int height, int stride,
                              const uint8_t *mask);

}  // namespace zorvai::fx
