// The test portrait tests/data/astronaut.png, or another picture of that
// folder, as a tight BGRA block (needs ZORV_TEST_DATA and libZorvBase).
#pragma once

#include <cstdlib>
#include <string>

#include "ZorvBase.h"

namespace zorv::test {

struct Portrait {
  unsigned char *px = nullptr;
  int w = 0, h = 0;
  explicit Portrait(const char *name = "astronaut.png") {
    std::string p = std::string(ZORV_TEST_DATA) + "/" + name;
    int c = 0;
    px = f_QJ_ImgBase_ImageLoad(p.data(), &w, &h, &c);
  }
  ~Portrait() { std::free(px); }
  Portrait(const Portrait &) = delete;
  Portrait &operator=(const Portrait &) = delete;
};

}  // namespace zorv::test
