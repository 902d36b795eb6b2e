// Short-lived message window: one line of centred white bold text in a
// rounded grey box, fixed at the middle of a 1920 x 1080 desktop. It ignores
// the mouse, stays opaque for its show time, fades out in steps and deletes
// itself. Callers use only showTips.
#pragma once

#include <QColor>
#include <QFont>
#include <QString>
#include <QWidget>

class QHBoxLayout;
class QLabel;
class QTimer;

class MessageTips : public QWidget {
  Q_OBJECT

 public:
  explicit MessageTips(QString text = QStringLiteral("默认显示"), QWidget* parent = nullptr);

  // Creates a toast for `text` that stays fully opaque for `ms` milliseconds,
  // then fades, closes and deletes itself.
  static void showTips(const QString& text, QWidget* parent, int ms);

  int getShowTime() const { return m_showTime; }
  void setShowTime(int ms);
  int getFrameSize() const { return m_frameSize; }
  void setFrameSize(int size) { m_frameSize = size; }
  QColor getFrameColor() const { return m_frameColor; }
  void setFrameColor(const QColor& color) { m_frameColor = color; }
  QColor getBackgroundColor() const { return m_backgroundColor; }
  void setBackgroundColor(const QColor& color) { m_backgroundColor = color; }
  QColor getTextColor() const { return m_textColor; }
  void setTextColor(const QColor& color);
  int getTextSize() const { return m_textSize; }
  void setTextSize(int size);
  double getOpacityValue() const { return m_opacityValue; }
  void setOpacityValue(double value);
  int getCloseTime() const { return m_closeTime; }
  double getCloseSpeed() const { return m_closeSpeed; }
  // Tick interval of the fade in ms, and the opacity removed per tick (kept
  // when it is not in (0, 1]).
  void setCloseTimeSpeed(int closeTime, double closeSpeed);

  // Applies opacity, font, text and colours, and (re)arms the fade.
  void InitLayout();

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void fadeTick();

  QHBoxLayout* m_layout = nullptr;
  QLabel* m_label = nullptr;
  QString m_text;
  double m_opacityValue = 1.0;
  QFont m_font;
  int m_textSize = 14;
  QColor m_textColor{255, 255, 255};
  QColor m_backgroundColor{192, 192, 192};
  QColor m_frameColor{211, 211, 211};
  int m_frameSize = 12;
  int m_showTime = 1500;
  int m_closeTime = 100;
  double m_closeSpeed = 0.1;
  // One show timer and one fade timer for the toast's whole life: running the
  // layout step again restarts them instead of arming a second fade.
  QTimer* m_showTimer = nullptr;
  QTimer* m_fadeTimer = nullptr;
};
