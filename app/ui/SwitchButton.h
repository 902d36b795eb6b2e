// On/off switch: a stadium-shaped track with a round knob that slides between
// the off (left) and on (right) ends. Only a click on the track emits
// sig_switch; setting the state from code is silent, so a panel can show
// stored values without sending commands.
#pragma once

#include <QBrush>
#include <QRectF>
#include <QVariant>
#include <QWidget>

class QPainter;
class QPropertyAnimation;

class SwitchButton : public QWidget {
  Q_OBJECT

 public:
  explicit SwitchButton(QWidget* parent = nullptr);
  ~SwitchButton() override;

  void setChecked(bool checked);       // animated, no signal
  void setCheckedNoAni(bool checked);  // at once, no signal
  void changeState();                  // animates toward the current state
  bool checked() const { return m_checked; }

  void setRectBrush(const QBrush& on, const QBrush& off);
  void setCircleBrush(const QBrush& brush);
  void setDuration(int ms);

  // True when the point lies on the stadium-shaped track.
  bool inLegalRange(const QPoint& pos) const;

  // The track brush painted now and the knob rectangle.
  const QBrush& trackBrush() const { return m_rectBrush; }
  QRectF circleRect() const { return m_circleRect; }
  QPropertyAnimation* animation() const { return m_animation; }

  void drawRoundRect(QPainter& painter);
  void drawCircle(QPainter& painter);

 signals:
  void sig_switch(bool bOpen);

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private slots:
  void onValueChanged(const QVariant& value);
  void onFinished();

 private:
  void startAnimation();
  void placeKnob(const QPointF& topLeft);

  bool m_checked = false;
  QBrush m_rectBrushOn{QColor(53, 141, 255)};
  QBrush m_rectBrushOff{Qt::gray};
  QBrush m_rectBrush{m_rectBrushOff};
  QBrush m_circleBrush{Qt::white};
  QRectF m_circleRect{0, 0, 0, 0};
  float m_radius = 0;
  QPropertyAnimation* m_animation = nullptr;
};
