// The busy dialog: waits behind it for work on other threads, close requests
// from those threads, and its independence from the window it is shown over.
#include "ProgressWidget.h"

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QTimer>
#include <QWindow>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

using namespace std::chrono_literals;

// Runs one wait; a watchdog ends a wait that nothing else ends, so a broken
// close path fails the test instead of hanging it.
struct Wait {
  bool watchdogFired = false;
  int result = -1;
  std::chrono::milliseconds took{};
};

Wait runWait(const QString& text, QWidget* parent = nullptr) {
  Wait w;
  ProgressWidget* dlg = ProgressWidget::instance();
  QTimer watchdog;
  watchdog.setSingleShot(true);
  QObject::connect(&watchdog, &QTimer::timeout, [&] {
    w.watchdogFired = true;
    dlg->reject();
  });
  watchdog.start(60000);
  const auto start = std::chrono::steady_clock::now();
  w.result = dlg->show(text, parent);
  w.took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  return w;
}

void postClose(const char* method) {
  QMetaObject::invokeMethod(ProgressWidget::instance(), method, Qt::QueuedConnection);
}

TEST(ProgressWidget, LookOfTheDialog) {
  ProgressWidget* dlg = ProgressWidget::instance();
  EXPECT_EQ(dlg, ProgressWidget::instance());
  EXPECT_EQ(dlg->size(), QSize(325, 55));
  EXPECT_EQ(int(dlg->windowFlags()), 0x4803);
  EXPECT_EQ(dlg->styleSheet(), "background:rgb(42,140,119)");
  auto* bar = dlg->findChild<QProgressBar*>();
  auto* label = dlg->findChild<QLabel*>();
  ASSERT_TRUE(bar && label);
  EXPECT_EQ(bar->size(), QSize(300, 20));
  EXPECT_EQ(label->size(), QSize(300, 20));
  EXPECT_EQ(bar->minimum(), 0);
  EXPECT_EQ(bar->maximum(), 0);
  EXPECT_EQ(label->styleSheet(), "QLabel{font-size:14px;color:white;background:transparent;}");
  EXPECT_FALSE(dlg->isVisible());
}

// Work on another thread is waited for; "accept" and "hide" both end the wait.
TEST(ProgressWidget, WaitsForWorkOnAnotherThread) {
  for (const char* method : {"accept", "hide"}) {
    SCOPED_TRACE(method);
    std::atomic<bool> done{false};
    std::thread worker([&] {
      std::this_thread::sleep_for(150ms);
      done = true;
      postClose(method);
    });
    const Wait w = runWait("请稍后，正在处理");
    worker.join();
    EXPECT_FALSE(w.watchdogFired);
    EXPECT_TRUE(done);
    EXPECT_FALSE(ProgressWidget::instance()->isVisible());
    EXPECT_EQ(ProgressWidget::instance()->windowModality(), Qt::ApplicationModal);
  }
}

TEST(ProgressWidget, CloseRequestPostedBeforeTheWaitStillEndsIt) {
  std::thread([] { postClose("accept"); }).join();
  const Wait w = runWait("请稍后，正在加载模型");
  EXPECT_FALSE(w.watchdogFired);
  EXPECT_EQ(w.result, QDialog::Accepted);
}

// A batch asks twice for one wait: the worker, and the effect panel on the GUI
// thread when it hears of the last photo. The second request must not end the
// next wait.
TEST(ProgressWidget, TwoCloseRequestsEndOneWaitAndNotTheNext) {
  std::thread([] {
    QMetaObject::invokeMethod(
        qApp, [] { postClose("accept"); }, Qt::QueuedConnection);
    postClose("accept");
  }).join();
  EXPECT_FALSE(runWait("请稍后，正在导出").watchdogFired);

  std::atomic<bool> secondWorkDone{false};
  std::thread worker([&] {
    std::this_thread::sleep_for(200ms);
    secondWorkDone = true;
    postClose("accept");
  });
  const Wait w = runWait("请稍后，正在处理");
  worker.join();
  EXPECT_FALSE(w.watchdogFired);
  EXPECT_TRUE(secondWorkDone) << "the next wait ended after " << w.took.count() << " ms";
}

