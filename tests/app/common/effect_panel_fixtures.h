// What the user does to the effect panel's rows, sent through the widgets,
// and the preset store the panel's tests start from.
#pragma once

#include <QButtonGroup>
#include <QLineEdit>
#include <QTest>
#include <functional>

#include "BeautyFaceWidget.h"
#include "PicProParam.h"
#include "SettingProParamMng.h"
#include "SwitchButton.h"

namespace halvo::test::panel_fixtures {

// The user sets a row's value: Return in the field, a click on the switch
// or on the radio button.
inline void userSets(BeautyFaceWidget& panel, eFaceEffectToolCmd cmd, int value) {
  tagCmdUI& u = *panel.cmdUI(cmd);
  if (u.lineEdit) {
    u.lineEdit->setText(QString::number(value));
    QTest::keyClick(u.lineEdit, Qt::Key_Return);
  } else if (u.switchButton) {
    if (u.switchButton->checked() != (value == 1)) QTest::mouseClick(u.switchButton, Qt::LeftButton, {}, {15, 7});
  } else if (u.buttonGroup) {
    QTest::mouseClick(u.buttonGroup->button(value), Qt::LeftButton);
  }
}

// One case of a command table: with `region` selected the user sets `cmd` to
// `value`, which `field` reads back from the photo.
struct CommandCase {
  int region;
  eFaceEffectToolCmd cmd;
  int value;
  std::function<int(PicProParam&)> field;
};

// Empties the preset store.
inline void clearStore() {
  SettingProParamMng* store = SettingProParamMng::instance();
  for (const tagSettingProParam& p : store->getSettingParam()) store->delParam(p.id);
}

// An empty store gets two presets: "空白" with the default values and
// "柔肤" with skin smoothing 70 and saturation 15; returns the id of "柔肤".
inline QString storeBlankAndSoftPresets() {
  clearStore();
  SettingProParamMng* store = SettingProParamMng::instance();
  store->addNullParam("空白");
  store->addNullParam("柔肤");
  PicProParam source;
  source.addRegion(QRect(), cv::Mat());
  source.geRegionBeautyParamApi(0)->skinSoftRatio = 70;
  source.getBaseProcessParam()->saturation = 15;
  const QString soft = store->getSettingParam()[1].id;
  store->setUpParam(soft, &source, 0);
  return soft;
}

}  // namespace halvo::test::panel_fixtures
