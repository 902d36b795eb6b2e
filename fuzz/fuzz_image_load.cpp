// Image decoding from arbitrary bytes: every format the loader accepts, the
// pixel limit and the truncation rule included. The stb decoders are compiled
// into the library and instrumented with it; JPEG and PNG go through Debian's
// libjpeg-turbo and libpng. A decoded image must have a sane size and be fully
// readable.
#include "files.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  int w = 0, h = 0, c = 0;
  unsigned char *px = QJImgBase_ImageLoadFromMemory(data, size, &w, &h, &c);
  if (px == nullptr) return 0;
  if (w <= 0 || h <= 0 || static_cast<long long>(w) * h > ZORV_MAX_IMAGE_PIXELS || c < 1 || c > 4) std::abort();
  // Touch the first and last pixel so a short block shows up under ASan.
  volatile unsigned sum = px[0] + px[static_cast<size_t>(w) * h * 4 - 1];
  (void)sum;
  std::free(px);
  return 0;
}
