/*
 * Builds and drives a custom window bar: the constructor assembles the labels and buttons, and the
 * button slots turn clicks into signals, so the owning window must connect to them for a minimise,
 * restore, maximise or close to happen. Only dragging acts on the parent directly, by moving it
 * from the mouse handlers. Which of the maximise and restore buttons is visible doubles as the
 * record of the window's state, and both the press and the double-click handlers read it.
 */
#include "MyTitleBar.h"

#include <QFile>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace {
// Shared by every title bar of the process: the position of the rolling title.
int g_titleRollIndex = 0;
}  // namespace

void appendStyleSheetFile(QWidget* widget, const QString& name) {
  QFile file(QStringLiteral("./Resources/") + name + QStringLiteral(".css"));
  if (!file.open(QIODevice::ReadOnly)) return;
  // Appending keeps the rules set earlier; a new rule wins over an old one of equal specificity
  // because it comes later.
  widget->setStyleSheet(widget->styleSheet() + QString::fromLatin1(file.readAll()));
}

void paintRoundedBackground(QWidget* widget, const QColor& colour) {
  QPainter painter(widget);
  QPainterPath path;
  path.setFillRule(Qt::WindingFill);
  path.addRoundedRect(QRectF(0, 0, widget->width(), widget->height()), 3, 3);
  painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
  painter.fillPath(path, QBrush(colour));
}

MyTitleBar::MyTitleBar(QWidget* parent) : QWidget(parent) {
  m_pIcon = new QLabel(this);
  m_pTitleContent = new QLabel(this);
  m_pButtonMin = new QPushButton(this);
  m_pButtonRestore = new QPushButton(this);
  m_pButtonMax = new QPushButton(this);
  m_pButtonClose = new QPushButton(this);
  for (QPushButton* b : {m_pButtonMin, m_pButtonRestore, m_pButtonMax, m_pButtonClose}) b->setFixedSize(30, 30);
  m_pTitleContent->setObjectName(QStringLiteral("TitleContent"));
  m_pButtonMin->setObjectName(QStringLiteral("ButtonMin"));
  m_pButtonRestore->setObjectName(QStringLiteral("ButtonRestore"));
  m_pButtonMax->setObjectName(QStringLiteral("ButtonMax"));
  m_pButtonClose->setObjectName(QStringLiteral("ButtonClose"));

  auto* layout = new QHBoxLayout(this);
  layout->addWidget(m_pIcon);
  layout->addWidget(m_pTitleContent);
  layout->addWidget(m_pButtonMin);
  layout->addWidget(m_pButtonRestore);
  layout->addWidget(m_pButtonMax);
  layout->addWidget(m_pButtonClose);
  layout->setContentsMargins(5, 0, 0, 0);
  layout->setSpacing(0);
  m_pTitleContent->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  setFixedHeight(30);
  setWindowFlags(Qt::FramelessWindowHint);

  connect(m_pButtonMin, &QPushButton::clicked, this, &MyTitleBar::onButtonMinClicked);
  connect(m_pButtonRestore, &QPushButton::clicked, this, &MyTitleBar::onButtonRestoreClicked);
  connect(m_pButtonMax, &QPushButton::clicked, this, &MyTitleBar::onButtonMaxClicked);
  connect(m_pButtonClose, &QPushButton::clicked, this, &MyTitleBar::onButtonCloseClicked);
  loadStyleSheet(QStringLiteral("MyTitle"));
}

MyTitleBar::~MyTitleBar() = default;

void MyTitleBar::setBackgroundColor(int r, int g, int b) {
  m_colorR = r;
  m_colorG = g;
  m_colorB = b;
  update();
}

void MyTitleBar::setTitleIcon(QString path) {
  QPixmap icon(path);
  m_pIcon->setPixmap(icon.scaled(25, 25, Qt::IgnoreAspectRatio, Qt::FastTransformation));
}

void MyTitleBar::setTitleContent(QString title) {
  m_pTitleContent->setText(title);
  // The full title is kept apart because onRollTitle() overwrites the label with shortened text
  // and needs the whole one to cut from.
  m_titleContent = title;
}

void MyTitleBar::setTitleWidth(int width) { setFixedWidth(width); }

