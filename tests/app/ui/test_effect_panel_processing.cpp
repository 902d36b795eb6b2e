// The effect panel inside the main window with the real orchestrator: the
// worker thread, libZorvAI with the stand-in models and the resource folder.
// Commands, person regions, presets and their dialog, the batch progress text
// and the error toast, all sent through the widgets.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QButtonGroup>
#include <QComboBox>
#include <QGraphicsView>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>
#include <QStackedWidget>
#include <QStandardItemModel>
#include <QTableView>
#include <QTcpServer>
#include <QTest>
#include <QTimer>
#include <functional>
#include <thread>

#include "../core/photo_fixtures.h"
#include "BeautyFaceWidget.h"
#include "MessageTips.h"
#include "PicPro.h"
#include "PicProParam.h"
#include "ProgressWidget.h"
#include "Setting.h"
#include "SettingProParamDialog.h"
#include "SettingProParamMng.h"
#include "ShowImageWidget.h"
#include "SwitchButton.h"
#include "effect_panel_fixtures.h"
#include "mainWidget.h"

namespace fx = halvo::test::fx;
namespace panel_fixtures = halvo::test::panel_fixtures;

namespace {
using Cmd = eFaceEffectToolCmd;
using panel_fixtures::clearStore;
using panel_fixtures::storeBlankAndSoftPresets;

// A loopback port nothing listens on: remote steps against it fail.
QString closedPortUrl(const char* path) {
  QTcpServer probe;
  EXPECT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
  return QStringLiteral("http://127.0.0.1:%1%2").arg(probe.serverPort()).arg(QLatin1String(path));
}

// The work page of a 1600 x 1000 main window showing the test portrait with
// two persons (regions 1 and 2) beside the whole image.
struct Editor {
  mainWidget window;
  BeautyFaceWidget& panel = *window.beautyFaceWidget();
  PicProParam* photo = nullptr;
  QSignalSpy waits{ProgressWidget::instance(), &QDialog::finished};  // one per processing run

  explicit Editor(QSize size = QSize(1600, 1000)) {
    // Not maximized: the offscreen screen is smaller than a real one.
    window.setWindowState(Qt::WindowNoState);
    window.resize(size);
    window.stack()->setCurrentIndex(mainWidget::WorkPage);
    window.show();
    const QString src = QStringLiteral(ZORV_TEST_DATA "/astronaut.png");
    window.loadFile(src);
    photo = PicPro::instance()->getPicProParamBySrcFile(src);
    waits.clear();  // the check of the picked file
  }
  ~Editor() { PicPro::instance()->clearPicPro(); }

  void addPersons() {
    const QString workCopy = photo->getSrcScaleFile();
    const QSize size = QImageReader(workCopy).size();
    const QRect rects[] = {QRect(size.width() / 8, size.height() / 8, size.width() / 3, size.height() / 2),
                           QRect(size.width() / 2, size.height() / 4, size.width() / 3, size.height() / 2)};
    for (int k = 0; k < 2; ++k) {
      cv::Mat mask = cv::Mat::zeros(size.height(), size.width(), CV_8UC1);
      const QRect& r = rects[k];
      cv::rectangle(mask, cv::Rect(r.x(), r.y(), r.width(), r.height()), cv::Scalar(255), cv::FILLED);
      fx::writePersonMask(QFileInfo(workCopy).baseName(), k, size, r);
      photo->addRegion(r, mask);
      QImage face(30, 40, QImage::Format_ARGB32);
      face.fill(QColor(100 + 50 * k, 90, 80));
      photo->m_faceImgs.append(face);
    }
    window.selectPic(photo->getSrcFile());  // rebuilds the region buttons
    waits.clear();
  }

