// Per-face model effects. Every effect samples its patch from the photo,
// checks its network's status before writing anything back, and works on the
// photo rectangle its patch covers: the copies it keeps (the neutral-grey
// restore source, the wrinkle layer) hold that rectangle only, so the cost per
// face does not grow with the photo.
#include "effects/face_models.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "ZorvAI.h"
#include "ZorvBase.h"
#include "ZorvFactory.h"
#include "effects/smoothing.h"
#include "entry_guard.h"
#include "guard.h"
#include "layer_source.h"
#include "patch.h"
#include "zorv/parallel.h"
#include "zorv_ai.h"
#include "zorv/guarded.h"

namespace zorvai {

const PatchTemplate kNeutralGreyTemplate = {
    512, 512, {199.5f, 207.0f, 315.0f, 207.0f, 257.0f, 256.5f, 215.0f, 331.0f, 298.0f, 331.0f}};
const PatchTemplate kWrinkleTemplate = {
    384, 384, {127.875f, 118.5f, 257.25f, 118.5f, 190.5f, 168.375f, 149.25f, 244.5f, 235.875f, 244.5f}};
const PatchTemplate kContourLightTemplate = {
    384, 384, {149.625f, 155.25f, 236.25f, 155.25f, 192.75f, 192.375f, 161.25f, 248.25f, 223.5f, 248.25f}};
const PatchTemplate kSmileTemplate = {
    512, 512, {138.5f, 134.0f, 370.0f, 134.0f, 258.0f, 217.0f, 191.5f, 343.0f, 333.5f, 343.0f}};
const int kEyelidTemplate[6] = {72, 148, 194, 95, 312, 160};

namespace {

constexpr int kWrinkleReference[kWrinkleTemplatePoints][2] = {
    {195, 422}, {196, 497}, {210, 571}, {227, 643}, {250, 712}, {286, 770}, {324, 820}, {372, 865}, {428, 905},
    {500, 922}, {570, 907}, {628, 866}, {674, 819}, {714, 768}, {754, 706}, {777, 636}, {791, 562}, {804, 489},
    {804, 415}, {237, 372}, {271, 337}, {312, 333}, {354, 339}, {399, 350}, {431, 381}, {388, 380}, {349, 375},
    {312, 371}, {275, 372}, {562, 377}, {595, 351}, {640, 337}, {686, 331}, {726, 334}, {761, 371}, {724, 366},
    {683, 371}, {645, 375}, {607, 381}, {301, 443}, {311, 431}, {330, 424}, {354, 423}, {379, 429}, {400, 442},
    {413, 462}, {395, 466}, {375, 468}, {352, 470}, {331, 466}, {312, 457}, {589, 459}, {602, 443}, {619, 429},
    {645, 421}, {668, 425}, {686, 432}, {701, 443}, {687, 457}, {669, 466}, {650, 470}, {628, 470}, {607, 465},
    {461, 461}, {460, 523}, {451, 585}, {422, 619}, {443, 662}, {483, 669}, {515, 667}, {556, 661}, {576, 616},
    {545, 583}, {536, 523}, {533, 460}, {399, 745}, {438, 736}, {472, 730}, {497, 730}, {526, 729}, {559, 735},
    {601, 741}, {574, 775}, {543, 794}, {500, 801}, {459, 795}, {428, 774}, {408, 747}, {463, 746}, {498, 746},
    {536, 746}, {596, 746}, {540, 753}, {498, 757}, {461, 753}, {356, 442}, {643, 445}, {498, 454}, {498, 562},
    {498, 625}, {500, 670}, {0, 0},     {0, 500},   {0, 999},   {500, 999}, {999, 999}, {999, 500}, {999, 0},
    {500, 0}};

namespace guard = zorv::guard;

bool modelLoaded(void *factory, int index) { return KW_AIFactoryAPI_GetEnableState(factory, index) != 0; }

using zorv::guarded;

// The checks smile and double eyelids share, in order: the engine, the
// photo buffer, the network, the effect image. -1 to go on, else the answer.
int switchEffectChecks(bool initialized, const unsigned char *image, void *factory, int model, const char *modelName,
                       const unsigned char *resource) {
  if (int status = EntryStatus(initialized, image != nullptr, kNullBufferLine, PrintLine)) return status;
  if (!modelLoaded(factory, model)) return ModelNotLoaded(modelName);
  return resource == nullptr ? 0 : -1;
}

// The affine map carrying the three source points onto the three targets;
// false when the sources are collinear.
bool threePointMap(float *m, const int *target, const int *source) {
  std::fill(m, m + 6, std::numeric_limits<float>::quiet_NaN());
  f_QJ_ImgBase_ComputeImageAffineMatrix(m, float(target[0]), float(target[1]), float(target[2]), float(target[3]),
                                        float(target[4]), float(target[5]), float(source[0]), float(source[1]),
                                        float(source[2]), float(source[3]), float(source[4]), float(source[5]));
  return std::all_of(m, m + 6, [](float v) { return std::isfinite(v); });
}

// (m applied to (x, y)) + 0.5, held to 0..maxX, 0..maxY and truncated.
void mapRounded(const float *m, int x, int y, int maxX, int maxY, int &ox, int &oy) {
  float fx, fy;
  MapPoint(m, static_cast<float>(x), static_cast<float>(y), &fx, &fy);
  ox = ClampTruncate(fx + 0.5f, maxX);
  oy = ClampTruncate(fy + 0.5f, maxY);
}

// The neutral-grey result mixed back with the photo copy `before` by the
// skin mask: (p * k + o * (128 - k)) >> 7 with k = NeutralGreyKeep(mask),
// rows split over threads.
void restoreOutsideSkin(uint8_t *image, int width, int stride, const uint8_t *mask, const RegionCopy &before) {
  const PixelRect &r = before.r;
  uint8_t restore[256];
  for (int m = 0; m < 256; ++m) restore[m] = static_cast<uint8_t>(128 - NeutralGreyKeep(m));
  const int cols = r.x1 - r.x0 + 1;
  zorv::parallelBands(r.y1 - r.y0 + 1, static_cast<long long>(r.y1 - r.y0 + 1) * cols, [&](int b, int e) {
    uint8_t weights[1024];
    for (int y = r.y0 + b; y < r.y0 + e; ++y) {
      const uint8_t *m = mask + static_cast<size_t>(y) * static_cast<size_t>(width) + r.x0;
      uint8_t *p = image + static_cast<size_t>(y) * static_cast<size_t>(stride) + static_cast<size_t>(r.x0) * 4;
      for (int c0 = 0; c0 < cols; c0 += 1024) {
        const int n = std::min(1024, cols - c0);
        for (int j = 0; j < n; ++j) weights[j] = restore[m[c0 + j]];
        fx::MixRowByWeights(p + static_cast<size_t>(c0) * 4, before.row(y) + static_cast<size_t>(c0) * 4, weights, n);
      }
    }
  });
}

}  // namespace

void ScaledWrinkleTemplate(int *out) {
  for (int i = 0; i < kWrinkleTemplatePoints; ++i)
    for (int c = 0; c < 2; ++c) out[2 * i + c] = static_cast<int>(kWrinkleReference[i][c] * 0.512);
}

void WrinkleMeshStrengths(int eyeBags, int nasolabialFolds, int eyeWrinkles, int *out) {
  out[0] = guard::clampStrength(nasolabialFolds);
  out[1] = guard::clampStrength(eyeBags);
  out[2] = guard::clampStrength(eyeWrinkles);
}

}  // namespace zorvai

