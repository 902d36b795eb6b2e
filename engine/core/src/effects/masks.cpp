// Skin and hair masks: whole-photo segmentation, per-face refinement on
// aligned patches, hole filling, softening and resampling to the output.
#include "effects/masks.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
#include <vector>

#include "ZorvFactory.h"
#include "patch.h"
#include "zorv/parallel.h"
#include "effects/masks_simd.h"
#include "zorv_ai.h"
#include "zorv/guarded.h"

namespace zorvai::fx {

int PhotoFaces::count() const { return status == 0 ? std::clamp(buffer[0], 0, FaceInfoBuffer_MaxFaces) : 0; }

PhotoFaces FindFaces(void *factory, uint8_t *image, int width, int height, int stride) {
  PhotoFaces f;
  f.searched = true;
  if (stride == width * 4) {
    f.status = KW_AIFactoryAPI_GetFaceInfo(factory, image, width, height, width * 4, f.buffer.data());
    return f;
  }
  PixelBuffer tight = tightCopyLarge(image, width, height, stride);
  f.status = KW_AIFactoryAPI_GetFaceInfo(factory, tight.data(), width, height, width * 4, f.buffer.data());
  return f;
}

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
      row[static_cast<size_t>(x) * 4 + 3] =
          prow[static_cast<size_t>(std::min(x * kPriorSide / p.side, kPriorSide - 1)) * 4];
  }
}

// Sample positions of one axis of the mask resampling: output position i
// reads source cells idx[i], idx[i] + 1 with the 11-bit weight frac[i] on
// the second, the position i * n / out clamped to the last full 2 x 2 cell.
struct ResampleAxis {
  std::vector<int> idx, frac;
  ResampleAxis(int out, int n) : idx(static_cast<size_t>(out)), frac(static_cast<size_t>(out)) {
    for (int i = 0; i < out; ++i) {
      const float s = std::clamp(static_cast<float>(i) * static_cast<float>(n) / static_cast<float>(out), 0.0f,
                                 static_cast<float>(n - 2));
      idx[static_cast<size_t>(i)] = static_cast<int>(s);
      frac[static_cast<size_t>(i)] = static_cast<int>((s - static_cast<float>(idx[static_cast<size_t>(i)])) * 2048.0f);
    }
  }
  // True when every position reads its own cell unweighted, but the last,
  // which reads the one before it (the resampling at the source's own size).
  bool repeatsLast() const {
    const int n = static_cast<int>(idx.size());
    for (int i = 0; i < n; ++i)
      if (idx[static_cast<size_t>(i)] != std::min(i, n - 2) || frac[static_cast<size_t>(i)] != 0) return false;
    return true;
  }
};

// Blue bytes of src (width x height, `step` bytes a pixel, rows srcStride
// apart) resampled bilinearly to the output: sample positions
// (x * width / maskWidth, y * height / maskHeight) clamped to the last full
// 2 x 2 cell, 11-bit weights. 1 channel: one byte a pixel; 4: B, G and R of
// a BGRA pixel, alpha kept. Rows at the output's own stride.
void resampleBlue(const uint8_t *src, int width, int height, size_t srcStride, int step, uint8_t *mask, int maskWidth,
                  int maskHeight, int maskStride, int channels) {
  const ResampleAxis cols(maskWidth, width), rows(maskHeight, height);
  const size_t st = static_cast<size_t>(step);
  // 1 channel: one byte a pixel; 4: B, G and R of a BGRA pixel.
  auto put = [channels](uint8_t *out, int x, uint8_t v) {
    if (channels == 1) {
      out[x] = v;
    } else {
      uint8_t *px = out + static_cast<size_t>(x) * 4;
      px[0] = px[1] = px[2] = v;
    }
  };
  zorv::parallelBands(maskHeight, static_cast<long long>(maskWidth) * maskHeight, [&](int y0, int y1) {
    for (int y = y0; y < y1; ++y) {
      const int64_t fy = rows.frac[static_cast<size_t>(y)];
      const uint8_t *top = src + static_cast<size_t>(rows.idx[static_cast<size_t>(y)]) * srcStride;
      const uint8_t *bottom = top + srcStride;
      uint8_t *out = mask + static_cast<size_t>(y) * static_cast<size_t>(maskStride);
      for (int x = 0; x < maskWidth; ++x) {
        const size_t o = static_cast<size_t>(cols.idx[static_cast<size_t>(x)]) * st;
        const int fx = cols.frac[static_cast<size_t>(x)];
        const int64_t upper = top[o] * (2048 - fx) + top[o + st] * fx;
        // Without a vertical weight the 22-bit product is upper * 2048.
        if (fy == 0) {
          put(out, x, clampByte(static_cast<int>(upper >> 11)));
          continue;
        }
        const int64_t lower = bottom[o] * (2048 - fx) + bottom[o + st] * fx;
        put(out, x, clampByte(static_cast<int>((upper * (2048 - fy) + lower * fy) >> 22)));
      }
    }
  });
}

