// The person segmenter on drawn pictures with faces given by hand: the
// order of the persons, and a face inside another person's outline.
#include "PersonSegmenter.h"
#include "filled_mask.h"

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include <cmath>

namespace {

using halvo::segserver::Face;

// A face whose eyes are e apart around centre: the jaw on an arc from
// temple to temple through the chin, the brows above the eyes, every other
// point at the centre.
Face face(cv::Point2f centre, float e) {
  Face f;
  f.points.fill(centre);
  for (int k = 0; k <= 18; ++k) {
    const float a = float(CV_PI) * float(k) / 18.0f;  // 0 .. pi: right temple, chin, left temple
    f.points[k] = centre + cv::Point2f(-std::cos(a) * 1.1f * e, std::sin(a) * 1.6f * e);
  }
  for (int k = 19; k <= 38; ++k)
    f.points[k] = centre + cv::Point2f((float(k - 19) / 19.0f - 0.5f) * 2.0f * e, -0.5f * e);
  f.points[95] = centre - cv::Point2f(0.5f * e, 0);
  f.points[96] = centre + cv::Point2f(0.5f * e, 0);
  f.points[99] = centre + cv::Point2f(0, 0.7f * e);
  return f;
}

// A plain person: skin-coloured head, orange body, on a blue background.
void drawPerson(cv::Mat& picture, cv::Point2f c, float e) {
  cv::ellipse(picture, c + cv::Point2f(0, 0.3f * e), cv::Size(int(1.3f * e), int(1.9f * e)), 0, 0, 360,
              cv::Scalar(120, 160, 220, 255), cv::FILLED);
  cv::rectangle(picture, cv::Point(int(c.x - 2.8f * e), int(c.y + 2.0f * e)),
                cv::Point(int(c.x + 2.8f * e), picture.rows), cv::Scalar(40, 110, 240, 255), cv::FILLED);
}

bool inside(const cv::Mat& mask, cv::Point2f p) { return mask.at<uchar>(cv::Point(p)) != 0; }

TEST(PersonSegmenter, PersonsGoLeftToRightWhateverTheFaceOrder) {
  cv::Mat picture(300, 600, CV_8UC4, cv::Scalar(200, 120, 60, 255));
  const cv::Point2f left(150, 90), right(450, 90);
  drawPerson(picture, left, 30);
  drawPerson(picture, right, 30);
  const auto persons = halvo::segserver::segmentPersons(picture, {face(right, 30), face(left, 30)});
  ASSERT_EQ(persons.size(), 2u);
  const cv::Mat first = persons[0].mask(picture.size()), second = persons[1].mask(picture.size());
  EXPECT_TRUE(inside(first, left));
  EXPECT_TRUE(inside(second, right));
  EXPECT_EQ(cv::countNonZero(first & second), 0);
  EXPECT_EQ(persons[0].box, cv::boundingRect(first));
  EXPECT_EQ(persons[0].inBox.size(), persons[0].box.size());
  EXPECT_TRUE(halvo::segserver::segmentPersons(picture, {}).empty());
}

// A small face in front of a large person's body (a child held by a
// parent): the parent's outline is cut open along the shortest line that
// misses its own face, so that filling its holes does not take in the
// child's face; nothing else changes.
TEST(PersonSegmenter, AnOutlineAroundAnotherFaceIsCutOpen) {
  cv::Mat owner(200, 160, CV_8UC1, cv::Scalar(0));
  owner(cv::Rect(20, 10, 120, 180)).setTo(1);  // the parent
  owner(cv::Rect(60, 120, 40, 40)).setTo(2);   // the child's face in front of it
  const std::vector<std::vector<cv::Point>> cores{{{60, 20}, {100, 20}, {100, 60}, {60, 60}},
                                                  {{70, 130}, {90, 130}, {90, 150}, {70, 150}}};
  const std::vector<std::array<cv::Point, 3>> keys{{cv::Point(70, 30), cv::Point(90, 30), cv::Point(80, 45)},
                                                   {cv::Point(74, 135), cv::Point(86, 135), cv::Point(80, 145)}};
  const cv::Mat before = owner.clone();
  ASSERT_TRUE(inside(filledMask(before == 1), keys[1][2]));

  halvo::segserver::openEnclosures(owner, cores, keys);
  for (const cv::Point& k : keys[1]) EXPECT_FALSE(inside(filledMask(owner == 1), k));
  // One line of the parent, downwards from the child (the shortest way out).
  const cv::Mat changed = owner != before;
  EXPECT_EQ(cv::countNonZero(changed), 30);
  EXPECT_EQ(cv::boundingRect(changed), cv::Rect(80, 160, 1, 30));
  EXPECT_EQ(cv::countNonZero(owner == 2), 40 * 40);

  // Nothing to open: unchanged.
  const cv::Mat opened = owner.clone();
  halvo::segserver::openEnclosures(owner, cores, keys);
  EXPECT_EQ(cv::countNonZero(owner != opened), 0);
}

}  // namespace