using namespace zorvai;

int eyelidProcess(unsigned char *image, int width, int height, int stride, int *eye, unsigned char *patch,
                  int patchWidth, int patchHeight, int patchStride, int *templ, unsigned char *map, int mode) {
  if (!SampledPhoto(image, width, height, stride) || patch == nullptr || patchWidth < 1 || patchHeight < 1 ||
      patchStride < patchWidth * 4 || !guard::pointsOk(eye, 3) || !guard::pointsOk(templ, 3) ||
      (mode != 0 && map == nullptr))
    return ERR_INVALID_PARAM;
  float toPhoto[6], toPatch[6];
  if (!threePointMap(toPhoto, eye, templ) || !threePointMap(toPatch, templ, eye)) return ERR_INVALID_PARAM;
  const size_t ps = static_cast<size_t>(patchStride), is = static_cast<size_t>(stride);

  if (mode == 0) {
    for (int py = 0; py < patchHeight; ++py)
      for (int px = 0; px < patchWidth; ++px) {
        int x, y;
        mapRounded(toPhoto, px, py, width - 1, height - 1, x, y);
        std::memcpy(patch + static_cast<size_t>(py) * ps + static_cast<size_t>(px) * 4,
                    image + static_cast<size_t>(y) * is + static_cast<size_t>(x) * 4, 3);
      }
    return 0;
  }

  const int corners[4][2] = {{0, 0}, {patchWidth - 1, 0}, {0, patchHeight - 1}, {patchWidth - 1, patchHeight - 1}};
  int x0 = width - 1, y0 = height - 1, x1 = 0, y1 = 0;
  for (const auto &c : corners) {
    int x, y;
    mapRounded(toPhoto, c[0], c[1], width - 1, height - 1, x, y);
    x0 = std::min(x0, x);
    x1 = std::max(x1, x);
    y0 = std::min(y0, y);
    y1 = std::max(y1, y);
  }
  for (int y = y0; y < y1; ++y) {
    uint8_t *row = image + static_cast<size_t>(y) * is;
    for (int x = x0; x < x1; ++x) {
      int px, py;
      mapRounded(toPatch, x, y, patchWidth - 1, patchHeight - 1, px, py);
      const size_t at = static_cast<size_t>(py) * ps + static_cast<size_t>(px) * 4;
      const int m = map[at];
      if (m == 0) continue;
      const int w = m * 128 / 255;
      uint8_t *o = row + static_cast<size_t>(x) * 4;
      for (int c = 0; c < 3; ++c)
        o[c] = static_cast<uint8_t>(std::min((patch[at + c] * w + o[c] * (128 - w)) >> 7, 255));
    }
  }
  return 0;
}

