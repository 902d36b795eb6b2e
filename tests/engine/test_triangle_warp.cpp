// Per-triangle warping and blending: pixel vectors, skips, coverage, and the
// clipped walk against a plain walk over every position of the box.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>

#include "ZorvBase.h"
#include "test_util.h"
#include "triangle_warp.h"

using namespace zorv::facemesh;

namespace {

constexpr int W = 8, H = 6;
// Covers the whole W x H image; its box walks integer positions.
const Triangle kAll{-1, -1, 3 * W, -1, -1, 3 * H};
// Destination (X, Y) samples the source at exactly (X + dx, Y).
struct Shift {
  float m[6];
  explicit Shift(float dx = 0) : m{1, 0, dx - 0.5f, 0, 1, -0.5f} {}
};

SourceImage view(const zorv::test::Bgra &img) { return SourceImage{img.data(), img.w, img.h, img.stride}; }

struct Fixture {
  zorv::test::Bgra dst{W, H, W * 4 + 8}, src{W, H};
  Coverage cov = Coverage::whole(W, H);
  Fixture(uint8_t d, uint8_t s, uint8_t srcAlpha) {
    dst.fill(d, d, d, 77);
    src.fill(s, s, s, srcAlpha);
  }
  int strength(const Triangle &t, const float *m, int strength) {
    return FaceMeshTriangleProcess(t, dst.data(), W, H, dst.stride, t, view(src), m, strength, cov);
  }
  int mode(int mode, const float *m, int strength) {
    const std::vector<uint8_t> table = buildModeTable(mode);
    return FaceMeshTriangleProcess(kAll, dst.data(), W, H, dst.stride, kAll, view(src), mode, m, strength, cov,
                                   table.data());
  }
  bool allCovered(uint8_t v) const {
    return std::all_of(cov.bytes().begin(), cov.bytes().end(), [v](uint8_t c) { return c == v; });
  }
};

}  // namespace

TEST(TriangleWarp, StrengthOverloadWeighsBySourceAlphaThenStrength) {
  struct Case {
    uint8_t alpha;
    int strength;
    uint8_t expected;
    bool covered;
  };
  const Case cases[] = {
      {255, 100, 10, true},   // takes the sample exactly
      {1, 100, 200, false},   // weight 128 / 255 = 0: skipped
      {255, 0, 200, true},    // unchanged but covered
      {128, 100, 105, true},  // w = 64: (10 * 64 + 200 * 64) >> 7
      {255, 50, 105, true},   // D = 64
  };
  for (const Case &c : cases) {
    Fixture f(200, 10, c.alpha);
    f.strength(kAll, Shift().m, c.strength);
    EXPECT_EQ(f.dst.at(3, 2)[0], c.expected) << int(c.alpha) << " " << c.strength;
    EXPECT_EQ(f.dst.at(3, 2)[3], 77);
    EXPECT_TRUE(f.allCovered(c.covered ? 1 : 0));
  }
}

TEST(TriangleWarp, ModeOverload) {
  struct Case {
    int mode;
    uint8_t d, s, alpha;
    int strength;
    uint8_t blue, alphaOut;
    bool covered;
  };
  // clang-format off
  const Case cases[] = {
      {0, 200, 10, 255, 100, 10, 77, true},
      {0, 200, 10, 1, 100, 200, 77, false},
      {2, 128, 128, 255, 100, 64, 77, true},  // multiply, w = 127: (128 + 127 * 64) >> 7
      {2, 128, 128, 1, 100, 128, 77, false},
      {10, 200, 10, 255, 100, 200, 0, true},
      {10, 200, 10, 100, 0, 200, 155, true},
      {10, 200, 10, 0, 100, 200, 77, false},
  };
  // clang-format on
  for (const Case &c : cases) {
    Fixture f(c.d, c.s, c.alpha);
    f.mode(c.mode, Shift().m, c.strength);
    EXPECT_EQ(f.dst.at(5, 4)[0], c.blue) << "mode " << c.mode << " alpha " << int(c.alpha);
    EXPECT_EQ(f.dst.at(5, 4)[3], c.alphaOut) << "mode " << c.mode;
    EXPECT_TRUE(f.allCovered(c.covered ? 1 : 0));
  }
}

