// A caller's region mask (one person, say) read by nearest neighbour at the
// size of the photo it restricts: image pixel (x, y) takes the first byte of
// mask pixel (x * maskWidth / width, y * maskHeight / height).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zorvai {

class UserMask {
 public:
  // A mask needs a width and height of at least 1 and a stride of at least its
  // width (bytes per mask pixel = stride / width).
  static bool usable(const unsigned char *mask, int maskWidth, int maskHeight, int maskStride);

  // mask must be usable; width and height are the photo's (at least 1).
  UserMask(const unsigned char *mask, int maskWidth, int maskHeight, int maskStride, int width, int height);

  // The mask value at image pixel (x, y), which must lie in the image.
  uint8_t at(int x, int y) const { return rowOf(y)[columns_[static_cast<size_t>(x)]]; }

  // plane = plane * m / 255 (truncated) for every pixel of one or two
  // width x height grey planes (second may be null), in one pass over the mask.
  void scale(unsigned char *plane, unsigned char *second = nullptr) const;

  // B, G and R become 0 wherever the mask value is at most limit (alpha
  // stays); image rows are stride bytes apart.
  void blackOut(unsigned char *image, int stride, uint8_t limit) const;

  // Whether the face of a face record lies in the mask: both eye centres
  // (landmarks 95, 96) and the nose (98) inside the image where the mask is at
  // least 128.
  bool holdsFace(const int *face) const;

 private:
  const unsigned char *rowOf(int y) const { return mask_ + rows_[static_cast<size_t>(y)]; }

  const unsigned char *mask_;
  int width_, height_;
  std::vector<size_t> columns_;  // byte offset of each image column's mask pixel in a mask row
  std::vector<size_t> rows_;     // byte offset of each image row's mask row
};

// The face records of a FaceInfoBuffer, in detection order (the count is
// limited to 0..100).
inline int faceCount(const int *faces) {
  const int n = faces[0];
  return n < 0 ? 0 : (n > 100 ? 100 : n);
}
inline int *faceRecord(int *faces, int k) { return faces + 1 + 205 * k; }

// The records of faces (a FaceInfoBuffer) to work on, in detection order:
// every detected face, or with a mask only the faces it holds. A record of
// zeros is never handed out.
std::vector<int *> selectFaces(int *faces, const UserMask *mask);

}  // namespace zorvai
