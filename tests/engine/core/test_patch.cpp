// Face patches: sampling the photo into a patch (mode 0), the five write-back
// blends, the layer merge and the two alpha helpers, on small hand-made images.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <random>

#include "ZorvBase.h"
#include "patch.h"
#include "test_util.h"
#include "zorv_ai.h"

namespace {

using Matrix = std::array<float, 6>;
Matrix shift(float dx, float dy) { return {1, 0, dx, 0, 1, dy}; }
Matrix constantPoint(float x, float y) { return {0, 0, x, 0, 0, y}; }

int LL(int o, int s) { return f_QJ_ImgBase_PS_ModeLinearLight(o, s); }
int SL(int o, int s) { return f_QJ_ImgBase_PS_ModeSmoothLight(o, s); }

class Patch : public ::testing::Test {
 protected:
  std::unique_ptr<ZorvAI> engine = std::make_unique<ZorvAI>();

  // Samples image into a 1 x 1 patch at the photo position (x, y).
  std::array<uint8_t, 4> sampleAt(zorv::test::Bgra &image, float x, float y) {
    zorv::test::Bgra patch(1, 1);
    Matrix toImage = constantPoint(x, y), toPatch{};
    engine->f_GetNetData(image.data(), image.w, image.h, image.stride, patch.data(), 1, 1, 4, toPatch.data(),
                         toImage.data(), 0);
    return {patch.px[0], patch.px[1], patch.px[2], patch.px[3]};
  }
};

TEST_F(Patch, SamplingIsElevenBitBilinear) {
  zorv::test::Bgra image(4, 4, 20);
  image.fill(9, 9, 9);
  image.set(1, 1, 0, 10, 255);
  image.set(2, 1, 100, 20, 0);
  image.set(1, 2, 200, 30, 255);
  image.set(2, 2, 40, 40, 0);
  // fx = 1024, fy = 512: ((tl * 1024 + tr * 1024) * 1536 + (bl * 1024 + br * 1024) * 512) >> 22
  EXPECT_EQ(sampleAt(image, 1.5f, 1.25f), (std::array<uint8_t, 4>{67, 20, 127, 255}));
}

TEST_F(Patch, SamplingOutsideTheBilinearRangeCopiesTheClampedPixel) {
  zorv::test::Bgra image(6, 12);
  for (int y = 0; y < 12; ++y)
    for (int x = 0; x < 6; ++x) image.set(x, y, static_cast<uint8_t>(x), static_cast<uint8_t>(y), 200, 17);
  struct Case {
    float x, y;
    int expectX, expectY;
  };
  // clang-format off
  const Case cases[] = {
      {-3.5f, 10.2f, 0, 10},   // left of the photo
      {4.5f, 5.0f, 4, 5},      // width - 1.5 > width - 2: nearest, truncated
      {4.0f, 3.0f, 4, 3},      // width - 2 itself: bilinear with no weight on the right
      {2.0f, 11.0f, 2, 11},    // last row
      {100.0f, -100.0f, 5, 0}, // far outside
      {-1e30f, 1e30f, 0, 11},  // beyond int range
  };
  // clang-format on
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << ", " << c.y);
    EXPECT_EQ(sampleAt(image, c.x, c.y),
              (std::array<uint8_t, 4>{static_cast<uint8_t>(c.expectX), static_cast<uint8_t>(c.expectY), 200, 255}));
  }
}

// A 12 x 12 photo of one colour under an 8 x 8 patch of another, one to one.
struct WriteBack {
  zorv::test::Bgra photo{12, 12, 52};
  zorv::test::Bgra patch{8, 8};
  static constexpr uint8_t o[3] = {40, 128, 220};
  static constexpr uint8_t s[3] = {200, 60, 128};
  explicit WriteBack(int alpha) {
    photo.fill(o[0], o[1], o[2], 77);
    patch.fill(s[0], s[1], s[2], static_cast<uint8_t>(alpha));
  }
  void run(ZorvAI &engine, int mode, Matrix toPatch = shift(0, 0), Matrix toImage = shift(0, 0)) {
    engine.f_GetNetData(photo.data(), 12, 12, photo.stride, patch.data(), 8, 8, 32, toPatch.data(), toImage.data(),
                        mode);
  }
};

