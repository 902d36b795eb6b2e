/*
 * Decodes a photo into an owned pixel buffer and saves it again; load empties the object first, so
 * after a failed load save refuses it.
 */
#include "image_file.h"

#include <cstdio>

#include "ZorvBase.h"
#include "entry_guard.h"

namespace zorvai {

int LoadedImage::load(const char *path) {
  pixels_.reset();
  width_ = height_ = 0;
  if (!path) {
    PrintLine(kImagePathNullLine);
    return ERR_INVALID_PARAM;
  }
  int w = 0, h = 0, channels = 0;
  unsigned char *px = f_QJ_ImgBase_ImageLoad(const_cast<char *>(path), &w, &h, &channels);
  // Owned before the checks, so a buffer with a bad size is freed too.
  pixels_.reset(px);
  if (!px || w < 1 || h < 1) {
    pixels_.reset();
    PrintLine(kImageLoadErrorLine);
    return ERR_INVALID_PARAM;
  }
  width_ = w;
  height_ = h;
  return 0;
}

int LoadedImage::save(const char *path) const {
  if (!path || !pixels_) return ERR_INVALID_PARAM;
  return f_QJ_ImgBase_ImageSave(path, width_, height_, pixels_.get());
}

}  // namespace zorvai
