// Table-driven colour adjustments: colour balance by tone range (with an
// optional preserve-luminosity mode), colour temperature and levels, plus the
// per-pixel table kernel that every table-driven adjustment shares.
#include "colour.h"

#include "colour_simd.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Colour-balance transfer curves over the level i.
double riseCurve(int i) { return 1.075 - 1.0 / (i * 0.0625 + 1.0); }
double humpCurve(int i) {
  const double d = (i - 127) / 127.0;
  return 0.667 * (1.0 - d * (i - 127) / 127.0);
}

int truncToInt(double v) {
  // Every caller limits the result to a byte; out-of-range or NaN values are
  // held inside int first so the conversion is always defined.
  if (!(v > -1e9)) return -1000000000;
  if (v > 1e9) return 1000000000;
  return static_cast<int>(v);
}

}  // namespace

void Curve(unsigned char *data, int width, int height, int stride, const unsigned char *bTable,
           const unsigned char *gTable, const unsigned char *rTable) {
  if (!zorv::bgraView(data, width, height, stride).valid() || !bTable || !gTable || !rTable) return;
  // One 32-bit word per pixel: three lookups into tables that already hold the
  // byte in its lane, alpha kept from the source word.
  uint32_t tb[256], tg[256], tr[256];
  for (int i = 0; i < 256; ++i) {
    tb[i] = bTable[i];
    tg[i] = static_cast<uint32_t>(gTable[i]) << 8;
    tr[i] = static_cast<uint32_t>(rTable[i]) << 16;
  }
  // One table for all three (brightness/contrast, the highlight/shadow
  // curve, levels on all channels): shuffles at the AVX2 level.
  const bool same = std::memcmp(bTable, gTable, 256) == 0 && std::memcmp(bTable, rTable, 256) == 0;
  const bool shuffles = same && zorv::simd::atLeast(zorv::simd::Level::Avx2);
  const bool tight = static_cast<int64_t>(stride) == static_cast<int64_t>(width) * 4;
  // A tight buffer is one row; a vector step takes at most INT_MAX pixels.
  const int64_t rows = tight ? 1 : height;
  const int64_t cols = tight ? static_cast<int64_t>(width) * height : width;
  for (int64_t y = 0; y < rows; ++y) {
    unsigned char *p = data + y * stride;
    int64_t x = 0;
    while (shuffles && cols - x >= 8) {
      const int done = zorv::curveRowSameAvx2(p, static_cast<int>(std::min<int64_t>(cols - x, 1 << 30)), bTable);
      x += done;
      p += static_cast<ptrdiff_t>(done) * 4;
    }
    for (; x < cols; ++x, p += 4) {
      uint32_t v;
      std::memcpy(&v, p, 4);
      v = tb[v & 0xFF] | tg[(v >> 8) & 0xFF] | tr[(v >> 16) & 0xFF] | (v & 0xFF000000u);
      std::memcpy(p, &v, 4);
    }
  }
}

int AdjustCurve(unsigned char *data, int width, int height, int stride, const int *rTable, const int *gTable,
                const int *bTable, int type) {
  if (!zorv::bgraView(data, width, height, stride).valid() || !rTable || !gTable || !bTable) return ERR_INVALID_PARAM;
  if (type < 0 || type > 3) return ERR_INVALID_PARAM;
  unsigned char r[256], g[256], b[256];
  for (int i = 0; i < 256; ++i) {
    const unsigned char id = static_cast<unsigned char>(i);
    r[i] = (type == 0 || type == 1) ? static_cast<unsigned char>(rTable[i] & 0xFF) : id;
    g[i] = (type == 0 || type == 2) ? static_cast<unsigned char>(gTable[i] & 0xFF) : id;
    b[i] = (type == 0 || type == 3) ? static_cast<unsigned char>(bTable[i] & 0xFF) : id;
  }
  Curve(data, width, height, stride, b, g, r);
  return 0;
}

