// Teeth whitening and beautifying. The blend visits only the box around the
// mouth outline (a third larger on each side); the networks run on one fixed
// patch per face.
#include "effects/teeth.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "ZorvBase.h"
#include "ZorvFactory.h"
#include "entry_guard.h"
#include "guard.h"
#include "patch.h"
#include "zorv_ai.h"
#include "zorv/guarded.h"

namespace zorvai {

const PatchTemplate kTeethRestorationTemplate = {
    512, 512, {256.0f, 86.666664f, 92.0f, 210.66667f, 412.0f, 210.66667f, 256.0f, 333.33334f, 0.0f, 0.0f}};
const PatchTemplate kTeethBeautyTemplate = {
    384, 384, {192.0f, 65.0f, 69.0f, 158.0f, 309.0f, 158.0f, 192.0f, 250.0f, 0.0f, 0.0f}};

namespace {

float landmarkDistance(const int *face, int p, int q) {
  const int64_t dx = int64_t(face[2 * p]) - face[2 * q], dy = int64_t(face[2 * p + 1]) - face[2 * q + 1];
  return static_cast<float>(std::sqrt(static_cast<double>(dx * dx + dy * dy)));
}

// The mouth patch of a face on a template, sampled from the photo; false
// when the mouth points have no spread.
bool mouthPatch(ZorvAI &engine, const PatchTemplate &t, const unsigned char *image, int width, int height, int stride,
                const int *face, FacePatch &p) {
  float points[8];
  MouthAlignPoints(face, points);
  if (!p.fit(t, points, 4)) return false;
  p.allocate();
  SamplePatch(engine, image, width, height, stride, p);
  return true;
}

// Photo and face checks, then the mouth-open test: open * factor must exceed
// the mouth width. -1 to go on, else the answer (0 for a closed mouth).
int mouthChecks(const unsigned char *image, int width, int height, int stride, const int *face, float factor) {
  if (!SampledPhoto(image, width, height, stride) || !zorv::guard::pointsOk(face, 101)) return ERR_INVALID_PARAM;
  const MouthSize mouth = MouthOf(face);
  return mouth.open * factor <= mouth.width ? 0 : -1;
}

}  // namespace

MouthSize MouthOf(const int *face) { return {landmarkDistance(face, 89, 93), landmarkDistance(face, 75, 81)}; }

void MouthAlignPoints(const int *face, float *points) {
  const int64_t q[2] = {int64_t(face[150]) + face[162] - face[200], int64_t(face[151]) + face[163] - face[201]};
  const float p[8] = {float(face[200]), float(face[201]), float(face[150]), float(face[151]),
                      float(face[162]), float(face[163]), float(q[0]),      float(q[1])};
  std::copy(p, p + 8, points);
}

}  // namespace zorvai

using namespace zorvai;

