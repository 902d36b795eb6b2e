// Whole-image colour operations: thin engine members over the base library's
// colour adjustments and the factory's colour models, with the engine's checks
// around them, and their file-to-file variants.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "ZorvAI.h"
#include "ZorvBase.h"
#include "ZorvFactory.h"
#include "entry_guard.h"
#include "image_file.h"
#include "zorv_ai.h"
#include "zorv/guarded.h"
#include "zorv/parallel.h"

namespace {

using zorvai::PrintLine;

// The factory's automatic colour takes 1..100; the engine hands it the user's
// 1..100 scaled by 20 / 25. 0 means no automatic colour: a ratio outside
// 1..100, or 1, which scales to 0.
int scaledAutoColour(int ratio) { return ratio >= 1 && ratio <= 100 ? ratio * 20 / 25 : 0; }

// The checks every buffer operation makes first; 0 when it can go on.
int colourCallStatus(bool initialized, const unsigned char *image) {
  return zorvai::EntryStatus(initialized, image != nullptr, zorvai::kNullBufferLine, PrintLine);
}

// Whether the engine can run a factory model; reports the miss otherwise.
bool modelReady(const ZorvAI &engine, int index, const char *model) {
  if (engine.initialized && KW_AIFactoryAPI_GetEnableState(engine.factory, index) == 1) return true;
  zorvai::ModelNotLoaded(model);
  return false;
}

// Runs op(rows, rowCount) on bands of the photo's rows side by side, for
// operations that map each pixel on its own (by tables built from their
// values alone), so that the bands give the bytes of one call on the whole
// photo. The first non-zero status of a band is the answer. A photo the view
// rule refuses goes to op whole, which refuses it.
template <class Op>
int inRowBands(unsigned char *image, int width, int height, int stride, Op &&op) {
  if (!zorvai::UsablePhoto(image, width, height, stride)) return op(image, height);
  return zorv::guarded([&] {
    std::atomic<int> status{0};
    zorv::parallelBands(height, static_cast<long long>(width) * height, [&](int y0, int y1) {
      const int r = op(image + static_cast<ptrdiff_t>(y0) * stride, y1 - y0);
      int expected = 0;
      if (r != 0) status.compare_exchange_strong(expected, r);
    });
    return status.load();
  });
}

// A file variant: loads srcPath as a tight BGRA image, runs work(pixels,
// width, height, stride) on it and saves it to dstPath when work returns 0. A
// file that does not load is refused and nothing is written.
template <class Work>
int onFile(bool initialized, const char *srcPath, const char *dstPath, Work &&work) {
  if (int status = zorvai::EntryStatus(initialized, dstPath != nullptr, zorvai::kImagePathNullLine, PrintLine))
    return status;
  zorvai::LoadedImage photo;
  if (int status = photo.load(srcPath)) return status;
  if (int status = work(photo.pixels(), photo.width(), photo.height(), photo.stride())) return status;
  return photo.save(dstPath);
}

// Colour statistics of the reference's skin carried onto the photo's skin;
// makeMask(image, width, height, stride, plane) fills each image's skin mask.
template <class MakeMask>
int skinColourTransfer(unsigned char *image, int width, int height, int stride, unsigned char *reference, int refWidth,
                       int refHeight, int refStride, int first, int second, MakeMask &&makeMask) {
  // The masks are allocated at the sizes given, so both images must be usable.
  if (!zorvai::UsablePhoto(image, width, height, stride) ||
      !zorvai::UsablePhoto(reference, refWidth, refHeight, refStride))
    return ERR_INVALID_PARAM;
  return zorv::guarded([&] {
    std::vector<unsigned char> photoMask(static_cast<size_t>(width) * height, 0),
        referenceMask(static_cast<size_t>(refWidth) * refHeight, 0);
    makeMask(image, width, height, stride, photoMask.data());
    makeMask(reference, refWidth, refHeight, refStride, referenceMask.data());
    return f_ColorTransfer(image, width, height, stride, photoMask.data(), reference, refWidth, refHeight, refStride,
                           referenceMask.data(), first, second);
  });
}

}  // namespace

