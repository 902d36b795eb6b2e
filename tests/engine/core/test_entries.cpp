// Makeup, face shape, eye height, gender/age and super-resolution over the
// scripted factory: which faces they work on, the values they hand on, the
// hair-mask and model failures, and refused input.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <climits>
#include <string>
#include <vector>

#include "ZorvBase.h"
#include "effects/eyes.h"
#include "scripted_engine_test.h"
#include "scripted_factory.h"

namespace {

using Record = et::FaceRecord;

// The neutral face at a third of its size, moved by (dx, dy).
Record faceAt(int dx, int dy) { return et::faceRecordAt(1.0 / 3, dx, dy); }

// Two faces side by side on a 480 x 400 textured photo (tight rows: the
// scripted networks read width * 4 bytes a row), with bright blue everywhere.
constexpr int kW = 480, kH = 400;
// The content depends on the coordinates alone, so the tests call this again whenever they need
// the untouched original. Green lies between 90 and 150 and red between 120 and 169, so a warp
// that moves pixels changes their values.
zorv::test::Bgra portrait() {
  zorv::test::Bgra img(kW, kH);
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x)
      img.set(x, y, 250, static_cast<uint8_t>(90 + (x * 3 + y * 5) % 61), static_cast<uint8_t>(120 + (x ^ y) % 50));
  return img;
}
// The two faces are 240 pixels apart, half the photo's width, which keeps their landmark boxes
// separate.
const Record kLeft = faceAt(-40, 0), kRight = faceAt(200, 0);

// The bounding box of a record's landmarks grown by margin.
struct Box {
  // Both corners belong to the box; the loops and comparisons below use <= accordingly.
  int x0, y0, x1, y1;
};
// Reads the 101 landmarks, stored as x, y pairs in ints 0 to 201 of a record. The result is not
// clipped to the photo, so a grown box may have negative corners.
Box boxOf(const Record &r, int margin) {
  // Starts inside out, so the first landmark replaces all four limits.
  Box b{INT_MAX, INT_MAX, INT_MIN, INT_MIN};
  for (int k = 0; k < 101; ++k) {
    b.x0 = std::min(b.x0, r[2 * k]), b.x1 = std::max(b.x1, r[2 * k]);
    b.y0 = std::min(b.y0, r[2 * k + 1]), b.y1 = std::max(b.y1, r[2 * k + 1]);
  }
  return {b.x0 - margin, b.y0 - margin, b.x1 + margin, b.y1 + margin};
}

// Pixels that differ inside and outside a box.
struct Changes {
  int inside = 0, outside = 0;
};
// Counts pixels, not bytes: a pixel with any of its four bytes changed counts once. Both images
// must have the same size, as a's size drives the loops.
Changes changes(const zorv::test::Bgra &a, const zorv::test::Bgra &b, const Box &box) {
  Changes c;
  for (int y = 0; y < a.h; ++y)
    for (int x = 0; x < a.w; ++x)
      if (!std::equal(a.at(x, y), a.at(x, y) + 4, b.at(x, y)))
        ++((x >= box.x0 && x <= box.x1 && y >= box.y0 && y <= box.y1) ? c.inside : c.outside);
  return c;
}

// A person mask of the photo's size: 255 inside the box, 0 elsewhere.
std::vector<unsigned char> personMask(const Box &box) {
  // One byte per pixel, so the mask's stride is kW and not kW * 4.
  std::vector<unsigned char> m(static_cast<size_t>(kW) * kH, 0);
  // The box is clipped to the photo first, because a box with a margin may reach past the edge and
  // would write outside the vector.
  for (int y = std::max(box.y0, 0); y <= std::min(box.y1, kH - 1); ++y)
    for (int x = std::max(box.x0, 0); x <= std::min(box.x1, kW - 1); ++x) m[static_cast<size_t>(y) * kW + x] = 255;
  return m;
}

class Entries : public et::ScriptedEngineTest {};

// The other makeup items stay zero, so changes in the photo can be put down to the lips item.
ZorvMakeupParams lipColour() {
  ZorvMakeupParams p{};
  p.lips = MakeupLipsItem{{220, 20, 60}, 90, 1, 0};
  return p;
}

