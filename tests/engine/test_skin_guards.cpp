// Argument rule shared by every face-lift, skin and colour-transfer entry:
// unusable arguments give ERR_INVALID_PARAM with nothing written, and rows
// are read and written by stride.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "ZorvAI.h"
#include "skin_test_util.h"

namespace {

using zorv::test::Bgra;

// One entry run on an image of w x h with the given stride; the face, mask,
// reference and their sizes are fixed per test.
struct Args {
  // Worked on in place: the entries write their result back into these pixels, so a test needs its
  // own copy to compare with.
  unsigned char *img;
  // stride is in bytes and must be at least w * 4; the tests pass larger values for padded rows.
  int w, h, stride;
  const int *face;
  const unsigned char *mask;
};
using Entry = std::function<int(const Args &)>;

// An entry point behind a common signature; arguments it has no use for are dropped by its lambda.
struct Named {
  const char *name;
  Entry run;
  // True where a null face must be refused; the other entries either accept null or take no face.
  bool needsFace;
};

std::vector<Named> entries() {
  // Static, so the captureless ColorTransfer lambda can name it and it outlives the returned
  // vector. Its stride of 40 bytes leaves 4 bytes of padding after 9 pixels.
  static Bgra ref = zorv::test::patterned(9, 7, 9 * 4 + 4, 3);
  static const std::vector<uint8_t> refMask = zorv::test::patternedMask(9, 7);
  return {
      {"Facelift", [](const Args &a) { return f_QJ_Facelift(a.img, a.w, a.h, a.stride, a.face, nullptr, 100); }, true},
      {"SkinUnify",
       [](const Args &a) { return f_QJ_SkinUnify(a.img, a.w, a.h, a.stride, a.face, a.mask, a.w, a.h, 90); }, false},
      {"SkinUnifySRC",
       [](const Args &a) {
         return f_QJ_SkinUnifySRC(a.img, a.w, a.h, a.stride, a.face, a.mask, a.w, a.h, 0, 0, 0, 0, 90, 1);
       },
       true},
      {"SkinUnify_",
       [](const Args &a) {
         return f_QJ_SkinUnify_(a.img, a.w, a.h, a.stride, a.face, a.mask, a.w, a.h, 1, 250, 20, 300, 90, 0);
       },
       true},
      {"SkinLumUnify",
       [](const Args &a) {
         return f_QJ_SkinLumUnify(a.img, a.w, a.h, a.stride, a.face, a.mask, a.w, a.h, 0, 0, 0, 0, 90, 0);
       },
       true},
      {"SkinTexture", [](const Args &a) { return f_QJ_SkinTexture(a.img, a.w, a.h, a.stride, a.mask, 1, 40, 90); },
       false},
      {"ColorTransfer",
       [](const Args &a) {
         return f_ColorTransfer(a.img, a.w, a.h, a.stride, a.mask, ref.data(), 9, 7, ref.stride, refMask.data(), 80,
                                60);
       },
       false},
  };
}

TEST(SkinGuards, BadArgumentsAreRefusedAndNothingIsWritten) {
  const int w = 40, h = 30;
  const std::vector<int> face = zorv::test::smallFace(-5, -40);
  std::vector<int> farFace = face;
  // Coordinates are stored as x, y pairs, so index 40 is the x of point 20, which lies on the face
  // contour.
  farFace[40] = 1 << 25;  // beyond any image coordinate
  const auto mask = zorv::test::patternedMask(w, h);
  for (const Named &e : entries()) {
    // One image serves all bad calls of an entry, so a write by any of them shows in the single
    // comparison at the end.
    Bgra img = zorv::test::patterned(w, h);
    const Bgra before = img;
    std::vector<Args> bad = {{nullptr, w, h, w * 4, face.data(), mask.data()},
                             {img.data(), 1, h, w * 4, face.data(), mask.data()},
                             {img.data(), w, 1, w * 4, face.data(), mask.data()},
                             {img.data(), w, h, w * 4 - 1, face.data(), mask.data()},
                             {img.data(), w, h, -w * 4, face.data(), mask.data()}};
    if (e.needsFace) {
      bad.push_back({img.data(), w, h, w * 4, nullptr, mask.data()});
      bad.push_back({img.data(), w, h, w * 4, farFace.data(), mask.data()});
    }
    // Facelift ignores the mask, so a null one would leave its arguments valid and the call would
    // go ahead.
    if (std::string(e.name) != "Facelift") bad.push_back({img.data(), w, h, w * 4, face.data(), nullptr});
    // Case 0 to 4 are the shared ones. With a required face, 5 is the null face, 6 the far point
    // and 7 the null mask; otherwise 5 is the null mask.
    for (size_t k = 0; k < bad.size(); ++k) EXPECT_EQ(e.run(bad[k]), ERR_INVALID_PARAM) << e.name << " case " << k;
    EXPECT_EQ(img.px, before.px) << e.name;
  }
}

// A padded stride gives the same pixels as a tight one and never touches the
// padding; the 2 x 2 minimum runs clean.
TEST(SkinGuards, StrideIsHonouredEverywhere) {
  const int w = 48, h = 40, pad = 20;
  const std::vector<int> face = zorv::test::smallFace(-8, -45);  // across the top-left corner
  const auto mask = zorv::test::patternedMask(w, h);
  for (const Named &e : entries()) {
    // Rows take 192 bytes in tight and 212 in wide, whose padding keeps the 0xAB fill unless an
    // entry writes there.
    Bgra tight = zorv::test::patterned(w, h), wide(w, h, w * 4 + pad, 0xAB);
    for (int y = 0; y < h; ++y) std::memcpy(wide.at(0, y), tight.at(0, y), static_cast<size_t>(w) * 4);
    ASSERT_EQ(e.run({tight.data(), w, h, tight.stride, face.data(), mask.data()}), 0) << e.name;
    ASSERT_EQ(e.run({wide.data(), w, h, wide.stride, face.data(), mask.data()}), 0) << e.name;
    // Without this check, an entry that did nothing would pass both comparisons below.
    bool changed = false;
    for (int y = 0; y < h; ++y) {
      ASSERT_EQ(0, std::memcmp(wide.at(0, y), tight.at(0, y), static_cast<size_t>(w) * 4)) << e.name << " row " << y;
      for (int k = 0; k < pad; ++k) ASSERT_EQ(wide.at(w, y)[k], 0xAB) << e.name;
      // The starting pattern is generated again because tight was overwritten in place.
      changed |= std::memcmp(tight.at(0, y), zorv::test::patterned(w, h).at(0, y), static_cast<size_t>(w) * 4) != 0;
    }
    EXPECT_TRUE(changed) << e.name;

    // The face still has its position for the larger image, so landmarks outside the picture must
    // be accepted; only the return value is checked.
    Bgra tiny = zorv::test::patterned(2, 2);
    const auto tinyMask = zorv::test::plane(2, 2, 200);
    EXPECT_EQ(e.run({tiny.data(), 2, 2, tiny.stride, face.data(), tinyMask.data()}), 0) << e.name;
  }
}

}  // namespace
