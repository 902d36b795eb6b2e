// Automatic levels (per channel), automatic contrast (one common stretch) and
// the 3D LUT filter over a 512 x 512 BGRA LUT image.
#include "colour.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

struct ClipPoints {
  int low[3], high[3];  // per byte B, G, R
};

// Histograms of B, G and R, then each channel's 0.1 % clip points.
ClipPoints clipPoints(const unsigned char *data, int width, int height, int stride) {
  uint32_t hist[3][256];
  std::memset(hist, 0, sizeof hist);
  for (int y = 0; y < height; ++y) {
    const unsigned char *p = data + static_cast<int64_t>(y) * stride;
    for (int x = 0; x < width; ++x, p += 4) {
      ++hist[0][p[0]];
      ++hist[1][p[1]];
      ++hist[2][p[2]];
    }
  }
  const int64_t clip = static_cast<int64_t>(static_cast<double>(width) * height * 0.001);
  ClipPoints cp{};
  for (int c = 0; c < 3; ++c) {
    int64_t acc = 0;
    cp.low[c] = 0;
    for (int v = 0; v < 256; ++v) {
      acc += hist[c][v];
      if (acc >= clip) {
        cp.low[c] = v;
        break;
      }
    }
    acc = 0;
    cp.high[c] = 0;
    for (int v = 255; v >= 1; --v) {
      acc += hist[c][v];
      if (acc >= clip) {
        cp.high[c] = v;
        break;
      }
    }
  }
  return cp;
}

// Stretch map between low and high. A channel with no range to stretch (all
// its values equal, or nearly so) keeps its values.
void stretchMap(int *map, int low, int high) {
  for (int v = 0; v < 256; ++v) {
    if (low >= high)
      map[v] = v;
    else if (v <= low)
      map[v] = 0;
    else if (v < high)
      map[v] = 255 * (v - low) / (high - low);
    else
      map[v] = 255;
  }
}

}  // namespace

namespace zorv {
int strengthWeight(int strength) {
  int64_t w = static_cast<int64_t>(strength) * 128 / 100;
  if (w > (1 << 20)) w = 1 << 20;
  if (w < -(1 << 20)) w = -(1 << 20);
  return static_cast<int>(w);
}
}  // namespace zorv

