// The one modal busy dialog of the program: a text line over an endless
// progress bar. The GUI thread hands work to another thread, then waits in
// show(); the other thread ends the wait with a queued invocation of "accept"
// or "hide" (or endWait), and may change the text through setTitle.
#pragma once

#include <QDialog>
#include <QString>

class QEventLoop;
class QLabel;
class QWindow;
class QProgressBar;

class ProgressWidget : public QDialog {
  Q_OBJECT

 public:
  // The process-wide dialog, built on the first call (GUI thread) and
  // destroyed once, when the application object goes away.
  static ProgressWidget* instance();

  // Shows text and waits in the dialog's modal loop until a close request
  // arrives. With a parent the dialog is window-modal over the parent's
  // window, which only anchors the modality and never owns the dialog;
  // without one it is application-modal. GUI thread only.
  int show(const QString& text, QWidget* parent);
  // The same wait, the dialog standing over window's window (its transient
  // child, kept above it) without blocking it: the caller disables what must
  // not be used meanwhile, and a request to close that window still reaches
  // it. GUI thread only.
  int showOver(const QString& text, QWidget* window);
  // The window the dialog stands over during the running wait, or null.
  QWindow* standsOver() const;

  // Replaces the text; from another thread the change is queued to the GUI
  // thread.
  void setTitle(const QString& text);

  // Accepts the dialog, which ends the wait. GUI thread only.
  void hide();

  // Number of the wait the next show() runs. A thread that is handed work
  // together with this number ends exactly that wait with endWait(), even
  // when it finishes before show() has started waiting; an endWait for a wait
  // that is over does nothing. GUI thread only.
  quint64 nextWait() const { return m_waits + 1; }

  // Ends wait number wait; may be called from any thread (always queued).
  void endWait(quint64 wait);

 private:
  ProgressWidget();
  ~ProgressWidget() override;

  QProgressBar* m_progressBar;
  QLabel* m_label;

  // The wait's loop ends when the dialog is hidden, which accept() and
  // hide() both do.
  void setVisible(bool visible) override;
  // Only the work a wait is for ends it: Escape and a request to close the
  // dialog from the window system are ignored (they would let the GUI go on
  // while another thread still works on what it waits for).
  void keyPressEvent(QKeyEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  int wait(const QString& text, QWidget* over, Qt::WindowModality modality);

  QEventLoop* m_loop = nullptr;  // the running wait of showOver
  quint64 m_waits = 0;           // waits started so far; the running one is m_waits
  bool m_waiting = false;        // a wait runs
  quint64 m_endedEarly = 0;      // endWait for a wait that had not started yet
};
