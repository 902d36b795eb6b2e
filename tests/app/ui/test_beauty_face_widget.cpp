// The effect panel: rows built from the table, what each kind of row emits on
// user actions (events sent through the widgets), silent display of stored
// values, the photo's values and enabled states per region, the teeth pair,
// presets in the combo, region buttons, and a screenshot of every page.
#include <gtest/gtest.h>

#include <algorithm>

#include <QApplication>
#include <QButtonGroup>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFontDatabase>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QSettings>
#include <QSignalSpy>
#include <QSlider>
#include <QStackedWidget>
#include <QStyleOptionSlider>
#include <QTest>
#include <QWheelEvent>

#include "BeautyFaceWidget.h"
#include "PicProParam.h"
#include "Setting.h"
#include "SettingProParamMng.h"
#include "ShowImageWidget.h"
#include "StartUp.h"
#include "SwitchButton.h"

namespace {
using Cmd = eFaceEffectToolCmd;

// Every test builds its own panel, so recorded signals never carry over from one test to the next.
// The spy is a member declared after the widget, so it is connected before the constructor body
// runs. A later check for zero signals therefore covers showing the panel as well as the steps of
// the test.
struct Panel {
  BeautyFaceWidget w;
  QSignalSpy spy{&w, &BeautyFaceWidget::sigCmd};
  Panel() {
    // Size, show and one pass of the event loop come first because the tests read real geometry:
    // item rectangles, slider handles and button positions mean little until the layout has run.
    w.resize(1400, 700);
    w.show();
    QApplication::processEvents();
  }
  // EXPECT_NE is used because ASSERT_NE returns without a value and so cannot stand in a function
  // that returns a reference. The command number goes into the failure text, which tells a caller
  // looping over many rows which one was absent.
  tagCmdUI& ui(Cmd cmd) {
    tagCmdUI* u = w.cmdUI(cmd);
    EXPECT_NE(u, nullptr) << cmd;
    return *u;
  }
  // Shows page `page` by clicking its item in the category bar.
  void openPage(int page) {
    // The click goes to the viewport, not to the list itself, because visualItemRect gives
    // viewport coordinates. The events processed afterwards let the new page be laid out before a
    // test clicks or types on it.
    QListWidget* bar = w.barList();
    const QRect r = bar->visualItemRect(bar->item(page));
    QTest::mouseClick(bar->viewport(), Qt::LeftButton, {}, r.center());
    QApplication::processEvents();
  }
  // Signal i as a (command, value) pair. The enum converts to its plain number, which is why the
  // tests compare with numbers: the soft-skin slider released at 40 gives (39, 40). The index must
  // be below spy.count(), so callers assert the count first.
  std::pair<int, int> emitted(int i) const { return {spy.at(i).at(0).value<Cmd>(), spy.at(i).at(1).toInt()}; }
};

// Looks a button up by its visible text, so the tests depend neither on its position nor on its
// id. The result is null when no button carries the text.
QRadioButton* radio(QButtonGroup* group, const QString& text) {
  for (QAbstractButton* b : group->buttons())
    if (b->text() == text) return qobject_cast<QRadioButton*>(b);
  return nullptr;
}

// Sends one stage of a mouse action and returns once the widget has handled it, so a test can look
// at the panel between press, move and release. `buttons` is the state after the event: the left
// button for a press or a drag, none for a release.
void sendMouse(QWidget* w, QEvent::Type type, QPoint pos, Qt::MouseButtons buttons) {
  QMouseEvent e(type, pos, w->mapToGlobal(pos), Qt::LeftButton, buttons, Qt::NoModifier);
  QApplication::sendEvent(w, &e);
}

// Asks the style where the handle is, in the slider's own coordinates. The option is filled by
// hand because QSlider::initStyleOption is protected. The rectangle follows the current position,
// so it must be fetched again after the slider has moved.
QRect sliderHandle(QSlider* s) {
  QStyleOptionSlider opt;
  opt.initFrom(s);
  opt.orientation = s->orientation();
  opt.minimum = s->minimum();
  opt.maximum = s->maximum();
  opt.sliderPosition = s->sliderPosition();
  opt.sliderValue = s->value();
  opt.singleStep = s->singleStep();
  opt.pageStep = s->pageStep();
  opt.subControls = QStyle::SC_SliderHandle | QStyle::SC_SliderGroove;
  return s->style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderHandle, s);
}

