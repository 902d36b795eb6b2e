#include "face_search.h"

#include "zorv/parallel.h"

#include <dlib/image_transforms/interpolation.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <thread>

namespace zorv::alignment {
namespace {

// The HOG detector's window finds faces whose eyes are at least about 26
// pixels apart in the picture it scans; the small-face search enlarges the
// smallest face wanted to kSearchEyeDistance. Wanted are faces whose eyes are
// kMinEyeDistance apart (a face about 36 pixels wide) in photos of up to
// kSmallPhotoPixels, and in larger photos faces from kLargePhotoFaceShare of
// the shorter side (a face is about three eye distances wide).
constexpr double kSearchEyeDistance = 28.0;
constexpr double kMinEyeDistance = 12.0;
constexpr int64_t kSmallPhotoPixels = 2100000;
constexpr double kLargePhotoFaceShare = 0.04;
// The enlarged copy holds at most this many pixels, which bounds the search's
// memory and time on extreme shapes (a long panorama whose faces would need
// a huge copy): there the smallest faces found are somewhat larger.
constexpr double kMaxSearchPixels = 12e6;
// Scale step between the search levels: a little coarser than dlib's own
// pyramid (5/6), which still leaves no face size between two levels unfound.
constexpr double kLevelStep = 0.78;
// Each level is cut into strips of kStripRows rows that overlap by more than a
// detection window and the cells its features are normalised over, so that
// every face lies whole inside one strip. The strips do not depend on the
// number of threads, so neither do the faces found.
constexpr long kStripOverlap = 128;
constexpr long kStripRows = 512;
constexpr unsigned kMaxThreads = 8;
// A small face whose middle is clearly more blue than green is a badge or a
// logo the detector took for a face: skin runs from red to yellow (green
// above blue), and a black-and-white photo has both equal.
constexpr int kBlueOverGreen = 12;

// The detector with its pyramid limited to the picture it is given.
dlib::frontal_face_detector singleLevel(const dlib::frontal_face_detector &det) {
  dlib::scan_fhog_pyramid<dlib::pyramid_down<6>> scanner;
  scanner.copy_configuration(det.get_scanner());
  scanner.set_max_pyramid_levels(1);
  std::vector<dlib::frontal_face_detector::feature_vector_type> w;
  for (unsigned long i = 0; i < det.num_detectors(); ++i) w.push_back(det.get_w(i));
  return dlib::frontal_face_detector(scanner, det.get_overlap_tester(), w);
}

// One axis of a bilinear rescale: source index and 8-bit weight of the next.
struct Tap {
  long index;
  int weight;
};

std::vector<Tap> taps(long out, long in) {
  std::vector<Tap> t(static_cast<size_t>(out));
  const double ratio = static_cast<double>(in) / static_cast<double>(out);
  for (long i = 0; i < out; ++i) {
    const double p = std::min(std::max((i + 0.5) * ratio - 0.5, 0.0), static_cast<double>(in - 1));
    const long i0 = std::min(static_cast<long>(p), in - 2 < 0 ? 0 : in - 2);
    t[i] = {i0, static_cast<int>(std::lround((p - i0) * 256))};
  }
  return t;
}

// Rows y0 .. y1 - 1 of dst as the bilinear rescale of src.
void rescaleRows(const dlib::array2d<unsigned char> &src, dlib::array2d<unsigned char> &dst, const std::vector<Tap> &xs,
                 const std::vector<Tap> &ys, long y0, long y1) {
  const long lastCol = src.nc() - 1, lastRow = src.nr() - 1;
  for (long y = y0; y < y1; ++y) {
    const unsigned char *a = &src[ys[y].index][0];
    const unsigned char *b = &src[std::min(ys[y].index + 1, lastRow)][0];
    const int wy = ys[y].weight;
    unsigned char *out = &dst[y][0];
    for (size_t x = 0; x < xs.size(); ++x) {
      const long i = xs[x].index, j = std::min(i + 1, lastCol);
      const int wx = xs[x].weight;
      const int top = a[i] * (256 - wx) + a[j] * wx, bottom = b[i] * (256 - wx) + b[j] * wx;
      out[x] = static_cast<unsigned char>((top * (256 - wy) + bottom * wy + 32768) >> 16);
    }
  }
}

// Whether the middle half of r is clearly more blue than green in the photo.
bool bluerThanSkin(const unsigned char *px, int rowBytes, int bpp, int w, int h, const dlib::rectangle &r) {
  const long qw = static_cast<long>(r.width() / 4), qh = static_cast<long>(r.height() / 4);
  const long x0 = std::max(0L, r.left() + qw), x1 = std::min<long>(w, r.right() - qw + 1);
  const long y0 = std::max(0L, r.top() + qh), y1 = std::min<long>(h, r.bottom() - qh + 1);
  int64_t blue = 0, green = 0, n = 0;
  for (long y = y0; y < y1; ++y) {
    const unsigned char *p = px + static_cast<size_t>(y) * static_cast<size_t>(rowBytes);
    for (long x = x0; x < x1; ++x) {
      blue += p[x * bpp];
      green += p[x * bpp + 1];
    }
    n += std::max(0L, x1 - x0);
  }
  return n > 0 && blue > green + int64_t{kBlueOverGreen} * n;
}

// Scale of the enlarged copy the small-face search starts on, relative to a
// w x h photo.
double smallFaceScale(int w, int h) {
  double minEye = kMinEyeDistance;
  if (static_cast<int64_t>(w) * h > kSmallPhotoPixels)
    minEye = std::max(minEye, kLargePhotoFaceShare * std::min(w, h) / 3.0);
  return std::min(kSearchEyeDistance / minEye, std::sqrt(kMaxSearchPixels / (static_cast<double>(w) * h)));
}

}  // namespace

unsigned threadCount() { return std::min(kMaxThreads, static_cast<unsigned>(std::max(1, zorv::threadCount()))); }

std::vector<dlib::rectangle> FaceSearch::find(const dlib::array2d<unsigned char> &grey, const unsigned char *px,
                                              int rowBytes, int bpp, int maxSide) {
  const int w = static_cast<int>(grey.nc()), h = static_cast<int>(grey.nr());
  const unsigned threads = threadCount();
  while (levelDetectors_.size() < threads) levelDetectors_.push_back(singleLevel(detector_));

  // The main search scans a copy whose longer side is at most maxSide; the
  // small-face search covers the scales from smallFaceScale down to it.
  const int longer = std::max(w, h);
  const double mainScale = longer > maxSide ? static_cast<double>(maxSide) / longer : 1.0;
  std::vector<dlib::array2d<unsigned char>> &levels = levels_;
  size_t levelCount = 0;
  for (double s = smallFaceScale(w, h); s > mainScale; s *= kLevelStep) {
    const long rows = std::lround(h * s), cols = std::lround(w * s);
    if (rows < kStripOverlap || cols < kStripOverlap) break;
    if (levels.size() == levelCount) levels.emplace_back();
    levels[levelCount++].set_size(rows, cols);  // keeps the memory of a level of the same size
  }
  levels.resize(levelCount);

  // Each level in bands of rows, then each level searched in strips; the
  // main search is the first (and longest) task of the second round.
  struct Band {
    size_t level;
    long top, bottom;  // rows of the level, bottom excluded
  };
  std::vector<Band> bands, strips;
  std::vector<std::vector<Tap>> xTaps, yTaps;
  for (size_t l = 0; l < levels.size(); ++l) {
    const long rows = levels[l].nr();
    xTaps.push_back(taps(levels[l].nc(), w));
    yTaps.push_back(taps(rows, h));
    for (long top = 0; top < rows; top += kStripRows) {
      bands.push_back({l, top, std::min(rows, top + kStripRows)});
      strips.push_back(
          {l, std::max(0L, top - kStripOverlap / 2), std::min(rows, top + kStripRows + kStripOverlap / 2)});
    }
  }
  runTasks(threads, bands.size(), [&](size_t i, unsigned) {
    const Band &b = bands[i];
    rescaleRows(grey, levels[b.level], xTaps[b.level], yTaps[b.level], b.top, b.bottom);
  });

  std::vector<dlib::rectangle> main;
  std::vector<dlib::rect_detection> small;
  std::mutex smallLock;
  runTasks(threads, strips.size() + 1, [&](size_t i, unsigned worker) {
    if (i == 0) {
      if (mainScale < 1.0) {
        dlib::array2d<unsigned char> &copy = mainCopy_;
        copy.set_size(std::max(1L, std::lround(h * mainScale)), std::max(1L, std::lround(w * mainScale)));
        dlib::resize_image(grey, copy, dlib::interpolate_bilinear());
        main = detector_(copy);
      } else {
        main = detector_(grey);
      }
      for (dlib::rectangle &r : main)
        r = dlib::rectangle(std::lround(r.left() / mainScale), std::lround(r.top() / mainScale),
                            std::lround(r.right() / mainScale), std::lround(r.bottom() / mainScale));
      return;
    }
    const Band &st = strips[i - 1];
    const dlib::array2d<unsigned char> &level = levels[st.level];
    // The strip is scanned in place, as a view of its rows of the level.
    const auto part = dlib::sub_image(level, dlib::rectangle(0, st.top, level.nc() - 1, st.bottom - 1));
    std::vector<dlib::rect_detection> dets;
    levelDetectors_[worker](part, dets);
    const double sx = static_cast<double>(w) / level.nc(), sy = static_cast<double>(h) / level.nr();
    std::lock_guard<std::mutex> hold(smallLock);
    for (dlib::rect_detection r : dets) {
      r.rect = dlib::rectangle(std::lround(r.rect.left() * sx), std::lround((r.rect.top() + st.top) * sy),
                               std::lround(r.rect.right() * sx), std::lround((r.rect.bottom() + st.top) * sy));
      small.push_back(r);
    }
  });

  // Best first, ties in a fixed order, so that the result does not depend on
  // which thread finished first; then each small face that overlaps no face
  // before it and is not a bluish badge.
  std::sort(small.begin(), small.end(), [](const dlib::rect_detection &a, const dlib::rect_detection &b) {
    if (a.detection_confidence != b.detection_confidence) return a.detection_confidence > b.detection_confidence;
    if (a.rect.top() != b.rect.top()) return a.rect.top() < b.rect.top();
    if (a.rect.left() != b.rect.left()) return a.rect.left() < b.rect.left();
    return a.rect.area() < b.rect.area();
  });
  const dlib::test_box_overlap overlaps = detector_.get_overlap_tester();
  std::vector<dlib::rectangle> faces = main, badges;
  auto overlapsAny = [&](const std::vector<dlib::rectangle> &list, const dlib::rectangle &r) {
    return std::any_of(list.begin(), list.end(), [&](const dlib::rectangle &f) { return overlaps(f, r); });
  };
  for (const dlib::rect_detection &r : small) {
    if (overlapsAny(faces, r.rect) || overlapsAny(badges, r.rect)) continue;
    (bluerThanSkin(px, rowBytes, bpp, w, h, r.rect) ? badges : faces).push_back(r.rect);
  }
  return faces;
}

}  // namespace zorv::alignment
