#include "padding/square_padding.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "padding/bilinear.h"
#include "zorv/image_view.h"
#include "zorv/parallel.h"

namespace zorv::factory {

namespace {

int truncClamp(float v, int last) {
  const int i = static_cast<int>(std::clamp(v, -1.f, static_cast<float>(last) + 1.f));
  return std::clamp(i, 0, last);
}

const uint8_t *pixel(const uint8_t *base, int64_t stride, int x, int y) { return base + y * stride + int64_t{x} * 4; }

// Where one coordinate v of a sample falls on an axis of `size` pixels: the
// nearest pixel, and whether v lies in the bilinear range 0 .. size - 1 - margin
// with its two pixels and 11-bit weight of the upper one.
struct AxisSample {
  int nearest, lo, hi, frac;
  bool inside;
};

AxisSample axisSample(float v, int size, int margin) {
  AxisSample a{truncClamp(v, size - 1), 0, 0, 0, v >= 0.f && v <= static_cast<float>(size - 1 - margin)};
  if (a.inside) {
    const BilinearTap tap = bilinearTap(v);
    a.lo = tap.index;
    a.hi = std::min(a.lo + 1, size - 1);
    a.frac = tap.weight;
  }
  return a;
}

// Bytes 0..2 of a bilinear sample with 11-bit weights of pixel (x0, y0) and
// its right, lower and lower-right neighbours, which are x1, y1 (the caller
// clamps them to the image).
void bilinearBgr(const uint8_t *base, int64_t stride, int x0, int y0, int x1, int y1, int fx, int fy, uint8_t *out) {
  const uint8_t *p00 = pixel(base, stride, x0, y0), *p10 = pixel(base, stride, x1, y0);
  const uint8_t *p01 = pixel(base, stride, x0, y1), *p11 = pixel(base, stride, x1, y1);
  for (int c = 0; c < 3; ++c) {
    const int top = p00[c] * (kBilinearOne - fx) + p10[c] * fx;
    const int bottom = p01[c] * (kBilinearOne - fx) + p11[c] * fx;
    const int v = (top * (kBilinearOne - fy) + bottom * fy) >> kBilinearShift;
    out[c] = static_cast<uint8_t>(std::clamp(v, 0, 255));
  }
}

// Bytes 0..2 of the sample (x, y): bilinear where both coordinates are in
// range, else the nearest pixel. Returns whether it was bilinear.
bool sampleBgr(const uint8_t *base, int64_t stride, const AxisSample &x, const AxisSample &y, uint8_t *out) {
  if (!x.inside || !y.inside) {
    std::memcpy(out, pixel(base, stride, x.nearest, y.nearest), 3);
    return false;
  }
  bilinearBgr(base, stride, x.lo, y.lo, x.hi, y.hi, x.frac, y.frac, out);
  return true;
}

}  // namespace

void squarePad(const uint8_t *src, int sw, int sh, int sstride, uint8_t *dst, int n, SquareSampling sampling) {
  if (!zorv::bgraView(src, sw, sh, sstride).valid() || !dst || n <= 0) return;
  const int64_t dstride = int64_t{n} * 4;
  if (sw == n && sh == n) {
    copyRows(src, size_t(sstride), dst, size_t(dstride), n, size_t(n) * 4);
    return;
  }
  const int margin = sampling == SquareSampling::WithinImage ? 0 : 1;
  const float fw = static_cast<float>(sw), fh = static_cast<float>(sh), fn = static_cast<float>(n);
  // The fitted side is at least one pixel, so a very thin image divides by 1.
  const bool wide = sh < sw;
  const int fit = std::max(1, static_cast<int>(wide ? int64_t{sh} * n / sw : int64_t{sw} * n / sh));
  const int offset = (n - fit) / 2;
  const float ff = static_cast<float>(fit);
  std::vector<AxisSample> cols(static_cast<size_t>(n));
  for (int j = 0; j < n; ++j) {
    const float x = wide ? static_cast<float>(j) * fw / fn : static_cast<float>(j - offset) * fw / ff;
    cols[j] = axisSample(x, sw, margin);
  }
  // Rows are independent: bands of them side by side.
  zorv::parallelBands(n, int64_t{n} * n, [&](int i0, int i1) {
    for (int i = i0; i < i1; ++i) {
      const float y = wide ? static_cast<float>(i - offset) * fh / ff : static_cast<float>(i) * fh / fn;
      const AxisSample row = axisSample(y, sh, margin);
      uint8_t *p = dst + i * dstride;
      for (int j = 0; j < n; ++j, p += 4) {
        sampleBgr(src, sstride, cols[j], row, p);
        p[3] = 255;
      }
    }
  });
}

namespace {

// Where each pixel of the image samples the square in squareRePad: columns
// and rows of the image as axis samples of the square.
struct RePadAxes {
  std::vector<AxisSample> cols;
  std::vector<AxisSample> rows;
  RePadAxes(int iw, int ih, int n) : cols(static_cast<size_t>(iw)), rows(static_cast<size_t>(ih)) {
    const bool wide = ih < iw;
    const int fit = static_cast<int>(wide ? int64_t{ih} * n / iw : int64_t{iw} * n / ih);
    const int offset = (n - fit) / 2;
    const float fw = static_cast<float>(iw), fh = static_cast<float>(ih), fn = static_cast<float>(n);
    for (int j = 0; j < iw; ++j) {
      const float x = wide ? static_cast<float>(j) * fn / fw
                           : static_cast<float>(int64_t{j} * fit) / fw + static_cast<float>(offset);
      cols[j] = axisSample(x, n, 0);
    }
    for (int i = 0; i < ih; ++i) {
      const float y = wide ? static_cast<float>(int64_t{i} * fit) / fh + static_cast<float>(offset)
                           : static_cast<float>(int64_t{n} * i) / fh;
      rows[i] = axisSample(y, n, 0);
    }
  }
};

// The bilinear columns first .. end - 1 of a square row, interpolated
// horizontally once for all the image rows that read it: four lanes (blue,
// green, red, alpha) of each column j as p[lo] * (2048 - frac) + p[hi] *
// frac, the first step of bilinearBgr.
class SquareRowCache {
 public:
  SquareRowCache(const uint8_t *sq, int n, const std::vector<AxisSample> &cols, size_t first, size_t end)
      : sq_(sq), n_(n), cols_(cols), first_(first), end_(end), a_((end - first) * 4), b_((end - first) * 4) {}
  // The interpolated square rows lo and hi.
  void rows(int lo, int hi, const int32_t *&top, const int32_t *&bottom) {
    if (lo != aRow_) {
      if (lo == bRow_) {
        std::swap(a_, b_);
        std::swap(aRow_, bRow_);
      } else {
        fill(lo, a_);
        aRow_ = lo;
      }
    }
    if (hi != bRow_ && hi != aRow_) {
      fill(hi, b_);
      bRow_ = hi;
    }
    top = a_.data();
    bottom = hi == aRow_ ? a_.data() : b_.data();
  }