int ZorvAI::f_BeautyTeeth(unsigned char *image, int width, int height, int stride, int *face, unsigned char *patch,
                          int patchWidth, int patchHeight, int patchStride, float *imageToPatch, int strength,
                          int beautyPass) {
  namespace guard = zorv::guard;
  if (!SampledPhoto(image, width, height, stride) || !guard::pointsOk(face, 101) || patch == nullptr ||
      patchWidth < 2 || patchHeight < 2 || patchStride < patchWidth * 4 || imageToPatch == nullptr)
    return ERR_INVALID_PARAM;
  strength = guard::clampStrength(strength);

  TIPoint outline[8], curve[kMouthCurvePoints];
  for (int i = 0; i < 8; ++i) outline[i] = {face[2 * kMouthOutline[i]], face[2 * kMouthOutline[i] + 1]};
  if (f_QJ_ImgBase_CreateCurve(outline, 8, curve, 0.2f, kMouthCurvePoints) != 0) return ERR_INVALID_PARAM;
  int64_t minX = curve[0].x, maxX = minX, minY = curve[0].y, maxY = minY;
  for (const TIPoint &p : curve) {
    minX = std::min<int64_t>(minX, p.x);
    maxX = std::max<int64_t>(maxX, p.x);
    minY = std::min<int64_t>(minY, p.y);
    maxY = std::max<int64_t>(maxY, p.y);
  }
  const int64_t dx = (maxX - minX) / 3, dy = (maxY - minY) / 3;
  const int x0 = static_cast<int>(std::clamp<int64_t>(minX - dx, 0, width - 1));
  const int x1 = static_cast<int>(std::clamp<int64_t>(maxX + dx, 0, width - 1));
  const int y0 = static_cast<int>(std::clamp<int64_t>(minY - dy, 0, height - 1));
  const int y1 = static_cast<int>(std::clamp<int64_t>(maxY + dy, 0, height - 1));
  const int bw = x1 - x0, bh = y1 - y0;
  if (bw <= 0 || bh <= 0) return 0;

  std::vector<uint8_t> mask, inner, detail, toggles;
  if (int status = zorv::guarded([&] {
        mask.resize(static_cast<size_t>(bw) * static_cast<size_t>(bh));
        inner.resize(mask.size());
        toggles.resize(static_cast<size_t>(bw) + 1);
        if (beautyPass) detail.resize(mask.size() * 4);
        return 0;
      }))
    return status;
  // The feathered mouth mask: the outline filled, blurred, cut at a
  // threshold (lower in the beauty pass, so the region grows) and blurred again.
  int xs[kMouthCurvePoints], ys[kMouthCurvePoints];
  for (int i = 0; i < kMouthCurvePoints; ++i) {
    xs[i] = curve[i].x - x0;
    ys[i] = curve[i].y - y0;
  }
  for (int y = 0; y < bh; ++y)
    FillPolygonRow(xs, ys, kMouthCurvePoints, y, 0, bw, &mask[static_cast<size_t>(y) * bw], toggles.data());
  inner = mask;
  const int radius = std::min(bw, bh) / 8;
  const int threshold = beautyPass ? 32 : 96;
  if (int st = zorv::throwIfBlurOutOfMemory(f_QJ_ImgBase_ExpBlur_OneChannel(mask.data(), bw, bh, radius))) return st;
  // The mask stays inside the inner lip line, its feather too: inside the
  // outline the first blur (about 128 on the line) becomes a ramp from 0 on
  // the line to 255 where the blur reaches 192 (a pixel or two inside), 0
  // outside it, and the feathered mask is held below that ramp. The blurs
  // alone would carry the teeth's colour onto the lips. (The blur of an open
  // mouth, a band a few radii tall, stays well below 255 even in its middle:
  // a ramp up to 255, or the product of ramp and mask, would give the teeth
  // half their weight or less.)
  for (size_t i = 0; i < mask.size(); ++i)
    inner[i] = inner[i] == 0 || mask[i] <= 128 ? 0 : static_cast<uint8_t>(std::min(255, (mask[i] - 128) * 255 / 64));
  for (uint8_t &m : mask) m = m > threshold ? 255 : 0;
  if (int st = zorv::throwIfBlurOutOfMemory(f_QJ_ImgBase_ExpBlur_OneChannel(mask.data(), bw, bh, radius))) return st;
  for (size_t i = 0; i < mask.size(); ++i) mask[i] = std::min(mask[i], inner[i]);

  const int32_t(*product)[129] = productTable;
  auto mix = [product](int a, int b, int w) { return std::clamp((product[a][w] + product[b][128 - w]) >> 7, 0, 255); };
  uint8_t tone[256];
  for (int v = 0; v < 256; ++v)
    tone[v] = static_cast<uint8_t>(beautyPass ? v : (16 * blendTables[2][255][v] + 112 * v) >> 7);
  const int ws = strength * 128 / 100;
  const size_t ps = static_cast<size_t>(patchStride);
  const float maxPx = static_cast<float>(patchWidth - 2), maxPy = static_cast<float>(patchHeight - 2);
  for (int y = 0; y < bh; ++y) {
    uint8_t *p = image + static_cast<size_t>(y0 + y) * static_cast<size_t>(stride) + static_cast<size_t>(x0) * 4;
    const uint8_t *m = mask.data() + static_cast<size_t>(y) * bw;
    for (int x = 0; x < bw; ++x, p += 4) {
      if (m[x] <= 1) continue;
      float px, py;
      MapPoint(imageToPatch, static_cast<float>(x0 + x), static_cast<float>(y0 + y), &px, &py);
      if (!(px >= 0.0f && px <= maxPx && py >= 0.0f && py <= maxPy)) continue;
      const int wm = m[x] * 128 / 255;
      const BilinearCell cell = CellAt(px, py);
      const uint8_t *src = CellPixel(patch, ps, cell);
      for (int c = 0; c < 3; ++c) {
        const int v = p[c];
        const int x1v = mix(BilinearChannel(src, ps, cell, c), v, wm);
        const int x2v = mix(tone[x1v], x1v, wm);
        p[c] = static_cast<uint8_t>(mix(x2v, v, ws));
      }
    }
  }

  if (beautyPass) {
    // Sharpening: the box's detail (its whole content, so that the high-pass
    // near the mask edge sees the photo) overlaid where the mask is set.
    for (int y = 0; y < bh; ++y) {
      const uint8_t *p =
          image + static_cast<size_t>(y0 + y) * static_cast<size_t>(stride) + static_cast<size_t>(x0) * 4;
      uint8_t *d = detail.data() + static_cast<size_t>(y) * bw * 4;
      for (int x = 0; x < bw; ++x, p += 4, d += 4) {
        d[0] = p[0];
        d[1] = p[1];
        d[2] = p[2];
        d[3] = 255;
      }
    }
    if (int st = zorv::throwIfBlurOutOfMemory(
            f_QJ_ImgBase_HighPass_FourChannel_Expfilter(detail.data(), bw, bh, 4 * bw, 3.0f)))
      return st;
    for (int y = 0; y < bh; ++y) {
      uint8_t *p = image + static_cast<size_t>(y0 + y) * static_cast<size_t>(stride) + static_cast<size_t>(x0) * 4;
      const uint8_t *d = detail.data() + static_cast<size_t>(y) * bw * 4;
      const uint8_t *m = mask.data() + static_cast<size_t>(y) * bw;
      for (int x = 0; x < bw; ++x, p += 4, d += 4) {
        if (m[x] <= 1) continue;
        const int wm = m[x] * 128 / 255;
        for (int c = 0; c < 3; ++c) p[c] = static_cast<uint8_t>(mix(blendTables[1][d[c]][p[c]], p[c], wm));
      }
    }
  }
  return 0;
}

