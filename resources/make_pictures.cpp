// Draws every picture of the program into one folder; the build runs it and
// lays the pictures out beside the program (app/CMakeLists.txt):
//   halvo.ico        the window icon (16, 32, 48 and 64 px, 32-bit BMP entries)
//   logo.png         the embedded logo (":/images/logo.png")
//   everything else  the interface pictures, read by the program from
//                    "QDarkStyleSheet/qdarkstyle/dark/add_rc/": the work page's
//                    and the login page's buttons and pictures, the effect
//                    panel's bar icons, the preset dialog's icons, the account
//                    pages' home and back icons and the empty-view placeholder.
// Usage: halvo_make_pictures <output folder>
//
// Two kinds of drawing: the icon and the line-art glyphs are computed pixel by
// pixel (straight RGBA, the arithmetic in doubles, so every build draws the same
// bytes); the others are painted with QPainter.
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QSaveFile>
#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

// Straight (not premultiplied) RGBA pixels, rows top to bottom.
struct Rgba {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> bytes;

  Rgba(int w, int h) : width(w), height(h), bytes(size_t(w) * h * 4, 0) {}
  uint8_t* at(int x, int y) { return bytes.data() + (size_t(y) * width + x) * 4; }
  const uint8_t* at(int x, int y) const { return bytes.data() + (size_t(y) * width + x) * 4; }
  void set(int x, int y, int r, int g, int b, int a) {
    uint8_t* p = at(x, y);
    p[0] = uint8_t(r), p[1] = uint8_t(g), p[2] = uint8_t(b), p[3] = uint8_t(a);
  }
  // Copies src with its top left corner at (left, top).
  void paste(const Rgba& src, int left, int top) {
    for (int y = 0; y < src.height; ++y) std::copy_n(src.at(0, y), src.width * 4, at(left, top + y));
  }
};

double clamp01(double v) { return std::max(0.0, std::min(1.0, v)); }

// The program's icon: a rounded square in warm rose with a white lens ring and
// a highlight.
Rgba drawIcon(int size) {
  Rgba img(size, size);
  const double rCorner = size * 0.22;
  const double cx = (size - 1) / 2.0, cy = cx;
  const double ringOut = size * 0.34, ringIn = size * 0.24;
  const double hx = cx + size * 0.1, hy = cy - size * 0.1;
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      // Distance outside the rounded rectangle (<= 0 inside).
      const double qx = std::max(std::abs(x - cx) - (size / 2.0 - rCorner), 0.0);
      const double qy = std::max(std::abs(y - cy) - (size / 2.0 - rCorner), 0.0);
      const double outside = std::pow(qx * qx + qy * qy, 0.5) - rCorner;
      const double a = clamp01(0.5 - outside);
      const double t = double(y) / std::max(1, size - 1);
      double r = 214 - 40 * t, g = 92 - 20 * t, b = 112 - 10 * t;
      const double d = std::pow(std::pow(x - cx, 2.0) + std::pow(y - cy, 2.0), 0.5);
      const double ring = clamp01(std::min(d - ringIn, ringOut - d) + 0.5);
      const double spark = clamp01(size * 0.06 - std::pow(std::pow(x - hx, 2.0) + std::pow(y - hy, 2.0), 0.5) + 0.5);
      const double w = std::max(ring, spark);
      r = r + (255 - r) * w, g = g + (255 - g) * w, b = b + (255 - b) * w;
      img.set(x, y, int(r), int(g), int(b), int(a * 255));
    }
  }
  return img;
}

// One stroke of a glyph, in a 0..1 frame: a line, or the outline of a box.
struct Shape {
  enum Kind { Line, Box } kind;
  double x0, y0, x1, y1, width;
};

