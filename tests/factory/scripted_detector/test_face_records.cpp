// Face records from scripted detector output: truncation of the landmark
// floats, the face limit, the copied detector values, and the refused calls.
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "ZorvFactory.h"
#include "factory/ai_photo_factory.h"
#include "detector_double.h"
#include "factory/face_info.h"
#include "factory_test_util.h"
#include "test_util.h"

using namespace zorv::factory;

namespace {

using detector_double::record;
using detector_double::script;
using ft::printed;

// Fills the result buffer before each detection, so an int that still holds it was not written.
constexpr int kSentinel = 0x5a5a5a5a;

// A face whose landmark k lies at (k + 0.5, 2k + 0.25), with the given roll
// and the two copied values.
DetectedFace face(int32_t roll, uint32_t v0 = 0, uint32_t v1 = 0) {
  DetectedFace f;
  std::memset(&f, 0, sizeof f);
  // Landmark 3 becomes (3.5, 6.25), which truncates to (3, 6), so a record shows at once whether a
  // coordinate landed in its place.
  for (int k = 0; k < YN_LANDMARKS; ++k) {
    f.points[2 * k] = k + 0.5f;
    f.points[2 * k + 1] = 2 * k + 0.25f;
  }
  f.roll = roll;
  // Copied as raw bits, not converted, so a test can plant patterns such as 0x7fc00001, a NaN, and
  // look for the same bits later.
  std::memcpy(&f.confidence, &v0, 4);
  std::memcpy(&f.eyeDistance, &v1, 4);
  return f;
}

class FaceRecords : public ::testing::Test {
 protected:
  void SetUp() override {
    // The reset has to come before the start: Initialize already calls the detector, and the model
    // path it records is checked by a test.
    detector_double::reset();
    // No model files: only the detector (the double) is ready.
    printed([&] { handle_ = KW_AIFactoryAPI_Initialize(dir_.path().c_str(), 0); });
    ASSERT_NE(handle_, nullptr);
    buffer_.assign(FaceInfoBuffer_Ints, kSentinel);
  }
  // Runs as well after the test that released the factory through its class; the handle itself is
  // given back here.
  void TearDown() override { KW_AIFactoryAPI_Uninitialize(handle_); }
  int detect(int width = 64, int height = 48, int stride = 256) {
    return KW_AIFactoryAPI_GetFaceInfo(handle_, pixels_.data(), width, height, stride, buffer_.data());
  }
  // Element 0 holds the face count, so record i starts one int later than a plain multiple of the
  // record size.
  const int *rec(int i) const { return buffer_.data() + 1 + FaceInfoRecord_Ints * i; }

