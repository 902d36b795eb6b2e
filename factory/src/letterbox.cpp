#include "letterbox.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "ZorvBase.h"

namespace {

// Bilinear weights have 11 bits; the product of two weights 22.
constexpr int32_t kWeightOne = 2048;
constexpr int kWeightShift = 22;

// One sample along an axis: the first source index and the weight of the
// next one.
struct Tap {
  int32_t index;
  int32_t weight;
};

Tap tapAt(float p) {
  const int32_t i0 = static_cast<int32_t>(p);
  return {i0, static_cast<int32_t>((p - static_cast<float>(i0)) * static_cast<float>(kWeightOne))};
}

// A position of the padding: (t - offset) * size / span, clamped to
// 0 .. size - 2 so that the next sample stays inside.
float padPosition(int64_t t, int32_t offset, int32_t size, int32_t span) {
  const float p = static_cast<float>((t - offset) * size) / static_cast<float>(span);
  return std::min(std::max(p, 0.f), static_cast<float>(size - 2));
}

// A position of the inverse: t * scale / span + offset.
float unpadPosition(int64_t t, int32_t scale, int32_t span, int32_t offset) {
  return static_cast<float>(t * scale) / static_cast<float>(span) + static_cast<float>(offset);
}

bool insideUnpad(float p, int32_t size) { return p >= 0.f && p <= static_cast<float>(size - 2); }

// Bilinear sampling of BGRA rows, one destination row at a time: each
// source row pair is interpolated horizontally once (kept while the next
// destination rows use the same pair), then blended vertically. The result
// equals the four-tap formula ((a(1-fx) + b fx)(1-fy) + (c(1-fx) + d fx) fy)
// with integer weights, shifted right by 22 bits.
class RowSampler {
 public:
  RowSampler(const uint8_t *src, size_t srcStride, std::vector<Tap> columns)
      : src_(src), stride_(srcStride), cols_(std::move(columns)), top_(cols_.size() * 3), bottom_(cols_.size() * 3) {}

  // Writes bytes 0..2 of cols_.size() pixels at dst from source rows
  // row.index and row.index + 1; byte 3 is left alone.
  void sample(Tap row, uint8_t *dst) {
    if (row.index != cached_) {
      if (row.index == cached_ + 1) {
        std::swap(top_, bottom_);
      } else {
        interpolate(row.index, top_.data());
      }
      interpolate(row.index + 1, bottom_.data());
      cached_ = row.index;
    }
    const int32_t wb = row.weight, wt = kWeightOne - wb;
    const int32_t *t = top_.data(), *b = bottom_.data();
    const size_t n = cols_.size();
    for (size_t j = 0; j < n; ++j, dst += 4, t += 3, b += 3) {
      for (int c = 0; c < 3; ++c) {
        const int32_t v = (t[c] * wt + b[c] * wb) >> kWeightShift;
        dst[c] = static_cast<uint8_t>(std::min(v, 255));
      }
    }
  }

 private:
  void interpolate(int32_t y, int32_t *out) const {
    const uint8_t *row = src_ + static_cast<size_t>(y) * stride_;
    for (const Tap &col : cols_) {
      const uint8_t *p = row + static_cast<size_t>(col.index) * 4;
      const int32_t wr = col.weight, wl = kWeightOne - wr;
      out[0] = p[0] * wl + p[4] * wr;
      out[1] = p[1] * wl + p[5] * wr;
      out[2] = p[2] * wl + p[6] * wr;
      out += 3;
    }
  }

  const uint8_t *src_;
  size_t stride_;
  std::vector<Tap> cols_;
  std::vector<int32_t> top_, bottom_;
  int32_t cached_ = -2;
};

void copyRows(const uint8_t *src, size_t sstride, uint8_t *dst, size_t dstride, int rows, size_t rowBytes) {
  for (int y = 0; y < rows; ++y) std::memcpy(dst + y * dstride, src + y * sstride, rowBytes);
}

bool validSizes(int iw, int ih, int mw, int mh) { return iw > 0 && ih > 0 && mw > 0 && mh > 0; }

}  // namespace