void InitTransferArray(double *a1, double *a2, double *a3, double *a4, double *a5, double *a6, bool skip) {
  if (skip) return;
  for (int i = 0; i < 256; ++i) {
    const double m = humpCurve(i);
    a1[i] = a2[i] = a5[i] = a6[i] = m;
    a3[i] = riseCurve(i);
    a4[i] = riseCurve(255 - i);
  }
}

namespace {

// Hue and saturation of RGBToHSL for one colour, its divisions by the
// colour's own sum and spread done through exact reciprocals (checked against
// RGBToHSL over the whole colour cube by the tests).
inline void hueSaturationOf(const zorv::ReciprocalDivider &div, int R, int G, int B, int &H, int &S) {
  int mx = R > G ? R : G, mn = R < G ? R : G;
  if (B > mx) mx = B;
  if (B < mn) mn = B;
  if (mx == mn) {
    S = 0;
    H = 160;
    return;
  }
  const int sum = mx + mn, diff = mx - mn;
  const int l = (sum * 240 + 255) / 510;
  const int den = l <= 120 ? sum : 510 - sum;
  S = div(diff * 240 + den / 2, den);
  const int half = diff / 2;
  const int dR = div((mx - R) * 40 + half, diff), dG = div((mx - G) * 40 + half, diff),
            dB = div((mx - B) * 40 + half, diff);
  int h = R == mx ? dB - dG : (G == mx ? 80 + dR - dB : 160 + dG - dR);
  if (h < 0)
    h += 240;
  else if (h > 240)
    h -= 240;
  H = h;
}

#if defined(__SSE2__)
// Four pixels of the preserve-luminosity step in 32-bit lanes: the pixel's
// lightness, hue and saturation of its table colour (as RGBToHSL), and the
// colour of that hue, saturation and lightness (as HSLToRGB). Every numerator
// stays below 2^24, so the single-precision quotients are the integer ones.
inline __m128i preserveFour(__m128i v, const unsigned char *rT, const unsigned char *gT, const unsigned char *bT) {
  using namespace zorv::simd;
  __m128i B, G, R;
  split(v, B, G, R);
  const __m128i L0 = quotient(_mm_add_epi32(times(_mm_add_epi32(max3(R, G, B), min3(R, G, B)), 240), splat(255)), 510);
  alignas(16) int32_t r[4], g[4], b[4];
  _mm_store_si128(reinterpret_cast<__m128i *>(r), R);
  _mm_store_si128(reinterpret_cast<__m128i *>(g), G);
  _mm_store_si128(reinterpret_cast<__m128i *>(b), B);
  const __m128i tr = _mm_setr_epi32(rT[r[0]], rT[r[1]], rT[r[2]], rT[r[3]]);
  const __m128i tg = _mm_setr_epi32(gT[g[0]], gT[g[1]], gT[g[2]], gT[g[3]]);
  const __m128i tb = _mm_setr_epi32(bT[b[0]], bT[b[1]], bT[b[2]], bT[b[3]]);
  // Hue and saturation of the table colour.
  const __m128i mx = max3(tr, tg, tb), mn = min3(tr, tg, tb);
  const __m128i grey = _mm_cmpeq_epi32(mx, mn), one = splat(1);
  const __m128i sum = _mm_add_epi32(mx, mn);
  const __m128i diff = sel(grey, one, _mm_sub_epi32(mx, mn));
  const __m128i l = quotient(_mm_add_epi32(times(sum, 240), splat(255)), 510);
  const __m128i den = sel(grey, one, sel(_mm_cmpgt_epi32(l, splat(120)), _mm_sub_epi32(splat(510), sum), sum));
  const __m128i S = _mm_andnot_si128(grey, quotient(_mm_add_epi32(times(diff, 240), _mm_srli_epi32(den, 1)), den));
  const __m128i half = _mm_srli_epi32(diff, 1);
  auto dist = [&](__m128i c) { return quotient(_mm_add_epi32(times(_mm_sub_epi32(mx, c), 40), half), diff); };
  const __m128i dR = dist(tr), dG = dist(tg), dB = dist(tb);
  const __m128i rTop = _mm_cmpeq_epi32(tr, mx), gTop = _mm_cmpeq_epi32(tg, mx);
  __m128i H =
      sel(rTop, _mm_sub_epi32(dB, dG),
          sel(gTop, _mm_add_epi32(splat(80), _mm_sub_epi32(dR, dB)), _mm_add_epi32(splat(160), _mm_sub_epi32(dG, dR))));
  H = _mm_add_epi32(H, _mm_and_si128(_mm_cmplt_epi32(H, _mm_setzero_si128()), splat(240)));
  H = _mm_sub_epi32(H, _mm_and_si128(_mm_cmpgt_epi32(H, splat(240)), splat(240)));
  // Colour of (H, S, L0).
  const __m128i lowL = _mm_cmplt_epi32(L0, splat(121));
  const __m128i m2 = sel(lowL, quotient(_mm_add_epi32(times(L0, _mm_add_epi32(splat(240), S)), splat(120)), 240),
                         _mm_sub_epi32(_mm_add_epi32(L0, S), div240(_mm_add_epi32(times(L0, S), splat(120)))));
  const __m128i m1 = _mm_sub_epi32(_mm_add_epi32(L0, L0), m2), span = _mm_sub_epi32(m2, m1);
  auto level = [&](__m128i h) {
    h = _mm_add_epi32(h, _mm_and_si128(_mm_cmplt_epi32(h, _mm_setzero_si128()), splat(240)));
    h = _mm_sub_epi32(h, _mm_and_si128(_mm_cmpgt_epi32(h, splat(240)), splat(240)));
    const __m128i rising = _mm_cmplt_epi32(h, splat(40)), flat = _mm_cmplt_epi32(h, splat(120));
    const __m128i falling = _mm_cmplt_epi32(h, splat(160));
    const __m128i t = sel(rising, h, _mm_sub_epi32(splat(160), h));
    const __m128i ramp = _mm_add_epi32(m1, div40(_mm_add_epi32(times(span, t), splat(20))));
    const __m128i hue = sel(rising, ramp, sel(flat, m2, sel(falling, ramp, m1)));
    return limitByte(div240(_mm_add_epi32(times(hue, 255), splat(120))));
  };
  // No saturation (a grey table colour, or a spread too small to show at this
  // lightness): the grey of L0.
  const __m128i noSat = _mm_cmpeq_epi32(S, _mm_setzero_si128());
  const __m128i achromatic = limitByte(div240(times(L0, 255)));
  const __m128i outR = sel(noSat, achromatic, level(_mm_add_epi32(H, splat(80))));
  const __m128i outG = sel(noSat, achromatic, level(H));
  const __m128i outB = sel(noSat, achromatic, level(_mm_sub_epi32(H, splat(80))));
  return join(outB, outG, outR, v);
}
#endif

}  // namespace

