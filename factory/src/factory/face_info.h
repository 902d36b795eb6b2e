// Face records: the detector's faces copied into a FaceInfoBuffer.
#pragma once

#include <cstddef>
#include <cstdint>

#include "YNFaceDetector.h"

namespace zorv::factory {

static_assert(sizeof(DetectedFace) == 852, "the detector's face record is 852 bytes");

// Byte offsets in a detector face record.
constexpr size_t kFacePointsOffset = 20;
constexpr size_t kFaceValuesOffset = 832;  // two 32-bit values, copied bit for bit
constexpr size_t kFaceRollOffset = 840;    // signed int32

// A landmark coordinate as an integer: truncated toward zero; NaN gives 0 and
// values beyond the int32 range give its nearest end.
int32_t landmarkCoordinate(float v);

// The face count written for a detector count: limited to 0..100.
int faceCountOf(int detected);

// Writes one FaceInfoRecord (205 ints) from a detector record.
void writeFaceRecord(const DetectedFace &face, int32_t *record);

}  // namespace zorv::factory
