// Frameless window base and its title bar, and the image test dialog.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QImageWriter>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "CImageTestDialog.h"
#include "MyTitleBar.h"
#include "baseWidget.h"

namespace {

// Writes a JPEG whose Exif block carries the given orientation tag (6: the
// picture is to be turned a quarter clockwise).
void writeWithOrientation(const QImage& image, quint16 orientation, const QString& path) {
  // The ASSERT checks in here return from this helper only, so a failed write leaves the calling
  // test running with no usable file at the path.
  QByteArray jpeg;
  QBuffer buffer(&jpeg);
  buffer.open(QIODevice::WriteOnly);
  ASSERT_TRUE(image.save(&buffer, "JPEG"));
  // The length is passed because the literal contains zero bytes, at which a plain C string would
  // end. The bytes are in big-endian order, hence the high byte of the orientation goes first.
  QByteArray exif("Exif\0\0MM\0\x2a\0\0\0\x08\0\x01\x01\x12\0\x03\0\0\0\x01", 24);
  exif += char(orientation >> 8);
  exif += char(orientation & 0xff);
  exif += QByteArray(6, '\0');  // value padding, then no next directory
  // A segment's length field counts its own two bytes but not the marker. Here the block has 24 +
  // 2 + 6 = 32 bytes, so the field holds 34, written as 0 and 34.
  QByteArray segment("\xff\xe1", 2);
  segment += char((exif.size() + 2) >> 8);
  segment += char((exif.size() + 2) & 0xff);
  segment += exif;
  // Offset 2 is just behind the two-byte start marker, which has to stay first in a JPEG.
  jpeg.insert(2, segment);
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(jpeg);
}

// Looks the button up by object name. An unknown name gives null, which the callers dereference
// unchecked.
QPushButton* button(QWidget* bar, const char* name) { return bar->findChild<QPushButton*>(QString::fromLatin1(name)); }

TEST(TitleBar, ButtonTypesOnlyHide) {
  MyTitleBar bar;
  // Children of a hidden widget report themselves as not visible, so without this the visibility
  // checks would fail.
  bar.show();
  for (const char* n : {"ButtonMin", "ButtonRestore", "ButtonMax", "ButtonClose"})
    EXPECT_TRUE(button(&bar, n)->isVisible()) << n;
  // The types are set one after another on the same bar, each step hiding more than the one
  // before.
  bar.setButtonType(MIN_MAX_BUTTON);
  EXPECT_FALSE(button(&bar, "ButtonRestore")->isVisible());
  bar.setButtonType(MIN_BUTTON);
  EXPECT_FALSE(button(&bar, "ButtonRestore")->isVisible());
  EXPECT_FALSE(button(&bar, "ButtonMax")->isVisible());
  EXPECT_TRUE(button(&bar, "ButtonMin")->isVisible());
  bar.setButtonType(ONLY_CLOSE_BUTTON);
  EXPECT_FALSE(button(&bar, "ButtonMin")->isVisible());
  EXPECT_TRUE(button(&bar, "ButtonClose")->isVisible());
}

TEST(TitleBar, DoubleClickMaximisesOnlyWithTypeOne) {
  for (ButtonType type : {MIN_BUTTON, ONLY_CLOSE_BUTTON}) {
    MyTitleBar bar;
    bar.setButtonType(type);
    QSignalSpy max(&bar, &MyTitleBar::signalButtonMaxClicked);
    QTest::mouseDClick(&bar, Qt::LeftButton);
    EXPECT_EQ(max.count(), 0);
  }
  MyTitleBar bar;
  bar.setButtonType(MIN_MAX_BUTTON);
  bar.show();
  QSignalSpy max(&bar, &MyTitleBar::signalButtonMaxClicked);
  QSignalSpy restore(&bar, &MyTitleBar::signalButtonRestoreClicked);
  // Only the spies listen here, so the bar swaps its buttons itself: the first double click
  // reports maximise, the second restore.
  QTest::mouseDClick(&bar, Qt::LeftButton);
  EXPECT_EQ(max.count(), 1);
  EXPECT_FALSE(button(&bar, "ButtonMax")->isVisible());
  QTest::mouseDClick(&bar, Qt::LeftButton);
  EXPECT_EQ(restore.count(), 1);
  EXPECT_TRUE(button(&bar, "ButtonMax")->isVisible());
}

TEST(TitleBar, DragMovesTheWindowUnlessMaximised) {
  QWidget window;
  window.resize(400, 300);
  window.move(100, 100);
  // The window is the parent and deletes the bar.
  auto* bar = new MyTitleBar(&window);
  bar->setButtonType(MIN_MAX_BUTTON);
  window.show();
  const QPoint start = window.pos();
  QTest::mousePress(bar, Qt::LeftButton, {}, QPoint(50, 10));
  // Built by hand so that the left button counts as held during the move. From the press at (50,
  // 10) to (70, 25) the window should travel (20, 15).
  QMouseEvent move(QEvent::MouseMove, QPointF(70, 25), bar->mapToGlobal(QPointF(70, 25)), Qt::NoButton, Qt::LeftButton,
                   Qt::NoModifier);
  QCoreApplication::sendEvent(bar, &move);
  QTest::mouseRelease(bar, Qt::LeftButton, {}, QPoint(70, 25));
  EXPECT_EQ(window.pos() - start, QPoint(20, 15));

  button(bar, "ButtonMax")->click();  // maximise button hidden now
  // Taken after the click, so only a move caused by the drag can fail the check.
  const QPoint before = window.pos();
  QTest::mousePress(bar, Qt::LeftButton, {}, QPoint(50, 10));
  QCoreApplication::sendEvent(bar, &move);
  QTest::mouseRelease(bar, Qt::LeftButton, {}, QPoint(70, 25));
  EXPECT_EQ(window.pos(), before);
}

TEST(TitleBar, RollingTitleCyclesThroughItsTails) {
  MyTitleBar bar;
  bar.setTitleContent(QStringLiteral("abc"));
  auto* label = bar.findChild<QLabel*>(QStringLiteral("TitleContent"));
  QStringList seen;
  for (int i = 0; i < 5; ++i) {
    // Invoked by name, so a renamed slot would fail only at run time, with the label left
    // unchanged.
    QMetaObject::invokeMethod(&bar, "onRollTitle");
    seen << label->text();
  }
  // The shared counter may start anywhere within the title; the frames
  // always follow each other as tails, the empty one closing a cycle.
  const QStringList cycle{"abc", "bc", "c", ""};
  const int at = cycle.indexOf(seen[0]);
  ASSERT_GE(at, 0);
  // Five frames cover the cycle of four and its wrap. Starting at "c", at is 2 and the expected
  // indices run 2, 3, 0, 1, 2.
  for (int i = 0; i < 5; ++i) EXPECT_EQ(seen[i], cycle[(at + i) % 4]) << i;
}

TEST(BaseWidget, MaximiseThenRestoreReturnsToTheSameGeometry) {
  baseWidget w;
  w.setGeometry(120, 80, 500, 300);
  w.show();
  const QRect before = w.geometry();
  auto* bar = w.titleBar();
  button(bar, "ButtonMax")->click();
  EXPECT_NE(w.geometry(), before);
  button(bar, "ButtonRestore")->click();
  EXPECT_EQ(w.geometry().size(), before.size());
  // pos() includes a window frame and geometry() does not; the two agree because this window has
  // none.
  EXPECT_EQ(w.pos(), before.topLeft());
}

TEST(BaseWidget, MissingStyleSheetFileKeepsTheLook) {
  baseWidget w;
  const QString sheet = w.styleSheet();
  w.loadStyleSheet(QStringLiteral("NoSuchSheet"));
  EXPECT_EQ(w.styleSheet(), sheet);
}

TEST(ImageTestDialog, ScalesToFitAndAppliesOrientation) {
  QTemporaryDir dir;
  // 4000 x 3000 picture: shown at 1440 x 1080.
  const QString big = dir.filePath("big.png");
  ASSERT_TRUE(QImage(4000, 3000, QImage::Format_RGB32).save(big));
  // The second argument selects how the picture is shown: 3 is read back through paintedPixmap(),
  // 1 through a label. Both scale by 0.36, as 3000 becomes 1080 and 4000 becomes 1440.
  CImageTestDialog painted(big, 3);
  EXPECT_EQ(painted.paintedPixmap().size(), QSize(1440, 1080));
  CImageTestDialog labelled(big, 1);
  auto* label = labelled.findChild<QLabel*>(QStringLiteral("ImageLabel"));
  ASSERT_NE(label, nullptr);
  EXPECT_EQ(label->pixmap().size(), QSize(1440, 1080));

  // A JPEG whose metadata asks for a quarter turn: upright only in 2 and 3.
  QImage wide(400, 200, QImage::Format_RGB32);
  wide.fill(Qt::red);
  const QString rotated = dir.filePath("rotated.jpg");
  writeWithOrientation(wide, 6, rotated);
  CImageTestDialog plain(rotated, 1), oriented(rotated, 2), orientedPainted(rotated, 3);
  const QSize plainSize = plain.findChild<QLabel*>(QStringLiteral("ImageLabel"))->pixmap().size();
  const QSize orientedSize = oriented.findChild<QLabel*>(QStringLiteral("ImageLabel"))->pixmap().size();
  // Mode 1 ignores the tag and stays wide, while mode 2 swaps the sides. Only the proportions are
  // compared, not exact sizes.
  EXPECT_GT(plainSize.width(), plainSize.height());
  EXPECT_LT(orientedSize.width(), orientedSize.height());
  EXPECT_EQ(orientedPainted.paintedPixmap().size(), orientedSize);

  CImageTestDialog unreadable(dir.filePath("missing.png"), 3);
  EXPECT_TRUE(unreadable.paintedPixmap().isNull());
  // With an unknown mode even a readable picture yields neither a label nor a painted pixmap.
  CImageTestDialog other(big, 7);
  EXPECT_EQ(other.findChild<QLabel*>(), nullptr);
  EXPECT_TRUE(other.paintedPixmap().isNull());
}

}  // namespace