TEST_F(Entries, MakeupPaintsEveryFaceWithOneHairMask) {
  scripted_factory::script().faces = {kLeft, kRight};
  // The scripted network answers the same value for each pixel, here 0, so the hair mask cannot
  // hold back any paint.
  scripted_factory::script().networks[AIModelIndex_HairSegment] = scripted_factory::Network::Constant;
  scripted_factory::script().constantValue = 0;  // no hair anywhere
  zorv::test::Bgra img = portrait();
  EXPECT_EQ(engine->f_AIEffect_MakeupFromBuffer(img.data(), kW, kH, kW * 4, nullptr, 0, 0, 0, lipColour()), 0);
  // Two faces but one call: the hair mask is made once for the photo and shared, not made again
  // for each face.
  EXPECT_EQ(countCalls("KW_AIFactoryAPI_HairSegment"), 1);
  // The margin of 4 leaves room for paint that runs slightly past the outermost landmarks.
  const Changes left = changes(img, portrait(), boxOf(kLeft, 4)), right = changes(img, portrait(), boxOf(kRight, 4));
  EXPECT_GT(left.inside, 100);
  EXPECT_GT(right.inside, 100);
  // left.outside counts changes anywhere but in the left box. If it equals the count in the right
  // box, nothing else in the photo has changed.
  EXPECT_EQ(right.inside, left.outside);  // every change lies in one of the two faces
}

TEST_F(Entries, MakeupWithAFailedHairModelUsesNoHairAndReportsIt) {
  // The photo is bright blue everywhere: read as a hair mask it would bring
  // back the unpainted lips.
  scripted_factory::script().faces = {kLeft};
  scripted_factory::script().enabled[AIModelIndex_HairSegment] = 0;
  zorv::test::Bgra img = portrait();
  testing::internal::CaptureStdout();
  // The call reports the error and still paints, so a caller must not take a nonzero status to
  // mean that the photo is unchanged.
  EXPECT_EQ(engine->f_AIEffect_MakeupFromBuffer(img.data(), kW, kH, kW * 4, nullptr, 0, 0, 0, lipColour()),
            ERR_NOT_INITIALIZED);
  testing::internal::GetCapturedStdout();
  const Changes c = changes(img, portrait(), boxOf(kLeft, 4));
  EXPECT_GT(c.inside, 100);
  EXPECT_EQ(c.outside, 0);
}

TEST_F(Entries, MakeupWithAPersonMaskPaintsOnlyTheFacesInside) {
  scripted_factory::script().faces = {kLeft, kRight};
  scripted_factory::script().networks[AIModelIndex_HairSegment] = scripted_factory::Network::Constant;
  scripted_factory::script().constantValue = 0;
  // The margin of 10 makes the mask larger than the box of 4 used for the check, so the mask's
  // edge does not cut the area being measured.
  const std::vector<unsigned char> mask = personMask(boxOf(kRight, 10));
  zorv::test::Bgra img = portrait();
  // The parameter is a non-const pointer, hence the cast on a mask the test itself keeps const.
  EXPECT_EQ(engine->f_AIEffect_MakeupFromBuffer(img.data(), kW, kH, kW * 4, const_cast<unsigned char *>(mask.data()),
                                                kW, kH, kW, lipColour()),
            0);
  const Changes c = changes(img, portrait(), boxOf(kRight, 4));
  EXPECT_GT(c.inside, 100);
  EXPECT_EQ(c.outside, 0);

  // A mask holding no face changes nothing.
  const std::vector<unsigned char> empty(static_cast<size_t>(kW) * kH, 0);
  img = portrait();
  engine->f_AIEffect_MakeupFromBuffer(img.data(), kW, kH, kW * 4, const_cast<unsigned char *>(empty.data()), kW, kH, kW,
                                      lipColour());
  EXPECT_EQ(img.px, portrait().px);
}