// Light line-art on transparent ground, four by four samples per pixel.
Rgba drawGlyph(int size, const std::vector<Shape>& shapes) {
  struct Segment {
    double x0, y0, x1, y1, width;
  };
  std::vector<Segment> lines;
  for (const Shape& s : shapes) {
    if (s.kind == Shape::Line) {
      lines.push_back({s.x0, s.y0, s.x1, s.y1, s.width});
    } else {
      lines.push_back({s.x0, s.y0, s.x1, s.y0, s.width});
      lines.push_back({s.x1, s.y0, s.x1, s.y1, s.width});
      lines.push_back({s.x1, s.y1, s.x0, s.y1, s.width});
      lines.push_back({s.x0, s.y1, s.x0, s.y0, s.width});
    }
  }
  const auto distance = [](double px, double py, const Segment& l) {
    const double dx = l.x1 - l.x0, dy = l.y1 - l.y0;
    const double t = (dx == dy && dy == 0) ? 0.0 : clamp01(((px - l.x0) * dx + (py - l.y0) * dy) / (dx * dx + dy * dy));
    return std::pow(std::pow(px - l.x0 - t * dx, 2.0) + std::pow(py - l.y0 - t * dy, 2.0), 0.5);
  };
  Rgba img(size, size);
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      int hits = 0;
      for (int sy = 0; sy < 4; ++sy) {
        for (int sx = 0; sx < 4; ++sx) {
          const double px = (x + (sx + 0.5) / 4) / size, py = (y + (sy + 0.5) / 4) / size;
          if (std::any_of(lines.begin(), lines.end(),
                          [&](const Segment& l) { return distance(px, py, l) <= l.width / 2; }))
            ++hits;
        }
      }
      img.set(x, y, 235, 235, 235, hits * 255 / 16);
    }
  }
  return img;
}

constexpr Shape::Kind L = Shape::Line;
constexpr Shape::Kind B = Shape::Box;

// clang-format off
// The work page's buttons, 48 x 48.
const std::vector<std::pair<const char*, std::vector<Shape>>> kButtonGlyphs = {
  // A door with an arrow leaving it.
  {"exit.png", {{L, .45, .15, .15, .15, .07}, {L, .15, .15, .15, .85, .07}, {L, .15, .85, .45, .85, .07},
                {L, .35, .5, .88, .5, .07}, {L, .72, .34, .88, .5, .07}, {L, .72, .66, .88, .5, .07}}},
  // A page with a plus.
  {"add_file.png", {{L, .2, .1, .6, .1, .06}, {L, .6, .1, .8, .3, .06}, {L, .8, .3, .8, .9, .06},
                    {L, .8, .9, .2, .9, .06}, {L, .2, .9, .2, .1, .06},
                    {L, .5, .4, .5, .75, .07}, {L, .325, .575, .675, .575, .07}}},
  // A folder with a plus.
  {"add_folder.png", {{L, .1, .2, .4, .2, .06}, {L, .4, .2, .48, .3, .06}, {L, .48, .3, .9, .3, .06},
                      {L, .9, .3, .9, .85, .06}, {L, .9, .85, .1, .85, .06}, {L, .1, .85, .1, .2, .06},
                      {L, .5, .43, .5, .75, .07}, {L, .34, .59, .66, .59, .07}}},
  // A waste bin.
  {"del.png", {{L, .15, .22, .85, .22, .07}, {L, .4, .1, .6, .1, .07}, {L, .25, .22, .3, .9, .06},
               {L, .3, .9, .7, .9, .06}, {L, .7, .9, .75, .22, .06}, {L, .42, .38, .42, .75, .05},
               {L, .58, .38, .58, .75, .05}}},
};

// The login page's field icons, 28 x 28 in their 28 x 45 slot.
const std::vector<std::pair<const char*, std::vector<Shape>>> kFieldGlyphs = {
  // A mobile phone.
  {"phone.png", {{B, .3, .12, .7, .88, .08}, {L, .44, .76, .56, .76, .08}}},
  // A padlock.
  {"pwd.png", {{B, .22, .45, .78, .88, .08}, {L, .32, .45, .32, .28, .08}, {L, .68, .45, .68, .28, .08},
               {L, .32, .28, .42, .15, .08}, {L, .42, .15, .58, .15, .08}, {L, .58, .15, .68, .28, .08},
               {L, .5, .6, .5, .73, .08}}},
};
// clang-format on

// The login page's left picture: a dark diagonal gradient from blue-grey to
// the icon's rose.
Rgba drawLoginBackground(int width, int height) {
  Rgba img(width, height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const double t = (double(x) / width + double(y) / height) / 2;
      img.set(x, y, int(28 + 70 * t), int(36 + 10 * t), int(52 + 30 * t), 255);
    }
  }
  return img;
}

// The forms' title picture: the icon, centred, 10 px smaller on every side
// than the shorter side.
Rgba drawTitle(int width, int height) {
  const int side = std::min(width, height) - 20;
  Rgba img(width, height);
  img.paste(drawIcon(side), (width - side) / 2, (height - side) / 2);
  return img;
}

// The logo: the icon in the top left corner, transparent beside it.
Rgba drawLogo(int width, int height) {
  Rgba img(width, height);
  img.paste(drawIcon(std::min(width, height)), 0, 0);
  return img;
}

bool writeFile(const QString& path, const QByteArray& bytes) {
  QSaveFile file(path);
  return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit();
}

