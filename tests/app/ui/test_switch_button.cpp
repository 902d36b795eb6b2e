// The switch: geometry of a 30 x 15 switch, clicks toggle only on the track,
// the track colour follows at the end of the slide, code never emits.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QPropertyAnimation>
#include <QSignalSpy>
#include <QTest>

#include "SwitchButton.h"

namespace {
// A shown 30 x 15 switch, fresh for each test, so every case starts unchecked with the knob at the
// left.
struct PanelSwitch {
  SwitchButton button;
  PanelSwitch() {
    button.setFixedSize(30, 15);
    button.show();
  }
  bool waitForSlide() {
    // qWaitFor keeps the event loop running, which the animation needs to advance. It returns as
    // soon as the slide has stopped, or false after 60 s.
    return QTest::qWaitFor([&] { return button.animation()->state() == QAbstractAnimation::Stopped; }, 60000);
  }
};
}  // namespace

TEST(SwitchButton, KnobGeometryOfAPanelSwitch) {
  PanelSwitch s;
  EXPECT_EQ(s.button.circleRect(), QRectF(0.75, 0.75, 13, 13));
  s.button.setCheckedNoAni(true);
  // The knob travels width minus height: 30 - 15 = 15, so its left edge goes from 0.75 to 15.75.
  EXPECT_EQ(s.button.circleRect(), QRectF(15.75, 0.75, 13, 13));
  EXPECT_EQ(s.button.trackBrush().color(), QColor(53, 141, 255));
}

TEST(SwitchButton, OnlyAClickOnTheTrackToggles) {
  PanelSwitch s;
  QSignalSpy spy(&s.button, &SwitchButton::sig_switch);
  // Outside the left cap (QTest reads (0, 0) as "the centre", so one below).
  QTest::mouseClick(&s.button, Qt::LeftButton, {}, QPoint(0, 1));
  EXPECT_EQ(spy.count(), 0);
  EXPECT_FALSE(s.button.checked());

  QTest::mouseClick(&s.button, Qt::LeftButton, {}, QPoint(15, 1));
  // Asserted, because reading spy.at(0) from an empty list would be out of range.
  ASSERT_EQ(spy.count(), 1);
  EXPECT_TRUE(spy.at(0).at(0).toBool());
  // The track keeps its old colour while the knob slides.
  EXPECT_EQ(s.button.trackBrush().color(), QColor(Qt::gray));
  ASSERT_TRUE(s.waitForSlide());
  EXPECT_EQ(s.button.trackBrush().color(), QColor(53, 141, 255));
  EXPECT_EQ(s.button.circleRect(), QRectF(15.75, 0.75, 13, 13));

  QTest::mouseClick(&s.button, Qt::LeftButton, {}, QPoint(15, 1));
  ASSERT_EQ(spy.count(), 2);
  EXPECT_FALSE(spy.at(1).at(0).toBool());
  // The signal has already reported false, yet the colour stays that of the checked state until
  // the slide ends.
  EXPECT_EQ(s.button.trackBrush().color(), QColor(53, 141, 255));
  ASSERT_TRUE(s.waitForSlide());
  EXPECT_EQ(s.button.trackBrush().color(), QColor(Qt::gray));
}

TEST(SwitchButton, SettingTheStateFromCodeIsSilent) {
  PanelSwitch s;
  QSignalSpy spy(&s.button, &SwitchButton::sig_switch);
  s.button.setChecked(true);
  EXPECT_TRUE(s.button.checked());
  ASSERT_TRUE(s.waitForSlide());
  EXPECT_EQ(s.button.trackBrush().color(), QColor(53, 141, 255));
  s.button.setCheckedNoAni(false);
  EXPECT_FALSE(s.button.checked());
  // Checked last, so the count covers both setters and the finished slide.
  EXPECT_EQ(spy.count(), 0);
}

TEST(SwitchButton, HitTestFollowsTheStadium) {
  PanelSwitch s;
  struct Case {
    QPoint p;
    bool on;
  };
  // The end caps have radius 7.5 around (7.5, 7.5) and (22.5, 7.5). (1, 7) is about 6.52 from the
  // left centre and hits; (0, 7) is about 7.52 away and misses.
  for (const Case c : {Case{{0, 0}, false}, Case{{29, 0}, false}, Case{{1, 7}, true}, Case{{7, 1}, true},
                       Case{{0, 7}, false}, Case{{15, 14}, true}, Case{{29, 14}, false}, Case{{22, 7}, true}}) {
    EXPECT_EQ(s.button.inLegalRange(c.p), c.on) << c.p.x() << "," << c.p.y();
    QMouseEvent hover(QEvent::MouseMove, c.p, s.button.mapToGlobal(c.p), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    // sendEvent delivers before it returns, so the cursor can be read on the next line.
    QApplication::sendEvent(&s.button, &hover);
    EXPECT_EQ(s.button.cursor().shape(), c.on ? Qt::PointingHandCursor : Qt::ArrowCursor);
  }
}