// The blue bytes of a BGRA buffer with tight rows into a plane whose rows lie
// planeStride apart.
void blueToPlane(const uint8_t *work, int width, int height, uint8_t *plane, size_t planeStride) {
  const auto blueRow = MaskKernels::chosen().blueRow;
  zorv::parallelBands(height, static_cast<long long>(width) * height, [=](int y0, int y1) {
    for (int y = y0; y < y1; ++y)
      blueRow(work + static_cast<size_t>(y) * static_cast<size_t>(width) * 4,
              plane + static_cast<size_t>(y) * planeStride, width);
  });
}

// The output of the skin and hair masks from the mask plane (tight rows):
// at the photo's size its bytes as they are, otherwise resampled.
void writeMask(const uint8_t *plane, int width, int height, uint8_t *mask, int maskWidth, int maskHeight,
               int maskStride, int channels) {
  if (maskWidth != width || maskHeight != height) {
    resampleBlue(plane, width, height, static_cast<size_t>(width), 1, mask, maskWidth, maskHeight, maskStride,
                 channels);
    return;
  }
  zorv::parallelBands(height, static_cast<long long>(width) * height, [&](int y0, int y1) {
    for (int y = y0; y < y1; ++y) {
      const uint8_t *src = plane + static_cast<size_t>(y) * static_cast<size_t>(width);
      uint8_t *out = mask + static_cast<size_t>(y) * static_cast<size_t>(maskStride);
      if (channels == 1) {
        std::memcpy(out, src, static_cast<size_t>(width));
        continue;
      }
      for (int x = 0; x < width; ++x) {
        uint8_t *px = out + static_cast<size_t>(x) * 4;
        px[0] = px[1] = px[2] = src[x];
      }
    }
  });
}

