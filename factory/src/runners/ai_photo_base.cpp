#include "runners/ai_photo_base.h"

#include <algorithm>

#include "runners/image_model_run.h"

namespace zorv::factory {

int AIPhotoBase::Process(uint8_t *image, int width, int height, int stride) {
  return runLetterboxed(image, width, height, stride, modelWidth, modelHeight, true, letterboxWorking,
                        [&](uint8_t *pixels) { return MNN_Process(pixels, modelWidth, modelHeight); });
}

int AIPhotoBase::MNN_Process(uint8_t *image, int width, int height, int /*stride*/) {
  const size_t pixels = static_cast<size_t>(std::max(width, 0)) * static_cast<size_t>(std::max(height, 0));
  std::unique_ptr<inference::Tensor> &output = keptOutput;
  const int r =
      runModelSizedImage(*this, "AIPhotoBase", image, width, height, imageOutputFloats(outLayout, pixels), &output);
  if (r != 0) return r;
  decodeImageOutput(output->host(), outLayout, normalisationFor(normKind), image, pixels);
  return 0;
}

size_t imageOutputFloats(int outLayout, size_t pixels) {
  if (outLayout == 0) return pixels * 3;
  if (outLayout == 1) return pixels * 4;
  return 0;
}

namespace {

// outputByte of n floats in one flat loop. Cloned for AVX2 (no fused
// multiply-add there, so the same floats), where the loop runs eight values a
// step.
__attribute__((target_clones("avx2", "default"))) void outputBytes(const float *v, size_t n, const Normalisation &norm,
                                                                   uint8_t *out) {
  const Normalisation local = norm;  // out may not alias it: the loop vectorises
  for (size_t k = 0; k < n; ++k) out[k] = outputByte(v[k], local);
}

}  // namespace

void decodeImageOutput(const float *output, int outLayout, const Normalisation &norm, uint8_t *image, size_t pixels) {
  if (outLayout != 0 && outLayout != 1) return;
  const size_t step = outLayout == 0 ? 3 : 4;
  // In blocks: the floats become bytes (outputByte) in one flat loop, then
  // each pixel's bytes go to red, green and blue in turn, alpha 255.
  constexpr size_t kBlock = 256;
  uint8_t bytes[kBlock * 4];
  for (size_t first = 0; first < pixels; first += kBlock) {
    const size_t count = std::min(kBlock, pixels - first);
    outputBytes(output + first * step, count * step, norm, bytes);
    uint8_t *px = image + first * 4;
    for (size_t k = 0; k < count; ++k, px += 4) {
      const uint8_t *b = bytes + k * step;
      px[0] = b[2];
      px[1] = b[1];
      px[2] = b[0];
      px[3] = 255;
    }
  }
}

namespace {

size_t lastSeparator(const std::string &path) { return path.find_last_of("/\\"); }

}  // namespace

std::string getFileName(const std::string &path) {
  const size_t sep = lastSeparator(path);
  return sep == std::string::npos ? path : path.substr(sep + 1);
}

std::string getFileBaseName(const std::string &path) {
  const std::string name = getFileName(path);
  const size_t dot = name.rfind('.');
  return dot == std::string::npos ? name : name.substr(0, dot);
}

std::string getFileDir(const std::string &path) {
  const size_t sep = lastSeparator(path);
  return sep == std::string::npos ? std::string() : path.substr(0, sep + 1);
}

}  // namespace zorv::factory