void MyTitleBar::setButtonType(ButtonType type) {
  m_buttonType = type;
  switch (type) {
    case MIN_BUTTON:
      m_pButtonRestore->setVisible(false);
      m_pButtonMax->setVisible(false);
      break;
    case MIN_MAX_BUTTON:
      // Maximise stays visible here, which the press and double-click handlers read as "not
      // maximised".
      m_pButtonRestore->setVisible(false);
      break;
    case ONLY_CLOSE_BUTTON:
      m_pButtonMin->setVisible(false);
      m_pButtonRestore->setVisible(false);
      m_pButtonMax->setVisible(false);
      break;
  }
}

void MyTitleBar::setTitleRoll() {
  // UniqueConnection stops a second call from connecting the slot twice, which would advance the
  // title by two characters per tick.
  connect(&m_titleRollTimer, &QTimer::timeout, this, &MyTitleBar::onRollTitle, Qt::UniqueConnection);
  m_titleRollTimer.start(200);
}

void MyTitleBar::saveRestoreInfo(QPoint pos, QSize size) {
  m_restorePos = pos;
  m_restoreSize = size;
}

void MyTitleBar::getRestoreInfo(QPoint& pos, QSize& size) {
  pos = m_restorePos;
  size = m_restoreSize;
}

void MyTitleBar::loadStyleSheet(const QString& name) { appendStyleSheetFile(this, name); }

void MyTitleBar::paintEvent(QPaintEvent* event) {
  paintRoundedBackground(this, QColor(m_colorR, m_colorG, m_colorB));
  // The bar adopts its parent's width at paint time, so a different width from setTitleWidth()
  // lasts only until the next paint. The comparison avoids a needless resize on every paint.
  if (parentWidget() && parentWidget()->width() != width()) setFixedWidth(parentWidget()->width());
  QWidget::paintEvent(event);
}

void MyTitleBar::mousePressEvent(QMouseEvent* event) {
  // A maximised window (maximise button hidden) is not dragged.
  if (!(m_buttonType == MIN_MAX_BUTTON && !m_pButtonMax->isVisible())) {
    m_isPressed = true;
    // Screen coordinates are needed because positions relative to the bar shift as the window
    // moves under the pointer.
    m_startMovePos = event->globalPosition().toPoint();
  }
  QWidget::mousePressEvent(event);
}

void MyTitleBar::mouseMoveEvent(QMouseEvent* event) {
  if (m_isPressed && parentWidget()) {
    const QPoint now = event->globalPosition().toPoint();
    parentWidget()->move(parentWidget()->pos() + (now - m_startMovePos));
    // The start point follows the pointer, so each event adds only the latest step: x going 100,
    // 110, 125 moves the window by 10, then by 15.
    m_startMovePos = now;
  }
  QWidget::mouseMoveEvent(event);
}

void MyTitleBar::mouseReleaseEvent(QMouseEvent* event) {
  m_isPressed = false;
  QWidget::mouseReleaseEvent(event);
}

void MyTitleBar::mouseDoubleClickEvent(QMouseEvent* event) {
  if (m_buttonType == MIN_MAX_BUTTON) {
    if (m_pButtonMax->isVisible())
      onButtonMaxClicked();
    else
      onButtonRestoreClicked();
  }
  QWidget::mouseDoubleClickEvent(event);
}

void MyTitleBar::onButtonMinClicked() { emit signalButtonMinClicked(); }

void MyTitleBar::onButtonRestoreClicked() {
  // The buttons are swapped before the signal, so a directly connected slot already sees the new
  // state. A double click also comes through here.
  m_pButtonRestore->setVisible(false);
  m_pButtonMax->setVisible(true);
  emit signalButtonRestoreClicked();
}

void MyTitleBar::onButtonMaxClicked() {
  m_pButtonMax->setVisible(false);
  m_pButtonRestore->setVisible(true);
  emit signalButtonMaxClicked();
}

void MyTitleBar::onButtonCloseClicked() { emit signalButtonCloseClicked(); }

void MyTitleBar::onRollTitle() {
  // With one bar rolling the title "abc", the ticks show "abc", "bc", "c" and then empty text at
  // index 3; index 4 exceeds the length and starts over at 0.
  if (m_titleContent.size() < g_titleRollIndex) g_titleRollIndex = 0;
  m_pTitleContent->setText(m_titleContent.mid(g_titleRollIndex));
  ++g_titleRollIndex;
}
