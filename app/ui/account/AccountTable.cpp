#include "AccountTable.h"

#include <QHeaderView>
#include <QJsonArray>
#include <QJsonObject>
#include <QLineEdit>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTableView>

#include "MessageTips.h"
#include "NonNegativePhoneItemDelegate.h"
#include "WidgetBuilders.h"

namespace halvo::account {

namespace {
constexpr int kCheckToastMs = 1500;
}  // namespace

QWidget* PasswordItemDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex&) const {
  auto* editor = new QLineEdit(parent);
  editor->setEchoMode(QLineEdit::Password);
  return editor;
}

void PasswordItemDelegate::setEditorData(QWidget* editor, const QModelIndex&) const {
  static_cast<QLineEdit*>(editor)->clear();
}

void PasswordItemDelegate::setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const {
  const QString typed = static_cast<QLineEdit*>(editor)->text();
  if (typed.isEmpty()) return;
  model->setData(index, typed, kPasswordRole);
  model->setData(index, QString::fromLatin1(kPasswordMask), Qt::EditRole);
}

void setUpTable(QTableView* view, QStandardItemModel* model, const QList<Column>& columns, int phoneColumn,
                int passwordColumn) {
  model->setColumnCount(columns.size());
  for (int c = 0; c < columns.size(); ++c)
    model->setHeaderData(c, Qt::Horizontal, QString::fromUtf8(columns[c].header), Qt::EditRole);
  view->setModel(model);
  view->verticalHeader()->hide();
  for (int c = 0; c < columns.size(); ++c) view->setColumnWidth(c, columns[c].width);
  view->setItemDelegateForColumn(phoneColumn, new NonNegativePhoneItemDelegate(view));
  view->setItemDelegateForColumn(passwordColumn, new PasswordItemDelegate(view));
}

void clearTable(QTableView* view, QStandardItemModel* model) {
  model->removeRows(0, model->rowCount());
  view->reset();
}

void appendRows(QStandardItemModel* model, const QJsonObject& reply, const QList<Column>& columns, int passwordColumn) {
  const QJsonArray records = reply.value(QLatin1String("distributors")).toArray();
  for (const QJsonValue& element : records) {
    const QJsonObject record = element.toObject();
    QList<QStandardItem*> row;
    for (int c = 0; c < columns.size(); ++c) {
      const QString text = record.value(QLatin1String(columns[c].key)).toString();
      auto* item = new QStandardItem;
      if (c == passwordColumn)
        setPassword(item, text);
      else
        item->setText(text);
      row.append(item);
    }
    model->appendRow(row);
  }
}

void setPassword(QStandardItem* item, const QString& password) {
  item->setData(password, kPasswordRole);
  item->setText(password.isEmpty() ? QString() : QString::fromLatin1(kPasswordMask));
}

QString rowPassword(const QStandardItemModel* model, int row, int passwordColumn) {
  return model->index(row, passwordColumn).data(kPasswordRole).toString();
}

QString cellText(const QStandardItemModel* model, int row, int column) {
  return model->index(row, column).data(Qt::DisplayRole).toString();
}

int currentRow(const QTableView* view) {
  const QModelIndex index = view->currentIndex();
  return index.isValid() ? index.row() : -1;
}

int selectedRow(const QTableView* view, QWidget* toastParent, const char* message) {
  const int row = currentRow(view);
  if (row < 0) MessageTips::showTips(QString::fromUtf8(message), toastParent, kCheckToastMs);
  return row;
}

bool allFilled(std::initializer_list<Required> fields, QWidget* toastParent) {
  for (const Required& field : fields) {
    if (field.value.isEmpty()) {
      MessageTips::showTips(QString::fromUtf8(field.message), toastParent, kCheckToastMs);
      return false;
    }
  }
  return true;
}

QPushButton* pageButton(const QString& text, const QString& icon, QWidget* parent) {
  auto* button = new QPushButton(text, parent);
  button->setFixedSize(72, 36);
  setBtnIcon(button, icon);
  return button;
}

QPushButton* homeButton(QWidget* parent) {
  auto* button = new QPushButton(parent);
  button->setFixedSize(28, 28);
  setBtnIcon(button, QStringLiteral("miain_page.png"));
  return button;
}

}  // namespace halvo::account
