// The test portrait tests/data/astronaut.png as a tight BGRA block (needs
// ZORV_TEST_DATA and libZorvBase).
#pragma once

#include <cstdlib>
#include <string>

#include "ZorvBase.h"

namespace zorv::test {

struct Portrait {
  unsigned char *px = nullptr;
  int w = 0, h = 0;
  Portrait() {
    std::string p = std::string(ZORV_TEST_DATA) + "/astronaut.png";
    int c = 0;
    px = f_QJ_ImgBase_ImageLoad(p.data(), &w, &h, &c);
  }
  ~Portrait() { std::free(px); }
  Portrait(const Portrait &) = delete;
  Portrait &operator=(const Portrait &) = delete;
};

}  // namespace zorv::test
