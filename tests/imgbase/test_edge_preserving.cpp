#include <gtest/gtest.h>

#include "ZorvBase.h"
#include "test_util.h"
#include "blur.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

namespace {
using zorv::test::Bgra;

// The smoother written out plainly, one line at a time on whole planes of
// doubles: the operator along a line, rows then columns averaged with
// columns then rows, the average truncated into 0..255.
class Reference {
 public:
  Reference(double sigma, double lambda) : c1_(1.0 / (2.0 - lambda)), c2_(lambda / (2.0 - lambda)) {
    const double a = -0.5 / (sigma * sigma);
    for (int k = 0; k < 256; ++k) range_[k] = std::exp(a * k * k) * (1.0 - lambda);
  }

  // Smooths a plane of w x h samples (rows w apart) in place.
  void smooth(std::vector<uint8_t> &plane, int w, int h) const {
    std::vector<double> a(plane.begin(), plane.end()), b = a;
    rows(a, w, h);
    columns(a, w, h);
    columns(b, w, h);
    rows(b, w, h);
    for (size_t i = 0; i < plane.size(); ++i) {
      const double v = (a[i] + b[i]) * 0.5;
      plane[i] = static_cast<uint8_t>(v >= 255.0 ? 255 : (v <= 0.0 ? 0 : static_cast<int>(v)));
    }
  }

 private:
  double weight(double d) const { return range_[std::min(255, static_cast<int>(std::fabs(d)))]; }
  void line(std::vector<double> &f) const {
    const size_t n = f.size();
    std::vector<double> phi = f, psi = f;
    for (size_t j = 1; j < n; ++j) {
      const double w = weight(phi[j] - phi[j - 1]);
      phi[j] = (1.0 - w) * phi[j] + w * phi[j - 1];
    }
    for (size_t j = n - 1; j-- > 0;) {
      const double w = weight(psi[j] - psi[j + 1]);
      psi[j] = (1.0 - w) * psi[j] + w * psi[j + 1];
    }
    for (size_t j = 0; j < n; ++j) f[j] = (phi[j] + psi[j]) * c1_ - f[j] * c2_;
  }
  void rows(std::vector<double> &img, int w, int h) const {
    for (int y = 0; y < h; ++y) {
      std::vector<double> r(img.begin() + static_cast<ptrdiff_t>(y) * w,
                            img.begin() + static_cast<ptrdiff_t>(y + 1) * w);
      line(r);
      std::copy(r.begin(), r.end(), img.begin() + static_cast<ptrdiff_t>(y) * w);
    }
  }
  void columns(std::vector<double> &img, int w, int h) const {
    for (int x = 0; x < w; ++x) {
      std::vector<double> c(static_cast<size_t>(h));
      for (int y = 0; y < h; ++y) c[y] = img[static_cast<size_t>(y) * w + x];
      line(c);
      for (int y = 0; y < h; ++y) img[static_cast<size_t>(y) * w + x] = c[y];
    }
  }

  double range_[256];
  double c1_, c2_;
};

// A picture with smooth areas, texture and hard edges, so that some
// recursions carry far and others stop at once.
Bgra texturedPicture(int w, int h, int stride, unsigned seed) {
  std::mt19937 rng(seed);
  Bgra im(w, h, stride, 0x5A);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const int n = static_cast<int>(rng() % 24);
      const int edge = (x * 7 + y * 3) % 97 < 40 ? 120 : 0;
      im.set(x, y, static_cast<uint8_t>((x * 255 / w + n) & 255), static_cast<uint8_t>((y * 2 + edge + n) & 255),
             static_cast<uint8_t>(edge + n + 60), static_cast<uint8_t>(rng() % 4 == 0 ? rng() : 255));
    }
  return im;
}

// Every sample of a flat channel comes back as itself or one less (the
// recursions reproduce it up to double rounding, then the result is truncated).
void expectNearlyFlat(const Bgra &im, const uint8_t v[4], int channels) {
  for (int y = 0; y < im.h; ++y)
    for (int x = 0; x < im.w; ++x)
      for (int c = 0; c < channels; ++c) {
        const int got = im.at(x, y)[c];
        ASSERT_TRUE(got == v[c] || got == v[c] - 1) << x << "," << y << " c" << c << " " << got;
      }
}

TEST(EdgePreserving, FlatImageIsKeptInAllFourChannels) {
  const uint8_t v[4] = {0, 77, 200, 255};
  for (double sigma : {1.0, 10.0, 50.0, 999.0}) {
    Bgra im(19, 13, 84, 0xAB);
    im.fill(v[0], v[1], v[2], v[3]);
    ASSERT_EQ(f_QJ_ImgBase_Bilateralfilter_FourChannel(im.data(), 19, 13, 84, sigma), 0);
    expectNearlyFlat(im, v, 4);
    for (int y = 0; y < 13; ++y) EXPECT_EQ(im.px[static_cast<size_t>(y) * 84 + 76], 0xAB);  // padding
  }
}

