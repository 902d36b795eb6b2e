// The makeup entry: paints the layers of a makeup record onto one face in a
// fixed order, then restores hair in front of the face.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <new>
#include <vector>

#include "ZorvMakeup.h"
#include "eyebrow.h"
#include "overlay_core.h"

namespace {

constexpr int kKeyValues = 36;  // 18 material key points
constexpr int kMaxStrength = 100;

// Material key points parsed from an item's text; values the text does not
// supply (or a null text) read as 0, values beyond 36 are ignored.
struct KeyPoints {
  int v[kKeyValues] = {};
  explicit KeyPoints(const char *text) {
    if (text) f_QJ_ImgBase_GetPointsFromString(text, v, kKeyValues, nullptr);
  }
};

// A material image loaded for one draw and freed after it.
struct Material {
  unsigned char *px = nullptr;
  int width = 0, height = 0;
  explicit Material(const char *path) {
    if (!path) return;
    int channels = 0;
    px = f_QJ_ImgBase_ImageLoad(const_cast<char *>(path), &width, &height, &channels);
    if (px && (width < 1 || height < 1 || width > ZORV_MAKEUP_MAX_MATERIAL_SIDE ||
               height > ZORV_MAKEUP_MAX_MATERIAL_SIDE ||
               int64_t{width} * height > ZORV_MAKEUP_MAX_MATERIAL_PIXELS)) {
      std::free(px);
      px = nullptr;
    }
  }
  ~Material() { std::free(px); }
  Material(const Material &) = delete;
  Material &operator=(const Material &) = delete;
  explicit operator bool() const { return px != nullptr; }
};

// Gathers the (x, y) pairs of the given point numbers.
template <size_t N>
void gather(const int *points, const int (&index)[N], int *out) {
  for (size_t k = 0; k < N; ++k) {
    out[2 * k] = points[2 * index[k]];
    out[2 * k + 1] = points[2 * index[k] + 1];
  }
}

bool active(const MakeupItem &item) { return item.enable == 1 && item.strength > 0; }

// The unpainted pixels the hair restore needs: per row, the span from the
// first to the last pixel whose mask byte is 2 or more. Elsewhere the restore
// changes nothing, so the rest of the image is not copied.
class HairSpans {
 public:
  // Copies the spans of the image as it is now; false when out of memory.
  bool keep(const unsigned char *image, int width, int height, int64_t stride, const unsigned char *mask) {
    try {
      first_.assign(height, 0);
      last_.assign(height, -1);
      offset_.assign(height, 0);
      size_t total = 0;
      for (int y = 0; y < height; ++y) {
        const unsigned char *m = mask + y * stride;
        int x0 = 0;
        while (x0 < width && m[4 * x0] < 2) ++x0;
        if (x0 == width) continue;
        int x1 = width - 1;
        while (m[4 * x1] < 2) --x1;
        first_[y] = x0;
        last_[y] = x1;
        offset_[y] = total;
        total += static_cast<size_t>(x1 - x0 + 1) * 4;
      }
      pixels_ = std::make_unique_for_overwrite<unsigned char[]>(total);  // filled below, not zeroed
    } catch (const std::bad_alloc &) {
      return false;
    }
    for (size_t y = 0; y < first_.size(); ++y)
      if (last_[y] >= first_[y])
        std::memcpy(pixels_.get() + offset_[y], image + static_cast<int64_t>(y) * stride + int64_t{first_[y]} * 4,
                    static_cast<size_t>(last_[y] - first_[y] + 1) * 4);
    return true;
  }
  void restore(unsigned char *image, int64_t stride, const unsigned char *mask) const {
    for (size_t y = 0; y < first_.size(); ++y) {
      unsigned char *row = image + static_cast<int64_t>(y) * stride;
      const unsigned char *m = mask + static_cast<int64_t>(y) * stride;
      const unsigned char *orig = pixels_.get() + offset_[y];
      for (int x = first_[y]; x <= last_[y]; ++x)
        zmk::restoreHairPixel(row + 4 * x, orig + 4 * (x - first_[y]), m[4 * x]);
    }
  }

