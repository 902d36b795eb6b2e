// The toasts a test has made appear.
#pragma once

#include <QLabel>
#include <QStringList>
#include <QWidget>

#include "MessageTips.h"

// Texts of the toasts shown over parent so far, which are then closed.
inline QStringList takeToasts(QWidget* parent) {
  QStringList texts;
  for (MessageTips* toast : parent->findChildren<MessageTips*>(Qt::FindDirectChildrenOnly)) {
    texts << toast->findChild<QLabel*>()->text();
    delete toast;
  }
  return texts;
}
