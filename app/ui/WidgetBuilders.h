// Small widget builders shared by the work page and the account pages.
#pragma once

#include <QString>

class QPushButton;
class QWidget;

// Folder of the program's interface pictures, relative to the program folder.
inline constexpr const char* kInterfacePictureDir = "QDarkStyleSheet/qdarkstyle/dark/add_rc/";

// Gives the button the picture "<interface pictures>/<name>" as its icon; a
// missing file gives an empty icon.
void setBtnIcon(QPushButton* button, const QString& name);

// A bordered input row of the given width and 48 px high: 14 px, the picture
// "<interface pictures>/<icon>" (28 x 45), 14 px, then `field`. The row has
// no parent until the caller places it.
QWidget* createComWidget(QWidget* field, int width, const QString& icon);
