// Per-triangle operations of the mesh warps: each fills the pixels of one
// destination triangle from a source image and blends them in, marking what
// it writes in a coverage map (one byte per destination pixel) shared by all
// triangles of one warp, so that every pixel is written at most once.
#pragma once

#include <cstdint>
#include <vector>

#include "face_mesh.h"

namespace zorv::facemesh {

// Sampling over the source and blending into the destination with the
// source alpha as weight, then toward the original by strength (0..100).
// matrix maps destination positions into the source.
int FaceMeshTriangleProcess(Triangle dst, uint8_t *image, int width, int height, int stride, Triangle srcTri,
                            const uint8_t *src, int srcWidth, int srcHeight, int srcStride, const float *matrix,
                            int strength, uint8_t *coverage);

// Modes: 0 plain alpha blend, 1..9 a blend formula through modeTable (from
// buildModeTable), 10 destination alpha = 255 - source alpha only.
int FaceMeshTriangleProcess(Triangle dst, uint8_t *image, int width, int height, int stride, Triangle srcTri,
                            const uint8_t *src, int srcWidth, int srcHeight, int srcStride, int mode,
                            const float *matrix, int strength, uint8_t *coverage, const uint8_t *modeTable);

// 256 x 256 table of a blend mode 1..9: entry s * 256 + d is the formula with
// the destination d as base and the source s as blend. Empty for other modes.
std::vector<uint8_t> buildModeTable(int mode);

// Source position from the two triangles (the ray from the first vertex
// through the pixel, cut by the opposite edge), no matrix.
int TriangleProcess(Triangle dst, uint8_t *image, int width, int height, int stride, Triangle srcTri,
                    const uint8_t *src, int srcWidth, int srcHeight, int srcStride, int unused, int strength,
                    uint8_t *coverage);

// Three successive blends of image toward layer (same size and stride),
// weighted by the blue, green and red of the map at the mapped position and by
// strengths[2], [1], [0].
int FaceMaskRGBReservedMeshTriangleProcess(Triangle dst, uint8_t *image, int width, int height, int stride,
                                           const uint8_t *layer, Triangle mapTri, const uint8_t *map, int mapWidth,
                                           int mapHeight, int mapStride, const float *matrix, uint8_t *coverage,
                                           const int *strengths);

}  // namespace zorv::facemesh
