// Small widget builders shared by the work page and the account pages.
#pragma once

#include <QLabel>
#include <QMargins>
#include <QPixmap>
#include <QString>
#include <QWidget>

class QPushButton;

namespace halvo {
// Folder of the program's interface pictures, relative to the program folder.
inline constexpr const char* kInterfacePictureDir = "QDarkStyleSheet/qdarkstyle/dark/add_rc/";
}  // namespace halvo

// Gives the button the picture "<interface pictures>/<name>" as its icon; a
// missing file gives an empty icon.
void setBtnIcon(QPushButton* button, const QString& name);

// A bordered input row of the given width and 48 px high: 14 px, the picture
// "<interface pictures>/<icon>" (28 x 45), 14 px, then `field`. The row has
// no parent until the caller places it.
QWidget* createComWidget(QWidget* field, int width, const QString& icon);

namespace halvo {

// A picture that takes the size its layout gives it, so that a page made for
// a large screen still fits a small one. Cover fills the label and crops what
// sticks out (centred); Fit shows the whole picture inside the label, centred.
// Its size hint is the picture's size; it can shrink to nothing.
class ScaledPicture : public QLabel {
 public:
  enum Mode { Cover, Fit };
  ScaledPicture(const QPixmap& picture, Mode mode, QWidget* parent = nullptr);
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;
  const QPixmap& picture() const { return m_picture; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QPixmap m_picture;
  Mode m_mode;
  QPixmap m_scaled;  // the picture at the last painted size
};

// Holds `content` inside margins: the full margins while there is room for
// them and the content's minimum size, less of them (each side in the same
// proportion) when there is not. Its minimum size is the content's, so the
// margins never keep a page from fitting a small screen.
class RoomyMargins : public QWidget {
 public:
  RoomyMargins(QWidget* content, QMargins full, QWidget* parent = nullptr);
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;
  QMargins margins() const;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  QWidget* m_content;
  QMargins m_full;
};

}  // namespace halvo
