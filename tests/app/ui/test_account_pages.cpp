// The administrator page, the user lists and the user page of the main window
// against the development account server: what each button sends, what the
// server's store holds afterwards and what the tables and toasts show.
#include "AccountTable.h"
#include "AccountTestSupport.h"
#include "MessageTips.h"
#include "toast_texts.h"
#include "Setting.h"
#include "UserListWidget.h"
#include "mainWidget.h"

#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QStackedWidget>
#include <QStandardItemModel>
#include <QTableView>
#include <QTimer>
#include <gtest/gtest.h>

#include <memory>

namespace {

// Clicks through the administrator, distributor and user pages and checks them from three sides:
// the toasts and table cells of the window, the requests the server decrypted, and the data in its
// store. Tests also change the store directly through dev.store().handle to set a scene, which
// leaves the request counts as they were. takeToasts empties what it returns, so a toast left
// unread turns up in the next comparison. Fetching a list drops the current row, so a test selects
// a row again before it saves or deletes.
QJsonObject json(const QByteArray& text) { return QJsonDocument::fromJson(text).object(); }

// The push button with this text among root's widgets (the first one).
QPushButton* button(QWidget* root, const QString& text) {
  for (QPushButton* b : root->findChildren<QPushButton*>())
    if (b->text() == text) return b;
  ADD_FAILURE() << "no button " << text.toStdString();
  return nullptr;
}

// Answers the next question box with answer and keeps its text; gives up
// after two seconds.
class QuestionAnswerer {
 public:
  // Create it before the click that raises the question: the box blocks inside that click, and the
  // timer answers from the box's own event loop. The timer is a member of the captured object, so
  // the callback ends with it.
  explicit QuestionAnswerer(QMessageBox::StandardButton answer) {
    QObject::connect(&m_timer, &QTimer::timeout, [this, answer] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      // Ticks are counted while no box is up; at 5 ms each, the 400th ends the wait after about
      // 2000 ms, and asked stays empty.
      if (!box && ++m_ticks < 400) return;
      m_timer.stop();
      if (!box) return;
      asked = box->windowTitle() + "|" + box->text();
      box->button(answer)->click();
    });
    m_timer.start(5);
  }
  QString asked;

 private:
  QTimer m_timer;
  int m_ticks = 0;
};

class AccountPages : public ::testing::Test {
 protected:
  void SetUp() override {
    // Setting outlives each test, and an id from an earlier sign-in would otherwise be there when
    // the window is built.
    Setting::instance()->m_distributorId.clear();
    window = std::make_unique<mainWidget>();
    window->m_serverIP = dev.serverIP();
  }
  void TearDown() override {
    takeToasts(window.get());
    window.reset();
  }

  QJsonArray stored(const char* array) { return dev.store().data().value(QLatin1String(array)).toArray(); }
  // Taken before and after an action, the count shows whether the action sent a request; an
  // unchanged count means it was stopped in the window.
  int requestsTo(const QString& path) {
    int n = 0;
    for (const auto& r : dev.server().decryptedRequests()) n += r.first == path;
    return n;
  }
  // A second distributor with two users, beside the seeded one.
  QString addDistributorWithUsers() {
    // Goes straight to the store, whose newly registered distributor is the last in the array,
    // after the seeded one, so it becomes row 1 of the table.
    dev.store().handle("register/distributor", json(R"({"name":"二号","phone":"13911111111","password":"dpw-2"})"));
    const QString id = stored("distributors").last().toObject().value("distributor_id").toString();
    for (const char* phone : {"13722222222", "13733333333"})
      dev.store().handle("register/users", QJsonObject{{"distributor_id", id},
                                                       {"user_name", "u"},
                                                       {"user_phone", phone},
                                                       {"user_address", "addr"},
                                                       {"user_password", "upw"},
                                                       {"remarks", "r"}});
    return id;
  }

