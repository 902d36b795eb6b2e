// The retouching quality of the face and skin pass on a set of photos, as a
// table: per photo, setting and face, how much fine detail the eye, mouth and
// cheek boxes keep, how much of the photo outside the faces changed, what
// teeth whitening did to the teeth, how much contrast painted dark spots on a
// cheek keep, and, at the strongest setting, flat fills and colour casts.
//
//   bench_quality [--photo NAME] [--crops FOLDER] [--spots]
//
// The photos come from tests/data (their sources and licences are listed in
// its README): the test portrait, a bar scene with three people at the
// counter (the portrait's head laid three times, at three sizes, over the
// coffee photo's wooden counter) and the cat photo (fur of skin colour, no
// face); and two real group photos that Debian's dlib package installs (six
// people at a table, two people smiling), read from the package when it is
// there. With --crops, before | after pictures of every face and of each
// whole photo are written there as PNG. With --spots, only the rows of the
// painted spots and lines.
//
// Measures (landmarks from the detector, on the photo before the pass):
//   detail   Laplacian energy of luma after / before in a box: eyes (eye and
//            brow points), mouth (outer lip points), cheeks (between eye,
//            mouth corner and jaw). Targets at typical settings: eyes and
//            mouth >= 0.8, cheeks >= 0.5; at the strongest eyes and mouth >= 0.5.
//   vs warps the same figures against the photo warped by the setting's
//            slimming and big eyes alone (a magnified eye has less Laplacian
//            energy per box however sharp it is, and the warps resample
//            bilinearly), with the same targets, counted apart.
//   outside  share of the pixels outside the faces' skin region (head oval
//            and neck) whose largest channel change exceeds 2 levels (<= 2 %).
//   teeth    mean L* and b* (CIE Lab) of the bright pixels inside the inner
//            lips before -> after, and the teeth's detail ratio (>= 0.7).
//   spots    dark spots of 3, 4, 6, 8 and 10 pixels painted on cheeks and
//            chin: contrast each keeps after the pass relative to what it
//            has after the setting's warps alone, both measured where the
//            warps moved it (<= 0.3).
//   lines    brow-like lines (3 pixels thick) painted across the cheeks: the
//            fine detail they added that the pass keeps (>= 0.9); vs warps,
//            against the lined photo warped alone (counted apart).
// Settings: neutral (all 0), typical (smoothing 50, whitening 30, slimming
// 30, big eyes 20, teeth whitening 40, blemish removal on, unification 30,
// translucency 30, detail 20), still (typical without slimming, big eyes and
// teeth whitening; no targets) and strongest (every ratio 100, switches on,
// custom skin colour 50).
//   flat     share of the face box whose 5 x 5 luma deviation fell below 0.5
//            from at least 1.5 (no flat fills).
//   cast     largest mean channel change outside the faces (<= 10 levels).
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "ZorvAI.h"
#include "ZorvBase.h"
#include "ZorvFactory.h"
#include "bench_util.h"