// A photo with the whole-image region and two persons with thumbnails.
PicProParam photoWithPersons() {
  // The empty rectangle added first makes region 0 the whole image, and the persons become regions
  // 1 and 2. The thumbnails hold persons only, so the face at index 0 belongs to region 1 and the
  // face at index 1 to region 2.
  PicProParam p;
  p.addRegion(QRect(), cv::Mat());
  p.addRegion(QRect(10, 10, 50, 60), cv::Mat());
  p.addRegion(QRect(100, 10, 40, 60), cv::Mat());
  // Two plain and clearly different colours, red for region 1 and blue for region 2, let a test
  // tell from one pixel whose thumbnail a button shows.
  for (QColor c : {QColor(200, 40, 40), QColor(40, 40, 200)}) {
    QImage face(80, 80, QImage::Format_ARGB32);
    face.fill(c);
    p.m_faceImgs << face;
  }
  return p;
}
}  // namespace

TEST(BeautyFaceWidget, EveryRowOfTheTableIsBuiltWithItsRange) {
  Panel p;
  ASSERT_EQ(p.w.pages()->count(), 5);
  // The expectations come from the table itself, so a new row is checked without touching this
  // test. The widgets of a row are asserted before use because each kind fills different members
  // of tagCmdUI.
  for (const CmdRowSpec& row : BeautyFaceWidget::rowSpecs()) {
    tagCmdUI& ui = p.ui(row.cmd);
    switch (row.kind) {
      case CmdRowKind::Ratio:
        ASSERT_TRUE(ui.slider && ui.lineEdit) << row.label;
        EXPECT_EQ(ui.slider->minimum(), row.min) << row.label;
        EXPECT_EQ(ui.slider->maximum(), row.max) << row.label;
        break;
      case CmdRowKind::Switch:
        ASSERT_TRUE(ui.switchButton) << row.label;
        EXPECT_FALSE(ui.switchButton->checked());
        break;
      case CmdRowKind::Radio:
        ASSERT_TRUE(ui.buttonGroup) << row.label;
        // The id of a radio button is the value it stands for, so the initial value of the row can
        // be compared with the checked id directly.
        EXPECT_EQ(ui.buttonGroup->checkedId(), row.initial) << row.label;
        break;
    }
  }
  // Radio buttons stand in the order of their texts, not of their values.
  QStringList channel, part;
  // QButtonGroup returns its buttons in the order they were added. The values run differently:
  // "rgb通道" has value 0 and "r通道" value 1, yet "r通道" stands last.
  for (QAbstractButton* b : p.ui(eFaceEffectToolCmd_channel).buttonGroup->buttons()) channel << b->text();
  for (QAbstractButton* b : p.ui(eFaceEffectToolCmd_bodyShapingPart).buttonGroup->buttons()) part << b->text();
  EXPECT_EQ(channel, QStringList({"b通道", "g通道", "rgb通道", "r通道"}));
  EXPECT_EQ(part, QStringList({"全身", "胳膊", "腿"}));
}

TEST(BeautyFaceWidget, ValueFieldEmitsOnReturnOnlyForAcceptedText) {
  Panel p;
  p.openPage(2);
  // 300 can be typed and stays in the field, but it lies above 255, so Return sends nothing. The
  // text is read before Return to show that typing itself was not blocked.
  tagCmdUI& ui = p.ui(eFaceEffectToolCmd_lightness);  // -255..255
  ui.lineEdit->clear();
  QTest::keyClicks(ui.lineEdit, "300");
  EXPECT_EQ(ui.lineEdit->text(), "300");
  QTest::keyClick(ui.lineEdit, Qt::Key_Return);
  EXPECT_EQ(p.spy.count(), 0);

  // A lone minus sign is the start of a number but not yet one, so Return must stay silent here
  // too.
  ui.lineEdit->clear();
  QTest::keyClicks(ui.lineEdit, "-");
  QTest::keyClick(ui.lineEdit, Qt::Key_Return);
  EXPECT_EQ(p.spy.count(), 0);

  // A negative value inside the range is accepted: Return sends it once and moves the slider to
  // it. The 0 in the pair is the number of the lightness command, not a value.
  ui.lineEdit->clear();
  QTest::keyClicks(ui.lineEdit, "-50");
  QTest::keyClick(ui.lineEdit, Qt::Key_Return);
  ASSERT_EQ(p.spy.count(), 1);
  EXPECT_EQ(p.emitted(0), std::make_pair(0, -50));
  EXPECT_EQ(ui.slider->value(), -50);
}