  QAbstractButton* regionButton(int region) const {
    const QList<QAbstractButton*> buttons = window.buttonGroups()[window.pictureList()->currentRow()]->buttons();
    return region < buttons.size() ? buttons[region] : nullptr;
  }
  void selectRegion(int region) {
    QAbstractButton* b = regionButton(region);
    ASSERT_NE(b, nullptr) << region;
    QTest::mouseClick(b, Qt::LeftButton);
  }
  void userSets(Cmd cmd, int value) { panel_fixtures::userSets(panel, cmd, value); }
  MessageTips* toast() const { return panel.findChild<MessageTips*>(); }
  bool rowEnabled(Cmd cmd) {
    const tagCmdUI& u = *panel.cmdUI(cmd);
    if (u.lineEdit) return u.lineEdit->isEnabled() && u.slider->isEnabled();
    if (u.switchButton) return u.switchButton->isEnabled();
    for (QAbstractButton* b : u.buttonGroup->buttons())
      if (!b->isEnabled()) return false;
    return true;
  }
};

class EffectPanelProcessing : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    PicPro::instance()->start(nullptr);
    PicPro::instance()->loadBeautyFace();
  }
  void SetUp() override {
    Setting* s = Setting::instance();
    s->m_basic_blackwhite_url = closedPortUrl("/blackwhite");
    s->m_body_shaping_url = closedPortUrl("/body");
    s->m_localProcessUrl = closedPortUrl("/process");
    clearStore();
  }
  void TearDown() override {
    PicPro::instance()->clearPicPro();
    clearStore();
  }
};

TEST_F(EffectPanelProcessing, CommandsWriteTheirFieldAndReprocessThePreview) {
  const panel_fixtures::CommandCase cases[] = {
      {0, eFaceEffectToolCmd_bigeyeRatio, 40, [](PicProParam& p) { return p.geRegionBeautyParamApi(0)->bigeyeRatio; }},
      {2, eFaceEffectToolCmd_skinSoftRatio, 40,
       [](PicProParam& p) { return p.geRegionBeautyParamApi(2)->skinSoftRatio; }},
      {2, eFaceEffectToolCmd_bigeyeRatio, 60, [](PicProParam& p) { return p.geRegionBeautyParamApi(2)->bigeyeRatio; }},
      {0, eFaceEffectToolCmd_faceLiftRatio, 30,
       [](PicProParam& p) { return p.geRegionBeautyParamApi(0)->faceLiftRatio; }},
      {2, eFaceEffectToolCmd_lightness, -20, [](PicProParam& p) { return p.getBaseProcessParam()->lightness; }},
      {2, eFaceEffectToolCmd_saturation, 30, [](PicProParam& p) { return p.getBaseProcessParam()->saturation; }},
  };
  for (const panel_fixtures::CommandCase& c : cases) {
    Editor e;
    e.addPersons();
    for (int r = 0; r < 3; ++r) e.photo->geRegionBeautyParamApi(r)->settingId = "{preset}";
    e.selectRegion(c.region);
    ASSERT_EQ(e.waits.count(), 0) << c.cmd;
    e.userSets(c.cmd, c.value);
    EXPECT_EQ(c.field(*e.photo), c.value) << c.cmd;
    for (int r = 0; r < 3; ++r)
      EXPECT_EQ(e.photo->geRegionBeautyParamApi(r)->settingId.isEmpty(), r == c.region) << c.cmd << " " << r;
    EXPECT_TRUE(e.photo->m_isModified);
    EXPECT_EQ(e.waits.count(), 1) << c.cmd;
    // The preview was made and is the picture in the view; nothing failed.
    EXPECT_FALSE(e.photo->getProImage()->isNull()) << c.cmd;
    EXPECT_EQ(e.toast(), nullptr) << e.photo->m_errMsg.toStdString();
  }
}

TEST_F(EffectPanelProcessing, PersonRegionsDisableTheWholeImageRows) {
  Editor e;
  e.addPersons();
  const Cmd wholeImageOnly[] = {eFaceEffectToolCmd_faceLiftRatio, eFaceEffectToolCmd_autoSkinColorUnifyRatio,
                                eFaceEffectToolCmd_hairColorUnifyRatio, eFaceEffectToolCmd_customSkinColorValue,
                                eFaceEffectToolCmd_bodyShapingRatio};
  for (int region : {2, 1, 0}) {
    e.selectRegion(region);
    for (Cmd cmd : wholeImageOnly) EXPECT_EQ(e.rowEnabled(cmd), region == 0) << region << " " << cmd;
    EXPECT_TRUE(e.rowEnabled(eFaceEffectToolCmd_bodyShapingPart));
    EXPECT_TRUE(e.rowEnabled(eFaceEffectToolCmd_skinSoftRatio));
  }
  EXPECT_EQ(e.waits.count(), 0);
}

