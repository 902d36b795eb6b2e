// A scripted stand-in for the four face-detector calls, so the factory's
// face records can be checked against exact detector output.
#pragma once

#include <string>
#include <vector>

#include "YNFaceDetector.h"

#if defined(__GNUC__)
#define DOUBLE_API __attribute__((visibility("default")))
#else
#define DOUBLE_API
#endif

namespace detector_double {

// What the next calls answer.
struct Script {
  int loadStatus = 0;               // YNFaceDetector_LoadModels
  int alignStatus = 0;              // YNFaceDetector_Align
  std::vector<DetectedFace> faces;  // the records Align hands out
  bool countSet = false;            // report `count` instead of faces.size()
  int count = 0;
};

// What the calls received.
struct Record {
  std::string modelPath;
  int alignCalls = 0;
  int rowBytes = -1, bytesPerPixel = -1, flags = -1;
  bool facesWasNull = false, countWasZero = false;
  int uninitializeCalls = 0;
  void *uninitializedHandle = nullptr;
};

DOUBLE_API Script &script();
DOUBLE_API Record &record();
// Back to the defaults (everything succeeds, no face) and a clean record.
DOUBLE_API void reset();

}  // namespace detector_double