// 0 when the photo and a skin or hair mask output are usable, with the
// output's channel count (1 or 4) in channels; ERR_INVALID_PARAM otherwise.
int checkMaskArgs(const uint8_t *image, int width, int height, int stride, const uint8_t *mask, int maskWidth,
                  int maskHeight, int maskStride, int &channels) {
  if (!zorvai::SampledPhoto(image, width, height, stride) || !outputOk(mask, maskWidth, maskHeight, maskStride))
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

// The aligned patch of every detected face, run through `network`; a face
// whose landmarks give no map keeps an empty patch (side 0). Each patch reads
// only the photo, so the faces run side by side.
template <class Network>
std::vector<FacePatch> facePatches(ZorvAI &engine, const FaceTemplate &tpl, const PhotoFaces &faces,
                                   unsigned char *image, int width, int height, int stride, Network network) {
  std::vector<FacePatch> patches(static_cast<size_t>(faces.count()));
  zorv::parallelTasks(faces.count(), [&](int k) {
    FacePatch &p = patches[static_cast<size_t>(k)];
    if (makeFacePatch(engine, tpl, faces.record(k), image, width, height, stride, p)) network(p);
  });
  return patches;
}

// Writes the patches' blue bytes back into the mask plane (rows planeStride
// apart) weighted by their alpha, face after face in the search's order (the
// later face wins where patches overlap), each freed once written.
void writeFaces(std::vector<FacePatch> &patches, uint8_t *plane, int width, int height, size_t planeStride) {
  for (FacePatch &p : patches) {
    if (p.side == 0) continue;
    PatchBlueWriteBack(plane, width, height, planeStride, p.pixels.data(), p.side, p.imageToPatch, p.patchToImage);
    p.pixels = std::vector<uint8_t>();
  }
}

// Runs the work that needs the whole photo and the faces' work side by side
// when the photo is large enough for that to pay and there are threads to
// share (the whole photo's on the calling thread, whose scratch pool serves
// its copies); otherwise first the search, then the whole photo, then the faces.
template <class Search, class Whole, class Faces>
void wholeBesideFaces(int width, int height, Search &&search, Whole &&whole, Faces &&faces) {
  constexpr long long kSplitPixels = 1 << 20;
  if (zorv::threadCount() < 2 || static_cast<long long>(width) * height < kSplitPixels) {
    search();
    whole();
    faces();
    return;
  }
  zorv::parallelTasks(2, [&](int task) {
    if (task == 0) {
      whole();
    } else {
      search();
      faces();
    }
  });
}

// The faces a mask step refines: those given when already searched,
// otherwise the step's own search, kept in `given` when there is one.
struct StepFaces {
  PhotoFaces own;
  PhotoFaces *faces;
  explicit StepFaces(PhotoFaces *given) : faces(given ? given : &own) {}
  bool needsSearch() const { return !faces->searched; }
};

}  // namespace

namespace {

// The photo rectangle a side x side patch can cover: the bounding box of the
// mapped patch corners, truncated and clamped to the photo, inclusive.
struct CoveredRect {
  int x0, y0, x1, y1;
  CoveredRect(const float *patchToImage, int width, int height, int side)
      : x0(width - 1), y0(height - 1), x1(0), y1(0) {
    const float s = static_cast<float>(side);
    const float corners[4][2] = {{0.0f, 0.0f}, {s, 0.0f}, {0.0f, s}, {s, s}};
    for (const auto &c : corners) {
      float x, y;
      zorvai::MapPoint(patchToImage, c[0], c[1], &x, &y);
      const int xi = zorvai::ClampTruncate(x, width - 1), yi = zorvai::ClampTruncate(y, height - 1);
      x0 = std::min(x0, xi);
      x1 = std::max(x1, xi);
      y0 = std::min(y0, yi);
      y1 = std::max(y1, yi);
    }
  }
};

// One photo pixel of the write-back: the patch's 11-bit bilinear alpha a at
// (px, py) decides (none below 1, 255 above 254), its weight a * 128 / 255
// mixes the patch's blue into the plane byte.
inline void blendBlue(uint8_t &o, const uint8_t *patch, size_t patchStride, float px, float py) {
  const zorvai::BilinearCell cell = zorvai::CellAt(px, py);
  const uint8_t *src = zorvai::CellPixel(patch, patchStride, cell);
  int a = zorvai::BilinearChannel(src, patchStride, cell, 3);
  if (a > 254) a = 255;
  if (a < 1) return;
  o = static_cast<uint8_t>(Tables::mix(zorvai::BilinearChannel(src, patchStride, cell, 0), o, a * 128 / 255));
}

// a * 128 / 255 for a byte a, without the division.
constexpr int weightOfAlpha(int a) { return (a * 32897) >> 16; }
constexpr bool weightOfAlphaExact() {
  for (int a = 0; a < 256; ++a)
    if (weightOfAlpha(a) != a * 128 / 255) return false;
  return true;
}
static_assert(weightOfAlphaExact());

bool writeBackUsable(const uint8_t *plane, int width, int height, const uint8_t *patch, int side,
                     const float *imageToPatch, const float *patchToImage) {
  return plane != nullptr && patch != nullptr && side >= 2 && width >= 1 && height >= 1 && imageToPatch != nullptr &&
         patchToImage != nullptr;
}

// In [a, b], the positions where a monotone predicate holds (a prefix or a
// suffix of the range) narrow [lo, hi]; none leaves lo > hi.
template <class Pred>
void narrowToMonotone(int a, int b, Pred pred, int &lo, int &hi) {
  const bool first = pred(a), last = pred(b);
  if (first && last) return;
  if (!first && !last) {
    lo = b + 1;
    hi = a - 1;
    return;
  }
  int t = first ? a : b, f = first ? b : a;  // pred(t) holds, pred(f) does not
  while (std::abs(t - f) > 1) {
    const int m = t + (f - t) / 2;
    (pred(m) ? t : f) = m;
  }
  if (first)
    hi = std::min(hi, t);
  else
    lo = std::max(lo, t);
}

}  // namespace