// Beyond a border the float sampling mirrors the position back into the
// source (across the border pixel), the fixed-point sampling clamps it to the
// last cell: samples never come from outside the image.
TEST(TriangleWarp, BeyondTheBorderFloatMirrorsFixedClamps) {
  struct Case {
    float dx;
    int x, floatBlue, fixedBlue;
  };
  // Source blue 2 x. dx 3: destination 7 samples 10, mirrored across 7 to 4,
  // clamped to column 6; destination 1 samples 4. dx -3: destination 1
  // samples -2, mirrored to 2, clamped to 0.
  const Case cases[] = {{3, 7, 8, 12}, {3, 1, 8, 8}, {-3, 1, 4, 0}};
  for (const Case &c : cases)
    for (int mode : {-1, 0}) {
      Fixture f(0, 0, 255);
      for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) f.src.set(x, y, uint8_t(2 * x), 0, 0);
      const Shift shift(c.dx);
      if (mode < 0)
        f.strength(kAll, shift.m, 100);
      else
        f.mode(mode, shift.m, 100);
      EXPECT_EQ(f.dst.at(c.x, 0)[0], mode < 0 ? c.floatBlue : c.fixedBlue) << "dx " << c.dx << " at " << c.x;
    }
}

TEST(TriangleWarp, TwoTriangleRayMapOfAConstantSource) {
  for (uint8_t alpha : {255, 0}) {
    Fixture f(200, 10, alpha);
    const Triangle d{1, 1, 7, 2, 2, 5}, s{0, 0, 7, 0, 0, 5};
    TriangleProcess(d, f.dst.data(), W, H, f.dst.stride, s, view(f.src), 0, 100, f.cov);
    int covered = 0;
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) {
        covered += f.cov.at(x, y);
        EXPECT_EQ(f.dst.at(x, y)[0], f.cov.at(x, y) ? 10 : 200);
      }
    EXPECT_EQ(covered > 0, alpha == 255);
  }
}

TEST(TriangleWarp, MapBlendTowardTheLayer) {
  zorv::test::Bgra image(W, H), layer(W, H), map(4, 4);
  image.fill(200, 100, 50, 9);
  layer.fill(10, 20, 30, 0);
  struct Case {
    uint8_t mapB, mapG, mapR;
    int strengths[3];
    uint8_t blue;
  };
  // clang-format off
  const Case cases[] = {
      {255, 0, 0, {0, 0, 100}, 10},   // wB = 128: the layer value
      {0, 0, 255, {100, 0, 0}, 10},   // wR = 128
      {255, 255, 255, {0, 0, 0}, 200},
      {0, 0, 0, {100, 100, 100}, 200},
      {255, 0, 0, {0, 0, 50}, 105},   // wB = 64
  };
  // clang-format on
  for (const Case &c : cases) {
    zorv::test::Bgra img = image;
    map.fill(c.mapB, c.mapG, c.mapR, 0);
    Coverage cov = Coverage::whole(W, H);
    FaceMaskRGBReservedMeshTriangleProcess(kAll, img.data(), W, H, img.stride, layer.data(), kAll, view(map), Shift().m,
                                           cov, c.strengths);
    EXPECT_EQ(img.at(2, 3)[0], c.blue);
    EXPECT_EQ(img.at(2, 3)[3], 9);
    EXPECT_TRUE(std::all_of(cov.bytes().begin(), cov.bytes().end(), [](uint8_t v) { return v == 1; }));
  }
}

// A collinear triangle has no inside, and a map that could not be fitted
// (NaN) is never used: nothing is written or covered.
TEST(TriangleWarp, DegenerateTriangleAndUnfittedMapDoNothing) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float unfitted[6] = {nan, nan, nan, nan, nan, nan};
  const Triangle line{0, 0, 3, 3, 6, 6};
  Fixture f(200, 10, 255);
  const zorv::test::Bgra before = f.dst;
  f.strength(line, Shift().m, 100);
  f.strength(kAll, unfitted, 100);
  f.mode(0, unfitted, 100);
  TriangleProcess(line, f.dst.data(), W, H, f.dst.stride, kAll, view(f.src), 0, 100, f.cov);
  EXPECT_EQ(f.dst.px, before.px);
  EXPECT_TRUE(f.allCovered(0));
}

