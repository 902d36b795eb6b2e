// The effect panel between the user and the editing state: commands written
// to the selected region or the photo-wide records, reprocessing, the error
// toast, the teeth pair on commands, presets, the preset buttons and the
// batch progress text. Processing is a recording stand-in for the
// orchestrator, installed through the panel's processing operations.
#include <gtest/gtest.h>

#include <QApplication>
#include <QButtonGroup>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QSlider>
#include <QTcpServer>
#include <QTest>
#include <QTemporaryDir>
#include <QTimer>
#include <functional>

#include "BeautyFaceWidget.h"
#include "BodyRecognition.h"
#include "effect_panel_fixtures.h"
#include "MessageTips.h"
#include "PicProParam.h"
#include "ProgressWidget.h"
#include "Setting.h"
#include "SettingProParamDialog.h"
#include "SettingProParamMng.h"
#include "ShowImageWidget.h"
#include "SwitchButton.h"

namespace panel_fixtures = halvo::test::panel_fixtures;

namespace {
using Cmd = eFaceEffectToolCmd;
using panel_fixtures::clearStore;
using panel_fixtures::storeBlankAndSoftPresets;

// A panel with one photo of three regions, the whole image and two persons, with region 0
// selected. The processing operations merely count their calls and remember the parent, so the
// tests see when the panel asks for work without any image being computed.
struct Panel {
  QWidget mainWindow;
  BeautyFaceWidget w;
  PicProParam photo;
  int processed = 0;
  // Neither null nor a real widget, and never dereferenced. Some tests expect a null parent, and
  // starting from null would let them pass even if no run took place.
  QWidget* lastParent = reinterpret_cast<QWidget*>(1);
  int copiedToAll = 0, restored = 0, restoredAll = 0;
  std::function<void(PicProParam*)> step;  // what a processing run does

  Panel() {
    w.setMainWidget(&mainWindow, nullptr);
    // The four operations are, in order: process a photo, copy its parameters to all photos,
    // restore one photo and restore all. The copy is counted when it is asked for region 0. The
    // lambdas hold `this`, so the fixture has to stay where it was built.
    w.setProcessing({[this](PicProParam* p, QWidget* parent) {
                       ++processed;
                       lastParent = parent;
                       // Runs inside the processing call, so an error text set here is already in
                       // the photo when the panel looks at it after the run.
                       if (step) step(p);
                     },
                     [this](PicProParam*, int region) { copiedToAll += region == 0; },
                     [this](PicProParam*) { ++restored; }, [this] { ++restoredAll; }});
    // The regions are added before the photo is handed to the panel, since selecting a region
    // needs its record to exist.
    photo.addRegion(QRect(), cv::Mat());
    photo.addRegion(QRect(10, 10, 50, 60), cv::Mat());
    photo.addRegion(QRect(100, 10, 40, 60), cv::Mat());
    w.resize(1400, 900);
    w.show();
    w.setPicProParam(&photo);
    w.selectRegion(0);
  }
  tagCmdUI& ui(Cmd cmd) { return *w.cmdUI(cmd); }
  void userSets(Cmd cmd, int value) { panel_fixtures::userSets(w, cmd, value); }
  // Null until the panel has shown a toast, which lets a test check that nothing was reported.
  MessageTips* toast() const { return w.findChild<MessageTips*>(); }
};

// Clicks `answer` in the next question box and reports its text.
void answerNextQuestion(QMessageBox::StandardButton answer, QString* text) {
  QTimer::singleShot(0, [answer, text] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    ASSERT_NE(box, nullptr);
    *text = box->text();
    box->button(answer)->click();
  });
}

}  // namespace

