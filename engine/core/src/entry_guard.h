// What the engine's members check before they touch a photo: the one validity
// rule for a caller's BGRA buffer, and the entry guard (engine not initialised,
// a buffer missing, a photo the engine cannot use) with the lines it prints.
#pragma once

#include <cstdint>
#include <cstdio>

#include "ZorvBase.h"
#include "zorv/image_view.h"

namespace zorvai {

// The lines the entry guard reports.
inline constexpr const char kNotInitialisedLine[] = "ZorvAI:FaceSDK initialize failed!";
inline constexpr const char kImagePathNullLine[] = "ZorvAI:The image path is null!";
inline constexpr const char kNullBufferLine[] = "The input Buffer is NONE! please check it!";
inline constexpr const char kImageLoadErrorLine[] = "image load error !";

// A BGRA photo the engine can work on: non-null, sides of at least minSide
// (zorv::kMinSampledSide for code that samples 2 x 2 cells or halves the
// photo), at most ZORV_MAX_IMAGE_PIXELS pixels, rows of at least width * 4
// bytes: the libraries' one rule (zorv::bgraView(...).valid()).
inline bool UsablePhoto(const void *image, int width, int height, int64_t stride, int minSide = 1) {
  return zorv::bgraView(image, width, height, stride).valid(minSide);
}

// UsablePhoto for the effects, which sample 2 x 2 cells.
inline bool SampledPhoto(const void *image, int width, int height, int64_t stride) {
  return UsablePhoto(image, width, height, stride, zorv::kMinSampledSide);
}

// Writes one line to standard output (the engine's members report there
// unless they keep the engine log).
inline void PrintLine(const char *line) { std::puts(line); }

// Reports that the engine is not initialised; ERR_NOT_INITIALIZED.
inline int NotInitialised() {
  PrintLine(kNotInitialisedLine);
  return ERR_NOT_INITIALIZED;
}

// Reports that the network or engine part `name` ("ID_TeethBeauty", ...) is
// not loaded; ERR_NOT_INITIALIZED.
inline int ModelNotLoaded(const char *name) {
  std::printf("ZorvAI:%s initialize failed!\n", name);
  return ERR_NOT_INITIALIZED;
}

// The entry guard: 0 when a member can go on. An engine that is not
// initialised answers ERR_NOT_INITIALIZED, a missing buffer (present false)
// ERR_INVALID_PARAM with absentLine; say(line) reports each.
template <class Say>
int EntryStatus(bool initialized, bool present, const char *absentLine, Say &&say) {
  if (!initialized) {
    say(kNotInitialisedLine);
    return ERR_NOT_INITIALIZED;
  }
  if (!present) {
    say(absentLine);
    return ERR_INVALID_PARAM;
  }
  return 0;
}

// The entry guard of a member that takes a photo: EntryStatus (image null
// counts as absent), then a photo that is not usable answers
// ERR_INVALID_PARAM with "image load error !".
template <class Say>
int PhotoEntryStatus(bool initialized, bool present, const char *absentLine, const void *image, int width, int height,
                     int stride, Say &&say) {
  if (int status = EntryStatus(initialized, present && image != nullptr, absentLine, say)) return status;
  if (!UsablePhoto(image, width, height, stride)) {
    say(kImageLoadErrorLine);
    return ERR_INVALID_PARAM;
  }
  return 0;
}

}  // namespace zorvai
