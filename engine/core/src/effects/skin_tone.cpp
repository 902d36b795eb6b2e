// Skin tone and colour effects: even skin tone, whitening and rosiness,
// translucency, custom skin colour and hair colour unification.
#include "effects/skin_tone.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>
#include <type_traits>

#include "ZorvFactory.h"
#include "effects/skin_tone_simd.h"
#include "nonzero_span.h"
#include "zorv/guarded.h"
#include "zorv/parallel.h"
#include "zorv/simd_level.h"

namespace zorvai::fx {
namespace {

// Recolours the skin or hair pixels of a BGRA photo in place, each effect weighted by a mask. An
// effect checks its arguments, turns its strength into weights out of 128 once, and then works row
// by row; for skin the rows go through maskedRows, which splits them over threads and skips what
// the mask leaves out. A row function gives as many pixels as it can to the kernel in
// SkinToneKernels and finishes with a plain form of the same formula. Even skin tone and hair
// colour first run networks on tight copies, so the untouched photo is still there to mix with.
constexpr int kLutStride = 512 * 4;

// The new (B, G, R) of a colour in a 512 x 512 lookup image of 8 x 8 tiles of
// 64 x 64, the tile chosen by blue (nearest).
inline const uint8_t *lutEntry(const uint8_t *lut, int b, int g, int r) {
  // Blue is cut to six bits: the upper three pick the tile's row and the lower three its column,
  // while green runs down and red across inside the tile. For b 200, g 100, r 50 the row is 6 * 64
  // + 25 = 409 and the column 2 * 64 + 12 = 140. Inputs of 0..255 stay within 0..511 on both axes;
  // anything outside that range would read beyond the image.
  const int row = (b >> 5) * 64 + (g >> 2);
  const int col = ((b >> 2) & 7) * 64 + (r >> 2);
  return lut + static_cast<size_t>(row) * kLutStride + static_cast<size_t>(col) * 4;
}

// Rosiness, then whitening, of one pixel under mask weight mh (0..127); the
// formula of the whole-photo effect.
inline void skinColorPixel(const SkinColorLuts &s, uint8_t *px, int mh) {
  // px holds the old colour until the last loop, because both the first lookup and the final mix
  // need it.
  const uint8_t *rosy = lutEntry(s.rosiness, px[0], px[1], px[2]);
  int x1[3];
  for (int c = 0; c < 3; ++c) x1[c] = Tables::mix(rosy[c], px[c], s.wR);
  // Whitening is looked up by the colour rosiness has just produced, not by the photo's colour, so
  // exchanging the two lookups would change the result.
  const uint8_t *white = lutEntry(s.whitening, x1[0], x1[1], x1[2]);
  for (int c = 0; c < 3; ++c) {
    const int x2 = Tables::mix(white[c], x1[c], s.wW);
    // mh stops at 127, so even a full mask keeps 1/128 of the old byte: from 100 towards 200 gives
    // (100 * 1 + 200 * 127) >> 7 = 199. The fourth byte of the pixel is left alone.
    px[c] = clampByte((px[c] * (128 - mh) + x2 * mh) >> 7);
  }
}

// Custom skin colour curves in steps of four inputs, per channel (B, G, R):
// [0] lifts all three channels (v <= 0), [1] lowers blue, lowers green a
// little and lifts red in the highlights (v > 0).
// clang-format off
constexpr uint8_t kCurveSteps[2][3][64] = {
    {
        {0, 5, 10, 16, 22, 27, 33, 39, 45, 50, 55, 62, 69, 73, 78, 85, 90, 95, 100, 105, 111, 116,
         121, 126, 130, 136, 140, 144, 150, 154, 159, 163, 168, 172, 177, 181, 185, 188, 192, 196, 199, 203,
         206, 210, 213, 216, 219, 223, 225, 228, 230, 233, 236, 239, 242, 244, 247, 250, 252, 254, 254, 254,
         254, 254},
        {0, 4, 10, 15, 21, 26, 31, 37, 42, 47, 53, 59, 65, 70, 75, 81, 86, 91, 96, 100, 106, 111,
         116, 120, 125, 130, 134, 138, 143, 147, 152, 156, 161, 165, 169, 173, 177, 180, 184, 188, 191, 195,
         198, 201, 204, 207, 210, 213, 216, 218, 221, 224, 226, 229, 231, 234, 236, 239, 241, 244, 246, 249,
         252, 254},
        {0, 4, 10, 15, 21, 26, 31, 37, 42, 47, 53, 59, 65, 70, 75, 81, 86, 91, 96, 100, 105, 110,
         116, 120, 124, 130, 134, 138, 143, 147, 152, 155, 161, 165, 169, 173, 177, 180, 184, 188, 191, 194,
         197, 201, 204, 207, 209, 213, 215, 218, 220, 223, 225, 229, 231, 233, 236, 239, 241, 244, 246, 249,
         252, 254},
    },
    {
        {0, 0, 2, 3, 5, 6, 8, 11, 12, 14, 16, 19, 22, 23, 26, 29, 31, 33, 36, 39, 42, 44,
         48, 51, 53, 57, 60, 63, 67, 70, 74, 77, 82, 85, 89, 93, 98, 101, 105, 109, 113, 118,
         121, 126, 131, 135, 139, 144, 148, 152, 156, 161, 165, 172, 176, 181, 187, 193, 198, 206, 218, 230,
         242, 254},
        {0, 2, 5, 7, 11, 13, 16, 19, 22, 25, 28, 31, 35, 37, 40, 44, 48, 51, 54, 58, 61, 65,
         69, 72, 76, 80, 84, 88, 92, 96, 101, 105, 110, 114, 119, 124, 129, 133, 137, 142, 147, 152,
         156, 161, 166, 171, 175, 181, 186, 190, 195, 200, 205, 212, 216, 221, 227, 233, 237, 243, 245, 248,
         251, 254},
        {0, 3, 7, 10, 14, 17, 21, 25, 28, 31, 35, 39, 43, 46, 50, 54, 58, 61, 66, 69, 73, 77,
         82, 86, 90, 95, 99, 103, 108, 112, 118, 122, 128, 133, 138, 144, 149, 153, 159, 164, 169, 175,
         180, 185, 191, 196, 201, 207, 212, 218, 223, 229, 234, 241, 246, 249, 251, 252, 253, 254, 254, 254,
         254, 254},
    },
};
// clang-format on

// Runs row(rowPixels, maskRow, n) over the part of every photo row where the
// mask is not 0, the rows split over threads.
template <class Row>
void maskedRows(uint8_t *image, int width, int height, int stride, const uint8_t *mask, Row &&row) {
  // The bands run at the same time, so row may write only to the pixels it is handed and must not
  // share scratch memory between calls.
  zorv::parallelBands(height, static_cast<long long>(width) * height, [&](int y0, int y1) {
    for (int y = y0; y < y1; ++y) {
      // The mask is tight, one byte a pixel and width bytes a row, whatever the photo's stride is.
      const uint8_t *mrow = mask + static_cast<size_t>(y) * static_cast<size_t>(width);
      int x0, x1;
      // A single span per row runs from the first to the last non-zero byte. Zeros between two
      // masked areas are still inside it, so each row function has to leave pixels under mask 0
      // unchanged by itself.
      zorv::NonZeroSpan(mrow, width, 1, x0, x1);
      // An empty row gives no span and is skipped. The mask pointer handed on points into the
      // caller's mask, which lets EvenSkintone work out the pixel's position from it.
      if (x0 < x1) row(rowOf(image, stride, y) + static_cast<size_t>(x0) * 4, mrow + x0, x1 - x0);
    }
  });
}

}  // namespace

// Percentages become weights out of 128, rounded down: 30 gives 38, 50 gives 64 and 100 gives 128.
// The strengths are expected to be limited to 0..100 already, as both callers here do.
SkinColorLuts SkinColorLuts::of(const uint8_t *whiteningLut, const uint8_t *rosinessLut, int whitening, int rosiness) {
  return {whiteningLut, rosinessLut, whitening * 128 / 100, rosiness * 128 / 100};
}

// The mask is halved to the 0..127 weight of skinColorPixel. A mask byte of 1 therefore becomes
// weight 0 and changes nothing, since (px * 128) >> 7 is px again.
void SkinColorRowReference(const SkinColorLuts &s, uint8_t *row, const uint8_t *mask, int n) {
  for (int x = 0; x < n; ++x)
    if (mask[x] != 0) skinColorPixel(s, row + static_cast<size_t>(x) * 4, mask[x] >> 1);
}

namespace {
// A row by the chosen kernel, the rest by the reference.
template <class Luts>
void vectorRow(int (*kernel)(const Luts &, uint8_t *, const uint8_t *, int),
               void (*reference)(const Luts &, uint8_t *, const uint8_t *, int), const Luts &l, uint8_t *row,
               const uint8_t *mask, int n) {
  // The kernel works from the left and returns how many pixels it finished. A return of 0 leaves
  // the whole row to the reference, and a return of n leaves it an empty loop. Handing the
  // reference any finished pixel again would apply the effect to it twice, because the row is
  // changed in place.
  const int done = kernel(l, row, mask, n);
  reference(l, row + static_cast<size_t>(done) * 4, mask + done, n - done);
}
}  // namespace

void SkinColorRow(const SkinColorLuts &s, uint8_t *row, const uint8_t *mask, int n) {
  vectorRow(SkinToneKernels::chosen().skinColor, SkinColorRowReference, s, row, mask, n);
}

// The effect is built up in lit and mixed into the photo only at the end, so px still holds the
// original colour for that last mix.
void TranslucencyRowReference(const TranslucencyLuts &t, uint8_t *row, const uint8_t *mask, int n) {
  for (int x = 0; x < n; ++x) {
    const int m = mask[x];
    if (m == 0) continue;
    uint8_t *px = row + static_cast<size_t>(x) * 4;
    const uint8_t *entry = lutEntry(t.lut, px[0], px[1], px[2]);
    uint8_t lit[3];
    for (int c = 0; c < 3; ++c) lit[c] = static_cast<uint8_t>(Tables::mix(entry[c], px[c], t.wT));
    // The colour step is weighted by the mask here, and its result is weighted by the mask once
    // more below. At mask 128 both weights are 64, so whitening and rosiness arrive at about a
    // quarter of their strength while the translucency lookup arrives at about half.
    if (t.withColor) skinColorPixel(t.colour, lit, m >> 1);
    // This scale reaches the full 128 at mask 255, unlike the halved mask above. Mask 1 rounds
    // down to 0 and leaves the pixel as it is.
    const int wm = m * 128 / 255;
    for (int c = 0; c < 3; ++c) px[c] = static_cast<uint8_t>(Tables::mix(lit[c], px[c], wm));
  }
}

void TranslucencyRow(const TranslucencyLuts &t, uint8_t *row, const uint8_t *mask, int n) {
  vectorRow(SkinToneKernels::chosen().translucency, TranslucencyRowReference, t, row, mask, n);
}

// Keeps the photo's luminance and takes only the two chroma values from the unified copy, so
// strands keep their light and shade. The hair weight is the first byte of a four-byte pixel,
// whereas protect has one byte a pixel and may be null.
void HairChromaRowReference(uint8_t *row, const uint8_t *unified, const uint8_t *hair, const uint8_t *protect, int n,
                            int ws) {
  for (int x = 0; x < n; ++x) {
    const int l = hair[static_cast<size_t>(x) * 4];
    if (l == 0) continue;
    uint8_t *px = row + static_cast<size_t>(x) * 4;
    const uint8_t *up = unified + static_cast<size_t>(x) * 4;
    int Y, Cb, Cr, Y2, Cb2, Cr2;
    f_QJ_ImgBase_RGBToYCbCr(px[2], px[1], px[0], &Y, &Cb, &Cr);
    f_QJ_ImgBase_RGBToYCbCr(up[2], up[1], up[0], &Y2, &Cb2, &Cr2);
    int rgb[3];
    // The outputs are passed in reverse so that rgb ends up in the photo's B, G, R order and can
    // share the index c with px.
    f_QJ_ImgBase_YCbCrToRGB(Y, Cb2, Cr2, &rgb[2], &rgb[1], &rgb[0]);
    const int wl = l * 128 / 255;
    const int e = protect != nullptr ? protect[x] : 0;
    const int we = e * 128 / 255;
    for (int c = 0; c < 3; ++c) {
      // Three mixes in a row: towards the new colour by hair, back to the photo by protection,
      // then by overall strength. With hair 255, protection 128 and ws 64 the weights are 128, 64
      // and 64, leaving about a quarter of the change; protection 255 cancels it completely.
      int x1 = Tables::mix(rgb[c], px[c], wl);
      if (e != 0) x1 = Tables::mix(px[c], x1, we);
      px[c] = static_cast<uint8_t>(Tables::mix(x1, px[c], ws));
    }
  }
}

namespace {

// The reference's formula without its branches, so that the compiler can
// work on several pixels at once: no hair (weight 0) and no protection
// (weight 0) each mix a pixel with itself, which leaves it as it is.
// Weights v * 128 / 255 are taken as (v * 32897) >> 16, equal for 0..255.
template <bool Protected>
ZORV_VECTOR_BODY void hairChromaRowBody(uint8_t *__restrict row, const uint8_t *__restrict unified,
                                        const uint8_t *__restrict hair, const uint8_t *__restrict protect, int n,
                                        int ws) {
  // The pointers are __restrict, so row must not overlap the other buffers. The colours are read
  // into locals first because each output channel depends on all three inputs.
  for (int x = 0; x < n; ++x) {
    uint8_t *px = row + static_cast<size_t>(x) * 4;
    const uint8_t *up = unified + static_cast<size_t>(x) * 4;
    const int b = px[0], g = px[1], r = px[2];
    // The multiply and shift replace a division, which vector code handles badly. For 255 it gives
    // 8388735 >> 16 = 128 and for 128 it gives 64, and the products fit easily in an int.
    const int wl = (hair[static_cast<size_t>(x) * 4] * 32897) >> 16;
    // With Protected false the pointer is never read, so that form can be called with null.
    const int we = Protected ? (protect[x] * 32897) >> 16 : 0;
    int Y, Cb, Cr, Y2, Cb2, Cr2, R, G, B;
    zorv::rgbToYCbCr(r, g, b, Y, Cb, Cr);
    zorv::rgbToYCbCr(up[2], up[1], up[0], Y2, Cb2, Cr2);
    zorv::yCbCrToRgb(Y, Cb2, Cr2, R, G, B);
    px[0] = static_cast<uint8_t>(Tables::mix(Tables::mix(b, Tables::mix(B, b, wl), we), b, ws));
    px[1] = static_cast<uint8_t>(Tables::mix(Tables::mix(g, Tables::mix(G, g, wl), we), g, ws));
    px[2] = static_cast<uint8_t>(Tables::mix(Tables::mix(r, Tables::mix(R, r, wl), we), r, ws));
  }
}
// The body compiled with AVX2 allowed; the table in chosen() hands it out only when the processor
// level is at least Avx2.
template <bool Protected>
ZORV_AVX2 void hairChromaPlainAvx2(uint8_t *row, const uint8_t *unified, const uint8_t *hair, const uint8_t *protect,
                                   int n, int ws) {
  hairChromaRowBody<Protected>(row, unified, hair, protect, n, ws);
}
// The same body for the baseline processor, which the table starts with.
template <bool Protected>
void hairChromaPlainBase(uint8_t *row, const uint8_t *unified, const uint8_t *hair, const uint8_t *protect, int n,
                         int ws) {
  hairChromaRowBody<Protected>(row, unified, hair, protect, n, ws);
}

}  // namespace

void HairChromaRow(uint8_t *row, const uint8_t *unified, const uint8_t *hair, const uint8_t *protect, int n, int ws) {
  // Whole vectors of pixels by the chosen kernel, the rest by the plain form.
  const SkinToneKernels &k = SkinToneKernels::chosen();
  // The kernel's count marks where the plain form takes over. If it reports 96 of 100 pixels, the
  // plain form gets the last 4.
  const int done = k.hairChroma(row, unified, hair, protect, n, ws);
  // A byte offset for the three four-byte-a-pixel buffers. protect moves on by done instead, and a
  // null protect is passed as null rather than with an offset added.
  const size_t at = static_cast<size_t>(done) * 4;
  (protect != nullptr ? k.hairChromaPlainProtected : k.hairChromaPlain)(
      row + at, unified + at, hair + at, protect != nullptr ? protect + done : nullptr, n - done, ws);
}

// Smooth-light blends the network's grey value, the mean of its three channels, onto the photo's
// luminance and keeps the photo's own chroma. The network's colours thus affect only brightness.
void EvenToneRowReference(const Tables &t, uint8_t *row, const uint8_t *net, const uint8_t *mask, int n, int ws) {
  for (int x = 0; x < n; ++x) {
    const int m = mask[x];
    if (m == 0) continue;
    uint8_t *px = row + static_cast<size_t>(x) * 4;
    const uint8_t *np = net + static_cast<size_t>(x) * 4;
    int Y, Cb, Cr;
    f_QJ_ImgBase_RGBToYCbCr(px[2], px[1], px[0], &Y, &Cb, &Cr);
    const int mean = (np[0] + np[1] + np[2]) / 3;
    int rgb[3];
    f_QJ_ImgBase_YCbCrToRGB(t.smoothLight(Y, mean), Cb, Cr, &rgb[2], &rgb[1], &rgb[0]);
    // The mask weight rises at three quarters of the mask and is capped at full: 100 gives 75, 171
    // gives 127, and from 172 on, where the formula would give 129, it is 128. Clearing the lowest
    // bit makes mask 1 count as 0.
    const int wk = m >= 172 ? 128 : ((m & ~1) * 3) >> 2;
    for (int c = 0; c < 3; ++c) px[c] = static_cast<uint8_t>(t.mix(t.mix(rgb[c], px[c], ws), px[c], wk));
  }
}

namespace {

// Built for AVX2 as well as the baseline (SkinToneKernels picks); integer
// arithmetic only, so both give the same bytes.
ZORV_VECTOR_BODY void evenTonePlainBody(const Tables &t, uint8_t *__restrict row, const uint8_t *__restrict net,
                                        const uint8_t *__restrict mask, int n, int ws, uint8_t *__restrict light) {
  // The smooth-light lookups first, one pixel at a time; then the rest of
  // the reference's formula without its branch, which the compiler works on
  // several pixels at once: mask 0 gives weight 0, which mixes a pixel with
  // itself and leaves it as it is.
  const uint8_t(*smoothLight)[256] = t.blend[2];
  // light needs room for n bytes. This loop must not write to row, because the second loop reads
  // the same pixels again for their chroma.
  for (int x = 0; x < n; ++x) {
    const uint8_t *px = row + static_cast<size_t>(x) * 4, *np = net + static_cast<size_t>(x) * 4;
    int Y, Cb, Cr;
    zorv::rgbToYCbCr(px[2], px[1], px[0], Y, Cb, Cr);
    // The table is indexed by the network's mean first and the luminance second, the reverse of
    // the argument order of smoothLight(Y, mean). The mean of three bytes is at most 255, so it
    // stays inside the table.
    light[x] = smoothLight[(np[0] + np[1] + np[2]) / 3][Y];
  }
  // Y is computed again only as a by-product of the conversion; the looked-up light takes its
  // place on the way back to RGB.
  for (int x = 0; x < n; ++x) {
    uint8_t *px = row + static_cast<size_t>(x) * 4;
    const int b = px[0], g = px[1], r = px[2], m = mask[x];
    int Y, Cb, Cr, R, G, B;
    zorv::rgbToYCbCr(r, g, b, Y, Cb, Cr);
    zorv::yCbCrToRgb(light[x], Cb, Cr, R, G, B);
    // The same capped weight as in EvenToneRowReference; the two have to change together, or
    // pixels would depend on which form handled them.
    const int wk = m >= 172 ? 128 : ((m & ~1) * 3) >> 2;
    px[0] = static_cast<uint8_t>(Tables::mix(Tables::mix(B, b, ws), b, wk));
    px[1] = static_cast<uint8_t>(Tables::mix(Tables::mix(G, g, ws), g, wk));
    px[2] = static_cast<uint8_t>(Tables::mix(Tables::mix(R, r, ws), r, wk));
  }
}
ZORV_AVX2_AND_BASE(void, evenTonePlain,
                   (const Tables &t, uint8_t *__restrict row, const uint8_t *__restrict net,
                    const uint8_t *__restrict mask, int n, int ws, uint8_t *__restrict light),
                   (t, row, net, mask, n, ws, light))

}  // namespace

void EvenToneRow(const Tables &t, uint8_t *row, const uint8_t *net, const uint8_t *mask, int n, int ws) {
  const SkinToneKernels &k = SkinToneKernels::chosen();
  // x starts at the kernel's count. When that is 0, a row of 1000 pixels is done in pieces of 256,
  // 256, 256 and 232.
  int x = k.evenTone(t, row, net, mask, n, ws);
  // The rest in pieces whose smooth-light values fit a small scratch.
  constexpr int kPiece = 256;
  // On the stack of each call, so bands running on different threads do not share it.
  uint8_t light[kPiece];
  for (; x < n; x += kPiece) {
    const size_t at = static_cast<size_t>(x) * 4;
    k.evenTonePlain(t, row + at, net + at, mask + x, std::min(kPiece, n - x), ws, light);
  }
}

const SkinToneKernels &SkinToneKernels::chosen() {
  // A function-local static is initialised once even when several threads arrive together, so the
  // bands can call this without a lock.
  static const SkinToneKernels kernels = [] {
    // The initialisers go by position and must follow the order of the struct's fields. A kernel
    // that returns 0 claims no pixels, which sends the whole row to the plain form without the
    // callers needing a special case.
    SkinToneKernels k{
        [](const SkinColorLuts &, uint8_t *, const uint8_t *, int) { return 0; },
        [](const TranslucencyLuts &, uint8_t *, const uint8_t *, int) { return 0; },
        [](const Tables &, uint8_t *, const uint8_t *, const uint8_t *, int, int) { return 0; },
        [](uint8_t *, const uint8_t *, const uint8_t *, const uint8_t *, int, int) { return 0; },
        [](const uint8_t(*)[64], int, uint8_t *, const uint8_t *, int) { return 0; },
        evenTonePlainBase,
        hairChromaPlainBase<false>,
        hairChromaPlainBase<true>,
    };
#if defined(__x86_64__)
    // Kernels and plain forms are replaced together, so the AVX2 set is in use as a whole or not
    // at all.
    if (zorv::simd::atLeast(zorv::simd::Level::Avx2)) {
      k.skinColor = SkinColorRowAvx2;
      k.translucency = TranslucencyRowAvx2;
      k.evenTone = EvenToneRowAvx2;
      k.hairChroma = HairChromaRowAvx2;
      k.customColour = CustomColorRowAvx2;
      k.evenTonePlain = evenTonePlainAvx2;
      k.hairChromaPlain = hairChromaPlainAvx2<false>;
      k.hairChromaPlainProtected = hairChromaPlainAvx2<true>;
    }
#endif
    return k;
  }();
  return kernels;
}

// A logarithmic curve that lifts low and middle strengths: 10 becomes 24 and 50 becomes 71, while
// 0 stays 0. The divisor is the natural logarithm of 7, the value reached at input 100, so the top
// input lands at 100 or, through float rounding and truncation, just below. The caller passes
// 1..100.
int EvenSkinToneCurve(int s) {
  const float v = std::log(static_cast<float>(s) / 100.0f * 6.0f + 1.0f) * 100.0f;
  return static_cast<int>(static_cast<double>(v) / 1.9459101490553132);
}

// Gives the distance of the value from neutral as 0..128: 0 gives 0, 50 and -50 give 64, and 100
// and -100 give 128. The direction is lost here, so callers choose the curve set by the sign of
// the value.
int CustomSkinColorFactor(int v) {
  v = std::clamp(v, -100, 100);
  const int cv = (128 * v + 6400) / 100;
  // The test separates cv up to 64 from cv above it, which keeps the result from going negative.
  // Truncation makes the smallest steps uneven: 1 gives 65 - 64 = 1, but -1 gives 64 - 62 = 2.
  return 128 * v + 6400 <= 6499 ? 64 - cv : cv - 64;
}

int EvenSkintone(const Tables &t, void *factory, uint8_t *image, int width, int height, int stride, const uint8_t *mask,
                 int strength) {
  if (!argsOk(image, width, height, stride, mask)) return ERR_INVALID_PARAM;
  strength = std::clamp(strength, 0, 100);
  // Returns before the copy and the network run, which are the expensive part.
  if (strength == 0) return 0;
  // The buffer below can throw std::bad_alloc, so the work is run inside guarded.
  return zorv::guarded([&] {
    // The network's tight copy, its rows copied over threads (the buffer
    // comes from the pass's pool on this thread, its pages already mapped).
    PixelBuffer net(static_cast<size_t>(width) * 4 * static_cast<size_t>(height));
    copyRowsTight(net.data(), image, width, height, stride);
    // The network writes into the copy, not the photo. The rows below need both: the photo's
    // luminance and chroma, and the network's brightness for the same pixel.
    zorv::throwIfOutOfMemory(KW_AIFactoryAPI_EvenSkintone(factory, net.data(), width, height, width * 4));
    const int ws = strength * 128 / 100;
    const uint8_t *netPixels = net.data();
    maskedRows(image, width, height, stride, mask, [&](uint8_t *row, const uint8_t *m, int n) {
      // The row's place in the mask gives its place in the tight network copy.
      EvenToneRow(t, row, netPixels + static_cast<size_t>(m - mask) * 4, m, n, ws);
    });
    return 0;
  });
}

int SkinColor(const Tables &, uint8_t *image, int width, int height, int stride, const uint8_t *mask,
              const uint8_t *whiteningLut, const uint8_t *rosinessLut, int whitening, int rosiness) {
  // The arguments are checked before the strengths, so a bad photo is an error even when there
  // would be nothing to do.
  if (!argsOk(image, width, height, stride, mask)) return ERR_INVALID_PARAM;
  whitening = std::clamp(whitening, 0, 100);
  rosiness = std::clamp(rosiness, 0, 100);
  // Both lookup images are required even if one strength is 0, because skinColorPixel reads from
  // both for every pixel and only then applies the weights.
  if ((whitening == 0 && rosiness == 0) || whiteningLut == nullptr || rosinessLut == nullptr) return 0;
  const SkinColorLuts s = SkinColorLuts::of(whiteningLut, rosinessLut, whitening, rosiness);
  // Each pixel depends only on itself and its mask byte, so the photo can be changed in place
  // without a copy.
  maskedRows(image, width, height, stride, mask,
             [&](uint8_t *row, const uint8_t *m, int n) { SkinColorRow(s, row, m, n); });
  return 0;
}

int SkinTranslucency(const Tables &, bool withSkinColor, uint8_t *image, int width, int height, int stride,
                     const uint8_t *mask, const uint8_t *translucencyLut, const uint8_t *whiteningLut,
                     const uint8_t *rosinessLut, int strength) {
  if (!argsOk(image, width, height, stride, mask)) return ERR_INVALID_PARAM;
  strength = std::clamp(strength, 0, 100);
  if (strength == 0 || translucencyLut == nullptr || whiteningLut == nullptr || rosinessLut == nullptr) return 0;
  // Pixel by pixel where the mask is not 0: the lookup by strength, then
  // (withSkinColor) whitening and rosiness at 30 % of it, mixed into the
  // photo; pixels under mask 0 would be mixed back to themselves, so they
  // are not worked on and no copy of the photo is needed.
  const int s30 = 30 * strength / 100;
  // s30 is rounded down, so strengths 1 to 3 give 0 and switch the colour step off. Strength 50
  // gives a lookup weight of 64 and 15 % colour, a weight of 19.
  const TranslucencyLuts tl{translucencyLut, strength * 128 / 100, withSkinColor && s30 > 0,
                            SkinColorLuts::of(whiteningLut, rosinessLut, s30, s30)};
  maskedRows(image, width, height, stride, mask,
             [&](uint8_t *row, const uint8_t *m, int n) { TranslucencyRow(tl, row, m, n); });
  return 0;
}

// Returns false for value 0 and then leaves moved unwritten, so the caller must not use it in that
// case.
bool CustomSkinColorCurves(int value, uint8_t (&moved)[3][256]) {
  const int k = CustomSkinColorFactor(value);
  if (k == 0) return false;
  // Value 0 has already returned, so set 0 serves negative values only. As an example, an input of
  // 128 with a curve entry of 82 goes to 82 at k 64, and at k 128 it goes twice as far, to 128 -
  // 92 = 36.
  const uint8_t(&steps)[3][64] = kCurveSteps[value > 0 ? 1 : 0];
  // n = X + (((curve[X] - X) * k) >> 6) per channel and input, limited to a
  // byte (k above 64 carries the curve beyond itself).
  for (int c = 0; c < 3; ++c)
    for (int v = 0; v < 256; ++v) moved[c][v] = clampByte(v + (((steps[c][v >> 2] - v) * k) >> 6));
  return true;
}

int CustomSkinColor(const Tables &t, uint8_t *image, int width, int height, int stride, const uint8_t *mask,
                    int value) {
  if (!argsOk(image, width, height, stride, mask)) return ERR_INVALID_PARAM;
  uint8_t moved[3][256];
  // A neutral value ends here, before the large table is built.
  if (!CustomSkinColorCurves(value, moved)) return 0;
  return zorv::guarded([&] {
    // The finished byte of every channel, mask weight m * 128 / 255 and
    // input, so that a pixel costs three lookups.
    std::vector<uint8_t> finished(3 * 129 * 256);
    // Weights run from 0 to 128 inclusive, hence 129 rows of 256 per channel. The last entry,
    // channel 2, weight 128, input 255, is at (2 * 129 + 128) * 256 + 255 = 99071, the final byte
    // of the vector.
    for (int c = 0; c < 3; ++c)
      for (int w = 0; w <= 128; ++w)
        for (int v = 0; v < 256; ++v)
          finished[(static_cast<size_t>(c) * 129 + static_cast<size_t>(w)) * 256 + static_cast<size_t>(v)] =
              static_cast<uint8_t>(t.mix(moved[c][v], v, w));
    // The table, the curve steps and the factor must all come from the same value, as they
    // describe the same change in two forms.
    CustomColorRows(finished.data(), kCurveSteps[value > 0 ? 1 : 0], CustomSkinColorFactor(value), image, width, height,
                    stride, mask);
    return 0;
  });
}

HairAnswers HairNetworks(void *factory, const uint8_t *image, int width, int height, int stride) {
  // The two networks' copies, made in one read of the photo.
  HairAnswers a{photoBuffer(width, height), photoBuffer(width, height)};
  copyRowsTightInto(a.unified.data(), a.hair.data(), image, width, height, stride);
  // Segmentation has to come first: it turns a.hair from a photo copy into the hair mask that the
  // unifying network takes as its last argument.
  zorv::throwIfOutOfMemory(KW_AIFactoryAPI_HairSegment(factory, a.hair.data(), width, height, width * 4));
  // The status kept is that of the unifying network; HairColorUnify returns it to its caller.
  a.status = zorv::throwIfOutOfMemory(
      KW_AIFactoryAPI_HairColorUnify(factory, a.unified.data(), width, height, width * 4, a.hair.data()));
  return a;
}

int HairColorUnify(const Tables &, void *factory, uint8_t *image, int width, int height, int stride,
                   const uint8_t *protectMask, int strength, HairAnswers *answers) {
  if (!SampledPhoto(image, width, height, stride)) return ERR_INVALID_PARAM;
  // A strength outside 1..100 does nothing and counts as success; it is not limited to the range
  // as in the skin effects above.
  if (strength < 1 || strength > 100) return 0;
  return zorv::guarded([&] {
    std::optional<HairAnswers> own;
    // Answers passed in are used as they are and the networks are not run. Otherwise own is filled
    // here and lives until the lambda returns, so the reference a stays valid in both cases.
    HairAnswers &a = answers ? *answers : own.emplace(HairNetworks(factory, image, width, height, stride));
    HairChromaRows(image, width, height, stride, a.unified.data(), a.hair.data(), protectMask, strength * 128 / 100);
    // Both buffers are emptied even when they belong to the caller, so one set of answers serves a
    // single call. The status is separate and can still be read afterwards.
    a.unified.reset();
    a.hair.reset();
    return a.status;
  });
}

}  // namespace zorvai::fx