void PreserveLuminosityAdjustCurve(unsigned char *data, int width, int height, int stride, const int *rTable,
                                   const int *gTable, const int *bTable) {
  if (!zorv::bgraView(data, width, height, stride).valid() || !rTable || !gTable || !bTable) return;
  const zorv::ReciprocalDivider &div = zorv::reciprocalDivider();
  unsigned char rT[256], gT[256], bT[256];
  for (int i = 0; i < 256; ++i) {
    rT[i] = static_cast<unsigned char>(zorv::saturateByte(rTable[i]));
    gT[i] = static_cast<unsigned char>(zorv::saturateByte(gTable[i]));
    bT[i] = static_cast<unsigned char>(zorv::saturateByte(bTable[i]));
  }
  if (zorv::simd::atLeast(zorv::simd::Level::Avx2)) {
    for (int y = 0; y < height; ++y)
      zorv::preserveLuminosityRowAvx2(data + static_cast<int64_t>(y) * stride, width, rT, gT, bT);
    return;
  }
  [[maybe_unused]] const bool sse2 = zorv::simd::atLeast(zorv::simd::Level::Sse2);
  for (int y = 0; y < height; ++y) {
    unsigned char *p = data + static_cast<int64_t>(y) * stride;
    int x = 0;
#if defined(__SSE2__)
    for (; sse2 && x + 4 <= width; x += 4, p += 16)
      _mm_storeu_si128(reinterpret_cast<__m128i *>(p),
                       preserveFour(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p)), rT, gT, bT));
