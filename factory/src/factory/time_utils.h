// A stopwatch on the wall clock, in microseconds since the epoch.
#pragma once

#include <cstdint>

namespace zorv::factory {

class TimeUtils {
 public:
  int64_t startUs;

  // Starts the stopwatch; call before the first duration.
  void Reset();
  // Time since Reset, as an unsigned count (a clock set back gives a count
  // near 2^64, never a negative one).
  double DurationInUs() const;
  double DurationInMs() const;
  // The wall clock now.
  static double GetCurrentTimeUs();
  static double GetCurrentTimeMs();
  // Seconds x 1000000 + microseconds of the wall clock.
  static int64_t NowUs();
};

}  // namespace zorv::factory
