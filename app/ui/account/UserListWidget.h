// The table of one distributor's users. Inside the administrator page it only
// shows them (获取, 返回); on the distributor page the signed-in distributor
// also saves and deletes them (获取, 保存, 删除). Every request goes through the
// account request methods of the main window that owns the list.
#pragma once

#include <QString>
#include <QWidget>

class QStackedWidget;
class QStandardItemModel;
class QTableView;
class mainWidget;

class UserListWidget : public QWidget {
  Q_OBJECT

 public:
  // Builds nothing: the owner calls inital right after.
  UserListWidget();
  ~UserListWidget() override;

  // Builds the list. With a stack: 获取 and 返回 (返回 shows the stack's index
  // 0); without one: 获取, 保存 and 删除.
  void inital(QStackedWidget* stack, mainWidget* owner);

  // Clears the table and refills it with the users of the distributor id.
  void getUsers();
  void set_distributor_id(QString& id);

  QTableView* tableView() const { return m_tableView; }
  QStandardItemModel* model() const { return m_model; }
  const QString& distributorId() const { return m_distributorId; }

 private:
  void saveUser();
  void deleteUser();

  QTableView* m_tableView = nullptr;
  QStandardItemModel* m_model = nullptr;
  mainWidget* m_owner = nullptr;
  QString m_distributorId;
};
