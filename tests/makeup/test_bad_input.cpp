// Every export of libZorvMakeup walked with bad input: null pointers, empty and
// negative sizes, short strides, sizes whose byte count overflows 32 bits and
// out-of-range strengths and modes. Each answers its status code (or its
// documented result) and writes nothing around or inside the caller's buffers.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <functional>
#include <vector>

#include "ZorvBase.h"
#include "ZorvMakeup.h"
#include "bad_input.h"

namespace {

using zorv::test::Canary;
using zorv::test::Codes;
using zorv::test::Geometry;
using zorv::test::kH;
using zorv::test::kStride;
using zorv::test::kW;
constexpr int kEIP = ERR_INVALID_PARAM;
// Expected statuses, indexed by the fault of a geometry; the first entry is for a null pointer and
// the second for an empty image. This set is for exports that refuse every kind of fault.
constexpr Codes kAll{kEIP, kEIP, kEIP, kEIP};

const int kFacePts[8] = {1, 1, 6, 1, 3, 6, 1, 5};
const int kMatPts[8] = {0, 0, 7, 0, 3, 7, 0, 7};
const int kColor[3] = {200, 40, 60};
const int kIris[10] = {3, 1, 6, 3, 3, 6, 1, 3, 3, 3};
// All zeros: enough for calls that must be refused or that do nothing, and a degenerate face for
// the extreme lip call.
const int kFace[205] = {};
const int kBrow[20] = {1, 3, 2, 2, 3, 2, 4, 2, 5, 2, 6, 3, 5, 3, 4, 3, 3, 3, 2, 3};
// The first 20 values equal kBrow; the remaining 16 are zero.
const int kMatKeys[36] = {1, 3, 2, 2, 3, 2, 4, 2, 5, 2, 6, 3, 5, 3, 4, 3, 3, 3, 2, 3};
// Anchor sets are x, y pairs, so 8 ints make the 4 anchors passed as the count. From A to B each
// corner moves by one pixel, for example (0, 0) to (1, 0).
const int kAnchorsA[8] = {0, 0, 7, 0, 0, 7, 7, 7};
const int kAnchorsB[8] = {1, 0, 7, 1, 0, 6, 6, 7};

// An export whose image (a) is described by (w, h, stride); b is a second
// buffer (material, mask, copy or destination) of usable geometry.
using Call = std::function<int(unsigned char *a, int w, int h, int stride, unsigned char *b)>;
// One table row. The call must hand a, w, h and stride to the argument under test and use b for
// the others, so that a refusal can be traced to that one argument.
struct Row {
  const char *name;
  Call call;
  Codes codes;
};

// The four overlay exports share one signature, so a single pointer type fits them all. Strength
// is 80 because an out-of-range strength can answer 0 without drawing, which would hide whether
// the geometry was refused.
int overlay(decltype(&f_QJ_Makeup_EyeLash) f, unsigned char *img, int w, int h, int s, unsigned char *mat, int mw,
            int mh, int ms) {
  return f(img, w, h, s, kFacePts, mat, mw, mh, ms, kMatPts, 2, kColor, false, 80);
}

// The table is built on the first call and handed out by reference, so the std::function objects
// are not copied by the loop in the test.
const std::vector<Row> &rows() {
  static const std::vector<Row> all = {
      {"EyeLash",
       [](auto a, int w, int h, int s, auto b) { return overlay(f_QJ_Makeup_EyeLash, a, w, h, s, b, kW, kH, kStride); },
       kAll},
      {"EyeLine",
       [](auto a, int w, int h, int s, auto b) { return overlay(f_QJ_Makeup_EyeLine, a, w, h, s, b, kW, kH, kStride); },
       kAll},
      {"Blush",
       [](auto a, int w, int h, int s, auto b) { return overlay(f_QJ_Makeup_Blush, a, w, h, s, b, kW, kH, kStride); },
       kAll},
      {"EyeShadow",
       [](auto a, int w, int h, int s, auto b) {
         return overlay(f_QJ_Makeup_EyeShadow, a, w, h, s, b, kW, kH, kStride);
       },
       kAll},
      {"EyeLash (material)",
       [](auto a, int w, int h, int s, auto b) { return overlay(f_QJ_Makeup_EyeLash, b, kW, kH, kStride, a, w, h, s); },
       kAll},
      {"EyeShadow (material)",
       [](auto a, int w, int h, int s, auto b) {
         // Image and material trade places here: b is the usable image and a, with the faulty
         // geometry, is the material. The other rows marked (material) do the same.
         return overlay(f_QJ_Makeup_EyeShadow, b, kW, kH, kStride, a, w, h, s);
       },
       kAll},
      {"EyeLid",
       [](auto a, int w, int h, int s, auto b) {
         return f_QJ_Makeup_EyeLid(a, w, h, s, kFacePts, b, kW, kH, kStride, kMatPts, 0, 80);
       },
       kAll},
      {"EyeLid (material)",
       [](auto a, int w, int h, int s, auto b) {
         return f_QJ_Makeup_EyeLid(b, kW, kH, kStride, kFacePts, a, w, h, s, kMatPts, 0, 80);
       },
       kAll},
      {"BeautyIris",
       [](auto a, int w, int h, int s, auto b) {
         return f_QJ_Makeup_BeautyIris(a, w, h, s, kIris, b, kW, kH, kStride, 0, 2, 3, kColor, 0, 80);
       },
       kAll},
      {"BeautyIris (material)",
       [](auto a, int w, int h, int s, auto b) {
         return f_QJ_Makeup_BeautyIris(b, kW, kH, kStride, kIris, a, w, h, s, 0, 2, 3, kColor, 0, 80);
       },
       kAll},
      // Tight rows: no stride to get wrong; an empty image is documented as "nothing to do".
      {"HairRecovery (image)",
       [](auto a, int w, int h, int s, auto b) {
         // This image has no stride argument, so a geometry whose only fault is its stride would
         // be a valid call that may write. Such geometries are skipped by returning kNone; those
         // with a different width still go through.
         return s == kStride || w != kW ? f_QJ_Makeup_HairRecovery(a, b, w, h, 0, b, kW, kH, kStride)
                                        : zorv::test::kNone;
       },
       Codes{kEIP, 0, zorv::test::kNone, kEIP}},
      {"HairRecovery (unpainted)",
       [](auto a, int, int, int, auto b) {
         // The unpainted copy shares width and height with the image, so a null pointer is the one
         // fault it can have by itself. The other geometries return kNone without calling
         // anything, and their codes are kNone too.
         return a == nullptr ? f_QJ_Makeup_HairRecovery(b, nullptr, kW, kH, 0, b, kW, kH, kStride) : zorv::test::kNone;
       },
       Codes{kEIP, zorv::test::kNone, zorv::test::kNone, zorv::test::kNone}},
      // A null mask is documented as "nothing to do".
      {"HairRecovery (mask)",
       [](auto a, int w, int h, int s, auto b) { return f_QJ_Makeup_HairRecovery(b, b, kW, kH, 0, a, w, h, s); },
       Codes{0, kEIP, kEIP, kEIP}},
      {"ColorLips",
       [](auto a, int w, int h, int s, auto) {
         return f_QJ_Makeup_ColorLips(a, w, h, s, kFace, kColor, kColor, 80, 50);
       },
       kAll},
      {"TMLSImagewarpping (source)",
       [](auto a, int w, int h, int s, auto b) {
         return f_TMLSImagewarpping(a, w, h, s, b, kW, kH, kStride, kAnchorsA, kAnchorsB, 4, 1.0, 0, 2);
       },
       kAll},
      // An empty destination is documented as "nothing to do".
      {"TMLSImagewarpping (destination)",
       [](auto a, int w, int h, int s, auto b) {
         // The destination is now the faulty buffer, and b serves as the source. An empty
         // destination answers 0, whereas the row above expects a refusal for an empty source.
         return f_TMLSImagewarpping(b, kW, kH, kStride, a, w, h, s, kAnchorsA, kAnchorsB, 4, 1.0, 0, 2);
       },
       Codes{kEIP, 0, kEIP, kEIP}},
      {"EyeBrow (image)",
       [](auto a, int w, int h, int s, auto b) {
         // This export takes each geometry as a {width, height, stride} array, so the faulty
         // values are packed before the call.
         const int info[3] = {w, h, s}, mat[3] = {kW, kH, kStride};
         return f_QJ_Makeup_EyeBrow(a, info, b, mat, kBrow, kMatKeys, kAnchorsA, kAnchorsB, 4, 100, kColor, true);
       },
       kAll},
      {"EyeBrow (material)",
       [](auto a, int w, int h, int s, auto b) {
         const int info[3] = {kW, kH, kStride}, mat[3] = {w, h, s};
         return f_QJ_Makeup_EyeBrow(b, info, a, mat, kBrow, kMatKeys, kAnchorsA, kAnchorsB, 4, 100, kColor, true);
       },
       kAll},
      {"MakeupFromBuffer (image)",
       [](auto a, int w, int h, int s, auto b) {
         return f_QJ_MakeupFromBuffer(a, w, h, s, kFace, b, ZorvMakeupParams{});
       },
       kAll},
      {"MakeupFromBuffer (mask)",
       [](auto a, int, int, int, auto b) {
         // The mask comes without a geometry of its own, so only the null case makes a call, as
         // with the unpainted copy above.
         return a == nullptr ? f_QJ_MakeupFromBuffer(b, kW, kH, kStride, kFace, nullptr, ZorvMakeupParams{})
                             : zorv::test::kNone;
       },
       Codes{kEIP, zorv::test::kNone, zorv::test::kNone, zorv::test::kNone}},
  };
  return all;
}

TEST(BadInput, MakeupExportsRefuseBadGeometryWithoutWriting) {
  for (const Row &r : rows())
    for (const Geometry &g : zorv::test::badGeometries()) {
      // New buffers for every geometry, so a stray write is reported for the call that made it and
      // cannot spoil the next check.
      Canary a, b;
      // A null fault is expressed through the pointer alone; b is always a usable buffer.
      const int got = r.call(g.fault == zorv::test::kNull ? nullptr : a.data(), g.width, g.height, g.stride, b.data());
      // kNone means no status is expected for this fault. The buffers are still checked below.
      if (r.codes[g.fault] != zorv::test::kNone) {
        EXPECT_EQ(got, r.codes[g.fault]) << r.name << ": " << g.what;
      }
      EXPECT_TRUE(a.intact() && b.intact()) << r.name << " wrote for " << g.what;
    }
}

// Unlike Row, both buffers are usable and the fault is in another argument, so one status is
// enough. Code 0 here means the call succeeded without changing anything.
struct Case {
  const char *what;
  std::function<int(unsigned char *image, unsigned char *other)> call;
  int code;
};

// Null point lists and colours, bad anchor sets and out-of-range parameters
// on usable images: the documented status and nothing written.
TEST(BadInput, MakeupParametersRefusedWithoutWriting) {
  // The first x is 33554432, far outside the image, while the other coordinates are small. A
  // single far value must be enough for a refusal.
  const int far[8] = {1 << 25, 0, 7, 0, 0, 7, 0, 0};
  const Case cases[] = {
      {"overlay null face points",
       [](auto a, auto b) {
         return f_QJ_Makeup_Blush(a, kW, kH, kStride, nullptr, b, kW, kH, kStride, kMatPts, 0, kColor, false, 50);
       },
       kEIP},
      {"overlay null material points",
       [](auto a, auto b) {
         return f_QJ_Makeup_EyeLine(a, kW, kH, kStride, kFacePts, b, kW, kH, kStride, nullptr, 0, kColor, false, 50);
       },
       kEIP},
      {"overlay null colour",
       [](auto a, auto b) {
         return f_QJ_Makeup_EyeLash(a, kW, kH, kStride, kFacePts, b, kW, kH, kStride, kMatPts, 0, nullptr, false, 50);
       },
       kEIP},
      {"overlay far point",
       [&](auto a, auto b) {
         return f_QJ_Makeup_EyeShadow(a, kW, kH, kStride, far, b, kW, kH, kStride, kMatPts, 0, kColor, true, 50);
       },
       kEIP},
      {"overlay strength INT_MIN",
       [](auto a, auto b) {
         // A strength below the range is not an error: the answer is 0 and the image stays as it
         // was. INT_MIN is the hardest such value, since it cannot be negated in an int.
         return f_QJ_Makeup_Blush(a, kW, kH, kStride, kFacePts, b, kW, kH, kStride, kMatPts, 3, kColor, false, INT_MIN);
       },
       0},
      {"eyelid null points",
       [](auto a, auto b) {
         return f_QJ_Makeup_EyeLid(a, kW, kH, kStride, nullptr, b, kW, kH, kStride, kMatPts, 0, 50);
       },
       kEIP},
      {"iris null points",
       [](auto a, auto b) {
         return f_QJ_Makeup_BeautyIris(a, kW, kH, kStride, nullptr, b, kW, kH, kStride, 0, 0, 3, kColor, 0, 50);
       },
       kEIP},
      {"iris null colour",
       [](auto a, auto b) {
         return f_QJ_Makeup_BeautyIris(a, kW, kH, kStride, kIris, b, kW, kH, kStride, 0, 0, 3, nullptr, 0, 50);
       },
       kEIP},
      {"lips null face",
       [](auto a, auto) { return f_QJ_Makeup_ColorLips(a, kW, kH, kStride, nullptr, kColor, kColor, 50, 50); }, kEIP},
      {"lips null colour",
       [](auto a, auto) { return f_QJ_Makeup_ColorLips(a, kW, kH, kStride, kFace, kColor, nullptr, 50, 50); }, kEIP},
      {"lips strength -1",
       [](auto a, auto) { return f_QJ_Makeup_ColorLips(a, kW, kH, kStride, kFace, kColor, kColor, -1, 50); }, 0},
      {"mls negative n",
       [](auto a, auto b) {
         // b is the source and a the destination in these warp cases. The anchor arrays are valid,
         // so the negative count is the only fault.
         return f_TMLSImagewarpping(b, kW, kH, kStride, a, kW, kH, kStride, kAnchorsA, kAnchorsB, -1, 1.0, 0, 2);
       },
       kEIP},
      {"mls null points",
       [](auto a, auto b) {
         return f_TMLSImagewarpping(b, kW, kH, kStride, a, kW, kH, kStride, nullptr, kAnchorsB, 4, 1.0, 0, 2);
       },
       kEIP},
      {"mls alpha NaN",
       [](auto a, auto b) {
         // NaN makes every ordered comparison false, so a range test that only looks for too small
         // or too large values would let it pass.
         return f_TMLSImagewarpping(b, kW, kH, kStride, a, kW, kH, kStride, kAnchorsA, kAnchorsB, 4, NAN, 0, 2);
       },
       kEIP},
      {"brow null info",
       [](auto a, auto b) {
         const int mat[3] = {kW, kH, kStride};
         return f_QJ_Makeup_EyeBrow(a, nullptr, b, mat, kBrow, kMatKeys, kAnchorsA, kAnchorsB, 4, 100, kColor, true);
       },
       kEIP},
      {"brow null outline",
       [](auto a, auto b) {
         // One array describes both image and material, because the two test buffers have the same
         // geometry.
         const int info[3] = {kW, kH, kStride};
         return f_QJ_Makeup_EyeBrow(a, info, b, info, nullptr, kMatKeys, kAnchorsA, kAnchorsB, 4, 100, kColor, true);
       },
       kEIP},
      {"brow null colour",
       [](auto a, auto b) {
         const int info[3] = {kW, kH, kStride};
         return f_QJ_Makeup_EyeBrow(a, info, b, info, kBrow, kMatKeys, kAnchorsA, kAnchorsB, 4, 100, nullptr, true);
       },
       kEIP},
      {"brow two anchors",
       [](auto a, auto b) {
         // The arrays still hold four anchors; only the count says two. The same arrays with a
         // count of 4 are accepted in the strength case further down.
         const int info[3] = {kW, kH, kStride};
         return f_QJ_Makeup_EyeBrow(a, info, b, info, kBrow, kMatKeys, kAnchorsA, kAnchorsB, 2, 100, kColor, true);
       },
       kEIP},
      {"brow 65 anchors",
       [](auto a, auto b) {
         const int info[3] = {kW, kH, kStride};
         // 65 anchors need 130 ints. The arrays really have that size, so the refusal must come
         // from the count and not from missing data.
         std::vector<int> many(130);
         // Spreads the anchors so that they do not share a line: the first two are (0, 8) and (3,
         // 11), but the seventh is (18, 13). The set is therefore not refused for being collinear.
         for (int i = 0; i < 130; ++i) many[static_cast<size_t>(i)] = i * 7 % 13 + i;
         return f_QJ_Makeup_EyeBrow(a, info, b, info, kBrow, kMatKeys, many.data(), many.data(), 65, 100, kColor, true);
       },
       kEIP},
      {"brow negative anchors",
       [](auto a, auto b) {
         // INT_MIN goes further than a plain -1: doubling it to get the number of coordinates
         // would overflow an int.
         const int info[3] = {kW, kH, kStride};
         return f_QJ_Makeup_EyeBrow(a, info, b, info, kBrow, kMatKeys, kAnchorsA, kAnchorsB, INT_MIN, 100, kColor,
                                    true);
       },
       kEIP},
      {"brow strength INT_MIN",
       [](auto a, auto b) {
         const int info[3] = {kW, kH, kStride};
         return f_QJ_Makeup_EyeBrow(a, info, b, info, kBrow, kMatKeys, kAnchorsA, kAnchorsB, 4, INT_MIN, kColor, true);
       },
       0},
      {"entry null face",
       [](auto a, auto b) { return f_QJ_MakeupFromBuffer(a, kW, kH, kStride, nullptr, b, ZorvMakeupParams{}); }, kEIP},
  };
  for (const Case &c : cases) {
    // Each case gets fresh buffers, so the intact check below speaks for this call alone.
    Canary a, b;
    EXPECT_EQ(c.call(a.data(), b.data()), c.code) << c.what;
    EXPECT_TRUE(a.intact() && b.intact()) << c.what;
  }
}

// Strengths, modes and sizes far outside their ranges on a usable image:
// the call completes (0) or refuses; nothing outside the image changes.
TEST(BadInput, MakeupExtremeParametersStayInsideTheImage) {
  // One material serves all the calls. They receive it as const, and it is checked after each of
  // them, so a write to it is tied to one call.
  Canary material;
  const unsigned char *m = material.data();
  // Each entry takes just the image to work on; the extreme values are fixed inside the lambda.
  const std::function<int(unsigned char *)> calls[] = {
      [&](auto a) {
        return f_QJ_Makeup_Blush(a, kW, kH, kStride, kFacePts, m, kW, kH, kStride, kMatPts, INT_MAX, kColor, false,
                                 INT_MAX);
      },
      [&](auto a) {
        return f_QJ_Makeup_EyeShadow(a, kW, kH, kStride, kFacePts, m, kW, kH, kStride, kMatPts, INT_MIN, kColor, true,
                                     100);
      },
      [&](auto a) {
        return f_QJ_Makeup_EyeLid(a, kW, kH, kStride, kFacePts, m, kW, kH, kStride, kMatPts, INT_MIN, INT_MAX);
      },
      [&](auto a) {
        return f_QJ_Makeup_BeautyIris(a, kW, kH, kStride, kIris, m, kW, kH, kStride, 0, INT_MAX, INT_MAX, kColor,
                                      INT_MIN, INT_MAX);
      },
      [&](auto a) {
        return f_QJ_Makeup_BeautyIris(a, kW, kH, kStride, kIris, m, kW, kH, kStride, 0, -1, INT_MIN, kColor, 1, 100);
      },
      [&](auto a) {
        // Colour components far outside 0..255 in both directions, used for both lip colours,
        // together with extreme strengths.
        const int hot[3] = {INT_MAX, INT_MIN, 999};
        return f_QJ_Makeup_ColorLips(a, kW, kH, kStride, kFace, hot, hot, INT_MAX, INT_MIN);
      },
      [&](auto a) {
        // 1e30 is finite, so unlike NaN it is not covered by the refusal case above; powers taken
        // with it can still overflow or vanish.
        return f_TMLSImagewarpping(m, kW, kH, kStride, a, kW, kH, kStride, kAnchorsA, kAnchorsB, 4, 1e30, 1, INT_MIN);
      },
      [&](auto a) {
        return f_TMLSImagewarpping(m, kW, kH, kStride, a, kW, kH, kStride, kAnchorsA, kAnchorsB, 4, -3.0, 0, INT_MAX);
      },
      [&](auto a) {
        const int info[3] = {kW, kH, kStride};
        return f_QJ_Makeup_EyeBrow(a, info, m, info, kBrow, kMatKeys, kAnchorsA, kAnchorsB, 4, INT_MAX, kColor, false);
      },
      [&](auto a) { return f_QJ_Makeup_HairRecovery(a, m, kW, kH, INT_MIN, m, 1, 1, 4); },
  };
  for (size_t i = 0; i < std::size(calls); ++i) {
    // An empty string means that no fault was found; otherwise the text says what went wrong and
    // becomes part of the failure message.
    EXPECT_EQ(zorv::test::extremeCallFault(calls[i]), "") << "call " << i;
    EXPECT_TRUE(material.intact()) << "call " << i;
  }
}

// The spline class: point sets that cannot be solved, bad image geometry and
// bad counts are refused and leave the caller's buffers as they were.
TEST(BadInput, SplineRefusesWithoutWriting) {
  // The four corners of a square, each moved by one pixel in b. They are distinct and not on one
  // line, so this spline can be solved and a refusal must come from the other arguments.
  const std::vector<Point_2i> a = {{0, 0}, {7, 0}, {0, 7}, {7, 7}}, b = {{1, 0}, {7, 1}, {0, 6}, {6, 7}};
  // Three points on the line y = x. They leave the affine part of a thin-plate spline
  // undetermined, so the system has no unique solution.
  const std::vector<Point_2i> line = {{0, 0}, {1, 1}, {2, 2}};
  // Both objects are constructed without a check; for the unsolvable one the refusal is expected
  // from the later WarpImage and getPointValue calls.
  CThinPlateSpline spline(a, b), flat(line, line);
  for (const Geometry &g : zorv::test::badGeometries()) {
    Canary src, dst;
    // The faulty stride is given to both images, while the null fault affects the source only. The
    // null destination has its own call after the loop.
    const int got = spline.WarpImage(g.fault == zorv::test::kNull ? nullptr : src.data(), g.width, g.height, g.stride,
                                     dst.data(), g.stride, 0.01f, TPS_FORWARD);
    EXPECT_EQ(got, kEIP) << g.what;
    EXPECT_TRUE(src.intact() && dst.intact()) << g.what;
  }
  Canary src, dst, pts;
  EXPECT_EQ(spline.WarpImage(src.data(), kW, kH, kStride, nullptr, kStride, 0.01f, TPS_BACK), kEIP);
  EXPECT_EQ(flat.WarpImage(src.data(), kW, kH, kStride, dst.data(), kStride, 0.01f, TPS_FORWARD), kEIP);
  // Two points, (1, 1) and (2, 2), matching the count 2 in the calls below. Each call then spoils
  // one argument, and the pts canary shows that no result was stored.
  const int size[2] = {kW, kH}, in[4] = {1, 1, 2, 2};
  EXPECT_EQ(spline.getPointValue(nullptr, in, pts.ints(), 2), kEIP);
  EXPECT_EQ(spline.getPointValue(size, nullptr, pts.ints(), 2), kEIP);
  EXPECT_EQ(spline.getPointValue(size, in, nullptr, 2), kEIP);
  EXPECT_EQ(spline.getPointValue(size, in, pts.ints(), -1), kEIP);
  EXPECT_EQ(flat.getPointValue(size, in, pts.ints(), 2), kEIP);
  float m[4] = {1, 2, 3, 4}, inv[4] = {};
  EXPECT_EQ(spline.MatInvert(m, inv, 2, 3), kEIP);
  EXPECT_TRUE(src.intact() && dst.intact() && pts.intact());
  // Read as a 2x2 matrix, {1, 2, 3, 4} has an inverse that starts with -2, so the remaining 0
  // shows that no result was stored.
  EXPECT_EQ(inv[0], 0.0f);
}

TEST(BadInput, SplineCanvasAndMapsRefuseWithoutWriting) {
  const std::vector<Point_2i> a = {{0, 0}, {7, 0}, {0, 7}, {7, 7}}, b = {{1, 0}, {7, 1}, {0, 6}, {6, 7}};
  // Two of the three points coincide. Only two distinct positions are left, too few to fix the
  // affine part.
  const std::vector<Point_2i> twins = {{0, 0}, {0, 0}, {5, 5}};
  CThinPlateSpline spline(a, b);
  Canary coeffs, canvas, src, dst;
  // Unsolvable sets: ERR_INVALID_PARAM and zeroed coefficients (documented).
  std::vector<float> w(12, 7.0f);
  // The buffer holds 2 * 3 + 6 = 12 floats for three points. It starts at 7, so the zeros checked
  // next prove that the refusal cleared all of it instead of leaving it alone.
  EXPECT_EQ(spline.ComputeSplineCoeffs(twins, twins, 0.01f, w.data(), TPS_FORWARD), ERR_INVALID_PARAM);
  for (float v : w) EXPECT_EQ(v, 0.0f);
  const int size[2] = {kW, kH};
  EXPECT_EQ(spline._CalcImageWH(nullptr, canvas.ints(), 0.01f), ERR_INVALID_PARAM);
  EXPECT_EQ(spline._CalcImageWH(size, nullptr, 0.01f), ERR_INVALID_PARAM);
  const int huge[2] = {INT_MAX, INT_MAX};
  int wh[2] = {-1, -1};
  // The output starts at -1 and must come back as 0, so a caller that ignores the status does not
  // pick up an old size. With a null input size, in contrast, the canvas buffer has to stay
  // untouched.
  EXPECT_EQ(spline._CalcImageWH(huge, wh, 0.01f), ERR_INVALID_PARAM);
  EXPECT_TRUE(wh[0] == 0 && wh[1] == 0);
  // Bad image descriptions: nothing written.
  std::vector<float> back(2 * 4 + 6);
  // Valid coefficients for the calls in the loop, so that the geometry is their only fault; four
  // points need 2 * 4 + 6 = 14 floats. ASSERT stops the test if they cannot be computed.
  ASSERT_EQ(spline.ComputeSplineCoeffs(a, b, 0.01f, back.data(), TPS_BACK), 0);
  for (const Geometry &g : zorv::test::badGeometries()) {
    const int info[3] = {g.width, g.height, g.stride}, good[3] = {kW, kH, kStride};
    // The fault is placed on the source side first and on the destination side in the next call.
    // No status is read from either, so the untouched buffers are the only evidence.
    spline._WarpImage(g.fault == zorv::test::kNull ? nullptr : src.data(), info, dst.data(), good, back.data());
    spline._WarpImage(src.data(), good, g.fault == zorv::test::kNull ? nullptr : dst.data(), info, back.data());
    EXPECT_TRUE(src.intact() && dst.intact()) << g.what;
  }
  // Both descriptions are null while the pixel buffers are real.
  spline._WarpImage(src.data(), nullptr, dst.data(), nullptr, back.data());
  // The source and both maps are null but the sizes are good, so the call has to stop because of
  // the pointers.
  spline.ReMapInt(nullptr, kW, kH, kStride, dst.data(), kW, kH, kStride, nullptr, nullptr);
  EXPECT_TRUE(src.intact() && dst.intact() && coeffs.intact() && canvas.intact());
}

}  // namespace
