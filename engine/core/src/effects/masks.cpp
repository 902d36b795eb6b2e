// Skin and hair masks: whole-photo segmentation, per-face refinement on
// aligned patches, hole filling, softening and resampling to the output.
#include "effects/masks.h"

#include <algorithm>
#include <cstdio>
#include <new>
#include <vector>

#include "ZorvFactory.h"
#include "zorv_ai.h"

namespace zorvai::fx {

const FaceTemplate kSkinMaskTemplate = {
    320, {124.6875f, 129.375f, 196.875f, 129.375f, 160.625f, 160.3125f, 134.375f, 206.875f, 186.25f, 206.875f}};
const FaceTemplate kSkinMaskNormalTemplate = {
    256, {99.75f, 103.5f, 157.5f, 103.5f, 128.5f, 128.25f, 107.5f, 165.5f, 149.0f, 165.5f}};
// The face sits small in the middle of the hair patch, so that the hair
// around it falls inside.
const FaceTemplate kHairMaskTemplate = {
    320, {149.6875f, 116.5625f, 183.4375f, 116.5625f, 168.4375f, 134.375f, 156.25f, 142.1875f, 176.5625f, 142.1875f}};

namespace {

constexpr int kPriorSide = 512;
constexpr int kPriorStride = kPriorSide * 4;
constexpr int kAlignLandmarks[5] = {95, 96, 98, 75, 81};

// An output mask buffer with a usable size (its channel count is checked by
// the operations).
bool outputOk(const uint8_t *mask, int maskWidth, int maskHeight, int maskStride) {
  return mask != nullptr && maskWidth > 0 && maskHeight > 0 && maskStride > 0 &&
         static_cast<int64_t>(maskWidth) * maskHeight <= ZORV_MAX_IMAGE_PIXELS;
}

// The faces of the photo (tight rows) into a zero-filled buffer; the count is
// limited to what the buffer holds.
struct Faces {
  std::vector<int> buffer = std::vector<int>(FaceInfoBuffer_Ints, 0);
  int status = 0;
  int count() const { return status == 0 ? std::clamp(buffer[0], 0, FaceInfoBuffer_MaxFaces) : 0; }
  const int *record(int k) const { return buffer.data() + 1 + static_cast<size_t>(k) * FaceInfoRecord_Ints; }
};
Faces detectFaces(void *factory, uint8_t *tight, int width, int height) {
  Faces f;
  f.status = KW_AIFactoryAPI_GetFaceInfo(factory, tight, width, height, width * 4, f.buffer.data());
  return f;
}

// The face-aligned patch of one face record: the fitted maps and the photo
// sampled into a side x side BGRA patch. False when the five landmarks do not
// give a map (no spread), so the face is left out.
struct FacePatch {
  std::vector<uint8_t> pixels;
  float imageToPatch[6] = {};
  float patchToImage[6] = {};
  int side = 0;
  int stride() const { return side * 4; }
};
bool makeFacePatch(ZorvAI &engine, const FaceTemplate &tpl, const int *record, uint8_t *image, int width, int height,
                   int stride, FacePatch &p) {
  float landmarks[10];
  for (int i = 0; i < 5; ++i) {
    landmarks[2 * i] = static_cast<float>(record[2 * kAlignLandmarks[i]]);
    landmarks[2 * i + 1] = static_cast<float>(record[2 * kAlignLandmarks[i] + 1]);
  }
  if (f_QJ_ImgBase_ComputeImageNPointsAffineMatrix(tpl.points, landmarks, 5, p.imageToPatch, p.patchToImage) != 0)
    return false;
  p.side = tpl.side;
  p.pixels.assign(static_cast<size_t>(tpl.side) * static_cast<size_t>(tpl.side) * 4, 255);
  engine.f_GetNetData(image, width, height, stride, p.pixels.data(), p.side, p.side, p.stride(), p.imageToPatch,
                      p.patchToImage, 0);
  return true;
}

// Alpha of the patch from the skin prior's blue byte, the prior scaled to
// the patch by nearest neighbour.
void priorAlpha(const uint8_t *prior, FacePatch &p) {
  for (int y = 0; y < p.side; ++y) {
    const uint8_t *prow = prior + static_cast<size_t>(std::min(y * kPriorSide / p.side, kPriorSide - 1)) * kPriorStride;
    uint8_t *row = p.pixels.data() + static_cast<size_t>(y) * static_cast<size_t>(p.stride());
    for (int x = 0; x < p.side; ++x)
      row[static_cast<size_t>(x) * 4 + 3] = prow[static_cast<size_t>(std::min(x * kPriorSide / p.side, kPriorSide - 1)) * 4];
  }
}

// Blue bytes of src (width x height, `step` bytes a pixel, rows srcStride
// apart) resampled bilinearly to the output: sample positions
// (x * width / maskWidth, y * height / maskHeight) clamped to the last full
// 2 x 2 cell, 11-bit weights. 1 channel: one byte a pixel; 4: B, G and R of
// a BGRA pixel, alpha kept. Rows at the output's own stride.
void resampleBlue(const uint8_t *src, int width, int height, size_t srcStride, int step, uint8_t *mask, int maskWidth,
                  int maskHeight, int maskStride, int channels) {
  std::vector<int> cols(static_cast<size_t>(maskWidth)), fxs(static_cast<size_t>(maskWidth));
  for (int x = 0; x < maskWidth; ++x) {
    const float sx = std::clamp(static_cast<float>(x) * static_cast<float>(width) / static_cast<float>(maskWidth), 0.0f,
                                static_cast<float>(width - 2));
    cols[static_cast<size_t>(x)] = static_cast<int>(sx);
    fxs[static_cast<size_t>(x)] = static_cast<int>((sx - static_cast<float>(cols[static_cast<size_t>(x)])) * 2048.0f);
  }
  for (int y = 0; y < maskHeight; ++y) {
    const float sy = std::clamp(static_cast<float>(y) * static_cast<float>(height) / static_cast<float>(maskHeight), 0.0f,
                                static_cast<float>(height - 2));
    const int iy = static_cast<int>(sy);
    const int64_t fy = static_cast<int>((sy - static_cast<float>(iy)) * 2048.0f);
    const uint8_t *top = src + static_cast<size_t>(iy) * srcStride;
    const uint8_t *bottom = top + srcStride;
    uint8_t *out = mask + static_cast<size_t>(y) * static_cast<size_t>(maskStride);
    for (int x = 0; x < maskWidth; ++x) {
      const size_t o = static_cast<size_t>(cols[static_cast<size_t>(x)]) * static_cast<size_t>(step);
      const int64_t fx = fxs[static_cast<size_t>(x)];
      const int64_t upper = top[o] * (2048 - fx) + top[o + static_cast<size_t>(step)] * fx;
      const int64_t lower = bottom[o] * (2048 - fx) + bottom[o + static_cast<size_t>(step)] * fx;
      const uint8_t v = clampByte(static_cast<int>((upper * (2048 - fy) + lower * fy) >> 22));
      if (channels == 1) {
        out[x] = v;
      } else {
        uint8_t *px = out + static_cast<size_t>(x) * 4;
        px[0] = px[1] = px[2] = v;
      }
    }
  }
}

// The output of the skin and hair masks from the working copy (tight rows):
// at the photo's size its blue bytes as they are, otherwise resampled.
void writeMask(const uint8_t *work, int width, int height, uint8_t *mask, int maskWidth, int maskHeight, int maskStride,
               int channels) {
  if (maskWidth != width || maskHeight != height) {
    resampleBlue(work, width, height, static_cast<size_t>(width) * 4, 4, mask, maskWidth, maskHeight, maskStride,
                 channels);
    return;
  }
  for (int y = 0; y < height; ++y) {
    const uint8_t *src = work + static_cast<size_t>(y) * static_cast<size_t>(width) * 4;
    uint8_t *out = mask + static_cast<size_t>(y) * static_cast<size_t>(maskStride);
    for (int x = 0; x < width; ++x) {
      const uint8_t v = src[static_cast<size_t>(x) * 4];
      if (channels == 1) {
        out[x] = v;
      } else {
        uint8_t *px = out + static_cast<size_t>(x) * 4;
        px[0] = px[1] = px[2] = v;
      }
    }
  }
}

// 0 when the photo and a skin or hair mask output are usable, with the
// output's channel count (1 or 4) in channels; ERR_INVALID_PARAM otherwise.
int checkMaskArgs(const uint8_t *image, int width, int height, int stride, const uint8_t *mask, int maskWidth,
                  int maskHeight, int maskStride, int &channels) {
  if (!photoOk(image, width, height, stride) || !outputOk(mask, maskWidth, maskHeight, maskStride))
    return ERR_INVALID_PARAM;
  channels = maskStride / maskWidth;
  if (channels == 1 || channels == 4) return 0;
  std::printf("The skinMask must be gray channel or bgra channel, please check it!\n");
  return ERR_INVALID_PARAM;
}

// Guard of the mask operations: an initialised engine whose factory has the
// model loaded (and, for the skin masks, the skin prior); otherwise the
// operation's log line and ERR_NOT_INITIALIZED.
int maskGuard(ZorvAI &engine, int model, const char *operation, bool needsPrior) {
  if (engine.initialized && KW_AIFactoryAPI_GetEnableState(engine.factory, model) != 0 &&
      (!needsPrior || engine.skinPriorImage != nullptr))
    return 0;
  engine.log.Concat("ZorvAI:%s initialize failed!\n", operation);
  return ERR_NOT_INITIALIZED;
}

// Runs `network` on the aligned patch of every detected face and writes the
// patch back into the working copy (tight rows) weighted by the patch alpha.
template <class Network>
void refineFaces(ZorvAI &engine, const FaceTemplate &tpl, const Faces &faces, unsigned char *image, int width,
                 int height, int stride, PixelBuffer &work, Network network) {
  for (int k = 0; k < faces.count(); ++k) {
    FacePatch p;
    if (!makeFacePatch(engine, tpl, faces.record(k), image, width, height, stride, p)) continue;
    network(p);
    engine.f_GetNetData(work.data(), width, height, width * 4, p.pixels.data(), p.side, p.side, p.stride(),
                        p.imageToPatch, p.patchToImage, 4);
  }
}

}  // namespace
}  // namespace zorvai::fx