void PatchBlueWriteBackReference(uint8_t *plane, int width, int height, size_t planeStride, const uint8_t *patch,
                                 int side, const float *imageToPatch, const float *patchToImage) {
  if (!writeBackUsable(plane, width, height, patch, side, imageToPatch, patchToImage)) return;
  const CoveredRect r(patchToImage, width, height, side);
  const float maxXY = static_cast<float>(side - 2);
  const size_t pStride = static_cast<size_t>(side) * 4;
  for (int y = r.y0; y <= r.y1; ++y)
    for (int x = r.x0; x <= r.x1; ++x) {
      float px, py;
      zorvai::MapPoint(imageToPatch, static_cast<float>(x), static_cast<float>(y), &px, &py);
      if (px >= 0.0f && px <= maxXY && py >= 0.0f && py <= maxXY)
        blendBlue(plane[static_cast<size_t>(y) * planeStride + static_cast<size_t>(x)], patch, pStride, px, py);
    }
}

void PatchBlueWriteBack(uint8_t *plane, int width, int height, size_t planeStride, const uint8_t *patch, int side,
                        const float *imageToPatch, const float *patchToImage) {
  if (!writeBackUsable(plane, width, height, patch, side, imageToPatch, patchToImage)) return;
  for (int i = 0; i < 6; ++i)
    if (!std::isfinite(imageToPatch[i]) || !std::isfinite(patchToImage[i]))
      return PatchBlueWriteBackReference(plane, width, height, planeStride, patch, side, imageToPatch, patchToImage);
  // Where the patch alpha is 0 nothing changes. A bilinear cell reads the
  // alpha of its own pixel and the next ones, so only positions whose cell
  // touches the box of non-zero alpha need a look.
  const size_t pStride = static_cast<size_t>(side) * 4;
  int bx0 = side, bx1 = -1, by0 = side, by1 = -1;
  for (int y = 0; y < side; ++y) {
    const uint8_t *row = patch + static_cast<size_t>(y) * pStride;
    for (int x = 0; x < side; ++x)
      if (row[static_cast<size_t>(x) * 4 + 3] != 0) {
        bx0 = std::min(bx0, x), bx1 = std::max(bx1, x);
        by0 = std::min(by0, y), by1 = std::max(by1, y);
      }
  }
  if (bx1 < 0) return;
  // A position counts when it is where a bilinear sample is defined
  // (0 .. side - 2) and its cell's top-left pixel lies from one before the
  // box to the box's last: lower <= p, p <= maxXY and p < box end + 1.
  const float maxXY = static_cast<float>(side - 2);
  const float loX = static_cast<float>(std::max(0, bx0 - 1)), hiX = static_cast<float>(bx1 + 1);
  const float loY = static_cast<float>(std::max(0, by0 - 1)), hiY = static_cast<float>(by1 + 1);
  const CoveredRect r(patchToImage, width, height, side);
  if (r.x1 < r.x0 || r.y1 < r.y0) return;
  // The vector form addresses the patch with 32-bit offsets.
  const bool fits = static_cast<int64_t>(side) * side * 4 <= static_cast<int64_t>(INT32_MAX);
  const auto blendRow = MaskKernels::chosen().blendBlueRow;
  const int rows = r.y1 - r.y0 + 1;
  zorv::parallelBands(rows, static_cast<long long>(r.x1 - r.x0 + 1) * rows, [&](int b0, int b1) {
    for (int y = r.y0 + b0; y < r.y0 + b1; ++y) {
      const float fy = static_cast<float>(y);
      // Each patch coordinate is the rounded affine map of x, so it never
      // turns back along a row: every bound holds on a prefix or a suffix of
      // the row, and the positions that count form one run.
      auto px = [&](int x) {
        float u, v;
        zorvai::MapPoint(imageToPatch, static_cast<float>(x), fy, &u, &v);
        return u;
      };
      auto py = [&](int x) {
        float u, v;
        zorvai::MapPoint(imageToPatch, static_cast<float>(x), fy, &u, &v);
        return v;
      };
      int lo = r.x0, hi = r.x1;
      narrowToMonotone(
          r.x0, r.x1, [&](int x) { return px(x) >= loX; }, lo, hi);
      narrowToMonotone(
          r.x0, r.x1,
          [&](int x) {
            const float v = px(x);
            return v <= maxXY && v < hiX;
          },
          lo, hi);
      narrowToMonotone(
          r.x0, r.x1, [&](int x) { return py(x) >= loY; }, lo, hi);
      narrowToMonotone(
          r.x0, r.x1,
          [&](int x) {
            const float v = py(x);
            return v <= maxXY && v < hiY;
          },
          lo, hi);
      uint8_t *row = plane + static_cast<size_t>(y) * planeStride;
      int x = lo;
      if (fits) x += blendRow(row, lo, hi, fy, patch, pStride, imageToPatch);
      for (; x <= hi; ++x) {
        float u, v;
        zorvai::MapPoint(imageToPatch, static_cast<float>(x), fy, &u, &v);
        blendBlue(row[x], patch, pStride, u, v);
      }
    }
  });
}

}  // namespace zorvai::fx