namespace {

struct Image {
  int w = 0, h = 0;
  std::vector<uint8_t> px;  // BGRA, tight rows
  Image() = default;
  Image(int width, int height) : w(width), h(height), px(static_cast<size_t>(width) * height * 4, 255) {}
  uint8_t *at(int x, int y) { return px.data() + (static_cast<size_t>(y) * w + x) * 4; }
  const uint8_t *at(int x, int y) const { return px.data() + (static_cast<size_t>(y) * w + x) * 4; }
  double luma(int x, int y) const {
    const uint8_t *p = at(x, y);
    return 0.114 * p[0] + 0.587 * p[1] + 0.299 * p[2];
  }
};

Image load(const std::string &path) {
  int w = 0, h = 0, c = 0;
  std::string p = path;
  unsigned char *px = f_QJ_ImgBase_ImageLoad(p.data(), &w, &h, &c);
  Image img;
  if (px == nullptr) return img;
  img.w = w, img.h = h;
  img.px.assign(px, px + static_cast<size_t>(w) * h * 4);
  std::free(px);
  return img;
}

Image resized(const Image &src, int w, int h) {
  Image out(w, h);
  f_QJ_ImgBase_ResampleSSE(src.px.data(), src.w, src.h, src.w * 4, out.px.data(), w, h, w * 4);
  return out;
}

struct Box {
  int x0, y0, x1, y1;  // inclusive
  Box clip(int w, int h) const { return {std::max(x0, 1), std::max(y0, 1), std::min(x1, w - 2), std::min(y1, h - 2)}; }
  bool empty() const { return x1 < x0 || y1 < y0; }
};

// ---- photos ------------------------------------------------------------------

// The portrait's head (an oval around the face, feathered) laid onto dst with
// its centre at (cx, cy), `side` pixels across, mirrored or darkened.
void layHead(Image &dst, const Image &portrait, int cx, int cy, int side, bool mirror, double exposure) {
  // The head in the portrait: centre (224, 120), about 200 pixels across.
  const int crop = 220, sx = 224 - crop / 2, sy = 118 - crop / 2;
  Image head(crop, crop);
  for (int y = 0; y < crop; ++y)
    for (int x = 0; x < crop; ++x) std::memcpy(head.at(x, y), portrait.at(sx + (mirror ? crop - 1 - x : x), sy + y), 4);
  const Image big = resized(head, side, side);
  for (int y = 0; y < side; ++y)
    for (int x = 0; x < side; ++x) {
      const int X = cx - side / 2 + x, Y = cy - side / 2 + y;
      if (X < 0 || Y < 0 || X >= dst.w || Y >= dst.h) continue;
      const double dx = (x - side / 2.0) / (side * 0.40), dy = (y - side / 2.0) / (side * 0.50);
      const double r = std::sqrt(dx * dx + dy * dy);
      const double a = std::clamp((1.0 - r) / 0.12, 0.0, 1.0);
      if (a <= 0) continue;
      uint8_t *d = dst.at(X, Y);
      const uint8_t *s = big.at(x, y);
      for (int c = 0; c < 3; ++c)
        d[c] = static_cast<uint8_t>(std::lround(d[c] * (1 - a) + std::min(255.0, s[c] * exposure) * a));
    }
}

struct Photo {
  std::string name;
  Image img;
};

// Debian's libdlib19.1 installs dlib's example photos here (see
// tests/data/README.md for their source and licence); the quality program
// reads them from the package and leaves them out when it is not installed.
constexpr const char *kDlibFaces = "/usr/share/doc/libdlib19.1/examples/faces";

std::vector<Photo> photoSet(const std::string &dir) {
  std::vector<Photo> set;
  const Image portrait = load(dir + "/astronaut.png");
  const Image coffee = load(dir + "/coffee.png");
  const Image cat = load(dir + "/chelsea.png");
  if (portrait.w > 0) set.push_back({"portrait", portrait});
  if (portrait.w > 0 && coffee.w > 0) {
    Image bar = resized(coffee, 1500, 1000);
    layHead(bar, portrait, 330, 330, 420, false, 1.0);
    layHead(bar, portrait, 800, 300, 300, true, 0.85);
    layHead(bar, portrait, 1200, 360, 230, false, 0.7);
    set.push_back({"bar", bar});
  }
  if (cat.w > 0) set.push_back({"cat", resized(cat, 902, 600)});
  // Real group photos: six people at a bar table (faces about 40 pixels
  // across, enlarged 2.5 times), and two people smiling with their teeth
  // showing (enlarged twice).
  const Image table = load(std::string(kDlibFaces) + "/2008_002470.jpg");
  if (table.w > 0) set.push_back({"table", resized(table, table.w * 5 / 2, table.h * 5 / 2)});
  const Image pair = load(std::string(kDlibFaces) + "/2009_004587.jpg");
  if (pair.w > 0) set.push_back({"pair", resized(pair, pair.w * 2, pair.h * 2)});
  return set;
}

// ---- settings ----------------------------------------------------------------

struct Setting {
  const char *name;
  ZorvParams p;
};

std::vector<Setting> settings() {
  ZorvParams neutral{};
  ZorvParams typical{};
  typical.skinSoftRatio = 50;
  typical.skinWhiteRatio = 30;
  typical.faceLiftRatio = 30;
  typical.bigeyeRatio = 20;
  typical.isWhiteTeeth = 1;
  typical.whiteTeethRatio = 40;
  typical.isSpotRemove = 1;
  typical.autoSkinColorUnifyRatio = 30;
  typical.skinBeautyRatio = 30;
  typical.skinDetailsRatio = 20;
  ZorvParams strongest{};
  int *v = &strongest.eyebagRemoveRatio;
  for (int k = 0; k < 24; ++k) v[k] = 100;
  strongest.isEyelid = strongest.isSmile = strongest.isWhiteTeeth = strongest.isSpotRemove = 1;
  strongest.isBeautyTeeth = 0;
  strongest.customSkinColorValue = 50;
  // The typical settings without the two warps (slimming, big eyes) and
  // without teeth whitening: what the skin retouching alone keeps (a warp
  // resamples the pixels it moves, which costs fine detail of its own).
  ZorvParams still = typical;
  still.faceLiftRatio = still.bigeyeRatio = still.isWhiteTeeth = 0;
  return {{"neutral", neutral}, {"typical", typical}, {"still", still}, {"strongest", strongest}};
}

// ---- faces and regions -------------------------------------------------------

struct Face {
  std::array<int, 202> pt{};
  double x(int k) const { return pt[2 * k]; }
  double y(int k) const { return pt[2 * k + 1]; }
  double eyeDistance() const { return std::hypot(x(96) - x(95), y(96) - y(95)); }
  Box pointsBox(std::initializer_list<std::pair<int, int>> ranges, double grow) const {
    double x0 = 1e9, y0 = 1e9, x1 = -1e9, y1 = -1e9;
    for (auto [a, b] : ranges)
      for (int k = a; k <= b; ++k)
        x0 = std::min(x0, x(k)), x1 = std::max(x1, x(k)), y0 = std::min(y0, y(k)), y1 = std::max(y1, y(k));
    const double gx = (x1 - x0) * grow, gy = (y1 - y0) * grow;
    return {int(x0 - gx), int(y0 - gy), int(x1 + gx), int(y1 + gy)};
  }
  Box eye(int side) const {
    return side == 0 ? pointsBox({{19, 28}, {39, 50}}, 0.12) : pointsBox({{29, 38}, {51, 62}}, 0.12);
  }
  Box mouth() const { return pointsBox({{75, 87}}, 0.15); }
  Box cheek(int side) const {
    const double d = eyeDistance();
    const int e = side == 0 ? 95 : 96, m = side == 0 ? 75 : 81;
    const double dir = (x(96) > x(95) ? 1.0 : -1.0) * (side == 0 ? -1.0 : 1.0);
    const double cx = (x(e) + x(m)) / 2 + dir * 0.12 * d, cy = (y(e) + y(m)) / 2 + 0.05 * d;
    const double r = 0.2 * d;
    return {int(cx - r), int(cy - r), int(cx + r), int(cy + r)};
  }
  Box all() const { return pointsBox({{0, 100}}, 0.05); }
};

std::vector<Face> detect(ZorvColorHandle engine, Image img) {
  std::vector<int> buf(FaceInfoBuffer_Ints, 0);
  ZorvColor_GetFaceInfo(engine, img.px.data(), img.w, img.h, img.w * 4, buf.data());
  std::vector<Face> faces;
  for (int k = 0; k < std::clamp(buf[0], 0, FaceInfoBuffer_MaxFaces); ++k) {
    Face f;
    std::copy_n(buf.data() + 1 + static_cast<size_t>(k) * FaceInfoRecord_Ints, 202, f.pt.begin());
    faces.push_back(f);
  }
  std::sort(faces.begin(), faces.end(), [](const Face &a, const Face &b) { return a.x(98) < b.x(98); });
  return faces;
}

// The faces' skin region: per face an oval over head and ears (1.5 x the
// jaw's width, forehead included) and the neck below the chin.
std::vector<uint8_t> faceRegion(const std::vector<Face> &faces, int w, int h) {
  std::vector<uint8_t> r(static_cast<size_t>(w) * h, 0);
  for (const Face &f : faces) {
    const Box j = f.pointsBox({{0, 18}}, 0.0);
    const Box b = f.pointsBox({{19, 38}}, 0.0);
    const double fw = j.x1 - j.x0, top = b.y0 - 0.6 * (j.y1 - b.y0), bottom = j.y1;
    const double cx = (j.x0 + j.x1) / 2.0, cy = (top + bottom) / 2.0, ax = 0.75 * fw, ay = 0.62 * (bottom - top);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const double dx = (x - cx) / ax, dy = (y - cy) / ay;
        const bool neck = x > cx - 0.45 * fw && x < cx + 0.45 * fw && y >= cy && y < bottom + 0.7 * fw;
        if (dx * dx + dy * dy <= 1.0 || neck) r[static_cast<size_t>(y) * w + x] = 1;
      }
  }
  return r;
}