int ZorvAI::f_AIEffectBasicProcessFromBuffer(unsigned char *image, int width, int height, int stride, int lightness,
                                             int contrast, int saturation, int colortempature, int autoColorRatio) {
  if (int status = colourCallStatus(initialized, image)) return status;
  // Automatic colour is settled before anything changes: with its model
  // missing or a ratio that does not scale into the factory's range the chain
  // runs without it instead of failing after three steps were applied.
  int autoColour = scaledAutoColour(autoColorRatio);
  if (autoColorRatio != 0 && !modelReady(*this, AIModelIndex_AutoColorEnhance, "ID_ColorEnhance")) autoColour = 0;
  // Brightness and contrast, saturation and temperature map each pixel on its
  // own: one visit of each band of rows does all three.
  int status = inRowBands(image, width, height, stride, [&](unsigned char *rows, int count) {
    int r = 0;
    if (lightness != 0 || contrast != 0)
      r = f_QJ_ImgBase_LinearBrightContrastAdjust(rows, width, count, stride, lightness, contrast, 128);
    if (saturation != 0) r = f_QJ_ImgBase_SaturationAdjust(rows, width, count, stride, saturation);
    if (colortempature != 0) r = f_QJ_ImgBase_ColorTemperatureAdjust(rows, width, count, stride, colortempature);
    return r;
  });
  if (autoColour != 0) status = KW_AIFactoryAPI_AutoColorEnhance(factory, image, width, height, stride, autoColour);
  return status;
}

int ZorvAI::f_AIEffectBasic_ShadowHighlightFromBuffer(unsigned char *image, int width, int height, int stride,
                                                      int highlight, int shadow) {
  if (int status = colourCallStatus(initialized, image)) return status;
  if (highlight == 0 && shadow == 0) return 0;
  return inRowBands(image, width, height, stride, [&](unsigned char *rows, int count) {
    return f_QJ_ImgBase_HighlightShadowPreciseAdjust(rows, width, count, stride, static_cast<float>(highlight),
                                                     static_cast<float>(shadow));
  });
}

int ZorvAI::f_AIEffectBasic_BlackwhiteFromBuffer(unsigned char *image, int width, int height, int stride, int red,
                                                 int green, int blue, int yellow, int cyan, int magenta) {
  if (int status = colourCallStatus(initialized, image)) return status;
  return inRowBands(image, width, height, stride, [&](unsigned char *rows, int count) {
    return f_QJ_ImgBase_Blackwhite(rows, width, count, stride, red, green, blue, yellow, cyan, magenta);
  });
}

int ZorvAI::f_AIEffectBasic_ChannelMixProcessFromBuffer(unsigned char *image, int width, int height, int stride,
                                                        int channel, int red, int green, int blue, int constant,
                                                        bool monochrome, bool constantOnly) {
  if (int status = colourCallStatus(initialized, image)) return status;
  return inRowBands(image, width, height, stride, [&](unsigned char *rows, int count) {
    return f_QJ_ImgBase_ChannelMixProcess(rows, width, count, stride, channel, red, green, blue, constant, monochrome,
                                          constantOnly);
  });
}

int ZorvAI::f_AIEffectBasic_ColorBalanceFromBuffer(unsigned char *image, int width, int height, int stride, int cyan,
                                                   int magenta, int yellow, int channel, bool preserveLuminosity) {
  if (int status = colourCallStatus(initialized, image)) return status;
  return inRowBands(image, width, height, stride, [&](unsigned char *rows, int count) {
    return f_QJ_ImgBase_ColorBalance(rows, width, count, stride, cyan, magenta, yellow, channel, preserveLuminosity);
  });
}

int ZorvAI::f_AIEffectBasic_ColorTemperatureFromBuffer(unsigned char *image, int width, int height, int stride,
                                                       int colortempature) {
  if (int status = colourCallStatus(initialized, image)) return status;
  return inRowBands(image, width, height, stride, [&](unsigned char *rows, int count) {
    return f_QJ_ImgBase_ColorTemperatureAdjust(rows, width, count, stride, colortempature);
  });
}

