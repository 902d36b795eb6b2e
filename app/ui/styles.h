// The style sheets of the program's windows and pages, in one place. Each
// constant is the exact text a widget is given with setStyleSheet; the window's
// dark style sheet (loaded at start) comes first and these refine it.
//
// The editing core's dialogs (the busy dialog, the preset dialog) take theirs
// from dialog_styles.h, since the core sits below this library; it is included
// here, with the 删除 button's text that the account tables share.
#pragma once

#include <QLatin1String>

#include "dialog_styles.h"

namespace halvo::style {

// clang-format off

// Work page (mainWidget).
inline constexpr QLatin1String kWorkPage(".QWidget{background-color:#000000;}");
// The toolbar above the panel and the left column with the picture list.
inline constexpr QLatin1String kWorkSidePanel(".QWidget{background-color:#303030;}");
// The toolbar's text buttons.
inline constexpr QLatin1String kWorkTextButton("font-size: 16px;");
// The note under the picture list.
inline constexpr QLatin1String kPreviewNote("background-color:#303030;");

// Effect panel (BeautyFaceWidget).
inline constexpr QLatin1String kEffectPanel("QScrollBar{width:0px;};background:#1F1F21;border:none;");
// The category bar on the panel's left.
inline constexpr QLatin1String kCategoryBar("background-color:#29292B;");
// A bar item: the one of the current page, and the others.
inline constexpr QLatin1String kBarItemSelected("background-color:#000000;color:#FFFFFF;");
inline constexpr QLatin1String kBarItem("color:#FFFFFF;");
// The page stack, each page and its row list.
inline constexpr QLatin1String kBorderless("border: none;");
// A page's title and a bar item's title.
inline constexpr QLatin1String kSmallTitle("font:12px;");
// The right column with the preset choice, the pages and the buttons.
inline constexpr QLatin1String kRightPanel("background-color:#303030;font:12px;");
inline constexpr QLatin1String kPresetChoice("font:12px");
inline constexpr QLatin1String kSavePresetButton("font-size:12px;");
// 同步所有, 恢复, 恢复所有 and 人物识别.
inline constexpr QLatin1String kPanelButton("font-size: 12px;");
// The photo view's container.
inline constexpr QLatin1String kViewContainer("background-color:#000000;border:none;");
// The label of a command row.
inline constexpr QLatin1String kRowLabel("font-size: 16px;");
inline constexpr QLatin1String kRadioRow("QRadioButton{spacing:2px;} QRadioButton::indicator{margin-left:0px;}");
// A person button of the region row: dark text on a white circle (the window's
// style sheet gives buttons light text, unreadable there).
inline constexpr QLatin1String kPersonButton("background-color:white;color:#202020;border:none;border-radius:20px;");

// The bordered input rows of the login and registration forms (createComWidget).
inline constexpr QLatin1String kInputRow(
    ".QWidget{border-width:1px; border-style: solid; border-radius:2px; border-color: rgb(90, 90, 90);}");
inline constexpr QLatin1String kInputRowIcon("background:transparent;");
inline constexpr QLatin1String kInputRowField("font:18px;border:0px;");

// Login and registration forms: the main button (登录, 注册) and the links.
inline constexpr QLatin1String kFormMainButton(
    "QPushButton {background-color: #195AF3;color: #DFE1E2;border-radius: 4px;padding: 2px;outline: none;"
    "border: none} QPushButton:hover {background-color: #395AF3;color: #DFE1E2}");
inline constexpr QLatin1String kFormLinkButton("background:transparent;text-decoration:underline;");

// Account tables: the phone cell's editor (their 删除 button is kDeleteButton).
inline constexpr QLatin1String kPhoneEditor("border:0px;");

// clang-format on

}  // namespace halvo::style