TEST_F(Entries, FaceShapeValuesWithoutAMask) {
  ZorvFaceWarpParams in{};
  // Gives each value a different number, so one that ends up at the wrong index is noticed.
  for (int k = 0; k < 23; ++k) in.p[k] = 10 + k;
  // These are the indices that change without a mask. 12 and 13 are doubled, -7 to -14 and 30 to
  // 60; 16 drops to four fifths, 25 to 20; 1 becomes 0. INT_MAX at 17 tests the upper limit of the
  // doubling.
  in.p[1] = 40, in.p[13] = 30, in.p[16] = 25, in.p[12] = -7, in.p[17] = INT_MAX;
  const ZorvFaceWarpParams out = ZorvAI::faceWarpParamsFor(in, false);
  for (int k = 0; k < 23; ++k) {
    SCOPED_TRACE(k);
    switch (k) {
      case 1:
        EXPECT_EQ(out.p[k], 0);
        break;
      case 12:
        EXPECT_EQ(out.p[k], -14);
        break;
      case 13:
        EXPECT_EQ(out.p[k], 60);
        break;
      case 16:
        EXPECT_EQ(out.p[k], 20);
        break;
      case 17:
        EXPECT_EQ(out.p[k], INT_MAX);
        break;  // saturates instead of overflowing
      default:
        EXPECT_EQ(out.p[k], in.p[k]);
    }
  }
  const ZorvFaceWarpParams masked = ZorvAI::faceWarpParamsFor(in, true);
  // With a mask all 23 values pass through as they came, including the ones adjusted above.
  EXPECT_TRUE(std::equal(masked.p, masked.p + 23, in.p));
}

TEST_F(Entries, EyeHeightWarpsTheChosenEyesAtFourFifths) {
  const Record face = faceAt(-40, 0);
  // Four landmarks per eye as x, y pairs: int 78 is 2 * 39, so quadA holds landmarks 39, 42, 45
  // and 48, and quadB holds 51, 54, 57 and 60.
  const int quadA[8] = {face[78], face[79], face[84], face[85], face[90], face[91], face[96], face[97]};
  const int quadB[8] = {face[102], face[103], face[108], face[109], face[114], face[115], face[120], face[121]};
  auto radius = [&] {
    auto d = [&](int a, int b) {
      const float dx = float(face[2 * a] - face[2 * b]), dy = float(face[2 * a + 1] - face[2 * b + 1]);
      return std::sqrt(dx * dx + dy * dy);
    };
    // The larger of the two eye spans sets one radius for both eyes. The cast binds before the
    // division, so the span is cut to an int and then halved as an int: 41.7 becomes 41 and then
    // 20.
    return static_cast<int>(std::max(d(39, 45), d(51, 57))) / 2;
  }();
  // f_EyeHeight takes a non-const pointer, so it gets a copy; the quads above were read from the
  // untouched record.
  Record pts = face;
  struct Case {
    int which;
    bool a, b;
  };
  // Both 3 and 0 choose the two eyes together, while 1 and 2 choose a single one.
  for (const Case c : {Case{1, true, false}, Case{2, false, true}, Case{3, true, true}, Case{0, true, true}}) {
    SCOPED_TRACE(c.which);
    zorv::test::Bgra img = portrait(), expected = portrait();
    // A strength of 40 passed to f_EyeHeight arrives at the warp as 40 * 4 / 5 = 32. The eyes are
    // warped one after the other on the same picture, quadA first.
    if (c.a) zorvai::FaceEyeWarp(expected.data(), kW, kH, kW * 4, quadA, nullptr, radius, 32);
    if (c.b) zorvai::FaceEyeWarp(expected.data(), kW, kH, kW * 4, quadB, nullptr, radius, 32);
    EXPECT_EQ(engine->f_EyeHeight(img.data(), kW, kH, kW * 4, pts.data(), 40, c.which), 0);
    EXPECT_EQ(img.px, expected.px);
    // Without this check the comparison above would also pass if neither side had changed
    // anything.
    EXPECT_NE(img.px, portrait().px);
  }
  zorv::test::Bgra img = portrait();
  EXPECT_EQ(engine->f_EyeHeight(img.data(), kW, kH, kW * 4, pts.data(), 0, 3), 0);
  EXPECT_EQ(img.px, portrait().px);
}

