/*
 * Runs the face detector on an image and flattens its faces into the caller's int array: a count,
 * then one fixed-size record per face. The export enters Process_GetFaceInfo, which limits the
 * count and has each record filled, float landmarks becoming integers on the way. The factory's
 * detector must have loaded first.
 */
#include "factory/face_info.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "factory/ai_photo_factory.h"

namespace zorv::factory {

int32_t landmarkCoordinate(float v) {
  if (std::isnan(v)) return 0;
  // Both ends are tested before the cast because converting a float outside the int32 range is
  // undefined; 2147483648 is the first float above INT32_MAX.
  if (v >= 2147483648.0f) return INT32_MAX;
  if (v <= -2147483648.0f) return INT32_MIN;
  return static_cast<int32_t>(v);
}

int faceCountOf(int detected) {
  return detected < 0 ? 0 : detected > FaceInfoBuffer_MaxFaces ? FaceInfoBuffer_MaxFaces : detected;
}

void writeFaceRecord(const DetectedFace &face, int32_t *record) {
  const auto *bytes = reinterpret_cast<const unsigned char *>(&face);
  for (int k = 0; k < 2 * YN_LANDMARKS; ++k) {
    float v;
    std::memcpy(&v, bytes + kFacePointsOffset + 4 * k, 4);
    record[k] = landmarkCoordinate(v);
  }
  // The roll is stored ahead of the two values, although it follows them in the detector record
  // (offset 840 against 832).
  std::memcpy(&record[2 * YN_LANDMARKS], bytes + kFaceRollOffset, 4);
  std::memcpy(&record[2 * YN_LANDMARKS + 1], bytes + kFaceValuesOffset, 8);
}

int AIPhotoFactory::Process_GetFaceInfo(uint8_t *img, int width, int height, int /*stride*/, int *out) {
  if (!faceDetectorReady) {
    std::printf("CAIBeautyFilter:FaceSDK initialize failed!\n");
    return ERR_NOT_INITIALIZED;
  }
  if (!out) return ERR_INVALID_PARAM;
  DetectedFace *faces = nullptr;
  int count = 0;
  // The detector reads packed rows whatever the caller's stride (a width
  // whose row bytes leave int passes 0, which the detector refuses).
  const int rowBytes = width > 0 && width <= INT32_MAX / 4 ? width * 4 : 0;
  const int r = YNFaceDetector_Align(faceDetector, img, width, height, rowBytes, 4, 0, &faces, &count);
  if (r != 0) {
    std::printf("CAIBeautyFilter:Source image :FaceSDK landmark error!\n");
    return r;
  }
  const int n = faces ? faceCountOf(count) : 0;
  // Written only after the detector succeeded, so out keeps its old contents on an error.
  out[0] = n;
  // With 205 ints a record, the second face starts at out[206], and 100 faces need 20501 ints.
  for (int i = 0; i < n; ++i) writeFaceRecord(faces[i], out + 1 + FaceInfoRecord_Ints * i);
  return 0;
}

}  // namespace zorv::factory

using namespace zorv::factory;

extern "C" ZORV_API int KW_AIFactoryAPI_GetFaceInfo(void *factory, unsigned char *img, int width, int height,
                                                    int stride, int *out) {
  return withFactory(factory,
                     [&](AIPhotoFactory &f) { return f.Process_GetFaceInfo(img, width, height, stride, out); });
}
