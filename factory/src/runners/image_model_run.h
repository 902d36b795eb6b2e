// The per-call flow shared by the runners whose model takes one BGRA image
// of the model size and answers per-pixel floats: argument checks, the
// letterbox round trip for other sizes, conversion into the session's
// input, the run and a host copy of the first output.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "padding/letterbox.h"
#include "runners/model_runner.h"

namespace zorv::factory {

// Runs `process(working)` on the caller's image. An image of the model size
// goes to it directly when directWhenModelSize is set; otherwise the image
// goes through a working image of the model size, filled by the letterbox
// padding (which writes every colour byte and, between different sizes,
// leaves alpha at the working image's 255) and mapped back by its inverse
// when process returns 0. On a non-zero status the caller's image is left as
// it was and the status is returned. ERR_INVALID_PARAM for an image
// the view rule refuses, one with padded rows (the runners write their result
// with rows of width x 4 bytes whatever the stride) or a size the letterbox
// cannot fit. Working memory is had before the image is written: the
// caller's `working` vector, kept from call to call so that its memory is
// reused (it is filled with 255 again each time).
template <typename Process>
int runLetterboxed(uint8_t *image, int width, int height, int stride, int modelWidth, int modelHeight,
                   bool directWhenModelSize, std::vector<uint8_t> &working, Process &&process) {
  const zorv::ImageView view = zorv::bgraView(image, width, height, stride);
  if (!view.valid() || !view.packed()) return ERR_INVALID_PARAM;
  const bool modelSize = width == modelWidth && height == modelHeight;
  if (modelSize && directWhenModelSize) return process(image);
  LetterboxFit fit;
  if (!modelSize && !letterboxFit(width, height, modelWidth, modelHeight, &fit)) return ERR_INVALID_PARAM;
  working.assign(static_cast<size_t>(modelWidth) * static_cast<size_t>(modelHeight) * 4, 255);
  const int modelStride = modelWidth * 4;
  int r = letterboxPad(image, width, height, stride, working.data(), modelWidth, modelHeight, modelStride);
  if (r == 0) r = process(working.data());
  if (r == 0) r = letterboxUnpad(image, width, height, stride, working.data(), modelWidth, modelHeight, modelStride);
  return r;
}

// Converts a packed image of width x height into the session's single input
// (converter from the normalisation, scale matrix model size / image size),
// runs the session and copies its first output to the host in the device
// layout: into *output when it holds a host copy of the same dims from an
// earlier run (no fresh memory for a run of the same shape), else into a new
// tensor that replaces it. 0, ERR_MODEL_SESSION without a session, or
// kModelRunFailed (with a printed line) when the input does not take the
// image or the run fails.
int runImageModel(const ModelRunner &runner, const uint8_t *image, int width, int height,
                  std::unique_ptr<inference::Tensor> *output);

// A model output float as a byte: v * scale + offset clamped to 0..255 and
// truncated (a NaN gives 0).
inline uint8_t outputByte(float v, const Normalisation &n) {
  // Without branches, so that loops over many values vectorise.
  float t = v * n.scale + n.offset;
  t = t > 0.f ? t : 0.f;  // NaN too
  t = t < 255.f ? t : 255.f;
  return static_cast<uint8_t>(static_cast<int32_t>(t));
}

// The checks and run of a runner's MNN_Process on an image of the model
// size: a null image prints "<runner>:MNN_Process:srcData is NULL!" and gives
// ERR_MODEL_PARAM; another size gives ERR_INVALID_PARAM; then runImageModel,
// and kModelRunFailed (with a printed line) when the output holds fewer than
// `needed` floats, so that decoding never reads past it.
int runModelSizedImage(const ModelRunner &runner, const char *runnerName, const uint8_t *image, int width, int height,
                       size_t needed, std::unique_ptr<inference::Tensor> *output);

}  // namespace zorv::factory