TEST(BeautyFaceWidgetCommands, CommandsWriteTheSelectedRegionOrThePhotoWideRecord) {
  // Each case gives the selected region, the command, the value and a reader for the place where
  // the value must land. Lightness with region 2 selected, for instance, goes to the photo-wide
  // base record rather than to the person.
  const panel_fixtures::CommandCase cases[] = {
      {0, eFaceEffectToolCmd_faceLiftRatio, 30,
       [](PicProParam& p) { return p.geRegionBeautyParamApi(0)->faceLiftRatio; }},
      {2, eFaceEffectToolCmd_skinSoftRatio, 45,
       [](PicProParam& p) { return p.geRegionBeautyParamApi(2)->skinSoftRatio; }},
      {2, eFaceEffectToolCmd_lightness, -20, [](PicProParam& p) { return p.getBaseProcessParam()->lightness; }},
      {1, eFaceEffectToolCmd_isSmile, 1, [](PicProParam& p) { return p.geRegionBeautyParamApi(1)->isSmile; }},
      {1, eFaceEffectToolCmd_preserveLuminosity, 1,
       [](PicProParam& p) { return int(p.getColorBalance()->preserveLuminosity); }},
      {0, eFaceEffectToolCmd_channel, 3, [](PicProParam& p) { return p.getColorBalance()->channel; }},
      {2, eFaceEffectToolCmd_bodyShapingPart, 0, [](PicProParam& p) { return p.getBodyShaping()[1]; }},
      {0, eFaceEffectToolCmd_bodyShapingRatio, 60, [](PicProParam& p) { return p.getBodyShaping()[0]; }},
  };
  for (const panel_fixtures::CommandCase& c : cases) {
    // A fresh panel for each case keeps the run count at exactly one and stops values from leaking
    // between cases.
    Panel t;
    // Every region claims to use a preset. The id matches no stored one, so selecting the region
    // applies nothing and the single run counted below comes from the command.
    for (int r = 0; r < 3; ++r) t.photo.geRegionBeautyParamApi(r)->settingId = "{preset}";
    t.w.selectRegion(c.region);
    t.userSets(c.cmd, c.value);
    EXPECT_EQ(c.field(t.photo), c.value) << c.cmd;
    // An edited value no longer matches the preset, so the selected region forgets it. This holds
    // for photo-wide values too: lightness with region 2 selected clears region 2, while regions 0
    // and 1 keep theirs.
    EXPECT_TRUE(t.photo.geRegionBeautyParamApi(c.region)->settingId.isEmpty()) << c.cmd;
    for (int r = 0; r < 3; ++r)
      if (r != c.region) {
        EXPECT_EQ(t.photo.geRegionBeautyParamApi(r)->settingId, "{preset}") << c.cmd;
      }
    EXPECT_TRUE(t.photo.m_isModified);
    EXPECT_EQ(t.processed, 1) << c.cmd;
    EXPECT_EQ(t.lastParent, &t.mainWindow);
  }
  // A whole-image-only command that reaches the panel with a person selected
  // still writes that person's record.
  Panel t;
  t.w.selectRegion(2);
  // The command is sent straight to the panel, because the slider of this row is disabled while a
  // person is selected.
  t.w.onCmd(eFaceEffectToolCmd_faceLiftRatio, 25);
  EXPECT_EQ(t.photo.geRegionBeautyParamApi(2)->faceLiftRatio, 25);
  EXPECT_EQ(t.photo.geRegionBeautyParamApi(0)->faceLiftRatio, 0);
}

