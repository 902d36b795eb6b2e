// The main window on an ordinary screen: built once per screen size (the
// program runs on an offscreen screen of HALVO_SCREEN_WIDTH x
// HALVO_SCREEN_HEIGHT), it opens maximised inside the screen, and every
// button of every page and form lies whole on the screen, buttons in a list
// once the list is scrolled to them.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QImage>
#include <QListWidget>
#include <QScreen>
#include <QStackedWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

#include <functional>

#include "BeautyFaceWidget.h"
#include "PicPro.h"
#include "StartUp.h"
#include "mainWidget.h"

namespace {

const QSize kScreen(HALVO_SCREEN_WIDTH, HALVO_SCREEN_HEIGHT);

// Scrolls the item views between b and the page so that b's row is in view.
void scrollTo(QWidget* b, QWidget* page) {
  for (QWidget* w = b; w && w != page; w = w->parentWidget()) {
    auto* view = qobject_cast<QAbstractItemView*>(w->parentWidget() ? w->parentWidget()->parentWidget() : nullptr);
    if (!view || w->parentWidget() != view->viewport()) continue;
    const QAbstractItemModel* model = view->model();
    for (int row = 0; model && row < model->rowCount(); ++row) {
      const QModelIndex index = model->index(row, 0);
      if (view->indexWidget(index) == w) view->scrollTo(index);
    }
  }
  QApplication::processEvents();
}

// Every visible button of page, each whole on screen: inside the window,
// which lies inside the screen, and not cut by any of its parents.
void expectButtonsOnScreen(mainWidget& w, QWidget* page, const QString& view) {
  QApplication::processEvents();
  const QRect screen = w.screen()->availableGeometry();
  ASSERT_TRUE(screen.contains(w.frameGeometry())) << view.toStdString();
  int checked = 0;
  for (QAbstractButton* b : page->findChildren<QAbstractButton*>()) {
    if (!b->isVisibleTo(&w)) continue;
    scrollTo(b, page);
    const QRect onScreen(b->mapToGlobal(QPoint(0, 0)), b->size());
    EXPECT_TRUE(screen.contains(onScreen) && b->visibleRegion() == QRegion(b->rect()))
        << view.toStdString() << ": " << (b->text().isEmpty() ? b->objectName() : b->text()).toStdString() << " at "
        << onScreen.x() << "," << onScreen.y() << " " << onScreen.width() << "x" << onScreen.height() << ", visible "
        << b->visibleRegion().boundingRect().width() << "x" << b->visibleRegion().boundingRect().height();
    ++checked;
  }
  EXPECT_GT(checked, 0) << view.toStdString();
}

class ScreenFit : public ::testing::Test {
 protected:
  // The program's font and dark style sheet, which set the sizes of texts
  // and the paddings of buttons.
  static void SetUpTestSuite() { halvo::startup::applyProgramLook(); }
  void TearDown() override { PicPro::instance()->clearPicPro(); }
};

TEST_F(ScreenFit, TheWindowOpensMaximisedOnTheScreen) {
  ASSERT_EQ(QGuiApplication::primaryScreen()->availableGeometry().size(), kScreen);
  mainWidget w;
  w.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
  EXPECT_TRUE(w.isMaximized());
  const QRect screen = w.screen()->availableGeometry();
  EXPECT_TRUE(screen.contains(w.frameGeometry()));
  EXPECT_LE(w.minimumSizeHint().width(), screen.width());
  EXPECT_LE(w.minimumSizeHint().height(), screen.height());
}

TEST_F(ScreenFit, EveryButtonOfEveryPageLiesOnTheScreen) {
  mainWidget w;
  w.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
  QTemporaryDir dir;
  QImage photo(600, 800, QImage::Format_RGB32);
  photo.fill(QColor(170, 130, 110));
  ASSERT_TRUE(photo.save(dir.filePath("p.png")));

  struct View {
    const char* name;
    std::function<void()> show;
  };
  const View views[] = {
      {"login", [&] { w.stack()->setCurrentIndex(mainWidget::LoginRegPage), w.m_loginRegStack->setCurrentIndex(0); }},
      {"user registration", [&] { w.m_loginRegStack->setCurrentIndex(1), w.m_regStack->setCurrentIndex(0); }},
      {"distributor registration", [&] { w.m_regStack->setCurrentIndex(1); }},
      {"work, no photo", [&] { w.stack()->setCurrentIndex(mainWidget::WorkPage); }},
      {"work, a photo", [&] { w.loadFile(dir.filePath("p.png")); }},
      {"administrator", [&] { w.stack()->setCurrentIndex(mainWidget::AdminPage); }},
      {"distributor", [&] { w.stack()->setCurrentIndex(mainWidget::DealerPage); }},
      {"user", [&] { w.stack()->setCurrentIndex(mainWidget::UserPage); }},
  };
  for (const View& v : views) {
    v.show();
    expectButtonsOnScreen(w, w.stack()->currentWidget(), QString::fromUtf8(v.name));
    if (w.stack()->currentIndex() == mainWidget::WorkPage) {
      // Each page of the effect panel.
      QStackedWidget* pages = w.beautyFaceWidget()->pages();
      for (int i = 0; i < pages->count(); ++i) {
        pages->setCurrentIndex(i);
        expectButtonsOnScreen(w, w.stack()->currentWidget(),
                              QStringLiteral("%1, panel page %2").arg(v.name).arg(i + 1));
      }
      pages->setCurrentIndex(0);
    }
  }
  // The account tables take the page's width.
  for (const int page : {int(mainWidget::AdminPage), int(mainWidget::DealerPage)}) {
    w.stack()->setCurrentIndex(page);
    QApplication::processEvents();
    QTableView* table = nullptr;
    for (QTableView* t : w.stack()->currentWidget()->findChildren<QTableView*>())
      if (t->isVisible()) table = t;
    ASSERT_NE(table, nullptr) << page;
    EXPECT_GE(table->width(), w.stack()->width() - 40) << page;
  }
  // The administrator's user list (behind 详情).
  w.stack()->setCurrentIndex(mainWidget::AdminPage);
  auto* inner = w.stack()->currentWidget()->findChild<QStackedWidget*>();
  ASSERT_NE(inner, nullptr);
  inner->setCurrentIndex(1);
  expectButtonsOnScreen(w, w.stack()->currentWidget(), QStringLiteral("administrator, user list"));
}

}  // namespace
