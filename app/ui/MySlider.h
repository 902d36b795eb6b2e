// A slider that leaves the wheel to its parent: a wheel turn over a row's
// slider scrolls the page's row list instead of changing the value.
//
// It also reports values the user sets without dragging the handle, so that
// the panel applies what it shows: a click on the groove (a page step, also
// repeated while the button is held) and the arrow, page, Home and End keys
// change the value at once, and valueCommitted follows when the mouse button
// or the key is released, once per change, as sliderReleased follows a drag.
#pragma once

#include <QKeyEvent>
#include <QMouseEvent>
#include <QSlider>
#include <QWheelEvent>

class MySlider : public QSlider {
  Q_OBJECT

 public:
  using QSlider::QSlider;

 signals:
  // The value the user left the slider at after a groove click or a key.
  void valueCommitted(int value);

 protected:
  void wheelEvent(QWheelEvent* event) override { event->ignore(); }

  void mousePressEvent(QMouseEvent* event) override {
    m_startValue = value();
    QSlider::mousePressEvent(event);
    // A press on the handle (or one that jumps it there) drags it; its
    // release is the drag's, reported by sliderReleased.
    m_grooveClick = !isSliderDown();
  }
  void mouseReleaseEvent(QMouseEvent* event) override {
    QSlider::mouseReleaseEvent(event);
    if (m_grooveClick && value() != m_startValue) emit valueCommitted(value());
    m_grooveClick = false;
  }
  void keyPressEvent(QKeyEvent* event) override {
    if (!event->isAutoRepeat() && !m_keyDown) {
      m_keyDown = true;
      m_startValue = value();
    }
    QSlider::keyPressEvent(event);
  }
  void keyReleaseEvent(QKeyEvent* event) override {
    QSlider::keyReleaseEvent(event);
    if (event->isAutoRepeat() || !m_keyDown) return;
    m_keyDown = false;
    if (value() != m_startValue) emit valueCommitted(value());
  }

 private:
  int m_startValue = 0;
  bool m_grooveClick = false;
  bool m_keyDown = false;
};
