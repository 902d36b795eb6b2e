// Lab conversion and masked colour transfer: per region, the mean and spread
// of each Lab channel of a photograph are moved to those of a reference.
#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

#include "ZorvAI.h"
#include "guard.h"
#include "skin_tables.h"

namespace zorv::skin {
namespace {

inline int limit255(int v) { return v < 0 ? 0 : (v > 255 ? 255 : v); }

inline void rgbToLab(int r, int g, int b, int &l, int &a, int &bl) {
  l = static_cast<int>((int64_t{13933} * r + int64_t{46871} * g + int64_t{4732} * b) >> 16);
  a = static_cast<int>((int64_t{5467631} * r - int64_t{8376186} * g + int64_t{2908178} * b) >> 24) + 128;
  bl = static_cast<int>((int64_t{2043680} * r + int64_t{6351200} * g - int64_t{8394880} * b) >> 24) + 128;
}

inline void labToRgb(int l, int a, int bl, int &r, int &g, int &b) {
  const int64_t av = 174 * int64_t{a} - 22272, bv = 410 * int64_t{bl} - 52480, lv = l;
  r = static_cast<int>(std::clamp<int64_t>(lv + ((100922 * av + 17790 * bv) >> 23), 0, 255));
  g = static_cast<int>(std::clamp<int64_t>(lv - ((30176 * av + 1481 * bv) >> 23), 0, 255));
  b = static_cast<int>(std::clamp<int64_t>(lv + ((1740 * av - 37719 * bv) >> 23), 0, 255));
}

// A BGRA image with its row step.
struct View {
  uint8_t *px;
  int w, h;
  size_t stride;
  uint8_t *at(int x, int y) const { return px + static_cast<size_t>(y) * stride + static_cast<size_t>(x) * 4; }
};

// Lab triples of an image in row order, three int16 per pixel.
std::vector<int16_t> labPlane(const View &v) {
  std::vector<int16_t> lab(static_cast<size_t>(v.w) * static_cast<size_t>(v.h) * 3);
  int16_t *o = lab.data();
  for (int y = 0; y < v.h; ++y)
    for (int x = 0; x < v.w; ++x, o += 3) {
      const uint8_t *p = v.at(x, y);
      int l, a, b;
      rgbToLab(p[2], p[1], p[0], l, a, b);
      o[0] = static_cast<int16_t>(l);
      o[1] = static_cast<int16_t>(a);
      o[2] = static_cast<int16_t>(b);
    }
  return lab;
}

// Mean and spread (square root of the mean absolute deviation) per channel
// over the pixels whose weight is above 128. Sums are 64-bit.
struct Stats {
  bool empty = true;
  float mean[3] = {0, 0, 0}, spread[3] = {0, 0, 0};
};
Stats regionStats(const std::vector<int16_t> &lab, const std::vector<uint8_t> &m) {
  Stats s;
  int64_t n = 0, sum[3] = {0, 0, 0};
  for (size_t i = 0; i < m.size(); ++i)
    if (m[i] > 128) {
      ++n;
      for (int c = 0; c < 3; ++c) sum[c] += lab[3 * i + static_cast<size_t>(c)];
    }
  if (n == 0) return s;
  s.empty = false;
  for (int c = 0; c < 3; ++c) s.mean[c] = static_cast<float>(static_cast<double>(sum[c]) / static_cast<double>(n));
  double dev[3] = {0, 0, 0};
  for (size_t i = 0; i < m.size(); ++i)
    if (m[i] > 128)
      for (int c = 0; c < 3; ++c)
        dev[c] += std::fabs(static_cast<float>(lab[3 * i + static_cast<size_t>(c)]) - s.mean[c]);
  for (int c = 0; c < 3; ++c) s.spread[c] = std::sqrt(static_cast<float>(dev[c] / static_cast<double>(n)));
  return s;
}

// One transfer pass over the photograph, weighted per pixel by m and blended
// in by strength (percent).
void transfer(const View &img, const std::vector<uint8_t> &m, const std::vector<int16_t> &lab, const Stats &src,
              const Stats &ref, int strength) {
  const int e = strength * 128 / 100;
  if (e == 0) return;  // the final blend would keep every byte
  float ratio[3];
  for (int c = 0; c < 3; ++c) ratio[c] = ref.spread[c] / (src.spread[c] + 0.00001f);
  size_t i = 0;
  for (int y = 0; y < img.h; ++y)
    for (int x = 0; x < img.w; ++x, ++i) {
      const int t = m[i];
      int nl[3];
      for (int c = 0; c < 3; ++c) {
        const float v0 = static_cast<float>(lab[3 * i + static_cast<size_t>(c)]);
        // Transferred values stay in the Lab range of 8-bit colours.
        const float v = std::trunc(std::clamp((v0 - src.mean[c]) * ratio[c] + ref.mean[c], 0.0f, 255.0f));
        nl[c] = static_cast<int>((static_cast<float>(255 - t) * v0 + static_cast<float>(t) * v) / 255.0f);
      }
      int nr, ng, nb;
      labToRgb(nl[0], nl[1], nl[2], nr, ng, nb);
      uint8_t *p = img.at(x, y);
      const int l = t * 128 / 255;
      auto mixByMask = [l](int own, int fresh) {
        const int s = own * (128 - l) + fresh * l;
        return s >= 32640 ? 255 : s >> 7;
      };
      const int b1 = mixByMask(p[0], nb), g1 = mixByMask(p[1], ng), r1 = mixByMask(p[2], nr);
      int luma, cb, cr;
      f_QJ_ImgBase_RGBToYCbCr(r1, g1, b1, &luma, &cb, &cr);
      const int gray = (p[0] + p[1] + p[2]) / 3;
      const int mix = limit255((gray * l + luma * (128 - l)) >> 7);
      const int y2 = limit255((luma * luma + (255 - luma) * mix) >> 8);
      int r2, g2, b2;
      f_QJ_ImgBase_YCbCrToRGB(y2, cb, cr, &r2, &g2, &b2);
      p[0] = static_cast<uint8_t>(limit255((p[0] * (128 - e) + b2 * e) >> 7));
      p[1] = static_cast<uint8_t>(limit255((p[1] * (128 - e) + g2 * e) >> 7));
      p[2] = static_cast<uint8_t>(limit255((p[2] * (128 - e) + r2 * e) >> 7));
    }
}

// Statistics of both regions, then the pass; a region that selects nothing
// in either image has no statistics and the pass is skipped.
void regionPass(const View &img, const std::vector<uint8_t> &m, const std::vector<int16_t> &lab,
                const std::vector<uint8_t> &rm, const std::vector<int16_t> &rlab, int strength) {
  if (strength == 0) return;
  const Stats src = regionStats(lab, m), ref = regionStats(rlab, rm);
  if (src.empty || ref.empty) return;
  transfer(img, m, lab, src, ref, strength);
}

// weights[i] = ((255 - mask[i]) * W[largest channel of pixel i]) / 255.
void brightWeights(const View &v, const uint8_t *mask, std::vector<uint8_t> &out) {
  size_t i = 0;
  for (int y = 0; y < v.h; ++y)
    for (int x = 0; x < v.w; ++x, ++i) {
      const uint8_t *p = v.at(x, y);
      const int mx = std::max({p[0], p[1], p[2]});
      out[i] = static_cast<uint8_t>((255 - mask[i]) * kTransferBrightnessWeight[mx] / 255);
    }
}

// weights[i] = ((255 - weights[i]) * (255 - mask[i])) / 255.
void remainderWeights(const uint8_t *mask, std::vector<uint8_t> &m) {
  for (size_t i = 0; i < m.size(); ++i) m[i] = static_cast<uint8_t>((255 - m[i]) * (255 - mask[i]) / 255);
}

int colourTransfer(uint8_t *img, int w, int h, int stride, const uint8_t *mask, uint8_t *ref, int rw, int rh,
                   int rstride, const uint8_t *refMask, int strength1, int strength2) {
  if (!guard::bgraOk(img, w, h, stride) || !guard::bgraOk(ref, rw, rh, rstride) || mask == nullptr ||
      refMask == nullptr)
    return ERR_INVALID_PARAM;
  strength1 = guard::clampStrength(strength1);
  strength2 = guard::clampStrength(strength2);
  if (strength1 == 0 && strength2 == 0) return 0;
  const View iv{img, w, h, static_cast<size_t>(stride)}, rv{ref, rw, rh, static_cast<size_t>(rstride)};
  const size_t n = static_cast<size_t>(w) * static_cast<size_t>(h), rn = static_cast<size_t>(rw) * static_cast<size_t>(rh);
  try {
    std::vector<uint8_t> m(mask, mask + n), rm(refMask, refMask + rn);
    const std::vector<int16_t> lab = labPlane(iv), rlab = labPlane(rv);
    regionPass(iv, m, lab, rm, rlab, strength1);
    if (strength2 != 0) {
      brightWeights(iv, mask, m);
      brightWeights(rv, refMask, rm);
      regionPass(iv, m, lab, rm, rlab, strength2);
      remainderWeights(mask, m);
      remainderWeights(refMask, rm);
      regionPass(iv, m, lab, rm, rlab, strength2);
    }
  } catch (const std::bad_alloc &) {
    return ERR_OUT_OF_MEMORY;
  }
  return 0;
}

}  // namespace
}  // namespace zorv::skin

extern "C" {
ZORV_API void f_RGBToLab(int R, int G, int B, int *L, int *A, int *Bl) {
  if (L == nullptr || A == nullptr || Bl == nullptr) return;
  zorv::skin::rgbToLab(R, G, B, *L, *A, *Bl);
}

ZORV_API void f_LabToRGB(int L, int A, int Bl, int *R, int *G, int *B) {
  if (R == nullptr || G == nullptr || B == nullptr) return;
  zorv::skin::labToRgb(L, A, Bl, *R, *G, *B);
}

ZORV_API int f_ColorTransfer(unsigned char *img, int w, int h, int stride, const unsigned char *mask,
                             unsigned char *ref, int rw, int rh, int rstride, const unsigned char *refMask,
                             int strength1, int strength2) {
  return zorv::skin::colourTransfer(img, w, h, stride, mask, ref, rw, rh, rstride, refMask, strength1, strength2);
}
}