bool writePng(const QString& path, const Rgba& img) {
  const QImage view(img.bytes.data(), img.width, img.height, img.width * 4, QImage::Format_RGBA8888);
  return view.save(path, "PNG");
}

template <typename T>
void append(QByteArray& out, T value) {
  char bytes[sizeof(T)];
  qToLittleEndian(value, bytes);
  out.append(bytes, sizeof(T));
}

// An icon file of one 32-bit BMP entry per size: BGRA rows bottom-up, then an
// empty AND mask.
bool writeIco(const QString& path, const std::vector<int>& sizes) {
  std::vector<QByteArray> entries;
  for (int size : sizes) {
    const Rgba img = drawIcon(size);
    QByteArray e;
    for (uint32_t v : {40u, uint32_t(size), uint32_t(size * 2)}) append(e, v);
    append<uint16_t>(e, 1);
    append<uint16_t>(e, 32);
    for (int i = 0; i < 6; ++i) append<uint32_t>(e, 0);
    for (int y = size - 1; y >= 0; --y) {
      for (int x = 0; x < size; ++x) {
        const uint8_t* p = img.at(x, y);
        e.append(char(p[2])).append(char(p[1])).append(char(p[0])).append(char(p[3]));
      }
    }
    e.append(QByteArray(((size + 31) / 32) * 4 * size, '\0'));
    entries.push_back(e);
  }
  QByteArray out;
  append<uint16_t>(out, 0);
  append<uint16_t>(out, 1);
  append<uint16_t>(out, uint16_t(entries.size()));
  uint32_t offset = 6 + 16 * uint32_t(entries.size());
  for (size_t i = 0; i < entries.size(); ++i) {
    out.append(char(sizes[i] % 256)).append(char(sizes[i] % 256)).append('\0').append('\0');
    append<uint16_t>(out, 1);
    append<uint16_t>(out, 32);
    append<uint32_t>(out, uint32_t(entries[i].size()));
    append<uint32_t>(out, offset);
    offset += uint32_t(entries[i].size());
  }
  for (const QByteArray& e : entries) out += e;
  return writeFile(path, out);
}

// Pictures painted with QPainter.
const QColor kLine(235, 235, 235);
const QColor kAccent(53, 141, 255);

QPen strokePen(const QColor& c, double width) { return QPen(c, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin); }

bool paint(const QString& file, QSize size, const std::function<void(QPainter&)>& draw) {
  QImage img(size, QImage::Format_ARGB32_Premultiplied);
  img.fill(Qt::transparent);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  draw(p);
  p.end();
  return img.save(file);
}

void face(QPainter& p) {  // a face: outline, eyes, smile
  p.setPen(strokePen(kLine, 3));
  p.drawEllipse(QRectF(5, 4, 30, 32));
  p.setBrush(kLine);
  p.drawEllipse(QPointF(14.5, 16), 2, 2);
  p.drawEllipse(QPointF(25.5, 16), 2, 2);
  p.setBrush(Qt::NoBrush);
  p.drawArc(QRectF(12, 17, 16, 11), 200 * 16, 140 * 16);
}

void colour(QPainter& p) {  // three overlapping colour discs
  p.setPen(Qt::NoPen);
  p.setCompositionMode(QPainter::CompositionMode_Plus);
  p.setBrush(QColor(220, 40, 40));
  p.drawEllipse(QPointF(20, 14), 11, 11);
  p.setBrush(QColor(40, 200, 60));
  p.drawEllipse(QPointF(13, 26), 11, 11);
  p.setBrush(QColor(40, 90, 230));
  p.drawEllipse(QPointF(27, 26), 11, 11);
}

void body(QPainter& p) {  // a standing figure
  p.setPen(strokePen(kLine, 3));
  p.setBrush(kLine);
  p.drawEllipse(QPointF(20, 7), 4, 4);
  p.setBrush(Qt::NoBrush);
  p.drawLine(QPointF(20, 13), QPointF(20, 25));
  p.drawLine(QPointF(10, 17), QPointF(30, 17));
  p.drawLine(QPointF(20, 25), QPointF(13, 36));
  p.drawLine(QPointF(20, 25), QPointF(27, 36));
}

void sliders(QPainter& p) {  // three sliders with knobs
  p.setPen(strokePen(kLine, 3));
  const double knobs[] = {26, 12, 22};
  for (int i = 0; i < 3; ++i) {
    const double y = 9 + i * 11;
    p.drawLine(QPointF(6, y), QPointF(34, y));
    p.setBrush(kAccent);
    p.drawEllipse(QPointF(knobs[i], y), 4, 4);
    p.setBrush(Qt::NoBrush);
  }
}

