// Lip colouring: the pieces behind f_QJ_Makeup_ColorLips.
#pragma once

#include <cstdint>

#include "ZorvBase.h"

namespace zorv::makeup {

// Brightness highlight laid over coloured lips, by the mean of blue, green and
// red (0 outside 147..254).
extern const unsigned char kLipHighlight[256];

inline constexpr int kFirstLipLandmark = 75, kLastLipLandmark = 94;  // the lips of a face record
inline constexpr int kLipOutlinePoints = 11;                         // a closed outline, first point repeated
inline constexpr int kLipPoints = 2 * kLipOutlinePoints;
inline constexpr int kLipCurvePoints = 55;

// The 22 lip points of a face record: the upper outline P75..P81, P90, P89,
// P88, P75 and the lower one P75, P94, P93, P92, P81..P86, P75.
void lipPointsOfFace(const int *face, TIPoint *points);

// Merges facing inner lip points that lie within 15 (|dx| + |dy|) of each
// other, then smooths each outline into a closed curve of 55 points.
// 0, or ERR_INVALID_PARAM when a curve cannot be made.
int PointChanged_BSpline(const TIPoint *points, int count, TIPoint *upperCurve, TIPoint *lowerCurve);

// Writes 128 into a lip's mask (rectangle-sized plane) where the pixel lies
// inside that lip's curve, leaving other bytes as they are. rectangle is
// (x, y, width, height) in image pixels.
void GetLipsMaskUD(unsigned char *upperMask, unsigned char *lowerMask, const int *rectangle, const TIPoint *upperCurve,
                   const TIPoint *lowerCurve, int upperCount, int lowerCount);

// Colours the lips inside the rectangle with the blurred masks (values
// 0..128). 0, or the mean filter's status (image untouched). Working memory
// is taken before the image is touched: std::bad_alloc leaves it as it was.
int DoColorLipsMakeupUD(unsigned char *image, int64_t stride, const unsigned char *upperMask,
                        const unsigned char *lowerMask, const int *rectangle, const int *upperColor,
                        const int *lowerColor, int strength, int highlightStrength);

// The whole lip colouring on 22 lip points; checks nothing but the strength.
// Throws std::bad_alloc, image untouched, when working memory runs out.
int f_ColorLips(unsigned char *image, int width, int height, int64_t stride, const TIPoint *lipPoints,
                const int *upperColor, const int *lowerColor, int strength, int highlightStrength);

}  // namespace zorv::makeup
