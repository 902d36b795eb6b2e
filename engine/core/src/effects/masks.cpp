// Skin and hair masks: whole-photo segmentation, per-face refinement on
// aligned patches, hole filling, softening and resampling to the output.
#include "effects/masks.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <immintrin.h>
#include <new>
#include <vector>

#include "ZorvFactory.h"
#include "image_file.h"
#include "patch.h"
#include "zorv/parallel.h"
#include "zorv/simd_level.h"
#include "zorv_ai.h"
#include "zorv/guarded.h"

namespace zorvai::fx {

int PhotoFaces::count() const { return status == 0 ? std::clamp(buffer[0], 0, FaceInfoBuffer_MaxFaces) : 0; }

PhotoFaces FindFaces(void *factory, uint8_t *image, int width, int height, int stride) {
  PhotoFaces f;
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
      row[static_cast<size_t>(x) * 4 + 3] = prow[static_cast<size_t>(std::min(x * kPriorSide / p.side, kPriorSide - 1)) * 4];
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

// The blue bytes of n BGRA pixels.
ZORV_VECTOR_BODY void blueRowBody(const uint8_t *__restrict src, uint8_t *__restrict out,
                                                                int n) {
  for (int x = 0; x < n; ++x) out[x] = src[static_cast<size_t>(x) * 4];
}
ZORV_AVX2_OR_BASE(void, blueRow, (const uint8_t *__restrict src, uint8_t *__restrict out, int n), (src, out, n))

// The blue bytes of a BGRA buffer with tight rows into a plane whose rows lie
// planeStride apart.
void blueToPlane(const uint8_t *work, int width, int height, uint8_t *plane, size_t planeStride) {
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
// patch's blue bytes back into the mask plane (rows planeStride apart)
// weighted by the patch alpha, face after face.
template <class Network>
void refineFaces(ZorvAI &engine, const FaceTemplate &tpl, const PhotoFaces &faces, unsigned char *image, int width,
                 int height, int stride, uint8_t *plane, size_t planeStride, Network network) {
  for (int k = 0; k < faces.count(); ++k) {
    FacePatch p;
    if (!makeFacePatch(engine, tpl, faces.record(k), image, width, height, stride, p)) continue;
    network(p);
    PatchBlueWriteBack(plane, width, height, planeStride, p.pixels.data(), p.side, p.imageToPatch, p.patchToImage);
  }
}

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

// blendBlue for the photo pixels x0 .. x1 of row y (all of them where a
// bilinear sample is defined), eight at a time: the same single-precision
// map and truncations, the patch's four cell pixels read whole.
__attribute__((target("avx2"))) void blendBlueRowAvx2(uint8_t *row, int x0, int x1, float fy, const uint8_t *patch,
                                                      size_t patchStride, const float *m) {
  const __m256 m0 = _mm256_set1_ps(m[0]), m3 = _mm256_set1_ps(m[3]);
  const __m256 m1y = _mm256_set1_ps(m[1] * fy), m4y = _mm256_set1_ps(m[4] * fy);
  const __m256 m2 = _mm256_set1_ps(m[2]), m5 = _mm256_set1_ps(m[5]);
  const __m256 scale = _mm256_set1_ps(2048.0f);
  const __m256i lanes = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7), full = _mm256_set1_epi32(2048);
  const __m256i pStride = _mm256_set1_epi32(static_cast<int>(patchStride)), byteMask = _mm256_set1_epi32(255);
  const __m256i k128 = _mm256_set1_epi32(128), k32897 = _mm256_set1_epi32(32897);
  const int *base = reinterpret_cast<const int *>(patch);
  const size_t patchBytes = patchStride * (patchStride / 4);  // a square patch of side patchStride / 4
  const __m256i one = _mm256_set1_epi32(1);
  int x = x0;
  for (; x + 7 <= x1; x += 8) {
    const __m256 xs = _mm256_cvtepi32_ps(_mm256_add_epi32(_mm256_set1_epi32(x), lanes));
    const __m256 u = _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(m0, xs), m1y), m2);
    const __m256 v = _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(m3, xs), m4y), m5);
    const __m256i cx = _mm256_cvttps_epi32(u), cy = _mm256_cvttps_epi32(v);
    const __m256i fx = _mm256_cvttps_epi32(_mm256_mul_ps(_mm256_sub_ps(u, _mm256_cvtepi32_ps(cx)), scale));
    const __m256i fy11 = _mm256_cvttps_epi32(_mm256_mul_ps(_mm256_sub_ps(v, _mm256_cvtepi32_ps(cy)), scale));
    const __m256i gx = _mm256_sub_epi32(full, fx), gy = _mm256_sub_epi32(full, fy11);
    const __m256i wTL = _mm256_mullo_epi32(gx, gy), wTR = _mm256_mullo_epi32(fx, gy);
    const __m256i wBL = _mm256_mullo_epi32(gx, fy11), wBR = _mm256_mullo_epi32(fx, fy11);
    __m256i tl, tr, bl, br;
    // The map is affine, so the cells' columns and rows change monotonically
    // across the eight lanes: the first and last lanes bound them. Where all
    // eight cells lie in one patch row and within three columns (a face
    // patch spread over a photo many times its size), the cells' pixels are
    // the four side by side from the leftmost, read with one load per patch
    // row and handed out to the lanes, instead of gathered lane by lane.
    const int cx0 = _mm256_cvtsi256_si32(cx), cx7 = _mm256_extract_epi32(cx, 7);
    const int cy0 = _mm256_cvtsi256_si32(cy), cy7 = _mm256_extract_epi32(cy, 7);
    const int left = std::min(cx0, cx7);
    const size_t topAt = static_cast<size_t>(cy0) * patchStride + static_cast<size_t>(left) * 4;
    if (cy0 == cy7 && std::max(cx0, cx7) - left <= 2 && topAt + patchStride + 16 <= patchBytes) {
      const __m256i top = _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i *>(patch + topAt)));
      const __m256i bottom =
          _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i *>(patch + topAt + patchStride)));
      const __m256i at = _mm256_sub_epi32(cx, _mm256_set1_epi32(left)), atRight = _mm256_add_epi32(at, one);
      tl = _mm256_permutevar8x32_epi32(top, at);
      tr = _mm256_permutevar8x32_epi32(top, atRight);
      bl = _mm256_permutevar8x32_epi32(bottom, at);
      br = _mm256_permutevar8x32_epi32(bottom, atRight);
    } else {
      const __m256i off = _mm256_add_epi32(_mm256_mullo_epi32(cy, pStride), _mm256_slli_epi32(cx, 2));
      const __m256i offBelow = _mm256_add_epi32(off, pStride), next = _mm256_set1_epi32(4);
      tl = _mm256_i32gather_epi32(base, off, 1);
      tr = _mm256_i32gather_epi32(base, _mm256_add_epi32(off, next), 1);
      bl = _mm256_i32gather_epi32(base, offBelow, 1);
      br = _mm256_i32gather_epi32(base, _mm256_add_epi32(offBelow, next), 1);
    }
    // The bilinear sum of one channel (each corner's byte), limited to 255.
    auto bilinear = [&](__m256i t0, __m256i t1, __m256i b0, __m256i b1) __attribute__((target("avx2"))) {
      const __m256i sum = _mm256_add_epi32(_mm256_add_epi32(_mm256_mullo_epi32(t0, wTL), _mm256_mullo_epi32(t1, wTR)),
                                           _mm256_add_epi32(_mm256_mullo_epi32(b0, wBL), _mm256_mullo_epi32(b1, wBR)));
      return _mm256_min_epi32(_mm256_srli_epi32(sum, 22), byteMask);
    };
    const __m256i a = bilinear(_mm256_srli_epi32(tl, 24), _mm256_srli_epi32(tr, 24), _mm256_srli_epi32(bl, 24),
                               _mm256_srli_epi32(br, 24));
    const __m256i s = bilinear(_mm256_and_si256(tl, byteMask), _mm256_and_si256(tr, byteMask),
                               _mm256_and_si256(bl, byteMask), _mm256_and_si256(br, byteMask));
    const __m256i w = _mm256_srli_epi32(_mm256_mullo_epi32(a, k32897), 16);
    const __m256i o = _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(row + x)));
    const __m256i mixed = _mm256_srli_epi32(
        _mm256_add_epi32(_mm256_mullo_epi32(s, w), _mm256_mullo_epi32(o, _mm256_sub_epi32(k128, w))), 7);
    // Alpha below 1 leaves the byte.
    const __m256i out = _mm256_blendv_epi8(o, mixed, _mm256_cmpgt_epi32(a, _mm256_setzero_si256()));
    const __m256i words = _mm256_packus_epi32(out, out);  // per 128-bit half: 4 words, repeated
    const __m128i bytes = _mm_packus_epi16(_mm256_castsi256_si128(words), _mm256_extracti128_si256(words, 1));
    // bytes: lanes 0-3 then 0-3 again, then 4-7 twice.
    _mm_storel_epi64(reinterpret_cast<__m128i *>(row + x), _mm_unpacklo_epi32(bytes, _mm_srli_si128(bytes, 8)));
  }
  for (; x <= x1; ++x) {
    float u, v;
    zorvai::MapPoint(m, static_cast<float>(x), fy, &u, &v);
    blendBlue(row[x], patch, patchStride, u, v);
  }
}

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
  const bool avx2 = zorv::simd::atLeast(zorv::simd::Level::Avx2) &&
                    static_cast<int64_t>(side) * side * 4 <= static_cast<int64_t>(INT32_MAX);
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
      narrowToMonotone(r.x0, r.x1, [&](int x) { return px(x) >= loX; }, lo, hi);
      narrowToMonotone(r.x0, r.x1, [&](int x) { const float v = px(x); return v <= maxXY && v < hiX; }, lo, hi);
      narrowToMonotone(r.x0, r.x1, [&](int x) { return py(x) >= loY; }, lo, hi);
      narrowToMonotone(r.x0, r.x1, [&](int x) { const float v = py(x); return v <= maxXY && v < hiY; }, lo, hi);
      uint8_t *row = plane + static_cast<size_t>(y) * planeStride;
      if (avx2) {
        blendBlueRowAvx2(row, lo, hi, fy, patch, pStride, imageToPatch);
        continue;
      }
      for (int x = lo; x <= hi; ++x) {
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
                                   int maskWidth, int maskHeight, int maskStride, const PhotoFaces *found) {
  if (const int st = maskGuard(*this, AIModelIndex_SkinSegment, "f_AIEffect_GetSkinMask", true)) return st;
  int channels = 0;
  if (const int st = checkMaskArgs(image, width, height, stride, mask, maskWidth, maskHeight, maskStride, channels))
    return st;
  try {
    PixelBuffer work = tightCopyLarge(image, width, height, stride);
    std::optional<PhotoFaces> searched;
    const PhotoFaces &faces =
        found ? *found : searched.emplace(FindFaces(factory, work.data(), width, height, width * 4));
    if (zorv::throwIfOutOfMemory(KW_AIFactoryAPI_SkinSegment(factory, work.data(), width, height, width * 4)) != 0) {
      std::printf("KW_AIFactoryAPI_SkinSegment failed!\n");
      return ERR_INVALID_PARAM;
    }
    // Only the blue bytes of the segmentation make the mask.
    MaskPlane plane(width, height, mask, maskWidth, maskHeight, maskStride, channels);
    blueToPlane(work.data(), width, height, plane.data, plane.stride);
    work.reset();
    refineFaces(*this, kSkinMaskTemplate, faces, image, width, height, stride, plane.data, plane.stride,
                [this](FacePatch &p) {
                  zorv::throwIfOutOfMemory(
                      KW_AIFactoryAPI_SkinSegment(factory, p.pixels.data(), p.side, p.side, p.stride()));
                  priorAlpha(skinPriorImage, p);
                });
    plane.output(width, height, mask, maskWidth, maskHeight, maskStride, channels);
    return faces.status;
  } catch (const std::bad_alloc &) {
    return ERR_OUT_OF_MEMORY;
  }
}