TEST(EdgePreserving, StepEdgeStaysSharp) {
  // Across a 0/255 step the weight is (1 - 0.01) * e^(-325): nothing crosses.
  Bgra im(24, 10);
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 24; ++x) {
      const uint8_t s = x < 12 ? 0 : 255;
      im.set(x, y, s, static_cast<uint8_t>(255 - s), s, 255);
    }
  ASSERT_EQ(f_TBilateralfilter(im.data(), 24, 10, 96, 10.0), 0);
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 24; ++x) {
      const int lo = x < 12 ? im.at(x, y)[0] : im.at(x, y)[1];
      const int hi = x < 12 ? im.at(x, y)[1] : im.at(x, y)[0];
      ASSERT_EQ(lo, 0) << x << "," << y;
      ASSERT_GE(hi, 254) << x << "," << y;
      ASSERT_GE(im.at(x, y)[3], 254);
    }
}

TEST(EdgePreserving, RampInteriorIsKept) {
  // A gentle linear ramp along x: the forward lag and backward lead cancel in
  // the merge, so away from the ends each sample is itself or one less.
  Bgra im(64, 8);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 64; ++x) im.set(x, y, static_cast<uint8_t>(2 * x + 40), 90, 90, 255);
  const Bgra src = im;
  ASSERT_EQ(f_TBilateralfilter(im.data(), 64, 8, 256, 20.0), 0);
  for (int y = 0; y < 8; ++y)
    for (int x = 16; x < 48; ++x) {
      const int want = src.at(x, y)[0], got = im.at(x, y)[0];
      ASSERT_TRUE(got == want || got == want - 1) << x << "," << y << " " << got;
    }
}

TEST(EdgePreserving, StrideIsHonoured) {
  std::mt19937 rng(9);
  Bgra tight(15, 11), padded(15, 11, 68, 0x3C);
  for (int y = 0; y < 11; ++y)
    for (int x = 0; x < 15; ++x) {
      const uint8_t b = rng() % 256, g = rng() % 256, r = rng() % 256, a = rng() % 256;
      tight.set(x, y, b, g, r, a);
      padded.set(x, y, b, g, r, a);
    }
  ASSERT_EQ(f_TBilateralfilter(tight.data(), 15, 11, 60, 30.0), 0);
  ASSERT_EQ(f_TBilateralfilter(padded.data(), 15, 11, 68, 30.0), 0);
  for (int y = 0; y < 11; ++y) {
    for (int x = 0; x < 15; ++x)
      for (int c = 0; c < 4; ++c) ASSERT_EQ(padded.at(x, y)[c], tight.at(x, y)[c]);
    for (int i = 60; i < 68; ++i) ASSERT_EQ(padded.px[static_cast<size_t>(y) * 68 + i], 0x3C);
  }
}

TEST(EdgePreserving, UnusableSigmasAreRefusedAndChangeNothing) {
  // sigma = 0 and tiny sigmas divide by zero; above 1000 the feedback weights
  // turn negative (and at 2000 the merge divides by zero); NaN is no value.
  const double bad[] = {0.0,
                        -5.0,
                        1e-200,
                        1000.5,
                        2000.0,
                        5000.0,
                        std::numeric_limits<double>::quiet_NaN(),
                        std::numeric_limits<double>::infinity()};
  Bgra im(6, 6);
  std::mt19937 rng(2);
  for (auto &p : im.px) p = static_cast<uint8_t>(rng());
  const Bgra before = im;
  for (double s : bad) {
    EXPECT_EQ(f_QJ_ImgBase_Bilateralfilter_FourChannel(im.data(), 6, 6, 24, s), ERR_INVALID_PARAM) << s;
    EXPECT_EQ(f_TBilateralfilterOneChannel(im.data(), 6, 6, 24, s), ERR_INVALID_PARAM) << s;
  }
  EXPECT_EQ(im.px, before.px);
  EXPECT_EQ(f_TBilateralfilter(nullptr, 6, 6, 24, 10.0), ERR_INVALID_PARAM);
  EXPECT_EQ(f_TBilateralfilterOneChannel(nullptr, 6, 6, 24, 10.0), ERR_INVALID_PARAM);
  EXPECT_EQ(f_TBilateralfilter(im.data(), 0, 6, 24, 10.0), ERR_INVALID_PARAM);
  EXPECT_EQ(ApplyBiExponentialEdgePreservingSmootherOneChannel(10.0, 1.5, im.data(), 6, 6), ERR_INVALID_PARAM);
}