#endif
    for (; x < width; ++x, p += 4) {
      const int B = p[0], G = p[1], R = p[2];
      int mx = R > G ? R : G, mn = R < G ? R : G;
      if (B > mx) mx = B;
      if (B < mn) mn = B;
      const int L0 = ((mx + mn) * 240 + 255) / 510;  // lightness of RGBToHSL
      int H1, S1, r, g, b;
      hueSaturationOf(div, rT[R], gT[G], bT[B], H1, S1);
      HSLToRGB(H1, S1, L0, &r, &g, &b);
      p[0] = static_cast<unsigned char>(zorv::saturateByte(b));
      p[1] = static_cast<unsigned char>(zorv::saturateByte(g));
      p[2] = static_cast<unsigned char>(zorv::saturateByte(r));
    }
  }
}

int f_TColorBalance(unsigned char *data, int width, int height, int stride, int cyanRed, int magentaGreen,
                    int yellowBlue, int toneRange, bool preserveLuminosity) {
  if (!zorv::bgraView(data, width, height, stride).valid()) return ERR_INVALID_PARAM;
  // Callers pass 0, 1 or 2; any other tone range is limited to 0..2, as the
  // three values are limited to -100..100, so that every request has a
  // defined result instead of a refusal that leaves the picture unbalanced.
  toneRange = toneRange < 0 ? 0 : (toneRange > 2 ? 2 : toneRange);
  auto clamp100 = [](int v) { return v < -100 ? -100 : (v > 100 ? 100 : v); };
  const int values[3] = {clamp100(cyanRed), clamp100(magentaGreen), clamp100(yellowBlue)};
  if (values[0] == 0 && values[1] == 0 && values[2] == 0) return 0;

  // curves[0..2]: shadows, midtones, highlights for a positive value;
  // curves[3..5]: the same ranges for a negative one.
  double curves[6][256];
  InitTransferArray(curves[0], curves[1], curves[2], curves[3], curves[4], curves[5], false);

  int tables[3][256];  // R, G, B
  for (int c = 0; c < 3; ++c) {
    double slot[3] = {0.0, 0.0, 0.0};
    slot[toneRange] = values[c];
    const double *ts = curves[slot[0] > 0 ? 0 : 3];
    const double *tm = curves[slot[1] > 0 ? 1 : 4];
    const double *th = curves[slot[2] > 0 ? 2 : 5];
    for (int i = 0; i < 256; ++i)
      tables[c][i] = zorv::saturateByte(i + truncToInt(slot[0] * ts[i] + slot[1] * tm[i] + slot[2] * th[i]));
  }
  if (preserveLuminosity)
    PreserveLuminosityAdjustCurve(data, width, height, stride, tables[0], tables[1], tables[2]);
  else
    AdjustCurve(data, width, height, stride, tables[0], tables[1], tables[2], 0);
  return 0;
}

