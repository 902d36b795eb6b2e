// Item delegate of the phone-number columns of the account tables: the editor
// accepts only a mobile number (1, then 3 to 9, then nine digits), and a
// committed text is stored without surrounding white space or leading zeros.
#pragma once

#include <QItemDelegate>

class NonNegativePhoneItemDelegate : public QItemDelegate {
 public:
  explicit NonNegativePhoneItemDelegate(QObject* parent = nullptr);
  ~NonNegativePhoneItemDelegate() override;

  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  void setEditorData(QWidget* editor, const QModelIndex& index) const override;
  void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;
  void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                            const QModelIndex& index) const override;
};
