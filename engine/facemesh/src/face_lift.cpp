// Face lift: the jaw points three contour steps either side of the chin are
// pulled toward the nose point, and the pixels around them follow by a local
// translation warp with bilinear resampling.
#include <algorithm>
#include <climits>
#include <cstdint>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "ZorvAI.h"
#include "face_lift_simd.h"
#include "zorv/parallel.h"
#include "zorv/simd_level.h"
#include "guard.h"
#include "skin_common.h"
#include "zorv/guarded.h"

namespace zorv::skin {
namespace {

constexpr int kChin = 9, kLeftJaw = 6, kRightJaw = 12, kNose = 98;
// Above this many entries no weight table is built and the weights are
// computed per pixel (only faces far larger than the image reach it).
constexpr int64_t kMaxWeightTable = int64_t(1) << 24;

struct P64 {
  int64_t x, y;
};
P64 point(const int *face, int i) { return {face[2 * i], face[2 * i + 1]}; }
int64_t sq(int64_t v) { return v * v; }
// Share of the displacement applied at squared distance q below r2:
// ((r2 - q) / (r2 - q + km))^2.
struct LiftWeights {
  int64_t r2 = 0, km = 0;
  std::vector<double> table;
  double formula(int64_t q) const {
    const double a = static_cast<double>(r2 - q);
    const double v = a / (a + static_cast<double>(km));
    return v * v;
  }
  double operator()(int64_t q) const {
    return q < static_cast<int64_t>(table.size()) ? table[static_cast<size_t>(q)] : formula(q);
  }
};

struct Window {
  int64_t x0, y0, x1, y1;  // x0 <= x < x1, y0 <= y < y1
};

// The pixels of the region that can lie below the radius around c.
Window passWindow(const Window &region, P64 c, int64_t r) {
  return {std::max(region.x0, c.x - r), std::max(region.y0, c.y - r), std::min(region.x1, c.x + r + 1),
          std::min(region.y1, c.y + r + 1)};
}

// The image pixels a pass may sample: its window widened by the displacement
// (the share W is at most 1) and the bilinear neighbour, both ends included.
// Only these go into the pass's snapshot.
struct SampledBox {
  int64_t left = 0, top = 0, right = -1, bottom = -1;
  bool empty() const { return right < left || bottom < top; }
  size_t rowBytes() const { return static_cast<size_t>(right - left + 1) * 4; }
  size_t bytes() const { return empty() ? 0 : rowBytes() * static_cast<size_t>(bottom - top + 1); }
};

SampledBox sampledBox(const Window &w, P64 d, int width, int height) {
  SampledBox b;
  if (!(w.x0 < w.x1 && w.y0 < w.y1)) return b;
  const int64_t reachX = (d.x < 0 ? -d.x : d.x) + 2, reachY = (d.y < 0 ? -d.y : d.y) + 2;
  b.left = std::clamp<int64_t>(w.x0 - reachX, 0, width - 1);
  b.right = std::clamp<int64_t>(w.x1 + reachX, 0, width - 1);
  b.top = std::clamp<int64_t>(w.y0 - reachY, 0, height - 1);
  b.bottom = std::clamp<int64_t>(w.y1 + reachY, 0, height - 1);
  return b;
}

// Where a warp row reads the image as it was before the pass: image row k
// (top <= k, left <= x) at snap + (k - top) * stride + (x - left) * 4, the
// first `bytes` bytes valid.
struct Source {
  const uint8_t *snap;
  int64_t top, left;
  size_t stride, bytes;
};

// Whether the four-lane form serves a pass: it computes the weights by their
// formula (the table's own entries) and needs 32-bit squared distances and
// snapshot offsets.
bool liftVectorised(const Window &win, P64 c, const LiftWeights &wt, const SampledBox &box) {
  const int64_t farQ =
      std::max(sq(win.x0 - c.x), sq(win.x1 - 1 - c.x)) + std::max(sq(win.y0 - c.y), sq(win.y1 - 1 - c.y));
  return zorv::simd::atLeast(zorv::simd::Level::Avx2) && farQ < INT32_MAX && wt.r2 < (int64_t(1) << 52) &&
         wt.km < (int64_t(1) << 52) && static_cast<int64_t>(box.rowBytes()) * (box.bottom - box.top + 2) < INT32_MAX;
}

// Row y of one warp pass: each pixel below the radius around c samples the
// image before the pass (src) at (x, y) - W(q) * d.
void warpRow(uint8_t *image, int width, int height, size_t stride, const Window &win, P64 c, P64 d,
             const LiftWeights &wt, const Source &src, bool vectorised, int64_t y) {
  const double dx = static_cast<double>(d.x), dy = static_cast<double>(d.y);
  uint8_t *row = image + static_cast<size_t>(y) * stride;
  const int64_t qy = sq(y - c.y);
  int64_t x = win.x0;
  if (vectorised)
    x = LiftRowAvx2(LiftRow{row, src.snap, src.top, src.left, src.stride, src.bytes, width, height, y, c.x, c.y, wt.r2,
                            wt.km, dx, dy},
                    win.x0, win.x1);
  for (; x < win.x1; ++x) {
    const int64_t q = sq(x - c.x) + qy;
    if (static_cast<uint64_t>(q) >= static_cast<uint64_t>(wt.r2)) continue;
    const double w = wt(q);
    const double sx = std::clamp(static_cast<double>(x) - w * dx, 0.0, static_cast<double>(width - 1));
    const double sy = std::clamp(static_cast<double>(y) - w * dy, 0.0, static_cast<double>(height - 1));
    const int ix = std::clamp(static_cast<int>(std::floor(sx)), 0, width - 2);
    const int iy = std::clamp(static_cast<int>(std::floor(sy)), 0, height - 2);
    const int fx = static_cast<int>((sx - ix) * 16384.0);
    const int fy = static_cast<int>((sy - iy) * 16384.0);
    const uint8_t *s0 =
        src.snap + static_cast<size_t>(iy - src.top) * src.stride + static_cast<size_t>(ix - src.left) * 4;
    const uint8_t *s1 = s0 + src.stride;
    uint8_t *out = row + static_cast<size_t>(x) * 4;
    for (int ch = 0; ch < 3; ++ch) {
      const int top = s0[ch] + (((s0[ch + 4] - s0[ch]) * fx) >> 14);
      const int bottom = s1[ch] + (((s1[ch + 4] - s1[ch]) * fx) >> 14);
      out[ch] = static_cast<uint8_t>(top + (((bottom - top) * fy) >> 14));
    }
  }
}

// Box rows a one-thread pass keeps at once: row y reads rows y - reach ..
// y + reach (W is at most 1; the cell's second row).
int64_t ringRows(const SampledBox &box, P64 d) {
  const int64_t reach = (d.y < 0 ? -d.y : d.y) + 1;
  return std::min<int64_t>(2 * reach + 2, box.bottom - box.top + 1);
}

// Bytes of working memory a pass needs: the snapshot of its box on several
// threads, its ring of rows (each kept twice) on one.
size_t passScratchBytes(const SampledBox &box, P64 d, bool threaded) {
  if (box.empty()) return 0;
  return threaded ? box.bytes() : 2 * static_cast<size_t>(ringRows(box, d)) * box.rowBytes();
}

// One warp pass. On several threads the rows read a snapshot of the whole
// box taken first, so they split freely. On one thread the rows go top to
// bottom and read a rolling copy of the box rows they can still reach (at
// most |d.y| + 1 rows either side, each taken before its own row is
// overwritten): a few hundred kilobytes that stay in cache. scratch holds
// passScratchBytes(box, d, threaded) bytes.
void warpPass(uint8_t *image, int width, int height, size_t stride, const Window &win, P64 c, P64 d,
              const LiftWeights &wt, const SampledBox &box, bool threaded, uint8_t *scratch) {
  if (box.empty() || !(win.y0 < win.y1)) return;
  const bool vectorised = liftVectorised(win, c, wt, box);
  const size_t rowBytes = box.rowBytes();
  const uint8_t *boxStart = image + static_cast<size_t>(box.left) * 4;
  auto copyRow = [&](int64_t k, uint8_t *to) { std::memcpy(to, boxStart + static_cast<size_t>(k) * stride, rowBytes); };
  if (threaded) {
    // Every snapshot byte is written before it is read: no fill.
    uint8_t *snap = scratch;
    for (int64_t k = box.top; k <= box.bottom; ++k) copyRow(k, snap + static_cast<size_t>(k - box.top) * rowBytes);
    const Source src{snap, box.top, box.left, rowBytes, box.bytes()};
    zorv::parallelBands(static_cast<int>(win.y1 - win.y0), (win.y1 - win.y0) * (win.x1 - win.x0),
                        [&](int begin, int end) {
                          for (int64_t y = win.y0 + begin; y < win.y0 + end; ++y)
                            warpRow(image, width, height, stride, win, c, d, wt, src, vectorised, y);
                        });
    return;
  }
  // Box row k lies in slot (k - box.top) mod n and again n slots on, so
  // any n consecutive box rows are n consecutive slots.
  const int64_t reach = (d.y < 0 ? -d.y : d.y) + 1, n = ringRows(box, d);
  uint8_t *ring = scratch;
  int64_t copied = box.top - 1;  // the last box row taken
  for (int64_t y = win.y0; y < win.y1; ++y) {
    const int64_t last = std::min(box.bottom, y + reach), first = std::max(box.top, last - n + 1);
    for (; copied < last; ++copied) {
      uint8_t *slot = ring + static_cast<size_t>((copied + 1 - box.top) % n) * rowBytes;
      copyRow(copied + 1, slot);
      std::memcpy(slot + static_cast<size_t>(n) * rowBytes, slot, rowBytes);
    }
    const Source src{ring + static_cast<size_t>((first - box.top) % n) * rowBytes, first, box.left, rowBytes,
                     static_cast<size_t>(last - first + 1) * rowBytes};
    warpRow(image, width, height, stride, win, c, d, wt, src, vectorised, y);
  }
}

// Moves the points below the radius around c by W(q) * d, held in the image.
void movePoints(int64_t *pts, int width, int height, P64 c, P64 d, const LiftWeights &wt) {
  for (int i = 0; i < kFacePoints; ++i) {
    int64_t &px = pts[2 * i], &py = pts[2 * i + 1];
    const int64_t q = sq(px - c.x) + sq(py - c.y);
    if (q >= wt.r2) continue;
    const double w = wt(q);
    const double nx = static_cast<double>(px) + w * static_cast<double>(d.x);
    const double ny = static_cast<double>(py) + w * static_cast<double>(d.y);
    px = static_cast<int64_t>(std::clamp(nx, 0.0, static_cast<double>(width - 1)));
    py = static_cast<int64_t>(std::clamp(ny, 0.0, static_cast<double>(height - 1)));
  }
}

int faceLift(uint8_t *image, int width, int height, int stride, const int *face, int *moved, int strength) {
  if (!zorv::bgraView(image, width, height, stride).valid(zorv::kMinSampledSide) || !guard::pointsOk(face, kFacePoints))
    return ERR_INVALID_PARAM;
  strength = guard::clampStrength(strength);
  if (strength == 0) return 0;
  // Strength 1 makes (strength * 64) / 100 zero; it lifts like strength 2,
  // the smallest strength with a defined pull.
  const int64_t k = 1000 / std::max(1, strength * 64 / 100);

  const FaceBounds box = faceBounds(face);
  const P64 chin = point(face, kChin), c6 = point(face, kLeftJaw), c12 = point(face, kRightJaw);
  const P64 nose = point(face, kNose);
  const float d1 = std::sqrt(static_cast<float>(sq(c6.x - chin.x) + sq(c6.y - chin.y)));
  const float d2 = std::sqrt(static_cast<float>(sq(c12.x - chin.x) + sq(c12.y - chin.y)));
  const int64_t r = static_cast<int64_t>(std::max(d1, d2) * 1.2f);
  const Window region{std::clamp<int64_t>(box.minX - r, 0, width - 1), std::clamp<int64_t>(box.minY - r, 0, height - 1),
                      std::clamp<int64_t>(box.maxX + r, 0, width - 1),
                      std::clamp<int64_t>(box.maxY + r, 0, height - 1)};
  const P64 d6{((13 * nose.x + 115 * c6.x) >> 7) - c6.x, ((13 * nose.y + 115 * c6.y) >> 7) - c6.y};
  const P64 d12{((115 * c12.x + 13 * nose.x) >> 7) - c12.x, ((115 * c12.y + 13 * nose.y) >> 7) - c12.y};

  LiftWeights wt;
  wt.r2 = r * r;
  wt.km = k * std::max(sq(d6.x) + sq(d6.y), sq(d12.x) + sq(d12.y));
  const Window w6 = passWindow(region, c6, r), w12 = passWindow(region, c12, r);
  const SampledBox box6 = sampledBox(w6, d6, width, height), box12 = sampledBox(w12, d12, width, height);

  return zorv::guarded([&] {
    // Entries up to the largest squared distance of a region corner from
    // either centre; farther lookups (face points only) use the formula.
    // Sizes are 64-bit and capped.
    int64_t far = 0;
    for (const P64 &c : {c6, c12})
      for (int64_t x : {region.x0, region.x1})
        for (int64_t y : {region.y0, region.y1}) far = std::max(far, sq(x - c.x) + sq(y - c.y));
    int64_t size = std::min(wt.r2, far + 1);
    if (size > kMaxWeightTable) size = 0;
    wt.table.resize(static_cast<size_t>(size));
    for (int64_t q = 0; q < size; ++q) wt.table[static_cast<size_t>(q)] = wt.formula(q);
    const size_t st = static_cast<size_t>(stride);
    int64_t pts[2 * kFacePoints];
    for (int i = 0; i < 2 * kFacePoints; ++i) pts[i] = face[i];
    // The working memory of both passes is taken before the first writes.
    const bool threaded = zorv::threadCount() > 1;
    const size_t scratchBytes =
        std::max({passScratchBytes(box6, d6, threaded), passScratchBytes(box12, d12, threaded), size_t{1}});
    const std::unique_ptr<uint8_t[]> scratch(new uint8_t[scratchBytes]);
    warpPass(image, width, height, st, w6, c6, d6, wt, box6, threaded, scratch.get());
    movePoints(pts, width, height, c6, d6, wt);
    warpPass(image, width, height, st, w12, c12, d12, wt, box12, threaded, scratch.get());
    if (moved != nullptr) {
      movePoints(pts, width, height, c12, d12, wt);
      for (int i = 0; i < 2 * kFacePoints; ++i) moved[i] = static_cast<int>(pts[i]);
    }
    return 0;
  });
}

}  // namespace
}  // namespace zorv::skin

extern "C" {
ZORV_API int f_QJ_Facelift(unsigned char *image, int width, int height, int stride, const int *face, int *moved,
                           int strength) {
  return zorv::skin::faceLift(image, width, height, stride, face, moved, strength);
}

ZORV_API int GetFaceRect(const int *face, int width, int height, int *rect) {
  if (face == nullptr || rect == nullptr || width < 1 || height < 1 ||
      !zorv::guard::pointsOk(face, zorv::skin::kFacePoints))
    return ERR_INVALID_PARAM;
  zorv::skin::faceRect(face, width, height, rect);
  return 0;
}

ZORV_API int fModeSuperposition(int a, int b) { return f_QJ_ImgBase_PS_ModeSuperposition(a, b); }
}
