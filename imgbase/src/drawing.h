// Private declarations of the drawing family of libZorvBase: shapes, the
// brush and the logo stamp.
#pragma once

#include "ZorvBase.h"
#include "zorv/guarded.h"
#include "zorv/image_view.h"
#include "zorv/saturate.h"
#include "zorv/simd_level.h"

#include <cstddef>
#include <cstdint>

// ---- drawing, crop, stamp --------------------------------------------------------------------
// Drawing: the brush (a disc of radius size; size 1 is one pixel) and the
// shapes behind the f_QJ_ImgBase_ImgDraw* exports, same arguments.
void setpixel(unsigned char *data, int width, int height, int stride, int x, int y, int R, int G, int B, int size);
// points holds count x,y pairs, so 2 * count ints are read; null or a negative count paints
// nothing.
void ImgDrawPoints(unsigned char *data, int width, int height, int stride, const int *points, int count, int R, int G,
                   int B, int radius);
// Keeps pixels whose squared distance d2 satisfies (radius - thickness)^2 < d2 < radius^2: radius
// 5 with thickness 2 gives 9 < d2 < 25. A thickness equal to radius still leaves the centre pixel
// out, and a larger one paints nothing.
void ImgDrawHollowPoints(unsigned char *data, int width, int height, int stride, const int *points, int count, int R,
                         int G, int B, int thickness, int radius);
void ImgDrawLine(unsigned char *data, int width, int height, int stride, int x1, int y1, int x2, int y2, int R, int G,
                 int B, int size);
// The brush runs through x + w and y + h inclusive: x = 10, w = 5 puts its centres on columns
// 10..15, while the filled form covers 10..14.
void ImgDrawRectangle(unsigned char *data, int width, int height, int stride, int x, int y, int w, int h, int R, int G,
                      int B, int size);
void ImgDrawTriangle(unsigned char *data, int width, int height, int stride, int x1, int y1, int x2, int y2, int x3,
                     int y3, int R, int G, int B, int size);
// Drawn as a single hollow point, so the same ring limits apply.
void ImgDrawCircle(unsigned char *data, int width, int height, int stride, int x, int y, int radius, int R, int G,
                   int B, int thickness);
void ImgDrawFillCircle(unsigned char *data, int width, int height, int stride, int x, int y, int radius, int R, int G,
                       int B);
void ImgDrawFillRectangle(unsigned char *data, int width, int height, int stride, int x, int y, int w, int h, int R,
                          int G, int B);
// Builds an edge list on the heap, so it can throw; the exported wrapper guards the call.
void ImgDrawFillTriangle(unsigned char *data, int width, int height, int stride, int x1, int y1, int x2, int y2, int x3,
                         int y3, int R, int G, int B);
// The closing edge is added here, so the first point need not be repeated; one point gives a
// single brush mark.
void ImgDrawPolygon(unsigned char *data, int width, int height, int stride, const int *points, int count, int R, int G,
                    int B, int size);
// Crossings pair up by the odd-even rule, so doubly covered areas of a self-crossing outline stay
// unpainted.
void ImgDrawFillPolygon(unsigned char *data, int width, int height, int stride, const int *points, int count, int R,
                        int G, int B);
// If thickness reaches either semi-axis, the inner ellipse vanishes and the shape is painted
// solid.
void ImgDrawEclipse(unsigned char *data, int width, int height, int stride, int cx, int cy, int rx, int ry, int R,
                    int G, int B, int thickness);
void ImgDrawFillEclipse(unsigned char *data, int width, int height, int stride, int cx, int cy, int rx, int ry, int R,
                        int G, int B);

namespace zorv {
// The grey logo stamped by f_QJ_ImgBase_WaterMark, row by row.
constexpr int kLogoWidth = 96, kLogoHeight = 32;
// A namespace-scope const has internal linkage by default; extern lets other sources share one
// definition.
extern const unsigned char kLogo[kLogoHeight * kLogoWidth];
}  // namespace zorv
