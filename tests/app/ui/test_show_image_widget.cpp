// The photo view item inside a real view: fitting, wheel zoom about the
// cursor, right-click reset, drag pan, drops by suffix, the face outline.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QMimeData>
#include <QPainter>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <QWheelEvent>

#include "ShowImageWidget.h"

namespace {
// The effect panel's arrangement: a 1000 x 800 scene centred on the item.
struct PhotoView {
  // The view is declared after the scene, so it is destroyed first and never outlives the scene it
  // shows.
  QGraphicsScene scene;
  QGraphicsView view;
  ShowImageWidget* item = new ShowImageWidget;
  QStringList folders, files;

  PhotoView() {
    view.setAcceptDrops(true);
    // The scene rectangle is as large as the frameless view without scroll bars, so one scene unit
    // is one pixel and scene point (0, 0) appears at viewport point (500, 400).
    view.setSceneRect(-500, -400, 1000, 800);
    view.setFrameShape(QFrame::NoFrame);
    view.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view.setFixedSize(1000, 800);
    item->setQGraphicsViewWH(1000, 800);
    // The scene owns the item from here on and deletes it, so PhotoView needs no destructor of its
    // own.
    scene.addItem(item);
    view.setScene(&scene);
    item->setDropHandlers([this](const QString& d) { folders << d; }, [this](const QString& f) { files << f; });
    view.show();
  }
  // The item's position in viewport coordinates, read afresh on each call because dragging moves
  // the item.
  QPoint centre() const { return view.mapFromScene(item->pos()); }
  // Sends one wheel event to the viewport, as a real mouse would; the view passes it on to the
  // item under the cursor. A delta of 120 is one notch.
  void wheel(int delta) {
    const QPointF at = centre();
    QWheelEvent e(at, view.viewport()->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                  Qt::NoScrollPhase, false);
    QApplication::sendEvent(view.viewport(), &e);
  }
  void drop(const QList<QUrl>& urls) {
    QMimeData data;
    data.setUrls(urls);
    const QPoint at = centre();
    // The order matters: the scene hands a drop to the item that accepted the preceding drag move,
    // so a drop event alone would reach nobody.
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view.viewport(), &enter);
    QDragMoveEvent move(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view.viewport(), &move);
    QDropEvent dropEvent(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view.viewport(), &dropEvent);
  }
};

QImage filled(int w, int h) {
  QImage img(w, h, QImage::Format_RGB32);
  img.fill(QColor(20, 120, 60));
  return img;
}
}  // namespace

TEST(ShowImageWidget, FitsAndZoomsByTenthsAboutTheCursor) {
  PhotoView v;
  v.item->setImage(filled(2000, 1000), true);
  // The tighter side decides the fit: 1000 / 2000 = 0.5 against 800 / 1000 = 0.8.
  EXPECT_DOUBLE_EQ(v.item->getScaleValue(), 0.5);
  EXPECT_EQ(v.item->pos(), QPointF(0, 0));

  // Each notch up multiplies the current scale by 1.1, starting from 0.5. The tolerance absorbs
  // the rounding of repeated products.
  for (double expected : {0.55, 0.605, 0.6655}) {
    v.wheel(120);
    EXPECT_NEAR(v.item->getScaleValue(), expected, 1e-12);
    EXPECT_NEAR(v.item->scale(), expected, 1e-12);
  }
  // A notch down multiplies by 0.9 instead of dividing by 1.1, so one up and one down do not
  // cancel out.
  v.wheel(-120);
  EXPECT_NEAR(v.item->getScaleValue(), 0.6655 * 0.9, 1e-12);
  // From 0.59895 the first notch gives about 0.539 and the second about 0.485, which is below the
  // fit of 0.5 and restores it. The third must not go any lower.
  v.wheel(-120);
  v.wheel(-120);
  v.wheel(-120);  // at or below the fit scale: snaps back
  EXPECT_DOUBLE_EQ(v.item->getScaleValue(), 0.5);
  EXPECT_EQ(v.item->pos(), QPointF(0, 0));
}

TEST(ShowImageWidget, ZoomStopsAtFifty) {
  PhotoView v;
  v.item->setImage(filled(2000, 1000), true);
  while (v.item->getScaleValue() < 50) v.wheel(120);
  // Read back instead of assumed to be 50, because steps of a tenth from 0.5 do not land on 50
  // exactly.
  const double top = v.item->getScaleValue();
  v.wheel(120);
  EXPECT_DOUBLE_EQ(v.item->getScaleValue(), top);
  // The stop works upwards only; zooming out from the top must still work.
  v.wheel(-120);
  EXPECT_DOUBLE_EQ(v.item->getScaleValue(), top * 0.9);
}

