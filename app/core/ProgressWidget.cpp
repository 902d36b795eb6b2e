#include "ProgressWidget.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QEventLoop>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QThread>
#include <QWindow>

#include "dialog_styles.h"

namespace {
ProgressWidget* g_progressWidget = nullptr;
}

ProgressWidget* ProgressWidget::instance() {
  if (!g_progressWidget) {
    g_progressWidget = new ProgressWidget;
    // Widgets must go before the application object: delete the dialog from
    // the application's own clean-up, once.
    qAddPostRoutine([] {
      delete g_progressWidget;
      g_progressWidget = nullptr;
    });
  }
  return g_progressWidget;
}

ProgressWidget::ProgressWidget()
    : QDialog(nullptr, Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowMinimizeButtonHint) {
  setFixedSize(325, 55);
  setStyleSheet(halvo::style::kBusyDialog);

  m_progressBar = new QProgressBar(this);
  m_progressBar->setFixedSize(300, 20);
  m_progressBar->setRange(0, 0);
  m_progressBar->setStyleSheet(halvo::style::kBusyBar);

  m_label = new QLabel(this);
  m_label->setFixedSize(300, 20);
  m_label->setStyleSheet(halvo::style::kBusyText);

  auto* layout = new QGridLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(5);
  layout->addWidget(m_label, 0, 0);
  layout->addWidget(m_progressBar, 1, 0);
}

ProgressWidget::~ProgressWidget() = default;

int ProgressWidget::show(const QString& text, QWidget* parent) {
  return wait(text, parent, parent ? Qt::WindowModal : Qt::ApplicationModal);
}

int ProgressWidget::showOver(const QString& text, QWidget* window) { return wait(text, window, Qt::NonModal); }

QWindow* ProgressWidget::standsOver() const {
  const QWindow* own = windowHandle();
  return m_waiting && own ? own->transientParent() : nullptr;
}

int ProgressWidget::wait(const QString& text, QWidget* over, Qt::WindowModality modality) {
  if (m_waiting) {  // one wait at a time: a nested show would end the outer wait's bookkeeping
    qWarning("ProgressWidget::show: a wait is already running");
    return -1;
  }
  m_label->setText(text);
  const quint64 wait = ++m_waits;
  if (m_endedEarly == wait) {
    m_endedEarly = 0;
    return QDialog::Accepted;
  }

  // The parent only anchors the dialog: its window becomes a transient child
  // of the parent's window, while the dialog itself stays without a parent,
  // so closing that window never destroys it.
  setWindowModality(modality);
  winId();
  if (QWindow* own = windowHandle()) own->setTransientParent(over ? over->window()->windowHandle() : nullptr);

  m_waiting = true;
  int result = QDialog::Rejected;
  if (modality == Qt::NonModal) {
    setResult(QDialog::Rejected);
    QEventLoop loop;
    m_loop = &loop;
    QDialog::show();
    loop.exec(QEventLoop::DialogExec);
    m_loop = nullptr;
    result = this->result();
  } else {
    result = exec();
  }
  m_waiting = false;

  // Close requests still queued were meant for the wait that has just ended
  // (a batch export asks twice); they must not end the next wait.
  QCoreApplication::removePostedEvents(this, QEvent::MetaCall);
  if (QWindow* own = windowHandle()) own->setTransientParent(nullptr);
  return result;
}

void ProgressWidget::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) {
    event->accept();
    return;
  }
  QDialog::keyPressEvent(event);
}

void ProgressWidget::closeEvent(QCloseEvent* event) {
  if (m_waiting) {
    event->ignore();
    return;
  }
  QDialog::closeEvent(event);
}

void ProgressWidget::setVisible(bool visible) {
  QDialog::setVisible(visible);
  if (!visible && m_loop) m_loop->quit();
}

void ProgressWidget::setTitle(const QString& text) {
  if (QThread::currentThread() == thread()) {
    m_label->setText(text);
    return;
  }
  QMetaObject::invokeMethod(
      this, [this, text] { m_label->setText(text); }, Qt::QueuedConnection);
}

void ProgressWidget::hide() { QDialog::accept(); }

void ProgressWidget::endWait(quint64 wait) {
  QMetaObject::invokeMethod(
      this,
      [this, wait] {
        if (m_waiting && wait == m_waits)
          QDialog::accept();
        else if (!m_waiting && wait == m_waits + 1)
          m_endedEarly = wait;
      },
      Qt::QueuedConnection);
}
