// Lab conversion and masked colour transfer: per region, the mean and spread
// of each Lab channel of a photograph are moved to those of a reference.
#include <algorithm>
#include <cmath>
#include <vector>

#include "ZorvAI.h"
#include "guard.h"
#include "skin_tables.h"
#include "zorv/guarded.h"

namespace zorv::skin {
namespace {

// Integer Lab of one colour, computed in I: int32_t is exact for bytes (every
// sum stays below 2^31), int64_t for any int.
template <class I>
inline void rgbToLab(I r, I g, I b, int &l, int &a, int &bl) {
  l = static_cast<int>((I{13933} * r + I{46871} * g + I{4732} * b) >> 16);
  a = static_cast<int>((I{5467631} * r - I{8376186} * g + I{2908178} * b) >> 24) + 128;
  bl = static_cast<int>((I{2043680} * r + I{6351200} * g - I{8394880} * b) >> 24) + 128;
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
  size_t count() const { return static_cast<size_t>(w) * static_cast<size_t>(h); }
};

// Lab triples of an image in row order into lab (3 bytes a pixel). Every
// channel of an 8-bit colour lies in 0..255 (A and B within 128 -+ 128), so
// one byte each.
void labPlane(const View &v, uint8_t *lab) {
  uint8_t *o = lab;
  for (int y = 0; y < v.h; ++y) {
    const uint8_t *p = v.at(0, y);
    for (int x = 0; x < v.w; ++x, o += 3, p += 4) {
      int l, a, b;
      rgbToLab<int32_t>(p[2], p[1], p[0], l, a, b);
      o[0] = static_cast<uint8_t>(l);
      o[1] = static_cast<uint8_t>(a);
      o[2] = static_cast<uint8_t>(b);
    }
  }
}

// Mean and spread (square root of the mean absolute deviation) per channel
// over the pixels whose weight is above 128, from per-channel histograms
// (exact 64-bit sums).
struct Stats {
  bool empty = true;
  float mean[3] = {0, 0, 0}, spread[3] = {0, 0, 0};
};
Stats regionStats(const uint8_t *lab, const uint8_t *m, size_t n) {
  int64_t hist[3][256] = {};
  int64_t count = 0;
  for (size_t i = 0; i < n; ++i)
    if (m[i] > 128) {
      ++count;
      ++hist[0][lab[3 * i]];
      ++hist[1][lab[3 * i + 1]];
      ++hist[2][lab[3 * i + 2]];
    }
  Stats s;
  if (count == 0) return s;
  s.empty = false;
  for (int c = 0; c < 3; ++c) {
    int64_t sum = 0;
    for (int v = 0; v < 256; ++v) sum += hist[c][v] * v;
    s.mean[c] = static_cast<float>(static_cast<double>(sum) / static_cast<double>(count));
    double dev = 0;
    for (int v = 0; v < 256; ++v)
      if (hist[c][v] != 0) dev += static_cast<double>(hist[c][v]) * std::fabs(static_cast<float>(v) - s.mean[c]);
    s.spread[c] = std::sqrt(static_cast<float>(dev / static_cast<double>(count)));
  }
  return s;
}

// The mixed Lab values of a pass: one 256 x 256 table per channel.
constexpr size_t kMixedTableSize = 3 * 256 * 256;

// One transfer pass over the photograph, weighted per pixel by m and blended
// in by strength (percent); mixed is the pass's table space.
void transfer(const View &img, const uint8_t *m, const uint8_t *lab, const Stats &src, const Stats &ref, int strength,
              uint8_t *mixed) {
  const int e = strength * 128 / 100;
  if (e == 0) return;  // the final blend would keep every byte
  // The mixed Lab value depends only on (weight, channel value): one table
  // per channel, from the transferred value of each channel value.
  for (int c = 0; c < 3; ++c) {
    const float ratio = ref.spread[c] / (src.spread[c] + 0.00001f);
    for (int v0 = 0; v0 < 256; ++v0) {
      const float fv = static_cast<float>(v0);
      // Transferred values stay in the Lab range of 8-bit colours.
      const float v = std::trunc(std::clamp((fv - src.mean[c]) * ratio + ref.mean[c], 0.0f, 255.0f));
      for (int t = 0; t < 256; ++t)
        mixed[(static_cast<size_t>(c) * 256 + static_cast<size_t>(t)) * 256 + static_cast<size_t>(v0)] =
            static_cast<uint8_t>((static_cast<float>(255 - t) * fv + static_cast<float>(t) * v) / 255.0f);
    }
  }
  size_t i = 0;
  for (int y = 0; y < img.h; ++y)
    for (int x = 0; x < img.w; ++x, ++i) {
      const int t = m[i];
      const uint8_t *lp = lab + 3 * i;
      const size_t row = static_cast<size_t>(t) * 256;
      int nr, ng, nb;
      labToRgb(mixed[row + lp[0]], mixed[65536 + row + lp[1]], mixed[131072 + row + lp[2]], nr, ng, nb);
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
      const int mix = zorv::saturateByte((gray * l + luma * (128 - l)) >> 7);
      const int y2 = zorv::saturateByte((luma * luma + (255 - luma) * mix) >> 8);
      int r2, g2, b2;
      f_QJ_ImgBase_YCbCrToRGB(y2, cb, cr, &r2, &g2, &b2);
      p[0] = static_cast<uint8_t>(zorv::saturateByte((p[0] * (128 - e) + b2 * e) >> 7));
      p[1] = static_cast<uint8_t>(zorv::saturateByte((p[1] * (128 - e) + g2 * e) >> 7));
      p[2] = static_cast<uint8_t>(zorv::saturateByte((p[2] * (128 - e) + r2 * e) >> 7));
    }
}

// Statistics of both regions, then the pass; a region that selects nothing
// in either image has no statistics and the pass is skipped.
void regionPass(const View &img, const uint8_t *m, const uint8_t *lab, const View &ref, const uint8_t *rm,
                const uint8_t *rlab, int strength, uint8_t *mixed) {
  if (strength == 0) return;
  const Stats src = regionStats(lab, m, img.count()), rs = regionStats(rlab, rm, ref.count());
  if (src.empty || rs.empty) return;
  transfer(img, m, lab, src, rs, strength, mixed);
}

// weights[i] = ((255 - mask[i]) * W[largest channel of pixel i]) / 255.
void brightWeights(const View &v, const uint8_t *mask, uint8_t *out) {
  size_t i = 0;
  for (int y = 0; y < v.h; ++y)
    for (int x = 0; x < v.w; ++x, ++i) {
      const uint8_t *p = v.at(x, y);
      const int mx = std::max({p[0], p[1], p[2]});
      out[i] = static_cast<uint8_t>((255 - mask[i]) * kTransferBrightnessWeight[mx] / 255);
    }
}

// weights[i] = ((255 - weights[i]) * (255 - mask[i])) / 255.
void remainderWeights(const uint8_t *mask, uint8_t *m, size_t n) {
  for (size_t i = 0; i < n; ++i) m[i] = static_cast<uint8_t>((255 - m[i]) * (255 - mask[i]) / 255);
}

int colourTransfer(uint8_t *img, int w, int h, int stride, const uint8_t *mask, uint8_t *ref, int rw, int rh,
                   int rstride, const uint8_t *refMask, int strength1, int strength2) {
  if (!zorv::bgraView(img, w, h, stride).valid(zorv::kMinSampledSide) ||
      !zorv::bgraView(ref, rw, rh, rstride).valid(zorv::kMinSampledSide) || mask == nullptr || refMask == nullptr)
    return ERR_INVALID_PARAM;
  strength1 = guard::clampStrength(strength1);
  strength2 = guard::clampStrength(strength2);
  if (strength1 == 0 && strength2 == 0) return 0;
  const View iv{img, w, h, static_cast<size_t>(stride)}, rv{ref, rw, rh, static_cast<size_t>(rstride)};
  return zorv::guarded([&] {
    // All working memory before the first pass writes: a failed allocation
    // leaves the photograph as it was.
    std::vector<uint8_t> lab(iv.count() * 3), rlab(rv.count() * 3), mixed(kMixedTableSize);
    std::vector<uint8_t> m(strength2 != 0 ? iv.count() : 0), rm(strength2 != 0 ? rv.count() : 0);
    labPlane(iv, lab.data());
    labPlane(rv, rlab.data());
    // Pass 1 reads the caller's masks; the later passes their own weights.
    regionPass(iv, mask, lab.data(), rv, refMask, rlab.data(), strength1, mixed.data());
    if (strength2 != 0) {
      brightWeights(iv, mask, m.data());
      brightWeights(rv, refMask, rm.data());
      regionPass(iv, m.data(), lab.data(), rv, rm.data(), rlab.data(), strength2, mixed.data());
      remainderWeights(mask, m.data(), iv.count());
      remainderWeights(refMask, rm.data(), rv.count());
      regionPass(iv, m.data(), lab.data(), rv, rm.data(), rlab.data(), strength2, mixed.data());
    }
    return 0;
  });
}

}  // namespace
}  // namespace zorv::skin

extern "C" {
ZORV_API void f_RGBToLab(int R, int G, int B, int *L, int *A, int *Bl) {
  if (L == nullptr || A == nullptr || Bl == nullptr) return;
  zorv::skin::rgbToLab<int64_t>(R, G, B, *L, *A, *Bl);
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