namespace {

int limit7(int t) { return t < 0 ? 0 : (t > 32639 ? 255 : t >> 7); }

// Calls f(X, Y, coverage byte) for every position of the box, one by one,
// clamped into the image, that is not yet covered and lies in the triangle.
template <class F>
void forEachBoxPosition(const Triangle &t, const zorv::test::Bgra &dst, std::vector<uint8_t> &cov, F &&f) {
  const float minX = std::min({t.x1, t.x2, t.x3}), maxX = std::max({t.x1, t.x2, t.x3});
  const float minY = std::min({t.y1, t.y2, t.y3}), maxY = std::max({t.y1, t.y2, t.y3});
  const int cols = int(maxX - minX), rows = int(maxY - minY);
  for (int j = 0; j < rows; ++j)
    for (int k = 0; k < cols; ++k) {
      const float X = std::min(std::max(minX + k, 0.0f), float(dst.w - 1));
      const float Y = std::min(std::max(minY + j, 0.0f), float(dst.h - 1));
      uint8_t &c = cov[int(X) + dst.w * int(Y)];
      if (c || !f_QJ_ImgBase_IsInTriangle(X, Y, t.x1, t.y1, t.x2, t.y2, t.x3, t.y3)) continue;
      f(X, Y, c);
    }
}

// Every position of the box, one by one, clamped into the image.
void plainStrengthWalk(const Triangle &t, zorv::test::Bgra &dst, const zorv::test::Bgra &src, const float *m,
                       int strength, std::vector<uint8_t> &cov) {
  const int D = strength * 128 / 100;
  forEachBoxPosition(t, dst, cov, [&](float X, float Y, uint8_t &c) {
    // The position mirrored back into the source, its cell and fractions held in it.
    auto mirror = [](float v, float last) { return v < 0 ? -v : v > last ? 2 * last - v : v; };
    const float sx = mirror((m[0] * X + m[2]) + m[1] * Y + 0.5f, float(src.w - 1));
    const float sy = mirror(m[3] * X + (m[4] * Y + m[5]) + 0.5f, float(src.h - 1));
    const float n = std::min(std::max(std::floor(sx), 0.0f), float(src.w - 2));
    const float o = std::min(std::max(std::floor(sy), 0.0f), float(src.h - 2));
    const float fx = std::clamp(sx - n, 0.0f, 1.0f), fy = std::clamp(sy - o, 0.0f, 1.0f);
    auto value = [&](int ch) {
      const uint8_t *a = src.at(int(n), int(o)), *b = src.at(int(n), int(o) + 1);
      const float top = a[ch] + float(a[4 + ch] - a[ch]) * fx, bottom = b[ch] + float(b[4 + ch] - b[ch]) * fx;
      return int(top + (bottom - top) * fy + 0.5f);
    };
    const int w = value(3) * 128 / 255;
    if (w == 0) return;
    uint8_t *p = dst.at(int(X), int(Y));
    for (int ch = 0; ch < 3; ++ch) {
      const int tt = limit7(value(ch) * w + p[ch] * (128 - w));
      p[ch] = uint8_t(limit7(tt * D + p[ch] * (128 - D)));
    }
    c = 1;
  });
}

}  // namespace

