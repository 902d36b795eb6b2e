#include "NonNegativePhoneItemDelegate.h"

#include "styles.h"

#include <QLineEdit>
#include <QRegularExpression>
#include <QRegularExpressionValidator>

NonNegativePhoneItemDelegate::NonNegativePhoneItemDelegate(QObject* parent) : QItemDelegate(parent) {}

NonNegativePhoneItemDelegate::~NonNegativePhoneItemDelegate() = default;

QWidget* NonNegativePhoneItemDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&,
                                                    const QModelIndex&) const {
  auto* editor = new QLineEdit(parent);
  editor->setStyleSheet(halvo::style::kPhoneEditor);
  editor->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("^1[3-9]\\d{9}$")), editor));
  return editor;
}

void NonNegativePhoneItemDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const {
  static_cast<QLineEdit*>(editor)->setText(index.data(Qt::DisplayRole).toString());
}

void NonNegativePhoneItemDelegate::setModelData(QWidget* editor, QAbstractItemModel* model,
                                                const QModelIndex& index) const {
  QString text = static_cast<QLineEdit*>(editor)->text().trimmed();
  while (text.startsWith(QLatin1Char('0')) && text != QLatin1String("0")) text.remove(0, 1);
  model->setData(index, text, Qt::EditRole);
}

void NonNegativePhoneItemDelegate::updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                                                        const QModelIndex&) const {
  editor->setGeometry(option.rect);
}