// ---- engine members --------------------------------------------------------------

using namespace zorvai::fx;

int ZorvAI::f_AIEffect_EvenSkintone(unsigned char *image, int width, int height, int stride, unsigned char *mask,
                                    int strength) {
  return EvenSkintone(TablesOf(*this), factory, image, width, height, stride, mask, strength);
}

int ZorvAI::f_AIEffect_AutoSkinColorUnify(unsigned char *image, int width, int height, int stride, int *face,
                                          unsigned char *mask, int maskWidth, int maskHeight, int strength) {
  // The even skin tone model is checked before the photo is touched, so a missing model does not
  // leave the first of the two steps applied alone.
  if (!initialized || KW_AIFactoryAPI_GetEnableState(factory, AIModelIndex_EvenSkintone) == 0) {
    return zorvai::ModelNotLoaded("ID_EvenSkintone");
  }
  if (strength < 1 || strength > 100) return 0;
  // The even skin tone pass reads the mask at the photo's size.
  if (maskWidth != width || maskHeight != height) return ERR_INVALID_PARAM;
  // The two steps get different strengths from the one given: 50 becomes 40 here and 71 through
  // EvenSkinToneCurve below. The first step changes the photo in place, and the second one starts
  // from that result.
  const int status =
      f_QJ_SkinUnify(image, width, height, stride, face, mask, maskWidth, maskHeight, strength * 20 / 25);
  // A failure of the first step ends the call without running the network.
  if (status != 0) return status;
  EvenSkintone(TablesOf(*this), factory, image, width, height, stride, mask, EvenSkinToneCurve(strength));
  return status;
}

