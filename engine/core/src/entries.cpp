// Makeup on every face, face-shape morphing with eye height, gender and age of
// one face, and four-times super-resolution with a detail overlay.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <vector>

#include "ZorvAI.h"
#include "ZorvBase.h"
#include "ZorvFactory.h"
#include "ZorvMakeup.h"
#include "effects/effect_common.h"
#include "effects/eyes.h"
#include "guard.h"
#include "entry_guard.h"
#include "mesh_tables.h"
#include "user_mask.h"
#include "zorv_ai.h"
#include "zorv/guarded.h"

namespace {

using zorvai::PrintLine;

// The checks before makeup and face shape; 0 when the call can go on.
int portraitStatus(bool initialized, const unsigned char *image, int width, int height, int stride) {
  // The present argument is a constant true, so the path line is printed only for a null image.
  // Unusable sizes or strides get the load error line instead.
  return zorvai::PhotoEntryStatus(initialized, true, zorvai::kImagePathNullLine, image, width, height, stride,
                                  PrintLine);
}

// The frontal reference face that face shape morphs, as int pairs.
const int *faceWarpTemplate() {
  // The table is built on the first call and lives until the program ends, so the returned pointer
  // can be kept and each later call costs nothing.
  static const std::array<int, 2 *zorv::facemesh::kLandmarkCount> points = [] {
    std::array<int, 2 * zorv::facemesh::kLandmarkCount> p{};
    for (int i = 0; i < zorv::facemesh::kLandmarkCount; ++i) {
      // Landmark i lands at ints 2i and 2i + 1, the layout pointDistance and the warp calls index;
      // landmark 39 is at 78 and 79.
      p[2 * i] = zorv::facemesh::kNeutralFace[i][0];
      p[2 * i + 1] = zorv::facemesh::kNeutralFace[i][1];
    }
    return p;
  }();
  return points.data();
}

float pointDistance(const int *points, int a, int b) {
  // Widening before the subtraction keeps far-apart coordinates from overflowing int. Offsets of 3
  // and 4 give a distance of 5.
  const int64_t dx = static_cast<int64_t>(points[2 * a]) - points[2 * b];
  const int64_t dy = static_cast<int64_t>(points[2 * a + 1]) - points[2 * b + 1];
  return std::sqrt(static_cast<float>(dx * dx + dy * dy));
}

// The gender-and-age patch template (x, y), matched to landmarks 95, 96, 98, 75, 81.
constexpr float kGenderAgeTemplate[10] = {37.333332f, 38.666668f, 89.0f,      38.666668f, 63.333332f,
                                          65.333336f, 43.666668f, 91.333336f, 83.333336f, 91.333336f};
// The order must match the pairs of kGenderAgeTemplate: landmark 75 comes fourth, so it is fitted
// to (43.67, 91.33). Reordering one list without the other skews the patch.
constexpr int kGenderAgeLandmarks[5] = {95, 96, 98, 75, 81};
constexpr int kGenderAgePatch = 128;

}  // namespace

// With a mask the values pass through unchanged. Without one, entries 12, 13 and 17 are doubled
// (30 becomes 60), entry 16 is cut to four fifths (50 becomes 40) and entry 1 is cleared. The
// result is a copy, so the caller's values survive.
ZorvFaceWarpParams ZorvAI::faceWarpParamsFor(const ZorvFaceWarpParams &params, bool withMask) {
  if (withMask) return params;
  ZorvFaceWarpParams p = params;
  // This clears entry 1 for the face morph only: f_AIEffect_FaceWarp still hands the caller's own
  // p[1] to f_EyeHeight as the strength.
  p.p[1] = 0;
  for (int k : {12, 13, 17}) p.p[k] = zorv::guard::truncSat(2.0 * p.p[k]);
  p.p[16] = zorv::guard::truncSat(p.p[16] * 0.8);
  return p;
}

