// A photo loaded from a file as a tight BGRA image, for the engine's
// file-to-file variants.
#pragma once

#include <cstdlib>
#include <memory>

namespace zorvai {

class LoadedImage {
 public:
  // 0 when path decoded to an image of at least 1 x 1; ERR_INVALID_PARAM with
  // "image load error !" on standard output otherwise (null path included).
  int load(const char *path);
  // f_QJ_ImgBase_ImageSave of the pixels to path; ERR_INVALID_PARAM for a null path.
  int save(const char *path) const;

  unsigned char *pixels() const { return pixels_.get(); }
  int width() const { return width_; }
  int height() const { return height_; }
  int stride() const { return width_ * 4; }

 private:
  struct Free {
    void operator()(unsigned char *p) const { std::free(p); }
  };
  std::unique_ptr<unsigned char, Free> pixels_;
  int width_ = 0, height_ = 0;
};

}  // namespace zorvai