TEST(BeautyFaceWidget, DraggingASliderEmitsOnceOnRelease) {
  Panel p;
  tagCmdUI& ui = p.ui(eFaceEffectToolCmd_skinSoftRatio);  // 0..100, first page
  QSlider* s = ui.slider;
  ASSERT_TRUE(s->isVisible());
  // The press has to hit the handle. On the groove it would move the slider by a click instead of
  // starting a drag, which is why the slider is asserted to be down before the moves.
  QPoint at = sliderHandle(s).center();
  sendMouse(s, QEvent::MouseButtonPress, at, Qt::LeftButton);
  ASSERT_TRUE(s->isSliderDown());
  // The mouse moves one pixel at a time and stops at the slider's edge, so the loop ends even if
  // the value never reaches 40. Landing exactly on 40 needs a groove long enough that one pixel is
  // at most one step, roughly 100 pixels for 0..100.
  while (s->value() < 40 && at.x() < s->width()) {
    at.rx() += 1;
    sendMouse(s, QEvent::MouseMove, at, Qt::LeftButton);
    EXPECT_EQ(ui.lineEdit->text(), QString::number(s->value()));  // the field follows every step
  }
  ASSERT_EQ(s->value(), 40);
  // All the steps up to 40 have changed the field but sent no command. The release then sends a
  // single one with the final value, so a long drag does not start a processing run for each step.
  EXPECT_EQ(p.spy.count(), 0);
  sendMouse(s, QEvent::MouseButtonRelease, at, Qt::NoButton);
  ASSERT_EQ(p.spy.count(), 1);
  EXPECT_EQ(p.emitted(0), std::make_pair(39, 40));
}

// A click on the groove or a key moves the slider at once; the panel applies
// that value, one command per click or key (held keys repeat without
// commands, the release sends the value they reached), so the field and the
// photo never disagree.
TEST(BeautyFaceWidget, GrooveClicksAndKeysEmitOnceThePressEnds) {
  Panel p;
  tagCmdUI& ui = p.ui(eFaceEffectToolCmd_skinSoftRatio);  // 0..100, first page
  QSlider* s = ui.slider;
  ASSERT_TRUE(s->isVisible());
  // A point three pixels from the right end at half height. The value is 0, so the handle sits at
  // the left end; the assertion below makes sure the click really lands on the groove.
  const QPoint groove(s->width() - 3, s->height() / 2);
  ASSERT_FALSE(sliderHandle(s).contains(groove));
  QTest::mouseClick(s, Qt::LeftButton, {}, groove);
  // How far a groove click moves the slider is up to the style, so the test asks for a value above
  // 0 and compares the command and the field with wherever the slider went.
  ASSERT_GT(s->value(), 0);
  ASSERT_EQ(p.spy.count(), 1);
  EXPECT_EQ(p.emitted(0), std::make_pair(39, s->value()));
  EXPECT_EQ(ui.lineEdit->text(), QString::number(s->value()));

  s->setFocus();
  // keyClick sends a press and a release, so one Right key gives one command, a single step above
  // the value the groove click left.
  const int before = s->value();
  QTest::keyClick(s, Qt::Key_Right);
  ASSERT_EQ(p.spy.count(), 2);
  EXPECT_EQ(p.emitted(1), std::make_pair(39, before + 1));

  // A held key: one press, two repeats, one release.
  const auto key = [s](QEvent::Type type, bool repeat) {
    QKeyEvent e(type, Qt::Key_Left, Qt::NoModifier, QString(), repeat);
    QApplication::sendEvent(s, &e);
  };
  // The slider stands at before + 1, and three presses to the left take it to before - 2. If the
  // groove click had reached 10, the values would run 11, 10, 9, 8. This needs a click that moved
  // at least 2, since the slider stops at 0.
  key(QEvent::KeyPress, false);
  key(QEvent::KeyPress, true);
  key(QEvent::KeyPress, true);
  EXPECT_EQ(p.spy.count(), 2);
  // The release that is not a repeat ends the press and sends the value reached, so three steps
  // cost one command.
  key(QEvent::KeyRelease, false);
  ASSERT_EQ(p.spy.count(), 3);
  EXPECT_EQ(p.emitted(2), std::make_pair(39, before - 2));

  // Keys that change nothing send nothing.
  s->setValue(0);
  // Home asks for the minimum, where the slider already is, and Tab moves the focus. The unchanged
  // count also shows that the setValue call from code just before sent no command.
  QTest::keyClick(s, Qt::Key_Home);
  QTest::keyClick(s, Qt::Key_Tab);
  EXPECT_EQ(p.spy.count(), 3);
}

