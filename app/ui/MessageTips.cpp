/*
 * Runs a toast through two chained timers: a single-shot one holds it at its current opacity, then
 * a repeating one lowers the opacity until the window closes. InitLayout is the shared step that
 * applies the look and restarts this cycle. The constructor calls it once, and most setters call
 * it again after storing their value, so the hold starts over with each such change.
 */
#include "MessageTips.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPalette>
#include <QPen>
#include <QTimer>

namespace {
constexpr int kWidth = 600;
constexpr int kHeight = 60;
// The toast sits at the centre of a 1920 x 1080 desktop, whatever the screen.
constexpr int kDesktopWidth = 1920;
constexpr int kDesktopHeight = 1080;
}  // namespace

MessageTips::MessageTips(QString text, QWidget* parent)
    : QWidget(parent), m_layout(new QHBoxLayout(this)), m_label(new QLabel(this)), m_text(std::move(text)) {
  setWindowFlags(Qt::Tool | Qt::X11BypassWindowManagerHint | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
  setAttribute(Qt::WA_TranslucentBackground);
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setAttribute(Qt::WA_DeleteOnClose);
  m_layout->addWidget(m_label);

  m_showTimer = new QTimer(this);
  m_showTimer->setSingleShot(true);
  m_fadeTimer = new QTimer(this);
  m_fadeTimer->setTimerType(Qt::PreciseTimer);
  // m_closeTime is read when the hold ends, so a value set before then applies to the coming fade.
  connect(m_showTimer, &QTimer::timeout, this, [this] { m_fadeTimer->start(m_closeTime); });
  connect(m_fadeTimer, &QTimer::timeout, this, &MessageTips::fadeTick);
  // Must come last, because InitLayout uses the label and both timers.
  InitLayout();
}

void MessageTips::showTips(const QString& text, QWidget* parent, int ms) {
  auto* tips = new MessageTips(text, parent);
  // Restarts the hold that the constructor began with the default 1500 ms, so only ms counts.
  tips->setShowTime(ms);
  tips->show();
}

void MessageTips::InitLayout() {
  setWindowOpacity(m_opacityValue);

  m_font = QFont(QStringLiteral("微软雅黑"), m_textSize, QFont::Bold, false);
  m_label->setFont(m_font);
  m_label->setText(m_text);
  m_label->setAlignment(Qt::AlignCenter);

  QPalette palette = m_label->palette();
  for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
    palette.setBrush(group, QPalette::WindowText, QBrush(m_textColor));
  }
  m_label->setPalette(palette);

  // Stopping a running fade does not restore m_opacityValue; the toast holds its present level for
  // another show time.
  m_fadeTimer->stop();
  m_showTimer->start(m_showTime);

  setFixedSize(kWidth, kHeight);
  // Needs the fixed size set first, as width() and height() enter the sum: (1920 - 600) / 2 = 660
  // and (1080 - 60) / 2 = 510.
  move((kDesktopWidth - width()) / 2, (kDesktopHeight - height()) / 2);
}

void MessageTips::fadeTick() {
  // Tested before subtracting, so the window closes one tick after the opacity reaches zero or
  // less.
  if (m_opacityValue <= 0) {
    m_fadeTimer->stop();
    close();
    return;
  }
  m_opacityValue -= m_closeSpeed;
  setWindowOpacity(m_opacityValue);
}

void MessageTips::setShowTime(int ms) {
  m_showTime = ms;
  InitLayout();
}

void MessageTips::setTextColor(const QColor& color) {
  m_textColor = color;
  InitLayout();
}

void MessageTips::setTextSize(int size) {
  m_textSize = size;
  InitLayout();
}

void MessageTips::setOpacityValue(double value) {
  m_opacityValue = value;
  InitLayout();
}

void MessageTips::setCloseTimeSpeed(int closeTime, double closeSpeed) {
  m_closeTime = closeTime;
  // A step of zero or less would never bring the opacity down, and the toast would never close.
  if (closeSpeed > 0 && closeSpeed <= 1) m_closeSpeed = closeSpeed;
  InitLayout();
}

void MessageTips::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setBrush(QBrush(m_backgroundColor));
  painter.setPen(QPen(QBrush(m_frameColor), m_frameSize, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
  // With the translucent background, the area outside the rounded corners stays see-through. The
  // pen is centred on the widget's edge, so about half its width shows along the sides.
  painter.drawRoundedRect(QRectF(0, 0, width(), height()), 15, 15, Qt::AbsoluteSize);
}