TEST_F(Entries, FaceShapeWithAPersonMaskWarpsOnlyThatFace) {
  scripted_factory::script().faces = {kLeft, kRight};
  ZorvFaceWarpParams params{};
  params.p[0] = 100;
  params.p[3] = 100;
  params.p[1] = 60;  // eye height
  // The grown box leaves the face some room inside the mask. The right face lies outside it and
  // must come out untouched.
  const std::vector<unsigned char> mask = personMask(boxOf(kLeft, 25));

  zorv::test::Bgra masked = portrait();
  EXPECT_EQ(engine->f_AIEffect_FaceWarp(masked.data(), kW, kH, kW * 4, const_cast<unsigned char *>(mask.data()), kW, kH,
                                        kW, params),
            0);
  EXPECT_GT(changes(masked, portrait(), boxOf(kLeft, 0)).inside, 100);
  EXPECT_EQ(changes(masked, portrait(), boxOf(kRight, 0)).inside, 0);

  zorv::test::Bgra both = portrait();
  EXPECT_EQ(engine->f_AIEffect_FaceWarp(both.data(), kW, kH, kW * 4, nullptr, 0, 0, 0, params), 0);
  // The boxes are grown by 40 here, so pixels moved just outside the landmarks count as well; the
  // masked checks above use the bare boxes.
  EXPECT_GT(changes(both, portrait(), boxOf(kRight, 40)).inside, 100);
  EXPECT_GT(changes(both, portrait(), boxOf(kLeft, 40)).inside, 100);
}

TEST_F(Entries, MakeupAndFaceShapeRefuseUnusableInput) {
  zorv::test::Bgra img = portrait();
  const unsigned char mask[4] = {255, 255, 255, 255};
  struct MaskCase {
    int w, h, stride;
  };
  // In turn: no width, no height, a stride of 1 below the width of 2, and a negative width. The
  // last shows that a check for zero alone is not enough.
  for (const MaskCase m : {MaskCase{0, 2, 2}, MaskCase{2, 0, 2}, MaskCase{2, 2, 1}, MaskCase{-1, 2, 2}}) {
    SCOPED_TRACE(testing::Message() << m.w << "x" << m.h << "/" << m.stride);
    EXPECT_EQ(engine->f_AIEffect_MakeupFromBuffer(img.data(), kW, kH, kW * 4, const_cast<unsigned char *>(mask), m.w,
                                                  m.h, m.stride, lipColour()),
              ERR_INVALID_PARAM);
    EXPECT_EQ(engine->f_AIEffect_FaceWarp(img.data(), kW, kH, kW * 4, const_cast<unsigned char *>(mask), m.w, m.h,
                                          m.stride, ZorvFaceWarpParams{}),
              ERR_INVALID_PARAM);
  }
  testing::internal::CaptureStdout();
  EXPECT_EQ(engine->f_AIEffect_MakeupFromBuffer(nullptr, kW, kH, kW * 4, nullptr, 0, 0, 0, lipColour()),
            ERR_INVALID_PARAM);
  // Two negative sizes multiply to +9, so a check on the pixel count alone would let them through;
  // each side has to be checked by itself.
  EXPECT_EQ(engine->f_AIEffect_FaceWarp(img.data(), -3, -3, kW * 4, nullptr, 0, 0, 0, ZorvFaceWarpParams{}),
            ERR_INVALID_PARAM);
  // The captured text must be exactly these two lines, so a further message from either call would
  // fail the test as well.
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "ZorvAI:The image path is null!\nimage load error !\n");
  EXPECT_EQ(img.px, portrait().px);
  // Bad input is refused before any network runs, face detection included.
  EXPECT_TRUE(scripted_factory::calls().empty());
}

