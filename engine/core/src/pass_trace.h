// A record of the steps the face and skin pass runs, for tests that check its
// order, gates and derived strengths. Recording is off (null) unless a test
// points passTrace at a list; the pass then appends one entry per step.
#pragma once

#include <initializer_list>
#include <string>
#include <vector>

namespace zorvai {

struct PassStep {
  std::string effect;       // the engine member or library function called
  std::vector<int> values;  // the strengths and switches it received
  std::vector<int> face;    // a copy of the face record it worked on, or empty
  bool operator==(const PassStep &) const = default;
};

extern std::vector<PassStep> *passTrace;

inline void notePassStep(const char *effect, std::initializer_list<int> values, const int *face = nullptr) {
  if (passTrace) passTrace->push_back(PassStep{effect, values, face ? std::vector<int>(face, face + 205) : std::vector<int>{}});
}

}  // namespace zorvai
