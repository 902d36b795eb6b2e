// A scripted model factory for the beauty engine's tests: the KW_AIFactoryAPI_*
// calls the engine makes, answered from a script instead of loaded models.
//
//   scripted_factory::reset();                 // defaults, empty call log
//   auto &s = scripted_factory::script();
//   s.enabled[AIModelIndex_Eyelid] = 0;        // that model "did not load"
//   s.networks[AIModelIndex_ZXH] = Network::Invert;
//   s.faces.push_back(record);                 // what GetFaceInfo reports
//   ... run the engine ...
//   scripted_factory::calls()                  // {function, width, height, stride} in call order
//
// Defaults: Initialize succeeds (unless initializeFails or the model folder
// is missing from the file system when requireModelFolder is set), every model
// is enabled, every network is Identity, no faces, gender 1 and age 30.
//
// Like the real factory: a null factory handle answers 0 and does nothing; a
// disabled model prints a line, answers ERR_NOT_INITIALIZED and leaves the
// buffer unchanged; memory that runs out answers ERR_OUT_OF_MEMORY; AutoColorEnhance and ColorTransfer refuse strengths
// outside 1..100 with ERR_INVALID_PARAM; networks read rows of width * 4 bytes.
// The networks rewrite B, G and R of every pixel:
//   Identity  - nothing changes
//   Constant  - B = G = R = script().constantValue
//   Invert    - each channel v becomes 255 - v
//   Ellipse   - B = G = R = 255 inside the ellipse inscribed in the buffer
//               ((x + 0.5 - w / 2) / (w / 2))^2 + ((y + 0.5 - h / 2) / (h / 2))^2 <= 1, else 0
// SkinSegment keeps alpha; HairSegment sets it to 255; the others keep it.
// SR fills dst by nearest-neighbour enlargement, then runs its network on dst.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "ZorvFactory.h"

namespace scripted_factory {

enum class Network { Identity, Constant, Invert, Ellipse };

struct Script {
  bool initializeFails = false;
  bool requireModelFolder = true;  // Initialize fails when modelDir is not a folder
  std::array<int, AIModelIndex_Count> enabled;
  std::array<Network, AIModelIndex_Count> networks;
  unsigned char constantValue = 128;
  int faceInfoStatus = 0;  // GetFaceInfo's answer; records are written only when 0
  std::vector<std::array<int, FaceInfoRecord_Ints>> faces;
  int gender = 1, age = 30;
  Script();
};

struct Call {
  std::string function;  // e.g. "KW_AIFactoryAPI_ZXH"
  int width, height, stride;
  bool operator==(const Call &) const = default;
};

Script &script();
std::vector<Call> &calls();
// Back to the defaults and an empty call log (also forgets the last start).
void reset();

// What the last KW_AIFactoryAPI_Initialize received, and the live factories.
const std::string &lastModelDir();
int lastInferenceMode();
int liveFactories();

}  // namespace scripted_factory
