// A developer's viewer: shows one picture in a 1920 x 1080 dialog, read with
// or without its orientation metadata, in a label or painted directly.
#pragma once

#include <QDialog>
#include <QPixmap>
#include <QString>

class CImageTestDialog : public QDialog {
  Q_OBJECT
 public:
  // mode 1: plain loading, shown in a label; 2: orientation applied, shown in
  // a label; 3: orientation applied, painted; any other: empty dialog.
  CImageTestDialog(QString path, int mode, QWidget* parent = nullptr);
  const QPixmap& paintedPixmap() const { return m_pixmap; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QPixmap m_pixmap;
};

// Asks for a picture file and shows it modally in a CImageTestDialog.
void imageTest(int mode);