TEST(BeautyFaceWidgetCommands, RecognitionCommandRebuildsTheRegionRowAndToastsAFailure) {
  // The segmentation service is down: a loopback port nothing listens on.
  quint16 closedPort = 0;
  {
    // Port 0 lets the system pick a free port. The server closes at the end of the block, so a
    // connection to that port is refused at once instead of running into a timeout.
    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
    closedPort = probe.serverPort();
  }
  Setting::instance()->m_localProcessUrl = QStringLiteral("http://127.0.0.1:%1/process").arg(closedPort);
  g_faceReconLocal = false;

  Panel t;
  int rebuilt = 0;
  // Replaces the null callback from the fixture and counts a call when it receives this very
  // photo.
  t.w.setMainWidget(&t.mainWindow, [&](PicProParam* p) { rebuilt += p == &t.photo; });
  t.w.onCmd(eFaceEffectToolCmd_faceRecognition, 1);
  // The failure does not undo the request: the photo stays marked for recognition, the region row
  // is rebuilt once and the three regions survive.
  EXPECT_TRUE(t.photo.m_isRecognition);
  EXPECT_EQ(rebuilt, 1);
  EXPECT_EQ(t.photo.getRegionCount(), 3);
  ASSERT_NE(t.toast(), nullptr);
  EXPECT_TRUE(t.photo.m_errMsg.endsWith(" 启用本地识别")) << t.photo.m_errMsg.toStdString();
  // The toast repeats the photo's error text, which is still in the photo here. After a failed
  // processing run the text is emptied instead.
  EXPECT_EQ(t.toast()->findChild<QLabel*>()->text(), t.photo.m_errMsg);

  // Switching recognition off clears the mark and nothing more: no second rebuild, no processing,
  // and the photo does not count as modified.
  t.w.onCmd(eFaceEffectToolCmd_faceRecognition, 0);
  EXPECT_FALSE(t.photo.m_isRecognition);
  EXPECT_EQ(rebuilt, 1);
  EXPECT_EQ(t.processed, 0);
  EXPECT_FALSE(t.photo.m_isModified);
}

TEST(BeautyFaceWidgetCommands, PicturesComeFromTheSourceOrTheProcessedFile) {
  Panel t;
  t.photo.setSrcFile(QStringLiteral(ZORV_TEST_DATA "/astronaut.png"));
  // The processed file cannot be loaded, so the 512 by 512 picture seen next must come from the
  // source.
  t.photo.setScaleFile(QStringLiteral("/nonexistent/preview.jpg"), 1);
  ShowImageWidget* view = t.w.showImageWidget();
  t.w.showPic(true, true);
  EXPECT_EQ(view->pixmap().size(), QSize(512, 512));
  EXPECT_TRUE(view->isEnable());
  // A processed file that does not load leaves the picture as it is.
  t.w.showPic(false, false);
  EXPECT_EQ(view->pixmap().size(), QSize(512, 512));

  // Emptying the panel disables the view and drops the panel's pointer to the photo; the photo
  // itself lives on in the fixture and is used again below.
  t.w.setEmpetyImg();
  EXPECT_FALSE(view->isEnable());
  EXPECT_EQ(t.w.getPicProParam(), nullptr);

  // A photo whose processed preview image was let go (another photo was
  // processed since) still shows its processed file, not its source.
  QTemporaryDir dir;
  // The size 64 by 48 differs from the source's 512 by 512, so the size alone tells which file is
  // on display.
  QImage processed(64, 48, QImage::Format_RGB32);
  processed.fill(Qt::darkRed);
  ASSERT_TRUE(processed.save(dir.filePath("processed.jpg")));
  t.photo.setScaleFile(dir.filePath("processed.jpg"), 1);
  // Creating and then releasing the image leaves a photo that was processed but no longer holds
  // its result in memory, so the panel has to read the file.
  t.photo.createProImage();
  t.photo.releaseProImage();
  t.w.setPicProParam(&t.photo);
  EXPECT_EQ(view->pixmap().size(), QSize(64, 48));
}

TEST(BeautyFaceWidgetCommands, PendingParametersAreProcessedOnce) {
  Panel t;
  t.w.paramPro();
  EXPECT_EQ(t.processed, 0);
  // The mark is the only trigger: without it paramPro does nothing, and the run clears it, so the
  // third call finds nothing to do. These runs get no parent widget, unlike those started by a
  // user command.
  t.photo.m_needPro = true;
  t.w.paramPro();
  EXPECT_EQ(t.processed, 1);
  EXPECT_EQ(t.lastParent, nullptr);
  EXPECT_FALSE(t.photo.m_needPro);
  t.w.paramPro();
  EXPECT_EQ(t.processed, 1);
}