using namespace zorvai::fx;

void ZorvAI::FloodFills(unsigned char *, int width, int height, int stride, unsigned char *plane, int seedX, int seedY,
                        int value) {
  if (plane == nullptr || seedX < 0 || seedX >= width || seedY < 0 || seedY >= height) return;
  auto at = [&](int x, int y) -> uint8_t & {
    return plane[static_cast<size_t>(y) * static_cast<size_t>(stride) + static_cast<size_t>(x)];
  };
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
      plane[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)] =
          px[0] + px[1] + px[2] >= 384 ? 255 : 0;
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
  zorv::throwIfBlurOutOfMemory(f_QJ_ImgBase_ExpBlur_FourChannel(patch, width, height, stride, 4));
}

namespace {

// The mask plane of a skin or hair mask: the grey output itself when it has
// the photo's size, else a buffer with tight rows that writeMask turns into
// the output.
struct MaskPlane {
  std::optional<PixelBuffer> own;
  uint8_t *data;
  size_t stride;
  bool direct;
  MaskPlane(int width, int height, uint8_t *mask, int maskWidth, int maskHeight, int maskStride, int channels)
      : direct(channels == 1 && maskWidth == width && maskHeight == height) {
    if (!direct) own.emplace(pixelCount(width, height));
    data = direct ? mask : own->data();
    stride = direct ? static_cast<size_t>(maskStride) : static_cast<size_t>(width);
  }
  void output(int width, int height, uint8_t *mask, int maskWidth, int maskHeight, int maskStride, int channels) {
    if (!direct) writeMask(data, width, height, mask, maskWidth, maskHeight, maskStride, channels);
  }
};

}  // namespace

int ZorvAI::f_AIEffect_GetSkinMask(unsigned char *image, int width, int height, int stride, unsigned char *mask,
                                   int maskWidth, int maskHeight, int maskStride) {
  return f_AIEffect_GetSkinMask(image, width, height, stride, mask, maskWidth, maskHeight, maskStride, nullptr);
}

