// Basic colour adjustments: black-and-white with six colour weights, linear
// and non-linear brightness/contrast, channel mixer, saturation and
// hue/saturation.
#include "colour.h"

#include <cstdint>
#include <initializer_list>

#include "colour_simd.h"

namespace {

// Runs fn(p) over every pixel of a validated buffer.
template <typename Fn>
void forEachPixel(unsigned char *data, int width, int height, int stride, Fn fn) {
  for (int y = 0; y < height; ++y) {
    unsigned char *p = data + static_cast<int64_t>(y) * stride;
    for (int x = 0; x < width; ++x, p += 4) fn(p);
  }
}

// ---- black-and-white -------------------------------------------------------

struct BwWeights {
  int red, green, blue, yellow, cyan, magenta;
};

// Grey level of one pixel. Acc is wide enough for 255 * (|primary| +
// |secondary|); negative results become 0, results above 255 become 255.
template <typename Acc>
inline int blackwhiteGrey(int R, int G, int B, const BwWeights &w) {
  int mx = R > G ? R : G, mn = R < G ? R : G;
  if (B > mx) mx = B;
  if (B < mn) mn = B;
  const int md = R + G + B - mx - mn;
  const int primary = R == mx ? w.red : (G == mx ? w.green : w.blue);
  const bool bTop = B >= R && B >= G;
  int secondary;
  if ((R == mx && G == md) || (G == mx && R == md))
    secondary = w.yellow;
  else if ((R == mx && B == md) || (bTop && R == md))
    secondary = w.magenta;
  else
    secondary = w.cyan;
  const Acc n = static_cast<Acc>(mx - md) * primary + static_cast<Acc>(md - mn) * secondary;
  return zorv::saturateByte(mn + static_cast<int>(std::clamp<int64_t>(static_cast<int64_t>(n / 100), -1024, 1024)));
}

#if defined(__SSE2__)
// Four pixels of the black-and-white conversion in 32-bit lanes, for weights
// below 2^15 in size: the weighted sum stays below 2^24 in size, so it and its
// quotient by 100 are exact in single precision.
inline __m128i blackwhiteFour(__m128i v, const BwWeights &w) {
  using namespace zorv::simd;
  __m128i B, G, R;
  split(v, B, G, R);
  const __m128i mx = max3(R, G, B), mn = min3(R, G, B);
  const __m128i md = _mm_sub_epi32(_mm_sub_epi32(_mm_add_epi32(_mm_add_epi32(R, G), B), mx), mn);
  const __m128i rTop = _mm_cmpeq_epi32(R, mx), gTop = _mm_cmpeq_epi32(G, mx), bTop = _mm_cmpeq_epi32(B, mx);
  const __m128i primary = sel(rTop, splat(w.red), sel(gTop, splat(w.green), splat(w.blue)));
  const __m128i gMid = _mm_cmpeq_epi32(G, md), rMid = _mm_cmpeq_epi32(R, md), bMid = _mm_cmpeq_epi32(B, md);
  const __m128i yellow = _mm_or_si128(_mm_and_si128(rTop, gMid), _mm_and_si128(gTop, rMid));
  const __m128i magenta = _mm_or_si128(_mm_and_si128(rTop, bMid), _mm_and_si128(bTop, rMid));
  const __m128i secondary = sel(yellow, splat(w.yellow), sel(magenta, splat(w.magenta), splat(w.cyan)));
  const __m128i n = _mm_add_epi32(times(_mm_sub_epi32(mx, md), primary), times(_mm_sub_epi32(md, mn), secondary));
  const __m128i grey = limitByte(_mm_add_epi32(mn, quotient(n, 100)));
  return join(grey, grey, grey, v);
}
#endif

// ---- brightness / contrast -------------------------------------------------

// Factor of a contrast or brightness value: -1 below -254, v/255 up to 0 and
// from 255 on, and 1/(1 - v/255) - 1 for 1..254 (single precision).
float curveFactor(int v) {
  if (v < -254) return -1.f;
  const float k = static_cast<float>(v) / 255.f;
  if (v >= 1 && v <= 254) return 1.f / (1.f - k) - 1.f;
  return k;
}

// trunc(x * k + 0.5): the product in single precision, the half added in
// double; held inside int64 for extreme thresholds.
int64_t roundedTerm(int64_t x, float k) {
  const double v = static_cast<double>(static_cast<float>(x) * k) + 0.5;
  if (!(v > -1e12)) return -1000000000000LL;
  if (v > 1e12) return 1000000000000LL;
  return static_cast<int64_t>(v);
}

void brightContrastTable(unsigned char *table, int brightness, int contrast, int threshold, bool nonlinear) {
  const float k = curveFactor(contrast);
  const float kb = curveFactor(brightness);
  // Adds the brightness to x: as an offset, or as a factor in the non-linear form.
  auto bright = [&](int64_t x) { return nonlinear ? x + roundedTerm(x, kb) : x + brightness; };
  for (int i = 0; i < 256; ++i) {
    int e;
    if (contrast <= 0) {
      const int v = zorv::saturateByte(i + roundedTerm(static_cast<int64_t>(i) - threshold, k));
      e = zorv::saturateByte(bright(v));
    } else {
      const int v = zorv::saturateByte(bright(i));
      if (contrast <= 254)
        e = zorv::saturateByte(v + roundedTerm(static_cast<int64_t>(v) - threshold, k));
      else
        e = v < threshold ? 0 : 255;
    }
    table[i] = static_cast<unsigned char>(e);
  }
}

int brightContrast(unsigned char *data, int width, int height, int stride, int brightness, int contrast, int threshold,
                   bool nonlinear) {
  if (!zorv::bgraView(data, width, height, stride).valid()) return ERR_INVALID_PARAM;
  if (brightness == 0 && contrast == 0) return 0;
  unsigned char table[256];
  brightContrastTable(table, brightness, contrast, threshold, nonlinear);
  Curve(data, width, height, stride, table, table, table);
  return 0;
}

// ---- channel mixer ---------------------------------------------------------

// Monochrome grey of one pixel for channel 3: the weighted sum plus the
// constant, over 100.
template <typename Acc>
inline int mixAll(int R, int G, int B, int red, int green, int blue, int constant) {
  const Acc s = static_cast<Acc>(B) * blue + static_cast<Acc>(G) * green + static_cast<Acc>(R) * red +
                static_cast<Acc>(constant) * 255;
  const Acc q = s / 100;
  return q < 0 ? 0 : (q > 255 ? 255 : static_cast<int>(q));
}

// Weighted sum over 100 into the selected byte of every pixel.
template <typename Acc>
void mixSelected(unsigned char *data, int width, int height, int stride, int sel, int red, int green, int blue) {
  forEachPixel(data, width, height, stride, [&](unsigned char *p) {
    p[sel] = static_cast<unsigned char>(mixAll<Acc>(p[2], p[1], p[0], red, green, blue, 0));
  });
}

// True when every weighted sum fits 32 bits.
bool smallWeights(int red, int green, int blue, int constant) {
  const int64_t lim = 2000000;
  auto ok = [&](int v) { return v > -lim && v < lim; };
  return ok(red) && ok(green) && ok(blue) && ok(constant);
}

// The monochrome step on one row.
void monoRow(unsigned char *p, int width, int channel, int red, int green, int blue, int constant,
             const unsigned char *offsetTable) {
  if (channel == 3) {
    const bool small = smallWeights(red, green, blue, constant);
    for (int x = 0; x < width; ++x, p += 4) {
      const int g = small ? mixAll<int>(p[2], p[1], p[0], red, green, blue, constant)
                          : mixAll<int64_t>(p[2], p[1], p[0], red, green, blue, constant);
      p[0] = p[1] = p[2] = static_cast<unsigned char>(g);
    }
  } else {
    const int sel = 2 - channel;
    for (int x = 0; x < width; ++x, p += 4) p[0] = p[1] = p[2] = offsetTable[p[sel]];
  }
}

// Byte table of limit(v + constant * 255 / 100).
void offsetTable(unsigned char *table, int constant) {
  const int64_t offset = static_cast<int64_t>(constant) * 255 / 100;
  for (int v = 0; v < 256; ++v) table[v] = static_cast<unsigned char>(zorv::saturateByte(v + offset));
}

// ---- hue / saturation ------------------------------------------------------

// Rotations beyond two turns are reduced by whole turns; with the full wrap
// below this changes no result and keeps the sum in range.
inline int normaliseHue(int hue) { return hue > 720 || hue < -720 ? hue % 360 : hue; }

// Saturation on the 0..255 scale held to +-2^20: beyond it every channel that
// moves saturates in the same direction.
inline int saturationWeight(int saturation) {
  return static_cast<int>(std::clamp<int64_t>(static_cast<int64_t>(saturation) * 255 / 100, -(1 << 20), 1 << 20));
}

// Signed n / d truncating toward zero, d in 1..510, |n| * d < 2^32.
inline int signedDiv(const zorv::ReciprocalDivider &div, int n, int d) { return n < 0 ? -div(-n, d) : div(n, d); }

// |hue| is at most 720; w in -2^20..2^20. The divisions by the pixel's own
// spread and sum go through the reciprocal table.
inline void hueSaturationPixel(const zorv::ReciprocalDivider &div, int &R, int &G, int &B, int hue, int w) {
  int mx = R > G ? R : G, mn = R < G ? R : G;
  if (B > mx) mx = B;
  if (B < mn) mn = B;
  if (mx == mn) return;
  const int sum = mx + mn;
  const int L = sum / 2;
  const int d = mx - mn;
  const int S = div(d * 255, sum < 256 ? sum : 510 - sum);
  if (hue != 0) {
    int h;
    if (R == mx)
      h = signedDiv(div, (G - B) * 60, d);
    else if (G == mx)
      h = signedDiv(div, (B - R) * 60, d) + 120;
    else
      h = signedDiv(div, (R - G) * 60, d) + 240;
    h += hue;
    if (h < 0)
      h += 360;
    else if (h > 360)
      h -= 360;
    // A rotation of more than about 300 degrees can leave h outside one turn
    // after the single wrap; wrap fully so the sector is always 0..6.
    if (h < 0 || h > 360) h = (h % 360 + 360) % 360;
    const int sector = h / 60;
    int f = h - 60 * sector;
    if (sector & 1) f = 60 - f;
    int m = (f * 255 + 30) / 60;
    m = m - ((255 - S) * (m - 128)) / 255;
    if (sum > 257)
      m = m + ((255 - m) * (L - 128) + 64) / 128;
    else if (sum < 256)
      m = m + (m * (L - 128)) / 128;
    m = zorv::saturateByte(m);
    switch (sector) {
      case 1:
        R = m;
        G = mx;
        B = mn;
        break;
      case 2:
        R = mn;
        G = mx;
        B = m;
        break;
      case 3:
        R = mn;
        G = m;
        B = mx;
        break;
      case 4:
        R = m;
        G = mn;
        B = mx;
        break;
      case 5:
        R = mx;
        G = mn;
        B = m;
        break;
      default:
        R = mx;
        G = m;
        B = mn;
        break;  // sectors 0 and 6
    }
  }
  if (w != 0) {
    const int q = w > 0 ? div(65025, S + w < 255 ? 255 - w : S) - 255 : w;
    // |x - L| <= 255 and |q| <= 2^20: the products fit 32 bits.
    R = zorv::saturateByte(R + (R - L) * q / 255);
    G = zorv::saturateByte(G + (G - L) * q / 255);
    B = zorv::saturateByte(B + (B - L) * q / 255);
  }
}

#if defined(__SSE2__)
// Four pixels of the hue/saturation step in 32-bit lanes, for |hue| <= 300
// (one wrap brings every rotated hue into 0..360) and w >= -65025 (every
// product and numerator then stays below 2^24 in size).
class HueSaturationFour {
 public:
  HueSaturationFour(int hue, int w) : hue_(hue), w_(w) {}

