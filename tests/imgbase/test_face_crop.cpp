#include <gtest/gtest.h>

#include "test_util.h"
#include "geometry.h"

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// Template positions of landmarks 95, 96, 98, 75 and 81 in the 960 x 1280 frame.
const int kIds[5] = {95, 96, 98, 75, 81};
const int kTemplate[10] = {381, 449, 577, 449, 480, 569, 408, 656, 544, 656};

zorv::test::Bgra photo(int w, int h) {
  zorv::test::Bgra img(w, h, w * 4 + 12);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      img.set(x, y, static_cast<uint8_t>(x), static_cast<uint8_t>(y), static_cast<uint8_t>((x >> 8) + (y >> 8) * 16),
              static_cast<uint8_t>(x * 7 + y * 3));
  return img;
}

// A face record (205 ints) whose five fitted landmarks sit at the template
// points moved by (dx, dy); every other landmark k is (k, 1000 + k).
std::vector<int> faceAt(int dx, int dy) {
  std::vector<int> face(205, 0);
  for (int k = 0; k < 101; ++k) {
    face[2 * k] = k;
    face[2 * k + 1] = 1000 + k;
  }
  for (int i = 0; i < 5; ++i) {
    face[2 * kIds[i]] = kTemplate[2 * i] + dx;
    face[2 * kIds[i] + 1] = kTemplate[2 * i + 1] + dy;
  }
  return face;
}

struct Crop {
  unsigned char *px = reinterpret_cast<unsigned char *>(1);
  int w = -1, h = -1, stride = -1;
  std::vector<int> landmarks;  // a copy of the face's 202 coordinates, moved by the crop
  ~Crop() { std::free(px); }
};

void run(const zorv::test::Bgra &img, const std::vector<int> &face, Crop &c) {
  c.landmarks.assign(face.begin(), face.begin() + 202);
  std::vector<int *> refs(202);
  for (int i = 0; i < 202; ++i) refs[i] = &c.landmarks[i];
  ImageCrop(img.data(), img.w, img.h, img.stride, face.data(), &c.px, &c.w, &c.h, &c.stride, refs.data());
}

void expectCopyOf(const zorv::test::Bgra &img, const Crop &c, int left, int top) {
  ASSERT_NE(c.px, nullptr);
  EXPECT_EQ(c.stride, c.w * 4);
  for (int r = 0; r < c.h; ++r)
    ASSERT_EQ(
        0, std::memcmp(c.px + static_cast<size_t>(r) * c.stride, img.at(left, top + r), static_cast<size_t>(c.stride)))
        << "row " << r;
}

TEST(FaceCrop, FrameFollowsTheFaceAndStopsAtTheImageEdge) {
  struct Case {
    int imgW, imgH, dx, dy, cropW, cropH;
  } cases[] = {
      {1000, 1300, 0, 0, 960, 1280},      // face on the template: the frame itself
      {1000, 1310, 30, 20, 960, 1280},    // moved face, moved frame
      {1000, 1400, 100, 150, 900, 1250},  // past the far edges: up to column 999 and row 1399
  };
  for (const Case &k : cases) {
    const zorv::test::Bgra img = photo(k.imgW, k.imgH);
    const std::vector<int> face = faceAt(k.dx, k.dy);
    Crop c;
    run(img, face, c);
    EXPECT_EQ(c.w, k.cropW);
    EXPECT_EQ(c.h, k.cropH);
    expectCopyOf(img, c, k.dx, k.dy);
    // Every landmark moves by the crop's corner: the fitted five land on the template.
    for (int i = 0; i < 202; ++i) EXPECT_EQ(c.landmarks[i], face[i] - (i % 2 ? k.dy : k.dx)) << i;
    EXPECT_EQ(c.landmarks[2 * 95], 381);
    EXPECT_EQ(c.landmarks[2 * 81 + 1], 656);
  }
}

TEST(FaceCrop, FailedFitOrMissingInputGivesNoCrop) {
  const zorv::test::Bgra img = photo(64, 64);
  std::vector<int> face = faceAt(0, 0);
  for (int id : kIds) face[2 * id] = face[2 * id + 1] = 10;  // no spread
  Crop c;
  run(img, face, c);
  EXPECT_EQ(c.px, nullptr);
  EXPECT_EQ(c.w, 0);
  EXPECT_EQ(c.h, 0);
  EXPECT_EQ(c.stride, 0);
  EXPECT_EQ(c.landmarks, std::vector<int>(face.begin(), face.begin() + 202));

  Crop d;
  ImageCrop(nullptr, 64, 64, 256, face.data(), &d.px, &d.w, &d.h, &d.stride, nullptr);
  EXPECT_EQ(d.px, nullptr);
  EXPECT_EQ(d.w, 0);
  // A face far outside the image covers no pixel.
  Crop e;
  run(img, faceAt(5000, 5000), e);
  EXPECT_EQ(e.px, nullptr);
  EXPECT_EQ(e.landmarks[0], 0);
}

}  // namespace