using namespace zorvai::fx;

void ZorvAI::FloodFills(unsigned char *, int width, int height, int stride, unsigned char *plane, int seedX, int seedY,
                        int value) {
  if (plane == nullptr || seedX < 0 || seedX >= width || seedY < 0 || seedY >= height) return;
  auto at = [&](int x, int y) -> uint8_t & { return plane[static_cast<size_t>(y) * static_cast<size_t>(stride) + static_cast<size_t>(x)]; };
  const uint8_t old = at(seedX, seedY), v = static_cast<uint8_t>(value);
  if (old == v) return;  // nothing to replace; filling would never end
  std::vector<TIPoint> stack;
  stack.push_back({seedX, seedY});
  at(seedX, seedY) = v;
  while (!stack.empty()) {
    const TIPoint p = stack.back();
    stack.pop_back();
    const TIPoint next[4] = {{p.x - 1, p.y}, {p.x + 1, p.y}, {p.x, p.y - 1}, {p.x, p.y + 1}};
    for (const TIPoint &n : next) {
      if (n.x < 0 || n.x >= width || n.y < 0 || n.y >= height || at(n.x, n.y) != old) continue;
      at(n.x, n.y) = v;
      stack.push_back(n);
    }
  }
}

void ZorvAI::FillHoles(unsigned char *image, int width, int height, int stride, bool flag) {
  if (image == nullptr || width <= 0 || height <= 0) return;
  std::vector<uint8_t> plane(pixelCount(width, height));
  for (int y = 0; y < height; ++y) {
    const uint8_t *row = rowOf(image, stride, y);
    for (int x = 0; x < width; ++x) {
      const uint8_t *px = row + static_cast<size_t>(x) * 4;
      plane[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)] = px[0] + px[1] + px[2] >= 384 ? 255 : 0;
    }
  }
  // Everything of the outside value that the border reaches becomes 127.
  const uint8_t outside = flag ? 0 : 255;
  auto seed = [&](int x, int y) {
    if (plane[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)] == outside)
      FloodFills(nullptr, width, height, width, plane.data(), x, y, 127);
  };
  for (int y = 0; y < height; ++y) {
    seed(0, y);
    seed(width - 1, y);
  }
  for (int x = 0; x < width; ++x) {
    seed(x, 0);
    seed(x, height - 1);
  }
  for (int y = 0; y < height; ++y) {
    uint8_t *row = rowOf(image, stride, y);
    for (int x = 0; x < width; ++x) {
      const bool reached = plane[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)] == 127;
      uint8_t *px = row + static_cast<size_t>(x) * 4;
      px[0] = px[1] = px[2] = (reached != flag) ? 255 : 0;
    }
  }
}

