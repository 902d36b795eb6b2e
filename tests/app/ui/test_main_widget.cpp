// The main window: its toolbar, pages, shutdown step and the picture list
// with the real orchestrator and engine.
#include <gtest/gtest.h>

#include <QApplication>
#include <QBuffer>
#include <QDropEvent>
#include <QLabel>
#include <QMimeData>
#include <QSemaphore>
#include <QUrl>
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

#include <atomic>

#include "BeautyAlgorthm.h"
#include "BeautyFaceWidget.h"
#include "PicPro.h"
#include "PicProParam.h"
#include "Setting.h"
#include "LoopbackHttpServer.h"
#include "MessageTips.h"
#include "toast_texts.h"
#include "ProgressWidget.h"
#include "Utils.h"
#include "bad_pictures.h"
#include "dialog_answers.h"
#include "log_capture.h"
#include "mainWidget.h"
#include "small_dng.h"
#include "test_util.h"

namespace bad_pictures = halvo::test::bad_pictures;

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
  static void SetUpTestSuite() { PicPro::instance()->start(nullptr); }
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

// A photo already in the list is not added again: a folder added twice
// lists its photos once (camera RAW files included), and a later pass adds
// only what is new.
TEST_F(MainWidgetTest, AFolderAddedAgainAddsOnlyItsNewPhotos) {
  mainWidget w;
  QDir(m_dir.path()).mkdir("f");
  writePicture(m_dir.filePath("f/1.jpg"), 60, 60);
  writePicture(m_dir.filePath("f/2.png"), 60, 60);
  QFile raw(m_dir.filePath("f/shot.DNG"));
  ASSERT_TRUE(raw.open(QIODevice::WriteOnly));
  raw.write(halvo::test::smallDng(64, 48));
  raw.close();
  w.loadFolder(m_dir.filePath("f"));
  ASSERT_EQ(w.pictureList()->count(), 3);
  w.loadFolder(m_dir.filePath("f"));
  EXPECT_EQ(w.pictureList()->count(), 3);
  EXPECT_EQ(PicPro::instance()->getPicProParam()->size(), 3u);
  writePicture(m_dir.filePath("f/3.bmp"), 60, 60);
  w.loadFolder(m_dir.filePath("f"));
  EXPECT_EQ(w.pictureList()->count(), 4);
  w.loadFile(m_dir.filePath("f/1.jpg"));
  w.loadFile(m_dir.filePath("f/shot.DNG"));
  EXPECT_EQ(w.pictureList()->count(), 4);
  const QString single = writePicture(m_dir.filePath("single.png"), 60, 60);
  w.loadFile(single);
  w.loadFile(single);
  EXPECT_EQ(w.pictureList()->count(), 5);
  EXPECT_EQ(w.pictureList()->currentRow(), 4);
  EXPECT_TRUE(takeToasts(&w).isEmpty());  // a photo already there is no failure
}

// Files of a folder or a pick that cannot be opened add nothing; one toast
// says how many, and the log names each with the reason.
TEST_F(MainWidgetTest, FilesThatCannotBeOpenedAreCountedInOneToastAndNamedInTheLog) {
  struct Window : mainWidget {
    using mainWidget::dropEvent;
  } w;
  QDir(m_dir.path()).mkdir("bad");
  const QString bad = m_dir.filePath("bad");
  ASSERT_TRUE(bad_pictures::write(bad + "/good.jpg", bad_pictures::goodJpeg()));
  const std::pair<const char*, QByteArray> files[] = {
      {"empty.jpg", QByteArray()},
      {"text.jpg", QByteArray("not a picture")},
      {"huge.png", bad_pictures::pngHeaderOnly(30000, 30000)},
      {"cut.jpg", bad_pictures::truncatedJpeg()},
  };
  for (const auto& [name, bytes] : files) ASSERT_TRUE(bad_pictures::write(bad + "/" + name, bytes));
  {
    LogCapture log;
    w.loadFolder(bad);
    EXPECT_EQ(w.pictureList()->count(), 1);
    EXPECT_EQ(takeToasts(&w), QStringList{QStringLiteral("4 个文件无法打开，详见 application.log")});
    for (const auto& [name, bytes] : files) EXPECT_EQ(log.linesWith({bad + "/" + name}).size(), 1) << name;
  }
  // A pick of the cut-off JPEG alone, and a drop of two damaged files.
  LogCapture log;
  w.loadFile(bad + "/cut.jpg");
  EXPECT_EQ(takeToasts(&w), QStringList{QStringLiteral("1 个文件无法打开，详见 application.log")});
  EXPECT_EQ(log.linesWith({bad + "/cut.jpg", QStringLiteral("图片数据提前结束")}).size(), 1);
  QMimeData data;
  data.setUrls({QUrl::fromLocalFile(bad + "/empty.jpg"), QUrl::fromLocalFile(bad + "/text.jpg")});
  QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  w.dropEvent(&drop);
  EXPECT_EQ(takeToasts(&w), QStringList{QStringLiteral("2 个文件无法打开，详见 application.log")});
  EXPECT_EQ(w.pictureList()->count(), 1);
}