  QTableView* dealerTable() { return window->m_dealerTable; }
  QStandardItemModel* dealerModel() { return window->m_dealerModel; }
  // The user list has buttons with the same texts, such as 获取, so the search starts at the table's
  // own parent.
  QWidget* dealerButtons() { return window->m_dealerTable->parentWidget(); }
  void selectDealerRow(int row) { dealerTable()->setCurrentIndex(dealerModel()->index(row, 1)); }

  DevServerFixture dev;
  std::unique_ptr<mainWidget> window;
};

TEST_F(AccountPages, AdministratorListsDistributorsWithMaskedPasswords) {
  const QString id = addDistributorWithUsers();
  ASSERT_TRUE(window->getDealers());
  ASSERT_EQ(dealerModel()->rowCount(), 2);
  EXPECT_EQ(halvo::account::cellText(dealerModel(), 1, 0), id);
  EXPECT_EQ(halvo::account::cellText(dealerModel(), 1, 1), "二号");
  EXPECT_EQ(halvo::account::cellText(dealerModel(), 1, 2), "13911111111");
  for (int row = 0; row < 2; ++row) {
    // Goes through the display, edit, tool tip and other roles below Qt::UserRole, where the plain
    // password must not turn up; rowPassword gets at it another way.
    for (int role = 0; role < Qt::UserRole; ++role) {
      const QString shown = dealerModel()->index(row, 3).data(role).toString();
      EXPECT_TRUE(shown.isEmpty() || shown == halvo::account::kPasswordMask) << row << " role " << role;
    }
  }
  EXPECT_EQ(halvo::account::rowPassword(dealerModel(), 1, 3), "dpw-2");
  EXPECT_FALSE(dealerTable()->currentIndex().isValid());
  EXPECT_TRUE(takeToasts(window.get()).isEmpty());

  // A failed fetch leaves the table empty, with the server's error shown.
  window->m_serverIP = "127.0.0.1:1";
  // The window now points away from the fixture's server, so this fetch fails, and the two rows of
  // the earlier one must not stay.
  button(dealerButtons(), "获取")->click();
  EXPECT_EQ(dealerModel()->rowCount(), 0);
  EXPECT_EQ(takeToasts(window.get()).size(), 1);
}

TEST_F(AccountPages, AdministratorSavesTheKeptOrTypedPassword) {
  addDistributorWithUsers();
  ASSERT_TRUE(window->getDealers());

  button(dealerButtons(), "保存")->click();
  EXPECT_EQ(takeToasts(window.get()), QStringList{"请选择要保存的用户"});

  // Name edited, password cell untouched: the kept password goes out.
  selectDealerRow(1);
  dealerModel()->item(1, 1)->setText("新名字");
  dealerModel()->item(1, 2)->setText("");
  button(dealerButtons(), "保存")->click();
  EXPECT_EQ(takeToasts(window.get()), QStringList{"修改成功"});
  QJsonObject saved = stored("distributors").at(1).toObject();
  EXPECT_EQ(saved.value("name").toString(), "新名字");
  EXPECT_EQ(saved.value("password").toString(), "dpw-2");
  EXPECT_EQ(saved.value("phone").toString(), "") << "an empty phone is sent as it is";
  EXPECT_EQ(dealerModel()->rowCount(), 2) << "no refetch after a save";

  // A typed password replaces it.
  QAbstractItemDelegate* editor = dealerTable()->itemDelegateForColumn(3);
  // Builds the editor through the column's delegate and commits by hand, which follows the path of
  // a cell edit without needing the window on screen.
  std::unique_ptr<QWidget> line(editor->createEditor(dealerTable()->viewport(), {}, dealerModel()->index(1, 3)));
  static_cast<QLineEdit*>(line.get())->setText("typed-pw");
  editor->setModelData(line.get(), dealerModel(), dealerModel()->index(1, 3));
  button(dealerButtons(), "保存")->click();
  EXPECT_EQ(stored("distributors").at(1).toObject().value("password").toString(), "typed-pw");
  takeToasts(window.get());

  // An empty name is checked before the password; an empty kept password blocks the save.
  const int sent = requestsTo("admin/modify_distributors");
  dealerModel()->item(1, 1)->setText("");
  button(dealerButtons(), "保存")->click();
  EXPECT_EQ(takeToasts(window.get()), QStringList{"姓名不能为空"});
  // Empties the password in the store and fetches again, so the row keeps an empty password. The
  // fetch also brings back the stored name, which gets the save past the name check to the
  // password check.
  dev.store().handle("admin/modify_distributors",
                     QJsonObject{{"distributor_id", halvo::account::cellText(dealerModel(), 1, 0)}, {"password", ""}});
  ASSERT_TRUE(window->getDealers());
  selectDealerRow(1);
  button(dealerButtons(), "保存")->click();
  EXPECT_EQ(takeToasts(window.get()), QStringList{"密码不能为空"});
  EXPECT_EQ(requestsTo("admin/modify_distributors"), sent);
}

