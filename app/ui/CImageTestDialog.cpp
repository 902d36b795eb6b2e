/*
 * Picks an image file, decodes it and scales it to fit a fixed window, then shows it through one
 * of two routes. The mode chooses the route in the constructor: a child label holds the pixmap, or
 * m_pixmap is filled and paintEvent draws it. Decoding and scaling finish before the dialog is
 * shown.
 */
#include "CImageTestDialog.h"

#include <QFileDialog>
#include <QImageReader>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace {
constexpr int kWidth = 1920;
constexpr int kHeight = 1080;

// Scales by the smaller of the two ratios, enlarging small pictures too: 6000 x 4000 gives
// min(0.32, 0.27), so 1620 x 1080.
QPixmap fitted(const QImage& image) {
  return QPixmap::fromImage(image).scaled(kWidth, kHeight, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

QImage readOriented(const QString& path) {
  QImageReader reader(path);
  reader.setAutoTransform(true);
  return reader.read();
}
}  // namespace

CImageTestDialog::CImageTestDialog(QString path, int mode, QWidget* parent) : QDialog(parent) {
  setFixedSize(kWidth, kHeight);
  setWindowTitle(QStringLiteral("Image test"));
  setWindowFlags(Qt::MSWindowsFixedSizeDialogHint | Qt::WindowCloseButtonHint);
  if (mode == 1 || mode == 2) {
    QImage image;
    if (mode == 1) {
      QImageReader reader(path);
      reader.setAutoTransform(false);
      image = reader.read();
    } else {
      image = readOriented(path);
    }
    auto* label = new QLabel(this);
    label->setObjectName(QStringLiteral("ImageLabel"));
    label->setFixedSize(kWidth, kHeight);
    label->setPixmap(fitted(image));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(15, 15, 15, 15);
    layout->addWidget(label);
  } else if (mode == 3) {
    m_pixmap = fitted(readOriented(path));
  }
}

// m_pixmap stays null in the label modes and after a failed read, so only the base painting
// happens then.
void CImageTestDialog::paintEvent(QPaintEvent* event) {
  QDialog::paintEvent(event);
  if (m_pixmap.isNull()) return;
  QPainter painter(this);
  painter.drawPixmap(0, 0, m_pixmap);
}

void imageTest(int mode) {
  const QString path = QFileDialog::getOpenFileName(
      nullptr, QString(), QString(),
      QStringLiteral("Images (*.jpg *.jpeg *.png *.bmp *.gif *.CR2 *.CR3 *.ORF  *.RW2  *.ARW  *.NEF  *.DNG)"));
  // Cancelling the file dialog returns an empty path.
  if (path.isEmpty()) return;
  CImageTestDialog dialog(path, mode, nullptr);
  dialog.exec();
}