// Triangles partly or far outside the image: folding the runs of clamped
// positions into one visit gives exactly what visiting each of them gives.
TEST(TriangleWarp, ClippedWalkMatchesThePlainWalk) {
  std::mt19937 rng(7);
  zorv::test::Bgra src(24, 20);
  for (auto &b : src.px) b = uint8_t(rng());
  const float m[6] = {0.9f, 0.2f, 1.3f, -0.15f, 1.1f, -2.2f};
  // clang-format off
  std::vector<Triangle> cases = {
      {-40.5f, 3, 30, -10.25f, 5, 25},
      {-3, -4, 27, 8, 10, 23},
      {-100000, 5, 22, -3, 12, 30},
      {2, 2, 22, 3, 10, 18},
      {-5, 0, 60, 1, 120, 3},       // slivers: the row spans widen most here
      {0, 0, 23, 19, 24, 21},
      {3.3f, 17.9f, 11.1f, -0.4f, 20.7f, 18.2f},
  };
  // clang-format on
  std::uniform_int_distribution<int> coord(-30, 60);
  for (int n = 0; n < 300; ++n) {
    Triangle t{float(coord(rng)), float(coord(rng)), float(coord(rng)),
               float(coord(rng)), float(coord(rng)), float(coord(rng))};
    if (n % 3 == 0) t.x3 = t.x1 + (t.x2 - t.x1) * 2 + 1, t.y3 = t.y1 + (t.y2 - t.y1) * 2;  // near-collinear
    cases.push_back(t);
  }
  int coveredSomewhere = 0;
  for (const Triangle &t : cases) {
    zorv::test::Bgra a(24, 20), b(24, 20);
    for (size_t i = 0; i < a.px.size(); ++i) a.px[i] = b.px[i] = uint8_t(rng());
    Coverage ca = Coverage::over(&t, 1, 24, 20);
    std::vector<uint8_t> cb(24 * 20, 0);
    FaceMeshTriangleProcess(t, a.data(), 24, 20, a.stride, t, view(src), m, 70, ca);
    plainStrengthWalk(t, b, src, m, 70, cb);
    ASSERT_EQ(a.px, b.px) << t.x1 << "," << t.y1 << " " << t.x2 << "," << t.y2 << " " << t.x3 << "," << t.y3;
    int covered = 0;
    for (int y = 0; y < 20; ++y)
      for (int x = 0; x < 24; ++x) {
        const bool inWindow = x >= ca.x0() && x <= ca.x1() && y >= ca.y0() && y <= ca.y1();
        ASSERT_EQ(inWindow ? ca.at(x, y) : 0, cb[x + 24 * y]) << t.x1;
        covered += cb[x + 24 * y];
      }
    coveredSomewhere += covered > 0;
  }
  EXPECT_GT(coveredSomewhere, 100);
}

// Pixels inside a source's band rect are read from the band, all others
// from the image: a warp's copy stands in for the pixels it writes.
TEST(TriangleWarp, SourceBandReplacesItsRect) {
  Fixture f(200, 50, 255);
  zorv::test::Bgra band(4, 2);
  band.fill(7, 7, 7, 255);
  SourceImage source = view(f.src);
  source.band = band.data();
  source.bandX0 = 2, source.bandX1 = 5;
  source.bandY0 = 2, source.bandY1 = 3;
  FaceMeshTriangleProcess(kAll, f.dst.data(), W, H, f.dst.stride, kAll, source, Shift().m, 100, f.cov);
  // Pixel (x, y) samples (x, y) with weight 0 on its right and lower neighbours.
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      const bool inRect = x >= 2 && x <= 5 && y >= 2 && y <= 3;
      EXPECT_EQ(f.dst.at(x, y)[0], inRect ? 7 : 50) << x << "," << y;
    }
}

