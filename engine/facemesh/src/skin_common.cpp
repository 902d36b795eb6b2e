#include "skin_common.h"

#include "ZorvBase.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

namespace zorv::skin {

namespace {
constexpr int kContourOrder[kContourCount] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13,
                                              14, 15, 16, 17, 18, 34, 33, 32, 31, 22, 21, 20, 19};

int clampInt(int64_t v, int64_t lo, int64_t hi) { return static_cast<int>(v < lo ? lo : (v > hi ? hi : v)); }
}  // namespace

Contour faceContour(const int *face) {
  Contour c{};
  c.minX = c.minY = INT_MAX;
  c.maxX = c.maxY = INT_MIN;
  for (int i = 0; i < kContourCount; ++i) {
    c.xs[i] = face[2 * kContourOrder[i]];
    c.ys[i] = face[2 * kContourOrder[i] + 1];
    c.minX = std::min(c.minX, c.xs[i]);
    c.maxX = std::max(c.maxX, c.xs[i]);
    c.minY = std::min(c.minY, c.ys[i]);
    c.maxY = std::max(c.maxY, c.ys[i]);
  }
  return c;
}

int64_t fillPolygonRow(const Contour &c, int y, int xa, int xb, uint8_t *row) {
  // An edge toggles "inside" for every x at or right of both its lower end x
  // and its crossing abscissa; the row is inside where an odd number of
  // edges have toggled.
  int64_t starts[kContourCount];
  int n = 0;
  for (int i = 0, j = kContourCount - 1; i < kContourCount; j = i++) {
    const int yi = c.ys[i], yj = c.ys[j];
    if ((yi >= y) == (yj >= y)) continue;
    const float xc = static_cast<float>(c.xs[j] - c.xs[i]) *
                         (static_cast<float>(y - yi) / static_cast<float>(yj - yi)) +
                     static_cast<float>(c.xs[i]);
    const int64_t cross = static_cast<int64_t>(std::floor(static_cast<double>(xc))) + 1;
    starts[n++] = std::max<int64_t>(std::min(c.xs[i], c.xs[j]), cross);
  }
  std::sort(starts, starts + n);
  int64_t count = 0;
  for (int k = 0; k + 1 < n; k += 2) {
    const int64_t s = std::max<int64_t>(starts[k], xa), e = std::min<int64_t>(starts[k + 1], xb);
    if (s >= e) continue;
    std::memset(row + s, 255, static_cast<size_t>(e - s));
    count += e - s;
  }
  if (n % 2 == 1) {  // an unpaired start is open to the right
    const int64_t s = std::max<int64_t>(starts[n - 1], xa);
    if (s < xb) {
      std::memset(row + s, 255, static_cast<size_t>(xb - s));
      count += xb - s;
    }
  }
  return count;
}

void faceRect(const int *face, int width, int height, int rect[4]) {
  int64_t minX = INT_MAX, minY = INT_MAX, maxX = INT_MIN, maxY = INT_MIN;
  for (int i = 0; i < kFacePoints; ++i) {
    minX = std::min<int64_t>(minX, face[2 * i]);
    maxX = std::max<int64_t>(maxX, face[2 * i]);
    minY = std::min<int64_t>(minY, face[2 * i + 1]);
    maxY = std::max<int64_t>(maxY, face[2 * i + 1]);
  }
  rect[0] = clampInt(minX - 8, 0, width);
  rect[1] = clampInt(minY - 8, 0, height);
  rect[2] = clampInt(maxX + 8, 0, width);
  rect[3] = clampInt(maxY + 8, 0, height);
}

MaskSampler::MaskSampler(const uint8_t *mask, int maskWidth, int maskHeight, int width, int height)
    : mask_(mask), mw_(maskWidth), mh_(maskHeight), h_(height), cols_(static_cast<size_t>(width)) {
  for (int x = 0; x < width; ++x)
    cols_[static_cast<size_t>(x)] = clampInt(static_cast<int64_t>(x) * mw_ / width, 0, mw_ - 1);
}

const uint8_t *MaskSampler::row(int y) const {
  const int my = clampInt(static_cast<int64_t>(y) * mh_ / h_, 0, mh_ - 1);
  return mask_ + static_cast<size_t>(my) * static_cast<size_t>(mw_);
}

HueSat hueOf(int r, int g, int b) {
  const HueTables &t = hueTables();
  const int mx = std::max({r, g, b}), mn = std::min({r, g, b}), d = mx - mn;
  int hue = 0;
  if (d != 0) {
    if (r >= g && r >= b)
      hue = (g - b) * t.maxMin[d] + (g >= b ? 0 : kHue360);
    else if (g >= b)
      hue = (b - r) * t.maxMin[d] + kHue120;
    else
      hue = (r - g) * t.maxMin[d] + kHue240;
  }
  return {hue >> 2, mx == 0 ? 0 : d * 1024 / mx};
}

Rebuild makeRebuild(int r, int g, int b, int strength, const int *valueByV) {
  const HueTables &t = hueTables();
  const HueSat hs = hueOf(r, g, b);
  Rebuild p{};
  p.f1 = t.blue[hs.h];
  p.f3 = t.green[hs.h];
  p.f5 = t.red[hs.h];
  p.sat = hs.sat;
  p.m = strength * 128 / 100;
  std::memcpy(p.value, valueByV, sizeof(p.value));
  return p;
}

