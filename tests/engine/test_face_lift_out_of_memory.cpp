// The face lift takes the working memory of both its warp passes before the
// first one writes: an allocation that fails at any point of the call gives
// the out-of-memory status and leaves the photo as it was. Allocation
// failure is simulated by this program's own operator new, armed around the
// call only and failing from the k-th allocation on, for every k until a
// call gets all the memory it asks for.
#include <gtest/gtest.h>

#include <vector>

#include "ZorvAI.h"
#include "failing_new.h"
#include "skin_test_util.h"

namespace {

TEST(FaceLiftOutOfMemory, EitherLiftsWholeOrLeavesThePhoto) {
  // A face whose two jaw passes both move pixels (the face of the lift tests).
  std::vector<int> face(202);
  for (int i = 0; i < 101; ++i) face[2 * i] = 100, face[2 * i + 1] = 90;
  face[18] = 100, face[19] = 150;
  face[12] = 60, face[13] = 130;
  face[24] = 140, face[25] = 130;
  zorv::test::Bgra original(200, 200, 200 * 4 + 12);
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 200; ++x) original.set(x, y, uint8_t(x), uint8_t(y), uint8_t(x ^ y), 255);

  zorv::test::Bgra lifted = original;
  ASSERT_EQ(f_QJ_Facelift(lifted.data(), 200, 200, lifted.stride, face.data(), nullptr, 100), 0);
  ASSERT_NE(lifted.px, original.px);

  bool completed = false;
  for (long k = 0; k < 64 && !completed; ++k) {
    zorv::test::Bgra img = original;
    const int status = zorv::test::withAllocationsRefusedFrom(
        k, [&] { return f_QJ_Facelift(img.data(), 200, 200, img.stride, face.data(), nullptr, 100); });
    if (status == 0) {
      completed = true;
      EXPECT_EQ(img.px, lifted.px) << "allocations allowed: " << k;
    } else {
      EXPECT_EQ(status, ERR_OUT_OF_MEMORY) << "allocations allowed: " << k;
      EXPECT_EQ(img.px, original.px) << "allocations allowed: " << k;
    }
  }
  EXPECT_TRUE(completed);
}

}  // namespace
