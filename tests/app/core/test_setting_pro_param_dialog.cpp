// The preset dialog over the real preset store: add, rename through an edited
// table cell, fill from a photo and close, delete after a question.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTableView>
#include <QTest>
#include <QTimer>

#include "PicProParam.h"
#include "SettingProParamDialog.h"
#include "SettingProParamMng.h"

namespace {
// The store is one instance for the process, so each test clears what earlier ones left. Presets
// are deleted by id because names may repeat.
SettingProParamMng* emptyStore() {
  SettingProParamMng* store = SettingProParamMng::instance();
  for (const tagSettingProParam& p : store->getSettingParam()) store->delParam(p.id);
  return store;
}

QStringList storedNames() {
  QStringList names;
  for (const tagSettingProParam& p : SettingProParamMng::instance()->getSettingParam()) names << p.name;
  return names;
}

// Answers the next question box with `answer`, counting the questions asked.
void answerNextQuestion(QMessageBox::StandardButton answer, int* asked) {
  // Must be called before the click that opens the box: that click blocks until the box is
  // answered, and the timer fires in the box's own event loop. The counter must outlive the timer.
  QTimer::singleShot(0, [answer, asked] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    // The cast gives null when no modal widget is up or when it is not a message box; the
    // assertion then leaves only this lambda, not the test.
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->windowTitle(), "提示");
    EXPECT_EQ(box->text(), "确定要删除?");
    ++*asked;
    box->button(answer)->click();
  });
}

// Shows the dialog with show() rather than exec(), so the test keeps control and can click and
// inspect it.
struct Dialog {
  SettingProParamDialog d;
  Dialog() { d.show(); }
  void add(const QString& name) {
    d.m_nameEdit->setText(name);
    QTest::mouseClick(d.m_addButton, Qt::LeftButton);
  }
  void selectRow(int row) { d.m_tableView->setCurrentIndex(d.m_model->index(row, 0)); }
};
}  // namespace

TEST(SettingProParamDialog, BuildsTheWindowFromTheStore) {
  // Stored before the dialog is built, because the test expects the row to be there without any
  // click.
  emptyStore()->addNullParam("甲");
  Dialog t;
  EXPECT_EQ(t.d.windowTitle(), "预设管理");
  EXPECT_EQ(t.d.size(), QSize(700, 400));
  EXPECT_EQ(t.d.m_model->headerData(0, Qt::Horizontal).toString(), "预设名");
  ASSERT_EQ(t.d.m_model->rowCount(), 1);
  // The row carries the preset's id beside its name, which ties it to one preset even when names
  // are equal.
  EXPECT_EQ(t.d.m_model->index(0, 0).data(SettingProParamDialog::kIdRole).toString(),
            SettingProParamMng::instance()->getSettingParam()[0].id);
  // An icon whose image cannot be loaded gives a null pixmap, so this shows that the picture was
  // found.
  EXPECT_FALSE(t.d.m_renameButton->icon().pixmap(16, 16).isNull());
  EXPECT_FALSE(t.d.m_saveButton->icon().pixmap(16, 16).isNull());
  EXPECT_TRUE(t.d.windowFlags().testFlag(Qt::WindowCloseButtonHint));
  EXPECT_FALSE(t.d.windowFlags().testFlag(Qt::WindowMinimizeButtonHint));
  QWidget owner;
  // A widget with a parent is embedded in it unless its flags make it a window, so setting flags
  // must keep the window type.
  EXPECT_TRUE(SettingProParamDialog(&owner).isWindow());
}

TEST(SettingProParamDialog, AddNeedsANameAndKeepsRepeatedNamesApart) {
  emptyStore();
  Dialog t;
  t.add("");
  EXPECT_FALSE(t.d.m_changed);
  EXPECT_EQ(t.d.m_model->rowCount(), 0);

  t.add("人像");
  t.add("人像");
  EXPECT_TRUE(t.d.m_changed);
  // The name stays in the field after an add, so pressing the button again adds a second preset of
  // that name.
  EXPECT_EQ(t.d.m_nameEdit->text(), "人像");
  ASSERT_EQ(t.d.m_model->rowCount(), 2);
  EXPECT_NE(t.d.m_model->index(0, 0).data(SettingProParamDialog::kIdRole),
            t.d.m_model->index(1, 0).data(SettingProParamDialog::kIdRole));
  EXPECT_EQ(storedNames(), QStringList({"人像", "人像"}));
}

