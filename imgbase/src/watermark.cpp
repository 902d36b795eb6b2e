// The logo stamp: the built-in grey logo, scaled by nearest sample to a size
// that grows with each whole hundred pixels of image width, written into the
// colour bytes near the lower-right corner (10 pixels from the right border,
// 5 from the bottom). Alpha keeps its value.
#include "drawing.h"

#include <algorithm>
#include <cstdint>

extern "C" ZORV_API void f_QJ_ImgBase_WaterMark(unsigned char *data, int width, int height, int stride) {
  if (!zorv::bgraView(data, width, height, stride).valid()) return;
  const int e = static_cast<int>(static_cast<float>(width / 100) / 5.0 * 96.0);  // logo width
  if (e < 3) return;
  const int n = e / 3;  // logo height
  const int64_t top = static_cast<int64_t>(height) - n - 5, left = static_cast<int64_t>(width) - e - 10;
  // Logo rows above the image are left out (in a short image the lower part
  // of the logo shows).
  for (int64_t i = std::max<int64_t>(0, -top); i < n; ++i) {
    const int64_t srcRow = std::min<int64_t>(i * zorv::kLogoHeight / n, zorv::kLogoHeight - 1);
    const unsigned char *src = zorv::kLogo + srcRow * zorv::kLogoWidth;
    unsigned char *dst = data + static_cast<size_t>(top + i) * static_cast<size_t>(stride);
    for (int64_t k = std::max<int64_t>(0, -left); k < e; ++k) {
      const unsigned char v = src[std::min<int64_t>(k * zorv::kLogoWidth / e, zorv::kLogoWidth - 1)];
      unsigned char *p = dst + static_cast<size_t>(left + k) * 4;
      p[0] = p[1] = p[2] = v;
    }
  }
}
