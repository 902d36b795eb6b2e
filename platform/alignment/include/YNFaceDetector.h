/*
 * Face detection with 101 landmark points per face.
 *
 * Our own stand-in for the closed face-landmark library the factory was
 * designed around: the same four calls and the same 852-byte face record,
 * built on dlib's HOG face detector and its 68-point shape predictor, with the
 * 68 points carried over to the 101-point scheme of the face records by
 * interpolation along each contour.
 *
 * Face order: largest face first (by detector rectangle area), ties broken by
 * left edge, then top edge. The same image always gives the same faces.
 */
#ifndef YN_FACE_DETECTOR_H
#define YN_FACE_DETECTOR_H

#include <stdint.h>

#if defined(_WIN32)
#define YN_API __declspec(dllexport)
#else
#define YN_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

#define YN_LANDMARKS 101

/* Error codes (0 = success). */
#define YN_ERR_INVALID_ARG 0x20000001   /* null handle, pixels or out pointers; bad size */
#define YN_ERR_MODEL_MISSING 0x20000002 /* the model file cannot be opened */
#define YN_ERR_MODEL_BAD 0x20000003     /* the model file is not a detector model */
#define YN_ERR_NOT_LOADED 0x20000004    /* Align before a successful LoadModels */
#define YN_ERR_NO_MEMORY 0x20000005

/* One detected face, 852 bytes. */
typedef struct DetectedFace {
  int32_t rectX, rectY, rectWidth, rectHeight; /*   0: detector rectangle, image pixels */
  float score;                                 /*  16: detector confidence */
  float points[YN_LANDMARKS * 2];              /*  20: x0, y0, x1, y1, ... inside the image */
  int32_t pointCount;                          /* 828: always 101 */
  float confidence;                            /* 832: same as score */
  int32_t eyeDistance;                         /* 836: distance of points 95 and 96, whole pixels */
  int32_t roll;                                /* 840: head roll in whole degrees, signed: positive when
                                                       the eye on the image's right lies lower */
  int32_t reserved[2];                         /* 844: zero */
} DetectedFace;

/* Returns a new detector handle (flags: pass 0). NULL when out of memory. */
YN_API void *YNFaceDetector_Initialize(int flags);
/* Loads the detector model: a tar archive that holds
 * "shape_predictor_68_face_landmarks.dat" or holds a text member
 * "shape_predictor.path" naming that file. 0 when ready. */
YN_API int YNFaceDetector_LoadModels(void *handle, const char *modelPath);
/* Finds the faces of a BGRA (bytesPerPixel 4) or BGR (3) image. On success
 * *faces points at *count records owned by the handle, valid until the next
 * call on it. */
YN_API int YNFaceDetector_Align(void *handle, const unsigned char *pixels, int width, int height, int rowBytes,
                                int bytesPerPixel, int flags, DetectedFace **faces, int *count);
/* Releases the handle; accepts NULL and handles whose model failed to load. */
YN_API int YNFaceDetector_Uninitialize(void *handle);

#ifdef __cplusplus
}
#endif

#endif /* YN_FACE_DETECTOR_H */
