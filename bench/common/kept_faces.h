// The face detector keeps the last picture it searched with its faces and
// answers the same picture again without a search. Benchmarks that time the
// search itself (or a pass over a photo the program has not seen yet) drop
// the kept picture before each run. Needs the factory's private headers and
// libZorvAlignment.
#pragma once

#include "factory/ai_photo_factory.h"

extern "C" void YNFaceDetector_ForgetPicture(void *handle);

namespace zorv::bench {

// Drops the picture the detector of a factory handle keeps.
inline void forgetKeptFaces(void *factory) {
  if (factory != nullptr)
    YNFaceDetector_ForgetPicture(static_cast<zorv::factory::AIPhotoFactory *>(factory)->faceDetector);
}

}  // namespace zorv::bench
