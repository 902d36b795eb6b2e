// The adaptive 3D LUT colour model: cell lookup, table application, white
// balance, levels, strength blend and the runner's two effects.
#include <cmath>
#include <memory>
#include <vector>

#include "colour/adaptive_lut.h"
#include "colour/ai_adp3d_lut.h"
#include "colour/colour_correction.h"
#include "model_test_util.h"

using namespace zorv::factory;

namespace {

using zorv::test::Bgra;
constexpr int kN = AIAdp3dLut::kGrid;

std::vector<float> unitTable() {
  std::vector<float> u(256);
  for (int i = 0; i < 256; ++i) u[i] = static_cast<float>(i) / 255.f;
  return u;
}

// Vertex k of every channel at byte 8k (k < 32), vertex 32 at 1.0.
std::vector<float> byteVertices() {
  const std::vector<float> u = unitTable();
  std::vector<float> v(3 * kN);
  for (int ch = 0; ch < 3; ++ch)
    for (int k = 0; k < kN; ++k) v[ch * kN + k] = k < 32 ? u[8 * k] : 1.f;
  return v;
}

std::vector<float> uniformVertices() {
  std::vector<float> v(3 * kN);
  for (int ch = 0; ch < 3; ++ch)
    for (int k = 0; k < kN; ++k) v[ch * kN + k] = static_cast<float>(k) / 32.f;
  return v;
}

TEST(AdaptiveLut, CellLookupAtVertexBoundaries) {
  // A byte equal to a vertex falls into the cell below it; weights are
  // (byte - lo) x 256 / (hi - lo + 1) with lo, hi the vertices x 256 truncated.
  const std::vector<float> v = byteVertices(), u = unitTable();
  std::vector<LutCell> cells(3 * 256);
  lutCells(v.data(), u.data(), kN, cells.data());
  struct Case {
    int byte, k, w;
  };
  for (Case c :
       {Case{0, 0, 0}, Case{8, 0, 227}, Case{9, 1, 28}, Case{248, 30, 227}, Case{249, 31, 28}, Case{255, 31, 199}})
    for (int ch = 0; ch < 3; ++ch) {
      EXPECT_EQ(cells[ch * 256 + c.byte].k, c.k) << c.byte;
      EXPECT_EQ(cells[ch * 256 + c.byte].w, c.w) << c.byte;
    }
}

TEST(AdaptiveLut, OneCornerShowsTableOrderAndChannels) {
  // Uniform vertices: a byte 4 lies in cell 0 with weight 4 x 256 / 9 = 113,
  // and 113 x 256 x 256 x 1.53e-5 = 113.3.
  const std::vector<float> v = uniformVertices(), u = unitTable();
  std::vector<float> lut(3 * kN * kN * kN, 0.f);
  lut[0 * kN * kN * kN + 1] = 1.f;        // red output at (b 0, g 0, r 1)
  lut[1 * kN * kN * kN + kN] = 1.f;       // green output at (b 0, g 1, r 0)
  lut[2 * kN * kN * kN + kN * kN] = 1.f;  // blue output at (b 1, g 0, r 0)
  const uint8_t src[12] = {0, 0, 4, 50, /**/ 0, 4, 0, 50, /**/ 4, 0, 0, 50};
  uint8_t dst[12];
  std::fill(dst, dst + 12, 0xEE);
  applyAdaptiveLut(3, src, lut.data(), v.data(), u.data(), kN, dst);
  const uint8_t want[12] = {0, 0, 113, 0xEE, 0, 113, 0, 0xEE, 113, 0, 0, 0xEE};
  for (int i = 0; i < 12; ++i) EXPECT_EQ(dst[i], want[i]) << i;
}

TEST(AdaptiveLut, ConstantTableGivesConstantBytes) {
  // All corners equal L: the weights sum to 2^24, so the byte is L x 256.7:
  // 0.25 -> 64, 0.5 -> 128, 1.0 -> 256.7 -> 255; negative -> 0.
  const std::vector<float> v = byteVertices(), u = unitTable();
  const int n3 = kN * kN * kN;
  std::vector<float> lut(3 * n3);
  std::fill(lut.begin(), lut.begin() + n3, 0.25f);
  std::fill(lut.begin() + n3, lut.begin() + 2 * n3, 0.5f);
  std::fill(lut.begin() + 2 * n3, lut.end(), 1.f);
  std::vector<uint8_t> src, dst(4 * 256, 7);
  for (int j = 0; j < 256; ++j) src.insert(src.end(), {uint8_t(j), uint8_t(255 - j), uint8_t(j / 2), 0});
  applyAdaptiveLut(256, src.data(), lut.data(), v.data(), u.data(), kN, dst.data());
  for (int j = 0; j < 256; ++j) {
    EXPECT_EQ(dst[j * 4 + 0], 255);
    EXPECT_EQ(dst[j * 4 + 1], 128);
    EXPECT_EQ(dst[j * 4 + 2], 64);
    EXPECT_EQ(dst[j * 4 + 3], 7);
  }
  std::fill(lut.begin(), lut.end(), -0.5f);
  applyAdaptiveLut(256, src.data(), lut.data(), v.data(), u.data(), kN, dst.data());
  for (int j = 0; j < 256; ++j) EXPECT_EQ(dst[j * 4 + 0], 0);
}

TEST(AdaptiveLut, UnusableVerticesLeaveTheColours) {
  const std::vector<float> u = unitTable();
  std::vector<float> lut(3 * kN * kN * kN, 1.f);
  const uint8_t src[8] = {10, 20, 30, 40, 200, 100, 0, 1};
  for (int bad : {0, 1, 2}) {
    std::vector<float> v = uniformVertices();
    if (bad == 0) v[kN + 5] = v[kN + 4] - 0.01f;  // green vertices descend
    if (bad == 1) v[2 * kN + 32] = 3.f;           // beyond 2
    if (bad == 2) v[7] = NAN;
    EXPECT_FALSE(lutVerticesUsable(v.data(), kN));
    uint8_t dst[8] = {0, 0, 0, 9, 0, 0, 0, 9};
    applyAdaptiveLut(2, src, lut.data(), v.data(), u.data(), kN, dst);
    const uint8_t want[8] = {10, 20, 30, 9, 200, 100, 0, 9};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(dst[i], want[i]) << bad << " " << i;
  }
  std::vector<float> flat(3 * kN, 0.5f);  // equal vertices are usable: no cell of width 0 divides by 0
  flat[0] = flat[kN] = flat[2 * kN] = 0.f;
  EXPECT_TRUE(lutVerticesUsable(flat.data(), kN));
}

// The table application one pixel at a time with 64-bit corner products.
void plainAdaptiveLut(int64_t count, const uint8_t *src, const float *lut, const float *v, const float *u,
                      uint8_t *dst) {
  std::vector<LutCell> cells(3 * 256);
  lutCells(v, u, kN, cells.data());
  const int64_t n2 = kN * kN, n3 = n2 * kN;
  const int64_t off[8] = {0, 1, kN, kN + 1, n2, n2 + 1, n2 + kN, n2 + kN + 1};
  for (int64_t i = 0; i < count; ++i) {
    const uint8_t *s = src + i * 4;
    const LutCell r = cells[s[2]], g = cells[256 + s[1]], b = cells[512 + s[0]];
    const int64_t wr[2] = {256 - r.w, r.w}, wg[2] = {256 - g.w, g.w}, wb[2] = {256 - b.w, b.w};
    const int order[8] = {1, 0, 2, 3, 4, 5, 6, 7};
    for (int ch = 0; ch < 3; ++ch) {
      float sum = 0.f;
      for (int c : order)
        sum += static_cast<float>(wr[c & 1] * wg[(c >> 1) & 1] * wb[c >> 2]) *
               lut[ch * n3 + b.k * n2 + g.k * kN + r.k + off[c]];
      const double x = static_cast<double>(sum) * 1.53e-5;
      dst[i * 4 + 2 - ch] = !(x >= 0.0) ? 0 : x >= 255.0 ? 255 : static_cast<uint8_t>(x);
    }
  }
}

TEST(AdaptiveLut, BandedPathMatchesThePlainOneByteForByte) {
  // 1000 x 700 pixels of varied colours through a varied table: once with
  // uneven vertices (weights within a cell) and once with a first vertex above
  // 0 and a last one below 1 (weights outside 0..256); apart and in place.
  constexpr int64_t kCount = 1000 * 700;
  std::vector<uint8_t> src(kCount * 4);
  uint32_t seed = 12345;
  for (uint8_t &b : src) b = static_cast<uint8_t>((seed = seed * 1664525u + 1013904223u) >> 24);
  std::vector<float> lut(3 * kN * kN * kN);
  for (size_t i = 0; i < lut.size(); ++i) lut[i] = static_cast<float>((i * 7919) % 1201) / 1000.f - 0.1f;
  const std::vector<float> u = unitTable();
  std::vector<float> uneven(3 * kN), outside(3 * kN);
  for (int ch = 0; ch < 3; ++ch)
    for (int k = 0; k < kN; ++k) {
      const float t = static_cast<float>(k) / 32.f;
      uneven[ch * kN + k] = t * t * (1.f + 0.1f * ch) / (1.f + 0.1f * ch * t);
      outside[ch * kN + k] = 0.05f + 0.9f * t;
    }
  for (const std::vector<float> *v : {&uneven, &outside}) {
    ASSERT_TRUE(lutVerticesUsable(v->data(), kN));
    std::vector<uint8_t> want(src.size(), 3), got(src.size(), 3);
    plainAdaptiveLut(kCount, src.data(), lut.data(), v->data(), u.data(), want.data());
    applyAdaptiveLut(kCount, src.data(), lut.data(), v->data(), u.data(), kN, got.data());
    EXPECT_TRUE(want == got) << (v == &uneven ? "uneven" : "outside");
    // In place (dst = src): the same colour bytes, alpha as it was.
    std::vector<uint8_t> inPlace = src;
    applyAdaptiveLut(kCount, inPlace.data(), lut.data(), v->data(), u.data(), kN, inPlace.data());
    for (int64_t i = 0; i < kCount; ++i) want[i * 4 + 3] = src[i * 4 + 3];
    EXPECT_TRUE(want == inPlace) << "in place " << (v == &uneven ? "uneven" : "outside");
  }
}

TEST(WhiteBalance, ScalesEachChannelToTheGreyOfTheMeans) {
  // Means B 25, G 100, R 200; grey (299 x 200 + 587 x 100 + 114 x 25) / 1000 = 121;
  // table i x 121 / mean, mixed with the byte by a = 83: (t x 83 + v x 45) >> 7.
  Bgra img(2, 2);
  img.set(0, 0, 10, 100, 200, 1);
  img.set(1, 0, 30, 120, 180, 2);
  img.set(0, 1, 20, 80, 220, 3);
  img.set(1, 1, 40, 100, 200, 4);
  AutoWhiteBalance(img.data(), 2, 2, 65);
  const uint8_t want[16] = {34, 113, 148, 1, 104, 136, 133, 2, 69, 90, 163, 3, 139, 113, 148, 4};
  for (int i = 0; i < 16; ++i) EXPECT_EQ(img.px[i], want[i]) << i;
}

TEST(WhiteBalance, RebuildsAWeakBlueFromBlueAndGreen) {
  // Means B 3, G 80, R 150: 5 x 3 < 80, so B = (B + G) >> 1 (51, 32); new means
  // B 41, G 80, R 150 give grey 96.
  Bgra img(2, 1);
  img.set(0, 0, 2, 100, 200);
  img.set(1, 0, 4, 60, 100);
  AutoWhiteBalance(img.data(), 2, 1, 65);
  const uint8_t want[8] = {95, 112, 153, 255, 59, 67, 76, 255};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(img.px[i], want[i]) << i;
}

TEST(WhiteBalance, ZeroMeansAndEmptyImagesChangeNothing) {
  Bgra black(3, 2);
  black.fill(0, 0, 0, 5);
  Bgra blueOnly(3, 2);  // red and green means 0: no rebuild (5 x 0 < 0 fails), no gain
  blueOnly.fill(50, 0, 0, 5);
  for (Bgra *img : {&black, &blueOnly}) {
    const Bgra before = *img;
    AutoWhiteBalance(img->data(), 3, 2, 65);
    EXPECT_EQ(img->px, before.px);
  }
  AutoWhiteBalance(black.data(), 0, 2, 65);
  AutoWhiteBalance(nullptr, 3, 2, 65);
}

TEST(Levels, StretchesEachChannelBetweenItsClipPoints) {
  // 40 x 25 = 1000 pixels: clip count 1. Blue 10 once, 200 once, else 100:
  // 100 -> 255 x 90 / 190 = 120. Green all 100: low = high = 100 -> 0.
  // Red 0..255 spread: unchanged at full range.
  Bgra img(40, 25, 168, 0xEE);
  for (int y = 0; y < 25; ++y)
    for (int x = 0; x < 40; ++x) img.set(x, y, 100, 100, (x + 40 * y) % 256, 3);
  img.at(0, 0)[0] = 10;
  img.at(1, 0)[0] = 200;
  ASSERT_EQ(f_TAutoColorGradationAdjust(img.data(), 40, 25, img.stride), 0);
  EXPECT_EQ(img.at(0, 0)[0], 0);
  EXPECT_EQ(img.at(1, 0)[0], 255);
  EXPECT_EQ(img.at(5, 5)[0], 120);
  EXPECT_EQ(img.at(5, 5)[1], 0);
  EXPECT_EQ(img.at(7, 0)[2], 7);
  EXPECT_EQ(img.at(7, 0)[3], 3);
  EXPECT_EQ(img.px[160], 0xEE);
  EXPECT_EQ(f_TAutoColorGradationAdjust(nullptr, 40, 25, 160), ERR_INVALID_PARAM);
  EXPECT_EQ(f_TAutoColorGradationAdjust(img.data(), 40, 25, 100), ERR_INVALID_PARAM);
  EXPECT_EQ(f_TAutoColorGradationAdjust(img.data(), 0, 25, 160), 0);
}

TEST(StrengthBlend, ExactMixes) {
  struct Case {
    int strength, want;
  };
  // img 10, other 255: a = s x 128 / 100; (10 (128 - a) + 255 a) >> 7.
  for (Case c : {Case{0, 10}, Case{80, 205}, Case{100, 255}, Case{1, 11}, Case{-50, 0}, Case{200, 255}}) {
    Bgra img(2, 1, 12, 0xEE);
    img.fill(10, 10, 10, 4);
    std::vector<uint8_t> other(8, 255);
    blendByStrength(img.data(), 2, 1, img.stride, other.data(), c.strength);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(img.px[i], i % 4 == 3 ? 4 : c.want) << c.strength;
    for (int i = 8; i < 12; ++i) EXPECT_EQ(img.px[i], 0xEE);
  }
  uint8_t a[4] = {10, 10, 10, 4}, b[4] = {255, 255, 255, 255};
  AlphaBlend(a, 1, 1, 999, b, 80);
  EXPECT_EQ(a[0], 205);
  EXPECT_EQ(a[3], 4);
}

class ColourModel : public mt::InTempDir {
 protected:
  std::string packed(const std::string &name) { return put(name + ".data", mt::container(mt::onnxBytes(name))); }
  void setUp(AIAdp3dLut &r, const std::string &model, int expected = 0) {
    ASSERT_EQ(r.Initialize(packed(model).c_str(), 256, 256, 4, 1, 0, 1), expected);
  }
};

// The constant model: red 0.25, green 0.5, blue 1.0 everywhere, widths 1/32.
TEST_F(ColourModel, PredictionFillsTableAndVertices) {
  auto r = std::make_unique<AIAdp3dLut>();
  setUp(*r, "lut_const");
  std::vector<uint8_t> thumb(256 * 256 * 4, 90);
  ASSERT_EQ(r->MNN_Process(thumb.data(), 256, 256), 0);
  EXPECT_EQ(r->lut[0][32][0][5], 0.25f);
  EXPECT_EQ(r->lut[2][0][32][0], 1.f);
  for (int ch = 0; ch < 3; ++ch)
    for (int k = 0; k < kN; ++k) EXPECT_EQ(r->lutVertices[ch][k], static_cast<float>(k) / 32.f);
  std::string out = mt::printed([&] { EXPECT_EQ(r->MNN_Process(nullptr, 256, 256), ERR_MODEL_PARAM); });
  EXPECT_EQ(out, "RQAdp3dLut:MNN_Process:srcData is NULL!\n");
}

TEST_F(ColourModel, EnhancementBlendsTheTableResultByStrength) {
  // Under 1000 pixels the levels change nothing, so the table's bytes
  // (B 255, G 128, R 64) are blended in with a = s x 128 / 100.
  auto r = std::make_unique<AIAdp3dLut>();
  setUp(*r, "lut_const");
  Bgra img(5, 3, 24, 0xEE);
  img.fill(10, 200, 100, 33);
  struct Case {
    int s, b, g, r;
  };
  // s 80 (a 102): B (10 x 26 + 255 x 102) >> 7 = 205, G (200 x 26 + 128 x 102) >> 7 = 142,
  // R (100 x 26 + 64 x 102) >> 7 = 71. s 0 leaves the image; s 100 gives the table bytes.
  for (Case c : {Case{0, 10, 200, 100}, Case{80, 205, 142, 71}, Case{100, 255, 128, 64}}) {
    Bgra work = img;
    ASSERT_EQ(r->Process(work.data(), 5, 3, work.stride, c.s), 0);
    for (int y = 0; y < 3; ++y) {
      for (int x = 0; x < 5; ++x) {
        const uint8_t *p = work.at(x, y);
        EXPECT_EQ(p[0], c.b);
        EXPECT_EQ(p[1], c.g);
        EXPECT_EQ(p[2], c.r);
        EXPECT_EQ(p[3], 33);
      }
      for (int k = 20; k < 24; ++k) EXPECT_EQ(work.px[y * 24 + k], 0xEE);
    }
  }
  // From 1000 pixels on, the levels after the table turn each constant channel to 0.
  Bgra big(40, 25);
  big.fill(10, 200, 100, 33);
  ASSERT_EQ(r->Process(big.data(), 40, 25, big.stride, 100), 0);
  EXPECT_EQ(big.at(17, 9)[0], 0);
  EXPECT_EQ(big.at(17, 9)[1], 0);
  EXPECT_EQ(big.at(17, 9)[2], 0);
  EXPECT_EQ(big.at(17, 9)[3], 33);
}

TEST_F(ColourModel, ColourTransferUsesTheReferenceThumbnail) {
  auto r = std::make_unique<AIAdp3dLut>();
  setUp(*r, "lut_const");
  Bgra ref(7, 9, 32);
  ref.fill(1, 2, 3);
  Bgra img(4, 4, 20, 0xEE);
  img.fill(10, 200, 100, 33);
  ASSERT_EQ(r->ColorTransferProcess(ref.data(), 7, 9, ref.stride, img.data(), 4, 4, img.stride, 80), 0);
  EXPECT_EQ(img.at(3, 3)[0], 205);
  EXPECT_EQ(img.at(3, 3)[1], 142);
  EXPECT_EQ(img.at(3, 3)[2], 71);
  EXPECT_EQ(img.px[16], 0xEE);
  std::string out = mt::printed(
      [&] { EXPECT_EQ(r->ColorTransferProcess(nullptr, 7, 9, 32, img.data(), 4, 4, 20, 80), ERR_MODEL_PARAM); });
  EXPECT_EQ(out, "AIAdp3dLut:f_AICartoonBaseProcess failed!\n");
  EXPECT_EQ(r->ColorTransferProcess(ref.data(), 7, 9, ref.stride, nullptr, 4, 4, 20, 80), ERR_INVALID_PARAM);
  EXPECT_EQ(r->ColorTransferProcess(ref.data(), 0, 9, ref.stride, img.data(), 4, 4, 20, 80), ERR_INVALID_PARAM);
}

TEST_F(ColourModel, FailedPredictionLeavesTheImage) {
  Bgra img(5, 3);
  img.fill(10, 200, 100, 33);
  const Bgra before = img;
  struct Case {
    const char *model;
    int status;
  };
  // Widths summing to 3.2; a channel with negative widths; a model without
  // the input "img" and the two outputs.
  for (Case c : {Case{"lut_bad_widths", ERR_INVALID_PARAM}, Case{"lut_negative_width", ERR_INVALID_PARAM},
                 Case{"identity", kModelRunFailed}}) {
    auto r = std::make_unique<AIAdp3dLut>();
    setUp(*r, c.model);
    r->lutVertices[1][3] = 0.5f;  // a previous table stays as it was
    EXPECT_EQ(r->Process(img.data(), 5, 3, img.stride, 100), c.status) << c.model;
    EXPECT_EQ(img.px, before.px) << c.model;
    EXPECT_EQ(r->lutVertices[1][3], 0.5f);
    Bgra ref(3, 3);
    EXPECT_EQ(r->ColorTransferProcess(ref.data(), 3, 3, ref.stride, img.data(), 5, 3, img.stride, 100), c.status);
    EXPECT_EQ(img.px, before.px) << c.model;
  }
}

TEST_F(ColourModel, ArgumentChecks) {
  auto r = std::make_unique<AIAdp3dLut>();
  Bgra img(4, 4);
  EXPECT_EQ(r->Process(img.data(), 4, 4, img.stride, 50), ERR_INVALID_PARAM);  // never set up
  setUp(*r, "lut_const");
  std::string out = mt::printed([&] { EXPECT_EQ(r->Process(nullptr, 4, 4, 16, 50), ERR_MODEL_PARAM); });
  EXPECT_EQ(out, "AIAdp3dLut:f_AICartoonBaseProcess failed!\n");
  EXPECT_EQ(r->Process(img.data(), 0, 4, img.stride, 50), ERR_INVALID_PARAM);
  EXPECT_EQ(r->Process(img.data(), 4, 0, img.stride, 50), ERR_INVALID_PARAM);
  EXPECT_EQ(r->Process(img.data(), 4, 4, 12, 50), ERR_INVALID_PARAM);
}

}  // namespace
