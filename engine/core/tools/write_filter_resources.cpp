// Writes the effect images of the shipped resource folder:
//   write_filter_resources <folder>   ->  <folder>/001.bin .. 007.bin
// Each image is drawn here from the face templates the effects align their
// patches on, so the weights fall where the effects look for them:
//   001 wrinkle map      red over the nasolabial folds, green under the eyes, blue
//                        at the outer eye corners (the 109-point wrinkle template
//                        scaled by 0.512 into the 512 x 512 map)
//   002 whitening LUT    skin tones brighter and less yellow, neutral colours barely moved
//   003 rosiness LUT     a gentle warm pink on skin tones
//   004 skin prior       a soft face-shaped weight in the frame of the 320 x 320 skin patch
//   005 translucency LUT a soft lift of the mid-tones
//   006 eyelid map       a crease band above the eye in the 384 x 192 eyelid patch
//   007 smile mask       the mouth corners of the 512 x 512 smile patch
// The lookup images are 512 x 512 BGRA in 8 x 8 tiles of 64 x 64: row
// (B >> 5) * 64 + (G >> 2), column ((B >> 2) & 7) * 64 + (R >> 2).
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "resource_image.h"

namespace {

using zorvai::ResourceShape;

struct Image {
  ResourceShape shape;
  std::vector<unsigned char> px;
  explicit Image(ResourceShape s) : shape(s), px(static_cast<size_t>(s.height) * static_cast<size_t>(s.stride), 0) {}
  unsigned char *at(int x, int y) {
    return px.data() + static_cast<size_t>(y) * static_cast<size_t>(shape.stride) + static_cast<size_t>(x) * 4;
  }
};

double clamp01(double v) { return std::min(1.0, std::max(0.0, v)); }
unsigned char toByte(double v) { return static_cast<unsigned char>(std::lround(std::min(255.0, std::max(0.0, v)))); }

// 1 for d <= inner, 0 for d >= outer, a smooth step between.
double softStep(double d, double inner, double outer) {
  const double t = clamp01((outer - d) / (outer - inner));
  return t * t * (3.0 - 2.0 * t);
}

// ---- colour lookup images ----------------------------------------------------

struct Rgb {
  double r, g, b;
};

// Full-range luma and chroma (0..255, chroma centred on 128).
void toYCbCr(const Rgb &c, double &y, double &cb, double &cr) {
  y = 0.299 * c.r + 0.587 * c.g + 0.114 * c.b;
  cb = 128.0 - 0.168736 * c.r - 0.331264 * c.g + 0.5 * c.b;
  cr = 128.0 + 0.5 * c.r - 0.418688 * c.g - 0.081312 * c.b;
}

Rgb fromYCbCr(double y, double cb, double cr) {
  return {y + 1.402 * (cr - 128.0), y - 0.344136 * (cb - 128.0) - 0.714136 * (cr - 128.0), y + 1.772 * (cb - 128.0)};
}

// How much a colour looks like skin: 1 in the middle of the usual skin
// cluster of the chroma plane, falling off to almost nothing at neutral grey.
double skinWeight(double y, double cb, double cr) {
  const double dcb = (cb - 112.0) / 11.0, dcr = (cr - 150.0) / 13.0;
  const double chroma = std::exp(-0.5 * (dcb * dcb + dcr * dcr));
  return chroma * softStep(-y, -40.0, -15.0);  // very dark pixels are not lit skin
}

template <typename Transform>
Image lut(Transform transform) {
  Image img(zorvai::kResourceShape);
  for (int row = 0; row < 512; ++row) {
    for (int col = 0; col < 512; ++col) {
      const int bIndex = (row / 64) * 8 + col / 64;
      const Rgb in{(col % 64) * 255.0 / 63.0, (row % 64) * 255.0 / 63.0, bIndex * 255.0 / 63.0};
      const Rgb out = transform(in);
      unsigned char *p = img.at(col, row);
      p[0] = toByte(out.b);
      p[1] = toByte(out.g);
      p[2] = toByte(out.r);
      p[3] = 255;
    }
  }
  return img;
}

Rgb whiten(const Rgb &c) {
  double y, cb, cr;
  toYCbCr(c, y, cb, cr);
  const double w = skinWeight(y, cb, cr);
  y += (255.0 - y) * 0.28 * w;
  cb += (128.0 - cb) * 0.45 * w;  // towards neutral on the blue-yellow axis
  cr += (128.0 - cr) * 0.10 * w;
  return fromYCbCr(y, cb, cr);
}

Rgb rosy(const Rgb &c) {
  double y, cb, cr;
  toYCbCr(c, y, cb, cr);
  const double w = skinWeight(y, cb, cr);
  cr += 12.0 * w;
  cb += 3.0 * w;
  y += 4.0 * w;
  return fromYCbCr(y, cb, cr);
}

Rgb translucent(const Rgb &c) {
  double y, cb, cr;
  toYCbCr(c, y, cb, cr);
  const double t = y / 255.0;
  y += 18.0 * 4.0 * t * (1.0 - t);  // +18 at mid-grey, nothing at black and white
  return fromYCbCr(y, cb, cr);
}

// ---- weight maps -------------------------------------------------------------

// B = G = R = weight, alpha 255, from weight(x, y) in 0..1.
template <typename Weight>
Image weightMap(ResourceShape shape, Weight weight) {
  Image img(shape);
  for (int y = 0; y < shape.height; ++y)
    for (int x = 0; x < shape.width; ++x) {
      unsigned char *p = img.at(x, y);
      p[0] = p[1] = p[2] = toByte(255.0 * weight(x + 0.5, y + 0.5));
      p[3] = 255;
    }
  return img;
}

// Soft ellipse: 1 inside `inner` of its radius, 0 beyond `outer`.
double ellipse(double x, double y, double cx, double cy, double ax, double ay, double inner, double outer) {
  const double dx = (x - cx) / ax, dy = (y - cy) / ay;
  return softStep(std::sqrt(dx * dx + dy * dy), inner, outer);
}

// Distance from (x, y) to the segment (x0, y0)-(x1, y1).
double segmentDistance(double x, double y, double x0, double y0, double x1, double y1) {
  const double vx = x1 - x0, vy = y1 - y0;
  const double t = clamp01(((x - x0) * vx + (y - y0) * vy) / (vx * vx + vy * vy));
  const double dx = x - (x0 + t * vx), dy = y - (y0 + t * vy);
  return std::sqrt(dx * dx + dy * dy);
}

// The skin patch's template (320 x 320): eye centres (124.7, 129.4) and
// (196.9, 129.4), nose (160.6, 160.3), mouth corners (134.4, 206.9) and
// (186.3, 206.9). The face oval around them, scaled by 512 / 320.
Image skinPrior() {
  const double s = 512.0 / 320.0;
  return weightMap(zorvai::kResourceShape, [s](double x, double y) {
    return ellipse(x, y, 160.6 * s, 160.0 * s, 84.0 * s, 104.0 * s, 0.72, 1.12);
  });
}

// Wrinkle-template points (1000 x 1000 reference face) in map pixels.
double wt(double v) { return std::trunc(v * 0.512); }

Image wrinkleMap() {
  Image img(zorvai::kResourceShape);
  // Nasolabial folds: from beside the nose wings (66, 72 pushed outwards)
  // down to just outside the mouth corners (75, 81).
  const double folds[2][4] = {{wt(422 - 28), wt(600), wt(399 - 22), wt(745 + 8)},
                              {wt(576 + 28), wt(600), wt(601 + 22), wt(741 + 8)}};
  // Under the eyes: below the eye centres (95, 96).
  const double bags[2][2] = {{wt(356), wt(442 + 62)}, {wt(643), wt(445 + 62)}};
  // Outer eye corners (39, 57), pushed outwards.
  const double corners[2][2] = {{wt(301 - 38), wt(443 + 4)}, {wt(701 + 38), wt(443 + 4)}};
  for (int y = 0; y < 512; ++y) {
    for (int x = 0; x < 512; ++x) {
      const double px = x + 0.5, py = y + 0.5;
      double red = 0, green = 0, blue = 0;
      for (const auto &f : folds)
        red = std::max(red, softStep(segmentDistance(px, py, f[0], f[1], f[2], f[3]), 6.0, 20.0));
      for (const auto &b : bags) green = std::max(green, ellipse(px, py, b[0], b[1], 44.0, 17.0, 0.45, 1.0));
      for (const auto &c : corners) blue = std::max(blue, ellipse(px, py, c[0], c[1], 18.0, 26.0, 0.4, 1.0));
      unsigned char *p = img.at(x, y);
      p[0] = toByte(255.0 * blue);
      p[1] = toByte(255.0 * green);
      p[2] = toByte(255.0 * red);
      p[3] = 255;
    }
  }
  return img;
}

// The eyelid patch's template (384 x 192): outer corner (72, 148), upper lid
// (194, 95), inner corner (312, 160). The lid is the parabola through them;
// the crease runs 20 pixels above it between the corners.
Image eyelidMap() {
  const double x0 = 72, y0 = 148, x1 = 194, y1 = 95, x2 = 312, y2 = 160;
  auto lid = [=](double x) {
    return y0 * (x - x1) * (x - x2) / ((x0 - x1) * (x0 - x2)) + y1 * (x - x0) * (x - x2) / ((x1 - x0) * (x1 - x2)) +
           y2 * (x - x0) * (x - x1) / ((x2 - x0) * (x2 - x1));
  };
  return weightMap(zorvai::kEyelidMapShape, [=](double x, double y) {
    const double crease = lid(x) - 20.0;
    const double across = softStep(std::fabs(y - crease), 5.0, 14.0);
    const double along = softStep(std::fabs(x - (x0 + x2) / 2.0), (x2 - x0) / 2.0 - 30.0, (x2 - x0) / 2.0 + 6.0);
    return across * along;
  });
}

// The smile patch's template (512 x 512): mouth corners (191.5, 343) and (333.5, 343).
Image smileMask() {
  return weightMap(zorvai::kResourceShape, [](double x, double y) {
    return std::max(ellipse(x, y, 191.5, 340.0, 40.0, 34.0, 0.35, 1.0),
                    ellipse(x, y, 333.5, 340.0, 40.0, 34.0, 0.35, 1.0));
  });
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <Filter folder>\n", argv[0]);
    return 2;
  }
  const std::string dir = argv[1];
  const struct {
    const char *name;
    Image image;
  } files[] = {{"001.bin", wrinkleMap()}, {"002.bin", lut(whiten)},      {"003.bin", lut(rosy)},
               {"004.bin", skinPrior()},  {"005.bin", lut(translucent)}, {"006.bin", eyelidMap()},
               {"007.bin", smileMask()}};
  for (const auto &f : files) {
    const std::string path = dir + "/" + f.name;
    if (!zorvai::WriteFilterResource(path.c_str(), f.image.shape, f.image.px.data())) {
      std::fprintf(stderr, "cannot write %s\n", path.c_str());
      return 1;
    }
  }
  return 0;
}