void pencil(QPainter& p) {
  p.setPen(strokePen(QColor(240, 170, 40), 2.5));
  QPainterPath path;
  path.moveTo(8, 24);
  path.lineTo(21, 7);
  path.lineTo(25, 10);
  path.lineTo(12, 27);
  path.lineTo(7, 28);
  path.closeSubpath();
  p.drawPath(path);
}

void disk(QPainter& p) {  // floppy disk
  p.setPen(strokePen(kAccent, 2.5));
  QPainterPath path;
  path.moveTo(6, 6);
  path.lineTo(22, 6);
  path.lineTo(26, 10);
  path.lineTo(26, 26);
  path.lineTo(6, 26);
  path.closeSubpath();
  p.drawPath(path);
  p.drawRect(QRectF(10, 6, 10, 6));
  p.drawRect(QRectF(10, 17, 12, 9));
}

void home(QPainter& p) {  // a house: roof, walls, door (the account pages' way back to the work page)
  p.setPen(strokePen(kLine, 2.5));
  QPainterPath roof;
  roof.moveTo(4, 15);
  roof.lineTo(16, 5);
  roof.lineTo(28, 15);
  p.drawPath(roof);
  QPainterPath walls;
  walls.moveTo(8, 13);
  walls.lineTo(8, 27);
  walls.lineTo(24, 27);
  walls.lineTo(24, 13);
  p.drawPath(walls);
  p.setBrush(kAccent);
  p.setPen(Qt::NoPen);
  p.drawRoundedRect(QRectF(13.5, 18, 5, 9), 1, 1);
}

void back(QPainter& p) {  // an arrow pointing left
  p.setPen(strokePen(kLine, 3));
  p.drawLine(QPointF(7, 16), QPointF(26, 16));
  QPainterPath head;
  head.moveTo(14, 8);
  head.lineTo(6, 16);
  head.lineTo(14, 24);
  p.drawPath(head);
}

void placeholder(QPainter& p) {  // an empty frame: mountains and sun, dashed border
  QPen dashed(QColor(110, 110, 110), 4, Qt::DashLine, Qt::RoundCap, Qt::RoundJoin);
  p.setPen(dashed);
  p.drawRoundedRect(QRectF(20, 20, 560, 410), 24, 24);
  p.setPen(strokePen(QColor(130, 130, 130), 6));
  QPainterPath hills;
  hills.moveTo(190, 290);
  hills.lineTo(260, 200);
  hills.lineTo(310, 260);
  hills.lineTo(350, 220);
  hills.lineTo(410, 290);
  hills.closeSubpath();
  p.drawPath(hills);
  p.drawEllipse(QPointF(360, 160), 18, 18);
  p.drawRoundedRect(QRectF(170, 120, 260, 190), 14, 14);
}

}  // namespace

int main(int argc, char** argv) {
  // Drawing needs no screen: the build runs this without a display.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <output folder>\n", argv[0]);
    return 2;
  }
  const QDir out(QString::fromLocal8Bit(argv[1]));
  if (!out.mkpath(QStringLiteral("."))) {
    std::fprintf(stderr, "cannot create %s\n", argv[1]);
    return 1;
  }
  bool ok =
      writeIco(out.filePath("halvo.ico"), {16, 32, 48, 64}) && writePng(out.filePath("logo.png"), drawLogo(467, 463));
  for (const auto& [name, shapes] : kButtonGlyphs) ok = ok && writePng(out.filePath(name), drawGlyph(48, shapes));
  for (const auto& [name, shapes] : kFieldGlyphs) ok = ok && writePng(out.filePath(name), drawGlyph(28, shapes));
  ok = ok && writePng(out.filePath("title.png"), drawTitle(177, 161)) &&
       writePng(out.filePath("login_bk.png"), drawLoginBackground(1226, 1080));
  const QSize bar(40, 40), button(32, 32);
  ok = ok && paint(out.filePath("set_face.png"), bar, face) && paint(out.filePath("set_color.png"), bar, colour) &&
       paint(out.filePath("set_body.png"), bar, body) && paint(out.filePath("set_param.png"), bar, sliders) &&
       paint(out.filePath("get.png"), button, pencil) && paint(out.filePath("save.png"), button, disk) &&
       paint(out.filePath("miain_page.png"), button, home) && paint(out.filePath("back.png"), button, back) &&
       paint(out.filePath("empety_file.png"), QSize(600, 450), placeholder);
  if (!ok) std::fprintf(stderr, "could not write the pictures into %s\n", argv[1]);
  return ok ? 0 : 1;
}
