// The modal preset manager "预设管理": a one-column table of preset names, a
// name field and the buttons 添加 (new preset), 修改 (store the name edited in
// the table), 保存 (fill the selected preset from the photo being edited and
// close) and 删除 (after a question). It works directly on the preset store;
// the caller reads m_changed after exec() to refresh its preset selector.
#pragma once

#include <QDialog>

class PicProParam;
class QLineEdit;
class QPushButton;
class QStandardItemModel;
class QTableView;

class SettingProParamDialog : public QDialog {
  Q_OBJECT

 public:
  explicit SettingProParamDialog(QWidget* parent = nullptr);

  // Rebuilds the table from the preset store, in store order.
  void updateView();

  // Role under which each row keeps its preset id.
  static constexpr int kIdRole = Qt::UserRole + 1;

  PicProParam* m_param = nullptr;  // the photo 保存 copies from (not owned)
  int m_region = -1;               // the region of that photo
  bool m_changed = false;          // set by 添加, 修改 and 删除
  QTableView* m_tableView = nullptr;
  QStandardItemModel* m_model = nullptr;
  QLineEdit* m_nameEdit = nullptr;
  QPushButton* m_addButton = nullptr;
  QPushButton* m_renameButton = nullptr;
  QPushButton* m_saveButton = nullptr;
  QPushButton* m_deleteButton = nullptr;

 private:
  void onAdd();
  void onRename();
  void onSave();
  void onDelete();
  // Id of the table's current row, or an empty text without one.
  bool currentId(QString* id, QString* name = nullptr) const;
};