int ZorvAI::f_AIEffect_MakeupFromBuffer(unsigned char *image, int width, int height, int stride, unsigned char *mask,
                                        int maskWidth, int maskHeight, int maskStride, ZorvMakeupParams params) {
  if (int status = portraitStatus(initialized, image, width, height, stride)) return status;
  // A null mask is allowed and means no region limit; a mask that is given must be usable, or the
  // call ends before the photo is touched.
  if (mask && !zorvai::UserMask::usable(mask, maskWidth, maskHeight, maskStride)) return ERR_INVALID_PARAM;
  return zorv::guarded([&] {
    // The hair network reads and writes rows of width * 4 bytes; the makeup
    // library reads the mask with the photo's stride.
    const size_t rowBytes = static_cast<size_t>(width) * 4;
    // The network overwrites the buffer it reads, so it gets a copy; the face search and the
    // makeup below still need the photo itself.
    zorvai::fx::PixelBuffer hair = zorvai::fx::tightCopy(image, width, height, stride);
    const int hairStatus = KW_AIFactoryAPI_HairSegment(factory, hair.data(), width, height, width * 4);
    // Only running out of memory ends the call here. After another failure the makeup goes on with
    // a cleared mask.
    if (hairStatus == ERR_OUT_OF_MEMORY) return hairStatus;
    // A hair mask that could not be made must not keep the photo's colours:
    // the makeup library would read them as hair and restore the unmade face.
    if (hairStatus != 0) std::fill(hair.data(), hair.data() + rowBytes * static_cast<size_t>(height), 0);
    std::vector<unsigned char> padded;
    // Tight photos use the network's buffer directly. Otherwise each row is copied to the photo's
    // row spacing: at width 100 and stride 416, 400 bytes are copied and the last 16 stay zero.
    if (static_cast<size_t>(stride) != rowBytes) {
      padded.assign(static_cast<size_t>(height) * static_cast<size_t>(stride), 0);
      for (int y = 0; y < height; ++y)
        std::copy_n(hair.data() + rowBytes * static_cast<size_t>(y), rowBytes,
                    padded.data() + static_cast<size_t>(stride) * static_cast<size_t>(y));
    }
    // This points into hair or padded, so both must outlive the loop over the faces.
    const unsigned char *hairMask = padded.empty() ? hair.data() : padded.data();
    std::vector<int> faces(FaceInfoBuffer_Ints, 0);
    if (int st = f_AIEffect_GetFaceInfo(image, width, height, stride, faces.data()); st == ERR_OUT_OF_MEMORY) return st;
    std::optional<zorvai::UserMask> region;
    if (mask) region.emplace(mask, maskWidth, maskHeight, maskStride, width, height);
    // A hair failure is what the call reports even though the faces are still made up. Otherwise
    // the status of the last face processed is returned, or 0 when no face was chosen.
    int result = hairStatus;
    for (int *face : zorvai::selectFaces(faces.data(), region ? &*region : nullptr)) {
      const int status = f_QJ_MakeupFromBuffer(image, width, height, stride, face, hairMask, params);
      if (hairStatus == 0) result = status;
    }
    return result;
  });
}

int ZorvAI::f_AIEffect_FaceWarp(unsigned char *image, int width, int height, int stride, unsigned char *mask,
                                int maskWidth, int maskHeight, int maskStride, ZorvFaceWarpParams params) {
  if (int status = portraitStatus(initialized, image, width, height, stride)) return status;
  if (mask && !zorvai::UserMask::usable(mask, maskWidth, maskHeight, maskStride)) return ERR_INVALID_PARAM;
  return zorv::guarded([&] {
    std::vector<int> faces(FaceInfoBuffer_Ints, 0);
    std::optional<zorvai::UserMask> region;
    int searched;
    if (mask) {
      // Faces are looked for only where the mask is nearly full.
      region.emplace(mask, maskWidth, maskHeight, maskStride, width, height);
      // The blacking out happens on a tight copy that serves only the search; the warp below edits
      // the caller's photo.
      zorvai::fx::PixelBuffer copy = zorvai::fx::tightCopy(image, width, height, stride);
      region->blackOut(copy.data(), width * 4, 249);
      searched = f_AIEffect_GetFaceInfo(copy.data(), width, height, width * 4, faces.data());
    } else {
      searched = f_AIEffect_GetFaceInfo(image, width, height, stride, faces.data());
    }
    if (searched == ERR_OUT_OF_MEMORY) return searched;
    // The presence of a mask also selects the scaling of the shape values, so the same params
    // morph differently with and without one.
    const ZorvFaceWarpParams shape = faceWarpParamsFor(params, mask != nullptr);
    for (int *face : zorvai::selectFaces(faces.data(), region ? &*region : nullptr)) {
      // The target starts from zero for each face and is filled from the reference face before the
      // warp receives it. Eye height then takes its points from target, not from face, so the
      // three calls must keep this order.
      int target[2 * zorv::facemesh::kLandmarkCount] = {};
      f_QJ_Makeup_FaceWarpPoint(faceWarpTemplate(), target, shape.p);
      // The photo is edited in place, so faces warped before an out-of-memory return stay warped.
      if (int st = f_QJ_Makeup_FaceBeautyWarp(image, width, height, stride, face, target, 80); st == ERR_OUT_OF_MEMORY)
        return st;
      f_EyeHeight(image, width, height, stride, target, params.p[1], params.p[19]);
    }
    return 0;
  });
}

