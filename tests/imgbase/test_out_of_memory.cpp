// A failed allocation inside an export gives its out-of-memory status and
// leaves the caller's buffers (and files) as they were: working memory is
// taken before anything is written. Allocation failure is simulated by this
// program's own operator new, armed only around the call under test.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <vector>

#include "ZorvBase.h"
#include "failing_new.h"
#include "test_util.h"

namespace {

using zorv::test::withoutMemory;

// A row is 37 * 4 = 148 bytes of pixels plus 8 of padding, 156 in all, so a stray write into the
// padding shows in the comparison as well.
constexpr int kW = 37, kH = 29, kStride = kW * 4 + 8;

std::vector<uint8_t> picture(uint8_t seed) {
  std::vector<uint8_t> px(static_cast<size_t>(kH) * kStride);
  // The i >> 7 term shifts the sequence every 128 bytes, which would otherwise repeat after 256.
  // Different seeds give different pictures, so source and target start out unequal.
  for (size_t i = 0; i < px.size(); ++i) px[i] = static_cast<uint8_t>(i * 37 + seed * 11 + (i >> 7));
  return px;
}

TEST(OutOfMemory, ExportsReportItAndLeaveTheBuffersAlone) {
  struct Case {
    const char *name;
    // The two exponential filters report a failed allocation as 2, the others as
    // ERR_OUT_OF_MEMORY.
    int want;
    // Each call gets both buffers; exports that work in place ignore dst, which must then stay
    // unchanged too.
    std::function<int(uint8_t *src, uint8_t *dst)> call;
  };
  const Case cases[] = {
      {"exp blur (status 2)", 2,
       [](uint8_t *s, uint8_t *) { return f_QJ_ImgBase_ExpBlur_FourChannel(s, kW, kH, kW * 4, 3); }},
      {"exp high-pass in place", 2,
       [](uint8_t *s, uint8_t *) { return f_QJ_ImgBase_HighPass_FourChannel_Expfilter(s, kW, kH, kStride, 3.0f); }},
      {"Gaussian", ERR_OUT_OF_MEMORY,
       [](uint8_t *s, uint8_t *d) { return f_QJ_ImgBase_FastGaussFilter_FourChannel(s, kW, kH, kStride, d, 2.0f); }},
      {"three-box high-pass", ERR_OUT_OF_MEMORY,
       [](uint8_t *s, uint8_t *d) { return f_QJ_ImgBase_HighPass_3Mean_FourChannel(s, kW, kH, kStride, d, 3.0f); }},
      {"box mean", ERR_OUT_OF_MEMORY,
       [](uint8_t *s, uint8_t *d) { return f_QJ_ImgBase_FastMeanFilter_FourChannel(s, kW, kH, kStride, d, 2); }},
      {"local statistics on luma", ERR_OUT_OF_MEMORY,
       [](uint8_t *s, uint8_t *) { return f_QJ_ImgBase_LSNBlur_YUVChannel(s, kW, kH, kStride, 3, 4); }},
      {"median", ERR_OUT_OF_MEMORY,
       [](uint8_t *s, uint8_t *d) { return f_QJ_ImgBase_MedianFilter_FourChannel(s, kW, kH, kStride, d, 4); }},
      {"weighted median", ERR_OUT_OF_MEMORY,
       [](uint8_t *s, uint8_t *d) { return f_QJ_ImgBase_WeMedianFilter_FourChannel(s, kW, kH, kStride, d, 2); }},
      {"Laplace", ERR_OUT_OF_MEMORY,
       [](uint8_t *s, uint8_t *) { return f_QJ_ImgBase_LaplaceSharpen(s, kW, kH, kStride, 50); }},
      {"resample", ERR_OUT_OF_MEMORY,
       [](uint8_t *s, uint8_t *d) { return f_QJ_ImgBase_ResampleSSE(s, kW, kH, kStride, d, kW / 2, kH / 2, kStride); }},
  };
  for (const Case &c : cases) {
    std::vector<uint8_t> src = picture(1), dst = picture(2);
    // These reference copies allocate, so they are made before memory is withheld.
    const std::vector<uint8_t> src0 = src, dst0 = dst;
    // Nothing but the export runs inside withoutMemory. The comparisons and their messages come
    // after it, as they may allocate themselves.
    EXPECT_EQ(withoutMemory([&] { return c.call(src.data(), dst.data()); }), c.want) << c.name;
    EXPECT_EQ(src, src0) << c.name;
    EXPECT_EQ(dst, dst0) << c.name;
  }
}

TEST(OutOfMemory, ImageSaveWritesNoFile) {
  zorv::test::TempDir dir;
  // The path string and the pixels are built beforehand, which leaves the save's own allocations
  // as the ones that fail.
  const std::string path = dir.file("out.png");
  const std::vector<uint8_t> px = picture(3);
  EXPECT_EQ(withoutMemory([&] { return f_QJ_ImgBase_ImageSave(path.c_str(), kW, kH, px.data()); }), ERR_OUT_OF_MEMORY);
  // An empty folder rules out a partial target and a leftover temporary alike.
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

}  // namespace
