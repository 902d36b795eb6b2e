// The account pages of the main window: the administrator page with its
// distributor table, the distributor page (a user list) and the user page.
#include <QGridLayout>
#include <QHBoxLayout>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSpacerItem>
#include <QStackedWidget>
#include <QStandardItemModel>
#include <QTableView>
#include <QVBoxLayout>

#include "AccountTable.h"
#include "Setting.h"
#include "UserListWidget.h"
#include "WidgetBuilders.h"
#include "mainWidget.h"
#include "styles.h"

namespace {

// Column numbers in the order of kDealerColumns; a column added or moved there has to be followed
// here, or the wrong cells are read.
constexpr int kId = 0, kName = 1, kPhone = 2, kPassword = 3;
const QList<halvo::account::Column> kDealerColumns = {
    {"分销商ID", "distributor_id", 150}, {"姓名", "name", 150}, {"手机号码", "phone", 150}, {"密码", "password", 200}};

// A new item for each call, because a layout owns the spacer it is given.
QSpacerItem* expandingSpacer() { return new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum); }

}  // namespace

// A top row with the home button at the right, above `content`.
QWidget* mainWidget::accountPage(QWidget* content) {
  auto* page = new QWidget;
  auto* top = new QHBoxLayout;
  top->addSpacerItem(expandingSpacer());
  QPushButton* home = halvo::account::homeButton(page);
  top->addWidget(home);
  // The click only changes the current page of the main stack; this page stays built with its
  // contents.
  connect(home, &QPushButton::clicked, this, [this] { m_stackedWidget->setCurrentIndex(WorkPage); });
  auto* layout = new QVBoxLayout(page);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addLayout(top);
  layout->addWidget(content);
  return page;
}

QWidget* mainWidget::createAdminWidget() {
  auto* stack = new QStackedWidget;
  // The order of adding fixes the page numbers: 0 is the distributor table, 1 the user list that
  // showDealerUsers switches to. The table page is built before m_adminUserList is set, which
  // works because its details button uses that pointer only when clicked.
  stack->addWidget(createDealerListWidget(stack));
  m_adminUserList = new UserListWidget;
  m_adminUserList->inital(stack, this);
  stack->addWidget(m_adminUserList);
  stack->setCurrentIndex(0);
  return accountPage(stack);
}

QWidget* mainWidget::createDealerListWidget(QStackedWidget* stack) {
  auto* page = new QWidget;
  m_dealerTable = new QTableView(page);
  // A view does not own its model, so the page is made the parent and deletes both.
  m_dealerModel = new QStandardItemModel(page);
  halvo::account::setUpTable(m_dealerTable, m_dealerModel, kDealerColumns, kPhone, kPassword);

  auto* buttons = new QHBoxLayout;
  buttons->setContentsMargins(0, 0, 0, 0);
  buttons->addSpacerItem(expandingSpacer());
  QPushButton* fetch = halvo::account::pageButton(QStringLiteral("获取"), QStringLiteral("get.png"), page);
  QPushButton* details = halvo::account::pageButton(QStringLiteral("详情"), QStringLiteral("get.png"), page);
  QPushButton* save = halvo::account::pageButton(QStringLiteral("保存"), QStringLiteral("save.png"), page);
  QPushButton* del = halvo::account::pageButton(QStringLiteral("删除"), QStringLiteral("del.png"), page);
  del->setStyleSheet(halvo::style::kDeleteButton);
  for (QPushButton* b : {fetch, details, save, del}) buttons->addWidget(b);
  connect(fetch, &QPushButton::clicked, this, [this] { getDealers(); });
  connect(details, &QPushButton::clicked, this, [this, stack] { showDealerUsers(stack); });
  connect(save, &QPushButton::clicked, this, [this] { saveDealer(); });
  connect(del, &QPushButton::clicked, this, [this] { deleteDealer(); });

  auto* layout = new QVBoxLayout(page);
  layout->addLayout(buttons);
  layout->addWidget(m_dealerTable);
  return page;
}

bool mainWidget::getDealers() {
  // The table is emptied before the request, so a failed one leaves it empty instead of showing
  // old rows, and the result is false.
  halvo::account::clearTable(m_dealerTable, m_dealerModel);
  QJsonObject reply;
  if (!get_distributors(reply)) return false;
  halvo::account::appendRows(m_dealerModel, reply, kDealerColumns, kPassword);
  return true;
}