TEST_F(EffectPanelProcessing, APresetIsAppliedOnceAndNotWhenItIsTheSameSetting) {
  const QString soft = storeBlankAndSoftPresets();

  Editor e;
  e.addPersons();
  e.panel.settingChange();
  QComboBox* combo = e.panel.settingCombo();
  ASSERT_EQ(combo->count(), 3);
  e.selectRegion(1);
  combo->setCurrentIndex(1);  // "空白" equals the untouched photo
  EXPECT_EQ(e.waits.count(), 0);
  EXPECT_FALSE(e.photo->m_isModified);

  combo->setCurrentIndex(2);
  EXPECT_EQ(e.waits.count(), 1);
  EXPECT_TRUE(e.photo->m_isModified);
  EXPECT_EQ(e.photo->geRegionBeautyParamApi(1)->skinSoftRatio, 70);
  EXPECT_EQ(e.photo->geRegionBeautyParamApi(2)->skinSoftRatio, 0);
  EXPECT_EQ(e.photo->geRegionBeautyParamApi(1)->settingId, soft);
  EXPECT_EQ(e.photo->getBaseProcessParam()->saturation, 15);
  EXPECT_EQ(e.panel.cmdUI(eFaceEffectToolCmd_skinSoftRatio)->lineEdit->text(), "70");
  EXPECT_FALSE(e.photo->getProImage()->isNull());

  // Back on person 1 with the combo already showing its preset: nothing.
  e.selectRegion(1);
  EXPECT_EQ(e.waits.count(), 1);
}

// Runs the panel's preset dialog, doing `work` in it once it shows.
void inPresetDialog(Editor& e, const std::function<void(SettingProParamDialog*)>& work) {
  bool opened = false;
  QTimer::singleShot(0, [&] {
    auto* dialog = qobject_cast<SettingProParamDialog*>(QApplication::activeModalWidget());
    ASSERT_NE(dialog, nullptr);
    opened = true;
    work(dialog);
    if (dialog->isVisible()) dialog->reject();
  });
  QTest::mouseClick(e.panel.savePresetButton(), Qt::LeftButton);
  EXPECT_TRUE(opened);
}

TEST_F(EffectPanelProcessing, PresetsAreSavedRenamedAndDeletedThroughTheDialog) {
  Editor e;
  e.addPersons();
  e.selectRegion(2);
  e.userSets(eFaceEffectToolCmd_bigeyeRatio, 55);
  e.userSets(eFaceEffectToolCmd_contrast, -20);
  SettingProParamMng* store = SettingProParamMng::instance();

  inPresetDialog(e, [](SettingProParamDialog* d) {
    d->m_nameEdit->setText(QStringLiteral("人像"));
    QTest::mouseClick(d->m_addButton, Qt::LeftButton);
    const QModelIndex row = d->m_model->index(0, 0);
    d->m_tableView->setCurrentIndex(row);
    d->m_model->setData(row, QStringLiteral("人像二"));  // the name typed into the cell
    QTest::mouseClick(d->m_renameButton, Qt::LeftButton);
    QTest::mouseClick(d->m_saveButton, Qt::LeftButton);  // fills it from person 2 and closes
  });
  ASSERT_EQ(store->getSettingParam().size(), 1u);
  const tagSettingProParam saved = store->getSettingParam()[0];
  EXPECT_EQ(saved.name, "人像二");
  EXPECT_EQ(saved.beautyParam.bigeyeRatio, 55);
  EXPECT_EQ(saved.baseProcessParam.contrast, -20);
  ASSERT_EQ(e.panel.settingCombo()->count(), 2);
  EXPECT_EQ(e.panel.settingCombo()->itemText(1), "人像二");

  // The saved preset applies to the whole image once.
  e.selectRegion(0);
  const int before = e.waits.count();
  e.panel.settingCombo()->setCurrentIndex(1);
  EXPECT_EQ(e.waits.count(), before + 1);
  EXPECT_EQ(e.photo->geRegionBeautyParamApi(0)->bigeyeRatio, 55);

  inPresetDialog(e, [](SettingProParamDialog* d) {
    d->m_tableView->setCurrentIndex(d->m_model->index(0, 0));
    QTimer::singleShot(0, [] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      ASSERT_NE(box, nullptr);
      EXPECT_EQ(box->text(), "确定要删除?");
      box->button(QMessageBox::Yes)->click();
    });
    QTest::mouseClick(d->m_deleteButton, Qt::LeftButton);
  });
  EXPECT_TRUE(store->getSettingParam().empty());
  EXPECT_EQ(e.panel.settingCombo()->count(), 1);
}

