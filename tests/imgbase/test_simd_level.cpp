// The run-time vector level follows ZORV_SIMD_LEVEL, so the runs that CI
// makes at the scalar and SSE2 levels really execute the plain and SSE2 bodies.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "zorv/simd_level.h"

using zorv::simd::Level;

TEST(SimdLevel, FollowsTheEnvironmentBelowWhatTheProcessorHas) {
  const char *env = std::getenv("ZORV_SIMD_LEVEL");
  const std::string want = env != nullptr ? env : "";
  const Level hw = zorv::simd::supported();
  if (want == "scalar")
    EXPECT_EQ(zorv::simd::level(), Level::Scalar);
  else if (want == "sse2" && hw >= Level::Sse2)
    EXPECT_EQ(zorv::simd::level(), Level::Sse2);
  else
    EXPECT_EQ(zorv::simd::level(), hw);
  EXPECT_TRUE(zorv::simd::atLeast(Level::Scalar));
  EXPECT_EQ(zorv::simd::atLeast(Level::Avx2), zorv::simd::level() == Level::Avx2);
}
