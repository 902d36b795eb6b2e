// Private declarations of the rank and edges family of libZorvBase: median,
// maximum, minimum and weighted-median filters, Sobel, Laplace sharpening.
#pragma once

#include "ZorvBase.h"
#include "zorv/guarded.h"
#include "zorv/image_view.h"
#include "zorv/saturate.h"
#include "zorv/simd_level.h"

#include <cstddef>
#include <cstdint>

// ---- rank filters, edges, sharpening -------------------------------------------
int f_TMedianFilter(const unsigned char *src, int width, int height, int stride, unsigned char *dst, int radius);
int f_TMaxFilter(const unsigned char *src, int width, int height, int stride, unsigned char *dst, int radius);
int f_TMinFilter(const unsigned char *src, int width, int height, int stride, unsigned char *dst, int radius);
int f_TWeMedianFilter(const unsigned char *src, int width, int height, int stride, unsigned char *dst, int radius);
// Weighted median of one plane (rows `step` bytes apart in both planes) with
// the 256 x 256 weight table W[centre * 256 + sample].
void IM_WeightedMedianBlur_Special_BCB(const unsigned char *plane, const float *W, unsigned char *out, int width,
                                       int height, int step, int radius);