 private:
  std::vector<int> first_, last_;
  std::vector<size_t> offset_;
  std::unique_ptr<unsigned char[]> pixels_;
};

struct Canvas {
  unsigned char *image;
  int width, height, stride;
  const int *face;
};

// Overlay of three pairs (eye layers, cheeks) or four pairs (eye shadow).
template <size_t N>
void drawLayer(const Canvas &c, const MakeupItem &item, const char *path, const int (&landmarks)[N],
               const int (&keys)[N]) {
  const Material material(path);
  if (!material) return;
  const KeyPoints keyPoints(item.keyPoints);
  int facePoints[2 * N], materialPoints[2 * N];
  gather(c.face, landmarks, facePoints);
  gather(keyPoints.v, keys, materialPoints);
  const int strength = item.strength > kMaxStrength ? kMaxStrength : item.strength;
  if constexpr (N == 4)
    f_QJ_Makeup_EyeShadow(c.image, c.width, c.height, c.stride, facePoints, material.px, material.width,
                          material.height, material.width * 4, materialPoints, item.blendMode, item.color,
                          item.colorFlag != 0, strength);
  else
    f_QJ_Makeup_EyeLash(c.image, c.width, c.height, c.stride, facePoints, material.px, material.width,
                        material.height, material.width * 4, materialPoints, item.blendMode, item.color,
                        item.colorFlag != 0, strength);
}

void drawEyebrow(const Canvas &c, const MakeupItem &item, int firstOutline, const int (&faceAnchors)[4],
                 const int (&keyAnchors)[4]) {
  const Material material(item.image1);
  if (!material) return;
  const KeyPoints keyPoints(item.keyPoints);
  int outline[20], face[8], anchors[8];
  for (int k = 0; k < 10; ++k) {
    outline[2 * k] = c.face[2 * (firstOutline + k)];
    outline[2 * k + 1] = c.face[2 * (firstOutline + k) + 1];
  }
  gather(c.face, faceAnchors, face);
  gather(keyPoints.v, keyAnchors, anchors);
  const int imageInfo[3] = {c.width, c.height, c.stride};
  const int materialInfo[3] = {material.width, material.height, material.width * 4};
  const int strength = item.strength > kMaxStrength ? kMaxStrength : item.strength;
  f_EyeBrowProcess(c.image, imageInfo, material.px, materialInfo, outline, keyPoints.v, face, anchors, 4, strength,
                   item.color, false);
}

}  // namespace

extern "C" ZORV_API int f_QJ_MakeupFromBuffer(unsigned char *image, int width, int height, int stride,
                                              const int *face, const unsigned char *hairMask,
                                              ZorvMakeupParams params) {
  if (!image || !hairMask) {
    std::puts("ZorvMakeup:The image path is null!");
    return ERR_INVALID_PARAM;
  }
  if (width <= 0 || height <= 0 || int64_t{width} * height > ZORV_MAX_IMAGE_PIXELS ||
      int64_t{stride} < int64_t{width} * 4) {
    std::puts("image load error !");
    return ERR_INVALID_PARAM;
  }
  if (!face) {
    std::puts("ZorvMakeup:The face record is null!");
    return ERR_INVALID_PARAM;
  }
  HairSpans hair;
  if (!hair.keep(image, width, height, stride, hairMask)) return ERR_OUT_OF_MEMORY;

  const Canvas c{image, width, height, stride, face};
  const MakeupItem *items = params.items;
  // Eye shadow, lowest: layer n of the first eye, then of the second.
  for (int n = 0; n < 3; ++n) {
    for (int eye = 0; eye < 2; ++eye) {
      const MakeupItem &item = items[6 + 3 * eye + n];
      if (!active(item)) continue;
      static constexpr int kShadow[2][4] = {{39, 42, 45, 48}, {51, 54, 57, 60}};
      for (const char *path : {item.image1, item.image2}) drawLayer(c, item, path, kShadow[eye], {0, 1, 2, 3});
    }
  }
  // Eyebrows.
  if (active(items[0])) drawEyebrow(c, items[0], 19, {19, 21, 24, 26}, {0, 2, 5, 7});
  if (active(items[1])) drawEyebrow(c, items[1], 29, {34, 32, 29, 37}, {5, 3, 0, 8});
  // Eye layers: upper pairing from image1, lower pairing from image2.
  static constexpr int kUpper[2][3] = {{39, 42, 45}, {51, 54, 57}};
  static constexpr int kLower[2][3] = {{39, 48, 45}, {51, 60, 57}};
  for (int index : {2, 3, 4, 5}) {
    const MakeupItem &item = items[index];
    if (!active(item)) continue;
    const int eye = index == 2 || index == 4 ? 0 : 1;
    drawLayer(c, item, item.image1, kUpper[eye], {0, 1, 2});
    drawLayer(c, item, item.image2, kLower[eye], {0, 3, 2});
  }
  // Cheeks.
  if (active(items[12])) drawLayer(c, items[12], items[12].image1, {1, 65, 5}, {0, 1, 2});
  if (active(items[13])) drawLayer(c, items[13], items[13].image1, {17, 72, 13}, {0, 1, 2});
  // Lips.
  const MakeupLipsItem &lips = params.lips;
  if (lips.enable == 1 && lips.strength > 0)
    f_QJ_Makeup_ColorLips(image, width, height, stride, face, lips.color, lips.color, lips.strength,
                          lips.highlightStrength);
  // Hair in front of the face: the unpainted pixels come back by the mask.
  hair.restore(image, stride, hairMask);
  return 0;
}
