// The main window: its toolbar, pages, shutdown step and the picture list
// with the real orchestrator and engine.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QImage>
#include <QImageReader>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QResource>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTimer>

#include "BeautyAlgorthm.h"
#include "BeautyFaceWidget.h"
#include "PicPro.h"
#include "PicProParam.h"
#include "Setting.h"
#include "mainWidget.h"
#include "small_dng.h"
#include "test_util.h"

namespace {

QPushButton* toolbarButton(mainWidget& w, const QString& text) {
  for (QPushButton* b : w.findChildren<QPushButton*>())
    if (b->text() == text) return b;
  return nullptr;
}

// Answers the next modal dialog (file dialog or question box) once it shows.
void answerNextModal(bool accept) {
  QTimer::singleShot(0, [accept] {
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal) return answerNextModal(accept);
    if (auto* box = qobject_cast<QMessageBox*>(modal)) {
      box->button(accept ? QMessageBox::Yes : QMessageBox::No)->click();
    } else if (auto* dialog = qobject_cast<QDialog*>(modal)) {
      accept ? dialog->accept() : dialog->reject();
    }
  });
}

QString writePicture(const QString& path, int w, int h) {
  QImage img(w, h, QImage::Format_RGB32);
  img.fill(QColor(180, 120, 100));
  EXPECT_TRUE(img.save(path));
  return path;
}

class MainWidgetTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    PicPro::instance()->start(nullptr);
  }
  void TearDown() override { PicPro::instance()->clearPicPro(); }
  QTemporaryDir m_dir;
};

TEST_F(MainWidgetTest, OpensOnTheLoginPageWithFivePages) {
  mainWidget w;
  EXPECT_EQ(w.stack()->count(), 5);
  EXPECT_EQ(w.stack()->currentIndex(), 0);
  EXPECT_EQ(w.buttonGroups().size(), mainWidget::kRegionGroupSlots);
  EXPECT_EQ(w.windowTitle(), QStringLiteral("Brevant"));
}

TEST_F(MainWidgetTest, ToggleShowsSourceThenPreviewAgain) {
  mainWidget w;
  QPushButton* toggle = toolbarButton(w, QStringLiteral("原图"));
  ASSERT_NE(toggle, nullptr);
  toggle->click();
  EXPECT_EQ(toggle->text(), QStringLiteral("美图"));
  toggle->click();
  EXPECT_EQ(toggle->text(), QStringLiteral("原图"));
}

TEST_F(MainWidgetTest, PersonalInfoByLoginType) {
  struct Case {
    int loginType;
    int page;
  } cases[] = {{0, 3}, {1, 2}, {2, 4}, {7, 1}, {-1, 1}};
  for (const Case& c : cases) {
    mainWidget w;
    w.m_loginType = c.loginType;
    w.stack()->setCurrentIndex(1);
    toolbarButton(w, QStringLiteral("个人信息"))->click();
    EXPECT_EQ(w.stack()->currentIndex(), c.page) << c.loginType;
  }
}

TEST_F(MainWidgetTest, ExitReturnsToLoginKeepingThePhotos) {
  mainWidget w;
  w.stack()->setCurrentIndex(1);
  w.addFile(writePicture(m_dir.filePath("a.png"), 100, 100), "a");
  QPushButton* exit = nullptr;
  for (QPushButton* b : w.findChildren<QPushButton*>())
    if (b->text().isEmpty() && b->size() == QSize(28, 28)) exit = b;
  ASSERT_NE(exit, nullptr);
  exit->click();
  EXPECT_EQ(w.stack()->currentIndex(), 0);
  EXPECT_EQ(w.pictureList()->count(), 1);
}

TEST_F(MainWidgetTest, CancelledSaveDialogSavesNothing) {
  mainWidget w;
  const QString src = writePicture(m_dir.filePath("s.png"), 100, 100);
  w.loadFile(src);
  const QStringList before = QDir(QDir::currentPath()).entryList(QDir::Files);
  answerNextModal(false);
  toolbarButton(w, QStringLiteral("保存图片"))->click();
  EXPECT_EQ(QDir(QDir::currentPath()).entryList(QDir::Files), before);
}

