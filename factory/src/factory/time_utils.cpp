/*
 * Measures elapsed time as the difference of two wall clock readings, so a clock change between
 * Reset and a duration shows in the result.
 */
#include "factory/time_utils.h"

#include <sys/time.h>

namespace zorv::factory {

int64_t TimeUtils::NowUs() {
  timeval tv{};
  gettimeofday(&tv, nullptr);
  // Seconds are widened before the multiplication so that it cannot overflow 32 bits: 2 s and 5 us
  // give 2000005.
  return int64_t{tv.tv_sec} * 1000000 + tv.tv_usec;
}

void TimeUtils::Reset() { startUs = NowUs(); }

double TimeUtils::DurationInUs() const {
  return static_cast<double>(static_cast<uint64_t>(NowUs()) - static_cast<uint64_t>(startUs));
}

double TimeUtils::DurationInMs() const { return DurationInUs() / 1000.0; }

double TimeUtils::GetCurrentTimeUs() { return static_cast<double>(NowUs()); }

double TimeUtils::GetCurrentTimeMs() { return GetCurrentTimeUs() / 1000.0; }

}  // namespace zorv::factory
