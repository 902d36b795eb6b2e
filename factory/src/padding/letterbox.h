// Letterbox padding between an image and a model's fixed input rectangle:
// the image is scaled, aspect kept, to the largest size that fits, centred,
// and the rest repeats its edge; the inverse maps a model-sized buffer back
// onto the image from the image's own part of it, never from the padding.
// Used by the image-to-image, skin and hair runners.
//
// Coordinates are single-precision floats with every product formed before
// its division; samples are bilinear with 11-bit weights. Buffers are BGRA.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zorv::factory {

// How an image of iw x ih sits in a model rectangle of mw x mh.
struct LetterboxFit {
  // True when the image is wider in proportion (ih * mw < mh * iw): it fills
  // the model's width and is centred vertically (bands above and below);
  // otherwise it fills the height and is centred horizontally.
  bool wide = false;
  int32_t fitted = 0;  // fitted height (wide) or width (otherwise)
  int32_t offset = 0;  // top (wide) or left (otherwise) of the fitted image
};

// The fit; false when a side is under 2 pixels, a size passes the pixel
// limit, or the fitted side would be 0 (an aspect ratio too extreme for the
// model rectangle).
bool letterboxFit(int iw, int ih, int mw, int mh, LetterboxFit *fit);

// Status of the two operations below: 0, or ERR_INVALID_PARAM (nothing
// written) for a null buffer, a side not greater than 0, a model buffer whose
// stride is not its width x 4, an image stride below width x 4 (the padding
// reads rows at the given stride) or other than width x 4 (the inverse writes
// packed rows), or, when the sizes differ, a fit that letterboxFit refuses.
// The sampling tables are allocated before anything is written.

// Fills the colour bytes of every pixel of dst (dw x dh, packed) from src;
// alpha of dst is left as it was. Equal sizes copy the rows unchanged.
int letterboxPad(const uint8_t *src, int sw, int sh, int sstride, uint8_t *dst, int dw, int dh, int dstride);

// Rewrites the colour bytes of every pixel of img (iw x ih, packed) from the
// model-sized buffer by bilinear sampling where the padding put the pixel,
// alpha kept. Samples are held inside the rows and columns the image covers
// in the model buffer, so the last image rows and columns take the nearest
// content values rather than the padding's. Equal sizes copy the rows
// unchanged.
int letterboxUnpad(uint8_t *img, int iw, int ih, int istride, const uint8_t *model, int mw, int mh, int mstride);

// The padding operations under the names the runners carry, and the
// runner's model-size working image, kept from call to call.
struct LetterboxPadding {
  std::vector<uint8_t> letterboxWorking;

  static int f_ImagePadding(const uint8_t *src, int sw, int sh, int sstride, uint8_t *dst, int dw, int dh,
                            int dstride) {
    return letterboxPad(src, sw, sh, sstride, dst, dw, dh, dstride);
  }
  static int f_ImageRePadding(uint8_t *img, int iw, int ih, int istride, const uint8_t *model, int mw, int mh,
                              int mstride) {
    return letterboxUnpad(img, iw, ih, istride, model, mw, mh, mstride);
  }
};

}  // namespace zorv::factory