int ZorvAI::f_AIEffectBasic_HueAndSaturationFromBuffer(unsigned char *image, int width, int height, int stride, int hue,
                                                       int saturation) {
  if (int status = colourCallStatus(initialized, image)) return status;
  return inRowBands(image, width, height, stride, [&](unsigned char *rows, int count) {
    return f_QJ_ImgBase_HueAndSaturationAdjust(rows, width, count, stride, hue, saturation);
  });
}

int ZorvAI::f_AIEffectBasic_LinearBrightContrastFromBuffer(unsigned char *image, int width, int height, int stride,
                                                           int brightness, int contrast, int pivot) {
  if (int status = colourCallStatus(initialized, image)) return status;
  return inRowBands(image, width, height, stride, [&](unsigned char *rows, int count) {
    return f_QJ_ImgBase_LinearBrightContrastAdjust(rows, width, count, stride, brightness, contrast, pivot);
  });
}

int ZorvAI::f_AIEffect_AutoColorEnhanceFromBuffer(unsigned char *image, int width, int height, int stride,
                                                  int strength) {
  if (int status = colourCallStatus(initialized, image)) return status;
  return KW_AIFactoryAPI_AutoColorEnhance(factory, image, width, height, stride, strength);
}

int ZorvAI::f_AIEffectBasic_FilterFromBuffer(unsigned char *image, int width, int height, int stride,
                                             unsigned char *lut, int strength) {
  if (int status = colourCallStatus(initialized, image)) return status;
  return f_QJ_ImgBase_LutFilter(image, width, height, stride, lut, strength);
}

int ZorvAI::f_AIEffectBasic_ColorTransferFromBuffer(unsigned char *image, int width, int height, int stride,
                                                    unsigned char *reference, int refWidth, int refHeight,
                                                    int refStride, int firstStrength, int secondStrength) {
  if (int status = colourCallStatus(initialized, image)) return status;
  return skinColourTransfer(image, width, height, stride, reference, refWidth, refHeight, refStride, firstStrength,
                            secondStrength, [this](unsigned char *img, int w, int h, int s, unsigned char *mask) {
                              f_AIEffect_GetSkinMaskNormal(img, w, h, s, nullptr, mask, w, h, w);
                            });
}

int ZorvAI::f_AIEffect_AutoColorenhance(unsigned char *image, int width, int height, int stride, int strength) {
  if (!modelReady(*this, AIModelIndex_AutoColorEnhance, "ID_ColorEnhance")) return ERR_NOT_INITIALIZED;
  if (strength < 1 || strength > 100) return 0;
  return KW_AIFactoryAPI_AutoColorEnhance(factory, image, width, height, stride, strength * 20 / 25);
}

int ZorvAI::f_AIEffect_ColorTransfer(unsigned char *first, int width, int height, int stride, unsigned char *second,
                                     int width2, int height2, int stride2, int strength) {
  if (!modelReady(*this, AIModelIndex_ColorTransfer, "ID_ColorTransfer")) return ERR_NOT_INITIALIZED;
  if (strength < 1 || strength > 100) return 0;
  return KW_AIFactoryAPI_ColorTransfer(factory, first, width, height, stride, second, width2, height2, stride2,
                                       strength);
}

// ---- file variants: load the photo, run the buffer operation, save ----------

int ZorvAI::f_AIEffectBasicProcess(const char *srcPath, const char *dstPath, int lightness, int contrast,
                                   int saturation, int colortempature, int autoColorRatio) {
  return onFile(initialized, srcPath, dstPath, [&](unsigned char *img, int w, int h, int s) {
    return f_AIEffectBasicProcessFromBuffer(img, w, h, s, lightness, contrast, saturation, colortempature,
                                            autoColorRatio);
  });
}

int ZorvAI::f_AIEffectBasic_ShadowHighlight(const char *srcPath, const char *dstPath, int highlight, int shadow) {
  if (highlight == 0 && shadow == 0) return 0;
  return onFile(initialized, srcPath, dstPath, [&](unsigned char *img, int w, int h, int s) {
    return f_AIEffectBasic_ShadowHighlightFromBuffer(img, w, h, s, highlight, shadow);
  });
}