TEST_F(MainWidgetTest, WorkCopiesAndThumbnails) {
  mainWidget w;
  struct Case {
    QSize picture;
    QSize workCopy;  // invalid: the file itself
  } cases[] = {{{4000, 3000}, {2800, 2100}}, {{1000, 800}, {2000, 1600}}, {{20, 100}, QSize()}};
  for (const Case& c : cases) {
    const QString path = writePicture(m_dir.filePath(QStringLiteral("p%1.jpg").arg(c.picture.width())),
                                      c.picture.width(), c.picture.height());
    w.addFile(path, "p");
    ASSERT_TRUE(PicPro::instance()->isLoad(path));
    const QString copy = PicPro::instance()->getPicProParamBySrcFile(path)->getSrcScaleFile();
    if (!c.workCopy.isValid()) {
      EXPECT_EQ(copy, path);
    } else {
      EXPECT_NE(copy, path);
      EXPECT_EQ(QImageReader(copy).size(), c.workCopy);
    }
  }
  w.addFile(writePicture(m_dir.filePath("wide.png"), 1000, 500), "wide");
  QListWidgetItem* last = w.pictureList()->item(w.pictureList()->count() - 1);
  EXPECT_EQ(last->sizeHint(), QSize(130, 65));
  EXPECT_EQ(last->data(Qt::UserRole).toString(), m_dir.filePath("wide.png"));
  // Unreadable and missing files add nothing.
  QFile junk(m_dir.filePath("junk.jpg"));
  ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
  junk.write("not a picture");
  junk.close();
  const int count = w.pictureList()->count();
  w.addFile(junk.fileName(), "junk");
  w.addFile(m_dir.filePath("missing.jpg"), "missing");
  EXPECT_EQ(w.pictureList()->count(), count);
}

TEST_F(MainWidgetTest, PipesAndDevicesAddNothingAndNeverBlock) {
  mainWidget w;
  QDir(m_dir.path()).mkdir("f");
  writePicture(m_dir.filePath("f/1.jpg"), 60, 60);
  const zorv::test::SilentFifo jpg(QFile::encodeName(m_dir.filePath("f/pipe.jpg")).toStdString());
  const zorv::test::SilentFifo raw(QFile::encodeName(m_dir.filePath("f/pipe.CR2")).toStdString());
  ASSERT_TRUE(jpg.ok() && raw.ok());
  const zorv::test::HangGuard guard(120);
  w.loadFile(m_dir.filePath("f/pipe.jpg"));
  w.loadFile(m_dir.filePath("f/pipe.CR2"));
  w.addFile(QStringLiteral("/dev/zero"), "zero");
  EXPECT_EQ(w.pictureList()->count(), 0);
  // A folder lists its regular files only.
  w.loadFolder(m_dir.filePath("f"));
  EXPECT_EQ(w.pictureList()->count(), 1);
}

TEST_F(MainWidgetTest, FolderTwiceListsItsPhotosTwiceAndFileOnce) {
  mainWidget w;
  QDir(m_dir.path()).mkdir("f");
  writePicture(m_dir.filePath("f/1.jpg"), 60, 60);
  writePicture(m_dir.filePath("f/2.png"), 60, 60);
  w.loadFolder(m_dir.filePath("f"));
  w.loadFolder(m_dir.filePath("f"));
  EXPECT_EQ(w.pictureList()->count(), 4);
  EXPECT_EQ(PicPro::instance()->getPicProParam()->size(), 2u);
  const QString single = writePicture(m_dir.filePath("single.png"), 60, 60);
  w.loadFile(single);
  w.loadFile(single);
  EXPECT_EQ(w.pictureList()->count(), 5);
  EXPECT_EQ(w.pictureList()->currentRow(), 4);
}