// Numbered waits: a thread ends exactly the wait it was handed, also before
// that wait started; ending a wait that is over does nothing.
TEST(ProgressWidget, NumberedWaitsEndOnlyTheirOwnWait) {
  ProgressWidget* dlg = ProgressWidget::instance();
  const quint64 first = dlg->nextWait();
  std::thread([dlg, first] { dlg->endWait(first); }).join();
  EXPECT_FALSE(runWait("识别中，请稍后").watchdogFired);

  const quint64 second = dlg->nextWait();
  EXPECT_EQ(second, first + 1);
  std::atomic<bool> done{false};
  std::thread worker([&] {
    dlg->endWait(first);  // late, for the wait that is over
    std::this_thread::sleep_for(200ms);
    done = true;
    dlg->endWait(second);
  });
  const Wait w = runWait("识别中，请稍后");
  worker.join();
  EXPECT_FALSE(w.watchdogFired);
  EXPECT_TRUE(done);
}

// The user cannot end a wait: Escape and a close request reach the dialog
// while the work goes on, and only the work's own close request ends it.
// Shown over a window without blocking it (a batch), the dialog is that
// window's transient child for as long as the wait runs.
TEST(ProgressWidget, OnlyTheWorkEndsAWaitNotTheUser) {
  ProgressWidget* dlg = ProgressWidget::instance();
  QWidget window;
  window.show();
  for (const bool over : {false, true}) {
    const quint64 wait = dlg->nextWait();
    bool stillWaiting = false, stoodOver = false, blocked = true;
    QTimer::singleShot(0, [&] {
      QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
      QApplication::sendEvent(dlg, &escape);
      QCloseEvent close;
      QApplication::sendEvent(dlg, &close);
      stillWaiting = dlg->isVisible();
      stoodOver = dlg->standsOver() == window.windowHandle();
      blocked = QApplication::activeModalWidget() != nullptr;
      dlg->endWait(wait);
    });
    QTimer watchdog;
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, [dlg] { dlg->reject(); });
    watchdog.start(60000);
    const int result = over ? dlg->showOver(QStringLiteral("请稍后，正在处理"), &window)
                            : dlg->show(QStringLiteral("请稍后，正在处理"), nullptr);
    EXPECT_TRUE(stillWaiting) << over;
    EXPECT_EQ(result, int(QDialog::Accepted)) << over;
    EXPECT_EQ(stoodOver, over);
    EXPECT_EQ(blocked, !over);
    EXPECT_EQ(dlg->standsOver(), nullptr);
  }
}

TEST(ProgressWidget, SetTitleFromAnotherThreadIsApplied) {
  std::thread worker([] {
    ProgressWidget::instance()->setTitle("请稍后，正在加载图片 1/2");
    postClose("hide");
  });
  const Wait w = runWait("请稍后，正在加载图片");
  worker.join();
  EXPECT_FALSE(w.watchdogFired);
  EXPECT_EQ(ProgressWidget::instance()->findChild<QLabel*>()->text(), "请稍后，正在加载图片 1/2");
}

// Shown over a window, the dialog is window-modal over it without being its
// child: destroying the window, even during the wait, leaves the dialog.
TEST(ProgressWidget, DestroyingTheParentLeavesTheDialogAlive) {
  ProgressWidget* dlg = ProgressWidget::instance();
  auto* mainWindow = new QWidget;
  mainWindow->resize(200, 100);
  mainWindow->show();
  QPointer<ProgressWidget> alive(dlg);

  Qt::WindowModality modality = Qt::NonModal;
  QWindow* transientParent = nullptr;
  QWidget* parentDuringWait = reinterpret_cast<QWidget*>(1);
  QWindow* mainHandle = mainWindow->windowHandle();
  QTimer::singleShot(0, [&] {
    modality = dlg->windowModality();
    transientParent = dlg->windowHandle()->transientParent();
    parentDuringWait = dlg->parentWidget();
    delete mainWindow;
  });
  std::thread worker([] {
    std::this_thread::sleep_for(150ms);
    postClose("accept");
  });
  const Wait w = runWait("请稍后，正在处理", mainWindow);
  worker.join();
  EXPECT_FALSE(w.watchdogFired);
  EXPECT_EQ(modality, Qt::WindowModal);
  EXPECT_EQ(transientParent, mainHandle);
  EXPECT_EQ(parentDuringWait, nullptr);
  ASSERT_FALSE(alive.isNull());
  EXPECT_EQ(ProgressWidget::instance(), dlg);

  std::thread([] { postClose("accept"); }).join();
  EXPECT_FALSE(runWait("请稍后，正在处理").watchdogFired);
}

}  // namespace