int ZorvAI::f_SkinColor(unsigned char *image, int width, int height, int stride, unsigned char *mask,
                        unsigned char *whiteningLut, unsigned char *rosinessLut, int whitening, int rosiness) {
  return SkinColor(TablesOf(*this), image, width, height, stride, mask, whiteningLut, rosinessLut, whitening, rosiness);
}

int ZorvAI::f_AIEffect_SkinColor(unsigned char *image, int width, int height, int stride, unsigned char *mask,
                                 int whitening, int rosiness) {
  // This form uses the engine's own lookup images, so it needs an initialised engine; f_SkinColor
  // takes the images from its caller and has no such check.
  if (!initialized) return zorvai::NotInitialised();
  return f_SkinColor(image, width, height, stride, mask, whiteningLutImage, rosinessLutImage, whitening, rosiness);
}

int ZorvAI::f_AIEffect_SkinTouliang(unsigned char *image, int width, int height, int stride, unsigned char *mask, int,
                                    int, int strength) {
  // This only prints a line and does not return. The flag is then passed on as withSkinColor, so
  // without initialisation the colour step is off, and a null lookup image makes the call return 0
  // with the photo unchanged.
  if (!initialized && strength > 0) zorvai::PrintLine(zorvai::kNotInitialisedLine);
  return SkinTranslucency(TablesOf(*this), initialized, image, width, height, stride, mask, translucencyLutImage,
                          whiteningLutImage, rosinessLutImage, strength);
}

