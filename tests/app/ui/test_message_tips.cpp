// The toast: fixed place and size, opaque for its show time, then a fade of
// 0.1 per tick ending in its own deletion.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPointer>
#include <QTest>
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

  // The constructor's default 1500 ms must not start a second, earlier fade.
  QTest::qWait(200);
  ASSERT_TRUE(toast);
  EXPECT_DOUBLE_EQ(toast->getOpacityValue(), 1.0);

  // 300 ms opaque, then 12 ticks of 100 ms.
  EXPECT_TRUE(QTest::qWaitFor([&] { return toast && toast->getOpacityValue() < 1.0; }, 1000));
  const bool gone = QTest::qWaitFor([&] { return toast.isNull(); }, 3000);
  EXPECT_TRUE(gone);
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