// ---- measures ----------------------------------------------------------------

double laplacianEnergy(const Image &img, Box b) {
  b = b.clip(img.w, img.h);
  double e = 0;
  for (int y = b.y0; y <= b.y1; ++y)
    for (int x = b.x0; x <= b.x1; ++x) {
      const double l =
          4 * img.luma(x, y) - img.luma(x - 1, y) - img.luma(x + 1, y) - img.luma(x, y - 1) - img.luma(x, y + 1);
      e += l * l;
    }
  return e;
}

double detailKept(const Image &before, const Image &after, Box b) {
  const double e = laplacianEnergy(before, b);
  return e > 0 ? laplacianEnergy(after, b) / e : 1.0;
}

struct Lab {
  double L, a, b;
};
Lab toLab(const uint8_t *p) {
  auto lin = [](double c) {
    c /= 255.0;
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
  };
  const double r = lin(p[2]), g = lin(p[1]), bl = lin(p[0]);
  const double X = (0.4124 * r + 0.3576 * g + 0.1805 * bl) / 0.95047, Y = 0.2126 * r + 0.7152 * g + 0.0722 * bl,
               Z = (0.0193 * r + 0.1192 * g + 0.9505 * bl) / 1.08883;
  auto f = [](double t) { return t > 0.008856 ? std::cbrt(t) : 7.787 * t + 16.0 / 116.0; };
  return {116 * f(Y) - 16, 500 * (f(X) - f(Y)), 200 * (f(Y) - f(Z))};
}

