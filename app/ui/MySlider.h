// A slider that leaves the wheel to its parent: a wheel turn over a row's
// slider scrolls the page's row list instead of changing the value.
#pragma once

#include <QSlider>
#include <QWheelEvent>

class MySlider : public QSlider {
  Q_OBJECT

 public:
  using QSlider::QSlider;

 protected:
  void wheelEvent(QWheelEvent* event) override { event->ignore(); }
};