TEST(BeautyFaceWidgetCommands, PreviewScaleIsStoredWithoutProcessing) {
  Panel t;
  t.userSets(eFaceEffectToolCmd_previewScale, 50);
  // The scale goes to the program's settings, not to the photo, so the photo is neither processed
  // nor marked as modified.
  EXPECT_EQ(Setting::instance()->getScale(), 50);
  EXPECT_EQ(t.processed, 0);
  EXPECT_FALSE(t.photo.m_isModified);
  // The key is removed again because the settings file is shared, and a stored 50 would replace
  // the default of 70 in panels built later.
  QSettings(Setting::instance()->m_iniPath, QSettings::IniFormat).remove("setting/scale");
}

TEST(BeautyFaceWidgetCommands, WithoutAPhotoCommandsDoNothing) {
  Panel t;
  // The photo still exists in the fixture after the panel lets go of it, so its record can be read
  // afterwards to show that the command did not reach it.
  t.w.setEmpetyImg();
  t.userSets(eFaceEffectToolCmd_skinSoftRatio, 10);
  EXPECT_EQ(t.processed, 0);
  EXPECT_EQ(t.photo.geRegionBeautyParamApi(0)->skinSoftRatio, 0);
}

TEST(BeautyFaceWidgetCommands, AFailingStepShowsItsTextAsAToastAndEmptiesIt) {
  Panel t;
  t.step = [](PicProParam* p) { p->m_errMsg = QStringLiteral("美体调用失败!"); };
  t.userSets(eFaceEffectToolCmd_bigeyeRatio, 20);
  MessageTips* toast = t.toast();
  ASSERT_NE(toast, nullptr);
  EXPECT_EQ(toast->findChild<QLabel*>()->text(), "美体调用失败!");
  EXPECT_EQ(toast->getShowTime(), 3500);
  // The text is emptied once it has been shown; otherwise the next command that went well would
  // report the old failure again.
  EXPECT_TRUE(t.photo.m_errMsg.isEmpty());
}

TEST(BeautyFaceWidgetCommands, TeethCommandsDisableTheOtherSwitchWhileOn) {
  Panel t;
  SwitchButton* white = t.ui(eFaceEffectToolCmd_isWhiteTeeth).switchButton;
  SwitchButton* beauty = t.ui(eFaceEffectToolCmd_isBeautyTeeth).switchButton;
  // Switching one kind on disables the other, and switching it off frees it again. Both directions
  // are tried, and each of the four commands is processed, including those that switch off.
  t.userSets(eFaceEffectToolCmd_isWhiteTeeth, 1);
  EXPECT_EQ(t.photo.geRegionBeautyParamApi(0)->isWhiteTeeth, 1);
  EXPECT_FALSE(beauty->isEnabled());
  t.userSets(eFaceEffectToolCmd_isWhiteTeeth, 0);
  EXPECT_TRUE(beauty->isEnabled());
  t.userSets(eFaceEffectToolCmd_isBeautyTeeth, 1);
  EXPECT_FALSE(white->isEnabled());
  EXPECT_FALSE(white->checked());
  t.userSets(eFaceEffectToolCmd_isBeautyTeeth, 0);
  EXPECT_TRUE(white->isEnabled());
  EXPECT_EQ(t.processed, 4);
}