// The two plane blurs below are local until libZorvBase exports
// f_QJ_ImgBase_ExpBlur_OneChannel and f_QJ_ImgBase_GaussFilter_3Mean_OneChannel;
// then these bodies become forwarding calls.
namespace {
// First-order recursive smoothing, forward then backward, values carried with
// 7 fractional bits. Rows run along x; columns run down all columns at once
// (one accumulator per column) so the plane is read row by row.
inline void expStep(int &acc, uint8_t &v, int alpha) {
  acc += (alpha * ((v << 7) - acc)) >> 16;
  v = static_cast<uint8_t>((acc + 64) >> 7);
}

// Mean over a window of 2r+1 along one row, edges clamped.
void boxRow(uint8_t *p, int n, int r, std::vector<uint8_t> &tmp) {
  tmp.assign(p, p + n);
  const int win = 2 * r + 1;
  int64_t sum = 0;
  for (int k = -r; k <= r; ++k) sum += tmp[static_cast<size_t>(std::clamp(k, 0, n - 1))];
  for (int i = 0; i < n; ++i) {
    p[i] = static_cast<uint8_t>(sum / win);
    sum += tmp[static_cast<size_t>(std::min(i + r + 1, n - 1))];
    sum -= tmp[static_cast<size_t>(std::max(i - r, 0))];
  }
}

// The same down the columns, all columns at once. Rows are overwritten in
// order, so the last r + 1 original rows (the ones still to be subtracted)
// are kept in a ring.
void boxColumns(uint8_t *plane, int width, int height, int r, std::vector<uint8_t> &ring) {
  const size_t w = static_cast<size_t>(width), slots = static_cast<size_t>(r) + 1;
  ring.resize(slots * w);
  std::vector<int64_t> sum(w, 0);
  auto rowAt = [&](int y) { return plane + static_cast<size_t>(std::clamp(y, 0, height - 1)) * w; };
  for (int k = -r; k <= r; ++k) {
    const uint8_t *s = rowAt(k);
    for (size_t x = 0; x < w; ++x) sum[x] += s[x];
  }
  const int win = 2 * r + 1;
  for (int y = 0; y < height; ++y) {
    uint8_t *d = rowAt(y);
    uint8_t *saved = ring.data() + (static_cast<size_t>(y) % slots) * w;
    std::memcpy(saved, d, w);
    const int ys = std::max(y - r, 0);
    const uint8_t *sub = ring.data() + (static_cast<size_t>(ys) % slots) * w;
    const uint8_t *add = rowAt(y + r + 1);  // below y: not yet overwritten
    for (size_t x = 0; x < w; ++x) {
      d[x] = static_cast<uint8_t>(sum[x] / win);
      sum[x] += add[x] - sub[x];
    }
  }
}
}  // namespace

void expBlurPlane(uint8_t *plane, int width, int height, int radius) {
  if (radius < 1 || width < 1 || height < 1) return;
  int alpha = static_cast<int>((1.0f - std::exp(-2.3f / static_cast<float>(radius + 1))) * 65536.0f);
  alpha = std::min(alpha, 32767);
  const size_t w = static_cast<size_t>(width);
  for (int y = 0; y < height; ++y) {
    uint8_t *p = plane + static_cast<size_t>(y) * w;
    int acc = p[0] << 7;
    for (size_t x = 0; x < w; ++x) expStep(acc, p[x], alpha);
    acc = p[w - 1] << 7;
    for (size_t x = w; x-- > 0;) expStep(acc, p[x], alpha);
  }
  std::vector<int> acc(w);
  for (size_t x = 0; x < w; ++x) acc[x] = plane[x] << 7;
  for (int y = 0; y < height; ++y) {
    uint8_t *p = plane + static_cast<size_t>(y) * w;
    for (size_t x = 0; x < w; ++x) expStep(acc[x], p[x], alpha);
  }
  uint8_t *last = plane + static_cast<size_t>(height - 1) * w;
  for (size_t x = 0; x < w; ++x) acc[x] = last[x] << 7;
  for (int y = height; y-- > 0;) {
    uint8_t *p = plane + static_cast<size_t>(y) * w;
    for (size_t x = 0; x < w; ++x) expStep(acc[x], p[x], alpha);
  }
}

void gaussBlurPlane(uint8_t *plane, int width, int height, float sigma) {
  if (!(sigma > 0.0f) || width < 1 || height < 1) return;
  // Three box means of width 2r+1 have the variance of a Gaussian of sigma
  // when 3 * ((2r+1)^2 - 1) / 12 = sigma^2.
  const int r = std::max(1, static_cast<int>((std::sqrt(4.0f * sigma * sigma + 1.0f) - 1.0f) * 0.5f + 0.5f));
  std::vector<uint8_t> tmp;
  for (int pass = 0; pass < 3; ++pass) {
    for (int y = 0; y < height; ++y) boxRow(plane + static_cast<size_t>(y) * width, width, r, tmp);
    boxColumns(plane, width, height, r, tmp);
  }
}

}  // namespace zorv::skin

namespace zorv::skin {
std::vector<uint8_t> overlayTable() {
  std::vector<uint8_t> t(256 * 256);
  for (int l = 0; l < 256; ++l)
    for (int c = 0; c < 256; ++c)
      t[static_cast<size_t>(l) * 256 + static_cast<size_t>(c)] =
          static_cast<uint8_t>(f_QJ_ImgBase_PS_ModeSuperposition(c, l));
  return t;
}
}  // namespace zorv::skin
