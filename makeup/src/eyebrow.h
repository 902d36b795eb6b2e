// Eyebrow transfer: the pieces behind f_QJ_Makeup_EyeBrow, shared with the
// makeup entry, which draws its two eyebrow items through f_EyeBrowProcess.
#pragma once

#include <cstdint>

namespace zorv::makeup {

// Brow region of the image (origin ox, oy; size rw x rh) and the 18 control
// point pairs that reshape it, relative to the origin: list a holds where the
// content is taken from, list b where it lands.
struct BrowRegion {
  int ox = 0, oy = 0, rw = 0, rh = 0;
  int a[36] = {};
  int b[36] = {};
};

// Region over the ten outline points and the ten mapped material outline
// points; list a is the outline, list b the mapped outline with each edge
// point pulled three eighths of the way toward the point facing it; both end
// with the same eight points on the region border.
BrowRegion computeBrowRegion(int width, int height, const int *outline, const int *mapped);

// The lowest row of the brow at column x that its reshape may change: the
// brow's lower edge (of the two edges of the ten-point outline, the one lower
// in the image, run from end to end by x), held at the end points' rows left
// and right of the brow. The eye lies below it, so the reshape leaves every
// pixel below this row as it was.
float browLowerEdgeAt(const int *outline, int x);

// Recolours a tight BGRA canvas to the chroma of color (red, green, blue),
// keeping each pixel's mean brightness and its alpha.
void recolorCanvas(unsigned char *canvas, int width, int height, const int *color);

// Multiplies the canvas (width, height, stride) placed at canvasOrigin onto
// the image, weighted by canvas alpha * strength >> 7; covered image pixels
// get alpha 255. Canvas pixels outside the image are dropped. Always 0.
int SelectPointCpyMode(unsigned char *image, const int *imageInfo, const unsigned char *canvas, const int *canvasInfo,
                       const int *canvasOrigin, int strength, int mode);

// The eyebrow transfer with the arguments of f_QJ_Makeup_EyeBrow. 0 (also
// for strength <= 0); ERR_INVALID_PARAM for bad input, including a null
// color, or a spline that cannot be fitted. The image is untouched unless 0
// is returned; its working memory is taken before the image is touched
// (std::bad_alloc).
int f_EyeBrowProcess(unsigned char *image, const int *imageInfo, const unsigned char *material, const int *materialInfo,
                     const int *browOutline, const int *materialKeyPoints, const int *faceAnchors,
                     const int *materialAnchors, int anchorCount, int strength, const int *color, bool recolor);

}  // namespace zorv::makeup