// A value of 1 or 2 in which picks eye A or eye B, and any other value means both. Zero strength
// leaves the photo alone.
int ZorvAI::f_EyeHeight(unsigned char *image, int width, int height, int stride, int *points, int strength, int which) {
  if (strength == 0) return 0;
  if (which != 1 && which != 2) {
    // Both eyes, eye A first: the big-eye warp of these points.
    zorvai::BigEye(image, width, height, stride, points, strength);
    return 0;
  }
  // One eye, with the reach both eyes would get.
  const int radius = static_cast<int>(std::max(pointDistance(points, 39, 45), pointDistance(points, 51, 57))) / 2;
  const int *p = points + 2 * (which == 1 ? zorvai::kEyeAFirst : zorvai::kEyeBFirst);
  // These are points 0, 3, 6 and 9 counted from the eye's first landmark; point 3 sits at ints 6
  // and 7.
  const int eye[8] = {p[0], p[1], p[6], p[7], p[12], p[13], p[18], p[19]};  // corner, upper, corner, lower
  // The strength is cut to four fifths and truncated toward zero, so 33 becomes 26.
  zorvai::FaceEyeWarp(image, width, height, stride, eye, nullptr, radius, static_cast<int>(strength * 0.8));
  return 0;
}

int ZorvAI::f_AIEffect_GetGenderAge(unsigned char *image, int width, int height, int stride, int *faceRecord,
                                    int *result) {
  if (int status = zorvai::PhotoEntryStatus(initialized, faceRecord && result, zorvai::kNullBufferLine, image, width,
                                            height, stride, PrintLine))
    return status;
  float points[10];
  // Gathers the five landmarks in template order, so that pair i of points and pair i of the
  // template describe the same feature.
  for (int i = 0; i < 5; ++i) {
    points[2 * i] = static_cast<float>(faceRecord[2 * kGenderAgeLandmarks[i]]);
    points[2 * i + 1] = static_cast<float>(faceRecord[2 * kGenderAgeLandmarks[i] + 1]);
  }
  float imageToPatch[6] = {}, patchToImage[6] = {};
  f_QJ_ImgBase_ComputeImageNPointsAffineMatrix(kGenderAgeTemplate, points, 5, imageToPatch, patchToImage);
  // The patch starts as opaque white, so a pixel that the sampling does not write reads as white.
  std::vector<unsigned char> patch(kGenderAgePatch * kGenderAgePatch * 4, 255);
  f_GetNetData(image, width, height, stride, patch.data(), kGenderAgePatch, kGenderAgePatch, kGenderAgePatch * 4,
               imageToPatch, patchToImage, 0);
  return KW_AIFactoryAPI_GetGenderAge(factory, patch.data(), kGenderAgePatch, kGenderAgePatch, kGenderAgePatch * 4,
                                      result);
}

