/*
 * Shows one distributor's users in a table and passes fetch, save and delete requests to the main
 * window that owns the list. inital has to run first, since it creates the table and model and
 * stores the owner that the requests go through. set_distributor_id then chooses whose users
 * getUsers asks for. Edits stay in the model until saveUser reads the selected row, and a
 * successful deletion fetches the list again.
 */
#include "UserListWidget.h"

#include <QHBoxLayout>
#include <QJsonObject>
#include <QMessageBox>
#include <QPushButton>
#include <QSpacerItem>
#include <QStackedWidget>
#include <QStandardItemModel>
#include <QTableView>
#include <QVBoxLayout>

#include "AccountTable.h"
#include "mainWidget.h"
#include "styles.h"

namespace {

// Each index is the position of its entry in kUserColumns. Moving an entry there means changing
// its number here, or the cell reads below would take the wrong column.
constexpr int kName = 0, kPassword = 1, kPhone = 2, kAddress = 3, kRemarks = 4;
const QList<halvo::account::Column> kUserColumns = {{"姓名", "user_name", 150},
                                                    {"密码", "user_password", 150},
                                                    {"手机号码", "user_phone", 150},
                                                    {"地址", "user_address", 150},
                                                    {"备注", "remarks", 300}};

}  // namespace

UserListWidget::UserListWidget() : QWidget(nullptr) {}

UserListWidget::~UserListWidget() = default;

void UserListWidget::inital(QStackedWidget* stack, mainWidget* owner) {
  m_owner = owner;
  m_tableView = new QTableView(this);
  m_model = new QStandardItemModel(this);
  halvo::account::setUpTable(m_tableView, m_model, kUserColumns, kPhone, kPassword);

  auto* buttons = new QHBoxLayout;
  buttons->addSpacerItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
  QPushButton* fetch = halvo::account::pageButton(QStringLiteral("获取"), QStringLiteral("get.png"), this);
  buttons->addWidget(fetch);
  connect(fetch, &QPushButton::clicked, this, [this] { getUsers(); });
  if (stack) {
    QPushButton* back = halvo::account::pageButton(QStringLiteral("返回"), QStringLiteral("back.png"), this);
    buttons->addWidget(back);
    // The stack is the context object, so Qt drops this connection when the stack is destroyed and
    // the captured pointer is not used after that.
    connect(back, &QPushButton::clicked, stack, [stack] { stack->setCurrentIndex(0); });
  } else {
    QPushButton* save = halvo::account::pageButton(QStringLiteral("保存"), QStringLiteral("save.png"), this);
    QPushButton* del = halvo::account::pageButton(QStringLiteral("删除"), QStringLiteral("del.png"), this);
    del->setStyleSheet(halvo::style::kDeleteButton);
    buttons->addWidget(save);
    buttons->addWidget(del);
    connect(save, &QPushButton::clicked, this, [this] { saveUser(); });
    connect(del, &QPushButton::clicked, this, [this] { deleteUser(); });
  }

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(buttons);
  layout->addWidget(m_tableView);
}

void UserListWidget::getUsers() {
  // Emptied before the request, so a failed fetch leaves no rows of the distributor shown before.
  halvo::account::clearTable(m_tableView, m_model);
  QJsonObject reply;
  if (!m_owner->get_users(m_distributorId, reply)) return;
  halvo::account::appendRows(m_model, reply, kUserColumns, kPassword);
}

// Only stores the id; the rows on screen stay as they are until getUsers runs.
void UserListWidget::set_distributor_id(QString& id) { m_distributorId = id; }

void UserListWidget::saveUser() {
  const int row = halvo::account::selectedRow(m_tableView, this, "请选择要保存的用户");
  if (row < 0) return;
  const QString name = halvo::account::cellText(m_model, row, kName);
  const QString phone = halvo::account::cellText(m_model, row, kPhone);
  const QString address = halvo::account::cellText(m_model, row, kAddress);
  const QString remarks = halvo::account::cellText(m_model, row, kRemarks);
  const QString password = halvo::account::rowPassword(m_model, row, kPassword);
  if (!halvo::account::allFilled({{name, "姓名不能为空"},
                                  {phone, "手机号码不能为空"},
                                  {address, "地址不能为空"},
                                  {password, "密码不能为空"},
                                  {remarks, "备注不能为空"}},
                                 this))
    return;
  m_owner->modify_user(name, phone, address, password, remarks);
}

void UserListWidget::deleteUser() {
  // Anything but Yes, closing the box included, cancels. The row is read after the answer, so a
  // missing selection is noticed only then.
  if (QMessageBox::question(this, tr("提示"), tr("确定要删除?"), QMessageBox::Yes | QMessageBox::No) !=
      QMessageBox::Yes)
    return;
  const int row = halvo::account::selectedRow(m_tableView, this, "请选择要删除的用户");
  if (row < 0) return;
  // The phone number is all that the deletion request carries, so a blank one stops here.
  const QString phone = halvo::account::cellText(m_model, row, kPhone);
  if (!halvo::account::allFilled({{phone, "手机号码不能为空"}}, this)) return;
  if (m_owner->delete_user(phone)) getUsers();
}