extern "C" {

ZORV_API int f_QJ_ImgBase_AutoColorGradationAdjust(unsigned char *data, int width, int height, int stride,
                                                   int strength) {
  if (!zorv::bgraView(data, width, height, stride).valid()) return ERR_INVALID_PARAM;
  const ClipPoints cp = clipPoints(data, width, height, stride);
  const int64_t w = zorv::strengthWeight(strength);
  unsigned char tables[3][256];
  for (int c = 0; c < 3; ++c) {
    int map[256];
    stretchMap(map, cp.low[c], cp.high[c]);
    for (int v = 0; v < 256; ++v) {
      const int64_t s = (128 - w) * v + w * map[v];
      tables[c][v] = static_cast<unsigned char>(s < 0 ? 0 : (s >= 32640 ? 255 : s >> 7));
    }
  }
  Curve(data, width, height, stride, tables[0], tables[1], tables[2]);
  return 0;
}

ZORV_API int f_QJ_ImgBase_AutoContrastAdjust(unsigned char *data, int width, int height, int stride) {
  if (!zorv::bgraView(data, width, height, stride).valid()) return ERR_INVALID_PARAM;
  const ClipPoints cp = clipPoints(data, width, height, stride);
  int low = cp.low[0], high = cp.high[0];
  for (int c = 1; c < 3; ++c) {
    if (cp.low[c] < low) low = cp.low[c];
    if (cp.high[c] > high) high = cp.high[c];
  }
  int map[256];
  stretchMap(map, low, high);
  unsigned char table[256];
  for (int v = 0; v < 256; ++v) table[v] = static_cast<unsigned char>(map[v]);
  Curve(data, width, height, stride, table, table, table);
  return 0;
}

ZORV_API int f_QJ_ImgBase_LutFilter(unsigned char *data, int width, int height, int stride, const unsigned char *lut,
                                    int strength) {
  if (!zorv::bgraView(data, width, height, stride).valid() || lut == nullptr) return ERR_INVALID_PARAM;
  const int w = zorv::strengthWeight(strength);
  if (w == 0) return 0;
  // Mix s = 128 v + w (u - v); for strengths outside 0..100 it extrapolates
  // and is limited, with both products taken from tables.
  int keep[256], take[256];
  for (int v = 0; v < 256; ++v) {
    keep[v] = (128 - w) * v;
    take[v] = w * v;
  }
  // Byte offset in the LUT image of the entry of (B, G, R), split by channel:
  // B picks the 64 x 64 tile, R the column and G the row inside it.
  uint32_t offB[256], offG[256], offR[256];
  for (int v = 0; v < 256; ++v) {
    const int t = v >> 2;
    offB[v] = static_cast<uint32_t>(((t >> 3) * 64 * 512 + (t & 7) * 64) * 4);
    offG[v] = static_cast<uint32_t>((v >> 2) * 512 * 4);
    offR[v] = static_cast<uint32_t>((v >> 2) * 4);
  }
  [[maybe_unused]] const bool sse2 = zorv::simd::atLeast(zorv::simd::Level::Sse2);
  for (int y = 0; y < height; ++y) {
    unsigned char *p = data + static_cast<int64_t>(y) * stride;
    if (w > 0 && w <= 128) {
      // A true mix (full strength included): each s lies in 0..32640, so
      // s >> 7 needs no limiting, and in the single-pixel loop B and R are
      // mixed together in two 16-bit fields of one word.
      const uint32_t kv = static_cast<uint32_t>(128 - w), ku = static_cast<uint32_t>(w);
      int x = 0;
#if defined(__SSE2__)
      // Four pixels at a time: their LUT entries gathered into one vector,
      // the mix in 16-bit lanes, alpha taken back from the source.
      const __m128i keepW = _mm_set1_epi16(static_cast<short>(kv)), takeW = _mm_set1_epi16(static_cast<short>(ku));
      const __m128i alpha = _mm_set1_epi32(static_cast<int>(0xFF000000u)), zero = _mm_setzero_si128();
      auto entry = [&](const unsigned char *q) {
        uint32_t u;
        std::memcpy(&u, lut + offB[q[0]] + offG[q[1]] + offR[q[2]], 4);
        return static_cast<int>(u);
      };
      for (; sse2 && x + 4 <= width; x += 4, p += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
        const __m128i u = _mm_set_epi32(entry(p + 12), entry(p + 8), entry(p + 4), entry(p));
        const __m128i lo = _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(v, zero), keepW),
                                                        _mm_mullo_epi16(_mm_unpacklo_epi8(u, zero), takeW)),
                                          7);
        const __m128i hi = _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(v, zero), keepW),
                                                        _mm_mullo_epi16(_mm_unpackhi_epi8(u, zero), takeW)),
                                          7);
        const __m128i mixed = _mm_andnot_si128(alpha, _mm_packus_epi16(lo, hi));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(p), _mm_or_si128(mixed, _mm_and_si128(v, alpha)));
      }
#endif
      for (; x < width; ++x, p += 4) {
        uint32_t v, u;
        std::memcpy(&v, p, 4);
        std::memcpy(&u, lut + offB[v & 0xFF] + offG[(v >> 8) & 0xFF] + offR[(v >> 16) & 0xFF], 4);
        const uint32_t br = (((v & 0x00FF00FFu) * kv + (u & 0x00FF00FFu) * ku) >> 7) & 0x00FF00FFu;
        const uint32_t g = ((((v >> 8) & 0xFFu) * kv + ((u >> 8) & 0xFFu) * ku) >> 7) << 8;
        v = br | g | (v & 0xFF000000u);
        std::memcpy(p, &v, 4);
      }
      continue;
    }
    for (int x = 0; x < width; ++x, p += 4) {
      const unsigned char *u = lut + offB[p[0]] + offG[p[1]] + offR[p[2]];
      for (int c = 0; c < 3; ++c) {
        const int s = keep[p[c]] + take[u[c]];
        p[c] = static_cast<unsigned char>(s < 0 ? 0 : (s >> 7 > 255 ? 255 : s >> 7));
      }
    }
  }
  return 0;
}
}