int ZorvAI::f_AIEffect_CustomSkinColor(unsigned char *image, int width, int height, int stride, unsigned char *mask,
                                       int value) {
  return CustomSkinColor(TablesOf(*this), image, width, height, stride, mask, value);
}

// Both models are needed because HairNetworks feeds the result of one into the other. initialized
// is tested first, so the factory is not asked before the engine is set up.
bool ZorvAI::hairModelsReady() {
  return initialized && KW_AIFactoryAPI_GetEnableState(factory, AIModelIndex_HairSegment) != 0 &&
         KW_AIFactoryAPI_GetEnableState(factory, AIModelIndex_HairColorUnify) != 0;
}

int ZorvAI::f_AIEffect_HairColorUnify(unsigned char *image, int width, int height, int stride,
                                      unsigned char *protectMask, int strength) {
  // Null answers make the call run the networks itself.
  return f_AIEffect_HairColorUnify(image, width, height, stride, protectMask, strength, nullptr);
}

int ZorvAI::f_AIEffect_HairColorUnify(unsigned char *image, int width, int height, int stride,
                                      unsigned char *protectMask, int strength, HairAnswers *answers) {
  // Checked even when the caller brings answers, although the networks would not run again then.
  if (!hairModelsReady()) {
    log.Concat("ZorvAI:f_AIEffect_HairColorUnify initialize failed!\n");
    return ERR_NOT_INITIALIZED;
  }
  return HairColorUnify(TablesOf(*this), factory, image, width, height, stride, protectMask, strength, answers);
}
