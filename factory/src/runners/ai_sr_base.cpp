/*
 * Enlarges a BGRA image four times along each side. Process requires a destination of exactly that
 * size and hands sources whose sides are already multiples of 4 straight to MNN_Process. Other
 * sources go through a padded copy and a temporary result, from which the part belonging to the
 * photo is copied out. MNN_Process reshapes the session to the size of each input, so the
 * session's state changes from call to call.
 */
#include "runners/ai_sr_base.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace zorv::factory {

namespace {

constexpr int kScale = 4;

// The smallest multiple of 4 not below v: 5 gives (5 + 3) / 4 * 4 = 8, while 8 stays 8. The 64-bit
// sum keeps v + 3 from overflowing.
int roundUp4(int v) { return static_cast<int>((int64_t{v} + 3) / 4 * 4); }

}  // namespace

uint8_t superResolutionByte(float v) {
  const float q = v * 127.5f + 127.5f;
  // Written as a negation so that NaN also gives 0 and never reaches the cast. A v of 0 gives
  // 127.5, stored as 127.
  if (!(q > 0.f)) return 0;
  if (q >= 255.f) return 255;
  return static_cast<uint8_t>(q);
}

int AISRBase::MNN_Process(const uint8_t *src, int w, int h, int sstride, uint8_t *dst, int dw, int dh, int dstride) {
  if (!src) {
    std::printf("AISRBase:MNN_Process:srcData is NULL!\n");
    return ERR_MODEL_PARAM;
  }
  // Without a session the interpreter is dropped as well, so the runner has to be set up again
  // before it can run.
  if (!session) {
    interpreter.reset();
    return ERR_MODEL_SESSION;
  }
  if (!zorv::bgraView(src, w, h, sstride).valid() || !zorv::bgraView(dst, dw, dh, dstride).valid())
    return ERR_INVALID_PARAM;
  inference::Interpreter *net = interpreter.get();
  inference::Tensor *input = net->getSessionInput(session, nullptr);
  if (!input) return kModelRunFailed;
  // The new shape must be in place before the conversion fills the input, and resizeSession has to
  // follow resizeTensor for the session to take it up.
  net->resizeTensor(input, {1, 3, h, w});
  net->resizeSession(session);

  const float mean[3] = {0.f, 0.f, 0.f};
  const float normal[3] = {1.f / 255.f, 1.f / 255.f, 1.f / 255.f};
  std::unique_ptr<inference::image::ImageProcess> converter(createConverter(mean, normal));
  if (!converter || throwIfConvertOutOfMemory(converter->convert(src, w, h, sstride, input)) != 0)
    return kModelRunFailed;
  throwIfRunOutOfMemory(net->runSession(session));

  // The answer is read four floats per pixel, rows of dw pixels.
  const inference::Tensor *out = net->getSessionOutput(session, nullptr);
  if (!out) return kModelRunFailed;
  std::unique_ptr<inference::Tensor> host = hostCopyOf(out);
  // The loop below walks the floats without further checks, so the output must match the
  // destination's width and height and hold four floats per pixel.
  if (!host || out->dimensions() != 4 || out->width() != dw || out->height() != dh ||
      host->elementSize() < size_t(dw) * size_t(dh) * 4)
    return kModelRunFailed;
  const float *v = host->host();
  for (int y = 0; y < dh; ++y) {
    uint8_t *p = dst + int64_t{y} * dstride;
    for (int x = 0; x < dw; ++x, p += 4, v += 4) {
      p[2] = superResolutionByte(v[0]);
      p[1] = superResolutionByte(v[1]);
      p[0] = superResolutionByte(v[2]);
      p[3] = 255;
    }
  }
  return 0;
}

int AISRBase::Process(const uint8_t *src, int sw, int sh, int sstride, uint8_t *dst, int dw, int dh, int dstride) {
  if (!src) {
    std::printf("AISRBase:Process failed!\n");
    return ERR_MODEL_PARAM;
  }
  if (!zorv::bgraView(src, sw, sh, sstride).valid() || !zorv::bgraView(dst, dw, dh, dstride).valid() ||
      int64_t{dw} != int64_t{sw} * kScale || int64_t{dh} != int64_t{sh} * kScale)
    return ERR_INVALID_PARAM;
  const int pw = roundUp4(sw), ph = roundUp4(sh);
  if (pw == sw && ph == sh) return MNN_Process(src, sw, sh, sstride, dst, dw, dh, dstride);

  const int64_t rw = int64_t{pw} * kScale, rh = int64_t{ph} * kScale;
  // The result's row length rw * 4 is passed on as an int, which bounds rw.
  if (rw > INT32_MAX / 4) return ERR_INVALID_PARAM;
  std::vector<uint8_t> padded(size_t(pw) * size_t(ph) * 4);
  std::vector<uint8_t> result(size_t(rw) * size_t(rh) * 4, 255);
  // The added columns and rows repeat the last column and row, so that the
  // model's answer near the right and bottom edges is not drawn toward a
  // colour the photo does not have.
  for (int y = 0; y < ph; ++y) {
    const uint8_t *s = src + int64_t{std::min(y, sh - 1)} * sstride;
    uint8_t *p = padded.data() + int64_t{y} * pw * 4;
    for (int x = 0; x < pw; ++x) {
      // With sw = 5 and pw = 8, columns 5 to 7 all read source column 4.
      std::memcpy(p + int64_t{x} * 4, s + int64_t{std::min(x, sw - 1)} * 4, 3);
      p[int64_t{x} * 4 + 3] = 255;
    }
  }
  const int status = MNN_Process(padded.data(), pw, ph, pw * 4, result.data(), static_cast<int>(rw),
                                 static_cast<int>(rh), static_cast<int>(rw * 4));
  padded = {};
  if (status != 0) return status;
  for (int y = 0; y < dh; ++y) {
    // Rows of the result are rw pixels long, not dw: for sw = 5 that is 32 pixels, of which the
    // first 20 are copied.
    const uint8_t *r = result.data() + int64_t{y} * rw * 4;
    uint8_t *d = dst + int64_t{y} * dstride;
    for (int x = 0; x < dw; ++x) std::memcpy(d + int64_t{x} * 4, r + int64_t{x} * 4, 3);
  }
  return status;
}

}  // namespace zorv::factory