TEST_F(Patch, WriteBackBlends) {
  struct Case {
    const char *name;
    int mode, alpha;
    std::function<int(int o, int s)> expected;
  };
  const Case cases[] = {
      {"mode 1, alpha 255: the patch", 1, 255, [](int, int s) { return s; }},
      {"mode 1, alpha 0: unchanged", 1, 0, [](int o, int) { return o; }},
      {"mode 4, alpha 200: w = 100", 4, 200, [](int o, int s) { return (s * 100 + o * 28) >> 7; }},
      {"mode 2, alpha 255: smooth light", 2, 255, [](int o, int s) { return SL(o, s); }},
      {"mode 3, alpha 128: w = 64", 3, 128, [](int o, int s) { return (LL(o, s) * 64 + o * 64) >> 7; }},
      {"mode 5, alpha 255: smooth light exactly", 5, 255, [](int o, int s) { return SL(o, s); }},
      {"mode 5, alpha 100", 5, 100, [](int o, int s) { return (o * 155 + SL(o, s) * 100) / 255; }},
      {"mode 5, alpha 0: unchanged", 5, 0, [](int o, int) { return o; }},
      {"mode 6: unchanged", 6, 255, [](int o, int) { return o; }},
      {"mode -1: unchanged", -1, 255, [](int o, int) { return o; }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    WriteBack wb(c.alpha);
    wb.run(*engine, c.mode);
    for (int y = 0; y < 12; ++y) {
      for (int x = 0; x < 12; ++x) {
        const bool inside = x <= 6 && y <= 6;  // patch positions up to width - 2
        const uint8_t *p = wb.photo.at(x, y);
        for (int ch = 0; ch < 3; ++ch)
          ASSERT_EQ(p[ch], inside ? c.expected(WriteBack::o[ch], WriteBack::s[ch]) : WriteBack::o[ch])
              << x << "," << y << " channel " << ch;
        ASSERT_EQ(p[3], 77);
      }
    }
  }
}

TEST_F(Patch, PatchOffThePhotoWritesNothing) {
  for (const float d : {100.0f, -100.0f}) {
    WriteBack wb(255);
    const std::vector<uint8_t> before = wb.photo.px;
    wb.run(*engine, 1, shift(-d, -d), shift(d, d));
    EXPECT_EQ(wb.photo.px, before);
  }
}

// A patch over the bottom right corner reaches the photo's last row and column.
TEST_F(Patch, WriteBackReachesTheLastRowAndColumn) {
  WriteBack wb(255);
  wb.run(*engine, 1, shift(-8, -8), shift(8, 8));  // patch (0..6) covers photo (8..14): 8..11 inside
  for (int y = 0; y < 12; ++y)
    for (int x = 0; x < 12; ++x)
      EXPECT_EQ(wb.photo.at(x, y)[0], x >= 8 && y >= 8 ? WriteBack::s[0] : WriteBack::o[0]) << x << "," << y;
}

TEST_F(Patch, LayerMergeIsSmoothLightTwice) {
  WriteBack wb(0);  // alpha plays no part
  engine->f_MergeFaceLayerData(wb.photo.data(), 12, 12, wb.photo.stride, wb.patch.data(), 8, 8, 32, shift(0, 0).data(),
                               shift(0, 0).data());
  for (int ch = 0; ch < 3; ++ch) {
    const int o = WriteBack::o[ch], s = WriteBack::s[ch];
    EXPECT_EQ(wb.photo.at(3, 6)[ch], SL(SL(o, s), s));
    EXPECT_EQ(wb.photo.at(7, 3)[ch], o);
  }
  EXPECT_EQ(wb.photo.at(3, 6)[3], 77);
}

// The straightforward write-back: every photo pixel, its patch position, the
// blend by its formula.
void wholeFrameWriteBack(zorv::test::Bgra &photo, const zorv::test::Bgra &patch, const Matrix &toPatch, int mode) {
  for (int y = 0; y < photo.h; ++y) {
    for (int x = 0; x < photo.w; ++x) {
      const float px = toPatch[0] * x + toPatch[1] * y + toPatch[2];
      const float py = toPatch[3] * x + toPatch[4] * y + toPatch[5];
      if (!(px >= 0 && px <= patch.w - 2 && py >= 0 && py <= patch.h - 2)) continue;
      const int x0 = static_cast<int>(px), y0 = static_cast<int>(py);
      const int fx = static_cast<int>((px - x0) * 2048.0f), fy = static_cast<int>((py - y0) * 2048.0f);
      auto sample = [&](int ch) {
        const uint8_t *t = patch.at(x0, y0), *b = patch.at(x0, y0 + 1);
        return std::min(
            255,
            ((t[ch] * (2048 - fx) + t[ch + 4] * fx) * (2048 - fy) + (b[ch] * (2048 - fx) + b[ch + 4] * fx) * fy) >> 22);
      };
      uint8_t *p = photo.at(x, y);
      int a = sample(3);
      if (a > 254) a = 255;
      if (mode != 0 && a < 1) continue;
      const int w = a * 128 / 255;
      for (int ch = 0; ch < 3; ++ch) {
        const int o = p[ch], s = sample(ch);
        int v;
        switch (mode) {
          case 0:
            v = SL(SL(o, s), s);
            break;  // the layer merge
          case 2:
            v = (SL(o, s) * w + o * (128 - w)) >> 7;
            break;
          case 3:
            v = (LL(o, s) * w + o * (128 - w)) >> 7;
            break;
          case 5:
            v = std::min(255, (o * (255 - a) + SL(o, s) * a) / 255);
            break;
          default:
            v = (s * w + o * (128 - w)) >> 7;
            break;
        }
        p[ch] = static_cast<uint8_t>(v);
      }
    }
  }
}

// The maps of a patch turned by angle, scaled and placed at (tx, ty).
struct Placement {
  Matrix toImage, toPatch;
  Placement(double angle, double scale, double tx, double ty) {
    const double c = std::cos(angle) * scale, s = std::sin(angle) * scale;
    toImage = {static_cast<float>(c), static_cast<float>(-s), static_cast<float>(tx),
               static_cast<float>(s), static_cast<float>(c),  static_cast<float>(ty)};
    const double det = c * c + s * s;
    toPatch = {static_cast<float>(c / det),  static_cast<float>(s / det), static_cast<float>(-(c * tx + s * ty) / det),
               static_cast<float>(-s / det), static_cast<float>(c / det), static_cast<float>((s * tx - c * ty) / det)};
  }
};

zorv::test::Bgra noise(int w, int h, unsigned seed) {
  std::mt19937 rng(seed);
  zorv::test::Bgra img(w, h);
  for (auto &v : img.px) v = static_cast<uint8_t>(rng());
  return img;
}

// A small photo, and one whose patch footprint is over half a megapixel (so
// that the write-back's rows are split over threads), with a rotated and
// scaled patch that runs over the photo's edge.
struct FootprintCase {
  int w, h, side;
  double angle, scale, tx, ty;
};
const FootprintCase kFootprintCases[] = {{160, 120, 64, 0.5, 1.3, 110.0, 20.0},
                                         {1000, 760, 256, -0.2, 3.1, 150.0, 40.0}};

// Visiting only the patch footprint (split over threads on the large photo,
// whose footprint is over half a megapixel) gives the same bytes as visiting
// the whole frame, for a rotated and scaled patch that runs over the photo's
// edge; mode 0 stands for the layer merge.
TEST_F(Patch, FootprintWriteBackMatchesWholeFrame) {
  for (const FootprintCase &k : kFootprintCases) {
    const zorv::test::Bgra photo = noise(k.w, k.h, 7);
    zorv::test::Bgra patch = noise(k.side, k.side, 8);
    // Alpha 0 outside a disc, as a skin prior gives: runs with nothing to blend.
    const int r = k.side / 2;
    for (int y = 0; y < k.side; ++y)
      for (int x = 0; x < k.side; ++x)
        if ((x - r) * (x - r) + (y - r) * (y - r) > r * r) patch.at(x, y)[3] = 0;
    const Placement at(k.angle, k.scale, k.tx, k.ty);
    for (int mode = 0; mode <= 5; ++mode) {
      SCOPED_TRACE(testing::Message() << k.w << " x " << k.h << ", mode " << mode);
      zorv::test::Bgra fast = photo, reference = photo;
      Matrix a = at.toPatch, b = at.toImage;
      if (mode == 0)
        engine->f_MergeFaceLayerData(fast.data(), k.w, k.h, fast.stride, const_cast<uint8_t *>(patch.data()), k.side,
                                     k.side, k.side * 4, a.data(), b.data());
      else
        engine->f_GetNetData(fast.data(), k.w, k.h, fast.stride, const_cast<uint8_t *>(patch.data()), k.side, k.side,
                             k.side * 4, a.data(), b.data(), mode);
      wholeFrameWriteBack(reference, patch, at.toPatch, mode);
      EXPECT_NE(fast.px, photo.px);
      EXPECT_EQ(fast.px, reference.px);
    }
  }
}

// The layer merge made a few pixels at a time (pieces of 1 to 8 pixels, as
// the mesh blend asks for them) gives the bytes of the whole-photo merge, on
// the small and the large photo.
TEST_F(Patch, LayerMergerMatchesTheWholePhotoMerge) {
  for (const FootprintCase &k : kFootprintCases) {
    SCOPED_TRACE(testing::Message() << k.w << " x " << k.h);
    const zorv::test::Bgra photo = noise(k.w, k.h, 31);
    const zorv::test::Bgra patch = noise(k.side, k.side, 32);
    const Placement at(k.angle, k.scale, k.tx, k.ty);
    Matrix a = at.toPatch, b = at.toImage;
    zorv::test::Bgra whole = photo, pieces = photo;
    engine->f_MergeFaceLayerData(whole.data(), k.w, k.h, whole.stride, const_cast<uint8_t *>(patch.data()), k.side,
                                 k.side, k.side * 4, a.data(), b.data());
    const zorvai::LayerMerger merger(*engine, k.w, k.h, patch.data(), k.side, k.side, k.side * 4, a.data(), b.data());
    uint8_t out[32];
    for (int y = 0; y < k.h; ++y)
      for (int x = 0, n = 1; x < k.w; x += n, n = n % 8 + 1) {
        const int len = std::min(n, k.w - x);
        zorvai::LayerMerger::Fill(&merger, y, x, len, photo.at(x, y), out);
        std::copy(out, out + 4 * len, pieces.at(x, y));
      }
    EXPECT_NE(whole.px, photo.px);
    EXPECT_EQ(pieces.px, whole.px);
  }
}

// The fused smooth-light then linear-light write gives the bytes of write-back
// modes 2 and 3 in turn, where the two patches' alpha runs differ (each has
// pixels with alpha 0 where the other has not), on a small photo and on one
// whose footprint is split over threads.
TEST_F(Patch, SoftThenLinearIsModesTwoAndThreeInTurn) {
  for (const FootprintCase &k : kFootprintCases) {
    SCOPED_TRACE(testing::Message() << k.w << " x " << k.h);
    const zorv::test::Bgra photo = noise(k.w, k.h, 21);
    zorv::test::Bgra soft = noise(k.side, k.side, 22), linear = noise(k.side, k.side, 23);
    const int r = k.side / 3;
    for (int y = 0; y < k.side; ++y)
      for (int x = 0; x < k.side; ++x) {
        if ((x - r) * (x - r) + (y - r) * (y - r) > r * r) soft.at(x, y)[3] = 0;
        if ((x - 2 * r) * (x - 2 * r) + (y - 2 * r) * (y - 2 * r) > r * r) linear.at(x, y)[3] = 0;
      }
    const Placement at(k.angle, k.scale, k.tx, k.ty);
    Matrix a = at.toPatch, b = at.toImage;
    zorv::test::Bgra fused = photo, inTurn = photo;
    engine->f_WriteSoftThenLinear(fused.data(), k.w, k.h, fused.stride, soft.data(), linear.data(), k.side, k.side,
                                  k.side * 4, a.data(), b.data());
    engine->f_GetNetData(inTurn.data(), k.w, k.h, inTurn.stride, soft.data(), k.side, k.side, k.side * 4, a.data(),
                         b.data(), 2);
    engine->f_GetNetData(inTurn.data(), k.w, k.h, inTurn.stride, linear.data(), k.side, k.side, k.side * 4, a.data(),
                         b.data(), 3);
    EXPECT_NE(fused.px, photo.px);
    EXPECT_EQ(fused.px, inTurn.px);

    // With a keep mask every pixel is then mixed back with the photo:
    // (v k + o (128 - k)) >> 7, k = keep[mask], here min(3 m / 5, 128).
    std::vector<uint8_t> mask(static_cast<size_t>(k.w) * k.h);
    // Every third row keeps nothing (mask 0), as outside the skin.
    for (size_t i = 0; i < mask.size(); ++i)
      mask[i] = (i / static_cast<size_t>(k.w)) % 3 == 0 ? 0 : static_cast<uint8_t>(i * 37 + i / 7);
    int32_t keep[256];
    for (int m = 0; m < 256; ++m) keep[m] = std::min(3 * m / 5, 128);
    zorv::test::Bgra kept = photo, expected = inTurn;
    zorvai::WriteSoftThenLinearKept(*engine, kept.data(), k.w, k.h, kept.stride, soft.data(), linear.data(), k.side,
                                    k.side, k.side * 4, a.data(), b.data(), mask.data(), keep);
    for (int y = 0; y < k.h; ++y)
      for (int x = 0; x < k.w; ++x) {
        const int kk = keep[mask[static_cast<size_t>(y) * k.w + x]];
        for (int c = 0; c < 3; ++c)
          expected.at(x, y)[c] = static_cast<uint8_t>((inTurn.at(x, y)[c] * kk + photo.at(x, y)[c] * (128 - kk)) >> 7);
      }
    EXPECT_NE(kept.px, photo.px);
    EXPECT_EQ(kept.px, expected.px);
  }
}

// Sampling a patch of over half a megapixel (rows split over threads) gives
// the bytes of the plain per-pixel formula, inside and beyond the photo.
TEST_F(Patch, LargeSamplingMatchesThePlainFormula) {
  const zorv::test::Bgra photo = noise(300, 200, 9);
  const int pw = 1000, ph = 700;
  zorv::test::Bgra patch(pw, ph, pw * 4 + 12, 0);
  const Placement at(0.3, 0.35, -40.0, -30.0);  // runs over every edge of the photo
  Matrix a = at.toPatch, b = at.toImage;
  engine->f_GetNetData(const_cast<uint8_t *>(photo.data()), 300, 200, photo.stride, patch.data(), pw, ph, patch.stride,
                       a.data(), b.data(), 0);
  for (int py = 0; py < ph; ++py) {
    for (int px = 0; px < pw; ++px) {
      const float x = at.toImage[0] * px + at.toImage[1] * py + at.toImage[2];
      const float y = at.toImage[3] * px + at.toImage[4] * py + at.toImage[5];
      uint8_t expect[4] = {0, 0, 0, 255};
      if (x >= 0 && x <= 298 && y >= 0 && y <= 198) {
        const int x0 = static_cast<int>(x), y0 = static_cast<int>(y);
        const int fx = static_cast<int>((x - x0) * 2048.0f), fy = static_cast<int>((y - y0) * 2048.0f);
        const uint8_t *t = photo.at(x0, y0), *d = photo.at(x0, y0 + 1);
        for (int ch = 0; ch < 3; ++ch)
          expect[ch] = static_cast<uint8_t>(
              ((t[ch] * (2048 - fx) + t[ch + 4] * fx) * (2048 - fy) + (d[ch] * (2048 - fx) + d[ch + 4] * fx) * fy) >>
              22);
      } else {
        const int cx = x >= 0 ? std::min(static_cast<int>(x), 299) : 0,
                  cy = y >= 0 ? std::min(static_cast<int>(y), 199) : 0;
        std::copy_n(photo.at(cx, cy), 3, expect);
      }
      ASSERT_TRUE(std::equal(expect, expect + 4, patch.at(px, py))) << px << "," << py;
    }
    ASSERT_EQ(patch.px[static_cast<size_t>(py) * patch.stride + pw * 4], 0) << "row padding written";
  }
}

// The vector rows give the bytes of the plain rows, for every blend, on row
// pieces of every length (tails of one to seven pixels), matrices that are
// not finite included.
TEST_F(Patch, VectorRowsMatchPlainRows) {
  if (!__builtin_cpu_supports("avx2")) GTEST_SKIP() << "no AVX2";
  const zorv::test::Bgra patch = noise(48, 40, 11);
  const zorv::test::Bgra source = noise(90, 70, 12);
  std::mt19937 rng(13);
  std::uniform_real_distribution<double> angle(-3.2, 3.2), scale(0.3, 2.5), shiftBy(-60.0, 120.0);
  const float nan = std::nanf("");
  const zorvai::PatchBlend blends[] = {zorvai::PatchBlend::Patch,       zorvai::PatchBlend::SoftLight,
                                       zorvai::PatchBlend::LinearLight, zorvai::PatchBlend::SoftLightByAlpha,
                                       zorvai::PatchBlend::LayerMerge,  zorvai::PatchBlend::SoftThenLinear};
  const zorv::test::Bgra second = noise(48, 40, 14);
  std::vector<uint8_t> twice(256 * 256 + 3, 0);
  zorvai::SoftLightTwice(engine->blendTables[2], twice.data());
  // The last pass: SoftThenLinear mixed back by a keep mask over the photo.
  std::vector<uint8_t> keepMask(90 * 70);
  for (size_t i = 0; i < keepMask.size(); ++i) keepMask[i] = i / 90 % 2 == 0 ? 0 : static_cast<uint8_t>(i * 37);
  int32_t keep[256];
  for (int m = 0; m < 256; ++m) keep[m] = std::min(3 * m / 5, 128);
  for (int trial = 0; trial < 60; ++trial) {
    Placement at(angle(rng), scale(rng), shiftBy(rng), shiftBy(rng));
    if (trial == 0) at.toPatch[2] = at.toImage[2] = nan;
    if (trial == 1) at.toPatch[0] = at.toImage[4] = 1e30f;
    // Enlarging maps with rows along the patch rows (upright, turned half
    // round, slightly tilted): eight photo pixels fall on one cell row.
    if (trial == 2) at = Placement(0.0, 3.0, 5.0, -7.0);
    if (trial == 3) at = Placement(3.14159, 2.0, 100.0, 80.0);
    if (trial == 4) at = Placement(0.04, 1.6, -10.0, 3.0);
    for (int pass = 0; pass < 7; ++pass) {
      const zorvai::PatchBlend blend = blends[std::min(pass, 5)];
      zorv::test::Bgra plain = source, vector = source;
      for (int y = 0; y < 70; ++y) {
        const int x0 = static_cast<int>(rng() % 40), x1 = x0 + static_cast<int>(rng() % 50);
        zorvai::PatchWrite w{plain.data(),
                             static_cast<size_t>(plain.stride),
                             patch.data(),
                             static_cast<size_t>(patch.stride),
                             48,
                             40,
                             at.toPatch.data(),
                             blend,
                             engine->blendTables[0],
                             engine->blendTables[2],
                             engine->productTable,
                             twice.data()};
        w.second = second.data();
        if (pass == 6) {
          w.keepMask = keepMask.data();
          w.keepMaskStride = 90;
          w.keep = keep;
        }
        zorvai::WritePatchRow(w, y, x0, x1);
        w.image = vector.data();
        zorvai::WritePatchRowAvx2(w, y, x0, x1);
      }
      ASSERT_EQ(plain.px, vector.px) << "trial " << trial << ", pass " << pass;
    }
    zorv::test::Bgra plain(37, 29, 37 * 4, 0), vector = plain;
    for (int py = 0; py < 29; ++py) {
      zorvai::PatchSample s{source.data(),
                            90,
                            70,
                            static_cast<size_t>(source.stride),
                            plain.data(),
                            static_cast<size_t>(plain.stride),
                            37,
                            at.toImage.data()};
      zorvai::SamplePatchRow(s, py);
      s.patch = vector.data();
      zorvai::SamplePatchRowAvx2(s, py);
    }
    ASSERT_EQ(plain.px, vector.px) << "sampling, trial " << trial;
  }
}

// Sampling a patch down from a photo of over half a megapixel (a shrinking
// map, upright, tilted and running over the photo's edge): the vector rows
// give the bytes of the plain rows.
TEST_F(Patch, ShrinkingSampleMatchesPlainRows) {
  if (!__builtin_cpu_supports("avx2")) GTEST_SKIP() << "no AVX2";
  const zorv::test::Bgra source = noise(1000, 700, 21);
  const Placement places[] = {Placement(0.0, 3.8, 20.0, 10.0), Placement(0.05, 3.1, 150.0, 40.0),
                              Placement(-0.3, 5.5, 600.0, 300.0)};
  for (const Placement &at : places) {
    zorv::test::Bgra plain(203, 181, 203 * 4, 0), vector = plain;
    for (int py = 0; py < 181; ++py) {
      zorvai::PatchSample s{source.data(), 1000,
                            700,           static_cast<size_t>(source.stride),
                            plain.data(),  static_cast<size_t>(plain.stride),
                            203,           at.toImage.data()};
      zorvai::SamplePatchRow(s, py);
      s.patch = vector.data();
      zorvai::SamplePatchRowAvx2(s, py);
    }
    ASSERT_EQ(plain.px, vector.px) << "scale " << at.toImage[0];
  }
}

// A 4 x 4 image under a 2 x 2 BGRA mask with blue bytes 255, 0 / 100, 50.
struct AlphaCase {
  zorv::test::Bgra image{4, 4};
  zorv::test::Bgra mask{2, 2};
  AlphaCase() {
    image.fill(10, 130, 250, 9);
    mask.fill(0, 0, 0, 0);
    mask.at(0, 0)[0] = 255;
    mask.at(0, 1)[0] = 100;
    mask.at(1, 1)[0] = 50;
  }
};

TEST_F(Patch, MergeAlphaChannelScalesTheMaskByRatio) {
  AlphaCase t;
  engine->f_MergeAlphaChannel(t.image.data(), 4, 4, 16, t.mask.data(), 2, 2, 8, 50);
  EXPECT_EQ(t.image.at(1, 1)[3], 127);  // 255 * 50 / 100
  EXPECT_EQ(t.image.at(2, 1)[3], 0);
  EXPECT_EQ(t.image.at(0, 3)[3], 50);
  EXPECT_EQ(t.image.at(3, 2)[3], 25);
  EXPECT_EQ(t.image.at(3, 2)[0], 10);
  EXPECT_EQ(t.image.at(3, 2)[2], 250);

  AlphaCase untouched;
  const std::vector<uint8_t> before = untouched.image.px;
  engine->f_MergeAlphaChannel(untouched.image.data(), 0, 4, 16, untouched.mask.data(), 2, 2, 8, 50);
  EXPECT_EQ(untouched.image.px, before);
}

TEST_F(Patch, MergeAlphaChannelWithRatioPullsTowardsGrey) {
  struct Case {
    int ratio;
    uint8_t b, g, r;
  };
  const Case cases[] = {{100, 10, 130, 250}, {0, 128, 128, 128}, {50, 69, 129, 189}};  // w 128, 0, 64
  for (const Case &c : cases) {
    SCOPED_TRACE(c.ratio);
    AlphaCase t;
    engine->f_MergeAlphaChannelWithRatio(t.image.data(), 4, 4, 16, t.mask.data(), 2, 2, 8, c.ratio);
    const uint8_t *p = t.image.at(3, 3);
    EXPECT_EQ(p[0], c.b);
    EXPECT_EQ(p[1], c.g);
    EXPECT_EQ(p[2], c.r);
    EXPECT_EQ(p[3], 50);  // the mask byte unscaled
    EXPECT_EQ(t.image.at(0, 0)[3], 255);
  }
}

}  // namespace