TEST_F(AccountPages, AdministratorViewsADistributorsUsersAndGoesBack) {
  const QString id = addDistributorWithUsers();
  ASSERT_TRUE(window->getDealers());
  // The list's parent is the stack that switches the administrator page: index 0 holds the
  // distributors, index 1 the users of the chosen one.
  auto* inner = qobject_cast<QStackedWidget*>(window->m_adminUserList->parentWidget());
  ASSERT_NE(inner, nullptr);

  button(dealerButtons(), "详情")->click();
  EXPECT_EQ(takeToasts(window.get()), QStringList{"请选择要查看的分销商"});
  EXPECT_EQ(inner->currentIndex(), 0);

  selectDealerRow(1);
  button(dealerButtons(), "详情")->click();
  EXPECT_EQ(inner->currentIndex(), 1);
  EXPECT_EQ(window->m_distributorId, id);
  QStandardItemModel* users = window->m_adminUserList->model();
  ASSERT_EQ(users->rowCount(), 2);
  EXPECT_EQ(halvo::account::cellText(users, 0, 2), "13722222222");
  EXPECT_EQ(halvo::account::cellText(users, 0, 1), halvo::account::kPasswordMask);

  // The administrator's list offers 获取 and 返回 only.
  QStringList texts;
  for (QPushButton* b : window->m_adminUserList->findChildren<QPushButton*>()) texts << b->text();
  EXPECT_EQ(texts, (QStringList{"获取", "返回"}));
  button(window->m_adminUserList, "返回")->click();
  EXPECT_EQ(inner->currentIndex(), 0);
  EXPECT_EQ(users->rowCount(), 2) << "返回 keeps the user table";
}

TEST_F(AccountPages, AdministratorDeletesAfterTheQuestionAndRefetches) {
  const QString id = addDistributorWithUsers();
  ASSERT_TRUE(window->getDealers());

  {  // No: nothing happens, not even the selection check.
    QuestionAnswerer no(QMessageBox::No);
    button(dealerButtons(), "删除")->click();
    EXPECT_EQ(no.asked, "提示|确定要删除?");
    EXPECT_TRUE(takeToasts(window.get()).isEmpty());
  }
  {  // Yes without a current row.
    // The question comes before the selection check, so Yes is needed to reach the toast about the
    // missing row.
    QuestionAnswerer yes(QMessageBox::Yes);
    button(dealerButtons(), "删除")->click();
    EXPECT_EQ(takeToasts(window.get()), QStringList{"请选择要删除的分销商"});
  }
  EXPECT_EQ(requestsTo("admin/delete_distributors"), 0);

  selectDealerRow(1);
  {
    QuestionAnswerer yes(QMessageBox::Yes);
    button(dealerButtons(), "删除")->click();
  }
  EXPECT_EQ(takeToasts(window.get()), QStringList{"删除成功"});
  ASSERT_EQ(stored("distributors").size(), 1);
  EXPECT_EQ(dealerModel()->rowCount(), 1);
  EXPECT_FALSE(dealerTable()->currentIndex().isValid());
  EXPECT_EQ(dev.lastPlaintext("admin/delete_distributors"), "{\"distributor_id\":\"" + id.toUtf8() + "\"}");

  // A refused delete does not refetch.
  dev.store().handle("admin/delete_distributors", QJsonObject{{"distributor_id", "D1001"}});
  // The store no longer has D1001 but the table still shows it, so the server refuses the delete;
  // with no refetch, the stale row stays in the table.
  selectDealerRow(0);
  const int fetches = requestsTo("admin/get_distributors");
  {
    QuestionAnswerer yes(QMessageBox::Yes);
    button(dealerButtons(), "删除")->click();
  }
  EXPECT_EQ(takeToasts(window.get()), QStringList{"分销商不存在"});
  EXPECT_EQ(requestsTo("admin/get_distributors"), fetches);
  EXPECT_EQ(dealerModel()->rowCount(), 1);
}