 private:
  void fill(int y, std::vector<int32_t> &out) const {
    const uint8_t *row = sq_ + int64_t{y} * n_ * 4;
    int32_t *o = out.data();
    for (size_t j = first_; j < end_; ++j, o += 4) {
      const AxisSample &c = cols_[j];
      const uint8_t *l = row + int64_t{c.lo} * 4, *h = row + int64_t{c.hi} * 4;
      for (int k = 0; k < 4; ++k) o[k] = l[k] * (kBilinearOne - c.frac) + h[k] * c.frac;
    }
  }
  const uint8_t *sq_;
  int n_;
  const std::vector<AxisSample> &cols_;
  size_t first_, end_;
  std::vector<int32_t> a_, b_;
  int aRow_ = -1, bRow_ = -1;
};

// What both forms of squareRePad do first: refuse bad arguments and copy a
// square of the image's own size; true when the image is to be sampled.
bool rePadSamples(uint8_t *img, int iw, int ih, int istride, const uint8_t *sq, int n) {
  if (!zorv::bgraView(img, iw, ih, istride).valid() || !sq || n <= 0) return false;
  if (iw != n || ih != n) return true;
  copyRows(sq, size_t(n) * 4, img, size_t(istride), n, size_t(n) * 4);
  return false;
}

}  // namespace

void squareRePad(uint8_t *img, int iw, int ih, int istride, const uint8_t *sq, int n) {
  if (!rePadSamples(img, iw, ih, istride, sq, n)) return;
  const int64_t sqStride = int64_t{n} * 4;
  const RePadAxes axes(iw, ih, n);
  // The columns that sample inside the square form one run, first .. end - 1
  // (positions grow with the column).
  const auto inside = [](const AxisSample &a) { return a.inside; };
  const auto firstInside = std::find_if(axes.cols.begin(), axes.cols.end(), inside);
  const size_t first = static_cast<size_t>(firstInside - axes.cols.begin());
  const size_t end = static_cast<size_t>(std::find_if_not(firstInside, axes.cols.end(), inside) - axes.cols.begin());
  // Rows are independent: bands of them side by side, a row cache each. On a
  // row inside the square the run of inside columns blends the two
  // interpolated square rows vertically, as bilinearBgr does (the weights sum
  // to 2^11 per axis, so no value leaves 0..255), keeping the image's alpha;
  // any other pixel takes the nearest square pixel with alpha 255.
  zorv::parallelBands(ih, int64_t{iw} * ih, [&](int i0, int i1) {
    SquareRowCache cache(sq, n, axes.cols, first, end);
    std::vector<uint8_t> line((end - first) * 4);
    for (int i = i0; i < i1; ++i) {
      const AxisSample &row = axes.rows[i];
      uint8_t *p = img + int64_t{i} * istride;
      const auto nearest = [&](size_t j0, size_t j1) {
        for (size_t j = j0; j < j1; ++j) {
          const AxisSample &col = axes.cols[j];
          std::memcpy(p + j * 4, pixel(sq, sqStride, col.nearest, row.nearest), 3);
          p[j * 4 + 3] = 255;
        }
      };
      if (!row.inside || first == end) {
        nearest(0, axes.cols.size());
        continue;
      }
      nearest(0, first);
      nearest(end, axes.cols.size());
      const int32_t *top = nullptr, *bottom = nullptr;
      cache.rows(row.lo, row.hi, top, bottom);
      blendRows(top, bottom, kBilinearOne - row.frac, row.frac, line.data(), p + first * 4, line.size());
    }
  });
}

void squareRePadReference(uint8_t *img, int iw, int ih, int istride, const uint8_t *sq, int n) {
  if (!rePadSamples(img, iw, ih, istride, sq, n)) return;
  const int64_t sqStride = int64_t{n} * 4;
  const RePadAxes axes(iw, ih, n);
  for (int i = 0; i < ih; ++i) {
    uint8_t *p = img + int64_t{i} * istride;
    for (int j = 0; j < iw; ++j, p += 4)
      if (!sampleBgr(sq, sqStride, axes.cols[j], axes.rows[i], p)) p[3] = 255;
  }
}

}  // namespace zorv::factory
