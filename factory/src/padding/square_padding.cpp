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
void bilinearBgr(const uint8_t *base, int64_t stride, int x0, int y0, int x1, int y1, int fx, int fy,
                 uint8_t *out) {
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

void squareRePad(uint8_t *img, int iw, int ih, int istride, const uint8_t *sq, int n) {
  if (!zorv::bgraView(img, iw, ih, istride).valid() || !sq || n <= 0) return;
  const int64_t sqStride = int64_t{n} * 4;
  if (iw == n && ih == n) {
    copyRows(sq, size_t(sqStride), img, size_t(istride), n, size_t(n) * 4);
    return;
  }
  const bool wide = ih < iw;
  const int fit = static_cast<int>(wide ? int64_t{ih} * n / iw : int64_t{iw} * n / ih);
  const int offset = (n - fit) / 2;
  const float fw = static_cast<float>(iw), fh = static_cast<float>(ih), fn = static_cast<float>(n);
  std::vector<AxisSample> cols(static_cast<size_t>(iw));
  for (int j = 0; j < iw; ++j) {
    const float x = wide ? static_cast<float>(j) * fn / fw
                         : static_cast<float>(int64_t{j} * fit) / fw + static_cast<float>(offset);
    cols[j] = axisSample(x, n, 0);
  }
  zorv::parallelBands(ih, int64_t{iw} * ih, [&](int i0, int i1) {
    for (int i = i0; i < i1; ++i) {
      const float y = wide ? static_cast<float>(int64_t{i} * fit) / fh + static_cast<float>(offset)
                           : static_cast<float>(int64_t{n} * i) / fh;
      const AxisSample row = axisSample(y, n, 0);
      uint8_t *p = img + int64_t{i} * istride;
      for (int j = 0; j < iw; ++j, p += 4)
        if (!sampleBgr(sq, sqStride, cols[j], row, p)) p[3] = 255;
    }
  });
}

}  // namespace zorv::factory
