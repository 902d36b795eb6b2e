#include "PersonSegmenter.h"

#include "ZorvFactory.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <limits>

namespace halvo::segserver {

namespace {

// Proportions of a person in eye distances (e) from the point between the
// eyes, for an upright person: the head is an ellipse a little above the
// eyes, the body a shape that widens from the neck to the shoulders and
// runs down from there. Outside both, a band of kMargin may still be the
// person (GrabCut decides); beyond it is background.
constexpr float kHeadHalfWidth = 1.5f, kHeadHalfHeight = 2.15f, kHeadRaise = 0.35f;
constexpr float kNeckHalfWidth = 0.8f, kShoulderHalfWidth = 3.0f, kShoulderDrop = 1.3f, kBodyHalfWidth = 3.3f;
constexpr float kMargin = 1.5f;
// The neck right under the chin is surely the person too: it joins the face
// to the body however the collar looks.
constexpr float kSureNeckHalfWidth = 0.3f, kSureNeckDrop = 0.6f;
constexpr float kMinChinDrop = 1.0f;  // the chin lies at least this far below the eyes
constexpr float kMinEyePixels = 4.0f;
// GrabCut needs samples of both kinds; with fewer, the seed stays as it is.
constexpr int kMinSamples = 64;
// The eye distance of the copy the first cut runs on, and the largest of the
// copy the second one runs on.
constexpr float kCoarseEye = 10.0f, kFineEye = 24.0f;

// One face's frame at the working scale.
struct Frame {
  cv::Point2f centre;  // between the eyes
  float e = 0;         // eye distance
  float chinY = 0;
  std::vector<cv::Point> core;    // hull of the jaw and brows: surely this person
  std::array<cv::Point, 3> keys;  // the eye centres and the nose tip
  float headTop() const { return centre.y - (kHeadRaise + kHeadHalfHeight) * e; }
};

Frame frameOf(const Face& face, double sx, double sy) {
  const auto scaled = [&](int k) { return cv::Point2f(float(face.points[k].x * sx), float(face.points[k].y * sy)); };
  Frame f;
  const cv::Point2f l = scaled(95), r = scaled(96);
  f.centre = (l + r) * 0.5f;
  f.e = std::max(float(cv::norm(r - l)), kMinEyePixels);
  f.chinY = std::max(scaled(9).y, f.centre.y + kMinChinDrop * f.e);
  std::vector<cv::Point> outline;
  for (int k = 0; k <= 38; ++k) outline.push_back(scaled(k));
  cv::convexHull(outline, f.core);
  f.keys = {scaled(95), scaled(96), scaled(99)};
  return f;
}

cv::Point at(float x, float y) { return {cvRound(x), cvRound(y)}; }

// Draws the person's head ellipse and body shape grown by grow eye
// distances, shifted by -origin, in value.
void drawSeed(cv::Mat& mask, const Frame& f, float bottom, float grow, cv::Point origin, int value) {
  const float e = f.e, g = grow * e, cx = f.centre.x - origin.x, top = f.chinY - origin.y;
  const float base = bottom - origin.y;
  cv::ellipse(mask, at(cx, f.centre.y - kHeadRaise * e - origin.y),
              cv::Size(cvRound(kHeadHalfWidth * e + g), cvRound(kHeadHalfHeight * e + g)), 0, 0, 360, value,
              cv::FILLED);
  if (base <= top) return;
  const float shoulders = std::min(top + kShoulderDrop * e, base);
  const std::vector<cv::Point> body{
      at(cx - kNeckHalfWidth * e - g, top),           at(cx + kNeckHalfWidth * e + g, top),
      at(cx + kShoulderHalfWidth * e + g, shoulders), at(cx + kBodyHalfWidth * e + g, base + g),
      at(cx - kBodyHalfWidth * e - g, base + g),      at(cx - kShoulderHalfWidth * e - g, shoulders)};
  cv::fillConvexPoly(mask, body, value);
}

std::vector<cv::Point> shifted(const std::vector<cv::Point>& points, cv::Point origin) {
  std::vector<cv::Point> out;
  for (const cv::Point& p : points) out.push_back(p - origin);
  return out;
}

// The body of person i ends at the photo's bottom or at the top of the head
// of a person below it whose head lies across its body.
float bodyBottom(const std::vector<Frame>& frames, size_t i, int height) {
  const Frame& f = frames[i];
  float bottom = float(height);
  for (size_t j = 0; j < frames.size(); ++j) {
    const Frame& o = frames[j];
    if (j == i || o.headTop() <= f.chinY) continue;
    const float overlap = std::min(f.centre.x + kBodyHalfWidth * f.e, o.centre.x + kHeadHalfWidth * o.e) -
                          std::max(f.centre.x - kBodyHalfWidth * f.e, o.centre.x - kHeadHalfWidth * o.e);
    if (overlap > 0) bottom = std::min(bottom, o.headTop());
  }
  return bottom;
}

// Labels of person i's GrabCut over roi of the working copy, for a copy of
// that part at `scale` times the size (size pixels): the person's head and body
// probably the person, a band of kMargin around them probably not, the rest
// background; its own face core surely the person, other faces' cores not.
cv::Mat seedLabels(const std::vector<Frame>& frames, size_t i, float bottom, const cv::Rect& roi, float scale,
                   cv::Size size) {
  std::vector<Frame> scaled = frames;
  for (Frame& f : scaled) {
    f.centre *= scale;
    f.e *= scale;
    f.chinY *= scale;
    for (cv::Point& p : f.core) p = at(float(p.x) * scale, float(p.y) * scale);
  }
  const Frame& f = scaled[i];
  const cv::Point origin = at(float(roi.x) * scale, float(roi.y) * scale);
  cv::Mat mask(size, CV_8UC1, cv::Scalar(cv::GC_BGD));
  drawSeed(mask, f, bottom * scale, kMargin, origin, cv::GC_PR_BGD);
  drawSeed(mask, f, bottom * scale, 0, origin, cv::GC_PR_FGD);
  for (size_t j = 0; j < scaled.size(); ++j)
    if (j != i) cv::fillConvexPoly(mask, shifted(scaled[j].core, origin), cv::GC_BGD);
  cv::fillConvexPoly(mask, shifted(f.core, origin), cv::GC_FGD);
  cv::rectangle(
      mask, at(f.centre.x - kSureNeckHalfWidth * f.e - float(origin.x), f.chinY - 0.2f * f.e - float(origin.y)),
      at(f.centre.x + kSureNeckHalfWidth * f.e - float(origin.x), f.chinY + kSureNeckDrop * f.e - float(origin.y)),
      cv::GC_FGD, cv::FILLED);
  return mask;
}

// Whether labels hold enough samples of the person and of the rest for
// GrabCut's colour models.
bool bothKinds(const cv::Mat& labels) {
  const int person = cv::countNonZero(labels & 1);  // GC_FGD and GC_PR_FGD are the odd labels
  return person >= kMinSamples && int(labels.total()) - person >= kMinSamples;
}

// A 0/1 mask of a copy brought to size: scaled smoothly and cut at half.
cv::Mat scaledMask(const cv::Mat& mask, cv::Size size) {
  if (mask.size() == size) return mask;
  cv::Mat scaled;
  cv::resize(mask * 255, scaled, size, 0, 0, cv::INTER_LINEAR);
  return (scaled > 127) & 1;
}

// Person i refined by GrabCut on its part of the working copy, as 0/1 bytes
// over roi. GrabCut's graph cut costs far more than its pixel count says, so
// it runs first on a copy of the part where the eyes are kCoarseEye pixels
// apart; then, on a copy where they are at most kFineEye apart, only a band
// along that result's outline is decided again, with the colour models
// learnt on the first copy.
cv::Mat refine(const cv::Mat& work, const std::vector<Frame>& frames, size_t i, const cv::Rect& roi,
               const SegmentOptions& options) {
  const float bottom = bodyBottom(frames, i, work.rows);
  const auto sizeAt = [&roi](float scale) {
    return cv::Size(std::max(1, cvRound(roi.width * scale)), std::max(1, cvRound(roi.height * scale)));
  };
  const float coarse = std::min(1.0f, kCoarseEye / frames[i].e);
  const cv::Size coarseSize = sizeAt(coarse);
  cv::Mat small;
  cv::resize(work(roi), small, coarseSize, 0, 0, cv::INTER_AREA);
  cv::Mat labels = seedLabels(frames, i, bottom, roi, coarse, coarseSize);
  cv::Mat bgd, fgd;
  if (!bothKinds(labels)) return scaledMask(labels & 1, roi.size());
  cv::grabCut(small, labels, cv::Rect(), bgd, fgd, options.iterations, cv::GC_INIT_WITH_MASK);
  const cv::Mat person = labels & 1;
  const float finer = std::min(1.0f, kFineEye / frames[i].e);
  if (finer <= coarse) return scaledMask(person, roi.size());

  const cv::Size fineSize = sizeAt(finer);
  cv::Mat picture;
  if (fineSize == roi.size())
    picture = work(roi);
  else
    cv::resize(work(roi), picture, fineSize, 0, 0, cv::INTER_AREA);
  cv::Mat fine;
  cv::resize(person, fine, fineSize, 0, 0, cv::INTER_NEAREST);
  const int r = int(std::ceil(finer / coarse)) + 1;
  const cv::Mat square = cv::getStructuringElement(cv::MORPH_RECT, cv::Size(2 * r + 1, 2 * r + 1));
  cv::Mat grown, shrunk;
  cv::dilate(fine, grown, square);
  cv::erode(fine, shrunk, square);
  // Outside the band the coarse answer stands; the seed's sure parts stay.
  cv::Mat fineLabels(fineSize, CV_8UC1, cv::Scalar(cv::GC_BGD));
  fineLabels.setTo(cv::GC_PR_BGD, grown);
  fineLabels.setTo(cv::GC_PR_FGD, fine);
  fineLabels.setTo(cv::GC_FGD, shrunk);
  const cv::Mat seed = seedLabels(frames, i, bottom, roi, finer, fineSize);
  fineLabels.setTo(cv::GC_FGD, seed == cv::GC_FGD);
  fineLabels.setTo(cv::GC_BGD, seed == cv::GC_BGD);
  if (bothKinds(fineLabels)) cv::grabCut(picture, fineLabels, cv::Rect(), bgd, fgd, 1, cv::GC_EVAL);
  return scaledMask(fineLabels & 1, roi.size());
}

// Person i's pixels of the owner map (labels i + 1) that are 8-connected to
// its face core; the others go to nobody.
void keepConnectedToCore(cv::Mat& owner, const std::vector<Frame>& frames, size_t i) {
  cv::Mat mine;
  cv::compare(owner, int(i + 1), mine, cv::CMP_EQ);
  cv::Point seed(-1, -1);
  for (const cv::Point& p : frames[i].core)
    if (p.inside(cv::Rect(cv::Point(), owner.size())) && mine.at<uchar>(p)) {
      seed = p;
      break;
    }
  if (seed.x >= 0) cv::floodFill(mine, seed, cv::Scalar(128), nullptr, cv::Scalar(), cv::Scalar(), 8);
  owner.setTo(0, mine == 255);
}

}  // namespace

cv::Mat Person::mask(cv::Size photo) const {
  cv::Mat full = cv::Mat::zeros(photo, CV_8UC1);
  if (!box.empty()) inBox.copyTo(full(box));
  return full;
}

void openEnclosures(cv::Mat& owner, const std::vector<std::vector<cv::Point>>& cores,
                    const std::vector<std::array<cv::Point, 3>>& keys) {
  const cv::Rect whole(cv::Point(), owner.size());
  for (size_t i = 0; i < cores.size(); ++i) {
    cv::Mat core = cv::Mat::zeros(owner.size(), CV_8UC1);
    cv::fillConvexPoly(core, cores[i], 255);
    for (int round = 0; round < 4; ++round) {
      cv::Mat mine;
      cv::compare(owner, int(i + 1), mine, cv::CMP_EQ);
      std::vector<std::vector<cv::Point>> outlines;
      cv::findContours(mine, outlines, cv::RETR_EXTERNAL, cv::CHAIN_APPROX_SIMPLE);
      cv::Mat filled = cv::Mat::zeros(owner.size(), CV_8UC1);
      cv::drawContours(filled, outlines, -1, cv::Scalar(255), cv::FILLED, cv::LINE_8);
      bool cut = false;
      for (size_t j = 0; j < keys.size() && !cut; ++j) {
        if (j == i) continue;
        bool inside = false;
        for (const cv::Point& k : keys[j]) inside = inside || (k.inside(whole) && filled.at<uchar>(k));
        if (!inside) continue;
        const cv::Point between = (keys[j][0] + keys[j][1]) / 2;
        const cv::Point from(std::clamp(between.x, 0, owner.cols - 1), std::clamp(between.y, 0, owner.rows - 1));
        const cv::Point steps[4] = {{0, 1}, {0, -1}, {-1, 0}, {1, 0}};
        int best = -1, bestCount = 0;
        for (int d = 0; d < 4; ++d) {
          int count = 0;
          bool crossesCore = false;
          for (cv::Point p = from; p.inside(whole); p += steps[d]) {
            count += mine.at<uchar>(p) != 0;
            crossesCore = crossesCore || core.at<uchar>(p);
          }
          if (!crossesCore && (best < 0 || count < bestCount)) {
            best = d;
            bestCount = count;
          }
        }
        if (best < 0 || bestCount == 0) continue;
        for (cv::Point p = from; p.inside(whole); p += steps[best])
          if (owner.at<uchar>(p) == i + 1) owner.at<uchar>(p) = 0;
        cut = true;
      }
      if (!cut) break;
    }
  }
}

std::vector<Face> findFaces(void* factory, const cv::Mat& bgra) {
  std::vector<Face> faces;
  if (!factory || bgra.type() != CV_8UC4 || !bgra.isContinuous()) return faces;
  std::vector<int> info(FaceInfoBuffer_Ints, 0);
  if (KW_AIFactoryAPI_GetFaceInfo(factory, const_cast<uchar*>(bgra.ptr()), bgra.cols, bgra.rows, bgra.cols * 4,
                                  info.data()) != 0)
    return faces;
  const int count = std::clamp(info[0], 0, FaceInfoBuffer_MaxFaces);
  for (int n = 0; n < count; ++n) {
    const int* record = &info[1 + n * FaceInfoRecord_Ints];
    Face face;
    for (int k = 0; k < 101; ++k) face.points[k] = cv::Point2f(float(record[2 * k]), float(record[2 * k + 1]));
    faces.push_back(face);
  }
  return faces;
}

std::vector<Person> segmentPersons(const cv::Mat& photo, const std::vector<Face>& inputFaces,
                                   const SegmentOptions& options) {
  CV_Assert(photo.type() == CV_8UC4 || photo.type() == CV_8UC3);
  std::vector<Person> persons;
  if (inputFaces.empty() || photo.empty()) return persons;

  // Left to right by the point between the eyes.
  std::vector<Face> faces = inputFaces;
  std::stable_sort(faces.begin(), faces.end(), [](const Face& a, const Face& b) {
    return a.points[95].x + a.points[96].x < b.points[95].x + b.points[96].x;
  });

  const double scale = std::min(1.0, std::sqrt(options.workPixels / double(photo.total())));
  const cv::Size workSize(std::max(1, int(photo.cols * scale)), std::max(1, int(photo.rows * scale)));
  const double sx = double(workSize.width) / photo.cols, sy = double(workSize.height) / photo.rows;
  cv::Mat small, work;
  if (workSize == photo.size())
    small = photo;
  else
    cv::resize(photo, small, workSize, 0, 0, cv::INTER_AREA);
  if (small.channels() == 4)
    cv::cvtColor(small, work, cv::COLOR_BGRA2BGR);
  else
    work = small;

  std::vector<Frame> frames;
  for (const Face& face : faces) frames.push_back(frameOf(face, sx, sy));
  const cv::Rect whole(cv::Point(0, 0), workSize);

  // Each person's GrabCut result, then every pixel to the nearer face (in
  // that face's eye distances) among those that claim it.
  cv::Mat owner(workSize, CV_8UC1, cv::Scalar(0));
  cv::Mat nearest(workSize, CV_32FC1, cv::Scalar(std::numeric_limits<float>::max()));
  std::vector<cv::Rect> rois;
  for (size_t i = 0; i < frames.size(); ++i) {
    const Frame& f = frames[i];
    const float reach = (kBodyHalfWidth + kMargin) * f.e;
    const float top = f.headTop() - kMargin * f.e;
    const cv::Rect roi = cv::Rect(at(f.centre.x - reach, top), at(f.centre.x + reach, float(workSize.height))) & whole;
    rois.push_back(roi);
    if (roi.empty()) continue;
    const cv::Mat mine = refine(work, frames, i, roi, options);
    for (int y = 0; y < roi.height; ++y) {
      const uchar* m = mine.ptr<uchar>(y);
      uchar* o = owner.ptr<uchar>(y + roi.y) + roi.x;
      float* d = nearest.ptr<float>(y + roi.y) + roi.x;
      const float dy = float(y + roi.y) - f.centre.y;
      for (int x = 0; x < roi.width; ++x) {
        if (!m[x]) continue;
        const float dx = float(x + roi.x) - f.centre.x;
        const float dist = std::sqrt(dx * dx + dy * dy) / f.e;
        if (dist < d[x]) {
          d[x] = dist;
          o[x] = uchar(i + 1);
        }
      }
    }
  }

  for (size_t i = 0; i < frames.size(); ++i) keepConnectedToCore(owner, frames, i);
  std::vector<std::vector<cv::Point>> cores;
  std::vector<std::array<cv::Point, 3>> keys;
  for (const Frame& f : frames) {
    cores.push_back(f.core);
    keys.push_back(f.keys);
  }
  openEnclosures(owner, cores, keys);

  for (size_t i = 0; i < frames.size(); ++i) {
    Person person;
    const cv::Rect roi = rois[i];
    if (!roi.empty()) {
      cv::Mat mine;
      cv::compare(owner(roi), int(i + 1), mine, cv::CMP_EQ);
      const cv::Rect used = cv::boundingRect(mine);
      if (!used.empty()) {
        // Scaled back with a one-pixel border of the working copy, so that
        // the smooth edge is the same as scaling the whole mask. Where two
        // persons meet, their scaled values sum to at most 255, so the
        // threshold above 128 never gives a pixel to both.
        const cv::Rect part =
            cv::Rect(used.x - 1, used.y - 1, used.width + 2, used.height + 2) & cv::Rect(cv::Point(), roi.size());
        const int x0 = int(std::floor((part.x + roi.x) / sx)), y0 = int(std::floor((part.y + roi.y) / sy));
        const int x1 = std::min(photo.cols, int(std::ceil((part.br().x + roi.x) / sx)));
        const int y1 = std::min(photo.rows, int(std::ceil((part.br().y + roi.y) / sy)));
        const cv::Rect target(x0, y0, x1 - x0, y1 - y0);
        // The affine map of full-size pixel centres onto working ones, as
        // cv::resize of the whole mask would use.
        cv::Mat map = (cv::Mat_<double>(2, 3) << sx, 0, 0.5 * sx - 0.5 + x0 * sx - (part.x + roi.x), 0, sy,
                       0.5 * sy - 0.5 + y0 * sy - (part.y + roi.y));
        cv::Mat scaled;
        cv::warpAffine(mine(part), scaled, map, target.size(), cv::INTER_LINEAR | cv::WARP_INVERSE_MAP,
                       cv::BORDER_REPLICATE);
        cv::threshold(scaled, scaled, 128, 255, cv::THRESH_BINARY);
        const cv::Rect inTarget = cv::boundingRect(scaled);
        person.box = inTarget + target.tl();
        person.inBox = scaled(inTarget).clone();
      }
    }
    // The face file shows the head: the head ellipse's box.
    const Frame& f = frames[i];
    const cv::Point2f c(f.centre.x / float(sx), f.centre.y / float(sy));
    const float e = f.e / float(std::sqrt(sx * sy));
    person.faceBox = cv::Rect(at(c.x - kHeadHalfWidth * e, c.y - (kHeadRaise + kHeadHalfHeight) * e),
                              at(c.x + kHeadHalfWidth * e, c.y + (kHeadHalfHeight - kHeadRaise) * e)) &
                     cv::Rect(cv::Point(), photo.size());
    persons.push_back(std::move(person));
  }
  return persons;
}

}  // namespace halvo::segserver