// Starts from a signed-in distributor whose list holds one fetched user, with that row current, so
// a test can edit and save at once. A fatal failure in SetUp keeps the test body from running on a
// null list.
class DistributorList : public AccountPages {
 protected:
  void SetUp() override {
    AccountPages::SetUp();
    const auto d = dev.seeded("distributor");
    ASSERT_TRUE(window->doLogin_distributor(d.phone, d.password));
    list = window->m_dealerUserList;
    list->getUsers();
    ASSERT_EQ(list->model()->rowCount(), 1);
    list->tableView()->setCurrentIndex(list->model()->index(0, 0));
  }
  QStandardItemModel* users() { return list->model(); }
  UserListWidget* list = nullptr;
};

TEST_F(DistributorList, EditsAUserWithTheWindowsDistributorId) {
  QStringList texts;
  for (QPushButton* b : list->findChildren<QPushButton*>()) texts << b->text();
  EXPECT_EQ(texts, (QStringList{"获取", "保存", "删除"}));

  // The cell shows the mask, so the request has to carry the kept password, not the cell's text.
  const QString password = dev.seeded("user").password;
  users()->item(0, 3)->setText("新地址");
  button(list, "保存")->click();
  EXPECT_EQ(takeToasts(window.get()), QStringList{"修改成功"});
  const QJsonObject sent = json(dev.lastPlaintext("distributor/modify_user"));
  EXPECT_EQ(sent.value("distributor_id").toString(), "D1001");
  EXPECT_EQ(sent.value("user_password").toString(), password);
  EXPECT_EQ(stored("users").at(0).toObject().value("user_address").toString(), "新地址");
  EXPECT_EQ(halvo::account::cellText(users(), 0, 3), "新地址") << "the edited text stays, no refetch";
}

TEST_F(DistributorList, SaveChecksFieldsInOrder) {
  // Cases clear several columns at once and expect the toast of the field checked first. With {2,
  // 3} the name is filled, so the phone is reported before the address; with {1, 4} the password
  // comes before the remarks.
  const struct {
    QList<int> cleared;  // columns emptied (1 = the kept password)
    const char* toast;
  } cases[] = {
      {{0, 2, 3, 4}, "姓名不能为空"}, {{2, 3}, "手机号码不能为空"}, {{3, 4}, "地址不能为空"},
      {{1, 4}, "密码不能为空"},       {{4}, "备注不能为空"},
  };
  for (const auto& c : cases) {
    // Fetching again refills the cells that the round before emptied, but drops the current row,
    // so it is set anew.
    list->getUsers();
    list->tableView()->setCurrentIndex(users()->index(0, 0));
    for (int column : c.cleared) {
      // The cell's text is just a mask; emptying the password means replacing the kept value.
      if (column == 1)
        halvo::account::setPassword(users()->item(0, 1), QString());
      else
        users()->item(0, column)->setText("");
    }
    button(list, "保存")->click();
    EXPECT_EQ(takeToasts(list), QStringList{QString::fromUtf8(c.toast)});
  }
  EXPECT_EQ(requestsTo("distributor/modify_user"), 0);

  list->getUsers();
  button(list, "保存")->click();
  EXPECT_EQ(takeToasts(list), QStringList{"请选择要保存的用户"});
}

