// The four detector calls over dlib: HOG face detection on a downscaled grey
// copy and, for the faces too small for it, on an enlarged one (face_search),
// then the 68-point shape predictor on the full-resolution grey image, then
// the carry-over to 101 points.
#include "YNFaceDetector.h"

#include "face_search.h"
#include "landmark_map.h"
#include "model_archive.h"
#include "zorv/guarded.h"
#include "zorv/image_view.h"

#include <dlib/image_processing.h>
#include <dlib/image_processing/frontal_face_detector.h>
#include <xxhash.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <memory>
#include <new>
#include <string>
#include <vector>

namespace {

using namespace zorv::alignment;

// Faces are searched on a copy whose longer side is at most this many pixels:
// the HOG detector's cost grows with the pixel count, and a portrait's face is
// large enough to be found at this size; smaller faces are searched for on an
// enlarged copy. Landmarks are fitted at full size.
constexpr int kDetectMaxSide = 1024;

// What a search depends on: the picture's size, pixel layout and content
// (a 128-bit digest of its rows, padding left out) and the size of the copy
// faces are searched on. The last picture searched is kept this way with its
// faces, whatever its size: the editor passes the same picture again (its
// preview's work copy after every change of a setting, an export of a photo
// exported before), and its faces are then taken as they are instead of
// searched again (the search is deterministic, so the faces are the same).
struct PictureKey {
  int width = 0, height = 0, bpp = 0, maxSide = 0;
  XXH128_hash_t digest{};
  bool operator==(const PictureKey &o) const {
    return width == o.width && height == o.height && bpp == o.bpp && maxSide == o.maxSide &&
           XXH128_isEqual(digest, o.digest);
  }
};

PictureKey keyOf(const unsigned char *px, int w, int h, int rowBytes, int bpp, int maxSide) {
  PictureKey k{w, h, bpp, maxSide, {}};
  const size_t rowLen = static_cast<size_t>(w) * static_cast<size_t>(bpp);
  if (static_cast<size_t>(rowBytes) == rowLen) {
    k.digest = XXH3_128bits(px, rowLen * static_cast<size_t>(h));
    return k;
  }
  XXH3_state_t *state = XXH3_createState();
  if (state == nullptr) throw std::bad_alloc();
  XXH3_128bits_reset(state);
  for (int y = 0; y < h; ++y) XXH3_128bits_update(state, px + static_cast<size_t>(y) * rowBytes, rowLen);
  k.digest = XXH3_128bits_digest(state);
  XXH3_freeState(state);
  return k;
}

struct Detector {
  FaceSearch search;
  dlib::shape_predictor predictor;
  bool loaded = false;
  std::vector<DetectedFace> faces;
  int detectMaxSide = kDetectMaxSide;
  // The picture d.faces were found on; none after a failed search, a model
  // load or YNFaceDetector_ForgetPicture.
  bool kept = false;
  PictureKey last;
  long long searches = 0;  // searches run (pictures not taken from the kept one)
  // The grey copy of the last picture searched, kept for the next search: a
  // picture of the same size reuses its memory (already mapped) instead of
  // fresh pages; another size replaces it, so it holds one picture at most.
  dlib::array2d<unsigned char> grey;
};

int loadPredictor(Detector &d, const char *tarPath) {
  std::ifstream tar(tarPath, std::ios::binary);
  if (!tar) return YN_ERR_MODEL_MISSING;
  tar.seekg(0, std::ios::end);
  const std::streamoff size = tar.tellg();
  if (size <= 0) return YN_ERR_MODEL_BAD;
  TarMember m;
  try {
    if (findTarMember(tar, static_cast<uint64_t>(size), "shape_predictor_68_face_landmarks.dat", m)) {
      tar.clear();
      tar.seekg(static_cast<std::streamoff>(m.offset));
      dlib::deserialize(d.predictor, tar);
    } else if (findTarMember(tar, static_cast<uint64_t>(size), "shape_predictor.path", m) && m.size < 4096) {
      std::string name(m.size, '\0');
      tar.clear();
      tar.seekg(static_cast<std::streamoff>(m.offset));
      if (!tar.read(name.data(), static_cast<std::streamsize>(m.size))) return YN_ERR_MODEL_BAD;
      while (!name.empty() && (name.back() == '\n' || name.back() == '\r' || name.back() == ' ')) name.pop_back();
      std::ifstream sp(name, std::ios::binary);
      if (!sp) return YN_ERR_MODEL_MISSING;
      dlib::deserialize(d.predictor, sp);
    } else {
      return YN_ERR_MODEL_BAD;
    }
  } catch (...) {
    return YN_ERR_MODEL_BAD;
  }
  if (d.predictor.num_parts() != 68) return YN_ERR_MODEL_BAD;
  d.loaded = true;
  return 0;
}

// Grey copy of a BGR(A) image: (299 R + 587 G + 114 B) / 1000, rounded; in
// bands of rows over the search's threads.
void toGrey(const unsigned char *px, int w, int h, int rowBytes, int bpp, dlib::array2d<unsigned char> &grey) {
  grey.set_size(h, w);
  constexpr int kBandRows = 256;
  runTasks(threadCount(), static_cast<size_t>((h + kBandRows - 1) / kBandRows), [&](size_t band, unsigned) {
    const int y1 = std::min(h, static_cast<int>(band + 1) * kBandRows);
    for (int y = static_cast<int>(band) * kBandRows; y < y1; ++y) {
      const unsigned char *row = px + static_cast<size_t>(y) * static_cast<size_t>(rowBytes);
      for (int x = 0; x < w; ++x) {
        const unsigned char *p = row + static_cast<size_t>(x) * static_cast<size_t>(bpp);
        grey[y][x] = static_cast<unsigned char>((114 * p[0] + 587 * p[1] + 299 * p[2] + 500) / 1000);
      }
    }
  });
}

int align(Detector &d, const unsigned char *px, int w, int h, int rowBytes, int bpp) {
  const PictureKey key = keyOf(px, w, h, rowBytes, bpp, d.detectMaxSide);
  if (d.kept && d.last == key) return 0;  // d.faces still holds its faces
  d.kept = false;                         // kept only once the new faces are found
  d.faces.clear();
  ++d.searches;
  dlib::array2d<unsigned char> &grey = d.grey;
  toGrey(px, w, h, rowBytes, bpp, grey);

  std::vector<dlib::rectangle> full = d.search.find(grey, px, rowBytes, bpp, d.detectMaxSide);
  std::stable_sort(full.begin(), full.end(), [](const dlib::rectangle &a, const dlib::rectangle &b) {
    if (a.area() != b.area()) return a.area() > b.area();
    if (a.left() != b.left()) return a.left() < b.left();
    return a.top() < b.top();
  });

  // The landmarks of the faces, fitted in parallel (the predictor only reads),
  // kept in the order above.
  std::vector<DetectedFace> fitted(full.size());
  std::vector<char> fits(full.size(), 0);
  runTasks(threadCount(), full.size(), [&](size_t k, unsigned) {
    const dlib::rectangle &r = full[k];
    const dlib::full_object_detection shape = d.predictor(grey, r);
    if (shape.num_parts() != 68) return;
    Pt in[68], out[101];
    for (int i = 0; i < 68; ++i) in[i] = {static_cast<float>(shape.part(i).x()), static_cast<float>(shape.part(i).y())};
    mapLandmarks68To101(in, out, w, h);

    DetectedFace &f = fitted[k];
    std::memset(&f, 0, sizeof f);
    f.rectX = static_cast<int32_t>(r.left());
    f.rectY = static_cast<int32_t>(r.top());
    f.rectWidth = static_cast<int32_t>(r.width());
    f.rectHeight = static_cast<int32_t>(r.height());
    f.score = 1.f;
    for (int i = 0; i < 101; ++i) {
      f.points[2 * i] = out[i].x;
      f.points[2 * i + 1] = out[i].y;
    }
    f.pointCount = YN_LANDMARKS;
    f.confidence = f.score;
    const float dx = out[96].x - out[95].x, dy = out[96].y - out[95].y;
    f.eyeDistance = static_cast<int32_t>(std::lround(std::sqrt(dx * dx + dy * dy)));
    f.roll = static_cast<int32_t>(std::lround(std::atan2(dy, dx) * 180.0 / 3.14159265358979323846));
    fits[k] = 1;
  });
  d.faces.reserve(full.size());
  for (size_t k = 0; k < full.size(); ++k)
    if (fits[k]) d.faces.push_back(fitted[k]);
  d.last = key;
  d.kept = true;
  return 0;
}

}  // namespace

