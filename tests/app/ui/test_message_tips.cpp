// The toast: fixed place and size, opaque for its show time, then a fade of
// 0.1 per tick ending in its own deletion.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include "MessageTips.h"

namespace {
MessageTips* findToast(QWidget* parent) { return parent->findChild<MessageTips*>(); }
}  // namespace

TEST(MessageTips, StaysOpaqueForItsTimeThenFadesAndDeletesItself) {
  QWidget window;
  MessageTips::showTips(QStringLiteral("处理失败"), &window, 300);
  QPointer<MessageTips> toast = findToast(&window);
  ASSERT_TRUE(toast);
  EXPECT_TRUE(toast->isVisible());
  EXPECT_EQ(toast->size(), QSize(600, 60));
  EXPECT_EQ(toast->pos(), QPoint(660, 510));
  EXPECT_TRUE(toast->testAttribute(Qt::WA_TransparentForMouseEvents));

  // Driven by the toast's own timers, not by the clock: exactly one timer runs
  // at first, the single-shot show timer armed with the given 300 ms (the
  // constructor's default 1500 ms must not have started a second, earlier one).
  QTimer* show = nullptr;
  QTimer* fade = nullptr;
  for (QTimer* t : toast->findChildren<QTimer*>()) (t->isSingleShot() ? show : fade) = t;
  ASSERT_TRUE(show && fade);
  EXPECT_TRUE(show->isActive());
  EXPECT_EQ(show->interval(), 300);
  EXPECT_FALSE(fade->isActive());
  EXPECT_DOUBLE_EQ(toast->getOpacityValue(), 1.0);

  // The show time ends: the fade ticks every 100 ms, 0.1 per tick, and the
  // toast deletes itself once transparent.
  show->start(0);
  ASSERT_TRUE(QTest::qWaitFor([&] { return fade->isActive(); }, 60000));
  EXPECT_EQ(fade->interval(), 100);
  EXPECT_DOUBLE_EQ(toast->getOpacityValue(), 1.0);
  fade->start(0);
  ASSERT_TRUE(QTest::qWaitFor([&] { return toast && toast->getOpacityValue() < 1.0; }, 60000));
  EXPECT_NEAR(toast->getOpacityValue(), 0.9, 0.11);
  EXPECT_TRUE(QTest::qWaitFor([&] { return toast.isNull(); }, 60000));
}

TEST(MessageTips, CloseTimeAndSpeedKeepTheStepUnlessItIsInRange) {
  struct Case {
    int time;
    double speed;
    double expected;
  };
  for (const Case c : {Case{50, 0, 0.1}, Case{50, 1.5, 0.1}, Case{50, 0.25, 0.25}, Case{50, 1.0, 1.0}}) {
    MessageTips tips;
    tips.setCloseTimeSpeed(c.time, c.speed);
    EXPECT_EQ(tips.getCloseTime(), 50);
    EXPECT_DOUBLE_EQ(tips.getCloseSpeed(), c.expected) << c.speed;
  }
}