int ZorvAI::f_AIEffectBasic_Blackwhite(const char *srcPath, const char *dstPath, int red, int green, int blue,
                                       int yellow, int cyan, int magenta) {
  return onFile(initialized, srcPath, dstPath, [&](unsigned char *img, int w, int h, int s) {
    return f_AIEffectBasic_BlackwhiteFromBuffer(img, w, h, s, red, green, blue, yellow, cyan, magenta);
  });
}

int ZorvAI::f_AIEffectBasic_ChannelMixProcess(const char *srcPath, const char *dstPath, int channel, int red, int green,
                                              int blue, int constant, bool monochrome, bool constantOnly) {
  return onFile(initialized, srcPath, dstPath, [&](unsigned char *img, int w, int h, int s) {
    return f_AIEffectBasic_ChannelMixProcessFromBuffer(img, w, h, s, channel, red, green, blue, constant, monochrome,
                                                       constantOnly);
  });
}

int ZorvAI::f_AIEffectBasic_ColorBalance(const char *srcPath, const char *dstPath, int cyan, int magenta, int yellow,
                                         int channel, bool preserveLuminosity) {
  return onFile(initialized, srcPath, dstPath, [&](unsigned char *img, int w, int h, int s) {
    return f_AIEffectBasic_ColorBalanceFromBuffer(img, w, h, s, cyan, magenta, yellow, channel, preserveLuminosity);
  });
}

int ZorvAI::f_AIEffectBasic_ColorTemperature(const char *srcPath, const char *dstPath, int colortempature) {
  return onFile(initialized, srcPath, dstPath, [&](unsigned char *img, int w, int h, int s) {
    return f_AIEffectBasic_ColorTemperatureFromBuffer(img, w, h, s, colortempature);
  });
}

int ZorvAI::f_AIEffectBasic_HueAndSaturation(const char *srcPath, const char *dstPath, int hue, int saturation) {
  return onFile(initialized, srcPath, dstPath, [&](unsigned char *img, int w, int h, int s) {
    return f_AIEffectBasic_HueAndSaturationFromBuffer(img, w, h, s, hue, saturation);
  });
}

int ZorvAI::f_AIEffectBasic_LinearBrightContrast(const char *srcPath, const char *dstPath, int brightness, int contrast,
                                                 int pivot) {
  return onFile(initialized, srcPath, dstPath, [&](unsigned char *img, int w, int h, int s) {
    return f_AIEffectBasic_LinearBrightContrastFromBuffer(img, w, h, s, brightness, contrast, pivot);
  });
}

int ZorvAI::f_AIEffect_AutoColorEnhance(const char *srcPath, const char *dstPath, int strength) {
  return onFile(initialized, srcPath, dstPath, [&](unsigned char *img, int w, int h, int s) {
    return f_AIEffect_AutoColorEnhanceFromBuffer(img, w, h, s, strength);
  });
}

int ZorvAI::f_AIEffectBasic_Filter(const char *srcPath, const char *dstPath, const char *lutPath, int strength) {
  return onFile(initialized, srcPath, dstPath, [&](unsigned char *img, int w, int h, int s) {
    // The filter reads a 512 x 512 lookup image; any other size is refused.
    zorvai::LoadedImage lut;
    if (int status = lut.load(lutPath)) return status;
    if (lut.width() != 512 || lut.height() != 512) return ERR_INVALID_PARAM;
    return f_AIEffectBasic_FilterFromBuffer(img, w, h, s, lut.pixels(), strength);
  });
}

int ZorvAI::f_AIEffectBasic_ColorTransfer(const char *srcPath, const char *referencePath, const char *dstPath,
                                          int firstStrength, int secondStrength) {
  return onFile(initialized, srcPath, dstPath, [&](unsigned char *img, int w, int h, int s) {
    zorvai::LoadedImage reference;
    if (int status = reference.load(referencePath)) return status;
    return skinColourTransfer(img, w, h, s, reference.pixels(), reference.width(), reference.height(),
                              reference.stride(), firstStrength, secondStrength,
                              [this](unsigned char *im, int mw, int mh, int ms, unsigned char *mask) {
                                f_AIEffect_GetSkinMask(im, mw, mh, ms, mask, mw, mh, mw);
                              });
  });
}