namespace {

// The ray map written out pixel by pixel, branch by branch.
void plainRayPosition(const Triangle &v, const Triangle &q, float X, float Y, float &sx, float &sy) {
  const float dx = X - v.x1, dy = Y - v.y1;
  float ix, iy;
  if (dy == 0.0f) {
    iy = v.y1;
    ix = (v.y1 - v.y2) * (v.y3 - v.y2) == 0.0f || v.x3 == v.x2 ? v.x2
                                                               : v.x2 + (v.x3 - v.x2) / (v.y3 - v.y2) * (v.y1 - v.y2);
  } else if (v.x3 != v.x2) {
    const float g = (v.y3 - v.y2) / (v.x3 - v.x2), r = dx / dy;
    ix = (v.x1 + r * (v.y2 - v.y1) - r * g * v.x2) / (1.0f - r * g);
    iy = g * ix - g * v.x2 + v.y2;
  } else {
    ix = v.x2;
    iy = dx * (v.x2 - v.x1) == 0.0f ? v.y1 : v.y1 + (dy / dx) * (v.x2 - v.x1);
  }
  const float P = std::sqrt((ix - v.x2) * (ix - v.x2) + (iy - v.y2) * (iy - v.y2)) /
                  std::sqrt((v.x3 - v.x2) * (v.x3 - v.x2) + (v.y3 - v.y2) * (v.y3 - v.y2) + 1.0f);
  const float L =
      std::sqrt(dx * dx + dy * dy) / std::sqrt((ix - v.x1) * (ix - v.x1) + (iy - v.y1) * (iy - v.y1) + 1.0f);
  sx = q.x1 + L * ((q.x2 + P * (q.x3 - q.x2)) - q.x1);
  sy = q.y1 + L * ((q.y2 + P * (q.y3 - q.y2)) - q.y1);
}

bool sameBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

}  // namespace

// Row batches (four lanes where available) give the very bits of the plain
// per-pixel formulas, in all three row kinds: through V1, general, and a
// vertical opposite edge.
TEST(TriangleWarp, RayMapRowsMatchThePlainFormulas) {
  std::mt19937 rng(5);
  std::uniform_int_distribution<int> coord(-20, 300);
  // clang-format off
  std::vector<std::pair<Triangle, Triangle>> cases = {
      {{10, 10, 200, 40, 60, 180}, {12, 9, 190, 44, 66, 170}},
      {{10, 10, 90, 20, 90, 150}, {11, 10, 95, 22, 88, 160}},   // V2 V3 vertical
      {{-5, 7, 7, 7, 120, 90}, {-4, 7, 9, 8, 118, 95}},
  };
  // clang-format on
  for (int n = 0; n < 200; ++n) {
    Triangle d, s;
    float *dv = &d.x1, *sv = &s.x1;
    for (int k = 0; k < 6; ++k) dv[k] = float(coord(rng)), sv[k] = dv[k] + float(coord(rng) % 9);
    if (n % 4 == 0) d.x3 = d.x2;
    cases.push_back({d, s});
  }
  std::vector<float> xs;
  for (int x = -3; x < 310; ++x) xs.push_back(float(x) + (x % 7 == 0 ? 0.5f : 0.0f));
  std::vector<float> sx(xs.size()), sy(xs.size());
  for (const auto &[d, s] : cases) {
    const RayMap ray(d, s);
    for (float Y : {d.y1, d.y2, d.y3, (d.y1 + d.y2) / 2, 0.0f, 17.0f}) {
      ray.row(Y, xs.data(), xs.size(), sx.data(), sy.data());
      for (size_t i = 0; i < xs.size(); ++i) {
        float ex, ey;
        plainRayPosition(d, s, xs[i], Y, ex, ey);
        ASSERT_TRUE(sameBits(sx[i], ex) || (std::isnan(sx[i]) && std::isnan(ex))) << xs[i] << "," << Y;
        ASSERT_TRUE(sameBits(sy[i], ey) || (std::isnan(sy[i]) && std::isnan(ey))) << xs[i] << "," << Y;
      }
    }
  }
}