  __m128i operator()(__m128i v) const {
    using namespace zorv::simd;
    const __m128i zero = _mm_setzero_si128(), one = splat(1);
    __m128i B, G, R;
    split(v, B, G, R);
    const __m128i mx = max3(R, G, B), mn = min3(R, G, B);
    const __m128i grey = _mm_cmpeq_epi32(mx, mn);
    const __m128i sum = _mm_add_epi32(mx, mn), L = _mm_srli_epi32(sum, 1);
    const __m128i d = sel(grey, one, _mm_sub_epi32(mx, mn));
    const __m128i low = _mm_cmplt_epi32(sum, splat(256));
    const __m128i den = sel(grey, one, sel(low, sum, _mm_sub_epi32(splat(510), sum)));
    const __m128i S = quotient(times(d, 255), den);
    if (hue_ != 0) {
      const __m128i rTop = _mm_cmpeq_epi32(R, mx), gTop = _mm_andnot_si128(rTop, _mm_cmpeq_epi32(G, mx));
      const __m128i bTop = _mm_andnot_si128(_mm_or_si128(rTop, gTop), splat(-1));
      const __m128i num = sel(rTop, _mm_sub_epi32(G, B), sel(gTop, _mm_sub_epi32(B, R), _mm_sub_epi32(R, G)));
      const __m128i base = _mm_or_si128(_mm_and_si128(gTop, splat(120)), _mm_and_si128(bTop, splat(240)));
      __m128i h = _mm_add_epi32(_mm_add_epi32(quotient(times(num, 60), d), base), splat(hue_));
      h = _mm_add_epi32(h, _mm_and_si128(_mm_cmplt_epi32(h, zero), splat(360)));
      h = _mm_sub_epi32(h, _mm_and_si128(_mm_cmpgt_epi32(h, splat(360)), splat(360)));
      // h / 60 for h in 0..360 is (h * 1093) >> 16 exactly.
      const __m128i sector = _mm_mulhi_epu16(h, _mm_set1_epi16(1093));
      __m128i f = _mm_sub_epi32(h, times(sector, 60));
      f = sel(_mm_cmpeq_epi32(_mm_and_si128(sector, one), one), _mm_sub_epi32(splat(60), f), f);
      // (f * 255 + 30) / 60 for f in 0..60 is ((n * 34953) >> 16) >> 5 exactly.
      __m128i m = _mm_srli_epi32(
          _mm_mulhi_epu16(_mm_add_epi32(times(f, 255), splat(30)), _mm_set1_epi16(static_cast<short>(34953))), 5);
      m = _mm_sub_epi32(m, quotient(times(_mm_sub_epi32(splat(255), S), _mm_sub_epi32(m, splat(128))), 255));
      const __m128i Lc = _mm_sub_epi32(L, splat(128));
      // Above the middle the numerator is positive, below it negative (or 0):
      // a shift, and a shift of the negated value, divide by 128 toward zero.
      const __m128i up =
          _mm_add_epi32(m, _mm_srai_epi32(_mm_add_epi32(times(_mm_sub_epi32(splat(255), m), Lc), splat(64)), 7));
      const __m128i down = _mm_sub_epi32(m, _mm_srai_epi32(_mm_sub_epi32(zero, times(m, Lc)), 7));
      m = limitByte(sel(_mm_cmpgt_epi32(sum, splat(257)), up, sel(low, down, m)));
      auto is = [&](int k) { return _mm_cmpeq_epi32(sector, splat(k)); };
      const __m128i s0 = _mm_or_si128(is(0), is(6));
      // R: max in sectors 0, 5, 6; m in 1, 4; min in 2, 3. G: m in 0, 3, 6;
      // max in 1, 2; min in 4, 5. B: min in 0, 1, 6; m in 2, 5; max in 3, 4.
      R = sel(_mm_or_si128(s0, is(5)), mx, sel(_mm_or_si128(is(1), is(4)), m, mn));
      G = sel(_mm_or_si128(s0, is(3)), m, sel(_mm_or_si128(is(1), is(2)), mx, mn));
      B = sel(_mm_or_si128(s0, is(1)), mn, sel(_mm_or_si128(is(2), is(5)), m, mx));
    }
    if (w_ != 0) {
      __m128i q = splat(w_);
      if (w_ > 0) {
        const __m128i den2 = sel(_mm_cmplt_epi32(_mm_add_epi32(S, q), splat(255)), _mm_sub_epi32(splat(255), q), S);
        q = _mm_sub_epi32(quotient(splat(65025), den2), splat(255));
      }
      auto stretch = [&](__m128i x) {
        return limitByte(_mm_add_epi32(x, quotient(times(_mm_sub_epi32(x, L), q), 255)));
      };
      R = stretch(R);
      G = stretch(G);
      B = stretch(B);
    }
    // Grey pixels keep their colour.
    return sel(grey, v, join(B, G, R, v));
  }

