// Image-to-tensor conversion: sampling through a scale/translate matrix,
// channel reordering, mean and normal.
#include <algorithm>
#include <cmath>

#include "ZorvInference.h"
#include "tensor_layout.h"
#include "zorv/guarded.h"
#include "zorv/image_view.h"

namespace zorv::inference::image {

void Matrix::reset() {
  m_[0] = 1.f;
  m_[1] = 0.f;
  m_[2] = 0.f;
  m_[3] = 0.f;
  m_[4] = 1.f;
  m_[5] = 0.f;
}

void Matrix::postScale(float sx, float sy) {
  for (int i = 0; i < 3; ++i) {
    m_[i] *= sx;
    m_[3 + i] *= sy;
  }
}

void Matrix::postTranslate(float dx, float dy) {
  m_[2] += dx;
  m_[5] += dy;
}

void Matrix::mapPoint(float x, float y, float *ox, float *oy) const {
  *ox = m_[0] * x + m_[1] * y + m_[2];
  *oy = m_[3] * x + m_[4] * y + m_[5];
}

bool Matrix::invert(Matrix *out) const {
  float det = m_[0] * m_[4] - m_[1] * m_[3];
  if (det == 0.f || !std::isfinite(det)) return false;
  float a = m_[4] / det, b = -m_[1] / det, d = -m_[3] / det, e = m_[0] / det;
  out->m_[0] = a;
  out->m_[1] = b;
  out->m_[2] = -(a * m_[2] + b * m_[5]);
  out->m_[3] = d;
  out->m_[4] = e;
  out->m_[5] = -(d * m_[2] + e * m_[5]);
  return true;
}

namespace {

int pixelSize(Format f) {
  switch (f) {
    case Format::RGBA:
    case Format::BGRA:
      return 4;
    case Format::RGB:
    case Format::BGR:
      return 3;
    default:
      return 1;
  }
}

// Byte index in a source pixel of each destination channel; false when the
// source cannot give the destination's channels.
bool channelMap(Format src, Format dst, int map[4]) {
  // Position of red, green, blue, alpha in each format (-1: absent).
  auto pos = [](Format f, int colour) {
    static const int table[5][4] = {{0, 1, 2, 3}, {2, 1, 0, 3}, {0, 1, 2, -1}, {2, 1, 0, -1}, {-1, -1, -1, -1}};
    return table[static_cast<int>(f)][colour];
  };
  int n = pixelSize(dst);
  if (dst == Format::GRAY || src == Format::GRAY) {
    if (src != Format::GRAY) return false;
    for (int c = 0; c < n; ++c) map[c] = c == 3 ? -1 : 0;
    return dst == Format::GRAY || dst == Format::RGB || dst == Format::BGR;
  }
  for (int c = 0; c < n; ++c) {
    int colour = 0;
    while (pos(dst, colour) != c) ++colour;
    map[c] = pos(src, colour);
    if (map[c] < 0) return false;
  }
  return true;
}

// Per-axis sampling positions: index of the left sample and weight of the right one.
struct Tap {
  int i0, i1;
  float f;
  bool inside;
};

std::vector<Tap> taps(int count, float scale, float offset, int size, Filter filter) {
  std::vector<Tap> out(static_cast<size_t>(count));
  for (int t = 0; t < count; ++t) {
    float s = scale * static_cast<float>(t) + offset;
    Tap &tap = out[static_cast<size_t>(t)];
    tap.inside = s >= 0.f && s <= static_cast<float>(size - 1);
    float base = filter == Filter::NEAREST ? std::floor(s + 0.5f) : std::floor(s);
    tap.f = filter == Filter::NEAREST ? 0.f : s - base;
    float clamped = std::clamp(base, 0.f, static_cast<float>(size - 1));
    tap.i0 = static_cast<int>(clamped);
    tap.i1 = std::min(tap.i0 + 1, size - 1);
    if (base < 0.f) tap.f = 0.f;
  }
  return out;
}

}  // namespace

ImageProcess *ImageProcess::create(const Config &config) {
  return zorv::guardedOr<ImageProcess *>(nullptr, [&] { return new ImageProcess(config); });
}

int ImageProcess::convert(const uint8_t *source, int width, int height, int stride, Tensor *dest) const {
  return zorv::guardedOr(ImageProcess::kOutOfMemory, [&] { return convertInto(source, width, height, stride, dest); });
}

int ImageProcess::convertInto(const uint8_t *source, int width, int height, int stride, Tensor *dest) const {
  int map[4];
  const int bpp = pixelSize(config_.sourceFormat), channels = pixelSize(config_.destFormat);
  const int64_t rowBytes = stride > 0 ? stride : static_cast<int64_t>(width) * bpp;
  const zorv::ImageView image{source, width, height, rowBytes, bpp};
  if (!image.valid() || !dest || !dest->host() || dest->dimensions() != 4) return 1;
  if (!channelMap(config_.sourceFormat, config_.destFormat, map)) return 2;
  if (dest->channel() != channels) return 3;
  Matrix inverse;
  if (!matrix_.invert(&inverse) || inverse.get(1) != 0.f || inverse.get(3) != 0.f) return 5;

  const int tw = dest->width(), th = dest->height();
  const auto cols = taps(tw, inverse.get(0), inverse.get(2), width, config_.filterType);
  const auto rows = taps(th, inverse.get(4), inverse.get(5), height, config_.filterType);
  const bool zeroWrap = config_.wrap == Wrap::ZERO;

  // Channels-first and channels-last tensors are written in place; any other
  // layout goes through a channels-first copy.
  const DimensionType layout = dest->getDimensionType();
  const bool direct = layout == DimensionType::NCHW || layout == DimensionType::NHWC;
  std::vector<float> staging;
  float *out = dest->host();
  if (!direct) {
    staging.assign(static_cast<size_t>(channels) * tw * th, 0.f);
    out = staging.data();
  }
  const size_t plane = static_cast<size_t>(tw) * th;
  const size_t chanStep = layout == DimensionType::NHWC ? 1 : plane;
  const size_t pixStep = layout == DimensionType::NHWC ? static_cast<size_t>(channels) : 1;

  // Columns that fall on whole pixels (every column with the identity or an
  // integer scale) need no interpolation across the row: one read per value.
  const bool exactCols =
      std::all_of(cols.begin(), cols.end(), [&](const Tap &t) { return t.f == 0.f && (t.inside || !zeroWrap); });
  bool identityCols = exactCols;
  for (int x = 0; identityCols && x < tw; ++x) identityCols = cols[static_cast<size_t>(x)].i0 == x;
  // Whole pixels of the first three channels take their values from a table
  // of the formula's 256 results per channel (the same floats, fewer
  // operations per value).
  float table[3][256];
  if (identityCols)
    for (int c = 0; c < std::min(channels, 3); ++c)
      for (int v = 0; v < 256; ++v) table[c][v] = (static_cast<float>(v) - config_.mean[c]) * config_.normal[c];
  for (int y = 0; y < th; ++y) {
    const Tap &ry = rows[static_cast<size_t>(y)];
    const uint8_t *r0 = source + ry.i0 * rowBytes;
    const uint8_t *r1 = source + ry.i1 * rowBytes;
    if (exactCols && ry.f == 0.f && (ry.inside || !zeroWrap)) {
      float *row = out + static_cast<size_t>(y) * tw * pixStep;
      if (identityCols && channels == 3 && bpp == 4 && pixStep == 1) {
        // The common case: four-byte pixels into three planes, in one pass.
        float *d0 = row, *d1 = row + chanStep, *d2 = row + 2 * chanStep;
        const int k0 = map[0], k1 = map[1], k2 = map[2];
        for (int x = 0; x < tw; ++x) {
          const uint8_t *p = r0 + 4 * x;
          d0[x] = table[0][p[k0]];
          d1[x] = table[1][p[k1]];
          d2[x] = table[2][p[k2]];
        }
        continue;
      }
      for (int c = 0; c < channels; ++c) {
        const uint8_t *src = r0 + map[c];
        const float mean = config_.mean[c], normal = config_.normal[c];
        float *dst = row + c * chanStep;
        for (int x = 0; x < tw; ++x)
          dst[x * pixStep] = (static_cast<float>(src[cols[static_cast<size_t>(x)].i0 * bpp]) - mean) * normal;
      }
      continue;
    }
    for (int x = 0; x < tw; ++x) {
      const Tap &cx = cols[static_cast<size_t>(x)];
      float *px = out + (static_cast<size_t>(y) * tw + x) * pixStep;
      const bool zero = zeroWrap && !(cx.inside && ry.inside);
      for (int c = 0; c < channels; ++c) {
        float v = 0.f;
        if (!zero) {
          const int k = map[c];
          float top = r0[cx.i0 * bpp + k] * (1.f - cx.f) + r0[cx.i1 * bpp + k] * cx.f;
          float bottom = r1[cx.i0 * bpp + k] * (1.f - cx.f) + r1[cx.i1 * bpp + k] * cx.f;
          v = top * (1.f - ry.f) + bottom * ry.f;
        }
        px[c * chanStep] = (v - config_.mean[c]) * config_.normal[c];
      }
    }
  }
  if (!direct) {
    // Only the first batch entry is written; the padding stays zero.
    convertLayout(staging.data(), Dims4{1, channels, th, tw, true}, DimensionType::NCHW, dest->host(), layout);
  }
  return 0;
}

}  // namespace zorv::inference::image