int ZorvAI::f_AIEffect_AutoWhiteTeeth(unsigned char *image, int width, int height, int stride, int *face,
                                      int strength) {
  if (!initialized || KW_AIFactoryAPI_GetEnableState(factory, AIModelIndex_TeethRestoration) == 0)
    return ModelNotLoaded("ID_TeethRestoration");
  if (strength < 1 || strength > 100) return 0;
  const int checked = mouthChecks(image, width, height, stride, face, 20.0f);
  if (checked >= 0) return checked;
  return zorv::guarded([&] {
    FacePatch p;
    if (!mouthPatch(*this, kTeethRestorationTemplate, image, width, height, stride, face, p)) return ERR_INVALID_PARAM;
    const int r = KW_AIFactoryAPI_TeethRestoration(factory, p.data(), p.width, p.height, p.stride());
    if (r != 0) return r;
    return f_BeautyTeeth(image, width, height, stride, face, p.data(), p.width, p.height, p.stride(), p.imageToPatch,
                         strength, 0);
  });
}

int ZorvAI::f_AIEffect_BeautyTeeth(unsigned char *image, int width, int height, int stride, int *face, int strength) {
  if (!initialized || KW_AIFactoryAPI_GetEnableState(factory, AIModelIndex_TeethBeauty) == 0)
    return ModelNotLoaded("ID_TeethBeauty");
  if (strength <= 0) return 0;  // a switch: every positive value gives the same result
  const int checked = mouthChecks(image, width, height, stride, face, 10.0f);
  if (checked >= 0) return checked;
  return zorv::guarded([&] {
    FacePatch p;
    if (!mouthPatch(*this, kTeethBeautyTemplate, image, width, height, stride, face, p)) return ERR_INVALID_PARAM;
    int r = KW_AIFactoryAPI_TeethBeauty(factory, p.data(), p.width, p.height, p.stride());
    if (r != 0) return r;
    r = f_BeautyTeeth(image, width, height, stride, face, p.data(), p.width, p.height, p.stride(), p.imageToPatch, 100,
                      1);
    if (r != 0) return r;
    // The restoration pass needs its own network; without it the pass is left
    // out and reported instead of whitening the mouth's resampled pixels.
    if (KW_AIFactoryAPI_GetEnableState(factory, AIModelIndex_TeethRestoration) == 0)
      return ModelNotLoaded("ID_TeethRestoration");
    FacePatch q;
    if (!mouthPatch(*this, kTeethRestorationTemplate, image, width, height, stride, face, q)) return ERR_INVALID_PARAM;
    r = KW_AIFactoryAPI_TeethRestoration(factory, q.data(), q.width, q.height, q.stride());
    if (r != 0) return r;
    return f_BeautyTeeth(image, width, height, stride, face, q.data(), q.width, q.height, q.stride(), q.imageToPatch,
                         80, 0);
  });
}