 private:
  int hue_, w_;
};
#endif

}  // namespace

namespace zorv {
ReciprocalDivider::ReciprocalDivider() {
  for (uint64_t d = 1; d < 511; ++d) recip_[d] = ((uint64_t{1} << 32) + d - 1) / d;
  recip_[0] = 0;
}
const ReciprocalDivider &reciprocalDivider() {
  static const ReciprocalDivider divider;
  return divider;
}
}  // namespace zorv

int f_TBlackwhite(unsigned char *data, int width, int height, int stride, int red, int green, int blue, int yellow,
                  int cyan, int magenta) {
  if (!zorv::bgraView(data, width, height, stride).valid()) return ERR_INVALID_PARAM;
  const BwWeights w{red, green, blue, yellow, cyan, magenta};
  // 255 * (|primary| + |secondary|) fits 32 bits for weights below 2^22.
  const int lim = 1 << 22;
  bool small = true;
  for (int v : {red, green, blue, yellow, cyan, magenta}) small = small && v > -lim && v < lim;
  bool vectorWeights = zorv::simd::atLeast(zorv::simd::Level::Sse2);
  for (int v : {red, green, blue, yellow, cyan, magenta}) vectorWeights = vectorWeights && v > -32768 && v < 32768;
  auto run = [&](auto accumulator) {
    using Acc = decltype(accumulator);
    for (int y = 0; y < height; ++y) {
      unsigned char *p = data + static_cast<int64_t>(y) * stride;
      int x = 0;
#if defined(__SSE2__)
      if (vectorWeights)
        for (; x + 4 <= width; x += 4, p += 16)
          _mm_storeu_si128(reinterpret_cast<__m128i *>(p),
                           blackwhiteFour(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p)), w));
#endif
      for (; x < width; ++x, p += 4)
        p[0] = p[1] = p[2] = static_cast<unsigned char>(blackwhiteGrey<Acc>(p[2], p[1], p[0], w));
    }
  };
  if (small)
    run(int{});
  else
    run(int64_t{});
  return 0;
}

