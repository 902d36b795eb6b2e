// The style sheet texts the windows and pages carry: each text is written
// here as the program must show it, and a widget of the built window (all five
// pages), of the preset dialog or of the busy dialog must carry it exactly.
#include <gtest/gtest.h>

#include <QSet>
#include <QWidget>

#include "ProgressWidget.h"
#include "SettingProParamDialog.h"
#include "mainWidget.h"

namespace {

QSet<QString> sheetsOf(const QWidget& root) {
  QSet<QString> sheets{root.styleSheet()};
  for (const QWidget* w : root.findChildren<QWidget*>()) sheets.insert(w->styleSheet());
  return sheets;
}

TEST(Styles, EveryWindowAndPageCarriesItsStyleTexts) {
  mainWidget window;
  SettingProParamDialog presets;
  QSet<QString> sheets = sheetsOf(window);
  sheets += sheetsOf(presets);
  sheets += sheetsOf(*ProgressWidget::instance());

  // clang-format off
  const char* const expected[] = {
    // Work page.
    ".QWidget{background-color:#000000;}", ".QWidget{background-color:#303030;}", "font-size: 16px;",
    "background-color:#303030;",
    // Effect panel.
    "QScrollBar{width:0px;};background:#1F1F21;border:none;", "background-color:#29292B;",
    "background-color:#000000;color:#FFFFFF;", "color:#FFFFFF;", "border: none;", "font:12px;",
    "background-color:#303030;font:12px;", "font:12px", "font-size:12px;", "font-size: 12px;",
    "background-color:#000000;border:none;",
    "QRadioButton{spacing:2px;} QRadioButton::indicator{margin-left:0px;}",
    // Login and registration forms.
    ".QWidget{border-width:1px; border-style: solid; border-radius:2px; border-color: rgb(90, 90, 90);}",
    "background:transparent;", "font:18px;border:0px;",
    "QPushButton {background-color: #195AF3;color: #DFE1E2;border-radius: 4px;padding: 2px;outline: none;border: none} "
    "QPushButton:hover {background-color: #395AF3;color: #DFE1E2}",
    "background:transparent;text-decoration:underline;",
    // The 删除 buttons of the account pages and the preset dialog.
    "QPushButton {background-color: #FF0000;color: #FFFFFF;border-radius: 4px;padding: 2px;outline: none;border: none} "
    "QPushButton:hover {background-color: #FF0000;color: #FFFFFF}",
    // Busy dialog.
    "background:rgb(42,140,119)", "QLabel{font-size:14px;color:white;background:transparent;}",
    "QProgressBar{text-align:center;background-color:rgba(255,255,255,1);border:1px;border-radius:5px;}"
    "QProgressBar::chunk{background-color:rgb(42,140,119);width:50px;margin:1px;}",
  };
  // clang-format on
  for (const char* text : expected) EXPECT_TRUE(sheets.contains(QString::fromUtf8(text))) << text;
}

}  // namespace
