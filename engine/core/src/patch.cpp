// Face patches: sampling the photo into a network patch along an affine map,
// and writing a processed patch back with the engine's table blends. Writing
// back visits only the photo rectangle the patch covers.
#include "patch.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "zorv/guarded.h"
#include "zorv/parallel.h"
#include "zorv/simd_level.h"
#include "zorv_ai.h"

using zorvai::BilinearCell;
using zorvai::BilinearChannel;
using zorvai::CellAt;
using zorvai::CellPixel;
using zorvai::ClampTruncate;
using zorvai::MapPoint;
using zorvai::PatchBlend;
using zorvai::PatchSample;
using zorvai::PatchWrite;
using zorvai::SamplePatchRow;
using zorvai::SamplePatchRowAvx2;
using zorvai::WritePatchRow;
using zorvai::WritePatchRowAvx2;

namespace {

// The row size is compared in 64 bits because width * 4 can overflow an int. A negative stride
// fails as well, since width is at least 1. The length of the buffer is not checked and stays the
// caller's duty.
bool bgraUsable(const unsigned char *p, int width, int height, int stride) {
  return p != nullptr && width >= 1 && height >= 1 && static_cast<int64_t>(stride) >= static_cast<int64_t>(width) * 4;
}

// The photo pixels a patch can cover: the bounding box of the mapped patch
// corners, clamped to the photo, with its last row and column included.
struct Rect {
  int x0, y0, x1, y1;  // inclusive
  bool empty() const { return x1 < x0 || y1 < y0; }
};

// An affine map turns the patch rectangle into a parallelogram, whose extremes lie at its corners,
// so four points are enough. The box comes from patchToImage while the row writers test
// imageToPatch, so the two maps must be inverses: photo pixels outside the box are not visited.
Rect coveredRect(const float *patchToImage, int width, int height, int patchWidth, int patchHeight) {
  const float corners[4][2] = {{0.0f, 0.0f},
                               {static_cast<float>(patchWidth), 0.0f},
                               {0.0f, static_cast<float>(patchHeight)},
                               {static_cast<float>(patchWidth), static_cast<float>(patchHeight)}};
  // Starts inside out, so the first corner sets both ends. In a photo 100 wide, corners at x =
  // -3.5 and 120.7 give columns 0..99.
  Rect r{width - 1, height - 1, 0, 0};
  for (const auto &c : corners) {
    float x, y;
    MapPoint(patchToImage, c[0], c[1], &x, &y);
    const int xi = ClampTruncate(x, width - 1), yi = ClampTruncate(y, height - 1);
    r.x0 = std::min(r.x0, xi);
    r.x1 = std::max(r.x1, xi);
    r.y0 = std::min(r.y0, yi);
    r.y1 = std::max(r.y1, yi);
  }
  return r;
}

// The engine tables the blends look up.
struct Tables {
  const unsigned char (*softLight)[256];    // [s][o]
  const unsigned char (*linearLight)[256];  // [s][o]
  // Weights run from 0 to 128 inclusive, hence 129 columns. With x = 200, y = 100 and w = 64, mix
  // gives (12800 + 6400) >> 7 = 150.
  const int32_t (*product)[129];
  // (x w + y (128 - w)) >> 7
  int mix(int x, int y, int w) const { return (product[x][w] + product[y][128 - w]) >> 7; }
};

// The write-back blends: photo value o, patch value s, patch alpha a (1..255)
// and its weight w = a * 128 / 255.
template <PatchBlend B>
int blendOf(const Tables &t, int o, int s, int a, int w) {
  // The first three blends use the 7-bit weight w and the last one divides by 255 with a itself,
  // so they round differently. For o = 100, a table value of 200 and a = 51, w is 25 and mix gives
  // 119, while the last form gives 120.
  if constexpr (B == PatchBlend::Patch)
    return t.mix(s, o, w);
  else if constexpr (B == PatchBlend::SoftLight)
    return t.mix(t.softLight[s][o], o, w);
  else if constexpr (B == PatchBlend::LinearLight)
    return t.mix(t.linearLight[s][o], o, w);
  else
    return (o * (255 - a) + t.softLight[s][o] * a) / 255;
}

// Walks the photo pixels and looks up the patch for each, rather than the reverse, so an enlarged
// patch leaves no holes. The blend is a template argument, which keeps its choice out of the pixel
// loop.
template <PatchBlend B>
void writeRowPlain(const PatchWrite &w, int y, int x0, int x1) {
  const Tables t{w.softLight, w.linearLight, w.product};
  // A cell also reads the pixel to the right and the one below, so its corner must stop two short
  // of the size. A patch 64 wide allows px up to 62, reading columns 62 and 63; a patch 1 wide
  // gives -1 and no pixel passes.
  const float maxX = static_cast<float>(w.patchWidth - 2), maxY = static_cast<float>(w.patchHeight - 2);
  // The origin is subtracted because image may hold just a piece of the photo; y must not lie
  // above originY.
  unsigned char *row = w.image + static_cast<size_t>(y - w.originY) * w.stride;
  for (int x = x0; x <= x1; ++x) {
    float px, py;
    MapPoint(w.imageToPatch, static_cast<float>(x), static_cast<float>(y), &px, &py);
    // Written as a negated test so that a NaN position is skipped too. It has to come before
    // CellAt, whose conversion to int is undefined for values out of range.
    if (!(px >= 0.0f && px <= maxX && py >= 0.0f && py <= maxY)) continue;
    const BilinearCell cell = CellAt(px, py);
    const unsigned char *src = CellPixel(w.patch, w.patchStride, cell);
    unsigned char *pixel = row + static_cast<size_t>(x - w.originX) * 4;
    // This blend does not read the patch alpha: each pixel with a cell is changed.
    if constexpr (B == PatchBlend::LayerMerge) {
      for (int c = 0; c < 3; ++c) {
        const int s = BilinearChannel(src, w.patchStride, cell, c);
        pixel[c] = w.softLight[s][w.softLight[s][pixel[c]]];
      }
    } else if constexpr (B == PatchBlend::SoftThenLinear) {
      const unsigned char *srcs[2] = {src, CellPixel(w.second, w.patchStride, cell)};
      // Saved before either write, because the keep mix below needs the untouched photo values.
      const unsigned char before[3] = {pixel[0], pixel[1], pixel[2]};
      // The second round blends onto the bytes the first one stored, so swapping the two patches'
      // order would change the result.
      for (int k = 0; k < 2; ++k) {
        int a = BilinearChannel(srcs[k], w.patchStride, cell, 3);
        if (a > 254) a = 255;
        // Skips this patch only; the other one and the keep mix still run. If both are skipped,
        // that mix blends o with itself, (o * 128) >> 7 = o, and the pixel stays as it was.
        if (a < 1) continue;
        // Maps alpha to 0..128: 255 gives 128, 128 gives 64, and 1 gives 0, which leaves the photo
        // value in place.
        const int wt = a * 128 / 255;
        for (int c = 0; c < 3; ++c) {
          const int s = BilinearChannel(srcs[k], w.patchStride, cell, c);
          const int v = k == 0 ? blendOf<PatchBlend::SoftLight>(t, pixel[c], s, a, wt)
                               : blendOf<PatchBlend::LinearLight>(t, pixel[c], s, a, wt);
          pixel[c] = static_cast<unsigned char>(std::clamp(v, 0, 255));
        }
      }
      if (w.keepMask != nullptr) {
        // The mask is addressed by the photo position itself, not relative to originX and originY
        // as the pixel is.
        const int k = w.keep[w.keepMask[static_cast<size_t>(y) * w.keepMaskStride + static_cast<size_t>(x)]];
        // A weight of 128 keeps the written value and 0 restores the earlier one. With 180 written
        // over 100 and k = 32, the result is (5760 + 9600) >> 7 = 120.
        for (int c = 0; c < 3; ++c) pixel[c] = static_cast<unsigned char>(t.mix(pixel[c], before[c], k));
      }
    } else {
      int a = BilinearChannel(src, w.patchStride, cell, 3);
      if (a > 254) a = 255;
      // The blends here would return the photo value at alpha 0 anyway, so leaving early only
      // saves the colour samples. The alpha spans rely on this.
      if (a < 1) continue;
      const int wt = a * 128 / 255;
      for (int c = 0; c < 3; ++c) {
        const int v = blendOf<B>(t, pixel[c], BilinearChannel(src, w.patchStride, cell, c), a, wt);
        pixel[c] = static_cast<unsigned char>(std::clamp(v, 0, 255));
      }
    }
  }
}

// The patch family's vector level, chosen once. Its AVX2 row kernels follow
// the second convention: a fit predicate (PatchRowsAvx2Fit,
// SampleRowsAvx2Fit) says whether a whole row may go to the kernel.
bool useAvx2() {
  // A function-local static is initialised once even when several threads arrive together, so all
  // callers get the same answer.
  static const bool avx2 = zorv::simd::atLeast(zorv::simd::Level::Avx2);
  return avx2;
}

// With finite entries of moderate size no product or sum of a mapped
// coordinate overflows, and each coordinate, (a x + b y) + c in single
// precision, is monotone in x along a row (every rounding step is): the
// columns whose coordinate lies in 0..hi are then one run, found exactly by
// bisection.
bool monotoneRows(const float *m) {
  // The largest int, about 2.1e9, times 1e20 is near 2.1e29, well below the float limit of about
  // 3.4e38. When this returns false, writeBack leaves the columns of the box unnarrowed and the
  // per-pixel test alone decides.
  return std::all_of(m, m + 6, [](float v) { return std::isfinite(v) && std::fabs(v) < 1e20f; });
}

// The first x of a..b where pred holds, pred being false then true; b + 1
// when it never holds.
template <class Pred>
int firstTrue(int a, int b, Pred pred) {
  // hi starts at b + 1 as the answer for no match and is itself not tested. For 0..7 with pred
  // true from 5, the probes are 4, 6 and 5, and the result is 5.
  int lo = a, hi = b + 1;
  while (lo < hi) {
    const int mid = lo + (hi - lo) / 2;
    if (pred(mid))
      hi = mid;
    else
      lo = mid + 1;
  }
  return lo;
}

// Narrows x0..x1 of row y to the columns where 0 <= (a x + b y) + c <= hi.
void narrowColumns(float a, float b, float c, int y, float hi, int &x0, int &x1) {
  // A range emptied by the call for the other axis is passed through unchanged.
  if (x0 > x1) return;
  const float rowTerm = b * static_cast<float>(y);
  // Groups the terms as MapPoint does, (a x + b y) + c, so the columns found here agree with the
  // per-pixel test. Another grouping could round differently and lose a pixel at the edge.
  auto v = [&](int x) { return a * static_cast<float>(x) + rowTerm + c; };
  const int first = x0, last = x1;
  // The two ends tell whether the coordinate rises or falls along the row. A constant one takes
  // this branch and keeps either the whole range or nothing.
  if (v(first) <= v(last)) {
    x0 = firstTrue(first, last, [&](int x) { return v(x) >= 0.0f; });
    // One before the first column past hi. With a = 0.5, b y + c = -2 and hi = 62, columns 0..199
    // narrow to 4..128.
    x1 = firstTrue(first, last, [&](int x) { return v(x) > hi; }) - 1;
  } else {
    // On a falling row the hi limit is met first, so the two limits change places.
    x0 = firstTrue(first, last, [&](int x) { return v(x) <= hi; });
    x1 = firstTrue(first, last, [&](int x) { return v(x) < 0.0f; }) - 1;
  }
}

// Every photo pixel of the covered rectangle whose patch position has a
// bilinear cell, blended with the patch; rows split over threads.
void writeBack(const PatchWrite &w, int width, int height, const float *patchToImage) {
  const Rect r = coveredRect(patchToImage, width, height, w.patchWidth, w.patchHeight);
  if (r.empty()) return;
  const float *m = w.imageToPatch;
  const bool narrow = monotoneRows(m);
  const float maxX = static_cast<float>(w.patchWidth - 2), maxY = static_cast<float>(w.patchHeight - 2);
  const bool avx2 = useAvx2() && PatchRowsAvx2Fit(w);
  // Where the patch alpha is 0 over whole runs of cells (outside the skin
  // prior), the vector form passes over eight pixels at a time.
  std::vector<int32_t> spans;
  // A copy, so that the spans can be attached while the caller's w stays const.
  PatchWrite job = w;
  // The layer merge is left out because it also changes pixels whose alpha is 0, so the spans
  // would skip pixels it must write.
  if (avx2 && narrow && w.blend != PatchBlend::LayerMerge) {
    // Without the spans (no memory for them) every pixel is looked at.
    zorv::guardedOr(false, [&] {
      spans.resize(2 * static_cast<size_t>(w.patchHeight));
      zorvai::AlphaSpans(w.patch, w.patchStride, w.patchWidth, w.patchHeight, spans.data(),
                         w.blend == PatchBlend::SoftThenLinear ? w.second : nullptr);
      // Set after the table is filled, so a throw from resize leaves it null. spans is declared
      // outside the lambda because the rows below still read through this pointer.
      job.alphaSpans = spans.data();
      return true;
    });
  }
  // The number of pixels in the box, multiplied in 64 bits because a large photo can exceed an
  // int.
  const long long cost = static_cast<long long>(r.x1 - r.x0 + 1) * (r.y1 - r.y0 + 1);
  zorv::parallelBands(r.y1 - r.y0 + 1, cost, [&](int begin, int end) {
    // begin and end count from the top of the box, not of the photo. Each pass writes to its own
    // photo row only, so separate bands do not touch the same pixels.
    for (int y = r.y0 + begin; y < r.y0 + end; ++y) {
      int x0 = r.x0, x1 = r.x1;
      if (narrow) {
        narrowColumns(m[0], m[1], m[2], y, maxX, x0, x1);
        // Works on what the first call left, so the result is the run of columns where both patch
        // coordinates are in range.
        narrowColumns(m[3], m[4], m[5], y, maxY, x0, x1);
      }
      if (x0 > x1) continue;
      if (avx2)
        WritePatchRowAvx2(job, y, x0, x1);
      else
        WritePatchRow(job, y, x0, x1);
    }
  });
}

}  // namespace