TEST_F(MainWidgetTest, DeletingRowsMovesTheSelection) {
  mainWidget w;
  for (int i = 0; i < 3; ++i) w.loadFile(writePicture(m_dir.filePath(QStringLiteral("d%1.png").arg(i)), 60, 60));
  ASSERT_EQ(w.pictureList()->count(), 3);
  w.pictureList()->setCurrentRow(0);
  answerNextModal(true);
  w.onDelFile();
  EXPECT_EQ(w.pictureList()->count(), 2);
  EXPECT_EQ(w.pictureList()->currentRow(), 0);
  w.pictureList()->setCurrentRow(1);
  answerNextModal(false);  // "No" keeps the photo
  w.onDelFile();
  EXPECT_EQ(w.pictureList()->count(), 2);
  answerNextModal(true);
  w.onDelFile();
  EXPECT_EQ(w.pictureList()->currentRow(), 0);
  answerNextModal(true);
  w.onDelFile();
  EXPECT_EQ(w.pictureList()->count(), 0);
  EXPECT_TRUE(PicPro::instance()->getPicProParam()->empty());
  answerNextModal(true);
  w.onDelFile();  // nothing left to delete
}

TEST_F(MainWidgetTest, RawFilesConvertAndDamagedOnesAddNothing) {
  mainWidget w;
  const QString dng = m_dir.filePath("shot.DNG");
  QFile f(dng);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(halvo::test::smallDng(64, 48));
  f.close();
  w.loadFile(dng);
  ASSERT_EQ(w.pictureList()->count(), 1);
  const QString converted = w.pictureList()->item(0)->data(Qt::UserRole).toString();
  EXPECT_TRUE(converted.endsWith(".jpg"));
  EXPECT_FALSE(QImage(converted).isNull());
  EXPECT_EQ(PicPro::instance()->getPicProParamBySrcFile(converted)->m_name, QStringLiteral("shot"));

  const QString broken = m_dir.filePath("broken.NEF");
  QFile b(broken);
  ASSERT_TRUE(b.open(QIODevice::WriteOnly));
  b.write(QByteArray(4096, '\x11'));
  b.close();
  w.loadFile(broken);
  EXPECT_EQ(w.pictureList()->count(), 1);
}

TEST_F(MainWidgetTest, ClosingReleasesTheEngineOnce) {
  ASSERT_TRUE(BeautyAlgorthm::instance()->loadBeautyFaceAlgorithm());
  {
    mainWidget w;
    w.show();
    w.close();  // releases the engine
    EXPECT_EQ(BeautyAlgorthm::instance()->handle(), nullptr);
  }  // the destructor's second shutdown step finds nothing to release
  EXPECT_EQ(BeautyAlgorthm::instance()->handle(), nullptr);
}

}  // namespace

namespace {

// Renders the work page with the test portrait loaded, in the program's dark
// style, into the program folder for review (no pixel comparison).
TEST_F(MainWidgetTest, WorkPageScreenshot) {
  QResource::registerResource(QStringLiteral("QDarkStyleSheet/qdarkstyle/dark/darkstyle.rcc"));
  QFile sheet(QStringLiteral("QDarkStyleSheet/qdarkstyle/dark/darkstyle.qss"));
  const QString oldSheet = qApp->styleSheet();
  if (sheet.open(QIODevice::ReadOnly | QIODevice::Text)) qApp->setStyleSheet(QString::fromUtf8(sheet.readAll()));
  {
    mainWidget w;
    // Not shown: the offscreen screen is smaller than the window.
    w.setAttribute(Qt::WA_DontShowOnScreen);
    w.show();
    w.resize(1600, 1000);
    w.stack()->setCurrentIndex(1);
    w.loadFile(QStringLiteral(ZORV_TEST_DATA "/astronaut.png"));
    QApplication::processEvents();
    const QImage shot = w.grab().toImage();
    EXPECT_TRUE(shot.save(QStringLiteral("work_page.png")));
    EXPECT_EQ(w.pictureList()->count(), 1);
  }
  qApp->setStyleSheet(oldSheet);
}

}  // namespace