// The channel buttons show their whole labels ("rgb通道" included) side by
// side inside the panel, in the order b, g, rgb, r.
TEST(BeautyFaceWidget, ChannelButtonsShowTheirWholeLabels) {
  Panel p;
  p.openPage(2);
  const QList<QAbstractButton*> buttons = p.ui(eFaceEffectToolCmd_channel).buttonGroup->buttons();
  ASSERT_EQ(buttons.size(), 4);
  QWidget* row = buttons[0]->parentWidget();
  // The right edge of the button before. All buttons share one parent, so their geometries can be
  // compared: each has to start at or after this edge, which rules out both overlap and a
  // different order.
  int right = 0;
  for (QAbstractButton* b : buttons) {
    // What the radio button needs for its indicator and whole label.
    const int needed = qobject_cast<QRadioButton*>(b)->QRadioButton::sizeHint().width();
    // The needed width comes from a call qualified with QRadioButton, which bypasses any override
    // in a derived class. A button narrower than this would cut its label off.
    EXPECT_GE(b->width(), needed) << b->text().toStdString();
    EXPECT_GE(b->geometry().left(), right) << b->text().toStdString();
    right = b->geometry().right();
  }
  // Only the last edge has to be compared with the row, because the loop has shown that no earlier
  // button reaches further right.
  EXPECT_LT(right, row->width());
}

// A wheel turn over a slider is left unaccepted, so Qt hands the user's wheel
// event on to the row list, which scrolls.
TEST(BeautyFaceWidget, WheelOverASliderLeavesItsValue) {
  Panel p;
  tagCmdUI& ui = p.ui(eFaceEffectToolCmd_skinSoftRatio);
  const QPoint at = ui.slider->rect().center();
  // One notch in each direction. The slider rests at its minimum, so a turn down has no room to
  // change it, and the turn up is the one that shows the value is left alone.
  for (int delta : {-120, 120}) {
    QWheelEvent e(at, ui.slider->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                  Qt::NoScrollPhase, false);
    QApplication::sendEvent(ui.slider, &e);
    EXPECT_FALSE(e.isAccepted());
    EXPECT_EQ(ui.slider->value(), 0);
  }
  EXPECT_EQ(p.spy.count(), 0);
}

TEST(BeautyFaceWidget, RadioClicksEmitTheButtonValueAlsoWhenChecked) {
  Panel p;
  p.openPage(2);
  QButtonGroup* channel = p.ui(eFaceEffectToolCmd_channel).buttonGroup;
  // The third click hits a button that is already checked and still sends its value. The commands
  // follow clicks rather than changes of state, so a user can apply the same channel again.
  QTest::mouseClick(radio(channel, "r通道"), Qt::LeftButton);
  QTest::mouseClick(radio(channel, "rgb通道"), Qt::LeftButton);
  QTest::mouseClick(radio(channel, "rgb通道"), Qt::LeftButton);
  p.openPage(3);
  QTest::mouseClick(radio(p.ui(eFaceEffectToolCmd_bodyShapingPart).buttonGroup, "腿"), Qt::LeftButton);
  ASSERT_EQ(p.spy.count(), 4);
  // The value sent is the id of the button, not its place in the row: "rgb通道" is third in the row
  // and sends 0.
  EXPECT_EQ(p.emitted(0), std::make_pair(16, 1));
  EXPECT_EQ(p.emitted(1), std::make_pair(16, 0));
  EXPECT_EQ(p.emitted(2), std::make_pair(16, 0));
  EXPECT_EQ(p.emitted(3), std::make_pair(1002, 1));
}

