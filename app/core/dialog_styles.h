// The style sheets of the editing core's two dialogs, the busy dialog and the
// preset dialog. They sit in the core, below the interface library, so their
// texts live here; app/ui/styles.h includes this header, which makes every
// style text of the program reachable from there.
#pragma once

#include <QLatin1String>

namespace halvo::style {

// clang-format off

// Busy dialog (ProgressWidget): the dialog, its text and its bar (two rules).
inline constexpr QLatin1String kBusyDialog("background:rgb(42,140,119)");
inline constexpr QLatin1String kBusyText("QLabel{font-size:14px;color:white;background:transparent;}");
inline constexpr QLatin1String kBusyBar(
    "QProgressBar{text-align:center;background-color:rgba(255,255,255,1);border:1px;border-radius:5px;}"
    "QProgressBar::chunk{background-color:rgb(42,140,119);width:50px;margin:1px;}");

// The 删除 button of the preset dialog and of the account tables.
inline constexpr QLatin1String kDeleteButton(
    "QPushButton {background-color: #FF0000;color: #FFFFFF;border-radius: 4px;padding: 2px;outline: none;"
    "border: none} QPushButton:hover {background-color: #FF0000;color: #FFFFFF}");

// clang-format on

}  // namespace halvo::style
