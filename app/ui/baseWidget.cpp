/*
 * Replaces the system window frame with a title bar child whose four signals drive minimise,
 * restore, maximise and close, and paints its own background. Maximising only changes the
 * geometry, so restoring relies on the position and size stored in the title bar just before.
 */
#include "baseWidget.h"

#include <QGuiApplication>
#include <QScreen>

#include "MyTitleBar.h"

baseWidget::baseWidget(QWidget* parent) : QWidget(parent) {
  setWindowFlags(Qt::FramelessWindowHint | Qt::WindowMinimizeButtonHint);
  setAttribute(Qt::WA_TranslucentBackground);
  m_titleBar = new MyTitleBar(this);
  m_titleBar->move(0, 0);
  m_titleBar->setBackgroundColor(48, 48, 48);
  connect(m_titleBar, &MyTitleBar::signalButtonMinClicked, this, &baseWidget::onButtonMinClicked);
  connect(m_titleBar, &MyTitleBar::signalButtonRestoreClicked, this, &baseWidget::onButtonRestoreClicked);
  connect(m_titleBar, &MyTitleBar::signalButtonMaxClicked, this, &baseWidget::onButtonMaxClicked);
  connect(m_titleBar, &MyTitleBar::signalButtonCloseClicked, this, &baseWidget::onButtonCloseClicked);
}

baseWidget::~baseWidget() = default;

void baseWidget::loadStyleSheet(const QString& name) { appendStyleSheetFile(this, name); }

void baseWidget::paintEvent(QPaintEvent* event) {
  paintRoundedBackground(this, QColor(80, 80, 80));
  QWidget::paintEvent(event);
}

void baseWidget::onButtonMinClicked() {
  // Qt::Tool is several bits, some shared with Qt::Window and Qt::Dialog, so the masked value must
  // equal it whole.
  if ((windowFlags() & Qt::Tool) == Qt::Tool)
    hide();
  else
    showMinimized();
}

void baseWidget::onButtonRestoreClicked() {
  QPoint pos;
  QSize size;
  m_titleBar->getRestoreInfo(pos, size);
  setGeometry(QRect(pos, size));
}

void baseWidget::onButtonMaxClicked() {
  m_titleBar->saveRestoreInfo(pos(), QSize(width(), height()));
  QRect screen = QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->geometry() : QRect();
  // Three pixels over on each side: a 1920x1080 screen at 0,0 gives 1926x1086 at -3,-3.
  setGeometry(screen.adjusted(-3, -3, 3, 3));
}

void baseWidget::onButtonCloseClicked() { close(); }