TEST(BeautyFaceWidget, SwitchRowsEmitOneAndZero) {
  Panel p;
  SwitchButton* sw = p.ui(eFaceEffectToolCmd_isEyelid).switchButton;
  // The point is given because QTest aims at the middle of the widget otherwise. The second click
  // follows at once, without waiting for the switch to finish sliding, and must still be taken as
  // switching off.
  QTest::mouseClick(sw, Qt::LeftButton, {}, QPoint(15, 7));
  QTest::mouseClick(sw, Qt::LeftButton, {}, QPoint(15, 7));
  ASSERT_EQ(p.spy.count(), 2);
  EXPECT_EQ(p.emitted(0), std::make_pair(25, 1));
  EXPECT_EQ(p.emitted(1), std::make_pair(25, 0));
}

TEST(BeautyFaceWidget, ShowingValuesEmitsNothing) {
  Panel p;
  // The disabled pass runs first, so the second pass also shows that a disabled row can be enabled
  // again by the same call.
  for (bool enabled : {false, true}) {
    for (const CmdRowSpec& row : BeautyFaceWidget::rowSpecs()) {
      tagCmdUI& ui = p.ui(row.cmd);
      // The maximum suits every kind of row: the top of the range for a slider, 1 for a switch,
      // and the id of an existing button for a radio group.
      p.w.setUIValue(&ui, row.max, enabled);
      if (ui.slider) {
        EXPECT_EQ(ui.slider->value(), row.max);
        EXPECT_EQ(ui.lineEdit->text(), QString::number(row.max));
        EXPECT_EQ(ui.slider->isEnabled(), enabled);
        EXPECT_EQ(ui.lineEdit->isEnabled(), enabled);
      }
      if (ui.switchButton) {
        EXPECT_TRUE(ui.switchButton->checked());
        EXPECT_EQ(ui.switchButton->isEnabled(), enabled);
      }
      if (ui.buttonGroup) {
        EXPECT_EQ(ui.buttonGroup->checkedId(), row.max);
        // Radio rows ignore the enabled argument, so their buttons stay usable even in the
        // disabled pass.
        for (QAbstractButton* b : ui.buttonGroup->buttons()) EXPECT_TRUE(b->isEnabled());
      }
    }
  }
  // Any switch value but 1 shows off; a slider clamps while its field does not.
  tagCmdUI& eyelid = p.ui(eFaceEffectToolCmd_isEyelid);
  // The loop left this switch on and enabled, so both results below come from this call.
  p.w.setUIValue(&eyelid, 2, false);
  EXPECT_FALSE(eyelid.switchButton->checked());
  EXPECT_FALSE(eyelid.switchButton->isEnabled());
  tagCmdUI& degree = p.ui(eFaceEffectToolCmd_bodyShapingRatio);
  // This slider starts at 10, so a stored 0 puts it at 10 while the field still reads "0". The
  // field shows what is stored, even when the slider cannot.
  p.w.setUIValue(&degree, 0, false);
  EXPECT_EQ(degree.slider->value(), 10);
  EXPECT_EQ(degree.lineEdit->text(), "0");
  EXPECT_EQ(p.spy.count(), 0);
}

TEST(BeautyFaceWidget, PreviewScaleRowShowsTheStoredScaleOrSeventy) {
  {
    // The block ends the life of the QSettings object before the panel is built, so the removal is
    // written out by the time the scale is read. With no stored scale the row falls back to 70.
    QSettings ini(Setting::instance()->m_iniPath, QSettings::IniFormat);
    ini.remove("setting/scale");
  }
  Panel p;
  EXPECT_EQ(p.ui(eFaceEffectToolCmd_previewScale).lineEdit->text(), "70");
  EXPECT_EQ(p.ui(eFaceEffectToolCmd_previewScale).slider->value(), 70);
}

