/*
 * Restricts image work to a region mask of another size. The constructor turns the size ratio into
 * byte offsets per column and row, so the per-pixel loops only add two table entries instead of
 * dividing. The mask itself is not copied and must outlive the object. Face selection builds on
 * the same lookup by testing landmarks against the mask.
 */
#include "user_mask.h"

#include <algorithm>

namespace zorvai {

bool UserMask::usable(const unsigned char *mask, int maskWidth, int maskHeight, int maskStride) {
  return mask && maskWidth >= 1 && maskHeight >= 1 && maskStride >= maskWidth;
}

UserMask::UserMask(const unsigned char *mask, int maskWidth, int maskHeight, int maskStride, int width, int height)
    : mask_(mask),
      width_(width),
      height_(height),
      columns_(static_cast<size_t>(width)),
      rows_(static_cast<size_t>(height)) {
  // Integer division ignores row padding: a stride of 103 for width 100 still means one byte per
  // pixel.
  const size_t bytesPerPixel = static_cast<size_t>(maskStride / maskWidth);
  for (int x = 0; x < width; ++x) {
    // With a mask 100 pixels wide and a photo 400 wide, x = 399 maps to 99; at 4 bytes per pixel
    // the stored offset is 396.
    const int64_t mx = std::min<int64_t>(static_cast<int64_t>(x) * maskWidth / width, maskWidth - 1);
    columns_[static_cast<size_t>(x)] = static_cast<size_t>(mx) * bytesPerPixel;
  }
  for (int y = 0; y < height; ++y) {
    const int64_t my = std::min<int64_t>(static_cast<int64_t>(y) * maskHeight / height, maskHeight - 1);
    rows_[static_cast<size_t>(y)] = static_cast<size_t>(my) * static_cast<size_t>(maskStride);
  }
}

// The planes are packed, with rows exactly width_ bytes apart. A value of 200 under mask value 128
// becomes 25600 / 255, truncated to 100.
void UserMask::scale(unsigned char *plane, unsigned char *second) const {
  // x * 32897 >> 23 divides by 255 exactly for products up to 255 * 255.
  auto times = [](unsigned char v, uint32_t m) { return static_cast<unsigned char>((v * m * 32897u) >> 23); };
  for (int y = 0; y < height_; ++y) {
    const unsigned char *m = rowOf(y);
    const size_t row = static_cast<size_t>(y) * static_cast<size_t>(width_);
    unsigned char *p = plane + row;
    if (second) {
      unsigned char *q = second + row;
      for (int x = 0; x < width_; ++x) {
        const uint32_t v = m[columns_[static_cast<size_t>(x)]];
        p[x] = times(p[x], v);
        q[x] = times(q[x], v);
      }
    } else {
      for (int x = 0; x < width_; ++x) p[x] = times(p[x], m[columns_[static_cast<size_t>(x)]]);
    }
  }
}

void UserMask::blackOut(unsigned char *image, int stride, uint8_t limit) const {
  for (int y = 0; y < height_; ++y) {
    const unsigned char *m = rowOf(y);
    unsigned char *p = image + static_cast<size_t>(y) * static_cast<size_t>(stride);
    for (int x = 0; x < width_; ++x, p += 4)
      if (m[columns_[static_cast<size_t>(x)]] <= limit) p[0] = p[1] = p[2] = 0;
  }
}

bool UserMask::holdsFace(const int *face) const {
  // Landmarks are x, y pairs, so landmark 95 sits at face[190] and face[191]. The bounds tests
  // must come before at(), which indexes its tables unchecked.
  for (int k : {95, 96, 98}) {
    const int x = face[2 * k], y = face[2 * k + 1];
    if (x < 0 || y < 0 || x >= width_ || y >= height_ || at(x, y) < 128) return false;
  }
  return true;
}

// The returned pointers point into faces, so they are valid only as long as that buffer.
std::vector<int *> selectFaces(int *faces, const UserMask *mask) {
  std::vector<int *> chosen;
  const int count = faceCount(faces);
  for (int k = 0; k < count; ++k) {
    int *face = faceRecord(faces, k);
    // This test is needed with a mask too: zero landmarks all lie at pixel (0, 0), which the mask
    // may cover.
    if (std::all_of(face, face + 205, [](int v) { return v == 0; })) continue;
    if (mask && !mask->holdsFace(face)) continue;
    chosen.push_back(face);
  }
  return chosen;
}

}  // namespace zorvai