int f_TColorTemperatureAdjust(unsigned char *data, int width, int height, int stride, int temperature) {
  if (!zorv::bgraView(data, width, height, stride).valid()) return ERR_INVALID_PARAM;
  // The slider range; beyond it the weight would wrap around its 8 bits.
  if (temperature > 100) temperature = 100;
  if (temperature < -100) temperature = -100;
  const int t = temperature * 128 + 6400;
  const int q = t / 100;
  const bool warm = t > 6499;
  const int w = warm ? (q + 192) & 0xFF : (64 - q) & 0xFF;
  if (w == 0) return 0;
  const uint8_t *src[3] = {warm ? zorv::kWarmB : zorv::kCoolB, warm ? zorv::kWarmG : zorv::kCoolG,
                           warm ? zorv::kWarmR : zorv::kCoolR};
  unsigned char tables[3][256];
  for (int c = 0; c < 3; ++c)
    for (int v = 0; v < 256; ++v)
      tables[c][v] = static_cast<unsigned char>(zorv::saturateByte(v + (((src[c][v] - v) * w) >> 6)));
  Curve(data, width, height, stride, tables[0], tables[1], tables[2]);
  return 0;
}

bool GetLevelTable(unsigned char *table, unsigned char inputBlack, unsigned char midpoint, unsigned char inputWhite,
                   unsigned char outputBlack, unsigned char outputWhite) {
  int ib = inputBlack, mid = midpoint, iw = inputWhite;
  const int ob = outputBlack, ow = outputWhite;
  if (iw < 3) iw = 2;
  if (mid == 0) mid = 1;
  if (mid == 255) mid = 254;
  if (mid > iw) mid = iw - 1;
  if (ib > 253) ib = 253;
  if (iw <= ib) return false;
  if (mid < ib) mid = ib + 1;
  const double span = iw - ib;
  const double gamma = -std::log(2.0) / std::log((mid - ib) / span);
  for (int i = 0; i < 256; ++i) {
    double v;
    if (i < ib)
      v = ob;
    else if (i > iw)
      v = ow;
    else
      v = ob + (ow - ob) * std::pow((i - ib) / span, gamma);
    // The curve is steep only at its ends; a midpoint right next to the input
    // white makes gamma infinite there, so NaN falls back to output black.
    if (std::isnan(v)) v = ob;
    table[i] = static_cast<unsigned char>(v < 0.0 ? 0 : (v > 255.0 ? 255 : static_cast<int>(v)));
  }
  return true;
}

int f_TCurveAdjust(unsigned char *data, int width, int height, int stride, int channel, unsigned char inputBlack,
                   unsigned char midpoint, unsigned char inputWhite, unsigned char outputBlack,
                   unsigned char outputWhite) {
  if (!zorv::bgraView(data, width, height, stride).valid()) return ERR_INVALID_PARAM;
  unsigned char level[256], identity[256];
  if (!GetLevelTable(level, inputBlack, midpoint, inputWhite, outputBlack, outputWhite)) return ERR_INVALID_PARAM;
  if (channel < 0 || channel > 3) return 0;
  for (int i = 0; i < 256; ++i) identity[i] = static_cast<unsigned char>(i);
  Curve(data, width, height, stride, (channel == 0 || channel == 1) ? level : identity,
        (channel == 0 || channel == 2) ? level : identity, (channel == 0 || channel == 3) ? level : identity);
  return 0;
}

extern "C" {
ZORV_API int f_QJ_ImgBase_ColorBalance(unsigned char *data, int width, int height, int stride, int cyanRed,
                                       int magentaGreen, int yellowBlue, int toneRange, bool preserveLuminosity) {
  return f_TColorBalance(data, width, height, stride, cyanRed, magentaGreen, yellowBlue, toneRange, preserveLuminosity);
}
ZORV_API int f_QJ_ImgBase_ColorTemperatureAdjust(unsigned char *data, int width, int height, int stride,
                                                 int temperature) {
  return f_TColorTemperatureAdjust(data, width, height, stride, temperature);
}
ZORV_API int f_QJ_ImgBase_CurveAdjust(unsigned char *data, int width, int height, int stride, int channel,
                                      unsigned char inputBlack, unsigned char midpoint, unsigned char inputWhite,
                                      unsigned char outputBlack, unsigned char outputWhite) {
  return f_TCurveAdjust(data, width, height, stride, channel, inputBlack, midpoint, inputWhite, outputBlack,
                        outputWhite);
}
}
