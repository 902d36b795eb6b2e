/*
 * Answers the detector's C calls from one shared script and notes their arguments in one shared
 * record. A test resets both, fills the script, drives the factory and then reads the record.
 */
#include "detector_double.h"

namespace detector_double {

Script &script() {
  static Script s;
  return s;
}
Record &record() {
  static Record r;
  return r;
}
void reset() {
  script() = Script{};
  record() = Record{};
}

}  // namespace detector_double

using namespace detector_double;

namespace {
int handleObject;  // the one handle the double hands out
}

extern "C" {

YN_API void *YNFaceDetector_Initialize(int) { return &handleObject; }

YN_API int YNFaceDetector_LoadModels(void *, const char *modelPath) {
  record().modelPath = modelPath ? modelPath : "";
  return script().loadStatus;
}

YN_API int YNFaceDetector_Align(void *, const unsigned char *, int, int, int rowBytes, int bytesPerPixel, int flags,
                                DetectedFace **faces, int *count) {
  Record &r = record();
  ++r.alignCalls;
  r.rowBytes = rowBytes;
  r.bytesPerPixel = bytesPerPixel;
  r.flags = flags;
  // Read before the outputs are written, so the record shows the values the caller passed in.
  r.facesWasNull = *faces == nullptr;
  r.countWasZero = *count == 0;
  const Script &s = script();
  // A scripted failure leaves both outputs as they came. On success the faces point into the
  // script's own vector, which must stay unchanged while they are read.
  if (s.alignStatus != 0) return s.alignStatus;
  *faces = s.faces.empty() ? nullptr : const_cast<DetectedFace *>(s.faces.data());
  *count = s.countSet ? s.count : static_cast<int>(s.faces.size());
  return 0;
}

YN_API int YNFaceDetector_Uninitialize(void *handle) {
  ++record().uninitializeCalls;
  record().uninitializedHandle = handle;
  return 0;
}

}  // extern "C"