// Turns the run-time blend into a template argument once per row. A new PatchBlend value needs its
// own case here, since a value without one would write nothing.
void zorvai::WritePatchRow(const PatchWrite &w, int y, int x0, int x1) {
  switch (w.blend) {
    case PatchBlend::Patch:
      return writeRowPlain<PatchBlend::Patch>(w, y, x0, x1);
    case PatchBlend::SoftLight:
      return writeRowPlain<PatchBlend::SoftLight>(w, y, x0, x1);
    case PatchBlend::LinearLight:
      return writeRowPlain<PatchBlend::LinearLight>(w, y, x0, x1);
    case PatchBlend::SoftLightByAlpha:
      return writeRowPlain<PatchBlend::SoftLightByAlpha>(w, y, x0, x1);
    case PatchBlend::LayerMerge:
      return writeRowPlain<PatchBlend::LayerMerge>(w, y, x0, x1);
    case PatchBlend::SoftThenLinear:
      return writeRowPlain<PatchBlend::SoftThenLinear>(w, y, x0, x1);
  }
}

// Scans each row inwards from both ends, so gaps stay inside the span: alpha at columns 5 and 40
// alone gives 5..40. The second patch is read at the same offsets, so it must share the stride.
void zorvai::AlphaSpans(const unsigned char *patch, size_t patchStride, int patchWidth, int patchHeight, int32_t *out,
                        const unsigned char *second) {
  for (int y = 0; y < patchHeight; ++y) {
    const size_t row = static_cast<size_t>(y) * patchStride;
    auto lit = [&](int x) {
      const size_t at = row + static_cast<size_t>(x) * 4 + 3;
      return patch[at] != 0 || (second != nullptr && second[at] != 0);
    };
    // A row without alpha ends with first = patchWidth and last = patchWidth - 1, which is the
    // first > last mark for an empty row.
    int first = 0, last = patchWidth - 1;
    while (first < patchWidth && !lit(first)) ++first;
    while (last >= first && !lit(last)) --last;
    out[2 * static_cast<size_t>(y)] = first;
    out[2 * static_cast<size_t>(y) + 1] = last;
  }
}