TEST_F(EffectPanelProcessing, BatchProgressFromTheWorkerFillsTheBusyText) {
  Editor e;
  ProgressWidget* dialog = ProgressWidget::instance();
  QLabel* label = dialog->findChild<QLabel*>();
  QString midway;
  bool openMidway = false;
  std::thread worker;
  // The orchestrator reports from its worker thread; the panel hears it
  // queued on the GUI thread. Queued calls arrive in the order of their
  // connections, so this one, made after the panel's, sees what the panel did
  // with the report.
  QObject afterPanel;
  QObject::connect(
      PicPro::instance(), &PicPro::sigMultiProcessPic, &afterPanel,
      [&](int cur, int) {
        if (cur != 3) return;
        midway = label->text();
        openMidway = dialog->isVisible();
        worker.join();
        worker = std::thread([] { emit PicPro::instance()->sigMultiProcessPic(12, 12); });
      },
      Qt::QueuedConnection);
  QTimer::singleShot(0, [&] { worker = std::thread([] { emit PicPro::instance()->sigMultiProcessPic(3, 12); }); });
  QTimer guard;  // never hang the test program
  guard.setSingleShot(true);
  QObject::connect(&guard, &QTimer::timeout, dialog, [dialog] { dialog->hide(); });
  guard.start(60000);
  dialog->show(QStringLiteral("请稍后，正在处理"), nullptr);
  worker.join();
  EXPECT_TRUE(guard.isActive());
  EXPECT_EQ(midway, "请稍后，正在导出 3/12");
  EXPECT_TRUE(openMidway);
  EXPECT_EQ(label->text(), "请稍后，正在导出 12/12");
}

TEST_F(EffectPanelProcessing, AFailingRemoteStepShowsItsToast) {
  Editor e;
  e.userSets(eFaceEffectToolCmd_bodyShapingRatio, 60);
  EXPECT_EQ(e.waits.count(), 1);
  MessageTips* toast = e.toast();
  ASSERT_NE(toast, nullptr);
  EXPECT_EQ(toast->findChild<QLabel*>()->text(), "美体调用失败!");
  EXPECT_EQ(toast->getShowTime(), 3500);
  EXPECT_TRUE(e.photo->m_errMsg.isEmpty());
  // The preview before the failed step is still shown.
  EXPECT_FALSE(e.panel.showImageWidget()->pixmap().isNull());
}

// A newly shown photo is fitted whole into the photo view: into the
// 1000 x 800 box in a full-size window, into what the view shows in a small
// one. The full-size panel is written into the program folder for review (no
// pixel comparison).
TEST_F(EffectPanelProcessing, ANewPhotoIsFittedIntoTheView) {
  for (const QSize window : {QSize(1600, 1000), QSize(1000, 640)}) {
    Editor e(window);
    QApplication::processEvents();
    e.window.selectPic(e.photo->getSrcFile());
    QGraphicsView* view = e.panel.graphicsView();
    const QRect shown = view->mapFromScene(e.panel.showImageWidget()->sceneBoundingRect()).boundingRect();
    const QRect viewport = view->viewport()->rect();
    const QSize box = QSize(1000, 800).boundedTo(viewport.size());
    EXPECT_TRUE(viewport.adjusted(-1, -1, 1, 1).contains(shown)) << window.width();
    // The square portrait touches the box's shorter side, centred.
    EXPECT_NEAR(shown.height(), std::min(box.width(), box.height()), 2) << window.width();
    EXPECT_NEAR(shown.center().x(), viewport.center().x(), 2) << window.width();
    EXPECT_NEAR(shown.center().y(), viewport.center().y(), 2) << window.width();
    if (window.width() == 1600) {
      EXPECT_TRUE(e.panel.grab().save(QStringLiteral("effect_panel_photo.png")));
    }
  }
}

}  // namespace