int f_TLinearBrightContrastAdjust(unsigned char *data, int width, int height, int stride, int brightness, int contrast,
                                  int threshold) {
  return brightContrast(data, width, height, stride, brightness, contrast, threshold, false);
}

int f_TNLinearBrightContrastAdjust(unsigned char *data, int width, int height, int stride, int brightness, int contrast,
                                   int threshold) {
  return brightContrast(data, width, height, stride, brightness, contrast, threshold, true);
}

void ConstAdjust(unsigned char *data, int width, int height, int /*unused*/, int channel, int red, int green, int blue,
                 int constant, const int *rowOffsets) {
  if (!data || !rowOffsets || width <= 0 || height <= 0 || channel < 0 || channel > 3) return;
  unsigned char table[256];
  offsetTable(table, constant);
  for (int y = 0; y < height; ++y) monoRow(data + rowOffsets[y], width, channel, red, green, blue, constant, table);
}

int f_TChannelMixProcess(unsigned char *data, int width, int height, int stride, int channel, int red, int green,
                         int blue, int constant, bool monochrome, bool constantOnly) {
  if (!zorv::bgraView(data, width, height, stride).valid()) return ERR_INVALID_PARAM;
  // Channel 3 mixes into all three bytes and exists only in monochrome mode.
  if (channel < 0 || channel > (monochrome ? 3 : 2)) return ERR_INVALID_PARAM;
  unsigned char table[256];
  offsetTable(table, constant);
  if (monochrome) {
    for (int y = 0; y < height; ++y)
      monoRow(data + static_cast<int64_t>(y) * stride, width, channel, red, green, blue, constant, table);
    return 0;
  }
  const int sel = 2 - channel;
  if (constantOnly) {
    forEachPixel(data, width, height, stride, [&](unsigned char *p) { p[sel] = table[p[sel]]; });
    return 0;
  }
  if (smallWeights(red, green, blue, 0))
    mixSelected<int>(data, width, height, stride, sel, red, green, blue);
  else
    mixSelected<int64_t>(data, width, height, stride, sel, red, green, blue);
  return 0;
}