// Fills exactly 65536 bytes; the spare bytes after them are the caller's to provide.
void zorvai::SoftLightTwice(const unsigned char (*softLight)[256], unsigned char *out) {
  for (int s = 0; s < 256; ++s)
    for (int o = 0; o < 256; ++o) out[s * 256 + o] = softLight[s][softLight[s][o]];
}

void zorvai::SamplePatchRow(const PatchSample &s, int py) {
  const float maxX = static_cast<float>(s.width - 2), maxY = static_cast<float>(s.height - 2);
  unsigned char *out = s.patch + static_cast<size_t>(py) * s.patchStride;
  for (int px = 0; px < s.patchWidth; ++px, out += 4) {
    float x, y;
    MapPoint(s.patchToImage, static_cast<float>(px), static_cast<float>(py), &x, &y);
    // A NaN position fails this test and goes to the clamped branch, where ClampTruncate turns it
    // into 0, so each patch pixel gets a value.
    if (x >= 0.0f && x <= maxX && y >= 0.0f && y <= maxY) {
      const BilinearCell cell = CellAt(x, y);
      const unsigned char *src = CellPixel(s.image, s.stride, cell);
      for (int c = 0; c < 3; ++c) out[c] = static_cast<unsigned char>(BilinearChannel(src, s.stride, cell, c));
    } else {
      // Truncates rather than rounds. In a photo 100 wide, x = 98.7 is past the last cell and
      // takes column 98 unblended, x = 150 takes column 99 and x = -3 takes column 0.
      const unsigned char *src = s.image + static_cast<size_t>(ClampTruncate(y, s.height - 1)) * s.stride +
                                 static_cast<size_t>(ClampTruncate(x, s.width - 1)) * 4;
      out[0] = src[0];
      out[1] = src[1];
      out[2] = src[2];
    }
    out[3] = 255;
  }
}

