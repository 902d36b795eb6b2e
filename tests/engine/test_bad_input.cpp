// Every export of libZorvAI walked with bad input: null pointers, empty and
// negative sizes, short strides, sizes whose byte count overflows 32 bits and
// out-of-range strengths and modes. Each answers its status code and writes
// nothing around or inside the caller's buffers.
#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <vector>

#include "ZorvAI.h"
#include "ZorvBase.h"
#include "bad_input.h"

namespace {

using zorv::test::Canary;
using zorv::test::Codes;
using zorv::test::Geometry;
using zorv::test::kH;
using zorv::test::kStride;
using zorv::test::kW;
// Shortened so that the tables below can name the expected status in every slot without wrapping.
constexpr int kEIP = ERR_INVALID_PARAM;
// One expected status per kind of geometry fault, looked up as codes[g.fault], so the order of the
// slots must follow the fault values. The third slot is the short stride, the one kPlane sets to
// kNone.
constexpr Codes kAll{kEIP, kEIP, kEIP, kEIP};
// Grey planes have no stride to get wrong.
constexpr Codes kPlane{kEIP, kEIP, zorv::test::kNone, kEIP};

// Every coordinate is 0, so these points never trip the check for far landmarks. The tables are at
// namespace scope because the lambdas in rows() capture nothing and can still name them there.
const int kFace[202] = {};
const int kTemplate[218] = {};
const int kStrengths[3] = {50, 50, 50};

// An export whose buffer a is described by (w, h, stride); b is a second
// buffer of usable geometry (8 x 8 BGRA, or an 8 x 8 plane).
using Call = std::function<int(unsigned char *a, int w, int h, int stride, unsigned char *b)>;
// One export and one of its buffers under test. An export that takes two described buffers gets
// two rows, and the name says in brackets which of them receives the bad geometry.
struct Row {
  const char *name;
  Call call;
  // Indexed by Geometry::fault; kNone in a slot means the fault does not apply to this buffer and
  // the pair is skipped.
  Codes codes;
};

// Built once on the first call and returned by reference. A new export needs only a new row here:
// the test loop crosses it with every bad geometry.
const std::vector<Row> &rows() {
  static const std::vector<Row> all = {
      {"FaceBeautyWarp",
       [](auto a, int w, int h, int s, auto b) {
         // b stands in for the list of output points, so points written before the geometry is
         // refused show up as damage to b.
         return f_QJ_Makeup_FaceBeautyWarp(a, w, h, s, kFace, reinterpret_cast<int *>(b), 50);
       },
       kAll},
      {"FaceWarp",
       [](auto a, int w, int h, int s, auto b) {
         return f_QJ_Makeup_FaceWarp(a, w, h, s, kFace, kFace, 50, reinterpret_cast<int *>(b));
       },
       kAll},
      {"ReFace (image)",
       [](auto a, int w, int h, int s, auto b) {
         return f_QJ_Makeup_ReFace(a, w, h, s, b, kW, kH, kStride, kFace, kTemplate, 1, 50);
       },
       kAll},
      {"ReFace (template)",
       [](auto a, int w, int h, int s, auto b) {
         // The same export with the roles swapped: b is now the usable image and a the bad
         // template, which shows that the second geometry is checked as well as the first.
         return f_QJ_Makeup_ReFace(b, kW, kH, kStride, a, w, h, s, kFace, kTemplate, 1, 50);
       },
       kAll},
      {"ReFaceWithMap (image)",
       [](auto a, int w, int h, int s, auto b) {
         // b serves as both the layer and the map, which share one width, height and stride in the
         // argument list. Only the map pointer goes null in these rows; a null layer has its own
         // case in the point test.
         return f_QJ_Makeup_ReFaceWithMap(a, w, h, s, b, b, kW, kH, kStride, kFace, kTemplate, kStrengths);
       },
       kAll},
      {"ReFaceWithMap (map)",
       [](auto a, int w, int h, int s, auto b) {
         return f_QJ_Makeup_ReFaceWithMap(b, kW, kH, kStride, b, a, w, h, s, kFace, kTemplate, kStrengths);
       },
       kAll},
      {"Facelift",
       [](auto a, int w, int h, int s, auto b) {
         return f_QJ_Facelift(a, w, h, s, kFace, reinterpret_cast<int *>(b), 50);
       },
       kAll},
      {"SkinUnify (image)",
       [](auto a, int w, int h, int s, auto b) { return f_QJ_SkinUnify(a, w, h, s, kFace, b, kW, kH, 50); }, kAll},
      {"SkinUnify (mask)",
       [](auto a, int w, int h, int, auto b) { return f_QJ_SkinUnify(b, kW, kH, kStride, nullptr, a, w, h, 50); },
       kPlane},
      {"SkinUnifySRC (image)",
       [](auto a, int w, int h, int s, auto b) {
         return f_QJ_SkinUnifySRC(a, w, h, s, kFace, b, kW, kH, 1, 200, 150, 120, 50, 0);
       },
       kAll},
      {"SkinUnifySRC (mask)",
       [](auto a, int w, int h, int, auto b) {
         // The mask is described by width and height alone, so the lambda leaves its stride
         // parameter unnamed and the row uses kPlane.
         return f_QJ_SkinUnifySRC(b, kW, kH, kStride, kFace, a, w, h, 1, 200, 150, 120, 50, 0);
       },
       kPlane},
      {"SkinUnify_ (image)",
       [](auto a, int w, int h, int s, auto b) {
         return f_QJ_SkinUnify_(a, w, h, s, kFace, b, kW, kH, 0, 0, 0, 0, 50, 1);
       },
       kAll},
      {"SkinUnify_ (mask)",
       [](auto a, int w, int h, int, auto b) {
         return f_QJ_SkinUnify_(b, kW, kH, kStride, kFace, a, w, h, 0, 0, 0, 0, 50, 1);
       },
       kPlane},
      {"SkinLumUnify (image)",
       [](auto a, int w, int h, int s, auto b) {
         return f_QJ_SkinLumUnify(a, w, h, s, kFace, b, kW, kH, 0, 0, 0, 0, 50, 0);
       },
       kAll},
      {"SkinLumUnify (mask)",
       [](auto a, int w, int h, int, auto b) {
         return f_QJ_SkinLumUnify(b, kW, kH, kStride, kFace, a, w, h, 0, 0, 0, 0, 50, 0);
       },
       kPlane},
      {"SkinTexture", [](auto a, int w, int h, int s, auto b) { return f_QJ_SkinTexture(a, w, h, s, b, 1, 50, 50); },
       kAll},
      {"ColorTransfer (image)",
       [](auto a, int w, int h, int s, auto b) {
         return f_ColorTransfer(a, w, h, s, b, b, kW, kH, kStride, b, 50, 50);
       },
       kAll},
      {"ColorTransfer (reference)",
       [](auto a, int w, int h, int s, auto b) {
         // The two masks carry no geometry of their own, so b is enough for both. Null masks are
         // covered by the point test.
         return f_ColorTransfer(b, kW, kH, kStride, b, a, w, h, s, b, 50, 50);
       },
       kAll},
  };
  return all;
}

// Walks every row against every bad geometry and checks two things per pair: the exact status, and
// that neither buffer was touched.
TEST(BadInput, EngineExportsRefuseBadGeometryWithoutWriting) {
  for (const Row &r : rows())
    for (const Geometry &g : zorv::test::badGeometries()) {
      if (r.codes[g.fault] == zorv::test::kNone) continue;
      // Fresh buffers for each call, so damage done by one export is not reported again for the
      // next.
      Canary a, b;
      // The null fault replaces only the pointer; width, height and stride still come from the
      // geometry entry.
      const int got = r.call(g.fault == zorv::test::kNull ? nullptr : a.data(), g.width, g.height, g.stride, b.data());
      EXPECT_EQ(got, r.codes[g.fault]) << r.name << ": " << g.what;
      EXPECT_TRUE(a.intact() && b.intact()) << r.name << " wrote for " << g.what;
    }
}

// Unlike Row, the bad argument is fixed inside the call, and both buffers handed in are usable.
struct Case {
  const char *what;
  std::function<int(unsigned char *image, unsigned char *other)> call;
};

// Null point lists and far-away landmarks on usable images: ERR_INVALID_PARAM
// and nothing written.
TEST(BadInput, EnginePointArgumentsRefusedWithoutWriting) {
  // Static so that the lambdas below can read it without a capture.
  static int far[202] = {};
  // A single coordinate out of 202 is moved, to 33554432. Index 101 is 2 * 50 + 1, the y of point
  // 50 in x, y pairs, so a check of only the first points would miss it.
  far[101] = 1 << 25;
  // Each case spoils one argument and keeps the others usable, so a failure message names the
  // argument whose check is missing.
  const Case cases[] = {
      {"warp point null source",
       [](auto, auto b) { return f_QJ_Makeup_FaceWarpPoint(nullptr, reinterpret_cast<int *>(b), kFace); }},
      {"warp point null target", [](auto, auto) { return f_QJ_Makeup_FaceWarpPoint(kFace, nullptr, kFace); }},
      {"warp point null params",
       [](auto, auto b) { return f_QJ_Makeup_FaceWarpPoint(kFace, reinterpret_cast<int *>(b), nullptr); }},
      {"warp point far source",
       [](auto, auto b) { return f_QJ_Makeup_FaceWarpPoint(far, reinterpret_cast<int *>(b), kFace); }},
      {"beauty warp null face",
       [](auto a, auto b) {
         return f_QJ_Makeup_FaceBeautyWarp(a, kW, kH, kStride, nullptr, reinterpret_cast<int *>(b), 50);
       }},
      {"beauty warp null target",
       [](auto a, auto) { return f_QJ_Makeup_FaceBeautyWarp(a, kW, kH, kStride, kFace, nullptr, 50); }},
      {"warp far face",
       [](auto a, auto b) {
         return f_QJ_Makeup_FaceWarp(a, kW, kH, kStride, far, kFace, 50, reinterpret_cast<int *>(b));
       }},
      {"warp null target",
       [](auto a, auto b) {
         return f_QJ_Makeup_FaceWarp(a, kW, kH, kStride, kFace, nullptr, 50, reinterpret_cast<int *>(b));
       }},
      {"reface null template points",
       [](auto a, auto b) {
         return f_QJ_Makeup_ReFace(a, kW, kH, kStride, b, kW, kH, kStride, kFace, nullptr, 0, 50);
       }},
      {"reface far face",
       [](auto a, auto b) {
         return f_QJ_Makeup_ReFace(a, kW, kH, kStride, b, kW, kH, kStride, far, kTemplate, 0, 50);
       }},
      {"reface map null layer",
       [](auto a, auto b) {
         return f_QJ_Makeup_ReFaceWithMap(a, kW, kH, kStride, nullptr, b, kW, kH, kStride, kFace, kTemplate,
                                          kStrengths);
       }},
      {"reface map null strengths",
       [](auto a, auto b) {
         return f_QJ_Makeup_ReFaceWithMap(a, kW, kH, kStride, b, b, kW, kH, kStride, kFace, kTemplate, nullptr);
       }},
      {"lift null face",
       [](auto a, auto b) { return f_QJ_Facelift(a, kW, kH, kStride, nullptr, reinterpret_cast<int *>(b), 50); }},
      {"lift far face",
       [](auto a, auto b) { return f_QJ_Facelift(a, kW, kH, kStride, far, reinterpret_cast<int *>(b), 50); }},
      {"face rect null face", [](auto, auto b) { return GetFaceRect(nullptr, kW, kH, reinterpret_cast<int *>(b)); }},
      {"face rect null rect", [](auto, auto) { return GetFaceRect(kFace, kW, kH, nullptr); }},
      {"unify SRC null face",
       [](auto a, auto b) { return f_QJ_SkinUnifySRC(a, kW, kH, kStride, nullptr, b, kW, kH, 1, 1, 2, 3, 50, 0); }},
      {"texture null mask", [](auto a, auto) { return f_QJ_SkinTexture(a, kW, kH, kStride, nullptr, 0, 50, 50); }},
      {"transfer null mask",
       [](auto a, auto b) { return f_ColorTransfer(a, kW, kH, kStride, nullptr, b, kW, kH, kStride, b, 50, 50); }},
      {"transfer null reference mask",
       [](auto a, auto b) { return f_ColorTransfer(a, kW, kH, kStride, b, b, kW, kH, kStride, nullptr, 50, 50); }},
  };
  for (const Case &c : cases) {
    Canary a, b;
    EXPECT_EQ(c.call(a.data(), b.data()), kEIP) << c.what;
    EXPECT_TRUE(a.intact() && b.intact()) << c.what;
  }
}

// Strengths and modes far outside their ranges on a usable image: clamped
// (0) or refused; nothing outside the image changes.
TEST(BadInput, EngineExtremeParametersStayInsideTheImage) {
  // Shared by all the calls as template, mask, reference or output, and expected to stay unchanged
  // throughout. It must outlive the lambdas, which hold o by reference.
  Canary other;
  unsigned char *o = other.data();
  // Each of the three strengths is out of range in its own way: far above, far below, and just
  // below zero.
  const int hot[3] = {INT_MAX, INT_MIN, -1};
  const std::function<int(unsigned char *)> calls[] = {
      [&](auto a) {
        return f_QJ_Makeup_ReFace(a, kW, kH, kStride, o, kW, kH, kStride, kFace, kTemplate, INT_MAX, INT_MAX);
      },
      [&](auto a) { return f_QJ_Makeup_ReFace(a, kW, kH, kStride, o, kW, kH, kStride, kFace, kTemplate, -1, INT_MIN); },
      [&](auto a) {
        return f_QJ_Makeup_ReFaceWithMap(a, kW, kH, kStride, o, o, kW, kH, kStride, kFace, kTemplate, hot);
      },
      [&](auto a) {
        return f_QJ_Makeup_FaceBeautyWarp(a, kW, kH, kStride, kFace, reinterpret_cast<int *>(o), INT_MIN);
      },
      [&](auto a) { return f_QJ_Facelift(a, kW, kH, kStride, kFace, nullptr, INT_MAX); },
      [&](auto a) { return f_QJ_SkinUnify(a, kW, kH, kStride, kFace, o, 1, 1, INT_MAX); },
      [&](auto a) {
        // INT_MAX, INT_MIN and 999 take the places where the rows above pass 200, 150 and 120, so
        // arithmetic on them before clamping could overflow.
        return f_QJ_SkinUnifySRC(a, kW, kH, kStride, kFace, o, kW, kH, 1, INT_MAX, INT_MIN, 999, INT_MAX, INT_MIN);
      },
      [&](auto a) {
        return f_QJ_SkinUnify_(a, kW, kH, kStride, kFace, o, kW, kH, INT_MIN, -5, 300, 0, INT_MIN, INT_MAX);
      },
      [&](auto a) { return f_QJ_SkinLumUnify(a, kW, kH, kStride, kFace, o, kW, kH, 0, 0, 0, 0, INT_MAX, 0); },
      [&](auto a) { return f_QJ_SkinTexture(a, kW, kH, kStride, o, INT_MIN, INT_MAX, INT_MAX); },
      [&](auto a) { return f_QJ_SkinTexture(a, kW, kH, kStride, o, INT_MAX, INT_MIN, 100); },
      [&](auto a) { return f_ColorTransfer(a, kW, kH, kStride, o, o, kW, kH, kStride, o, INT_MAX, INT_MIN); },
  };
  for (size_t i = 0; i < std::size(calls); ++i) {
    // The helper supplies the image and returns a text that gtest prints on a mismatch. The exact
    // status is not pinned here, as it is in the two tests above.
    EXPECT_EQ(zorv::test::extremeCallFault(calls[i]), "") << "call " << i;
    // Checked after every call, not once at the end: since the buffer is shared, the first index
    // reported is the call that wrote to it.
    EXPECT_TRUE(other.intact()) << "call " << i;
  }
}

}  // namespace