int f_TSaturationAdjust(unsigned char *data, int width, int height, int stride, int saturation) {
  if (!zorv::bgraView(data, width, height, stride).valid()) return ERR_INVALID_PARAM;
  // k is held to +-2^20: past that every channel that differs from the pixel's
  // mean saturates in the same direction, so results are those of the full k.
  const int64_t k = std::clamp<int64_t>(static_cast<int64_t>(saturation) + 255, -(1 << 20), 1 << 20);
  int T[256];
  unsigned char third[256];
  for (int i = 0; i < 256; ++i) {
    T[i] = static_cast<int>((i * k) >> 8);
    third[i] = static_cast<unsigned char>(i / 3);
  }
  forEachPixel(data, width, height, stride, [&](unsigned char *p) {
    const int a = third[p[0]] + third[p[1]] + third[p[2]];
    const int base = a - T[a];
    p[0] = static_cast<unsigned char>(zorv::saturateByte(T[p[0]] + base));
    p[1] = static_cast<unsigned char>(zorv::saturateByte(T[p[1]] + base));
    p[2] = static_cast<unsigned char>(zorv::saturateByte(T[p[2]] + base));
  });
  return 0;
}

void SetHueAndSaturation(int *R, int *G, int *B, int hue, int w) {
  const int wl = static_cast<int>(std::clamp<int64_t>(w, -(1 << 20), 1 << 20));
  hueSaturationPixel(zorv::reciprocalDivider(), *R, *G, *B, normaliseHue(hue), wl);
}