int ZorvAI::f_AIEffect_GetSkinMask(unsigned char *image, int width, int height, int stride, unsigned char *mask,
                                   int maskWidth, int maskHeight, int maskStride, PhotoFaces *found,
                                   const std::function<void()> &beside) {
  if (const int st = maskGuard(*this, AIModelIndex_SkinSegment, "f_AIEffect_GetSkinMask", true)) return st;
  int channels = 0;
  if (const int st = checkMaskArgs(image, width, height, stride, mask, maskWidth, maskHeight, maskStride, channels))
    return st;
  return zorv::guarded([&] {
    StepFaces step(found);
    MaskPlane plane(width, height, mask, maskWidth, maskHeight, maskStride, channels);
    int segmented = 0;
    std::vector<FacePatch> patches;
    wholeBesideFaces(
        width, height,
        [&] {
          if (step.needsSearch()) *step.faces = FindFaces(factory, image, width, height, stride);
        },
        [&] {
          {
            PixelBuffer work = tightCopyLarge(image, width, height, stride);
            segmented =
                zorv::throwIfOutOfMemory(KW_AIFactoryAPI_SkinSegment(factory, work.data(), width, height, width * 4));
            // Only the blue bytes of the segmentation make the mask.
            if (segmented == 0) blueToPlane(work.data(), width, height, plane.data, plane.stride);
          }
          // The caller's work, once the copy's memory is free again.
          if (beside) beside();
        },
        [&] {
          patches =
              facePatches(*this, kSkinMaskTemplate, *step.faces, image, width, height, stride, [this](FacePatch &p) {
                zorv::throwIfOutOfMemory(
                    KW_AIFactoryAPI_SkinSegment(factory, p.pixels.data(), p.side, p.side, p.stride()));
                priorAlpha(skinPriorImage, p);
              });
        });
    if (segmented != 0) {
      std::printf("KW_AIFactoryAPI_SkinSegment failed!\n");
      return ERR_INVALID_PARAM;
    }
    writeFaces(patches, plane.data, width, height, plane.stride);
    plane.output(width, height, mask, maskWidth, maskHeight, maskStride, channels);
    return step.faces->status;
  });
}

int ZorvAI::f_AIEffect_GetSkinMaskNormal(unsigned char *image, int width, int height, int stride,
                                         unsigned char *inputMask, unsigned char *mask, int maskWidth, int maskHeight,
                                         int maskStride) {
  return f_AIEffect_GetSkinMaskNormal(image, width, height, stride, inputMask, mask, maskWidth, maskHeight, maskStride,
                                      nullptr);
}