bool insidePolygon(const std::vector<std::pair<double, double>> &poly, double x, double y) {
  bool in = false;
  for (size_t i = 0, j = poly.size() - 1; i < poly.size(); j = i++) {
    const auto [xi, yi] = poly[i];
    const auto [xj, yj] = poly[j];
    if ((yi > y) != (yj > y) && x < (xj - xi) * (y - yi) / (yj - yi) + xi) in = !in;
  }
  return in;
}

struct Teeth {
  int n = 0;
  double L0 = 0, b0 = 0, L1 = 0, b1 = 0, detail = 1;
};
// The bright, weakly coloured pixels inside the inner lips (points 87 to 94).
Teeth teeth(const Image &before, const Image &after, const Face &f) {
  std::vector<std::pair<double, double>> poly;
  for (int k = 87; k <= 94; ++k) poly.emplace_back(f.x(k), f.y(k));
  const Box b = f.pointsBox({{87, 94}}, 0.0).clip(before.w, before.h);
  Teeth t;
  double e0 = 0, e1 = 0;
  for (int y = b.y0; y <= b.y1; ++y)
    for (int x = b.x0; x <= b.x1; ++x) {
      if (!insidePolygon(poly, x + 0.5, y + 0.5)) continue;
      const Lab l0 = toLab(before.at(x, y));
      if (l0.L < 45 || std::hypot(l0.a, l0.b) > 40) continue;
      const Lab l1 = toLab(after.at(x, y));
      ++t.n;
      t.L0 += l0.L, t.b0 += l0.b, t.L1 += l1.L, t.b1 += l1.b;
      auto lap = [](const Image &im, int X, int Y) {
        return 4 * im.luma(X, Y) - im.luma(X - 1, Y) - im.luma(X + 1, Y) - im.luma(X, Y - 1) - im.luma(X, Y + 1);
      };
      e0 += lap(before, x, y) * lap(before, x, y);
      e1 += lap(after, x, y) * lap(after, x, y);
    }
  if (t.n > 0) t.L0 /= t.n, t.b0 /= t.n, t.L1 /= t.n, t.b1 /= t.n;
  t.detail = e0 > 0 ? e1 / e0 : 1.0;
  return t;
}

// Share of the region-0 pixels changed by more than 2 levels, and the
// largest mean channel change there.
void outside(const Image &before, const Image &after, const std::vector<uint8_t> &region, double &share, double &cast) {
  size_t n = 0, changed = 0;
  double sum[3] = {0, 0, 0};
  for (size_t i = 0; i < region.size(); ++i) {
    if (region[i]) continue;
    ++n;
    int d = 0;
    for (int c = 0; c < 3; ++c) {
      const int diff = after.px[i * 4 + c] - before.px[i * 4 + c];
      d = std::max(d, std::abs(diff));
      sum[c] += diff;
    }
    if (d > 2) ++changed;
  }
  share = n ? 100.0 * changed / n : 0;
  cast = 0;
  for (double s : sum) cast = std::max(cast, n ? std::fabs(s / n) : 0.0);
}

double localDeviation(const Image &img, int x, int y) {
  double s = 0, s2 = 0;
  for (int dy = -2; dy <= 2; ++dy)
    for (int dx = -2; dx <= 2; ++dx) {
      const double l = img.luma(x + dx, y + dy);
      s += l, s2 += l * l;
    }
  return std::sqrt(std::max(0.0, s2 / 25 - (s / 25) * (s / 25)));
}