void ZorvAI::GetWholeFaceMask(unsigned char *patch, int width, int height, int stride) {
  if (patch == nullptr || width <= 0 || height <= 0) return;
  std::vector<uint8_t> filled(static_cast<size_t>(stride) * static_cast<size_t>(height));
  std::copy(patch, patch + filled.size(), filled.begin());
  FillHoles(filled.data(), width, height, stride, true);
  for (int y = 0; y < height; ++y) {
    uint8_t *row = rowOf(patch, stride, y);
    const uint8_t *frow = filled.data() + static_cast<size_t>(y) * static_cast<size_t>(stride);
    for (int x = 0; x < width; ++x) {
      if (frow[static_cast<size_t>(x) * 4] < 2) continue;
      uint8_t *px = row + static_cast<size_t>(x) * 4;
      for (int ch = 0; ch < 3; ++ch)
        if (px[ch] < 128) px[ch] = 255;
    }
  }
  f_QJ_ImgBase_ExpBlur_FourChannel(patch, width, height, stride, 4);
}

int ZorvAI::f_AIEffect_GetSkinMask(unsigned char *image, int width, int height, int stride, unsigned char *mask,
                                   int maskWidth, int maskHeight, int maskStride) {
  if (const int st = maskGuard(*this, AIModelIndex_SkinSegment, "f_AIEffect_GetSkinMask", true)) return st;
  int channels = 0;
  if (const int st = checkMaskArgs(image, width, height, stride, mask, maskWidth, maskHeight, maskStride, channels))
    return st;
  try {
    PixelBuffer work = tightCopy(image, width, height, stride);
    const Faces faces = detectFaces(factory, work.data(), width, height);
    if (KW_AIFactoryAPI_SkinSegment(factory, work.data(), width, height, width * 4) != 0) {
      std::printf("KW_AIFactoryAPI_SkinSegment failed!\n");
      return ERR_INVALID_PARAM;
    }
    refineFaces(*this, kSkinMaskTemplate, faces, image, width, height, stride, work, [this](FacePatch &p) {
      KW_AIFactoryAPI_SkinSegment(factory, p.pixels.data(), p.side, p.side, p.stride());
      priorAlpha(skinPriorImage, p);
    });
    writeMask(work.data(), width, height, mask, maskWidth, maskHeight, maskStride, channels);
    return faces.status;
  } catch (const std::bad_alloc &) {
    return ERR_OUT_OF_MEMORY;
  }
}

