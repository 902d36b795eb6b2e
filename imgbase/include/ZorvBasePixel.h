// Per-pixel forms of libZorvBase's integer YCbCr conversion, for image loops
// inside the libraries: the same formulas as f_QJ_ImgBase_RGBToYCbCr and
// f_QJ_ImgBase_YCbCrToRGB (which are built on them), inlined so that a loop
// over millions of pixels pays no call per pixel. C++ only.
#pragma once

#include <algorithm>

namespace zorv {

// Integer YCbCr with 20-bit fixed-point coefficients. Cb and Cr are 1..256 from
// RGB input (256 occurs for pure blue / pure red), so they never fit a byte.
inline void rgbToYCbCr(int R, int G, int B, int &Y, int &Cb, int &Cr) {
  Y = (313524 * R + 615514 * G + 119538 * B + 524288) >> 20;
  Cb = (((B << 19) - 176932 * R - 347354 * G + 524288) >> 20) + 128;
  Cr = (((R << 19) - 439025 * G - 85261 * B + 524288) >> 20) + 128;
}
inline void yCbCrToRgb(int Y, int Cb, int Cr, int &R, int &G, int &B) {
  const int cb = Cb - 128, cr = Cr - 128;
  R = std::clamp(Y + ((1470104 * cr + 524288) >> 20), 0, 255);
  G = std::clamp(Y + ((-360856 * cb - 748829 * cr + 524288) >> 20), 0, 255);
  B = std::clamp(Y + ((1858077 * cb + 524288) >> 20), 0, 255);
}

}  // namespace zorv