void mainWidget::showDealerUsers(QStackedWidget* stack) {
  const int row = halvo::account::selectedRow(m_dealerTable, this, "请选择要查看的分销商");
  if (row < 0) return;
  m_distributorId = halvo::account::cellText(m_dealerModel, row, kId);
  stack->setCurrentIndex(1);
  // getUsers takes no argument, so the id of the chosen distributor has to be handed over first.
  // The user list is already the current page while its rows are fetched.
  m_adminUserList->set_distributor_id(m_distributorId);
  m_adminUserList->getUsers();
}

void mainWidget::saveDealer() {
  const int row = halvo::account::selectedRow(m_dealerTable, this, "请选择要保存的用户");
  if (row < 0) return;
  const QString name = halvo::account::cellText(m_dealerModel, row, kName);
  // The password has its own reader, rowPassword, just as setUpTable and appendRows are told its
  // column; the other cells are read with cellText. An empty name or password ends the save before
  // any request, while id and phone are not part of that check. The table is not fetched again
  // afterwards.
  const QString password = halvo::account::rowPassword(m_dealerModel, row, kPassword);
  if (!halvo::account::allFilled({{name, "姓名不能为空"}, {password, "密码不能为空"}}, this)) return;
  modify_distributors(halvo::account::cellText(m_dealerModel, row, kId), name, password,
                      halvo::account::cellText(m_dealerModel, row, kPhone));
}

void mainWidget::deleteDealer() {
  // An answer other than Yes ends here, including closing the box. The row is read after the
  // answer, so a Yes with nothing selected still sends no request.
  if (QMessageBox::question(this, tr("提示"), tr("确定要删除?"), QMessageBox::Yes | QMessageBox::No) !=
      QMessageBox::Yes)
    return;
  const int row = halvo::account::selectedRow(m_dealerTable, this, "请选择要删除的分销商");
  if (row < 0) return;
  // The row is not removed by hand: after a successful delete the whole table is fetched again,
  // and after a failed one it stays as it was.
  if (delete_distributors(halvo::account::cellText(m_dealerModel, row, kId))) getDealers();
}

QWidget* mainWidget::createDealerWidget() {
  m_dealerUserList = new UserListWidget;
  // This page has no distributor table to switch to, so the list gets nullptr where the
  // administrator page passes its stack.
  m_dealerUserList->inital(nullptr, this);
  return accountPage(m_dealerUserList);
}

// Needs createDealerWidget to have run, since that sets m_dealerUserList.
void mainWidget::getDealerUsers() { m_dealerUserList->getUsers(); }

QWidget* mainWidget::createUserWidget() {
  auto* page = new QWidget;
  auto* top = new QHBoxLayout;
  auto* logout = new QPushButton(QStringLiteral("退出登录"), page);
  auto* work = new QPushButton(QStringLiteral("工作台"), page);
  for (QPushButton* b : {logout, work}) {
    b->setFixedSize(70, 40);
    top->addWidget(b);
  }
  top->addSpacerItem(expandingSpacer());
  connect(logout, &QPushButton::clicked, this, &mainWidget::logOut);
  connect(work, &QPushButton::clicked, this, [this] { m_stackedWidget->setCurrentIndex(WorkPage); });

  // The field and its button stand 350 px from the sides and 275 px from the
  // top and bottom, less on a screen too small for that.
  auto* content = new QWidget;
  auto* grid = new QGridLayout(content);
  grid->setContentsMargins(0, 0, 0, 0);
  auto* label = new QLabel(QStringLiteral("分销商UID:"), content);
  label->setFixedSize(100, 30);
  auto* field = new QLineEdit(Setting::instance()->m_distributorId, content);
  field->setFixedSize(350, 30);
  auto* refresh = new QPushButton(QStringLiteral("更新"), content);
  refresh->setFixedSize(60, 30);
  grid->addWidget(label, 0, 0);
  grid->addWidget(field, 0, 1);
  grid->addWidget(refresh, 1, 1, Qt::AlignRight);
  // Copies the stored id into the field again, replacing what was typed there; nothing is saved or
  // requested. With the field as context, the connection ends when the field is destroyed.
  connect(refresh, &QPushButton::clicked, field, [field] { field->setText(Setting::instance()->m_distributorId); });

  auto* layout = new QVBoxLayout(page);
  layout->setContentsMargins(5, 5, 5, 5);
  layout->addLayout(top);
  // If the content needs 460 px of a width of 1000, the 540 px left over give each side 270
  // instead of 350.
  layout->addWidget(new halvo::RoomyMargins(content, QMargins(350, 275, 350, 275), page));
  return page;
}