int ZorvAI::f_AIEffect_GetSkinMaskNormal(unsigned char *image, int width, int height, int stride,
                                         unsigned char *inputMask, unsigned char *mask, int maskWidth, int maskHeight,
                                         int maskStride) {
  if (const int st = maskGuard(*this, AIModelIndex_SkinSegment, "f_AIEffect_GetSkinMaskNormal", true)) return st;
  if (!photoOk(image, width, height, stride) || !outputOk(mask, maskWidth, maskHeight, maskStride))
    return ERR_INVALID_PARAM;
  if (maskStride != maskWidth) {
    std::printf("The skinMask must be gray channel, please check it!\n");
    return ERR_INVALID_PARAM;
  }
  try {
    PixelBuffer work = tightCopy(image, width, height, stride);
    const Faces faces = detectFaces(factory, work.data(), width, height);
    if (inputMask != nullptr) {
      const size_t n = pixelCount(width, height);
      for (size_t i = 0; i < n; ++i) work[i * 4] = work[i * 4 + 1] = work[i * 4 + 2] = inputMask[i];
    } else {
      KW_AIFactoryAPI_SkinSegment(factory, work.data(), width, height, width * 4);
    }
    refineFaces(*this, kSkinMaskNormalTemplate, faces, image, width, height, stride, work, [this](FacePatch &p) {
      KW_AIFactoryAPI_SkinSegment(factory, p.pixels.data(), p.side, p.side, p.stride());
      GetWholeFaceMask(p.pixels.data(), p.side, p.side, p.stride());
      priorAlpha(skinPriorImage, p);
    });
    PixelBuffer plane(pixelCount(width, height));
    for (size_t i = 0; i < plane.size(); ++i) plane[i] = work[i * 4];
    work.reset();
    f_QJ_ImgBase_ExpBlur_OneChannel(plane.data(), width, height, 8);
    resampleBlue(plane.data(), width, height, static_cast<size_t>(width), 1, mask, maskWidth, maskHeight, maskStride, 1);
    return faces.status;
  } catch (const std::bad_alloc &) {
    return ERR_OUT_OF_MEMORY;
  }
}