// A preview scale set in the panel applies to the next photo opened.
TEST_F(MainWidgetTest, ThePreviewScaleAppliesToTheNextPhoto) {
  mainWidget w;
  const int before = Setting::instance()->getScale();
  w.beautyFaceWidget()->onCmd(eFaceEffectToolCmd_previewScale, 50);
  const QString path = writePicture(m_dir.filePath("scale.jpg"), 4000, 3000);
  w.addFile(path, "scale");
  const QString copy = PicPro::instance()->getPicProParamBySrcFile(path)->getSrcScaleFile();
  EXPECT_EQ(QImageReader(copy).size(), QSize(2000, 1500));
  Setting::instance()->setScale(before);
}

// Logging out (the work page's exit button, the user page's 退出登录) leaves
// no password in the login form.
TEST_F(MainWidgetTest, LoggingOutEmptiesThePassword) {
  mainWidget w;
  for (const int page : {int(mainWidget::WorkPage), int(mainWidget::UserPage)}) {
    w.m_loginPassword->setText(QStringLiteral("secret"));
    w.stack()->setCurrentIndex(page);
    QPushButton* out = page == mainWidget::UserPage ? toolbarButton(w, QStringLiteral("退出登录")) : nullptr;
    if (!out)
      for (QPushButton* b : w.stack()->widget(page)->findChildren<QPushButton*>())
        if (b->text().isEmpty() && b->size() == QSize(28, 28)) out = b;
    ASSERT_NE(out, nullptr) << page;
    out->click();
    EXPECT_EQ(w.stack()->currentIndex(), int(mainWidget::LoginRegPage));
    EXPECT_TRUE(w.m_loginPassword->text().isEmpty()) << page;
  }
}

// The account pages' way back to the work page (the home button) and the
// administrator's user list's 返回 show their pictures.
TEST_F(MainWidgetTest, AccountPagesShowTheirHomeAndBackPictures) {
  mainWidget w;
  for (const int page : {int(mainWidget::AdminPage), int(mainWidget::DealerPage)}) {
    QPushButton* home = nullptr;
    for (QPushButton* b : w.stack()->widget(page)->findChildren<QPushButton*>())
      if (b->text().isEmpty() && b->size() == QSize(28, 28)) home = b;
    ASSERT_NE(home, nullptr) << page;
    EXPECT_FALSE(home->icon().pixmap(QSize(28, 28)).isNull()) << page;
  }
  QPushButton* back = nullptr;
  for (QPushButton* b : w.stack()->widget(mainWidget::AdminPage)->findChildren<QPushButton*>())
    if (b->text() == QStringLiteral("返回")) back = b;
  ASSERT_NE(back, nullptr);
  EXPECT_FALSE(back->icon().pixmap(QSize(16, 16)).isNull());
}

// The save and open dialogs start in the folder of the photo the user
// opened (a camera RAW file's own folder, not its converted copy's), the
// save dialog proposing A_<name>.jpg there; never in the program's folder.
TEST_F(MainWidgetTest, DialogsStartBesideTheOpenedPhoto) {
  mainWidget w;
  QDir(m_dir.path()).mkdir("raw");
  const QString dng = m_dir.filePath("raw/shot.DNG");
  QFile f(dng);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(halvo::test::smallDng(64, 48));
  f.close();
  DialogStart start;
  inspectNextFileDialog(&start);
  w.loadFile();  // nothing opened yet: the pictures folder
  EXPECT_NE(start.folder, QDir::currentPath());
  EXPECT_EQ(start.folder, QFileInfo(Utils::picturesDir()).absoluteFilePath());

  w.loadFile(dng);
  ASSERT_EQ(w.pictureList()->count(), 1);
  inspectNextFileDialog(&start);
  toolbarButton(w, QStringLiteral("保存图片"))->click();
  EXPECT_EQ(start.folder, m_dir.filePath("raw"));
  EXPECT_EQ(start.file, m_dir.filePath("raw/A_shot.jpg"));
  inspectNextFileDialog(&start);
  w.loadFile();
  EXPECT_EQ(start.folder, m_dir.filePath("raw"));
}

