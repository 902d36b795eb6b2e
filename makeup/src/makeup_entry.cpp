// The makeup entry: paints the layers of a makeup record onto one face in a
// fixed order, then restores hair in front of the face.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <vector>

#include "ZorvMakeup.h"
#include "overlay_core.h"
#include "zorv/guarded.h"

namespace zorv::makeup {
namespace {

constexpr int kKeyValues = 36;  // 18 material key points
constexpr int kMaxStrength = 100;

// Slots of the makeup record's items.
enum ItemSlot {
  kFirstBrow = 0,
  kSecondBrow = 1,
  kFirstEyeLayerA = 2,  // eye layers (lashes or liner), two per eye
  kSecondEyeLayerA = 3,
  kFirstEyeLayerB = 4,
  kSecondEyeLayerB = 5,
  kFirstEyeShadow = 6,  // 6..8 the first eye's shadow layers, 9..11 the second's
  kFirstCheek = 12,
  kSecondCheek = 13,
};
constexpr int kShadowLayers = 3;
enum Eye { kFirstEye = 0, kSecondEye = 1 };

// A material fitted onto the face by N point pairs: face landmark
// landmarks[k] takes material key point keys[k].
template <size_t N>
struct Fit {
  int landmarks[N];
  int keys[N];
};

// Per eye: the eye shadow fitted by the corners and both lids, the eye
// layers' upper image (image1) by the corners and the upper lid, their lower
// image (image2) by the corners and the lower lid.
struct EyeFits {
  Fit<4> shadow;
  Fit<3> upperLayer;
  Fit<3> lowerLayer;
};
constexpr EyeFits kEyeFits[] = {
    // by Eye
    {.shadow = {.landmarks = {39, 42, 45, 48}, .keys = {0, 1, 2, 3}},
     .upperLayer = {.landmarks = {39, 42, 45}, .keys = {0, 1, 2}},
     .lowerLayer = {.landmarks = {39, 48, 45}, .keys = {0, 3, 2}}},
    {.shadow = {.landmarks = {51, 54, 57, 60}, .keys = {0, 1, 2, 3}},
     .upperLayer = {.landmarks = {51, 54, 57}, .keys = {0, 1, 2}},
     .lowerLayer = {.landmarks = {51, 60, 57}, .keys = {0, 3, 2}}},
};

// The eye layers in drawing order and the eye each one paints.
struct EyeLayer {
  ItemSlot item;
  Eye eye;
};
constexpr EyeLayer kEyeLayers[] = {
    {.item = kFirstEyeLayerA, .eye = kFirstEye},
    {.item = kSecondEyeLayerA, .eye = kSecondEye},
    {.item = kFirstEyeLayerB, .eye = kFirstEye},
    {.item = kSecondEyeLayerB, .eye = kSecondEye},
};

// An eyebrow: its item, the first of the ten brow outline landmarks, and the
// four anchor pairs that bend the material onto the face.
struct BrowFit {
  ItemSlot item;
  int firstOutline;
  Fit<4> anchors;
};
constexpr int kBrowOutlinePoints = 10;
constexpr BrowFit kBrowFits[] = {
    {.item = kFirstBrow, .firstOutline = 19, .anchors = {.landmarks = {19, 21, 24, 26}, .keys = {0, 2, 5, 7}}},
    {.item = kSecondBrow, .firstOutline = 29, .anchors = {.landmarks = {34, 32, 29, 37}, .keys = {5, 3, 0, 8}}},
};

// A cheek: its item and its fit through a jaw point, the nose side and a
// lower jaw point.
struct CheekFit {
  ItemSlot item;
  Fit<3> fit;
};
constexpr CheekFit kCheekFits[] = {
    {.item = kFirstCheek, .fit = {.landmarks = {1, 65, 5}, .keys = {0, 1, 2}}},
    {.item = kSecondCheek, .fit = {.landmarks = {17, 72, 13}, .keys = {0, 1, 2}}},
};

// Material key points parsed from an item's text; values the text does not
// supply (or a null text) read as 0, values beyond 36 are ignored.
struct KeyPoints {
  int v[kKeyValues] = {};
  explicit KeyPoints(const char *text) {
    if (text) f_QJ_ImgBase_GetPointsFromString(text, v, kKeyValues, nullptr);
  }
};

// A material image loaded for one draw and freed after it (the base
// library's blocks come from malloc).
struct Material {
  std::unique_ptr<unsigned char, decltype(&std::free)> px{nullptr, &std::free};
  int width = 0, height = 0;
  explicit Material(const char *path) {
    if (!path) return;
    int channels = 0;
    px.reset(f_QJ_ImgBase_ImageLoad(const_cast<char *>(path), &width, &height, &channels));
    if (px && (width < 1 || height < 1 || width > ZORV_MAKEUP_MAX_MATERIAL_SIDE ||
               height > ZORV_MAKEUP_MAX_MATERIAL_SIDE || int64_t{width} * height > ZORV_MAKEUP_MAX_MATERIAL_PIXELS))
      px.reset();
  }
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
struct HairSpans {
  struct Row {
    int first = 0, last = -1;  // columns first..last; none when last < first
    size_t offset = 0;         // of the row's span in pixels
  };
  std::vector<Row> rows;
  std::vector<unsigned char> pixels;