TEST(BeautyFaceWidget, RowsShowThePhotoAndPersonRegionsDisableWholeImageRows) {
  Panel p;
  PicProParam photo = photoWithPersons();
  // Three kinds of storage are filled: the photo-wide base record, the body shaping pair (ratio at
  // index 0, part at index 1) and the record of region 2 alone.
  photo.getBaseProcessParam()->saturation = 30;
  photo.getBaseProcessParam()->contrast = -20;
  photo.getBodyShaping()[0] = 40;
  photo.getBodyShaping()[1] = 1;
  photo.geRegionBeautyParamApi(2)->faceLiftRatio = 55;
  // The photo is handed over before a region is selected, because selecting a region fills the
  // rows from the current photo.
  p.w.setPicProParam(&photo);
  p.w.selectRegion(0);
  EXPECT_EQ(p.ui(eFaceEffectToolCmd_saturation).lineEdit->text(), "30");
  EXPECT_EQ(p.ui(eFaceEffectToolCmd_contrast).slider->value(), -20);
  EXPECT_EQ(p.ui(eFaceEffectToolCmd_bodyShapingRatio).lineEdit->text(), "40");
  EXPECT_EQ(p.ui(eFaceEffectToolCmd_bodyShapingPart).buttonGroup->checkedButton()->text(), "腿");
  // The 55 was stored for region 2, so the whole image still shows its own 0.
  EXPECT_EQ(p.ui(eFaceEffectToolCmd_faceLiftRatio).lineEdit->text(), "0");

  p.w.selectRegion(2);
  // Selecting a region in the panel also records it in the photo, so both agree on the current
  // region.
  EXPECT_EQ(photo.getCurSelectRegion(), 2);
  // The row shows the person's stored 55 although it is disabled for persons: disabling blocks
  // editing, not display.
  EXPECT_EQ(p.ui(eFaceEffectToolCmd_faceLiftRatio).lineEdit->text(), "55");
  const Cmd wholeImageOnly[] = {eFaceEffectToolCmd_faceLiftRatio, eFaceEffectToolCmd_autoSkinColorUnifyRatio,
                                eFaceEffectToolCmd_hairColorUnifyRatio, eFaceEffectToolCmd_customSkinColorValue,
                                eFaceEffectToolCmd_bodyShapingRatio};
  for (Cmd c : wholeImageOnly) {
    EXPECT_FALSE(p.ui(c).slider->isEnabled()) << c;
    EXPECT_FALSE(p.ui(c).lineEdit->isEnabled()) << c;
  }
  EXPECT_TRUE(p.ui(eFaceEffectToolCmd_skinSoftRatio).slider->isEnabled());
  // The body part buttons stay enabled while the ratio slider beside them is disabled, as radio
  // rows are not switched off by region.
  for (QAbstractButton* b : p.ui(eFaceEffectToolCmd_bodyShapingPart).buttonGroup->buttons())
    EXPECT_TRUE(b->isEnabled());

  p.w.selectRegion(0);
  for (Cmd c : wholeImageOnly) EXPECT_TRUE(p.ui(c).slider->isEnabled()) << c;
  EXPECT_EQ(p.spy.count(), 0);
}

TEST(BeautyFaceWidget, TeethSwitchesExcludeEachOther) {
  Panel p;
  PicProParam photo = photoWithPersons();
  p.w.setPicProParam(&photo);
  SwitchButton* white = p.ui(eFaceEffectToolCmd_isWhiteTeeth).switchButton;
  SwitchButton* beauty = p.ui(eFaceEffectToolCmd_isBeautyTeeth).switchButton;
  struct Case {
    int isWhite, isBeauty;
    bool whiteOn, whiteEnabled, beautyOn, beautyEnabled;
  };
  // A switch is enabled while the other one's record is 0, and when both records are 1 white wins
  // the display. So {1, 1} shows white on and beauty off with both disabled, while {0, 0} leaves
  // both off and free to use.
  for (const Case c : {Case{1, 0, true, true, false, false}, Case{0, 1, false, false, true, true},
                       Case{0, 0, false, true, false, true}, Case{1, 1, true, false, false, false}}) {
    photo.geRegionBeautyParamApi(0)->isWhiteTeeth = c.isWhite;
    photo.geRegionBeautyParamApi(0)->isBeautyTeeth = c.isBeauty;
    // The records were changed behind the panel's back, so region 0 is selected again to refresh
    // the rows. Selecting the region that is already current must therefore not be skipped.
    p.w.selectRegion(0);
    EXPECT_EQ(white->checked(), c.whiteOn) << c.isWhite << c.isBeauty;
    EXPECT_EQ(white->isEnabled(), c.whiteEnabled) << c.isWhite << c.isBeauty;
    EXPECT_EQ(beauty->checked(), c.beautyOn) << c.isWhite << c.isBeauty;
    EXPECT_EQ(beauty->isEnabled(), c.beautyEnabled) << c.isWhite << c.isBeauty;
  }
  EXPECT_EQ(p.spy.count(), 0);
}