double flatShare(const Image &before, const Image &after, Box b) {
  b = Box{b.x0 + 1, b.y0 + 1, b.x1 - 1, b.y1 - 1}.clip(before.w - 2, before.h - 2);
  size_t n = 0, flat = 0;
  for (int y = std::max(b.y0, 2); y <= b.y1; ++y)
    for (int x = std::max(b.x0, 2); x <= b.x1; ++x) {
      ++n;
      if (localDeviation(before, x, y) >= 1.5 && localDeviation(after, x, y) < 0.5) ++flat;
    }
  return n ? 100.0 * flat / n : 0;
}

// Dark spots of 3 to 10 pixels across painted on the cheeks and the chin,
// apart from each other: each darkens the skin by 24 % in a soft disc,
// keeping the hue.
struct Spot {
  double x, y, r;
};
std::vector<Spot> paintSpots(Image &img, const Face &f) {
  const double d = f.eyeDistance();
  auto centre = [](Box b) { return std::make_pair((b.x0 + b.x1) / 2.0, (b.y0 + b.y1) / 2.0); };
  const auto [lx, ly] = centre(f.cheek(0));
  const auto [rx, ry] = centre(f.cheek(1));
  const double chinX = (f.x(84) + f.x(9)) / 2, chinY = (f.y(84) + f.y(9)) / 2;
  // Two on each cheek, half an eye distance apart, and one on the chin.
  const double ox = 0.12 * d, oy = 0.21 * d;
  const std::vector<Spot> spots = {
      {lx - ox, ly - oy, 1.5}, {lx + ox, ly + oy, 2}, {rx + ox, ry - oy, 3}, {rx - ox, ry + oy, 4}, {chinX, chinY, 5}};
  for (const Spot &s : spots)
    for (int y = int(s.y - s.r - 2); y <= int(s.y + s.r + 2); ++y)
      for (int x = int(s.x - s.r - 2); x <= int(s.x + s.r + 2); ++x) {
        if (x < 0 || y < 0 || x >= img.w || y >= img.h) continue;
        const double dist = std::hypot(x + 0.5 - s.x, y + 0.5 - s.y);
        const double a = std::clamp(s.r + 0.5 - dist, 0.0, 1.0);
        uint8_t *p = img.at(x, y);
        for (int c = 0; c < 3; ++c) p[c] = static_cast<uint8_t>(std::lround(p[c] * (1.0 - 0.24 * a)));
      }
  return spots;
}
double spotContrast(const Image &img, const Spot &s) {
  double in = 0, ring = 0;
  int ni = 0, nr = 0;
  for (int y = int(s.y - s.r - 5); y <= int(s.y + s.r + 5); ++y)
    for (int x = int(s.x - s.r - 5); x <= int(s.x + s.r + 5); ++x) {
      if (x < 1 || y < 1 || x >= img.w - 1 || y >= img.h - 1) continue;
      const double d = std::hypot(x + 0.5 - s.x, y + 0.5 - s.y);
      if (d <= std::max(0.8, s.r * 0.6))
        in += img.luma(x, y), ++ni;
      else if (d >= s.r + 2 && d <= s.r + 4)
        ring += img.luma(x, y), ++nr;
    }
  return (ni && nr) ? ring / nr - in / ni : 0;
}
// Where the setting's warps moved a painted spot: the centroid of the
// darkening the spot adds to the warped photo (the photo warped alone minus
// the painted one warped alone), searched near where it was painted. The
// slimming warp moves a cheek spot by up to a pixel or so, a good part of
// the smallest spot's width, so the spot is measured where it is, not where
// it was painted.
Spot warpedSpot(const Image &plainGeo, const Image &paintedGeo, const Spot &s, double eyeDistance) {
  const double reach = s.r + 2 + 0.15 * eyeDistance;
  double sum = 0, sx = 0, sy = 0;
  for (int y = int(s.y - reach); y <= int(s.y + reach); ++y)
    for (int x = int(s.x - reach); x <= int(s.x + reach); ++x) {
      if (x < 0 || y < 0 || x >= plainGeo.w || y >= plainGeo.h) continue;
      if (std::hypot(x + 0.5 - s.x, y + 0.5 - s.y) > reach) continue;
      const double dark = plainGeo.luma(x, y) - paintedGeo.luma(x, y) - 1.0;
      if (dark <= 0) continue;
      sum += dark, sx += dark * (x + 0.5), sy += dark * (y + 0.5);
    }
  return sum > 0 ? Spot{sx / sum, sy / sum, s.r} : s;
}

// ---- crops -------------------------------------------------------------------