TEST(EdgePreserving, ExtremeContrastAtTheEndsOfTheSigmaRange) {
  // A 0/255 checkerboard: every neighbour difference is the table's last
  // entry. At sigma 1000 there is no feedback at all and the merge returns
  // each sample exactly; at sigma 0.5 the weight across 255 is ~0, so each
  // sample comes back as itself or one less.
  for (double sigma : {1000.0, 0.5}) {
    Bgra im(16, 16);
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 16; ++x) {
        const uint8_t v = ((x + y) & 1) ? 255 : 0;
        im.set(x, y, v, v, v, v);
      }
    const Bgra src = im;
    ASSERT_EQ(f_TBilateralfilter(im.data(), 16, 16, 64, sigma), 0);
    for (size_t i = 0; i < im.px.size(); ++i) {
      if (sigma == 1000.0)
        ASSERT_EQ(im.px[i], src.px[i]) << i;
      else
        ASSERT_TRUE(im.px[i] == src.px[i] || im.px[i] + 1 == src.px[i]) << i;
    }
  }
}

TEST(EdgePreserving, LumaFormKeepsAlphaAndFlatGrey) {
  Bgra im(9, 7);
  im.fill(120, 120, 120, 31);
  ASSERT_EQ(f_TBilateralfilterOneChannel(im.data(), 9, 7, 36, 25.0), 0);
  const uint8_t v[3] = {120, 120, 120};
  expectNearlyFlat(im, v, 3);
  for (int y = 0; y < 7; ++y)
    for (int x = 0; x < 9; ++x) {
      EXPECT_EQ(im.at(x, y)[3], 31);
      EXPECT_EQ(im.at(x, y)[0], im.at(x, y)[2]);  // still grey
    }
}

// The four-channel filter against the plain reference on every channel, over
// sizes that leave partial vectors, rows and bands, a width beyond the
// pieces the column recursions take at a time, and strengths from a weight
// that barely carries to one that carries far. The simd label runs this at
// every vector level.
TEST(EdgePreserving, FourChannelsMatchThePlainReference) {
  struct Case {
    int w, h;
  };
  const Case cases[] = {{1, 1}, {2, 3}, {5, 4}, {9, 7}, {13, 33}, {31, 70}, {70, 31}, {67, 97}, {600, 37}, {3, 130}};
  for (const Case &c : cases)
    for (double sigma : {3.0, 20.0, 300.0}) {
      const int stride = c.w * 4 + 8;
      Bgra im = texturedPicture(c.w, c.h, stride, static_cast<unsigned>(c.w * 131 + c.h));
      std::vector<std::vector<uint8_t>> planes(4, std::vector<uint8_t>(static_cast<size_t>(c.w) * c.h));
      for (int y = 0; y < c.h; ++y)
        for (int x = 0; x < c.w; ++x)
          for (int k = 0; k < 4; ++k) planes[k][static_cast<size_t>(y) * c.w + x] = im.at(x, y)[k];
      const Reference ref(sigma, 0.001 * sigma);
      for (auto &plane : planes) ref.smooth(plane, c.w, c.h);
      ASSERT_EQ(f_QJ_ImgBase_Bilateralfilter_FourChannel(im.data(), c.w, c.h, stride, sigma), 0);
      for (int y = 0; y < c.h; ++y) {
        for (int x = 0; x < c.w; ++x)
          for (int k = 0; k < 4; ++k)
            ASSERT_EQ(im.at(x, y)[k], planes[k][static_cast<size_t>(y) * c.w + x])
                << c.w << "x" << c.h << " sigma " << sigma << " at " << x << "," << y << " channel " << k;
        for (int i = c.w * 4; i < stride; ++i) ASSERT_EQ(im.px[static_cast<size_t>(y) * stride + i], 0x5A);
      }
    }
}

// The one-plane smoother (the luma form's filter) against the reference.
TEST(EdgePreserving, OnePlaneMatchesThePlainReference) {
  for (auto [w, h] : {std::pair{7, 5}, std::pair{45, 101}, std::pair{530, 12}}) {
    const Bgra pic = texturedPicture(w, h, 0, static_cast<unsigned>(w + h));
    std::vector<uint8_t> plane(static_cast<size_t>(w) * h), want;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) plane[static_cast<size_t>(y) * w + x] = pic.at(x, y)[1];
    want = plane;
    Reference(40.0, 0.3).smooth(want, w, h);
    ASSERT_EQ(ApplyBiExponentialEdgePreservingSmootherOneChannel(40.0, 0.3, plane.data(), w, h), 0);
    EXPECT_EQ(plane, want) << w << "x" << h;
  }
}

TEST(EdgePreserving, BothExportNamesAgree) {
  std::mt19937 rng(4);
  Bgra a(10, 10);
  for (auto &p : a.px) p = static_cast<uint8_t>(rng());
  Bgra b = a;
  ASSERT_EQ(f_TBilateralfilter(a.data(), 10, 10, 40, 15.0), 0);
  ASSERT_EQ(f_QJ_ImgBase_Bilateralfilter_FourChannel(b.data(), 10, 10, 40, 15.0), 0);
  EXPECT_EQ(a.px, b.px);
}

}  // namespace
