/*
 * Builds small interface pieces: button icons, input rows, pictures that follow their size and
 * margins that give way. The two functions set up plain Qt widgets once. The two classes answer
 * Qt's calls instead: they report size hints to the layout, then paint or place their content for
 * the size they are given.
 */
#include "WidgetBuilders.h"

#include "styles.h"

#include <algorithm>

#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QWidget>

void setBtnIcon(QPushButton* button, const QString& name) {
  QIcon icon;
  icon.addFile(QString::fromLatin1(halvo::kInterfacePictureDir) + name, QSize(), QIcon::Normal, QIcon::Off);
  button->setIcon(icon);
}

QWidget* createComWidget(QWidget* field, int width, const QString& icon) {
  auto* row = new QWidget();
  row->setStyleSheet(halvo::style::kInputRow);
  row->setFixedSize(width, 48);
  auto* label = new QLabel(row);
  label->setPixmap(QPixmap(QString::fromLatin1(halvo::kInterfacePictureDir) + icon));
  label->setFixedSize(28, 45);
  label->setStyleSheet(halvo::style::kInputRowIcon);
  field->setStyleSheet(halvo::style::kInputRowField);
  field->setFixedHeight(45);
  // The layout makes the field a child of the row, so the row deletes it. Margins, gaps and icon
  // take 58 px, which leaves the field 292 px in a row of 350.
  auto* layout = new QHBoxLayout(row);
  layout->setSpacing(0);
  layout->setContentsMargins(1, 1, 1, 1);
  layout->addSpacing(14);
  layout->addWidget(label);
  layout->addSpacing(14);
  layout->addWidget(field);
  return row;
}

namespace halvo {

ScaledPicture::ScaledPicture(const QPixmap& picture, Mode mode, QWidget* parent)
    : QLabel(parent), m_picture(picture), m_mode(mode) {
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
}

QSize ScaledPicture::sizeHint() const { return m_picture.isNull() ? QSize(0, 0) : m_picture.size(); }

QSize ScaledPicture::minimumSizeHint() const { return QSize(0, 0); }

void ScaledPicture::paintEvent(QPaintEvent* event) {
  QLabel::paintEvent(event);  // the label's own frame and background
  if (m_picture.isNull() || width() <= 0 || height() <= 0) return;
  // A 400 x 200 picture in a 100 x 100 label becomes 200 x 100 for Cover, drawn from x = -50, and
  // 100 x 50 for Fit, drawn from y = 25.
  const QSize target =
      m_picture.size().scaled(size(), m_mode == Cover ? Qt::KeepAspectRatioByExpanding : Qt::KeepAspectRatio);
  if (target.isEmpty()) return;
  // Smooth scaling is costly, so the result is kept until the target size changes. The target
  // already has the right proportions, and ignoring them here gives exactly that size, which this
  // comparison needs.
  if (m_scaled.size() != target)
    m_scaled = target == m_picture.size() ? m_picture
                                          : m_picture.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  QPainter painter(this);
  painter.drawPixmap((width() - target.width()) / 2, (height() - target.height()) / 2, m_scaled);
}

RoomyMargins::RoomyMargins(QWidget* content, QMargins full, QWidget* parent)
    : QWidget(parent), m_content(content), m_full(full) {
  m_content->setParent(this);
}

QSize RoomyMargins::sizeHint() const {
  return m_content->sizeHint() + QSize(m_full.left() + m_full.right(), m_full.top() + m_full.bottom());
}

QSize RoomyMargins::minimumSizeHint() const { return m_content->minimumSizeHint(); }

QMargins RoomyMargins::margins() const {
  // The room left after the content's minimum goes to the margins, up to
  // their full size, shared by both sides of each axis in their proportion.
  const QSize need = m_content->minimumSizeHint();
  // With margins of 350 and 350 and a room of 300, each side gets 300 * 350 / 700 = 150. Negative
  // room counts as 0, and a full size of 0 leaves early to avoid dividing by it.
  const auto share = [](int room, int a, int b, int* outA, int* outB) {
    const int full = a + b;
    if (room >= full || full == 0) {
      *outA = a, *outB = b;
      return;
    }
    room = std::max(room, 0);
    *outA = static_cast<int>(static_cast<long long>(room) * a / full);
    *outB = static_cast<int>(static_cast<long long>(room) * b / full);
  };
  int l, r, t, b;
  share(width() - need.width(), m_full.left(), m_full.right(), &l, &r);
  share(height() - need.height(), m_full.top(), m_full.bottom(), &t, &b);
  return QMargins(l, t, r, b);
}

void RoomyMargins::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // No layout manages the content, so it is placed by hand here.
  m_content->setGeometry(rect().marginsRemoved(margins()));
}

}  // namespace halvo