// Serves both directions: mode 0 reads the photo into the patch, and the other accepted modes
// write the patch back into the photo. Unusable arguments return without touching either buffer.
void ZorvAI::f_GetNetData(unsigned char *image, int width, int height, int stride, unsigned char *patch, int patchWidth,
                          int patchHeight, int patchStride, float *imageToPatch, float *patchToImage, int mode) {
  if (!bgraUsable(image, width, height, stride) || !bgraUsable(patch, patchWidth, patchHeight, patchStride) ||
      imageToPatch == nullptr || patchToImage == nullptr)
    return;
  PatchBlend blend = PatchBlend::Patch;
  switch (mode) {
    case 0:
      break;
    case 1:
    case 4:
      blend = PatchBlend::Patch;
      break;
    case 2:
      blend = PatchBlend::SoftLight;
      break;
    case 3:
      blend = PatchBlend::LinearLight;
      break;
    case 5:
      blend = PatchBlend::SoftLightByAlpha;
      break;
    default:
      return;  // any other mode does nothing
  }
  if (mode != 0) {
    // Linear light (table 0) comes before soft light (table 2). Both have the same type, so the
    // compiler would accept them swapped. The fields not listed keep their defaults: no spans, no
    // second patch, no keep mask and an origin of 0.
    const PatchWrite w{image,          static_cast<size_t>(stride),
                       patch,          static_cast<size_t>(patchStride),
                       patchWidth,     patchHeight,
                       imageToPatch,   blend,
                       blendTables[0], blendTables[2],
                       productTable};
    return writeBack(w, width, height, patchToImage);
  }

  // Mode 0: every patch pixel from its photo position, rows split over threads.
  const PatchSample s{
      image,      width,       height, static_cast<size_t>(stride), patch, static_cast<size_t>(patchStride),
      patchWidth, patchToImage};
  const bool avx2 = useAvx2() && SampleRowsAvx2Fit(s);
  // Rows are split over the patch height, and each call fills one patch row, so bands share only
  // data they read.
  zorv::parallelBands(patchHeight, static_cast<long long>(patchWidth) * patchHeight, [&](int begin, int end) {
    for (int py = begin; py < end; ++py) {
      if (avx2)
        SamplePatchRowAvx2(s, py);
      else
        SamplePatchRow(s, py);
    }
  });
}

