// A record of the steps the face and skin pass runs, for tests that check its
// order, gates and derived strengths and for benchmarks that time each step.
// Recording is off (null) unless passTrace points at a list; the pass then
// appends one entry as each step starts and a closing "end" entry. The pass
// runs its calls through TracedStep, so an entry holds what the call was given.
#pragma once

#include <sys/resource.h>

#include <chrono>
#include <initializer_list>
#include <string>
#include <vector>

namespace zorvai {

struct PassStep {
  std::string effect;       // the engine member or library function called
  std::vector<int> values;  // the strengths and switches it received
  std::vector<int> face;    // a copy of the face record it worked on, or empty
  std::chrono::steady_clock::time_point start{};
  long minorFaults = 0;  // the process's minor page faults when the step started
  // Steps compare by what ran, not by when.
  bool operator==(const PassStep &o) const { return effect == o.effect && values == o.values && face == o.face; }
};

extern std::vector<PassStep> *passTrace;

inline void notePassStep(const char *effect, std::initializer_list<int> values, const int *face = nullptr) {
  if (passTrace) {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    passTrace->push_back(PassStep{effect, values, face ? std::vector<int>(face, face + 205) : std::vector<int>{},
                                  std::chrono::steady_clock::now(), u.ru_minflt});
  }
}

// Runs one step of the pass, call(values...), after recording it: effect,
// exactly the values the call is given and the face record it works on (or
// null). The call takes its strengths and switches only through its
// parameters (an unused one draws -Wunused-parameter), so the record cannot
// drift from what runs.
template <class Call, class... Values>
auto TracedStep(const char *effect, const int *face, Call &&call, Values... values) {
  notePassStep(effect, {static_cast<int>(values)...}, face);
  return call(values...);
}

}  // namespace zorvai