int ZorvAI::f_AIEffect_FaceStero(unsigned char *image, int width, int height, int stride, int *face, int strength) {
  if (!initialized || !modelLoaded(factory, AIModelIndex_FaceStero)) return ModelNotLoaded("ID_FaceStero");
  if (strength < 1 || strength > 100 || skinPriorImage == nullptr) return 0;
  if (!SampledPhoto(image, width, height, stride) || !guard::pointsOk(face, 101)) return ERR_INVALID_PARAM;
  return guarded([&] {
    FacePatch p;
    if (!p.sampleFace(*this, kContourLightTemplate, face, image, width, height, stride)) return ERR_INVALID_PARAM;
    const int r = KW_AIFactoryAPI_FaceStero(factory, p.data(), p.width, p.height, p.stride());
    if (r != 0) return r;
    p.pullToGrey(strength);
    p.setPriorAlpha(skinPriorImage, resourceWidth, resourceHeight, resourceStride);
    WritePatch(*this, image, width, height, stride, p, 5);
    return 0;
  });
}

int ZorvAI::f_AIEffect_FaceSoftSkin(unsigned char *image, int width, int height, int stride, int *face,
                                    unsigned char *mask, int flatten, int depth) {
  if (!initialized || !modelLoaded(factory, AIModelIndex_ZXH)) return ModelNotLoaded("ID_ZXH");
  if (skinPriorImage == nullptr || (flatten <= 0 && depth <= 0)) return 0;
  if (!SampledPhoto(image, width, height, stride) || !guard::pointsOk(face, 101) || mask == nullptr)
    return ERR_INVALID_PARAM;
  // The pull weights need 0..100.
  flatten = guard::clampStrength(flatten);
  depth = guard::clampStrength(depth);
  // The 3D step needs the relight network; without it the step is left out
  // and reported, rather than relighting the face with its own pixels.
  int status = 0;
  if (depth > 0 && !modelLoaded(factory, AIModelIndex_FaceRelight)) {
    status = ModelNotLoaded("ID_FaceRelight");
    depth = 0;
    if (flatten == 0) return status;
  }
  return guarded([&] {
    FacePatch a;
    if (!a.fitFace(kNeutralGreyTemplate, face)) return ERR_INVALID_PARAM;
    // What the writes below can reach: the neutral-grey patch and, with the
    // 3D step, the contour-light patch. With the 3D step the photo comes back
    // from a copy of that rectangle at the end; without it the one write
    // mixes each pixel back as it goes and no copy is needed.
    PixelRect reach = a.footprint(width, height);
    if (depth > 0) {
      FacePatch contour;
      if (contour.fitFace(kContourLightTemplate, face)) reach = reach.unite(contour.footprint(width, height));
    }
    const RegionCopy before(image, stride, depth > 0 ? reach : PixelRect{0, 0, -1, -1});
    a.allocate();
    SamplePatch(*this, image, width, height, stride, a);
    FacePatch detail = a;  // smoothed detail layer of the untouched face
    zorv::throwIfBlurOutOfMemory(
        f_QJ_ImgBase_HighPass_FourChannel_Expfilter(detail.data(), detail.width, detail.height, detail.stride(), 8.0f));
    zorv::throwIfBlurOutOfMemory(
        f_QJ_ImgBase_ExpBlur_FourChannel(detail.data(), detail.width, detail.height, detail.stride(), 14));

    const int r = KW_AIFactoryAPI_ZXH(factory, a.data(), a.width, a.height, a.stride());
    if (r != 0) return r;
    a.pullToGrey(flatten);
    a.setPriorAlpha(skinPriorImage, resourceWidth, resourceHeight, resourceStride);
    detail.setPriorAlpha(skinPriorImage, resourceWidth, resourceHeight, resourceStride, flatten);
    // The flattened face by smooth light, then the detail by linear light, in
    // one visit of the face's pixels.
    if (depth > 0) {
      f_WriteSoftThenLinear(image, width, height, stride, a.data(), detail.data(), a.width, a.height, a.stride(),
                            a.imageToPatch, a.patchToImage);
    } else {
      int32_t keep[256];
      for (int m = 0; m < 256; ++m) keep[m] = NeutralGreyKeep(m);
      WriteSoftThenLinearKept(*this, image, width, height, stride, a.data(), detail.data(), a.width, a.height,
                              a.stride(), a.imageToPatch, a.patchToImage, mask, keep);
      return status;
    }

    if (depth > 0) {
      SamplePatch(*this, image, width, height, stride, a);
      const int relight = KW_AIFactoryAPI_FaceRelight(factory, a.data(), a.width, a.height, a.stride());
      if (relight == 0) {
        zorv::throwIfBlurOutOfMemory(
            f_QJ_ImgBase_HighPass_FourChannel_Expfilter(a.data(), a.width, a.height, a.stride(), 3.0f));
        a.pullToGrey(depth / 3);
        a.setPriorAlpha(skinPriorImage, resourceWidth, resourceHeight, resourceStride);
        WritePatch(*this, image, width, height, stride, a, 5);
        const int contour = f_AIEffect_FaceStero(image, width, height, stride, face, depth);
        if (contour != 0) status = contour;
      } else {
        status = relight;
      }
    }

    // Outside the skin the photo comes back: mask 0 restores it, 214 and more
    // keeps the processed pixel. Pixels outside `reach` were never written.
    if (!before.r.empty()) restoreOutsideSkin(image, width, stride, mask, before);
    return status;
  });
}