int ZorvAI::f_AIEffect_SR(unsigned char *image, int width, int height, int stride, unsigned char *dst, int dstWidth,
                          int dstHeight, int dstStride) {
  if (int status = zorvai::EntryStatus(initialized, image && dst, zorvai::kNullBufferLine, PrintLine)) return status;
  // The four-times intermediate must itself be an image the libraries accept.
  if (!zorvai::UsablePhoto(image, width, height, stride) || !zorvai::UsablePhoto(dst, dstWidth, dstHeight, dstStride) ||
      16 * static_cast<int64_t>(width) * height > ZORV_MAX_IMAGE_PIXELS)
    return ERR_INVALID_PARAM;
  // Four times the width at four bytes a pixel gives 16 * width bytes a row: a 1000 x 750 photo
  // needs 4000 x 3000 pixels with rows of 16000 bytes.
  const int bigWidth = 4 * width, bigHeight = 4 * height, bigStride = 16 * width;
  // An exact four-times destination is written directly with the caller's stride, which saves the
  // intermediate image and the second resampling.
  if (dstWidth == bigWidth && dstHeight == bigHeight)
    return f_AIEffect_SuperResolutionX4(image, width, height, stride, dst, dstWidth, dstHeight, dstStride, 80);
  return zorv::guarded([&] {
    std::vector<unsigned char> big(static_cast<size_t>(bigStride) * static_cast<size_t>(bigHeight), 255);
    const int status =
        f_AIEffect_SuperResolutionX4(image, width, height, stride, big.data(), bigWidth, bigHeight, bigStride, 80);
    // The destination has not been written yet at this point, so a failed enlargement leaves it as
    // it was.
    if (status != 0) return status;
    return f_QJ_ImgBase_ResampleSSE(big.data(), bigWidth, bigHeight, bigStride, dst, dstWidth, dstHeight, dstStride);
  });
}

int ZorvAI::f_AIEffect_SuperResolutionX4(unsigned char *image, int width, int height, int stride, unsigned char *dst,
                                         int dstWidth, int dstHeight, int dstStride, int strength) {
  if (!image || !dst) return ERR_INVALID_PARAM;
  const int status = KW_AIFactoryAPI_SR(factory, image, width, height, stride, dst, dstWidth, dstHeight, dstStride);
  // Detail goes only onto what the model wrote.
  if (status != 0) return status;
  if (!zorvai::UsablePhoto(dst, dstWidth, dstHeight, dstStride)) return ERR_INVALID_PARAM;
  return zorv::guarded([&] {
    std::vector<unsigned char> detail(static_cast<size_t>(dstStride) * static_cast<size_t>(dstHeight));
    // The source is enlarged to the size and stride of dst, so the blend below can use the same
    // offsets in both buffers.
    if (int s = f_QJ_ImgBase_ResampleSSE(image, width, height, stride, detail.data(), dstWidth, dstHeight, dstStride))
      return s;
    zorv::throwIfBlurOutOfMemory(
        f_QJ_ImgBase_HighPass_FourChannel_Expfilter(detail.data(), dstWidth, dstHeight, dstStride, 3.0f));
    // Maps 0 to 100 onto a weight out of 128, which the shift by 7 divides out. The usual 80 gives
    // 102; 0 keeps the model's pixel and 100 takes the overlay alone.
    const int x = std::clamp(strength, 0, 100) * 128 / 100;
    const unsigned char *overlay = blendTables[1][0];  // [detail][photo]: superposition(photo, detail)
    for (int y = 0; y < dstHeight; ++y) {
      unsigned char *d = dst + static_cast<size_t>(y) * static_cast<size_t>(dstStride);
      const unsigned char *h = detail.data() + static_cast<size_t>(y) * static_cast<size_t>(dstStride);
      for (int i = 0; i < dstWidth * 4; i += 4) {
        // Only the three colour bytes are blended; the alpha byte stays as the model left it.
        for (int c = 0; c < 3; ++c) {
          // With weight 102, a photo value of 100 and a table value of 140 give (100 * 26 + 102 *
          // 140) >> 7 = 131. The table row is the detail value: detail 128 with photo 100 reads
          // entry 32868.
          const int v = (d[i + c] * (128 - x) + x * overlay[h[i + c] * 256 + d[i + c]]) >> 7;
          d[i + c] = static_cast<unsigned char>(std::clamp(v, 0, 255));
        }
      }
    }
    return status;
  });
}
