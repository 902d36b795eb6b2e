// Persons of a photo from their faces: each face seeds a person (the head
// above and around the face, the body below it, wider than the face, down to
// the photo's bottom or the next person's head), every seed is refined with
// OpenCV's GrabCut on a reduced copy, every pixel goes to at most one person
// (the nearer face wins where two claim it), and the masks are scaled back to
// the photo. No trained network is involved.
#pragma once

#include <opencv2/core.hpp>

#include <array>
#include <vector>

namespace halvo::segserver {

// The factory's 101 landmarks of one face, in photo pixels (the layout of a
// face record: 0-18 jaw from temple to temple with the chin at 9, 19-38 the
// brows, 39-62 the eyes, 63-74 the nose, 75-94 the lips, 95 and 96 the eye
// centres, 97-100 down the nose axis).
struct Face {
  std::array<cv::Point2f, 101> points;
};

// The faces of a BGRA photo (rows of width * 4 bytes) found by the factory,
// or an empty list when it finds none or fails.
std::vector<Face> findFaces(void* factory, const cv::Mat& bgra);

// One person of the photo. Only the part of the mask around the person is
// kept, so that many persons of a large photo do not each hold a mask of its
// size.
struct Person {
  cv::Rect faceBox;  // the face with its hair and chin, inside the photo
  cv::Rect box;      // the bounding rectangle of the person's pixels
  cv::Mat inBox;     // CV_8UC1 of box's size: 255 where the person is, else 0
  // The mask over a photo of that size: 255 where the person is, else 0.
  cv::Mat mask(cv::Size photo) const;
};

struct SegmentOptions {
  // The working copy, on which persons meet and from which their masks are
  // scaled back, holds at most this many pixels (the photo itself when it
  // is smaller); GrabCut cuts each person on smaller copies of its part.
  double workPixels = 1.0e6;
  int iterations = 2;  // of the first cut of each person
};

// The persons of photo (CV_8UC4 BGRA or CV_8UC3 BGR), one per face, ordered
// left to right by their faces. Masks do not overlap; each holds its own
// face's eyes, nose and mouth and none of another face's.
std::vector<Person> segmentPersons(const cv::Mat& photo, const std::vector<Face>& faces,
                                   const SegmentOptions& options = {});

// A person's mask is read with its holes filled, so a face inside another
// person's outline (a child held in front of a parent) would count as that
// person's too. Such an outline is cut open: in the map owner (person i's
// pixels hold i + 1), person i loses its pixels on the straight line from
// the enclosed face (keys: its eye centres and nose tip) to the picture's
// edge that crosses the fewest of them and not its own face core (cores[i],
// a convex outline).
void openEnclosures(cv::Mat& owner, const std::vector<std::vector<cv::Point>>& cores,
                    const std::vector<std::array<cv::Point, 3>>& keys);

}  // namespace halvo::segserver