TEST(BeautyFaceWidgetCommands, APresetIsAppliedOnceAndNotWhenItIsTheSameSetting) {
  // The returned id belongs to the second preset, which sets soft skin to 70 and saturation to 15.
  // The first one, "空白", changes nothing.
  const QString soft = storeBlankAndSoftPresets();

  Panel t;
  t.w.settingChange();
  QComboBox* combo = t.w.settingCombo();
  ASSERT_EQ(combo->count(), 3);
  t.w.selectRegion(1);
  combo->setCurrentIndex(1);  // "空白" equals the untouched photo
  EXPECT_EQ(t.processed, 0);
  EXPECT_FALSE(t.photo.m_isModified);

  // One choice writes to two places, the record of region 1 and the photo-wide saturation, but
  // leads to a single run. The region records the id, and the rows show the new values.
  combo->setCurrentIndex(2);
  EXPECT_EQ(t.processed, 1);
  EXPECT_TRUE(t.photo.m_isModified);
  EXPECT_EQ(t.photo.geRegionBeautyParamApi(1)->skinSoftRatio, 70);
  EXPECT_EQ(t.photo.geRegionBeautyParamApi(1)->settingId, soft);
  EXPECT_EQ(t.photo.getBaseProcessParam()->saturation, 15);
  EXPECT_EQ(t.ui(eFaceEffectToolCmd_skinSoftRatio).lineEdit->text(), "70");

  // Selecting a region whose record names the preset while the combo shows
  // another entry applies it again (its values differ); re-selecting it while
  // the combo already shows it applies nothing.
  t.photo.geRegionBeautyParamApi(2)->settingId = soft;
  t.w.selectRegion(0);
  // Region 0 names no preset, so the combo returns to the empty entry, and this applies nothing:
  // the count below rises by one in total.
  EXPECT_EQ(combo->currentIndex(), 0);
  // The combo moves from entry 0 to entry 2, and that change applies the preset to region 2, whose
  // soft skin was still 0. Going on to region 1 leaves the combo at entry 2, so no further run
  // follows.
  t.w.selectRegion(2);
  EXPECT_EQ(t.processed, 2);
  EXPECT_EQ(t.photo.geRegionBeautyParamApi(2)->skinSoftRatio, 70);
  t.w.selectRegion(1);
  EXPECT_EQ(t.processed, 2);
  clearStore();
}

TEST(BeautyFaceWidgetCommands, PresetButtonsAskFirst) {
  Panel t;
  QString text;
  // The answer is set up before each click, since mouseClick does not return until the box is
  // closed.
  answerNextQuestion(QMessageBox::No, &text);
  QTest::mouseClick(t.w.syncAllButton(), Qt::LeftButton);
  EXPECT_EQ(text, "是否要将当前参数同步到所有照片?");
  EXPECT_EQ(t.copiedToAll, 0);
  answerNextQuestion(QMessageBox::Yes, &text);
  QTest::mouseClick(t.w.syncAllButton(), Qt::LeftButton);
  EXPECT_EQ(t.copiedToAll, 1);
  // Copying parameters to the other photos starts no run, whereas both restore buttons do, which
  // brings the total to 2 by the end.
  EXPECT_EQ(t.processed, 0);

  answerNextQuestion(QMessageBox::Yes, &text);
  QTest::mouseClick(t.w.restoreButton(), Qt::LeftButton);
  EXPECT_EQ(text, "是否要重设当前照片的参数?");
  EXPECT_EQ(t.restored, 1);
  EXPECT_EQ(t.processed, 1);
  EXPECT_EQ(t.lastParent, nullptr);

  answerNextQuestion(QMessageBox::Yes, &text);
  QTest::mouseClick(t.w.restoreAllButton(), Qt::LeftButton);
  EXPECT_EQ(text, "是否要重设所有照片的参数?");
  EXPECT_EQ(t.restoredAll, 1);
  EXPECT_EQ(t.processed, 2);
}