TEST(BeautyFaceWidget, PresetComboListsEmptyFirstThenTheStore) {
  SettingProParamMng* store = SettingProParamMng::instance();
  // The store is one object shared by all tests of the program, so presets left by others are
  // removed before the entries are counted.
  for (const tagSettingProParam& s : store->getSettingParam()) store->delParam(s.id);
  store->addNullParam("人像");
  store->addNullParam("风景");
  // Entry 0 of the combo is the empty one, so preset i of this list stands at entry i + 1.
  const QList<tagSettingProParam> presets = store->getSettingParam();

  Panel p;
  QComboBox* combo = p.w.settingCombo();
  ASSERT_EQ(combo->count(), 3);
  EXPECT_EQ(combo->itemText(0), "空");
  // The empty entry carries no data, while a preset entry carries its id. That is how "no preset"
  // differs from a preset that happens to have default values.
  EXPECT_FALSE(combo->itemData(0).isValid());
  EXPECT_EQ(combo->itemText(2), "风景");
  EXPECT_EQ(combo->itemData(2).toString(), presets[1].id);
  EXPECT_EQ(combo->currentIndex(), 0);

  // A preset equal to the region's and photo-wide values changes nothing.
  PicProParam photo = photoWithPersons();
  p.w.setPicProParam(&photo);
  p.w.selectRegion(1);
  // "风景" was stored with null parameters, which match the untouched photo. The photo stays
  // unmodified and the region does not even record the id.
  combo->setCurrentIndex(2);
  EXPECT_FALSE(photo.m_isModified);
  EXPECT_TRUE(photo.geRegionBeautyParamApi(1)->settingId.isEmpty());

  // Selecting a region whose record names a preset shows that preset.
  photo.geRegionBeautyParamApi(2)->settingId = presets[0].id;
  p.w.selectRegion(2);
  EXPECT_EQ(combo->currentIndex(), 1);
  // Region 0 names no preset, so the combo goes back to the empty entry instead of keeping that of
  // region 2.
  p.w.selectRegion(0);
  EXPECT_EQ(combo->currentIndex(), 0);
  for (const tagSettingProParam& s : store->getSettingParam()) store->delParam(s.id);
}

// In the program's dark style the whole-image button's text is dark on its
// white circle, not light text that cannot be read there.
TEST(BeautyFaceWidget, TheWholeImageButtonHasDarkTextOnItsWhiteCircle) {
  // The program look is set on the whole application, so the old style sheet and font are kept and
  // put back for the tests that follow.
  const QString oldSheet = qApp->styleSheet();
  const QFont oldFont = QApplication::font();
  halvo::startup::applyProgramLook();
  {
    // The panel is built after the look is applied and destroyed by the inner block before the old
    // look returns.
    Panel p;
    PicProParam photo;
    photo.addRegion(QRect(), cv::Mat());
    QButtonGroup group;
    QList<QButtonGroup*> groups{&group};
    // The list holds one button group per picture, so the current picture is set to 0 before the
    // button is added to the only group here.
    p.w.setCurPictureIndex(0);
    p.w.addBeautyRecognition(0, QRect(), QImage(), &photo, groups);
    QApplication::processEvents();
    ASSERT_EQ(group.buttons().size(), 1);
    const QImage img = group.buttons()[0]->grab().toImage();
    // Pixels are sorted by grey value, and the blended ones along edges, from 96 to 224, count as
    // neither. This keeps smoothed edges from passing as text or as circle.
    int dark = 0, white = 0;
    for (int y = 0; y < img.height(); ++y)
      for (int x = 0; x < img.width(); ++x) {
        const int grey = qGray(img.pixel(x, y));
        dark += grey < 96;
        white += grey > 224;
      }
    // A circle that fills a square covers about 78 percent of it, so a third leaves room for the
    // text and the surroundings. A 60 by 60 button would need more than 1200 white pixels.
    EXPECT_GT(white, img.width() * img.height() / 3);  // the circle
    EXPECT_GT(dark, 20);                               // the text's strokes
  }
  qApp->setStyleSheet(oldSheet);
  QApplication::setFont(oldFont);
}