void saveSideBySide(const std::string &path, const Image &a, const Image &b, Box box, int scale) {
  box = box.clip(a.w, a.h);
  const int w = box.x1 - box.x0 + 1, h = box.y1 - box.y0 + 1;
  Image out(2 * w * scale + 4, h * scale);
  for (int y = 0; y < out.h; ++y)
    for (int x = 0; x < out.w; ++x) {
      uint8_t *o = out.at(x, y);
      const int side = x < w * scale ? 0 : (x >= w * scale + 4 ? 1 : -1);
      if (side < 0) {
        o[0] = o[1] = o[2] = 255;
        continue;
      }
      const int sx = box.x0 + (side == 0 ? x : x - w * scale - 4) / scale, sy = box.y0 + y / scale;
      std::memcpy(o, (side == 0 ? a : b).at(sx, sy), 3);
      o[3] = 255;
    }
  f_QJ_ImgBase_ImageSave(path.c_str(), out.w, out.h, out.px.data());
}

// The pass on a copy. The engine prints its log on standard output after
// every pass; it goes to /dev/null here so that the table stays readable.
Image runPass(ZorvColorHandle engine, const Image &in, const ZorvParams &p) {
  Image out = in;
  std::fflush(stdout);
  const int saved = dup(1), sink = open("/dev/null", O_WRONLY);
  if (sink >= 0) dup2(sink, 1);
  ZorvColor_ProcessFromBuffer(engine, out.px.data(), out.w, out.h, out.w * 4, nullptr, 0, 0, 0, p);
  std::fflush(stdout);
  if (saved >= 0) dup2(saved, 1);
  if (sink >= 0) close(sink);
  if (saved >= 0) close(saved);
  return out;
}

// The steps that move pixels (slimming and big eyes) of a setting alone: the
// reference for the "against the warps" figures, which compare the pass with
// the same photo warped by its geometry only. A warp magnifies (big eyes) or
// shifts (slimming) pixels and resamples them bilinearly, which lowers the
// Laplacian energy per box even where nothing was blurred on purpose.
ZorvParams geometryOnly(const ZorvParams &p) {
  ZorvParams g{};
  g.faceLiftRatio = p.faceLiftRatio;
  g.bigeyeRatio = p.bigeyeRatio;
  return g;
}
bool hasGeometry(const ZorvParams &p) { return p.faceLiftRatio != 0 || p.bigeyeRatio != 0; }

// A brow-like line painted across the middle of a cheek: 3 pixels thick, 0.3 eye distances
// long, 35 % darker, soft-edged; answers its box.
Box paintLine(Image &img, const Face &f, int side) {
  const Box c = f.cheek(side);
  const double d = f.eyeDistance(), cx = (c.x0 + c.x1) / 2.0, cy = (c.y0 + c.y1) / 2.0;
  const double half = 0.15 * d;
  for (int y = int(cy - 4); y <= int(cy + 4); ++y)
    for (int x = int(cx - half - 2); x <= int(cx + half + 2); ++x) {
      if (x < 0 || y < 0 || x >= img.w || y >= img.h) continue;
      const double a = std::clamp(2.0 - std::fabs(y + 0.5 - cy), 0.0, 1.0) *
                       std::clamp(half + 0.5 - std::fabs(x + 0.5 - cx), 0.0, 1.0);
      uint8_t *p = img.at(x, y);
      for (int ch = 0; ch < 3; ++ch) p[ch] = static_cast<uint8_t>(std::lround(p[ch] * (1.0 - 0.35 * a)));
    }
  return {int(cx - half - 3), int(cy - 5), int(cx + half + 3), int(cy + 5)};
}

// The fine detail a painted mark adds, kept after the pass: Laplacian energy
// of (marked - plain) after the pass over the same before it.
double markDetailKept(const Image &plainBefore, const Image &markedBefore, const Image &plainAfter,
                      const Image &markedAfter, Box b) {
  b = b.clip(plainBefore.w, plainBefore.h);
  auto energy = [&](const Image &plain, const Image &marked) {
    auto diff = [&](int x, int y) { return marked.luma(x, y) - plain.luma(x, y); };
    double e = 0;
    for (int y = b.y0; y <= b.y1; ++y)
      for (int x = b.x0; x <= b.x1; ++x) {
        const double l = 4 * diff(x, y) - diff(x - 1, y) - diff(x + 1, y) - diff(x, y - 1) - diff(x, y + 1);
        e += l * l;
      }
    return e;
  };
  const double e0 = energy(plainBefore, markedBefore);
  return e0 > 0 ? energy(plainAfter, markedAfter) / e0 : 1.0;
}

bool pass(double v, double limit, bool atMost) { return atMost ? v <= limit : v >= limit; }
const char *mark(bool ok) { return ok ? " " : "*"; }

}  // namespace

