/*
 * Builds the preset manager window and turns its buttons into calls on the preset store. Each
 * table row shows a preset's name and carries its id under kIdRole; the handlers find the current
 * row through currentId and pass that id to SettingProParamMng, which saves the change. Adding and
 * deleting then rebuild the table from the store, while renaming leaves it as it is. The caller
 * sets m_param and m_region before running the dialog if a preset is to be filled from a photo.
 */
#include "SettingProParamDialog.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QIcon>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTableView>
#include <QVBoxLayout>

#include "SettingProParamMng.h"
#include "dialog_styles.h"

namespace {
// Interface pictures are loose files of the style folder beside the program.
void setBtnIcon2(QPushButton* button, const QString& name) {
  // The path is relative, so it is resolved against the process's working directory. A file that
  // is not found leaves the button with its text only.
  button->setIcon(QIcon(QStringLiteral("QDarkStyleSheet/qdarkstyle/dark/add_rc/") + name));
}

QPushButton* makeButton(const QString& text, const QString& icon, QWidget* parent) {
  auto* button = new QPushButton(text, parent);
  button->setFixedSize(72, 36);
  setBtnIcon2(button, icon);
  return button;
}
}  // namespace

SettingProParamDialog::SettingProParamDialog(QWidget* parent) : QDialog(parent) {
  setFixedSize(700, 400);
  setWindowTitle(QStringLiteral("预设管理"));
  // Only the close button and a fixed size; the window stays a dialog, so it
  // is a window of its own also when given a parent.
  setWindowFlags(Qt::Dialog | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);

  m_tableView = new QTableView(this);
  m_tableView->verticalHeader()->setHidden(true);
  m_model = new QStandardItemModel(0, 1, this);
  m_model->setHorizontalHeaderLabels({QStringLiteral("预设名")});
  m_tableView->setModel(m_model);
  // 630 of the window's 700 pixels, which leaves 70 for margins, frame and scroll bar.
  m_tableView->setColumnWidth(0, 630);

  m_nameEdit = new QLineEdit(this);
  m_nameEdit->setFixedSize(200, 30);
  m_addButton = makeButton(QStringLiteral("添加"), QStringLiteral("add_file.png"), this);
  m_renameButton = makeButton(QStringLiteral("修改"), QStringLiteral("get.png"), this);
  m_saveButton = makeButton(QStringLiteral("保存"), QStringLiteral("save.png"), this);
  m_deleteButton = makeButton(QStringLiteral("删除"), QStringLiteral("del.png"), this);
  m_deleteButton->setStyleSheet(halvo::style::kDeleteButton);

  auto* row = new QHBoxLayout;
  row->addWidget(m_nameEdit);
  row->addWidget(m_addButton);
  row->addWidget(m_renameButton);
  row->addWidget(m_saveButton);
  row->addWidget(m_deleteButton);
  row->addStretch();
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(m_tableView);
  layout->addLayout(row);

  connect(m_addButton, &QPushButton::clicked, this, &SettingProParamDialog::onAdd);
  connect(m_renameButton, &QPushButton::clicked, this, &SettingProParamDialog::onRename);
  connect(m_saveButton, &QPushButton::clicked, this, &SettingProParamDialog::onSave);
  connect(m_deleteButton, &QPushButton::clicked, this, &SettingProParamDialog::onDelete);
  // Comes last because it needs both the model and the view.
  updateView();
}

void SettingProParamDialog::updateView() {
  // Removing the rows keeps the column heading, which clear() would drop as well.
  m_model->removeRows(0, m_model->rowCount());
  // Also forgets the current row, so after a rebuild the user has to select a preset again before
  // renaming, saving or deleting.
  m_tableView->reset();
  for (const tagSettingProParam& p : SettingProParamMng::instance()->getSettingParam()) {
    auto* item = new QStandardItem(p.name);
    // Names may repeat, so the id is what ties a row to its preset.
    item->setData(p.id, kIdRole);
    m_model->appendRow(item);
  }
}

bool SettingProParamDialog::currentId(QString* id, QString* name) const {
  // Without a current row both outputs stay untouched and the result is false, so callers must
  // test it before using the id.
  const QModelIndex index = m_tableView->currentIndex();
  if (!index.isValid()) return false;
  *id = index.data(kIdRole).toString();
  if (name) *name = index.data(Qt::DisplayRole).toString();
  return true;
}

void SettingProParamDialog::onAdd() {
  const QString name = m_nameEdit->text();
  // An empty name is ignored. A name already in use is accepted, as each new preset gets its own
  // id.
  if (name.isEmpty()) return;
  SettingProParamMng::instance()->addNullParam(name);
  updateView();
  m_changed = true;
}

void SettingProParamDialog::onRename() {
  QString id, name;
  // The new name is the text of the table cell, edited in place, not that of the name field. An
  // edit that is not stored this way is lost at the next rebuild.
  if (!currentId(&id, &name)) return;
  SettingProParamMng::instance()->renameParam(id, name);
  m_changed = true;
}

void SettingProParamDialog::onSave() {
  QString id;
  // Without a photo or a selected row the button does nothing and the dialog stays open.
  if (!m_param || !currentId(&id)) return;
  SettingProParamMng::instance()->setUpParam(id, m_param, m_region);
  accept();
}

void SettingProParamDialog::onDelete() {
  const auto answer = QMessageBox::question(this, QStringLiteral("提示"), QStringLiteral("确定要删除?"),
                                            QMessageBox::Yes | QMessageBox::No, QMessageBox::NoButton);
  QString id;
  // The row is looked up after the question has been answered; No, or no current row, leaves the
  // store unchanged.
  if (answer != QMessageBox::Yes || !currentId(&id)) return;
  SettingProParamMng::instance()->delParam(id);
  updateView();
  m_changed = true;
}