int ZorvAI::f_AIEffect_FaceWrinkleRemove(unsigned char *image, int width, int height, int stride, int *face,
                                         int eyeBags, int nasolabialFolds, int eyeWrinkles) {
  if (!initialized || !modelLoaded(factory, AIModelIndex_Facewrinkle)) return ModelNotLoaded("ID_Facewrinkle");
  if (wrinkleMapImage == nullptr) return 0;
  if (!SampledPhoto(image, width, height, stride) || !guard::pointsOk(face, 101)) return ERR_INVALID_PARAM;
  int strengths[3];
  WrinkleMeshStrengths(eyeBags, nasolabialFolds, eyeWrinkles, strengths);
  return guarded([&] {
    FacePatch p;
    if (!p.sampleFace(*this, kWrinkleTemplate, face, image, width, height, stride)) return ERR_INVALID_PARAM;
    const int r = KW_AIFactoryAPI_Facewrinkle(factory, p.data(), p.width, p.height, p.stride());
    if (r != 0) return r;
    int templ[2 * kWrinkleTemplatePoints];
    ScaledWrinkleTemplate(templ);
    // The layer is the photo with the network's face merged in. The mesh
    // blend needs it only where the wrinkle map has colour, so it is merged
    // there, from each pixel as it is before its blend, rather than over the
    // whole patch into a copy of the photo.
    const LayerMerger merger(*this, width, height, p.data(), p.width, p.height, p.stride(), p.imageToPatch,
                             p.patchToImage);
    zorv::facemesh::LayerSource layer;
    layer.fill = &LayerMerger::Fill;
    layer.ctx = &merger;
    return zorv::facemesh::ReFaceWithMapFrom(image, width, height, stride, layer, wrinkleMapImage, resourceWidth,
                                             resourceHeight, resourceStride, face, templ, strengths);
  });
}

