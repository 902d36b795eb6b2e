/*
 * Predicts a colour table from a thumbnail with the network and maps the picture through it.
 * Process and ColorTransferProcess check their arguments and meet in predictAndApply, which works
 * on a packed copy, has MNN_Process fill lut and lutVertices, maps the copy and blends it into the
 * caller's image as the last step. The table, its vertices and the session are members, so two
 * calls on one object must not overlap. The model has to be set up first: without a session
 * MNN_Process returns ERR_MODEL_SESSION.
 */
#include "colour/ai_adp3d_lut.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "colour/adaptive_lut.h"
#include "colour/colour_correction.h"
#include "zorv/huge_pages.h"
#include "zorv/parallel.h"

namespace zorv::factory {

namespace {

// 3 x 33 x 33 x 33 = 107811 floats, the same count as the member lut, so an output that passes the
// size check in MNN_Process covers the whole memcpy.
constexpr int kLutValues = 3 * AIAdp3dLut::kGrid * AIAdp3dLut::kGrid * AIAdp3dLut::kGrid;
// 33 vertices bound 32 intervals; the network gives the widths, and vertex 0 is not predicted.
constexpr int kWidths = AIAdp3dLut::kGrid - 1;
constexpr int kWhiteBalancePercent = 65;

// A host copy of a named output, channels first for 4-D outputs; null when
// missing.
std::unique_ptr<inference::Tensor> hostOutput(inference::Interpreter *net, inference::Session *session,
                                              const char *name) {
  const inference::Tensor *out = net->getSessionOutput(session, name);
  if (!out) return nullptr;
  auto host = std::make_unique<inference::Tensor>(out, inference::DimensionType::NCHW);
  if (!out->copyToHostTensor(host.get())) return nullptr;
  return host;
}

// The rows of an image packed to width x 4 bytes.
void packRows(const uint8_t *img, int width, int height, int64_t stride, uint8_t *packed) {
  zorv::parallelBands(height, int64_t{width} * height, [&](int y0, int y1) {
    for (int y = y0; y < y1; ++y) std::memcpy(packed + int64_t{y} * width * 4, img + y * stride, size_t(width) * 4);
  });
}

}  // namespace

AIAdp3dLut::AIAdp3dLut() {
  std::fill(&lut[0][0][0][0], &lut[0][0][0][0] + sizeof lut / sizeof(float), 0.f);
  std::fill(&lutVertices[0][0], &lutVertices[0][0] + sizeof lutVertices / sizeof(float), 0.f);
  for (int i = 0; i < 256; ++i) unitTable[i] = static_cast<float>(i) / 255.f;
}

int AIAdp3dLut::MNN_Process(const uint8_t *thumb, int w, int h, int) {
  if (!thumb) {
    std::printf("RQAdp3dLut:MNN_Process:srcData is NULL!\n");
    return ERR_MODEL_PARAM;
  }
  if (w <= 0 || h <= 0) return ERR_INVALID_PARAM;
  inference::Interpreter *net = interpreter.get();
  if (!net || !session) return ERR_MODEL_SESSION;
  inference::Tensor *input = net->getSessionInput(session, "img");
  if (!input) return kModelRunFailed;

  const size_t plane = size_t(w) * size_t(h);
  std::vector<float> planes(plane * 3);
  // Turns interleaved BGRA into three planes in the order red, green, blue, scaled to 0..1. For c
  // = 0 the byte read is i * 4 + 2, red; for c = 2 it is i * 4, blue. Alpha is not fed to the
  // network.
  for (size_t i = 0; i < plane; ++i)
    for (int c = 0; c < 3; ++c) planes[c * plane + i] = static_cast<float>(thumb[i * 4 + 2 - c] / 255.0);
  std::unique_ptr<inference::Tensor> host(
      inference::Tensor::create({1, 3, h, w}, planes.data(), inference::DimensionType::NCHW));
  if (!host || !input->copyFromHostTensor(host.get())) return kModelRunFailed;
  if (runSession() != 0) return kModelRunFailed;

  const auto table = hostOutput(net, session, "lut");
  const auto anc = hostOutput(net, session, "anc");
  // Checked before any element is read: the loops below take 96 widths and the memcpy 107811 table
  // values. A larger output is accepted and its tail ignored.
  if (!table || !anc || table->elementSize() < size_t(kLutValues) || anc->elementSize() < size_t(3 * kWidths))
    return kModelRunFailed;

  // Built in a local array so that a bad width in a later channel cannot leave the members half
  // replaced.
  float vertices[3][kGrid] = {};
  const float *widths = anc->host();
  for (int ch = 0; ch < 3; ++ch) {
    float sum = 0.f;
    for (int k = 1; k < kGrid; ++k) {
      const float width = widths[ch * kWidths + k - 1];
      // With finite widths of at least 0 the running sum cannot fall, and the tolerance keeps the
      // last vertex near 1. That is what lutVerticesUsable asks for; otherwise applyAdaptiveLut
      // would copy the pixels unmapped. Widths 0.02 and 0.03 give vertices 0, 0.02 and 0.05.
      if (!std::isfinite(width) || width < 0.f) return ERR_INVALID_PARAM;
      sum += width;
      vertices[ch][k] = sum;
    }
    if (std::fabs(sum - 1.f) > kWidthSumTolerance) return ERR_INVALID_PARAM;
  }
  // Table and vertices belong to one prediction, so both are replaced together, after the last
  // check.
  std::memcpy(lut, table->host(), sizeof lut);
  std::memcpy(lutVertices, vertices, sizeof lutVertices);
  return 0;
}

void AIAdp3dLut::ailutTransform3dCpuForwardImpl(int count, const uint8_t *src, const float *table,
                                                const float *vertices, int, int, int n, int, uint8_t *dst) const {
  applyAdaptiveLut(count, src, table, vertices, unitTable, n, dst);
}

void AIAdp3dLut::thumbnail(const uint8_t *img, int width, int height, int64_t stride, uint8_t *thumb) const {
  for (int i = 0; i < modelHeight; ++i) {
    // The division comes before the product with stride, so the offset is always the start of a
    // row. With height 1000 and modelHeight 256, i = 255 gives row 996, below height. Callers have
    // made sure that the model sizes are above 0.
    const uint8_t *row = img + int64_t{i} * height / modelHeight * stride;
    for (int j = 0; j < modelWidth; ++j) {
      uint8_t *t = thumb + (int64_t{i} * modelWidth + j) * 4;
      std::memcpy(t, row + int64_t{j} * width / modelWidth * 4, 3);
      t[3] = 255;
    }
  }
}

int AIAdp3dLut::predictAndApply(const uint8_t *ref, int refWidth, int refHeight, int64_t refStride, uint8_t *img,
                                int width, int height, int stride, int strength) {
  // One working copy of the picture, every byte written by packRows before
  // it is read (so not cleared first); the table maps it in place (each
  // pixel is read before its own bytes are written) and only its colour
  // bytes go on to the levels and the blend.
  // The block is asked for as huge pages: its first writes would otherwise
  // fault in every 4 KB page, which costs more than the copy itself.
  const size_t bytes = size_t(width) * size_t(height) * 4;
  const std::unique_ptr<uint8_t, decltype(&std::free)> work(static_cast<uint8_t *>(zorv::mallocHugePages(bytes)),
                                                            &std::free);
  if (!work) throw std::bad_alloc();
  uint8_t *packed = work.get();
  std::vector<uint8_t> thumb(size_t(modelWidth) * size_t(modelHeight) * 4);
  packRows(img, width, height, stride, packed);
  if (!ref) {
    // Enhancement: the table is predicted from, and applied to, the balanced image.
    AutoWhiteBalance(packed, width, height, kWhiteBalancePercent);
    // The status is not needed: the levels fail only for a null image or a short stride, and
    // packed has neither.
    f_TAutoColorGradationAdjust(packed, width, height, width * 4);
    thumbnail(packed, width, height, int64_t{width} * 4, thumb.data());
  } else {
    thumbnail(ref, refWidth, refHeight, refStride, thumb.data());
  }
  // img has not been written so far, so returning here leaves the caller's picture as it was.
  const int status = MNN_Process(thumb.data(), modelWidth, modelHeight);
  if (status != 0) return status;
  applyAdaptiveLut(int64_t{width} * height, packed, &lut[0][0][0][0], &lutVertices[0][0], unitTable, kGrid, packed);
  f_TAutoColorGradationAdjust(packed, width, height, width * 4);
  // At strength 0 the weight of packed is 0 and img keeps its bytes, although the network has run;
  // at 100 packed replaces the colour bytes completely.
  blendByStrength(img, width, height, stride, packed, strength);
  return 0;
}

int AIAdp3dLut::Process(uint8_t *img, int width, int height, int stride, int strength) {
  if (!img) {
    std::printf("AIAdp3dLut:f_AICartoonBaseProcess failed!\n");
    return ERR_MODEL_PARAM;
  }
  if (!zorv::bgraView(img, width, height, stride).valid() || modelWidth <= 0 || modelHeight <= 0)
    return ERR_INVALID_PARAM;
  return predictAndApply(nullptr, 0, 0, 0, img, width, height, stride, strength);
}

int AIAdp3dLut::ColorTransferProcess(const uint8_t *ref, int refWidth, int refHeight, int refStride, uint8_t *img,
                                     int width, int height, int stride, int strength) {
  if (!ref) {
    std::printf("AIAdp3dLut:f_AICartoonBaseProcess failed!\n");
    return ERR_MODEL_PARAM;
  }
  // The two images may differ in size, because ref is used only through its thumbnail.
  if (!zorv::bgraView(ref, refWidth, refHeight, refStride).valid() ||
      !zorv::bgraView(img, width, height, stride).valid() || modelWidth <= 0 || modelHeight <= 0)
    return ERR_INVALID_PARAM;
  return predictAndApply(ref, refWidth, refHeight, refStride, img, width, height, stride, strength);
}

}  // namespace zorv::factory