int ZorvAI::f_AIEffect_GetSkinMaskNormal(unsigned char *image, int width, int height, int stride,
                                         unsigned char *inputMask, unsigned char *mask, int maskWidth, int maskHeight,
                                         int maskStride) {
  return f_AIEffect_GetSkinMaskNormal(image, width, height, stride, inputMask, mask, maskWidth, maskHeight,
                                      maskStride, nullptr);
}

int ZorvAI::f_AIEffect_GetSkinMaskNormal(unsigned char *image, int width, int height, int stride,
                                         unsigned char *inputMask, unsigned char *mask, int maskWidth, int maskHeight,
                                         int maskStride, const PhotoFaces *found) {
  if (const int st = maskGuard(*this, AIModelIndex_SkinSegment, "f_AIEffect_GetSkinMaskNormal", true)) return st;
  if (!photoOk(image, width, height, stride) || !outputOk(mask, maskWidth, maskHeight, maskStride))
    return ERR_INVALID_PARAM;
  if (maskStride != maskWidth) {
    std::printf("The skinMask must be gray channel, please check it!\n");
    return ERR_INVALID_PARAM;
  }
  try {
    // The blurred plane is resampled to the output; at the photo's own size
    // that keeps every byte but repeats the last row and column, so the plane
    // is then the output itself.
    const bool direct = maskWidth == width && maskHeight == height && ResampleAxis(maskWidth, width).repeatsLast() &&
                        ResampleAxis(maskHeight, height).repeatsLast();
    std::optional<PixelBuffer> own;
    if (!direct) own.emplace(pixelCount(width, height));
    uint8_t *plane = direct ? mask : own->data();
    std::optional<PhotoFaces> searched;
    if (inputMask != nullptr) {
      if (!found) searched.emplace(FindFaces(factory, image, width, height, stride));
      std::memmove(plane, inputMask, pixelCount(width, height));
    } else {
      PixelBuffer work = tightCopyLarge(image, width, height, stride);
      if (!found) searched.emplace(FindFaces(factory, work.data(), width, height, width * 4));
      zorv::throwIfOutOfMemory(KW_AIFactoryAPI_SkinSegment(factory, work.data(), width, height, width * 4));
      blueToPlane(work.data(), width, height, plane, static_cast<size_t>(width));
    }
    const PhotoFaces &faces = found ? *found : *searched;
    refineFaces(*this, kSkinMaskNormalTemplate, faces, image, width, height, stride, plane,
                static_cast<size_t>(width), [this](FacePatch &p) {
                  zorv::throwIfOutOfMemory(
                      KW_AIFactoryAPI_SkinSegment(factory, p.pixels.data(), p.side, p.side, p.stride()));
                  GetWholeFaceMask(p.pixels.data(), p.side, p.side, p.stride());
                  priorAlpha(skinPriorImage, p);
                });
    zorv::throwIfBlurOutOfMemory(f_QJ_ImgBase_ExpBlur_OneChannel(plane, width, height, 8));
    if (!direct) {
      resampleBlue(plane, width, height, static_cast<size_t>(width), 1, mask, maskWidth, maskHeight, maskStride, 1);
      return faces.status;
    }
    const size_t w = static_cast<size_t>(width);
    for (int y = 0; y + 1 < height; ++y) {
      uint8_t *row = mask + static_cast<size_t>(y) * w;
      row[w - 1] = row[w - 2];
    }
    std::memcpy(mask + static_cast<size_t>(height - 1) * w, mask + static_cast<size_t>(height - 2) * w, w);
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
    const PhotoFaces faces = FindFaces(factory, image, width, height, stride);
    // No hair until a face patch finds some.
    MaskPlane plane(width, height, mask, maskWidth, maskHeight, maskStride, channels);
    for (int y = 0; y < height; ++y)
      std::memset(plane.data + static_cast<size_t>(y) * plane.stride, 0, static_cast<size_t>(width));
    refineFaces(*this, kHairMaskTemplate, faces, image, width, height, stride, plane.data, plane.stride,
                [this](FacePatch &p) {
                  zorv::throwIfOutOfMemory(
                      KW_AIFactoryAPI_HairSegment(factory, p.pixels.data(), p.side, p.side, p.stride()));
                });
    plane.output(width, height, mask, maskWidth, maskHeight, maskStride, channels);
    return faces.status;
  } catch (const std::bad_alloc &) {
    return ERR_OUT_OF_MEMORY;
  }
}

int ZorvAI::f_AIEffect_GetFaceInfo(unsigned char *image, int width, int height, int stride, int *faceBuffer) {
  if (factory == nullptr) return 0;  // no detector: nothing found, nothing written
  // The detector reads rows of width * 4 bytes: a photo whose rows are
  // shorter is refused, one with longer rows is handed over as a tight copy.
  if (!zorvai::UsablePhoto(image, width, height, stride)) return ERR_INVALID_PARAM;
  if (stride == width * 4) return KW_AIFactoryAPI_GetFaceInfo(factory, image, width, height, stride, faceBuffer);
  try {
    PixelBuffer tight = tightCopyLarge(image, width, height, stride);
    return KW_AIFactoryAPI_GetFaceInfo(factory, tight.data(), width, height, width * 4, faceBuffer);
  } catch (const std::bad_alloc &) {
    return ERR_OUT_OF_MEMORY;
  }
}