TEST(ShowImageWidget, RightClickRestoresTheFitAfterADrag) {
  PhotoView v;
  v.item->setImage(filled(2000, 1000), true);
  const QPoint start = v.centre();
  QTest::mousePress(v.view.viewport(), Qt::LeftButton, {}, start);
  QTest::mouseMove(v.view.viewport(), start + QPoint(40, 20));
  QTest::mouseRelease(v.view.viewport(), Qt::LeftButton, {}, start + QPoint(40, 20));
  EXPECT_NE(v.item->pos(), QPointF(0, 0));

  // Zooming after the drag leaves both scale and position changed, so the right click has to
  // restore the two together.
  v.wheel(120);
  QTest::mouseClick(v.view.viewport(), Qt::RightButton, {}, v.centre());
  EXPECT_DOUBLE_EQ(v.item->getScaleValue(), 0.5);
  EXPECT_EQ(v.item->pos(), QPointF(0, 0));
}

TEST(ShowImageWidget, DropsAreTakenBySuffixAndFoldersGoToTheFolderLoader) {
  PhotoView v;
  v.item->setImage(filled(200, 100), true);
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  // Apart from the folder itself, none of these paths exists on disk, so the suffix alone decides.
  // One mixed drop is split between the two handlers, and the files keep their order.
  QList<QUrl> urls;
  for (const char* name : {"photo.JpG", "a.jpeg", "b.gif", "c.NEF", "d.png", "e.txt"}) {
    urls << QUrl::fromLocalFile(dir.filePath(name));
  }
  urls << QUrl::fromLocalFile(dir.path());
  v.drop(urls);
  EXPECT_EQ(v.files, QStringList({dir.filePath("photo.JpG"), dir.filePath("c.NEF"), dir.filePath("d.png")}));
  EXPECT_EQ(v.folders, QStringList({dir.path()}));
}

TEST(ShowImageWidget, InteractionOffIgnoresWheelClicksAndDrops) {
  PhotoView v;
  v.item->setImage(filled(2000, 1000), true);
  v.item->setEnable(false);
  v.wheel(120);
  EXPECT_DOUBLE_EQ(v.item->getScaleValue(), 0.5);
  QTemporaryDir dir;
  // This suffix is taken while interaction is on, so an empty list can only come from switching it
  // off.
  v.drop({QUrl::fromLocalFile(dir.filePath("x.jpg"))});
  EXPECT_TRUE(v.files.isEmpty());
}

TEST(ShowImageWidget, BoundsAndPictureSizeKeptWithoutReset) {
  PhotoView v;
  v.item->setImage(QPixmap::fromImage(filled(101, 51)), true);
  // The bounds are in unscaled picture pixels around the centre. Halves are rounded down, 101 / 2
  // = 50 and 51 / 2 = 25, so an odd size has its extra pixel on the right and bottom.
  EXPECT_EQ(v.item->boundingRect(), QRectF(-50, -25, 101, 51));
  // A larger picture without reset takes the size of the one before.
  v.item->setImage(QPixmap::fromImage(filled(202, 102)), false);
  EXPECT_EQ(v.item->pixmap().size(), QSize(101, 51));
}

TEST(ShowImageWidget, OutlinesTheSelectedRegionInRed) {
  ShowImageWidget item;
  item.setImage(filled(400, 400), true);
  // Moving the origin to (200, 200) cancels the item's centring, so output pixels match picture
  // pixels. The output image is not filled beforehand; the 400 x 400 picture has to cover it.
  const auto render = [&] {
    QImage out(400, 400, QImage::Format_RGB32);
    QPainter p(&out);
    p.translate(200, 200);
    item.paint(&p, nullptr, nullptr);
    return out;
  };
  // The rectangle is in picture pixels from the top left corner. (100, 150) lies on its left edge,
  // and (200, 200) inside must keep the picture's colour, since the region is outlined and not
  // filled.
  item.drawFaceRect(QRect(100, 50, 200, 300));
  QImage out = render();
  EXPECT_EQ(out.pixelColor(100, 150), QColor(255, 0, 0));
  EXPECT_EQ(out.pixelColor(200, 200), QColor(20, 120, 60));
  // A null rectangle removes the outline again.
  item.drawFaceRect(QRect());
  out = render();
  EXPECT_EQ(out.pixelColor(100, 150), QColor(20, 120, 60));
}
