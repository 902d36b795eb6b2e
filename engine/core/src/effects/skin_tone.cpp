// Skin tone and colour effects: even skin tone, whitening and rosiness,
// translucency, custom skin colour and hair colour unification.
#include "effects/skin_tone.h"

#include <cmath>
#include <new>
#include <cstdio>

#include "ZorvFactory.h"
#include "nonzero_span.h"

namespace zorvai::fx {
namespace {

constexpr int kLutStride = 512 * 4;

// The new (B, G, R) of a colour in a 512 x 512 lookup image of 8 x 8 tiles of
// 64 x 64, the tile chosen by blue (nearest).
inline const uint8_t *lutEntry(const uint8_t *lut, int b, int g, int r) {
  const int row = (b >> 5) * 64 + (g >> 2);
  const int col = ((b >> 2) & 7) * 64 + (r >> 2);
  return lut + static_cast<size_t>(row) * kLutStride + static_cast<size_t>(col) * 4;
}

// Custom skin colour curves in steps of four inputs, per channel (B, G, R):
// [0] lifts all three channels (v <= 0), [1] lowers blue, lowers green a
// little and lifts red in the highlights (v > 0).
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

bool argsOk(const uint8_t *image, int width, int height, int stride, const uint8_t *mask) {
  return photoOk(image, width, height, stride) && mask != nullptr;
}

// Whitening and rosiness; the caller has checked the arguments. Strengths
// are 0..100.
void skinColorRows(const Tables &t, uint8_t *image, int width, int height, int stride, const uint8_t *mask,
                   const uint8_t *whiteningLut, const uint8_t *rosinessLut, int whitening, int rosiness) {
  const int wW = whitening * 128 / 100, wR = rosiness * 128 / 100;
  forEachMasked(image, width, height, stride, mask, [&](uint8_t *px, int m, size_t) {
    const uint8_t *rosy = lutEntry(rosinessLut, px[0], px[1], px[2]);
    int x1[3];
    for (int c = 0; c < 3; ++c) x1[c] = t.mix(rosy[c], px[c], wR);
    const uint8_t *white = lutEntry(whiteningLut, x1[0], x1[1], x1[2]);
    const int mh = m >> 1;
    for (int c = 0; c < 3; ++c) {
      const int x2 = Tables::mix(white[c], x1[c], wW);
      px[c] = clampByte((px[c] * (128 - mh) + x2 * mh) >> 7);
    }
  });
}

}  // namespace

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
    f_QJ_ImgBase_YCbCrToRGB(Y, Cb2, Cr2, &rgb[2], &rgb[1], &rgb[0]);
    const int wl = l * 128 / 255;
    const int e = protect != nullptr ? protect[x] : 0;
    const int we = e * 128 / 255;
    for (int c = 0; c < 3; ++c) {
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
__attribute__((target_clones("avx2", "default"))) void hairChromaRow(uint8_t *__restrict row, const uint8_t *__restrict unified, const uint8_t *__restrict hair,
                   const uint8_t *__restrict protect, int n, int ws) {
  for (int x = 0; x < n; ++x) {
    uint8_t *px = row + static_cast<size_t>(x) * 4;
    const uint8_t *up = unified + static_cast<size_t>(x) * 4;
    const int b = px[0], g = px[1], r = px[2];
    const int wl = (hair[static_cast<size_t>(x) * 4] * 32897) >> 16;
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

}  // namespace

void HairChromaRow(uint8_t *row, const uint8_t *unified, const uint8_t *hair, const uint8_t *protect, int n, int ws) {
  // Whole vectors of pixels by the processor's vector code, the rest here.
  const int done = HairChromaRowVector(row, unified, hair, protect, n, ws);
  const size_t at = static_cast<size_t>(done) * 4;
  if (protect != nullptr)
    hairChromaRow<true>(row + at, unified + at, hair + at, protect + done, n - done, ws);
  else
    hairChromaRow<false>(row + at, unified + at, hair + at, nullptr, n - done, ws);
}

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
    const int wk = m >= 172 ? 128 : ((m & ~1) * 3) >> 2;
    for (int c = 0; c < 3; ++c) px[c] = static_cast<uint8_t>(t.mix(t.mix(rgb[c], px[c], ws), px[c], wk));
  }
}

// Built for AVX2 as well as the baseline, the processor picks at load time;
// integer arithmetic only, so both give the same bytes.
__attribute__((target_clones("avx2", "default"))) void EvenToneRow(const Tables &t, uint8_t *__restrict row, const uint8_t *__restrict net,
                 const uint8_t *__restrict mask, int n, int ws, uint8_t *__restrict light) {
  // The smooth-light lookups first, one pixel at a time; then the rest of
  // the reference's formula without its branch, which the compiler works on
  // several pixels at once: mask 0 gives weight 0, which mixes a pixel with
  // itself and leaves it as it is.
  const uint8_t(*smoothLight)[256] = t.blend[2];
  for (int x = 0; x < n; ++x) {
    const uint8_t *px = row + static_cast<size_t>(x) * 4, *np = net + static_cast<size_t>(x) * 4;
    int Y, Cb, Cr;
    zorv::rgbToYCbCr(px[2], px[1], px[0], Y, Cb, Cr);
    light[x] = smoothLight[(np[0] + np[1] + np[2]) / 3][Y];
  }
  for (int x = 0; x < n; ++x) {
    uint8_t *px = row + static_cast<size_t>(x) * 4;
    const int b = px[0], g = px[1], r = px[2], m = mask[x];
    int Y, Cb, Cr, R, G, B;
    zorv::rgbToYCbCr(r, g, b, Y, Cb, Cr);
    zorv::yCbCrToRgb(light[x], Cb, Cr, R, G, B);
    const int wk = m >= 172 ? 128 : ((m & ~1) * 3) >> 2;
    px[0] = static_cast<uint8_t>(Tables::mix(Tables::mix(B, b, ws), b, wk));
    px[1] = static_cast<uint8_t>(Tables::mix(Tables::mix(G, g, ws), g, wk));
    px[2] = static_cast<uint8_t>(Tables::mix(Tables::mix(R, r, ws), r, wk));
  }
}

int EvenSkinToneCurve(int s) {
  const float v = std::log(static_cast<float>(s) / 100.0f * 6.0f + 1.0f) * 100.0f;
  return static_cast<int>(static_cast<double>(v) / 1.9459101490553132);
}

int CustomSkinColorFactor(int v) {
  v = clampInt(v, -100, 100);
  const int cv = (128 * v + 6400) / 100;
  return 128 * v + 6400 <= 6499 ? 64 - cv : cv - 64;
}

int EvenSkintone(const Tables &t, void *factory, uint8_t *image, int width, int height, int stride,
                 const uint8_t *mask, int strength) {
  if (!argsOk(image, width, height, stride, mask)) return ERR_INVALID_PARAM;
  strength = clampInt(strength, 0, 100);
  if (strength == 0) return 0;
  try {
    PixelBuffer net = tightCopy(image, width, height, stride);
    KW_AIFactoryAPI_EvenSkintone(factory, net.data(), width, height, width * 4);
    const int ws = strength * 128 / 100;
    std::vector<uint8_t> light(static_cast<size_t>(width));
    for (int y = 0; y < height; ++y) {
      const size_t at = static_cast<size_t>(y) * static_cast<size_t>(width);
      int x0, x1;
      zorv::NonZeroSpan(mask + at, width, 1, x0, x1);
      EvenToneRow(t, rowOf(image, stride, y) + static_cast<size_t>(x0) * 4, net.data() + (at + x0) * 4, mask + at + x0,
                  x1 - x0, ws, light.data());
    }
  } catch (const std::bad_alloc &) {
    return ERR_OUT_OF_MEMORY;
  }
  return 0;
}

int SkinColor(const Tables &t, uint8_t *image, int width, int height, int stride, const uint8_t *mask,
              const uint8_t *whiteningLut, const uint8_t *rosinessLut, int whitening, int rosiness) {
  if (!argsOk(image, width, height, stride, mask)) return ERR_INVALID_PARAM;
  whitening = clampInt(whitening, 0, 100);
  rosiness = clampInt(rosiness, 0, 100);
  if ((whitening == 0 && rosiness == 0) || whiteningLut == nullptr || rosinessLut == nullptr) return 0;
  skinColorRows(t, image, width, height, stride, mask, whiteningLut, rosinessLut, whitening, rosiness);
  return 0;
}

int SkinTranslucency(const Tables &t, bool withSkinColor, uint8_t *image, int width, int height, int stride,
                     const uint8_t *mask, const uint8_t *translucencyLut, const uint8_t *whiteningLut,
                     const uint8_t *rosinessLut, int strength) {
  if (!argsOk(image, width, height, stride, mask)) return ERR_INVALID_PARAM;
  strength = clampInt(strength, 0, 100);
  if (strength == 0 || translucencyLut == nullptr || whiteningLut == nullptr || rosinessLut == nullptr) return 0;
  try {
    PixelBuffer lit = tightCopy(image, width, height, stride);
    const int st = f_QJ_ImgBase_LutFilter(lit.data(), width, height, width * 4, translucencyLut, strength);
    if (st != 0) return st;
    if (withSkinColor) {
      const int s30 = 30 * strength / 100;
      SkinColor(t, lit.data(), width, height, width * 4, mask, whiteningLut, rosinessLut, s30, s30);
    }
    forEachMasked(image, width, height, stride, mask, [&](uint8_t *px, int m, size_t i) {
      const uint8_t *lp = lit.data() + i * 4;
      const int wm = m * 128 / 255;
      for (int c = 0; c < 3; ++c) px[c] = static_cast<uint8_t>(t.mix(lp[c], px[c], wm));
    });
  } catch (const std::bad_alloc &) {
    return ERR_OUT_OF_MEMORY;
  }
  return 0;
}

bool CustomSkinColorCurves(int value, uint8_t (&moved)[3][256]) {
  const int k = CustomSkinColorFactor(value);
  if (k == 0) return false;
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
  if (!CustomSkinColorCurves(value, moved)) return 0;
  try {
    // The finished byte of every channel, mask weight m * 128 / 255 and
    // input, so that a pixel costs three lookups.
    std::vector<uint8_t> finished(3 * 129 * 256 + 3);
    for (int c = 0; c < 3; ++c)
      for (int w = 0; w <= 128; ++w)
        for (int v = 0; v < 256; ++v)
          finished[(static_cast<size_t>(c) * 129 + static_cast<size_t>(w)) * 256 + static_cast<size_t>(v)] =
              static_cast<uint8_t>(t.mix(moved[c][v], v, w));
    CustomColorRows(finished.data(), image, width, height, stride, mask);
  } catch (const std::bad_alloc &) {
    return ERR_OUT_OF_MEMORY;
  }
  return 0;
}

int HairColorUnify(const Tables &, void *factory, uint8_t *image, int width, int height, int stride,
                   const uint8_t *protectMask, int strength) {
  if (!photoOk(image, width, height, stride)) return ERR_INVALID_PARAM;
  if (strength < 1 || strength > 100) return 0;
  int status = 0;
  try {
    PixelBuffer unified = tightCopyLarge(image, width, height, stride);
    PixelBuffer hair = tightCopyLarge(image, width, height, stride);
    KW_AIFactoryAPI_HairSegment(factory, hair.data(), width, height, width * 4);
    status = KW_AIFactoryAPI_HairColorUnify(factory, unified.data(), width, height, width * 4, hair.data());
    HairChromaRows(image, width, height, stride, unified.data(), hair.data(), protectMask, strength * 128 / 100);
  } catch (const std::bad_alloc &) {
    return ERR_OUT_OF_MEMORY;
  }
  return status;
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
  if (!initialized || KW_AIFactoryAPI_GetEnableState(factory, AIModelIndex_EvenSkintone) == 0) {
    std::printf("ZorvAI:ID_EvenSkintone initialize failed!\n");
    return ERR_NOT_INITIALIZED;
  }
  if (strength < 1 || strength > 100) return 0;
  // The even skin tone pass reads the mask at the photo's size.
  if (maskWidth != width || maskHeight != height) return ERR_INVALID_PARAM;
  const int status = f_QJ_SkinUnify(image, width, height, stride, face, mask, maskWidth, maskHeight, strength * 20 / 25);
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
  if (!initialized) {
    std::printf("ZorvAI:FaceSDK initialize failed!\n");
    return ERR_NOT_INITIALIZED;
  }
  return f_SkinColor(image, width, height, stride, mask, whiteningLutImage, rosinessLutImage, whitening, rosiness);
}

int ZorvAI::f_AIEffect_SkinTouliang(unsigned char *image, int width, int height, int stride, unsigned char *mask, int,
                                    int, int strength) {
  if (!initialized && strength > 0) std::printf("ZorvAI:FaceSDK initialize failed!\n");
  return SkinTranslucency(TablesOf(*this), initialized, image, width, height, stride, mask, translucencyLutImage,
                          whiteningLutImage, rosinessLutImage, strength);
}

int ZorvAI::f_AIEffect_CustomSkinColor(unsigned char *image, int width, int height, int stride, unsigned char *mask,
                                       int value) {
  return CustomSkinColor(TablesOf(*this), image, width, height, stride, mask, value);
}

int ZorvAI::f_AIEffect_HairColorUnify(unsigned char *image, int width, int height, int stride,
                                      unsigned char *protectMask, int strength) {
  if (!initialized || KW_AIFactoryAPI_GetEnableState(factory, AIModelIndex_HairSegment) == 0 ||
      KW_AIFactoryAPI_GetEnableState(factory, AIModelIndex_HairColorUnify) == 0) {
    log.Concat("ZorvAI:f_AIEffect_HairColorUnify initialize failed!\n");
    return ERR_NOT_INITIALIZED;
  }
  return HairColorUnify(TablesOf(*this), factory, image, width, height, stride, protectMask, strength);
}
