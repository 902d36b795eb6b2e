#include "WidgetBuilders.h"

#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QWidget>

void setBtnIcon(QPushButton* button, const QString& name) {
  QIcon icon;
  icon.addFile(QString::fromLatin1(kInterfacePictureDir) + name, QSize(), QIcon::Normal, QIcon::Off);
  button->setIcon(icon);
}

QWidget* createComWidget(QWidget* field, int width, const QString& icon) {
  auto* row = new QWidget();
  row->setStyleSheet(QStringLiteral(
      ".QWidget{border-width:1px; border-style: solid; border-radius:2px; border-color: rgb(90, 90, 90);}"));
  row->setFixedSize(width, 48);
  auto* label = new QLabel(row);
  label->setPixmap(QPixmap(QString::fromLatin1(kInterfacePictureDir) + icon));
  label->setFixedSize(28, 45);
  label->setStyleSheet(QStringLiteral("background:transparent;"));
  field->setStyleSheet(QStringLiteral("font:18px;border:0px;"));
  field->setFixedHeight(45);
  auto* layout = new QHBoxLayout(row);
  layout->setSpacing(0);
  layout->setContentsMargins(1, 1, 1, 1);
  layout->addSpacing(14);
  layout->addWidget(label);
  layout->addSpacing(14);
  layout->addWidget(field);
  return row;
}
