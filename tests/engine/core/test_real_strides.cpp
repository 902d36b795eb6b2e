// Every export that takes a photo and finds faces, over the real factory with
// the build's stand-in models on the test portrait: rows padded by 256 bytes
// give the same pixels (and faces, and answers) as tight rows and keep their
// padding; a stride shorter than width * 4 is refused with ERR_INVALID_PARAM
// and nothing read past the buffer or written.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "real_portrait_test.h"

namespace {

class RealStrides : public et::RealPortraitTest {
 protected:
  // The portrait with rows of stride bytes (padding 0xCD).
  zorv::test::Bgra photo(int stride) const {
    zorv::test::Bgra img(portrait.w, portrait.h, stride);
    for (int y = 0; y < portrait.h; ++y)
      std::copy_n(portrait.px + static_cast<size_t>(y) * portrait.w * 4, portrait.w * 4, img.at(0, y));
    return img;
  }
  // The first face's record (for gender and age).
  std::vector<int> record() const {
    return std::vector<int>(faces.begin() + 1, faces.begin() + 1 + FaceInfoRecord_Ints);
  }
};

// One export on a photo of the given stride; what it wrote besides the photo
// (faces, answers) goes to out.
using Call = std::function<int(ZorvColorHandle, unsigned char *, int w, int h, int stride, std::vector<int> &out)>;

struct Export {
  const char *name;
  Call call;
};

// record: a face record of the portrait (for gender and age).
std::vector<Export> exports(const std::vector<int> &record) {
  ZorvParams pass{};
  pass.faceLiftRatio = pass.bigeyeRatio = pass.lightEyeRatio = 40;
  pass.isWhiteTeeth = 1, pass.whiteTeethRatio = 40, pass.skinSoftRatio = 30;
  ZorvMakeupParams makeup{};
  makeup.lips = MakeupLipsItem{{200, 30, 70}, 80, 1, 40};
  ZorvFaceWarpParams shape{};
  shape.p[13] = shape.p[17] = -60;
  return {
      {"ProcessFromBuffer",
       [pass](ZorvColorHandle e, unsigned char *img, int w, int h, int s, std::vector<int> &) {
         return ZorvColor_ProcessFromBuffer(e, img, w, h, s, nullptr, 0, 0, 0, pass);
       }},
      {"MakeupFromBuffer",
       [makeup](ZorvColorHandle e, unsigned char *img, int w, int h, int s, std::vector<int> &) {
         return ZorvColor_MakeupFromBuffer(e, img, w, h, s, nullptr, 0, 0, 0, makeup);
       }},
      {"MakeupFaceWarpFromBuffer",
       [shape](ZorvColorHandle e, unsigned char *img, int w, int h, int s, std::vector<int> &) {
         return ZorvColor_MakeupFaceWarpFromBuffer(e, img, w, h, s, nullptr, 0, 0, 0, shape);
       }},
      {"GetFaceInfo",
       [](ZorvColorHandle e, unsigned char *img, int w, int h, int s, std::vector<int> &out) {
         out.assign(FaceInfoBuffer_Ints, 0);
         return ZorvColor_GetFaceInfo(e, img, w, h, s, out.data());
       }},
      {"GetGenderAge",
       [record](ZorvColorHandle e, unsigned char *img, int w, int h, int s, std::vector<int> &out) {
         std::vector<int> face = record;
         out = {-1, -1};
         return ZorvColor_GetGenderAge(e, img, w, h, s, face.data(), out.data());
       }},
  };
}

TEST_F(RealStrides, PaddedRowsGiveTheTightResultAndKeepThePadding) {
  const int w = portrait.w, h = portrait.h;
  for (const Export &x : exports(record())) {
    SCOPED_TRACE(x.name);
    zorv::test::Bgra tight = photo(w * 4), padded = photo(w * 4 + 256);
    const zorv::test::Bgra before = padded;
    std::vector<int> tightOut, paddedOut;
    ASSERT_EQ(x.call(engine_, tight.data(), w, h, tight.stride, tightOut), 0);
    ASSERT_EQ(x.call(engine_, padded.data(), w, h, padded.stride, paddedOut), 0);
    EXPECT_EQ(paddedOut, tightOut);
    for (int y = 0; y < h; ++y) {
      ASSERT_TRUE(std::equal(tight.at(0, y), tight.at(0, y) + w * 4, padded.at(0, y))) << "row " << y;
      ASSERT_TRUE(std::equal(padded.at(w, y), padded.at(0, y) + padded.stride, before.at(w, y))) << "row " << y;
    }
  }
}

TEST_F(RealStrides, ShortRowsAreRefused) {
  const int w = portrait.w, h = portrait.h, shortStride = w * 4 - 4;
  for (const Export &x : exports(record())) {
    SCOPED_TRACE(x.name);
    // Exactly height rows of the short stride: a read of width * 4 bytes per
    // row would run past the buffer.
    std::vector<unsigned char> img(static_cast<size_t>(shortStride) * h);
    for (size_t i = 0; i < img.size(); ++i) img[i] = static_cast<unsigned char>(i * 31 + 7);
    const std::vector<unsigned char> before = img;
    std::vector<int> out;
    EXPECT_EQ(x.call(engine_, img.data(), w, h, shortStride, out), ERR_INVALID_PARAM);
    EXPECT_EQ(img, before);
  }
}

}  // namespace
