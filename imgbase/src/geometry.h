// Private declarations of the geometry family of libZorvBase: curves,
// resampling, plane geometry and the face crop.
#pragma once

#include "ZorvBase.h"
#include "zorv/guarded.h"
#include "zorv/image_view.h"
#include "zorv/saturate.h"
#include "zorv/simd_level.h"

#include <cstddef>
#include <cstdint>

// ---- geometry, curves and resampling ------------------------------------------------------
// Closed curve through points (exported as f_QJ_ImgBase_CreateCurve and
// f_QJ_ImgBase_CurvePointCount).
int f_CreateCurve(const TIPoint *points, int n, TIPoint *curve, float step, int capacity);
int f_CurvePointCount(int n, float step);
// A curve control point. Controls of points near the int range can fall
// outside it, so they are kept in 64 bits.
struct CurvePoint {
  int64_t x;
  int64_t y;
  bool operator==(const CurvePoint &) const = default;
};
// The two control points around points[k] of the closed polygon: the segment
// between the midpoints of its two edges, moved onto points[k] and shortened
// to 0.6 of its length.
void f_CurveControls(const TIPoint *points, int n, int k, CurvePoint *before, CurvePoint *after);
// Four-tap resampling (exported as f_QJ_ImgBase_ResampleSSE; f_TResample
// forwards to f_TZoom).
int f_TResample(const unsigned char *src, int srcWidth, int srcHeight, int srcStride, unsigned char *dst, int dstWidth,
                int dstHeight, int dstStride);
int f_TZoom(const unsigned char *src, int srcWidth, int srcHeight, int srcStride, unsigned char *dst, int dstWidth,
            int dstHeight, int dstStride);
namespace zorv {
// Resampling weights: kResampleWeights[k][p] is the weight of tap k (source
// offset k - 1) at phase p of 64; the four weights of a phase sum to 1024.
extern const int kResampleWeights[4][64];
}  // namespace zorv