TEST_F(DistributorList, DeleteChecksThePhoneAndRefetches) {
  dev.store().handle("register/users", QJsonObject{{"distributor_id", "D1001"},
                                                   {"user_name", "二"},
                                                   {"user_phone", "13744444444"},
                                                   {"user_address", "a"},
                                                   {"user_password", "p"},
                                                   {"remarks", "r"}});
  list->getUsers();
  ASSERT_EQ(users()->rowCount(), 2);

  list->tableView()->setCurrentIndex(users()->index(1, 0));
  // The phone is what identifies the user in the delete request, so an empty cell must stop it,
  // after the question has been answered.
  users()->item(1, 2)->setText("");
  {
    QuestionAnswerer yes(QMessageBox::Yes);
    button(list, "删除")->click();
    EXPECT_EQ(yes.asked, "提示|确定要删除?");
  }
  EXPECT_EQ(takeToasts(list), QStringList{"手机号码不能为空"});
  EXPECT_EQ(requestsTo("distributor/delete_user"), 0);

  list->getUsers();
  // The current cell is in the last column here, in the first above: the row decides, not the
  // column.
  list->tableView()->setCurrentIndex(users()->index(1, 4));
  {
    QuestionAnswerer yes(QMessageBox::Yes);
    button(list, "删除")->click();
  }
  EXPECT_EQ(takeToasts(window.get()), QStringList{"删除成功"});
  EXPECT_EQ(dev.lastPlaintext("distributor/delete_user"), "{\"phone\":\"13744444444\"}");
  EXPECT_EQ(users()->rowCount(), 1);
  EXPECT_FALSE(list->tableView()->currentIndex().isValid());
  EXPECT_EQ(stored("users").size(), 1);
}

TEST_F(AccountPages, UserPageShowsTheDistributorIdAfterRefresh) {
  QWidget* page = window->m_userPage;
  QLineEdit* field = page->findChild<QLineEdit*>();
  ASSERT_NE(field, nullptr);
  const auto u = dev.seeded("user");
  ASSERT_TRUE(window->doLogin_user(u.phone, u.password));
  EXPECT_EQ(field->text(), "") << "the value of when the page was built";
  // The sign-in has already set the id; the field takes it over on this click, not by itself.
  button(page, "更新")->click();
  EXPECT_EQ(field->text(), "D1001");

  QStackedWidget* stack = window->m_stackedWidget;
  stack->setCurrentIndex(mainWidget::UserPage);
  button(page, "退出登录")->click();
  EXPECT_EQ(stack->currentIndex(), mainWidget::LoginRegPage);
  EXPECT_EQ(Setting::instance()->m_distributorId, "D1001");
  stack->setCurrentIndex(mainWidget::UserPage);
  button(page, "工作台")->click();
  EXPECT_EQ(stack->currentIndex(), mainWidget::WorkPage);
  EXPECT_EQ(field->text(), "D1001");

  // The home buttons of the administrator and distributor pages.
  for (QWidget* accountPage : {window->m_adminPage, window->m_dealerPage}) {
    // The home button carries no text, so it is found by that. Each click leads to the work page,
    // hence the account page is made current again for each round.
    stack->setCurrentWidget(accountPage);
    for (QPushButton* b : accountPage->findChildren<QPushButton*>())
      if (b->text().isEmpty()) b->click();
    EXPECT_EQ(stack->currentIndex(), mainWidget::WorkPage);
  }
}

}  // namespace