static_assert(sizeof(DetectedFace) == 852, "a face record is 852 bytes");
static_assert(offsetof(DetectedFace, points) == 20 && offsetof(DetectedFace, confidence) == 832 &&
                  offsetof(DetectedFace, roll) == 840,
              "face record layout");

extern "C" {

YN_API void *YNFaceDetector_Initialize(int) {
  return zorv::guardedOr<void *>(nullptr, [] { return new Detector(); });
}

YN_API int YNFaceDetector_LoadModels(void *handle, const char *modelPath) {
  if (handle == nullptr || modelPath == nullptr) return YN_ERR_INVALID_ARG;
  Detector &d = *static_cast<Detector *>(handle);
  d.loaded = false;
  d.kept = false;  // faces found with the models before
  return loadPredictor(d, modelPath);
}

YN_API int YNFaceDetector_Align(void *handle, const unsigned char *pixels, int width, int height, int rowBytes,
                                int bytesPerPixel, int, DetectedFace **faces, int *count) {
  if (handle == nullptr || faces == nullptr || count == nullptr) return YN_ERR_INVALID_ARG;
  // The engine's buffer rule, images beyond its pixel limit included.
  const zorv::ImageView image{pixels, width, height, rowBytes, bytesPerPixel};
  if (!image.valid() || (bytesPerPixel != 3 && bytesPerPixel != 4)) return YN_ERR_INVALID_ARG;
  Detector &d = *static_cast<Detector *>(handle);
  if (!d.loaded) return YN_ERR_NOT_LOADED;
  const int rc = zorv::guardedOr(YN_ERR_NO_MEMORY, [&] {
    try {
      return align(d, pixels, width, height, rowBytes, bytesPerPixel);
    } catch (const dlib::error &) {
      return YN_ERR_INVALID_ARG;
    }
  });
  if (rc != 0) {
    d.faces.clear();
    return rc;
  }
  *faces = d.faces.empty() ? nullptr : d.faces.data();
  *count = static_cast<int>(d.faces.size());
  return 0;
}

YN_API int YNFaceDetector_Uninitialize(void *handle) {
  delete static_cast<Detector *>(handle);
  return 0;
}

// Test and benchmark hooks: the longer side of the copy faces are searched
// on; dropping the picture kept with its faces, so that the next call
// searches whatever it is given (a benchmark timing the search itself); the
// number of searches run so far.
YN_API void YNFaceDetector_SetDetectMaxSide(void *handle, int maxSide) {
  if (handle != nullptr && maxSide > 0) static_cast<Detector *>(handle)->detectMaxSide = maxSide;
}
YN_API void YNFaceDetector_ForgetPicture(void *handle) {
  if (handle != nullptr) static_cast<Detector *>(handle)->kept = false;
}
YN_API long long YNFaceDetector_SearchCount(const void *handle) {
  return handle != nullptr ? static_cast<const Detector *>(handle)->searches : 0;
}

}  // extern "C"