TEST(BeautyFaceWidget, PersonButtonLightensItsThumbnailAndSelectsItsRegion) {
  Panel p;
  PicProParam photo = photoWithPersons();
  QButtonGroup group;
  QList<QButtonGroup*> groups{&group};
  p.w.setCurPictureIndex(0);
  // The buttons are added in region order, so buttons[i] belongs to region i. The picture passed
  // is empty; the persons' icons come from the photo's own thumbnails.
  for (int i = 0; i < photo.getRegionCount(); ++i)
    p.w.addBeautyRecognition(i, photo.getRegionRect(i), QImage(), &photo, groups);
  p.w.setPicProParam(&photo);
  p.w.selectRegion(0);
  const QList<QAbstractButton*> buttons = group.buttons();
  ASSERT_EQ(buttons.size(), 3);
  EXPECT_EQ(buttons[0]->text(), "全图");
  // Takes one pixel of the icon at the size it is shown. The thumbnails are filled with one
  // colour, so a single pixel is enough to identify and compare them.
  const auto iconColour = [](QAbstractButton* b) {
    return b->icon().pixmap(b->iconSize()).toImage().pixelColor(10, 10);
  };
  const QColor plain = iconColour(buttons[2]);
  EXPECT_EQ(plain, QColor(40, 40, 200));

  QTest::mouseClick(buttons[2], Qt::LeftButton);
  // One click has to change several things together: the current region, the face rectangle in the
  // picture view and the enabled state of the whole-image rows.
  EXPECT_EQ(p.w.curRegion(), 2);
  EXPECT_EQ(p.w.showImageWidget()->faceRect(), QRect(100, 10, 40, 60));
  EXPECT_FALSE(p.ui(eFaceEffectToolCmd_faceLiftRatio).slider->isEnabled());
  // Both blue and red must rise above their plain 200 and 40, which means the thumbnail moved
  // towards white rather than merely became bluer.
  const QColor lit = iconColour(buttons[2]);
  EXPECT_GT(lit.blue(), 200);
  EXPECT_GT(lit.red(), 40);
  EXPECT_EQ(iconColour(buttons[1]), QColor(200, 40, 40));

  QTest::mouseClick(buttons[1], Qt::LeftButton);
  // The colour returns exactly to the one read before the first click, so selecting a person again
  // and again cannot bleach the thumbnail.
  EXPECT_EQ(iconColour(buttons[2]), plain);
  EXPECT_EQ(buttons[0]->text(), "全图");
  EXPECT_EQ(p.spy.count(), 0);
}

// Renders the panel on each of its pages into the build folder for review.
TEST(BeautyFaceWidget, ScreenshotOfEveryPage) {
  // The interface texts are Chinese: the install script provides a CJK font.
  EXPECT_TRUE(QFontDatabase::families().contains("Noto Sans CJK SC"));
  Panel p;
  p.w.resize(1400, 900);
  // The panel is emptied first and then given the photo, so the screenshots show a panel that went
  // from no photo to a loaded one.
  p.w.setEmpetyImg();
  PicProParam photo;
  photo.setSrcFile(QStringLiteral(ZORV_TEST_DATA "/astronaut.png"));
  // The source doubles as the scaled file, so the panel has a picture to show without any
  // processing.
  photo.setScaleFile(photo.getSrcFile(), 0);
  photo.addRegion(QRect(), cv::Mat());
  QButtonGroup group;
  QList<QButtonGroup*> groups{&group};
  p.w.addBeautyRecognition(0, QRect(), QImage(), &photo, groups);
  p.w.setPicProParam(&photo);
  p.w.selectRegion(0);
  // The size of the test picture, checked here so that the screenshots cannot be taken of an empty
  // view.
  EXPECT_EQ(p.w.showImageWidget()->pixmap().size(), QSize(512, 512));
  // The switches slide to the values shown.
  const QList<SwitchButton*> switches = p.w.findChildren<SwitchButton*>();
  ASSERT_FALSE(switches.isEmpty());
  // A grab taken while a switch is sliding would show it halfway. The wait runs the event loop,
  // which the animations need in order to advance, and gives up after a minute.
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        return std::all_of(switches.begin(), switches.end(), [](const SwitchButton* s) {
          return s->animation()->state() == QAbstractAnimation::Stopped;
        });
      },
      60000));
  const QDir out(QCoreApplication::applicationDirPath());
  for (int page = 0; page < 5; ++page) {
    p.openPage(page);
    EXPECT_EQ(p.w.pages()->currentIndex(), page);
    // Pages count from 0 and file names from 1, so page 0 becomes effect_panel_page1.png and page
    // 4 effect_panel_page5.png.
    const QString file = out.filePath(QStringLiteral("effect_panel_page%1.png").arg(page + 1));
    ASSERT_TRUE(p.w.grab().save(file)) << file.toStdString();
  }
}
