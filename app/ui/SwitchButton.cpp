/*
 * Draws a switch and slides its knob with one animation, whose start value is the off place and
 * whose end value is the on place. m_checked holds the state, and startAnimation runs forward or
 * backward to match it. Each animated value moves the knob and repaints, and the track takes its
 * new brush when the run ends. resizeEvent works out the radius and both places again from the
 * widget's size.
 */
#include "SwitchButton.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPropertyAnimation>
#include <cmath>

namespace {
constexpr const char* kCirclePos = "circlePos";

QPoint roundedPos(const QMouseEvent* event) {
  const QPointF p = event->position();
  return {static_cast<int>(std::lround(p.x())), static_cast<int>(std::lround(p.y()))};
}
}  // namespace

SwitchButton::SwitchButton(QWidget* parent) : QWidget(parent) {
  setMouseTracking(true);
  const double h = height();
  const double w = width();
  // The animation drives a dynamic property, which has to exist with a QPointF value first; the
  // knob itself follows valueChanged.
  setProperty(kCirclePos, QPointF(0.05 * h, 0.05 * h));

  m_animation = new QPropertyAnimation(this, kCirclePos, this);
  m_animation->setStartValue(QPointF(0.05 * h, 0.05 * h));
  m_animation->setEndValue(QPointF(w - 0.95 * h, 0.05 * h));
  m_animation->setDuration(200);
  connect(m_animation, &QPropertyAnimation::valueChanged, this, &SwitchButton::onValueChanged);
  connect(m_animation, &QPropertyAnimation::finished, this, &SwitchButton::onFinished);
}

// The animation outlives this part of the object (it is a child, destroyed by
// the QObject base): it must not call back into a half-destroyed button.
SwitchButton::~SwitchButton() { disconnect(m_animation, nullptr, this, nullptr); }

void SwitchButton::placeKnob(const QPointF& topLeft) {
  const int side = static_cast<int>(1.8 * m_radius);
  m_circleRect = QRectF(topLeft, QSizeF(side, side));
}

void SwitchButton::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  m_radius = static_cast<float>(height() * 0.5);
  const double r = m_radius;
  // At 80 x 40 the radius is 20 and the knob 36 wide; it travels from x = 2 to x = 42, leaving 2
  // px at either end. A running animation places the knob itself, so only a resting one is placed
  // here.
  m_animation->setStartValue(QPointF(0.1 * r, 0.1 * r));
  m_animation->setEndValue(QPointF(width() - 1.9 * r, 0.1 * r));
  if (m_animation->state() == QAbstractAnimation::Stopped) {
    placeKnob((m_checked ? m_animation->endValue() : m_animation->startValue()).toPointF());
  }
}

void SwitchButton::onValueChanged(const QVariant& value) {
  placeKnob(value.toPointF());
  update();
}

void SwitchButton::onFinished() {
  m_rectBrush = m_checked ? m_rectBrushOn : m_rectBrushOff;
  update();
}

void SwitchButton::startAnimation() {
  // From rest the run begins at the opposite end, so setting the state it already has slides the
  // knob over again. In mid-run only the direction turns, and the knob goes back from where it is.
  m_animation->setDirection(m_checked ? QAbstractAnimation::Forward : QAbstractAnimation::Backward);
  m_animation->start();
  update();
}

void SwitchButton::setChecked(bool checked) {
  m_checked = checked;
  startAnimation();
}

void SwitchButton::changeState() { startAnimation(); }

void SwitchButton::setCheckedNoAni(bool checked) {
  m_rectBrush = checked ? m_rectBrushOn : m_rectBrushOff;
  m_checked = checked;
  placeKnob((checked ? m_animation->endValue() : m_animation->startValue()).toPointF());
  update();
}

void SwitchButton::setRectBrush(const QBrush& on, const QBrush& off) {
  m_rectBrushOn = on;
  m_rectBrushOff = off;
  update();
}

void SwitchButton::setCircleBrush(const QBrush& brush) {
  m_circleBrush = brush;
  update();
}

void SwitchButton::setDuration(int ms) { m_animation->setDuration(ms); }

bool SwitchButton::inLegalRange(const QPoint& pos) const {
  const double r = m_radius;
  // In an 80 x 40 switch the point (2, 5) is 18 and 15 px from the left centre (20, 20), about
  // 23.4 in all, so it is off the track. Between the round ends y is not tested.
  const auto withinCap = [&](double cx) {
    return static_cast<float>(std::hypot(pos.x() - cx, pos.y() - r)) <= m_radius;
  };
  if (pos.x() < r) return withinCap(r);
  if (pos.x() > width() - r) return withinCap(width() - r);
  return true;
}

void SwitchButton::mousePressEvent(QMouseEvent* event) {
  if (!inLegalRange(roundedPos(event))) return;
  // The state changes before the signal, so a directly connected slot that asks checked() gets the
  // new one.
  m_checked = !m_checked;
  emit sig_switch(m_checked);
  startAnimation();
}

void SwitchButton::mouseMoveEvent(QMouseEvent* event) {
  setCursor(inLegalRange(roundedPos(event)) ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

void SwitchButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  drawRoundRect(painter);
  drawCircle(painter);
}

void SwitchButton::drawRoundRect(QPainter& painter) {
  painter.save();
  painter.setBrush(m_rectBrush);
  painter.drawRoundedRect(QRectF(0, 0, width(), height()), m_radius, m_radius, Qt::AbsoluteSize);
  painter.restore();
}

void SwitchButton::drawCircle(QPainter& painter) {
  painter.save();
  painter.setBrush(m_circleBrush);
  painter.drawEllipse(m_circleRect);
  painter.restore();
}