TEST(SettingProParamDialog, RenameStoresTheNameTypedIntoTheCell) {
  emptyStore()->addNullParam("旧名");
  Dialog t;
  QTest::mouseClick(t.d.m_renameButton, Qt::LeftButton);  // no current row
  EXPECT_FALSE(t.d.m_changed);

  t.selectRow(0);
  t.d.m_tableView->edit(t.d.m_model->index(0, 0));
  // The view creates the cell editor as a child of its viewport, so it can be found there only
  // after edit().
  auto* editor = t.d.m_tableView->viewport()->findChild<QLineEdit*>();
  ASSERT_NE(editor, nullptr);
  // With everything selected, the typed text replaces the old name instead of being inserted into
  // it.
  editor->selectAll();
  // QTest types Latin-1 only: a key event carrying the text, as an input method sends.
  QKeyEvent typed(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QStringLiteral("新名"));
  QApplication::sendEvent(editor, &typed);
  EXPECT_EQ(editor->text(), "新名");
  QTest::keyClick(editor, Qt::Key_Return);
  QApplication::processEvents();  // the delegate commits by a queued call
  EXPECT_EQ(t.d.m_model->index(0, 0).data().toString(), "新名");
  // The row chosen by selectRow is still current, so this click has a preset to rename, unlike the
  // first one.
  QTest::mouseClick(t.d.m_renameButton, Qt::LeftButton);
  EXPECT_TRUE(t.d.m_changed);
  EXPECT_EQ(storedNames(), QStringList({"新名"}));
}

TEST(SettingProParamDialog, SaveFillsTheSelectedPresetFromThePhotoAndCloses) {
  SettingProParamMng* store = emptyStore();
  store->addNullParam("人像");
  PicProParam photo;
  // Region 0 must exist before its record is filled below. An empty rectangle and matrix are
  // enough, as only parameters are saved.
  photo.addRegion(QRect(), cv::Mat());
  photo.geRegionBeautyParamApi(0)->skinSoftRatio = 60;
  photo.geRegionBeautyParamApi(0)->settingId = "{from-region}";
  photo.getBaseProcessParam()->lightness = -12;
  photo.getBodyShaping()[0] = 30;

  Dialog t;
  // The dialog gets a plain pointer. The photo is declared before the dialog and so is destroyed
  // after it.
  t.d.m_param = &photo;
  t.d.m_region = 0;
  QTest::mouseClick(t.d.m_saveButton, Qt::LeftButton);  // no current row: stays open
  EXPECT_TRUE(t.d.isVisible());
  EXPECT_EQ(store->getSettingParam()[0].beautyParam.skinSoftRatio, 0);

  t.selectRow(0);
  QTest::mouseClick(t.d.m_saveButton, Qt::LeftButton);
  EXPECT_FALSE(t.d.isVisible());
  EXPECT_EQ(t.d.result(), QDialog::Accepted);
  // Saving reports itself through the Accepted result; m_changed, which add, rename and delete
  // set, stays false.
  EXPECT_FALSE(t.d.m_changed);
  const tagSettingProParam saved = store->getSettingParam()[0];
  EXPECT_EQ(saved.name, "人像");
  EXPECT_EQ(saved.beautyParam.skinSoftRatio, 60);
  // The id text comes over with the rest of the region's record, while the preset keeps its own
  // name.
  EXPECT_EQ(saved.beautyParam.settingId, "{from-region}");
  EXPECT_EQ(saved.baseProcessParam.lightness, -12);
  // The preset's degree is taken from the first body shaping value, set to 30 above.
  EXPECT_EQ(saved.degree, 30);
}

TEST(SettingProParamDialog, DeleteAsksFirst) {
  emptyStore();
  SettingProParamMng::instance()->addNullParam("甲");
  SettingProParamMng::instance()->addNullParam("乙");
  Dialog t;
  int asked = 0;
  answerNextQuestion(QMessageBox::Yes, &asked);  // no current row: nothing to delete
  QTest::mouseClick(t.d.m_deleteButton, Qt::LeftButton);
  // The question is asked even with no row chosen; answering Yes then changes neither the store
  // nor m_changed.
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(storedNames(), QStringList({"甲", "乙"}));
  EXPECT_FALSE(t.d.m_changed);

  t.selectRow(0);
  answerNextQuestion(QMessageBox::No, &asked);
  QTest::mouseClick(t.d.m_deleteButton, Qt::LeftButton);
  EXPECT_EQ(storedNames(), QStringList({"甲", "乙"}));

  answerNextQuestion(QMessageBox::Yes, &asked);
  QTest::mouseClick(t.d.m_deleteButton, Qt::LeftButton);
  // One question for each of the three clicks. After No the row stays current, so the last click
  // needs no new selection.
  EXPECT_EQ(asked, 3);
  EXPECT_EQ(storedNames(), QStringList({"乙"}));
  EXPECT_EQ(t.d.m_model->rowCount(), 1);
  EXPECT_TRUE(t.d.m_changed);
}