TEST(BeautyFaceWidgetCommands, SavePresetOpensTheDialogAndRefreshesTheComboOnChange) {
  clearStore();
  Panel t;
  bool opened = false;
  // The dialog is modal and blocks the click on the save button, so the timer has to be started
  // first. It then works the dialog from inside its event loop.
  QTimer::singleShot(0, [&opened] {
    auto* dialog = qobject_cast<SettingProParamDialog*>(QApplication::activeModalWidget());
    ASSERT_NE(dialog, nullptr);
    opened = true;
    dialog->m_nameEdit->setText(QStringLiteral("新预设"));
    QTest::mouseClick(dialog->m_addButton, Qt::LeftButton);
    // The dialog is closed by rejecting it, yet the new preset must appear in the combo: what
    // counts is the change in the store, not how the dialog ended.
    dialog->reject();
  });
  QTest::mouseClick(t.w.savePresetButton(), Qt::LeftButton);
  EXPECT_TRUE(opened);
  // The empty entry and the new preset, which works out at two because the store was cleared at
  // the start.
  ASSERT_EQ(t.w.settingCombo()->count(), 2);
  EXPECT_EQ(t.w.settingCombo()->itemText(1), "新预设");
  clearStore();
}

// A single export that failed (or whose steps failed) says so at once; one
// that went well shows nothing.
TEST(BeautyFaceWidgetCommands, SavePicExportsTheCurrentPhotoAndToastsAFailure) {
  {
    Panel t;
    // The panel marks the photo for export and sets the target before it starts the run. The
    // recorded run writes nothing, so no file appears at this path.
    t.w.savePic("/tmp/out.jpg");
    EXPECT_EQ(t.processed, 1);
    EXPECT_EQ(t.lastParent, nullptr);
    EXPECT_TRUE(t.photo.isExprot());
    EXPECT_EQ(t.photo.m_exportFile, "/tmp/out.jpg");
    EXPECT_EQ(t.toast(), nullptr);
    // The export mark is still set after savePic returns, so the test clears it itself.
    t.photo.setExport(false);
  }
  Panel t;
  t.step = [](PicProParam* p) { p->m_errMsg = QStringLiteral("保存失败：out.jpg（文件夹不存在）"); };
  t.w.savePic("/tmp/out.jpg");
  MessageTips* toast = t.toast();
  ASSERT_NE(toast, nullptr);
  EXPECT_EQ(toast->findChild<QLabel*>()->text(), "保存失败：out.jpg（文件夹不存在）");
  EXPECT_EQ(toast->getShowTime(), 3500);
  EXPECT_TRUE(t.photo.m_errMsg.isEmpty());
  t.photo.setExport(false);
}

TEST(BeautyFaceWidgetCommands, BatchProgressFillsTheBusyTextAndClosesOnTheLastPhoto) {
  Panel t;
  // The progress dialog is one object shared by the whole program, so the test works on the same
  // one as the panel.
  ProgressWidget* dialog = ProgressWidget::instance();
  QString midway;
  bool openMidway = false;
  // The dialog's show call blocks, so the steps are queued beforehand. The inner timer gives the
  // dialog one more turn of the event loop before its text is read, and then reports photo 12 of
  // 12, which closes it.
  QTimer::singleShot(0, [&] {
    t.w.onMultiProcessPic(3, 12);
    QTimer::singleShot(0, [&] {
      midway = dialog->findChild<QLabel*>()->text();
      openMidway = dialog->isVisible();
      t.w.onMultiProcessPic(12, 12);
    });
  });
  QTimer guard;  // never hang the test program
  guard.setSingleShot(true);
  QObject::connect(&guard, &QTimer::timeout, dialog, [dialog] { dialog->hide(); });
  guard.start(60000);
  dialog->show(QStringLiteral("请稍后，正在处理"), nullptr);
  // The timer is still running, so it was the last photo that closed the dialog and not the
  // one-minute limit.
  EXPECT_TRUE(guard.isActive());
  // The count replaces the text the dialog was opened with, and it stays open because 3 of 12 is
  // not the last photo.
  EXPECT_EQ(midway, "请稍后，正在导出 3/12");
  EXPECT_TRUE(openMidway);
  EXPECT_EQ(dialog->findChild<QLabel*>()->text(), "请稍后，正在导出 12/12");
}