int main(int argc, char **argv) {
  std::string only, crops;
  bool spotsOnly = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--spots")
      spotsOnly = true;
    else if (a == "--photo" && i + 1 < argc)
      only = argv[++i];
    else if (a == "--crops" && i + 1 < argc)
      crops = argv[++i];
  }
  if (!crops.empty()) std::filesystem::create_directories(crops);
  // The engine writes its log into the working directory.
  const char *resources = zorv::bench::resourceDir(ZORV_RESOURCE_DIR);
  ZorvColorHandle engine = ZorvColor_Initialize(resources, 0);
  if (engine == nullptr) {
    std::fprintf(stderr, "the engine did not start from %s\n", resources);
    return 1;
  }
  std::FILE *out = stdout;
  int misses = 0, warpMisses = 0;
  std::fprintf(out,
               "Retouching quality (targets in brackets; * marks a miss)\n"
               "  detail: after / before;  vs warps: after / the photo warped by the setting's slimming\n"
               "  and big eyes alone (the same targets, marked separately)\n");
  for (const Photo &photo : photoSet(ZORV_TEST_DATA)) {
    if (!only.empty() && photo.name != only) continue;
    const std::vector<Face> faces = detect(engine, photo.img);
    const std::vector<uint8_t> region = faceRegion(faces, photo.img.w, photo.img.h);
    std::fprintf(out, "\n%s (%d x %d, %zu face%s)\n", photo.name.c_str(), photo.img.w, photo.img.h, faces.size(),
                 faces.size() == 1 ? "" : "s");
    for (const Setting &s : settings()) {
      if (spotsOnly) break;
      const bool typical = std::strcmp(s.name, "typical") == 0, strongest = std::strcmp(s.name, "strongest") == 0;
      const Image after = runPass(engine, photo.img, s.p);
      const bool warped = hasGeometry(s.p);
      const Image geo = warped ? runPass(engine, photo.img, geometryOnly(s.p)) : photo.img;
      double share = 0, cast = 0;
      outside(photo.img, after, region, share, cast);
      const bool shareOk = !typical || share <= 2.0, castOk = !strongest || cast <= 10.0;
      misses += !shareOk + !castOk;
      std::fprintf(out, "  %-9s outside changed %5.1f %% [<= 2 typical]%s  cast %4.1f [<= 10 strongest]%s", s.name,
                   share, mark(shareOk), cast, mark(castOk));
      if (warped) {
        double geoShare = 0, geoCast = 0;
        outside(geo, after, region, geoShare, geoCast);
        const bool ok = !typical || geoShare <= 2.0;
        warpMisses += !ok;
        std::fprintf(out, "  vs warps %5.1f %%%s", geoShare, mark(ok));
      }
      std::fprintf(out, "\n");
      if (!crops.empty()) {
        saveSideBySide(crops + "/" + photo.name + "_" + s.name + ".png", photo.img, after,
                       {0, 0, photo.img.w - 1, photo.img.h - 1}, 1);
      }
      for (size_t k = 0; k < faces.size(); ++k) {
        const Face &f = faces[k];
        const double eyeLimit = typical ? 0.8 : (strongest ? 0.5 : 0.0), cheekLimit = typical ? 0.5 : 0.0;
        struct Kept {
          double e0, e1, m, c0, c1;
        };
        auto kept = [&](const Image &ref) {
          return Kept{detailKept(ref, after, f.eye(0)), detailKept(ref, after, f.eye(1)),
                      detailKept(ref, after, f.mouth()), detailKept(ref, after, f.cheek(0)),
                      detailKept(ref, after, f.cheek(1))};
        };
        auto report = [&](const Kept &d, int &count) {
          const bool eyesOk = pass(std::min(d.e0, d.e1), eyeLimit, false), mouthOk = pass(d.m, eyeLimit, false);
          const bool cheeksOk = pass(std::min(d.c0, d.c1), cheekLimit, false);
          count += !eyesOk + !mouthOk + !cheeksOk;
          std::fprintf(out, "eyes %.2f %.2f%s mouth %.2f%s cheeks %.2f %.2f%s", d.e0, d.e1, mark(eyesOk), d.m,
                       mark(mouthOk), d.c0, d.c1, mark(cheeksOk));
        };
        std::fprintf(out, "    face %zu  detail ", k + 1);
        report(kept(photo.img), misses);
        const Teeth t = teeth(photo.img, after, f);
        auto teethOk = [&](const Teeth &tt) {
          return !typical || (tt.L1 > tt.L0 && tt.b1 < tt.b0 && tt.detail >= 0.7);
        };
        if (t.n >= 15) {
          misses += !teethOk(t);
          std::fprintf(out, "  teeth L %.1f->%.1f b %.1f->%.1f detail %.2f%s", t.L0, t.L1, t.b0, t.b1, t.detail,
                       mark(teethOk(t)));
        } else {
          std::fprintf(out, "  teeth (none)");
        }
        if (strongest) {
          const double flat = flatShare(photo.img, after, f.all());
          const bool flatOk = flat <= 1.0;
          misses += !flatOk;
          std::fprintf(out, "  flat %.1f %%%s", flat, mark(flatOk));
        }
        std::fprintf(out, "\n");
        if (warped) {
          std::fprintf(out, "            vs warps ");
          report(kept(geo), warpMisses);
          const Teeth tg = teeth(geo, after, f);
          if (tg.n >= 15) {
            warpMisses += !teethOk(tg);
            std::fprintf(out, "  teeth L %.1f->%.1f b %.1f->%.1f detail %.2f%s", tg.L0, tg.L1, tg.b0, tg.b1, tg.detail,
                         mark(teethOk(tg)));
          }
          std::fprintf(out, "\n");
        }
        if (!crops.empty()) {
          Box b = f.all();
          const int gx = (b.x1 - b.x0) / 4, gy = (b.y1 - b.y0) / 4;
          b = {b.x0 - gx, b.y0 - 2 * gy, b.x1 + gx, b.y1 + gy};
          const int scale = std::max(1, 300 / std::max(1, b.x1 - b.x0));
          saveSideBySide(crops + "/" + photo.name + "_face" + std::to_string(k + 1) + "_" + s.name + ".png", photo.img,
                         after, b, scale);
        }
      }
    }
    // Spots and brow-like lines painted on each face, with the typical
    // settings: how much contrast each spot keeps, and how much of its fine
    // detail each line keeps.
    const ZorvParams typical = settings()[1].p, typicalGeo = geometryOnly(typical);
    const Image plain = faces.empty() ? photo.img : runPass(engine, photo.img, typical);
    const Image plainGeo = faces.empty() ? photo.img : runPass(engine, photo.img, typicalGeo);
    for (size_t k = 0; k < faces.size(); ++k) {
      Image painted = photo.img, lined = photo.img;
      const std::vector<Spot> spots = paintSpots(painted, faces[k]);
      const Box lines[2] = {paintLine(lined, faces[k], 0), paintLine(lined, faces[k], 1)};
      const Image spotted = runPass(engine, painted, typical), linedAfter = runPass(engine, lined, typical);
      const Image paintedGeo = runPass(engine, painted, typicalGeo), linedGeo = runPass(engine, lined, typicalGeo);
      double worst = 0;
      std::string each;
      for (const Spot &dab : spots) {
        const Spot sp = warpedSpot(plainGeo, paintedGeo, dab, faces[k].eyeDistance());
        const double added = spotContrast(paintedGeo, sp) - spotContrast(plainGeo, sp);
        const double left = spotContrast(spotted, sp) - spotContrast(plain, sp);
        const double keep = added > 0 ? left / added : 0;
        worst = std::max(worst, keep);
        char buf[16];
        std::snprintf(buf, sizeof buf, " %.2f", keep);
        each += buf;
      }
      double line = 1e9, lineGeo = 1e9;
      for (const Box &b : lines) {
        line = std::min(line, markDetailKept(photo.img, lined, plain, linedAfter, b));
        lineGeo = std::min(lineGeo, markDetailKept(plainGeo, linedGeo, plain, linedAfter, b));
      }
      const bool ok = worst <= 0.3, lineOk = line >= 0.9, lineGeoOk = lineGeo >= 0.9;
      misses += !ok + !lineOk;
      warpMisses += !ok + !lineGeoOk;
      std::fprintf(out,
                   "    face %zu  spots of 3 4 6 8 10 px keep%s [<= 0.30]%s  lines keep %.2f [>= 0.90]%s  vs warps "
                   "%.2f%s\n",
                   k + 1, each.c_str(), mark(ok), line, mark(lineOk), lineGeo, mark(lineGeoOk));
      if (!crops.empty()) {
        const Box b = faces[k].all();
        saveSideBySide(crops + "/" + photo.name + "_face" + std::to_string(k + 1) + "_spots.png", painted, spotted, b,
                       std::max(1, 300 / std::max(1, b.x1 - b.x0)));
      }
    }
  }
  std::fprintf(out, "\n%d miss%s; against the warps alone %d\n", misses, misses == 1 ? "" : "es", warpMisses);
  ZorvColor_Uninitialize(engine);
  return 0;
}
