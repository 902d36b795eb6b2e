// Skin and hair masks: whole-photo segmentation, per-face refinement on
// aligned patches, hole filling, softening and resampling to the output.
#include "effects/masks.h"

#include <algorithm>
#include <cstdio>
#include <new>
#include <vector>

#include "ZorvFactory.h"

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

struct FacePatch;
void samplePatch(const MaskContext &c, const uint8_t *image, int width, int height, int stride, FacePatch &p);
void writeBackPatch(const MaskContext &c, uint8_t *work, int width, int height, FacePatch &p);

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
bool makeFacePatch(const MaskContext &c, const FaceTemplate &tpl, const int *record, const uint8_t *image, int width,
                   int height, int stride, FacePatch &p) {
  float landmarks[10];
  for (int i = 0; i < 5; ++i) {
    landmarks[2 * i] = static_cast<float>(record[2 * kAlignLandmarks[i]]);
    landmarks[2 * i + 1] = static_cast<float>(record[2 * kAlignLandmarks[i] + 1]);
  }
  if (f_QJ_ImgBase_ComputeImageNPointsAffineMatrix(tpl.points, landmarks, 5, p.imageToPatch, p.patchToImage) != 0)
    return false;
  p.side = tpl.side;
  p.pixels.assign(static_cast<size_t>(tpl.side) * static_cast<size_t>(tpl.side) * 4, 255);
  samplePatch(c, image, width, height, stride, p);
  return true;
}

// Bilinear sample (11-bit weights) of channel ch at (x, y), 0 <= x <= w - 2,
// 0 <= y <= h - 2.
inline int bilinear(const uint8_t *img, size_t stride, float x, float y, int ch) {
  const int x0 = static_cast<int>(x), y0 = static_cast<int>(y);
  const int fx = static_cast<int>((x - static_cast<float>(x0)) * 2048.0f), fy = static_cast<int>((y - static_cast<float>(y0)) * 2048.0f);
  const uint8_t *t = img + static_cast<size_t>(y0) * stride + static_cast<size_t>(x0) * 4 + static_cast<size_t>(ch);
  const uint8_t *b = t + stride;
  const int64_t v = (static_cast<int64_t>(t[0] * (2048 - fx) + t[4] * fx) * (2048 - fy) + static_cast<int64_t>(b[0] * (2048 - fx) + b[4] * fx) * fy) >> 22;
  return v > 255 ? 255 : static_cast<int>(v);
}

void samplePatch(const MaskContext &, const uint8_t *image, int width, int height, int stride, FacePatch &p) {
  const float *m = p.patchToImage;
  for (int py = 0; py < p.side; ++py)
    for (int px = 0; px < p.side; ++px) {
      const float x = m[0] * static_cast<float>(px) + m[1] * static_cast<float>(py) + m[2];
      const float y = m[3] * static_cast<float>(px) + m[4] * static_cast<float>(py) + m[5];
      uint8_t *d = p.pixels.data() + (static_cast<size_t>(py) * static_cast<size_t>(p.side) + static_cast<size_t>(px)) * 4;
      if (x >= 0 && x <= static_cast<float>(width - 2) && y >= 0 && y <= static_cast<float>(height - 2)) {
        for (int ch = 0; ch < 3; ++ch) d[ch] = static_cast<uint8_t>(bilinear(image, static_cast<size_t>(stride), x, y, ch));
      } else {
        const int cx = std::clamp(static_cast<int>(std::clamp(x, -1.0f, static_cast<float>(width))), 0, width - 1);
        const int cy = std::clamp(static_cast<int>(std::clamp(y, -1.0f, static_cast<float>(height))), 0, height - 1);
        const uint8_t *s = image + static_cast<size_t>(cy) * static_cast<size_t>(stride) + static_cast<size_t>(cx) * 4;
        d[0] = s[0]; d[1] = s[1]; d[2] = s[2];
      }
      d[3] = 255;
    }
}

void writeBackPatch(const MaskContext &c, uint8_t *work, int width, int height, FacePatch &p) {
  const float *m = p.patchToImage;
  const float cx[4] = {0, static_cast<float>(p.side), 0, static_cast<float>(p.side)};
  const float cy[4] = {0, 0, static_cast<float>(p.side), static_cast<float>(p.side)};
  int x0 = width, x1 = 0, y0 = height, y1 = 0;
  for (int i = 0; i < 4; ++i) {
    const int x = static_cast<int>(std::clamp(m[0] * cx[i] + m[1] * cy[i] + m[2], 0.0f, static_cast<float>(width - 1)));
    const int y = static_cast<int>(std::clamp(m[3] * cx[i] + m[4] * cy[i] + m[5], 0.0f, static_cast<float>(height - 1)));
    x0 = std::min(x0, x); x1 = std::max(x1, x); y0 = std::min(y0, y); y1 = std::max(y1, y);
  }
  const float *a = p.imageToPatch;
  const size_t ps = static_cast<size_t>(p.stride());
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) {
      const float px = a[0] * static_cast<float>(x) + a[1] * static_cast<float>(y) + a[2];
      const float py = a[3] * static_cast<float>(x) + a[4] * static_cast<float>(y) + a[5];
      if (!(px >= 0 && px <= static_cast<float>(p.side - 2) && py >= 0 && py <= static_cast<float>(p.side - 2))) continue;
      int al = bilinear(p.pixels.data(), ps, px, py, 3);
      if (al > 254) al = 255;
      if (al < 1) continue;
      const int w = al * 128 / 255;
      uint8_t *o = work + (static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) * 4;
      for (int ch = 0; ch < 3; ++ch) o[ch] = static_cast<uint8_t>(c.tables.mix(bilinear(p.pixels.data(), ps, px, py, ch), o[ch], w));
    }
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

}  // namespace