  // Copies the spans of the image as it is now.
  HairSpans(const unsigned char *image, int width, int height, int64_t stride, const unsigned char *mask)
      : rows(static_cast<size_t>(height)) {
    size_t total = 0;
    for (int y = 0; y < height; ++y) {
      const unsigned char *m = mask + y * stride;
      int x0 = 0;
      while (x0 < width && m[4 * x0] < 2) ++x0;
      if (x0 == width) continue;
      int x1 = width - 1;
      while (m[4 * x1] < 2) --x1;
      rows[y] = Row{x0, x1, total};
      total += static_cast<size_t>(x1 - x0 + 1) * 4;
    }
    pixels.reserve(total);  // one allocation; the spans are appended, not zeroed first
    for (int y = 0; y < height; ++y) {
      const Row &r = rows[y];
      if (r.last < r.first) continue;
      const unsigned char *from = image + y * stride + int64_t{r.first} * 4;
      pixels.insert(pixels.end(), from, from + static_cast<size_t>(r.last - r.first + 1) * 4);
    }
  }

  void restore(unsigned char *image, int64_t stride, const unsigned char *mask) const {
    for (size_t y = 0; y < rows.size(); ++y) {
      const int first = rows[y].first, last = rows[y].last;
      unsigned char *row = image + static_cast<int64_t>(y) * stride;
      const unsigned char *m = mask + static_cast<int64_t>(y) * stride;
      const unsigned char *orig = pixels.data() + rows[y].offset;
      for (int x = first; x <= last; ++x) restoreHairPixel(row + 4 * x, orig + 4 * (x - first), m[4 * x]);
    }
  }
};

struct Canvas {
  unsigned char *image;
  int width, height, stride;
  const int *face;
};

// Overlay of three pairs (eye layers, cheeks) or four pairs (eye shadow).
template <size_t N>
void drawLayer(const Canvas &c, const MakeupItem &item, const char *path, const Fit<N> &fit) {
  const Material material(path);
  if (!material) return;
  const KeyPoints keyPoints(item.keyPoints);
  int facePoints[2 * N], materialPoints[2 * N];
  gather(c.face, fit.landmarks, facePoints);
  gather(keyPoints.v, fit.keys, materialPoints);
  const int strength = item.strength > kMaxStrength ? kMaxStrength : item.strength;
  if constexpr (N == 4)
    f_QJ_Makeup_EyeShadow(c.image, c.width, c.height, c.stride, facePoints, material.px.get(), material.width,
                          material.height, material.width * 4, materialPoints, item.blendMode, item.color,
                          item.colorFlag != 0, strength);
  else
    f_QJ_Makeup_EyeLash(c.image, c.width, c.height, c.stride, facePoints, material.px.get(), material.width,
                        material.height, material.width * 4, materialPoints, item.blendMode, item.color,
                        item.colorFlag != 0, strength);
}

void drawEyebrow(const Canvas &c, const MakeupItem &item, const BrowFit &brow) {
  const Material material(item.image1);
  if (!material) return;
  const KeyPoints keyPoints(item.keyPoints);
  int outline[2 * kBrowOutlinePoints], face[8], anchors[8];
  for (int k = 0; k < kBrowOutlinePoints; ++k) {
    outline[2 * k] = c.face[2 * (brow.firstOutline + k)];
    outline[2 * k + 1] = c.face[2 * (brow.firstOutline + k) + 1];
  }
  gather(c.face, brow.anchors.landmarks, face);
  gather(keyPoints.v, brow.anchors.keys, anchors);
  const int imageInfo[3] = {c.width, c.height, c.stride};
  const int materialInfo[3] = {material.width, material.height, material.width * 4};
  const int strength = item.strength > kMaxStrength ? kMaxStrength : item.strength;
  f_QJ_Makeup_EyeBrow(c.image, imageInfo, material.px.get(), materialInfo, outline, keyPoints.v, face, anchors, 4,
                      strength, item.color, false);
}

// Every layer in its order over the face; the hair spans are kept first, the
// only working memory of the entry itself. A layer that fails (its material
// missing, its own memory short) leaves the image as it was and the next
// layer draws.
int paintFace(unsigned char *image, int width, int height, int stride, const int *face, const unsigned char *hairMask,
              const ZorvMakeupParams &params) {
  const HairSpans hair(image, width, height, stride, hairMask);
  const Canvas c{image, width, height, stride, face};
  const MakeupItem *items = params.items;
  // Eye shadow, lowest: layer n of the first eye, then of the second.
  for (int n = 0; n < kShadowLayers; ++n) {
    for (const Eye eye : {kFirstEye, kSecondEye}) {
      const MakeupItem &item = items[kFirstEyeShadow + kShadowLayers * eye + n];
      if (!active(item)) continue;
      for (const char *path : {item.image1, item.image2}) drawLayer(c, item, path, kEyeFits[eye].shadow);
    }
  }
  for (const BrowFit &brow : kBrowFits)
    if (active(items[brow.item])) drawEyebrow(c, items[brow.item], brow);
  // Eye layers: upper pairing from image1, lower pairing from image2.
  for (const EyeLayer &layer : kEyeLayers) {
    const MakeupItem &item = items[layer.item];
    if (!active(item)) continue;
    drawLayer(c, item, item.image1, kEyeFits[layer.eye].upperLayer);
    drawLayer(c, item, item.image2, kEyeFits[layer.eye].lowerLayer);
  }
  for (const CheekFit &cheek : kCheekFits)
    if (active(items[cheek.item])) drawLayer(c, items[cheek.item], items[cheek.item].image1, cheek.fit);
  const MakeupLipsItem &lips = params.lips;
  if (lips.enable == 1 && lips.strength > 0)
    f_QJ_Makeup_ColorLips(image, width, height, stride, face, lips.color, lips.color, lips.strength,
                          lips.highlightStrength);
  // Hair in front of the face: the unpainted pixels come back by the mask.
  hair.restore(image, stride, hairMask);
  return 0;
}

}  // namespace
}  // namespace zorv::makeup

extern "C" ZORV_API int f_QJ_MakeupFromBuffer(unsigned char *image, int width, int height, int stride, const int *face,
                                              const unsigned char *hairMask, ZorvMakeupParams params) {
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
  return zorv::guarded([&] { return zorv::makeup::paintFace(image, width, height, stride, face, hairMask, params); });
}
