// The test portrait (tests/data/astronaut.png) as a 12-megapixel photo: enlarged
// to 3000 x 3000 (cubic) and centred on a 4000 x 3000 grey BGRA canvas.
#pragma once

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <cstdlib>
#include <string>

#include "ZorvBase.h"

namespace zorv::bench {

inline cv::Mat portrait12MP(const std::string &testData) {
  std::string p = testData + "/astronaut.png";
  int w, h, c;
  unsigned char *px = f_QJ_ImgBase_ImageLoad(p.data(), &w, &h, &c);
  cv::Mat portrait(3000, 4000, CV_8UC4, cv::Scalar(90, 90, 90, 255));
  if (px == nullptr) return portrait;
  cv::Mat small(h, w, CV_8UC4, px), big;
  cv::resize(small, big, cv::Size(3000, 3000), 0, 0, cv::INTER_CUBIC);
  big.copyTo(portrait(cv::Rect(500, 0, 3000, 3000)));
  std::free(px);
  return portrait;
}

}  // namespace zorv::bench