int ZorvAI::f_AIEffect_FaceSmile(unsigned char *image, int width, int height, int stride, int *face) {
  const int checked =
      switchEffectChecks(initialized, image, factory, AIModelIndex_FaceSmile, "ID_FaceSmile", smileMaskImage);
  if (checked >= 0) return checked;
  if (!SampledPhoto(image, width, height, stride) || !guard::pointsOk(face, 101)) return ERR_INVALID_PARAM;
  return guarded([&] {
    FacePatch a;
    if (!a.sampleFace(*this, kSmileTemplate, face, image, width, height, stride)) return ERR_INVALID_PARAM;
    const std::vector<uint8_t> sampled = a.px;
    const int r = KW_AIFactoryAPI_FaceSmile(factory, a.data(), a.width, a.height, a.stride());
    if (r != 0) return r;
    // The network's change survives only where the smile mask marks it:
    // (network w + sampled (128 - w)) >> 7 with w = mask * 128 / 255, at
    // most 255. A row of weights at a time.
    uint8_t keepSampled[256];
    for (int m = 0; m < 256; ++m) keepSampled[m] = static_cast<uint8_t>(128 - m * 128 / 255);
    std::vector<uint8_t> weights(static_cast<size_t>(a.width));
    const size_t rowBytes = static_cast<size_t>(a.stride());
    for (int y = 0; y < a.height; ++y) {
      const size_t row = static_cast<size_t>(y) * rowBytes;
      for (int x = 0; x < a.width; ++x)
        weights[static_cast<size_t>(x)] = keepSampled[smileMaskImage[row + 4 * static_cast<size_t>(x)]];
      fx::MixRowByWeights(a.px.data() + row, sampled.data() + row, weights.data(), a.width);
      // Written back only where the mask is above 0: elsewhere the patch
      // would put the photo back through two resamplings and blur it.
      for (int x = 0; x < a.width; ++x)
        a.px[row + 4 * static_cast<size_t>(x) + 3] = smileMaskImage[row + 4 * static_cast<size_t>(x)] > 0 ? 255 : 0;
    }
    WritePatch(*this, image, width, height, stride, a, 1);
    return 0;
  });
}

int ZorvAI::f_AIEffect_FaceEyelid(unsigned char *image, int width, int height, int stride, int *face) {
  const int checked = switchEffectChecks(initialized, image, factory, AIModelIndex_Eyelid, "ID_Eyelid", eyelidMapImage);
  if (checked >= 0) return checked;
  if (!SampledPhoto(image, width, height, stride) || !guard::pointsOk(face, 101)) return ERR_INVALID_PARAM;
  return guarded([&] {
    const int stride384 = kEyelidPatchWidth * 4;
    std::vector<uint8_t> patch(static_cast<size_t>(stride384) * kEyelidPatchHeight, 255);
    int templ[6];
    std::copy(kEyelidTemplate, kEyelidTemplate + 6, templ);
    // First eye: outer corner 39, upper lid 42, inner corner 45; second eye
    // mirrored: 57, 54, 51. The result is the worse of the two.
    const int eyes[2][3] = {{39, 42, 45}, {57, 54, 51}};
    int status = 0;
    for (const auto &e : eyes) {
      int eye[6];
      for (int i = 0; i < 3; ++i) {
        eye[2 * i] = face[2 * e[i]];
        eye[2 * i + 1] = face[2 * e[i] + 1];
      }
      int r = eyelidProcess(image, width, height, stride, eye, patch.data(), kEyelidPatchWidth, kEyelidPatchHeight,
                            stride384, templ, eyelidMapImage, 0);
      if (r == 0) r = KW_AIFactoryAPI_Eyelid(factory, patch.data(), kEyelidPatchWidth, kEyelidPatchHeight, stride384);
      if (r == 0)
        r = eyelidProcess(image, width, height, stride, eye, patch.data(), kEyelidPatchWidth, kEyelidPatchHeight,
                          stride384, templ, eyelidMapImage, 1);
      if (status == 0) status = r;
    }
    return status;
  });
}

int ZorvAI::f_AIEffect_FaceLift(unsigned char *image, int width, int height, int stride, int *face, int strength) {
  if (!initialized) return NotInitialised();
  if (strength < 1 || strength > 100) return 0;
  return f_QJ_Facelift(image, width, height, stride, face, nullptr, strength);
}
