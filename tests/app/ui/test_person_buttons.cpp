// The work page's person buttons after person recognition of a group photo
// with the real segmentation service (segment.exe on a free port). Renders
// the page into the program folder for review (person_buttons.png).
#include "BeautyFaceWidget.h"
#include "BodyRecognition.h"
#include "PicPro.h"
#include "Setting.h"
#include "mainWidget.h"
#include "segment_service.h"

#include <QApplication>
#include <QButtonGroup>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPushButton>
#include <QResource>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Three copies of the test portrait's head and shoulders side by side, at
// 256 x 160 each.
QString groupPhoto(const QTemporaryDir& dir) {
  const QImage upper = QImage(QStringLiteral(ZORV_TEST_DATA "/astronaut.png"))
                           .copy(0, 0, 512, 320)
                           .scaled(256, 160, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  QImage group(3 * 256, 160, QImage::Format_RGB32);
  for (int k = 0; k < 3; ++k)
    for (int y = 0; y < 160; ++y)
      for (int x = 0; x < 256; ++x) group.setPixel(k * 256 + x, y, upper.pixel(x, y));
  const QString path = dir.filePath(QStringLiteral("group.jpg"));
  EXPECT_TRUE(group.save(path, "JPG", 95));
  return path;
}

TEST(PersonButtons, RecognitionOfAGroupPhotoAddsOneButtonPerPerson) {
  PicPro::instance()->start(nullptr);
  const zorv::test::SegmentService service(SEGMENT_EXE, QDir(Setting::instance()->getSegmentPath()).absolutePath(),
                                           HALVO_RESOURCE_DIR "/model");
  Setting::instance()->m_localProcessUrl = service.url();
  g_faceReconLocal = false;
  // The sanitized service on a busy machine may take longer than the
  // program's 10 s: the answer must come, however long it takes.
  const int programReplyMs = BodyRecognition::replyTimeoutMs();
  BodyRecognition::setReplyTimeoutMs(120000);
  QTemporaryDir dir;
  const QString photo = groupPhoto(dir);

  QResource::registerResource(QStringLiteral("QDarkStyleSheet/qdarkstyle/dark/darkstyle.rcc"));
  QFile sheet(QStringLiteral("QDarkStyleSheet/qdarkstyle/dark/darkstyle.qss"));
  if (sheet.open(QIODevice::ReadOnly | QIODevice::Text)) qApp->setStyleSheet(QString::fromUtf8(sheet.readAll()));
  {
    mainWidget w;
    // The offscreen screen is smaller than the window.
    if (QGuiApplication::platformName() == QLatin1String("offscreen")) w.setAttribute(Qt::WA_DontShowOnScreen);
    w.show();
    w.resize(1600, 1000);
    w.stack()->setCurrentIndex(mainWidget::WorkPage);
    w.loadFile(photo);
    PicProParam* p = PicPro::instance()->getPicProParamBySrcFile(photo);
    ASSERT_NE(p, nullptr);
    // The intake's work copy is at least 2000 pixels wide; the service finds
    // its faces in seconds, but slowly under the sanitizers on a busy
    // machine: the photo itself serves as the work copy.
    p->setScaleFile(photo, 0);

    auto* panel = w.findChild<BeautyFaceWidget*>();
    ASSERT_NE(panel, nullptr);
    // The user's way in: the panel's recognition button, offered while the
    // photo has no persons and withdrawn once it has (recognition appends).
    ASSERT_TRUE(panel->recogniseButton()->isEnabled());
    panel->recogniseButton()->click();
    EXPECT_EQ(p->m_errMsg, QString());
    EXPECT_EQ(p->getRegionCount(), 4);
    EXPECT_TRUE(p->m_isRecognition);
    EXPECT_FALSE(panel->recogniseButton()->isEnabled());

    // The whole image, then one face button per person.
    ASSERT_NE(w.buttonGroups().value(0), nullptr);
    const QList<QAbstractButton*> buttons = w.buttonGroups()[0]->buttons();
    ASSERT_EQ(buttons.size(), 4);
    EXPECT_EQ(buttons[0]->text(), QStringLiteral("全图"));
    for (int k = 1; k < 4; ++k) EXPECT_FALSE(buttons[k]->icon().isNull()) << k;
    buttons[2]->click();  // the middle person, highlighted
    QApplication::processEvents();
    EXPECT_TRUE(w.grab().toImage().save(QStringLiteral("person_buttons.png")));
  }
  qApp->setStyleSheet(QString());
  PicPro::instance()->clearPicPro();
  BodyRecognition::setReplyTimeoutMs(programReplyMs);
}

}  // namespace