int f_THueAndSaturationAdjust(unsigned char *data, int width, int height, int stride, int hue, int saturation) {
  if (!zorv::bgraView(data, width, height, stride).valid()) return ERR_INVALID_PARAM;
  const int h = normaliseHue(hue);
  const int w = saturationWeight(saturation);
  if (h == 0 && w == 0) return 0;
  const zorv::ReciprocalDivider &div = zorv::reciprocalDivider();
  // The vector paths take |hue| <= 300 and saturation >= -25500 (w >= -65025).
  const bool inRange = h >= -300 && h <= 300 && w >= -65025;
  const bool avx2 = inRange && zorv::simd::atLeast(zorv::simd::Level::Avx2);
#if defined(__SSE2__)
  const bool vector = zorv::simd::atLeast(zorv::simd::Level::Sse2) && inRange;
  const HueSaturationFour four(h, w);
#endif
  for (int y = 0; y < height; ++y) {
    unsigned char *p = data + static_cast<int64_t>(y) * stride;
    int x = 0;
    if (avx2) {
      x = zorv::hueSaturationRowAvx2(p, width, h, w);
      p += static_cast<ptrdiff_t>(x) * 4;
    }
#if defined(__SSE2__)
    if (vector)
      for (; x + 4 <= width; x += 4, p += 16)
        _mm_storeu_si128(reinterpret_cast<__m128i *>(p), four(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p))));
#endif
    for (; x < width; ++x, p += 4) {
      int R = p[2], G = p[1], B = p[0];
      hueSaturationPixel(div, R, G, B, h, w);
      p[0] = static_cast<unsigned char>(B);
      p[1] = static_cast<unsigned char>(G);
      p[2] = static_cast<unsigned char>(R);
    }
  }
  return 0;
}

void SwapRGB(int *a, int *b) {
  const int t = *a;
  *a = *b;
  *b = t;
}

void AssignRGB(int *R, int *G, int *B, int r, int g, int b) {
  *R = r;
  *G = g;
  *B = b;
}

extern "C" {
ZORV_API int f_QJ_ImgBase_Blackwhite(unsigned char *data, int width, int height, int stride, int red, int green,
                                     int blue, int yellow, int cyan, int magenta) {
  return f_TBlackwhite(data, width, height, stride, red, green, blue, yellow, cyan, magenta);
}
ZORV_API int f_QJ_ImgBase_LinearBrightContrastAdjust(unsigned char *data, int width, int height, int stride,
                                                     int brightness, int contrast, int threshold) {
  return f_TLinearBrightContrastAdjust(data, width, height, stride, brightness, contrast, threshold);
}
ZORV_API int f_QJ_ImgBase_NLinearBrightContrastAdjust(unsigned char *data, int width, int height, int stride,
                                                      int brightness, int contrast, int threshold) {
  return f_TNLinearBrightContrastAdjust(data, width, height, stride, brightness, contrast, threshold);
}
ZORV_API int f_QJ_ImgBase_ChannelMixProcess(unsigned char *data, int width, int height, int stride, int channel,
                                            int red, int green, int blue, int constant, bool monochrome,
                                            bool constantOnly) {
  return f_TChannelMixProcess(data, width, height, stride, channel, red, green, blue, constant, monochrome,
                              constantOnly);
}
ZORV_API int f_QJ_ImgBase_SaturationAdjust(unsigned char *data, int width, int height, int stride, int saturation) {
  return f_TSaturationAdjust(data, width, height, stride, saturation);
}
ZORV_API int f_QJ_ImgBase_HueAndSaturationAdjust(unsigned char *data, int width, int height, int stride, int hue,
                                                 int saturation) {
  return f_THueAndSaturationAdjust(data, width, height, stride, hue, saturation);
}
}
