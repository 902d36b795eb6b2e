// The wall-clock stopwatch.
#include <gtest/gtest.h>

#include "factory/time_utils.h"

using namespace zorv::factory;

namespace {

TEST(Stopwatch, DurationsFromReset) {
  TimeUtils t;
  t.Reset();
  const double us = t.DurationInUs(), ms = t.DurationInMs();
  EXPECT_GE(us, 0.0);
  EXPECT_LT(us, 60e6);
  EXPECT_LT(ms, 60e3);
  // A start 250 microseconds back reads as 0.25 milliseconds at least.
  t.startUs = TimeUtils::NowUs() - 250;
  EXPECT_GE(t.DurationInMs(), 0.25);
  EXPECT_LT(t.DurationInMs(), 60e3);
}

TEST(Stopwatch, ClockSetBackGivesAHugeUnsignedDuration) {
  TimeUtils t;
  t.startUs = TimeUtils::NowUs() + 60000000;  // as if the clock went back a minute
  EXPECT_GT(t.DurationInUs(), 1.8e19);
}

TEST(Stopwatch, CurrentTimeInBothUnits) {
  const double us = TimeUtils::GetCurrentTimeUs(), ms = TimeUtils::GetCurrentTimeMs();
  EXPECT_GT(us, 1.6e15);  // after 2020
  EXPECT_NEAR(ms, us / 1000.0, 60e3);
}

}  // namespace