bool letterboxFit(int iw, int ih, int mw, int mh, LetterboxFit *fit) {
  if (iw < 2 || ih < 2 || mw < 2 || mh < 2) return false;
  LetterboxFit f;
  f.wide = int64_t{ih} * mw < int64_t{mh} * iw;
  if (f.wide) {
    f.fitted = static_cast<int32_t>(int64_t{mw} * ih / iw);
    f.offset = (mh - f.fitted) / 2;
  } else {
    f.fitted = static_cast<int32_t>(int64_t{iw} * mh / ih);
    f.offset = (mw - f.fitted) / 2;
  }
  if (f.fitted <= 0) return false;
  *fit = f;
  return true;
}

int letterboxPad(const uint8_t *src, int sw, int sh, int sstride, uint8_t *dst, int dw, int dh, int dstride) {
  if (!src || !dst || !validSizes(sw, sh, dw, dh) || int64_t{sstride} < int64_t{sw} * 4 ||
      int64_t{dstride} != int64_t{dw} * 4)
    return ERR_INVALID_PARAM;
  const size_t srcStride = static_cast<size_t>(sstride), dstStride = static_cast<size_t>(dstride);
  if (sw == dw && sh == dh) {
    copyRows(src, srcStride, dst, dstStride, sh, static_cast<size_t>(sw) * 4);
    return 0;
  }
  LetterboxFit fit;
  if (!letterboxFit(sw, sh, dw, dh, &fit)) return ERR_INVALID_PARAM;
  try {
    std::vector<Tap> cols(static_cast<size_t>(dw));
    for (int j = 0; j < dw; ++j)
      cols[j] = tapAt(fit.wide ? padPosition(j, 0, sw, dw) : padPosition(j, fit.offset, sw, fit.fitted));
    RowSampler sampler(src, srcStride, std::move(cols));
    for (int i = 0; i < dh; ++i) {
      const float y = fit.wide ? padPosition(i, fit.offset, sh, fit.fitted) : padPosition(i, 0, sh, dh);
      sampler.sample(tapAt(y), dst + i * dstStride);
    }
  } catch (const std::bad_alloc &) {
    return ERR_OUT_OF_MEMORY;
  }
  return 0;
}

int letterboxUnpad(uint8_t *img, int iw, int ih, int istride, const uint8_t *model, int mw, int mh, int mstride) {
  if (!img || !model || !validSizes(iw, ih, mw, mh) || int64_t{istride} != int64_t{iw} * 4 ||
      int64_t{mstride} != int64_t{mw} * 4)
    return ERR_INVALID_PARAM;
  const size_t imgStride = static_cast<size_t>(istride), modelStride = static_cast<size_t>(mstride);
  if (iw == mw && ih == mh) {
    copyRows(model, modelStride, img, imgStride, ih, static_cast<size_t>(iw) * 4);
    return 0;
  }
  LetterboxFit fit;
  if (!letterboxFit(iw, ih, mw, mh, &fit)) return ERR_INVALID_PARAM;
  // Column positions grow with j, so the columns that sample inside form
  // one run [lo, hi); the others are white.
  auto column = [&](int j) {
    return fit.wide ? unpadPosition(j, mw, iw, 0) : unpadPosition(j, fit.fitted, iw, fit.offset);
  };
  int lo = 0, hi = iw;
  while (lo < iw && !insideUnpad(column(lo), mw)) ++lo;
  while (hi > lo && !insideUnpad(column(hi - 1), mw)) --hi;
  try {
    std::vector<Tap> cols;
    cols.reserve(static_cast<size_t>(hi - lo));
    for (int j = lo; j < hi; ++j) cols.push_back(tapAt(column(j)));
    RowSampler sampler(model, modelStride, std::move(cols));
    const size_t rowBytes = static_cast<size_t>(iw) * 4;
    for (int i = 0; i < ih; ++i) {
      uint8_t *row = img + i * imgStride;
      const float y = fit.wide ? unpadPosition(i, fit.fitted, ih, fit.offset) : unpadPosition(i, mh, ih, 0);
      if (!insideUnpad(y, mh)) {
        std::memset(row, 255, rowBytes);
        continue;
      }
      std::memset(row, 255, static_cast<size_t>(lo) * 4);
      std::memset(row + static_cast<size_t>(hi) * 4, 255, static_cast<size_t>(iw - hi) * 4);
      sampler.sample(tapAt(y), row + static_cast<size_t>(lo) * 4);
    }
  } catch (const std::bad_alloc &) {
    return ERR_OUT_OF_MEMORY;
  }
  return 0;
}
