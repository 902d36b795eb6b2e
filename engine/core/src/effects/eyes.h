// Eye effects that need no model: the elliptical magnifying warp behind big
// eyes (and the eye-height shape control), and iris brightening inside the
// eye contour. Both work in place on a BGRA photo, never write alpha and
// touch only a box around one eye.
#pragma once

namespace zorvai {

// Landmark indices of the two eye contours in a face record.
constexpr int kEyeAFirst = 39;  // 39..50: corners 39 and 45, upper lid 42, lower lid 48
constexpr int kEyeBFirst = 51;  // 51..62: corners 51 and 57, upper lid 54, lower lid 60
constexpr int kEyeContourPoints = 12;

// Elliptical magnifying warp around one eye. eye: corner A, upper lid,
// corner B, lower lid (8 ints). points: 12 points (24 ints) moved outward
// with the magnification, or null. radius < 0 takes half the eye width.
// strength 0 changes nothing, negative strengths shrink. Returns 0, or
// ERR_INVALID_PARAM / ERR_OUT_OF_MEMORY with the photo unchanged.
int FaceEyeWarp(unsigned char *image, int width, int height, int stride, const int *eye, int *points, int radius,
                int strength);

// Big eyes for both eyes of a face record: strength s * 0.8 and the larger
// eye's half width as vertical reach. s = 0 changes nothing.
int BigEye(unsigned char *image, int width, int height, int stride, const int *face, int s);

// Brightens the pixels inside a 12-point eye contour through the eye-light
// curve, softened at the contour. s <= 0 changes nothing; s above 100 acts
// as 100.
int FaceEyeLight(unsigned char *image, int width, int height, int stride, const int *eyePolygon, int s);

// Eye light on both eye contours of a face record (s <= 0: nothing).
int FaceEyeLightBoth(unsigned char *image, int width, int height, int stride, const int *face, int s);

// The eye-light tone curve: the base curve raised by a quarter and clipped.
const unsigned char *EyeLightCurve();

}  // namespace zorvai