TEST_F(Entries, GenderAgeSamplesTheFaceIntoA128Patch) {
  scripted_factory::script().gender = 0;
  scripted_factory::script().age = 41;
  zorv::test::Bgra img = portrait();
  Record face = kLeft;
  int result[2] = {-1, -1};
  EXPECT_EQ(engine->f_AIEffect_GetGenderAge(img.data(), kW, kH, kW * 4, face.data(), result), 0);
  EXPECT_EQ(result[0], 0);
  EXPECT_EQ(result[1], 41);
  ASSERT_EQ(scripted_factory::calls().size(), 1u);
  // The network never sees the photo itself but a 128 x 128 patch with tight rows, 128 * 4 = 512
  // bytes, whatever the size of the photo or the face.
  EXPECT_EQ(scripted_factory::calls()[0], (scripted_factory::Call{"KW_AIFactoryAPI_GetGenderAge", 128, 128, 512}));
}

TEST_F(Entries, GenderAgeChecksItsArguments) {
  et::ResourceFolder noModels(false);
  et::Engine idle = et::startEngine(noModels.path());
  // Starting the idle engine was logged as a factory call. Clearing it lets the last check prove
  // that none of the refused calls below reached the factory.
  scripted_factory::calls().clear();
  zorv::test::Bgra img = portrait();
  Record face = kLeft;
  int result[2] = {-1, -1};
  testing::internal::CaptureStdout();
  EXPECT_EQ(idle->f_AIEffect_GetGenderAge(img.data(), kW, kH, kW * 4, face.data(), result), ERR_NOT_INITIALIZED);
  EXPECT_EQ(engine->f_AIEffect_GetGenderAge(nullptr, kW, kH, kW * 4, face.data(), result), ERR_INVALID_PARAM);
  EXPECT_EQ(engine->f_AIEffect_GetGenderAge(img.data(), kW, kH, kW * 4, nullptr, result), ERR_INVALID_PARAM);
  EXPECT_EQ(engine->f_AIEffect_GetGenderAge(img.data(), kW, kH, kW * 4, face.data(), nullptr), ERR_INVALID_PARAM);
  EXPECT_EQ(engine->f_AIEffect_GetGenderAge(img.data(), 0, kH, kW * 4, face.data(), result), ERR_INVALID_PARAM);
  // One byte less than a full row, 1919 instead of 1920, is the largest stride that must be
  // refused.
  EXPECT_EQ(engine->f_AIEffect_GetGenderAge(img.data(), kW, kH, kW * 4 - 1, face.data(), result), ERR_INVALID_PARAM);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(result[0], -1);
  EXPECT_EQ(result[1], -1);
  EXPECT_TRUE(scripted_factory::calls().empty());
}

// A small textured source for super-resolution.
zorv::test::Bgra srSource() {
  // The largest values are 8 * 29 = 232, 6 * 37 = 222 and 14 * 15 = 210, so no channel wraps
  // around. Alpha is a constant 77, which makes a changed alpha easy to spot.
  zorv::test::Bgra img(9, 7);
  for (int y = 0; y < img.h; ++y)
    for (int x = 0; x < img.w; ++x)
      img.set(x, y, static_cast<uint8_t>(x * 29), static_cast<uint8_t>(y * 37), static_cast<uint8_t>((x + y) * 15), 77);
  return img;
}

TEST_F(Entries, SuperResolutionOverlaysHighPassDetailAtWeight102) {
  zorv::test::Bgra src = srSource();
  // Exactly four times 9 x 7, so the enlarged picture is compared without a further resampling
  // step.
  zorv::test::Bgra dst(36, 28);
  EXPECT_EQ(engine->f_AIEffect_SR(src.data(), 9, 7, 36, dst.data(), 36, 28, 144), 0);
  ASSERT_EQ(scripted_factory::calls().size(), 1u);
  EXPECT_EQ(scripted_factory::calls()[0].function, "KW_AIFactoryAPI_SR");
  // The identity network leaves the nearest enlargement; the detail is the
  // high-pass of the bicubic enlargement, overlaid at 102 / 128.
  zorv::test::Bgra detail(36, 28);
  // Rebuilds the detail layer with the engine's own base functions in the order needed: enlarge
  // first, then high-pass the result in place.
  f_QJ_ImgBase_ResampleSSE(src.data(), 9, 7, 36, detail.data(), 36, 28, 144);
  f_QJ_ImgBase_HighPass_FourChannel_Expfilter(detail.data(), 36, 28, 144, 3.0f);
  for (int y = 0; y < 28; ++y)
    for (int x = 0; x < 36; ++x)
      for (int c = 0; c < 4; ++c) {
        // Integer division maps each 4 x 4 block of the result to one source pixel: x from 4 to 7
        // reads source column 1.
        const int d = src.at(x / 4, y / 4)[c];
        // The weights are 26 and 102, which add up to 128. With d = 100 and an overlay value of
        // 150 this is (2600 + 15300) >> 7 = 139. Alpha skips the mix and keeps the source value.
        const int expected =
            c == 3 ? d
                   : std::clamp((d * 26 + 102 * f_QJ_ImgBase_PS_ModeSuperposition(d, detail.at(x, y)[c])) >> 7, 0, 255);
        ASSERT_EQ(dst.at(x, y)[c], expected) << x << "," << y << " channel " << c;
      }
}