// During a batch the busy dialog stands over the main window without
// blocking it: the window is disabled, and a request to close it is
// honoured once the photo being written is done (the batch goes no
// further, and no file is left half-written).
TEST_F(MainWidgetTest, ACloseDuringABatchEndsItAfterThePhotoBeingWritten) {
  LoopbackHttpServer segmentation, blackwhite;
  segmentation.setScenario(LoopbackHttpServer::Scenario::reply("{\"region\": []}"));
  Setting::instance()->m_localProcessUrl = segmentation.url("/process");
  Setting::instance()->m_basic_blackwhite_url = blackwhite.url("/blackwhite");

  mainWidget w;
  w.show();
  for (int i = 0; i < 5; ++i) {
    const QString path = writePicture(m_dir.filePath(QStringLiteral("b%1.jpg").arg(i)), 64, 64);
    w.addFile(path, QStringLiteral("b%1").arg(i));
    PicProParam* p = PicPro::instance()->getPicProParamBySrcFile(path);
    p->m_isModified = true;
    p->m_blackWhite.kRed = 40;  // a remote step per photo, held below
  }
  // The first photo's black and white is held at the peer while the window
  // is asked to close; then the peer answers.
  struct Seen {
    bool dialogShown = false, overTheWindow = false, windowBlocked = true, windowEnabled = true, stillOpen = false;
  } seen;
  QSemaphore answer;
  const QByteArray picture = [] {
    QByteArray bytes;
    QBuffer buf(&bytes);
    buf.open(QIODevice::WriteOnly);
    QImage img(64, 64, QImage::Format_RGB32);
    img.fill(Qt::gray);
    img.save(&buf, "JPG");
    return bytes;
  }();
  std::atomic<int> asked{0};
  blackwhite.setScenario(LoopbackHttpServer::Scenario::reply("{\"image\": \"" + picture.toBase64() + "\"}")
                             .onEachRequest([&](const halvo::httpcore::Request&) {
                               if (asked++ != 0) return;
                               QMetaObject::invokeMethod(
                                   &w,
                                   [&] {
                                     ProgressWidget* busy = ProgressWidget::instance();
                                     seen.dialogShown = busy->isVisible();
                                     seen.overTheWindow = busy->standsOver() == w.windowHandle();
                                     seen.windowBlocked = QApplication::activeModalWidget() != nullptr;
                                     seen.windowEnabled = w.isEnabled();
                                     w.close();
                                     seen.stillOpen = w.isVisible();
                                     answer.release();
                                   },
                                   Qt::QueuedConnection);
                               answer.tryAcquire(1, 30000);  // only a failing test waits this long
                             }));
  const QString out = m_dir.filePath("out");
  QDir().mkpath(out);
  answerFolderDialog(out);
  toolbarButton(w, QStringLiteral("批量处理"))->click();

  EXPECT_TRUE(seen.dialogShown);
  EXPECT_TRUE(seen.overTheWindow);
  EXPECT_FALSE(seen.windowBlocked);
  EXPECT_FALSE(seen.windowEnabled);
  EXPECT_TRUE(seen.stillOpen);  // not while the photo was being written
  EXPECT_FALSE(w.isVisible());  // closed once it was
  EXPECT_EQ(asked.load(), 1);
  EXPECT_EQ(QDir(out).entryList(QDir::Files), QStringList{"A_b0.jpg"});
  EXPECT_EQ(QImage(out + "/A_b0.jpg").size(), QSize(64, 64));
}

// A batch that could not write some photos says how many, and where the
// list is.
TEST_F(MainWidgetTest, ABatchSaysHowManyPhotosFailed) {
  LoopbackHttpServer segmentation;
  segmentation.setScenario(LoopbackHttpServer::Scenario::reply("{\"region\": []}"));
  Setting::instance()->m_localProcessUrl = segmentation.url("/process");
  mainWidget w;
  w.show();
  for (int i = 0; i < 3; ++i)
    w.addFile(writePicture(m_dir.filePath(QStringLiteral("c%1.jpg").arg(i)), 40, 40), QStringLiteral("c%1").arg(i));
  QFile::remove(m_dir.filePath("c1.jpg"));
  const QString out = m_dir.filePath("failed_out");
  QDir().mkpath(out);
  LogCapture log;
  answerFolderDialog(out);
  toolbarButton(w, QStringLiteral("批量处理"))->click();
  EXPECT_EQ(takeToasts(&w), QStringList{QStringLiteral("1 张照片导出失败，失败列表见 application.log")});
  EXPECT_EQ(log.linesWith({out + "/A_c1.jpg"}).size(), 1);
  EXPECT_EQ(QDir(out).entryList(QDir::Files), (QStringList{"A_c0.jpg", "A_c2.jpg"}));
  EXPECT_TRUE(w.isEnabled());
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