// Does the set-up of a whole-photo merge once, so that merge can be called for small runs. w_
// points into twice_, and a copied object keeps pointing into its source's table, so the source
// must outlive the copy.
zorvai::LayerMerger::LayerMerger(ZorvAI &engine, int width, int height, const unsigned char *patch, int patchWidth,
                                 int patchHeight, int patchStride, const float *imageToPatch, const float *patchToImage)
    : twice_(256 * 256 + 3, 0) {
  zorvai::SoftLightTwice(engine.blendTables[2], twice_.data());
  // The image is filled in by each merge call. A stride of 0 is enough because such a call handles
  // a single row, where y - originY is 0.
  w_ = PatchWrite{nullptr,
                  0,
                  patch,
                  static_cast<size_t>(patchStride),
                  patchWidth,
                  patchHeight,
                  imageToPatch,
                  PatchBlend::LayerMerge,
                  engine.blendTables[0],
                  engine.blendTables[2],
                  engine.productTable,
                  twice_.data()};
  // Leaving here keeps the default rectangle, whose last row and column are -1, so merge just
  // copies its input.
  if (!bgraUsable(patch, patchWidth, patchHeight, patchStride) || imageToPatch == nullptr || patchToImage == nullptr ||
      width < 1 || height < 1)
    return;  // the whole-photo merge does nothing
  const Rect r = coveredRect(patchToImage, width, height, patchWidth, patchHeight);
  x0_ = r.x0, y0_ = r.y0, x1_ = r.x1, y1_ = r.y1;
  avx2_ = useAvx2() && PatchRowsAvx2Fit(w_);
}