TEST_F(Entries, SuperResolutionToOtherSizesResamplesTheFourTimesResult) {
  zorv::test::Bgra src = srSource();
  zorv::test::Bgra four(36, 28), expected(27, 21), dst(27, 21);
  // The strength of 80 has to match what f_AIEffect_SR uses itself; 80 of 100 on the scale of 128
  // is 102, the weight in the test above.
  ASSERT_EQ(engine->f_AIEffect_SuperResolutionX4(src.data(), 9, 7, 36, four.data(), 36, 28, 144, 80), 0);
  f_QJ_ImgBase_ResampleSSE(four.data(), 36, 28, 144, expected.data(), 27, 21, 108);
  // Drops the call made for the expected picture, so the count below belongs to f_AIEffect_SR
  // alone.
  scripted_factory::calls().clear();
  EXPECT_EQ(engine->f_AIEffect_SR(src.data(), 9, 7, 36, dst.data(), 27, 21, 108), 0);
  EXPECT_EQ(countCalls("KW_AIFactoryAPI_SR"), 1);
  EXPECT_EQ(dst.px, expected.px);
}

TEST_F(Entries, SuperResolutionLeavesTheDestinationWhenTheModelFailsAndRefusesHugeInput) {
  zorv::test::Bgra src = srSource();
  zorv::test::Bgra dst(36, 28);
  const std::vector<uint8_t> before = dst.px;
  scripted_factory::script().enabled[AIModelIndex_SR] = 0;
  testing::internal::CaptureStdout();
  EXPECT_EQ(engine->f_AIEffect_SR(src.data(), 9, 7, 36, dst.data(), 36, 28, 144), ERR_NOT_INITIALIZED);
  // 27 x 21 takes the way through a four-times intermediate. A failed model must stop it before
  // the resampling, or the destination would get an unfinished picture.
  EXPECT_EQ(engine->f_AIEffect_SR(src.data(), 9, 7, 36, dst.data(), 27, 21, 108), ERR_NOT_INITIALIZED);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(dst.px, before);

  // 3600 x 3600 input: its x4 intermediate would exceed the pixel limit. The
  // sizes are refused before any pixel is read.
  scripted_factory::calls().clear();
  // The four-times picture would be 14400 x 14400, over 207 million pixels. The buffer behind src
  // holds just 9 x 7 pixels, so reading it with these sizes would run past its end.
  EXPECT_EQ(engine->f_AIEffect_SR(src.data(), 3600, 3600, 3600 * 4, dst.data(), 36, 28, 144), ERR_INVALID_PARAM);
  // The destination needs 36 * 4 = 144 bytes a row; with 100 the rows would overlap.
  EXPECT_EQ(engine->f_AIEffect_SR(src.data(), 9, 7, 36, dst.data(), 36, 28, 100), ERR_INVALID_PARAM);
  testing::internal::CaptureStdout();
  EXPECT_EQ(engine->f_AIEffect_SR(nullptr, 9, 7, 36, dst.data(), 36, 28, 144), ERR_INVALID_PARAM);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "The input Buffer is NONE! please check it!\n");
  EXPECT_TRUE(scripted_factory::calls().empty());
  EXPECT_EQ(dst.px, before);
}

}  // namespace