int ZorvAI::f_AIEffect_GetSkinMaskNormal(unsigned char *image, int width, int height, int stride,
                                         unsigned char *inputMask, unsigned char *mask, int maskWidth, int maskHeight,
                                         int maskStride, const PhotoFaces *found) {
  if (const int st = maskGuard(*this, AIModelIndex_SkinSegment, "f_AIEffect_GetSkinMaskNormal", true)) return st;
  if (!zorvai::SampledPhoto(image, width, height, stride) || !outputOk(mask, maskWidth, maskHeight, maskStride))
    return ERR_INVALID_PARAM;
  if (maskStride != maskWidth) {
    std::printf("The skinMask must be gray channel, please check it!\n");
    return ERR_INVALID_PARAM;
  }
  return zorv::guarded([&] {
    // The blurred plane is resampled to the output; at the photo's own size
    // that keeps every byte but repeats the last row and column, so the plane
    // is then the output itself.
    const bool direct = maskWidth == width && maskHeight == height && ResampleAxis(maskWidth, width).repeatsLast() &&
                        ResampleAxis(maskHeight, height).repeatsLast();
    std::optional<PixelBuffer> own;
    if (!direct) own.emplace(pixelCount(width, height));
    uint8_t *plane = direct ? mask : own->data();
    std::optional<PhotoFaces> searched;
    const PhotoFaces *faces = found;
    std::vector<FacePatch> patches;
    wholeBesideFaces(
        width, height,
        [&] {
          if (!faces) faces = &searched.emplace(FindFaces(factory, image, width, height, stride));
        },
        [&] {
          if (inputMask != nullptr) {
            std::memmove(plane, inputMask, pixelCount(width, height));
            return;
          }
          PixelBuffer work = tightCopyLarge(image, width, height, stride);
          zorv::throwIfOutOfMemory(KW_AIFactoryAPI_SkinSegment(factory, work.data(), width, height, width * 4));
          blueToPlane(work.data(), width, height, plane, static_cast<size_t>(width));
        },
        [&] {
          patches =
              facePatches(*this, kSkinMaskNormalTemplate, *faces, image, width, height, stride, [this](FacePatch &p) {
                zorv::throwIfOutOfMemory(
                    KW_AIFactoryAPI_SkinSegment(factory, p.pixels.data(), p.side, p.side, p.stride()));
                GetWholeFaceMask(p.pixels.data(), p.side, p.side, p.stride());
                priorAlpha(skinPriorImage, p);
              });
        });
    writeFaces(patches, plane, width, height, static_cast<size_t>(width));
    zorv::throwIfBlurOutOfMemory(f_QJ_ImgBase_ExpBlur_OneChannel(plane, width, height, 8));
    if (!direct) {
      resampleBlue(plane, width, height, static_cast<size_t>(width), 1, mask, maskWidth, maskHeight, maskStride, 1);
      return faces->status;
    }
    const size_t w = static_cast<size_t>(width);
    for (int y = 0; y + 1 < height; ++y) {
      uint8_t *row = mask + static_cast<size_t>(y) * w;
      row[w - 1] = row[w - 2];
    }
    std::memcpy(mask + static_cast<size_t>(height - 1) * w, mask + static_cast<size_t>(height - 2) * w, w);
    return faces->status;
  });
}

int ZorvAI::f_AIEffect_GetHairMask(unsigned char *image, int width, int height, int stride, unsigned char *mask,
                                   int maskWidth, int maskHeight, int maskStride) {
  if (const int st = maskGuard(*this, AIModelIndex_HairSegment, "f_AIEffect_GetHairMask", false)) return st;
  int channels = 0;
  if (const int st = checkMaskArgs(image, width, height, stride, mask, maskWidth, maskHeight, maskStride, channels))
    return st;
  return zorv::guarded([&] {
    const PhotoFaces faces = FindFaces(factory, image, width, height, stride);
    // No hair until a face patch finds some.
    MaskPlane plane(width, height, mask, maskWidth, maskHeight, maskStride, channels);
    for (int y = 0; y < height; ++y)
      std::memset(plane.data + static_cast<size_t>(y) * plane.stride, 0, static_cast<size_t>(width));
    std::vector<FacePatch> patches =
        facePatches(*this, kHairMaskTemplate, faces, image, width, height, stride, [this](FacePatch &p) {
          zorv::throwIfOutOfMemory(KW_AIFactoryAPI_HairSegment(factory, p.pixels.data(), p.side, p.side, p.stride()));
        });
    writeFaces(patches, plane.data, width, height, plane.stride);
    plane.output(width, height, mask, maskWidth, maskHeight, maskStride, channels);
    return faces.status;
  });
}

int ZorvAI::f_AIEffect_GetFaceInfo(unsigned char *image, int width, int height, int stride, int *faceBuffer) {
  if (factory == nullptr) return 0;  // no detector: nothing found, nothing written
  // The detector reads rows of width * 4 bytes: a photo whose rows are
  // shorter is refused, one with longer rows is handed over as a tight copy.
  if (!zorvai::UsablePhoto(image, width, height, stride)) return ERR_INVALID_PARAM;
  if (stride == width * 4) return KW_AIFactoryAPI_GetFaceInfo(factory, image, width, height, stride, faceBuffer);
  return zorv::guarded([&] {
    PixelBuffer tight = tightCopyLarge(image, width, height, stride);
    return KW_AIFactoryAPI_GetFaceInfo(factory, tight.data(), width, height, width * 4, faceBuffer);
  });
}