void FloodFill(int width, int height, int stride, uint8_t *plane, int seedX, int seedY, int value) {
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

void FillHoles(uint8_t *image, int width, int height, int stride, bool flag) {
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
      FloodFill(width, height, width, plane.data(), x, y, 127);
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

void WholeFaceMask(uint8_t *patch, int width, int height, int stride) {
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

int SkinMask(const MaskContext &c, const uint8_t *image, int width, int height, int stride, uint8_t *mask,
             int maskWidth, int maskHeight, int maskStride) {
  int channels = 0;
  if (c.skinPrior == nullptr) return ERR_INVALID_PARAM;
  if (const int st = checkMaskArgs(image, width, height, stride, mask, maskWidth, maskHeight, maskStride, channels))
    return st;
  try {
    std::vector<uint8_t> work = tightCopy(image, width, height, stride);
    const Faces faces = detectFaces(c.factory, work.data(), width, height);
    if (KW_AIFactoryAPI_SkinSegment(c.factory, work.data(), width, height, width * 4) != 0) {
      std::printf("KW_AIFactoryAPI_SkinSegment failed!\n");
      return ERR_INVALID_PARAM;
    }
    for (int k = 0; k < faces.count(); ++k) {
      FacePatch p;
      if (!makeFacePatch(c, kSkinMaskTemplate, faces.record(k), image, width, height, stride, p)) continue;
      KW_AIFactoryAPI_SkinSegment(c.factory, p.pixels.data(), p.side, p.side, p.stride());
      priorAlpha(c.skinPrior, p);
      writeBackPatch(c, work.data(), width, height, p);
    }
    writeMask(work.data(), width, height, mask, maskWidth, maskHeight, maskStride, channels);
    return faces.status;
  } catch (const std::bad_alloc &) {
    return ERR_OUT_OF_MEMORY;
  }
}

int SkinMaskNormal(const MaskContext &c, const uint8_t *image, int width, int height, int stride,
                   const uint8_t *inputMask, uint8_t *mask, int maskWidth, int maskHeight, int maskStride) {
  if (!photoOk(image, width, height, stride) || !outputOk(mask, maskWidth, maskHeight, maskStride) ||
      c.skinPrior == nullptr)
    return ERR_INVALID_PARAM;
  if (maskStride != maskWidth) {
    std::printf("The skinMask must be gray channel, please check it!\n");
    return ERR_INVALID_PARAM;
  }
  try {
    std::vector<uint8_t> work = tightCopy(image, width, height, stride);
    const Faces faces = detectFaces(c.factory, work.data(), width, height);
    if (inputMask != nullptr) {
      const size_t n = pixelCount(width, height);
      for (size_t i = 0; i < n; ++i) work[i * 4] = work[i * 4 + 1] = work[i * 4 + 2] = inputMask[i];
    } else {
      KW_AIFactoryAPI_SkinSegment(c.factory, work.data(), width, height, width * 4);
    }
    for (int k = 0; k < faces.count(); ++k) {
      FacePatch p;
      if (!makeFacePatch(c, kSkinMaskNormalTemplate, faces.record(k), image, width, height, stride, p)) continue;
      KW_AIFactoryAPI_SkinSegment(c.factory, p.pixels.data(), p.side, p.side, p.stride());
      WholeFaceMask(p.pixels.data(), p.side, p.side, p.stride());
      priorAlpha(c.skinPrior, p);
      writeBackPatch(c, work.data(), width, height, p);
    }
    std::vector<uint8_t> plane(pixelCount(width, height));
    for (size_t i = 0; i < plane.size(); ++i) plane[i] = work[i * 4];
    work = std::vector<uint8_t>();
    f_QJ_ImgBase_ExpBlur_OneChannel(plane.data(), width, height, 8);
    resampleBlue(plane.data(), width, height, static_cast<size_t>(width), 1, mask, maskWidth, maskHeight, maskStride, 1);
    return faces.status;
  } catch (const std::bad_alloc &) {
    return ERR_OUT_OF_MEMORY;
  }
}

int HairMask(const MaskContext &c, const uint8_t *image, int width, int height, int stride, uint8_t *mask,
             int maskWidth, int maskHeight, int maskStride) {
  int channels = 0;
  if (const int st = checkMaskArgs(image, width, height, stride, mask, maskWidth, maskHeight, maskStride, channels))
    return st;
  try {
    std::vector<uint8_t> work = tightCopy(image, width, height, stride);
    const Faces faces = detectFaces(c.factory, work.data(), width, height);
    // No hair until a face patch finds some.
    for (size_t i = 0; i < work.size(); i += 4) {
      work[i] = work[i + 1] = work[i + 2] = 0;
      work[i + 3] = 255;
    }
    for (int k = 0; k < faces.count(); ++k) {
      FacePatch p;
      if (!makeFacePatch(c, kHairMaskTemplate, faces.record(k), image, width, height, stride, p)) continue;
      KW_AIFactoryAPI_HairSegment(c.factory, p.pixels.data(), p.side, p.side, p.stride());
      writeBackPatch(c, work.data(), width, height, p);
    }
    writeMask(work.data(), width, height, mask, maskWidth, maskHeight, maskStride, channels);
    return faces.status;
  } catch (const std::bad_alloc &) {
    return ERR_OUT_OF_MEMORY;
  }
}

}  // namespace zorvai::fx