  zorv::test::TempDir dir_;
  void *handle_ = nullptr;
  // 64 pixels of 4 bytes make the default row of 256 bytes, times 48 rows. The double ignores the
  // pixels, so their content doesn't matter.
  std::vector<unsigned char> pixels_ = std::vector<unsigned char>(256 * 48);
  std::vector<int> buffer_;
};

TEST(FaceRecordLayout, DetectorOffsetsMatchTheRecord) {
  EXPECT_EQ(offsetof(DetectedFace, points), kFacePointsOffset);
  EXPECT_EQ(offsetof(DetectedFace, confidence), kFaceValuesOffset);
  EXPECT_EQ(offsetof(DetectedFace, roll), kFaceRollOffset);
  // 82004 bytes are 20501 ints: the count and 20500 more, which is 205 for each of 100 faces.
  EXPECT_EQ(FaceInfoBuffer_Ints * 4, 82004);
}

TEST(FaceRecordLayout, CoordinatesTruncateTowardZeroAndStayDefined) {
  const float inf = std::numeric_limits<float>::infinity();
  const struct {
    float v;
    int32_t want;
  } cases[] = {{12.9f, 12},
               {-0.7f, 0},
               {-1.2f, -1},
               {0.f, 0},
               {std::nanf(""), 0},
               {inf, INT32_MAX},
               {-inf, INT32_MIN},
               {3e9f, INT32_MAX},
               {-3e9f, INT32_MIN},
               {2147483520.f, 2147483520},
               {-2147483648.f, INT32_MIN}};
  // Beyond the int32 range the result saturates: 3e9 gives INT32_MAX. 2147483520 is the largest
  // float below 2^31, so it must come through exact, while NaN has no integer value and gives 0.
  for (const auto &c : cases) EXPECT_EQ(landmarkCoordinate(c.v), c.want) << c.v;
}

TEST_F(FaceRecords, DetectorPathAndArgumentsFollowTheFolder) {
  EXPECT_EQ(record().modelPath, dir_.path().string() + "/fdmodel/model_detect_2.0.tar");
  script().faces = {face(0)};
  // A stride wider than the row does not change the row bytes passed.
  ASSERT_EQ(detect(64, 48, 300), 0);
  // 64 pixels of 4 bytes are 256, although the stride given was 300.
  EXPECT_EQ(record().rowBytes, 256);
  EXPECT_EQ(record().bytesPerPixel, 4);
  EXPECT_EQ(record().flags, 0);
  // The factory has to clear both outputs before the call, since a failing detector leaves them
  // untouched.
  EXPECT_TRUE(record().facesWasNull);
  EXPECT_TRUE(record().countWasZero);
}

TEST_F(FaceRecords, OneFaceIsCopiedPointByPoint) {
  // The two bit patterns would change if the factory converted the floats to integers instead of
  // copying their bits.
  DetectedFace f = face(-8, 0x7fc00001u, 0xdeadbeefu);
  f.points[0] = 12.9f;
  f.points[1] = -0.7f;
  f.points[2] = -1.2f;
  f.points[3] = std::nanf("");
  // Far above the int32 range, so the record must hold the saturated INT32_MAX.
  f.points[4] = 1e30f;
  script().faces = {f};
  ASSERT_EQ(detect(), 0);
  ASSERT_EQ(buffer_[0], 1);
  const int *r = rec(0);
  EXPECT_EQ(r[0], 12);
  EXPECT_EQ(r[1], 0);
  EXPECT_EQ(r[2], -1);
  EXPECT_EQ(r[3], 0);
  EXPECT_EQ(r[4], INT32_MAX);
  // Landmarks 0 to 2 were altered above; from 3 on the pattern of the helper holds, k and 2k after
  // truncation.
  for (int k = 3; k < YN_LANDMARKS; ++k) {
    EXPECT_EQ(r[2 * k], k);
    EXPECT_EQ(r[2 * k + 1], 2 * k);
  }
  EXPECT_EQ(r[202], -8);
  // The buffer holds signed ints, so the cast brings the bits back to compare them with the
  // unsigned patterns.
  EXPECT_EQ(static_cast<uint32_t>(r[203]), 0x7fc00001u);
  EXPECT_EQ(static_cast<uint32_t>(r[204]), 0xdeadbeefu);
  // The next slot keeps the caller's content.
  EXPECT_EQ(rec(1)[0], kSentinel);
  EXPECT_EQ(buffer_.back(), kSentinel);
}

TEST_F(FaceRecords, MoreThanAHundredFacesKeepTheFirstHundredInOrder) {
  // The roll runs from -8 to 8 and repeats, while the first copied value is the face's own number
  // and so reveals a swapped or skipped face. Face 99 has roll 99 % 17 - 8 = 6.
  for (int i = 0; i < 103; ++i) script().faces.push_back(face(i % 17 - 8, static_cast<uint32_t>(i)));
  ASSERT_EQ(detect(), 0);
  // The count is the number of records kept, not the 103 the detector reported.
  ASSERT_EQ(buffer_[0], 100);
  for (int i = 0; i < 100; ++i) {
    EXPECT_EQ(rec(i)[202], i % 17 - 8);
    EXPECT_EQ(rec(i)[203], i);
  }
}

TEST_F(FaceRecords, NoFaceWritesOnlyTheCount) {
  ASSERT_EQ(detect(), 0);
  EXPECT_EQ(buffer_[0], 0);
  // ASSERT ends the test at the first changed int instead of reporting thousands of them.
  for (size_t i = 1; i < buffer_.size(); ++i) ASSERT_EQ(buffer_[i], kSentinel);
}

TEST_F(FaceRecords, ANegativeDetectorCountIsNoFace) {
  script().faces = {face(0)};
  script().countSet = true;
  // One record is there, so only the negative count can make the result empty.
  script().count = -3;
  ASSERT_EQ(detect(), 0);
  EXPECT_EQ(buffer_[0], 0);
  EXPECT_EQ(rec(0)[0], kSentinel);
}

TEST_F(FaceRecords, ACountWithoutRecordsIsNoFace) {
  script().countSet = true;
  // The script's vector is empty, so the double answers a null pointer together with a count of 3;
  // the factory must not follow that pointer.
  script().count = 3;
  ASSERT_EQ(detect(), 0);
  EXPECT_EQ(buffer_[0], 0);
  EXPECT_EQ(rec(0)[0], kSentinel);
}

TEST_F(FaceRecords, DetectorErrorPassesThroughAndLeavesTheBuffer) {
  script().alignStatus = YN_ERR_INVALID_ARG;
  int r = 0;
  EXPECT_EQ(printed([&] { r = detect(); }), "CAIBeautyFilter:Source image :FaceSDK landmark error!\n");
  EXPECT_EQ(r, YN_ERR_INVALID_ARG);
  // Even the count stays unwritten after an error, so a caller has to look at the status before
  // reading the buffer.
  EXPECT_EQ(buffer_[0], kSentinel);
}

TEST_F(FaceRecords, NullBufferIsRefusedBeforeDetecting) {
  script().faces = {face(0)};
  EXPECT_EQ(KW_AIFactoryAPI_GetFaceInfo(handle_, pixels_.data(), 64, 48, 256, nullptr), ERR_INVALID_PARAM);
  // The refusal comes before any detector work, although a face was ready.
  EXPECT_EQ(record().alignCalls, 0);
}

TEST_F(FaceRecords, NullHandleDoesNothing) {
  std::string out =
      printed([&] { EXPECT_EQ(KW_AIFactoryAPI_GetFaceInfo(nullptr, pixels_.data(), 64, 48, 256, buffer_.data()), 0); });
  EXPECT_EQ(out, "");
  // A null handle also answers 0, so the status alone doesn't tell that the buffer was filled.
  EXPECT_EQ(buffer_[0], kSentinel);
  EXPECT_EQ(record().alignCalls, 0);
}

TEST_F(FaceRecords, ReleasedFactoryRefusesDetection) {
  AIPhotoFactory *f = factoryOf(handle_);
  // Releases the detector but leaves the object behind the handle alive, so the next call reaches
  // the factory's own readiness check.
  f->Unitialize();
  EXPECT_EQ(record().uninitializeCalls, 1);
  int r = 0;
  EXPECT_EQ(printed([&] { r = detect(); }), "CAIBeautyFilter:FaceSDK initialize failed!\n");
  EXPECT_EQ(r, ERR_NOT_INITIALIZED);
  EXPECT_EQ(buffer_[0], kSentinel);
}

TEST(FaceDetectorStart, AFailedDetectorGivesNoHandleAndIsReleased) {
  detector_double::reset();
  script().loadStatus = YN_ERR_MODEL_MISSING;
  zorv::test::TempDir dir;
  // Starts as a non-null value, so the null below must come from the failed start.
  void *h = reinterpret_cast<void *>(1);
  EXPECT_EQ(printed([&] { h = KW_AIFactoryAPI_Initialize(dir.path().c_str(), 0); }), "FaceSDK initialize failed!\n");
  EXPECT_EQ(h, nullptr);
  // The detector was created before its models failed to load, so the failed start has to give it
  // back.
  EXPECT_EQ(record().uninitializeCalls, 1);
  EXPECT_NE(record().uninitializedHandle, nullptr);
}

TEST(FaceDetectorStart, TheClassPassesTheDetectorCodeAndLoadsNoModel) {
  detector_double::reset();
  script().loadStatus = YN_ERR_MODEL_BAD;
  zorv::test::TempDir dir;
  AIPhotoFactory f;
  int r = 0;
  EXPECT_EQ(printed([&] { r = f.Initialize(dir.path().c_str(), 0); }), "FaceSDK initialize failed!\n");
  EXPECT_EQ(r, YN_ERR_MODEL_BAD);
  EXPECT_FALSE(f.faceDetectorReady);
  // Unlike the exported start, the class keeps the detector after a failure, until Unitialize
  // releases it.
  EXPECT_NE(f.faceDetector, nullptr);
  f.Unitialize();
  EXPECT_EQ(f.faceDetector, nullptr);
}

}  // namespace