void zorvai::LayerMerger::merge(int y, int x, int n, const unsigned char *in, unsigned char *out) const {
  // Copied first because the row writers change only pixels that have a bilinear cell; the others
  // must already be in out. std::copy requires that out does not start inside the input range.
  std::copy(in, in + static_cast<size_t>(n) * 4, out);
  // Cuts the run to the rectangle. For x = 96, n = 8 and x1_ = 99, columns 96..99 are blended and
  // the last four stay plain copies.
  const int first = std::max(x, x0_), last = std::min(x + n - 1, x1_);
  if (y < y0_ || y > y1_ || first > last) return;
  // The call's own fields go into a copy, so merge changes no member and calls with separate
  // output buffers can share one LayerMerger.
  PatchWrite job = w_;
  job.image = out;
  // Makes photo pixel (x, y) land on out[0], while the patch position is still worked out from the
  // true photo coordinates.
  job.originX = x;
  job.originY = y;
  if (avx2_)
    WritePatchRowAvx2(job, y, first, last);
  else
    WritePatchRow(job, y, first, last);
}

// The pointer's type is not checked, so self must be the address of a live LayerMerger.
void zorvai::LayerMerger::Fill(const void *self, int y, int x, int n, const unsigned char *in, unsigned char *out) {
  static_cast<const LayerMerger *>(self)->merge(y, x, n, in, out);
}

void ZorvAI::f_MergeFaceLayerData(unsigned char *image, int width, int height, int stride, unsigned char *patch,
                                  int patchWidth, int patchHeight, int patchStride, float *imageToPatch,
                                  float *patchToImage) {
  if (!bgraUsable(image, width, height, stride) || !bgraUsable(patch, patchWidth, patchHeight, patchStride) ||
      imageToPatch == nullptr || patchToImage == nullptr)
    return;
  // Smooth light twice as one table (64 KB, cheap beside a face's pixels).
  unsigned char twice[256 * 256 + 3] = {};
  zorvai::SoftLightTwice(blendTables[2], twice);
  const PatchWrite w{image,          static_cast<size_t>(stride),
                     patch,          static_cast<size_t>(patchStride),
                     patchWidth,     patchHeight,
                     imageToPatch,   PatchBlend::LayerMerge,
                     blendTables[0], blendTables[2],
                     productTable,   twice};
  // The table is on this function's stack and w only points to it, so it has to stay in scope
  // until this call returns.
  writeBack(w, width, height, patchToImage);
}

void ZorvAI::f_WriteSoftThenLinear(unsigned char *image, int width, int height, int stride,
                                   const unsigned char *softPatch, const unsigned char *linearPatch, int patchWidth,
                                   int patchHeight, int patchStride, float *imageToPatch, float *patchToImage) {
  // linearPatch gets only a null check, because it is read with the size and stride of softPatch
  // and must match them.
  if (!bgraUsable(image, width, height, stride) || !bgraUsable(softPatch, patchWidth, patchHeight, patchStride) ||
      linearPatch == nullptr || imageToPatch == nullptr || patchToImage == nullptr)
    return;
  PatchWrite w{image,          static_cast<size_t>(stride),
               softPatch,      static_cast<size_t>(patchStride),
               patchWidth,     patchHeight,
               imageToPatch,   PatchBlend::SoftThenLinear,
               blendTables[0], blendTables[2],
               productTable};
  // Must be set before writeBack: this blend reads the second patch for each pixel that has a
  // cell, without a null check.
  w.second = linearPatch;
  writeBack(w, width, height, patchToImage);
}