namespace {

// The map-weighted blend position by position over the box, as in
// plainStrengthWalk: the 11-bit sample of the map at the clamped position,
// then the three blends toward the layer.
void plainMapBlendWalk(const Triangle &t, zorv::test::Bgra &dst, const zorv::test::Bgra &layer,
                       const zorv::test::Bgra &map, const float *m, const int *strengths, std::vector<uint8_t> &cov) {
  forEachBoxPosition(t, dst, cov, [&](float X, float Y, uint8_t &c) {
    c = 1;
    const float sx = (m[0] * X + m[2]) + m[1] * Y + 0.5f, sy = m[3] * X + (m[4] * Y + m[5]) + 0.5f;
    const float x = std::min(std::max(sx, 0.0f), float(map.w - 2)), y = std::min(std::max(sy, 0.0f), float(map.h - 2));
    const int ix = int(x), iy = int(y), ax = int((x - float(ix)) * 2048.0f), ay = int((y - float(iy)) * 2048.0f);
    const uint8_t *a = map.at(ix, iy), *b = map.at(ix, iy + 1);
    int w[3];
    for (int ch = 0; ch < 3; ++ch) {
      const int v =
          ((a[ch] * (2048 - ax) + a[ch + 4] * ax) * (2048 - ay) + (b[ch] * (2048 - ax) + b[ch + 4] * ax) * ay) >> 22;
      w[ch] = v * 128 * std::clamp(strengths[2 - ch], 0, 100) / 25500;
    }
    uint8_t *p = dst.at(int(X), int(Y));
    const uint8_t *q = layer.at(int(X), int(Y));
    for (int wk : w)
      for (int ch = 0; ch < 3; ++ch) p[ch] = uint8_t((q[ch] * wk + p[ch] * (128 - wk)) >> 7);
  });
}

}  // namespace

// The map-weighted blend (eight pixels at a time where the processor allows)
// gives the bytes and coverage of the plain walk, over a mesh of triangles
// sharing one coverage map, with a map that is black in places.
TEST(TriangleWarp, MapBlendMatchesThePlainWalk) {
  std::mt19937 rng(21);
  constexpr int w = 96, h = 72;
  zorv::test::Bgra map(40, 30), layer(w, h, w * 4 + 8), a(w, h, w * 4 + 8), b(w, h, w * 4 + 8);
  for (auto &v : map.px) v = rng() % 3 == 0 ? 0 : uint8_t(rng());
  for (int y = 0; y < 30; ++y)  // a black half, which the vector form may pass over
    for (int x = 0; x < 22; ++x) std::fill_n(map.at(x, y), 3, 0);
  const std::vector<int32_t> coloured = CountColoured(view(map));
  SourceImage counted = view(map);
  counted.colouredCounts = coloured.data();
  for (auto &v : layer.px) v = uint8_t(rng());
  for (size_t y = 0; y < size_t(h); ++y)
    for (size_t x = 0; x < size_t(w) * 4; ++x) a.px[y * a.stride + x] = b.px[y * b.stride + x] = uint8_t(rng());
  const int strengths[3] = {80, 100, 35};
  Coverage ca = Coverage::whole(w, h);
  std::vector<uint8_t> cb(size_t(w) * h, 0);
  std::uniform_real_distribution<float> coord(-20.0f, 110.0f), entry(-0.6f, 0.6f);
  // After 120 random maps, 40 enlarging ones with rows along the map's rows
  // (also mirrored), whose eight-pixel runs fall on one row of map cells.
  std::uniform_real_distribution<float> small(-0.01f, 0.01f), zoom(0.15f, 0.4f);
  for (int n = 0; n < 160; ++n) {
    const Triangle t{coord(rng), coord(rng), coord(rng), coord(rng), coord(rng), coord(rng)};
    float m[6] = {0.4f + entry(rng), entry(rng), coord(rng) / 4, entry(rng), 0.4f + entry(rng), coord(rng) / 4};
    if (n >= 120) {
      const float z = zoom(rng), flip = n % 2 == 0 ? 1.0f : -1.0f;
      m[0] = flip * z, m[1] = small(rng), m[2] = n % 2 == 0 ? 1.0f : 38.0f, m[3] = small(rng), m[4] = z, m[5] = 0.5f;
    }
    FaceMaskRGBReservedMeshTriangleProcess(t, a.data(), w, h, a.stride, layer.data(), t, counted, m, ca, strengths);
    plainMapBlendWalk(t, b, layer, map, m, strengths, cb);
    ASSERT_EQ(a.px, b.px) << "triangle " << n;
    ASSERT_EQ(ca.bytes(), cb) << "triangle " << n;
  }
  EXPECT_GT(std::count(cb.begin(), cb.end(), 1), w * h / 2);
}
