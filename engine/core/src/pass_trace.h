// A record of the steps the face and skin pass runs, for tests that check its
// order, gates and derived strengths and for benchmarks that time each step.
// Recording is off (null) unless passTrace points at a list; the pass then
// appends one entry as each step starts and a closing "end" entry.
#pragma once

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
  // Steps compare by what ran, not by when.
  bool operator==(const PassStep &o) const { return effect == o.effect && values == o.values && face == o.face; }
};

extern std::vector<PassStep> *passTrace;

inline void notePassStep(const char *effect, std::initializer_list<int> values, const int *face = nullptr) {
  if (passTrace)
    passTrace->push_back(PassStep{effect, values, face ? std::vector<int>(face, face + 205) : std::vector<int>{},
                                  std::chrono::steady_clock::now()});
}

}  // namespace zorvai