void zorvai::WriteSoftThenLinearKept(ZorvAI &engine, unsigned char *image, int width, int height, int stride,
                                     const unsigned char *softPatch, const unsigned char *linearPatch, int patchWidth,
                                     int patchHeight, int patchStride, float *imageToPatch, float *patchToImage,
                                     const unsigned char *keepMask, const int32_t *keep) {
  if (!bgraUsable(image, width, height, stride) || !bgraUsable(softPatch, patchWidth, patchHeight, patchStride) ||
      linearPatch == nullptr || imageToPatch == nullptr || patchToImage == nullptr || keepMask == nullptr ||
      keep == nullptr)
    return;
  PatchWrite w{image,
               static_cast<size_t>(stride),
               softPatch,
               static_cast<size_t>(patchStride),
               patchWidth,
               patchHeight,
               imageToPatch,
               PatchBlend::SoftThenLinear,
               engine.blendTables[0],
               engine.blendTables[2],
               engine.productTable};
  w.second = linearPatch;
  w.keepMask = keepMask;
  // The mask holds one byte per photo pixel with no padding between rows, whatever the stride of
  // the photo.
  w.keepMaskStride = static_cast<size_t>(width);
  // The entries are used directly as weights into the product table, so each must lie in 0..128;
  // they are not checked.
  w.keep = keep;
  writeBack(w, width, height, patchToImage);
}

namespace {

// Calls visit(pixel, maskByte) for every pixel of the image with the blue byte
// of the BGRA mask pixel at the proportional position.
template <typename Visit>
void forEachMaskedPixel(unsigned char *image, int width, int height, int stride, const unsigned char *mask,
                        int maskWidth, int maskHeight, int maskStride, Visit visit) {
  // With an unusable image or mask visit is never called, so both callers below leave the photo as
  // it is.
  if (!bgraUsable(image, width, height, stride) || !bgraUsable(mask, maskWidth, maskHeight, maskStride)) return;
  for (int y = 0; y < height; ++y) {
    // Takes the nearest lower mask row without interpolation; the product is 64-bit because it can
    // exceed an int. For a photo 1000 high and a mask 256 high, row 999 reads mask row 255.
    const int my = std::min(static_cast<int>(static_cast<int64_t>(y) * maskHeight / height), maskHeight - 1);
    const unsigned char *maskRow = mask + static_cast<size_t>(my) * static_cast<size_t>(maskStride);
    unsigned char *row = image + static_cast<size_t>(y) * static_cast<size_t>(stride);
    for (int x = 0; x < width; ++x) {
      const int mx = std::min(static_cast<int>(static_cast<int64_t>(x) * maskWidth / width), maskWidth - 1);
      visit(row + static_cast<size_t>(x) * 4, maskRow[static_cast<size_t>(mx) * 4]);
    }
  }
}

}  // namespace

void ZorvAI::f_MergeAlphaChannel(unsigned char *image, int width, int height, int stride, unsigned char *mask,
                                 int maskWidth, int maskHeight, int maskStride, int ratio) {
  const int r = std::clamp(ratio, 0, 100);
  // Replaces the old alpha instead of scaling it and leaves the colours alone. A ratio of 50 with
  // a mask byte of 255 gives 127.
  forEachMaskedPixel(image, width, height, stride, mask, maskWidth, maskHeight, maskStride,
                     [r](unsigned char *pixel, int m) { pixel[3] = static_cast<unsigned char>(r * m / 100); });
}

void ZorvAI::f_MergeAlphaChannelWithRatio(unsigned char *image, int width, int height, int stride, unsigned char *mask,
                                          int maskWidth, int maskHeight, int maskStride, int ratio) {
  const Tables t{blendTables[2], blendTables[0], productTable};
  // Rescales 0..100 to the 0..128 weights of the product table: 50 becomes 64 and 100 becomes 128.
  const int w = std::clamp(ratio, 0, 100) * 128 / 100;
  forEachMaskedPixel(image, width, height, stride, mask, maskWidth, maskHeight, maskStride,
                     [&](unsigned char *pixel, int m) {
                       // The ratio is the share of the photo colour against mid-grey 128: 100
                       // leaves the colour unchanged and 0 gives plain 128. A value of 200 at
                       // ratio 50 becomes (12800 + 8192) >> 7 = 164.
                       for (int c = 0; c < 3; ++c) pixel[c] = static_cast<unsigned char>(t.mix(pixel[c], 128, w));
                       // The mask byte is stored as it is; here the ratio affects only the
                       // colours, unlike in f_MergeAlphaChannel.
                       pixel[3] = static_cast<unsigned char>(m);
                     });
}
