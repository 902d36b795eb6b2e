#include "padding/letterbox.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "ZorvBase.h"
#include "padding/bilinear.h"
#include "zorv/image_view.h"
#include "zorv/parallel.h"

namespace zorv::factory {

namespace {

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

// The tap of an inverse position, held inside the image's content in the
// model buffer, first .. last: the model's answer on the padding never
// reaches the image, and a position past the last content sample takes that
// sample (the tap's index stays one below last, so the sampler's second read
// stays inside). Inside first .. last - 1 it is the plain bilinear tap.
BilinearTap unpadTap(float p, int32_t first, int32_t last) {
  if (last <= first) return {first, 0};
  if (p >= static_cast<float>(last)) return {last - 1, kBilinearOne};
  return bilinearTap(std::max(p, static_cast<float>(first)));
}

// Bilinear sampling of BGRA rows, one destination row at a time: each
// source row pair is interpolated horizontally once (kept while the next
// destination rows use the same pair), then blended vertically. The result
// equals the four-tap formula ((a(1-fx) + b fx)(1-fy) + (c(1-fx) + d fx) fy)
// with integer weights, shifted right by 22 bits.
class RowSampler {
 public:
  RowSampler(const uint8_t *src, size_t srcStride, std::vector<BilinearTap> columns)
      : src_(src),
        stride_(srcStride),
        cols_(std::move(columns)),
        top_(cols_.size() * 4),
        bottom_(cols_.size() * 4),
        line_(cols_.size() * 4) {}

  // Writes bytes 0..2 of cols_.size() pixels at dst from source rows
  // row.index and row.index + 1; byte 3 is left alone.
  void sample(BilinearTap row, uint8_t *dst) {
    if (row.index != cached_) {
      if (row.index == cached_ + 1) {
        std::swap(top_, bottom_);
      } else {
        interpolate(row.index, top_.data());
      }
      interpolate(row.index + 1, bottom_.data());
      cached_ = row.index;
    }
    const int32_t wb = row.weight;
    blendRows(top_.data(), bottom_.data(), kBilinearOne - wb, wb, line_.data(), dst, line_.size());
  }

 private:
  void interpolate(int32_t y, int32_t *out) const {
    const uint8_t *row = src_ + static_cast<size_t>(y) * stride_;
    for (const BilinearTap &col : cols_) {
      const uint8_t *p = row + static_cast<size_t>(col.index) * 4;
      const int32_t wr = col.weight, wl = kBilinearOne - wr;
      for (int c = 0; c < 4; ++c) out[c] = p[c] * wl + p[c + 4] * wr;
      out += 4;
    }
  }

  const uint8_t *src_;
  size_t stride_;
  std::vector<BilinearTap> cols_;
  std::vector<int32_t> top_, bottom_;
  std::vector<uint8_t> line_;
  int32_t cached_ = -2;
};

}  // namespace

// Cloned for AVX2, whose 32-bit multiplies the baseline instruction set lacks.
__attribute__((target_clones("avx2", "default"))) void blendRows(const int32_t *t, const int32_t *b, int32_t wt,
                                                                 int32_t wb, uint8_t *line, uint8_t *dst, size_t n) {
  for (size_t k = 0; k < n; ++k) line[k] = static_cast<uint8_t>((t[k] * wt + b[k] * wb) >> kBilinearShift);
  for (size_t k = 0; k < n; k += 4) {
    uint32_t colour, old;
    std::memcpy(&colour, line + k, 4);
    std::memcpy(&old, dst + k, 4);
    const uint32_t merged = (colour & kColourBytes) | (old & ~kColourBytes);
    std::memcpy(dst + k, &merged, 4);
  }
}

bool letterboxFit(int iw, int ih, int mw, int mh, LetterboxFit *fit) {
  if (!zorv::validSize(iw, ih, zorv::kMinSampledSide) || !zorv::validSize(mw, mh, zorv::kMinSampledSide)) return false;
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
  const zorv::ImageView out = zorv::bgraView(dst, dw, dh, dstride);
  if (!zorv::bgraView(src, sw, sh, sstride).valid() || !out.valid() || !out.packed()) return ERR_INVALID_PARAM;
  const size_t srcStride = static_cast<size_t>(sstride), dstStride = static_cast<size_t>(dstride);
  if (sw == dw && sh == dh) {
    copyRows(src, srcStride, dst, dstStride, sh, static_cast<size_t>(sw) * 4);
    return 0;
  }
  LetterboxFit fit;
  if (!letterboxFit(sw, sh, dw, dh, &fit)) return ERR_INVALID_PARAM;
  std::vector<BilinearTap> cols(static_cast<size_t>(dw));
  for (int j = 0; j < dw; ++j)
    cols[j] = bilinearTap(fit.wide ? padPosition(j, 0, sw, dw) : padPosition(j, fit.offset, sw, fit.fitted));
  // Rows are independent: bands of them side by side, a sampler each.
  zorv::parallelBands(dh, int64_t{dw} * dh, [&](int i0, int i1) {
    RowSampler sampler(src, srcStride, cols);
    for (int i = i0; i < i1; ++i) {
      const float y = fit.wide ? padPosition(i, fit.offset, sh, fit.fitted) : padPosition(i, 0, sh, dh);
      sampler.sample(bilinearTap(y), dst + i * dstStride);
    }
  });
  return 0;
}

int letterboxUnpad(uint8_t *img, int iw, int ih, int istride, const uint8_t *model, int mw, int mh, int mstride) {
  const zorv::ImageView out = zorv::bgraView(img, iw, ih, istride), in = zorv::bgraView(model, mw, mh, mstride);
  if (!out.valid() || !out.packed() || !in.valid() || !in.packed()) return ERR_INVALID_PARAM;
  const size_t imgStride = static_cast<size_t>(istride), modelStride = static_cast<size_t>(mstride);
  if (iw == mw && ih == mh) {
    copyRows(model, modelStride, img, imgStride, ih, static_cast<size_t>(iw) * 4);
    return 0;
  }
  LetterboxFit fit;
  if (!letterboxFit(iw, ih, mw, mh, &fit)) return ERR_INVALID_PARAM;
  // The image's content spans columns colFirst .. colLast and rows
  // rowFirst .. rowLast of the model buffer; the rest is padding.
  const int32_t colFirst = fit.wide ? 0 : fit.offset, rowFirst = fit.wide ? fit.offset : 0;
  const int32_t colLast = fit.wide ? mw - 1 : fit.offset + fit.fitted - 1;
  const int32_t rowLast = fit.wide ? fit.offset + fit.fitted - 1 : mh - 1;
  std::vector<BilinearTap> cols(static_cast<size_t>(iw));
  for (int j = 0; j < iw; ++j) {
    const float x = fit.wide ? unpadPosition(j, mw, iw, 0) : unpadPosition(j, fit.fitted, iw, fit.offset);
    cols[j] = unpadTap(x, colFirst, colLast);
  }
  zorv::parallelBands(ih, int64_t{iw} * ih, [&](int i0, int i1) {
    RowSampler sampler(model, modelStride, cols);
    for (int i = i0; i < i1; ++i) {
      const float y = fit.wide ? unpadPosition(i, fit.fitted, ih, fit.offset) : unpadPosition(i, mh, ih, 0);
      sampler.sample(unpadTap(y, rowFirst, rowLast), img + i * imgStride);
    }
  });
  return 0;
}

}  // namespace zorv::factory