int ZorvAI::f_AIEffect_GetHairMask(unsigned char *image, int width, int height, int stride, unsigned char *mask,
                                   int maskWidth, int maskHeight, int maskStride) {
  if (const int st = maskGuard(*this, AIModelIndex_HairSegment, "f_AIEffect_GetHairMask", false)) return st;
  int channels = 0;
  if (const int st = checkMaskArgs(image, width, height, stride, mask, maskWidth, maskHeight, maskStride, channels))
    return st;
  try {
    PixelBuffer work = tightCopy(image, width, height, stride);
    const Faces faces = detectFaces(factory, work.data(), width, height);
    // No hair until a face patch finds some.
    for (size_t i = 0; i < work.size(); i += 4) {
      work[i] = work[i + 1] = work[i + 2] = 0;
      work[i + 3] = 255;
    }
    refineFaces(*this, kHairMaskTemplate, faces, image, width, height, stride, work, [this](FacePatch &p) {
      KW_AIFactoryAPI_HairSegment(factory, p.pixels.data(), p.side, p.side, p.stride());
    });
    writeMask(work.data(), width, height, mask, maskWidth, maskHeight, maskStride, channels);
    return faces.status;
  } catch (const std::bad_alloc &) {
    return ERR_OUT_OF_MEMORY;
  }
}

int ZorvAI::f_AIEffect_GetFaceInfo(unsigned char *image, int width, int height, int stride, int *faceBuffer) {
  // The detector reads rows of width * 4 bytes: a photo with another stride
  // is handed over as a tight copy.
  if (photoOk(image, width, height, stride) && stride != width * 4) {
    try {
      PixelBuffer tight = tightCopy(image, width, height, stride);
      return KW_AIFactoryAPI_GetFaceInfo(factory, tight.data(), width, height, width * 4, faceBuffer);
    } catch (const std::bad_alloc &) {
      return ERR_OUT_OF_MEMORY;
    }
  }
  return KW_AIFactoryAPI_GetFaceInfo(factory, image, width, height, stride, faceBuffer);
}
