// A person mask as the program reads it: its outer outlines filled, so that
// holes inside a person become solid.
#pragma once

#include <opencv2/imgproc.hpp>

#include <vector>

inline cv::Mat filledMask(const cv::Mat& mask) {
  std::vector<std::vector<cv::Point>> outlines;
  cv::findContours(mask.clone(), outlines, cv::RETR_EXTERNAL, cv::CHAIN_APPROX_SIMPLE);
  cv::Mat out = cv::Mat::zeros(mask.size(), CV_8UC1);
  cv::drawContours(out, outlines, -1, cv::Scalar(255), cv::FILLED);
  return out;
}
