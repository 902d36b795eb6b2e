// Draws the effect panel's interface pictures (category-bar icons, the preset
// dialog's 修改 and 保存 icons and the empty-view placeholder) and the account
// pages' home and back icons (miain_page.png, back.png) into
// resources/add_rc/. The dialog's 添加 and 删除 icons (add_file.png, del.png)
// are the work page's pictures, drawn by resources/make_pictures.py. The PNGs are
// committed; run this again after changing a drawing:
//   g++ -std=c++20 -fPIC scripts/draw_add_rc_icons.cpp $(pkg-config --cflags --libs Qt6Gui) -o /tmp/draw_icons
//   QT_QPA_PLATFORM=offscreen /tmp/draw_icons resources/add_rc
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <cstdio>
#include <functional>

namespace {
const QColor kLine(235, 235, 235);
const QColor kAccent(53, 141, 255);

QPen strokePen(const QColor& c, double width) { return QPen(c, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin); }

bool draw(const QString& file, QSize size, const std::function<void(QPainter&)>& paint) {
  QImage img(size, QImage::Format_ARGB32_Premultiplied);
  img.fill(Qt::transparent);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  paint(p);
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
  QGuiApplication app(argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <output folder>\n", argv[0]);
    return 2;
  }
  const QDir out(QString::fromLocal8Bit(argv[1]));
  const QSize bar(40, 40), button(32, 32);
  bool ok = draw(out.filePath("set_face.png"), bar, face) && draw(out.filePath("set_color.png"), bar, colour) &&
            draw(out.filePath("set_body.png"), bar, body) && draw(out.filePath("set_param.png"), bar, sliders) &&
            draw(out.filePath("get.png"), button, pencil) && draw(out.filePath("save.png"), button, disk) &&
            draw(out.filePath("miain_page.png"), button, home) && draw(out.filePath("back.png"), button, back) &&
            draw(out.filePath("empety_file.png"), QSize(600, 450), placeholder);
  return ok ? 0 : 1;
}
