// Pieces shared by the account tables (the administrator's distributor table
// and the user lists): column set-up, filling from a reply, the password
// column and the page buttons.
//
// A password cell never shows the password: its display (and edit) role holds
// a fixed mask when the row has a password and nothing when it has none; the
// password itself stays under kPasswordRole, which no view draws. Its editor
// opens empty in password echo mode; a non-empty commit replaces the row's
// password, an empty one keeps it.
#pragma once

#include <QList>
#include <QString>
#include <QStyledItemDelegate>

#include <initializer_list>

class QJsonObject;
class QPushButton;
class QStandardItem;
class QStandardItemModel;
class QTableView;
class QWidget;

namespace halvo::account {

// Item role of the password a password cell keeps out of sight.
inline constexpr int kPasswordRole = Qt::UserRole + 1;
// What a password cell shows, whatever the password's length.
inline constexpr const char* kPasswordMask = "******";

struct Column {
  const char* header;
  const char* key;  // member of the reply's record shown in the column
  int width;
};

// Editor of a password cell (see above).
class PasswordItemDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  void setEditorData(QWidget* editor, const QModelIndex& index) const override;
  void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;
};

// Model on the view, headers under the edit role, column widths, vertical
// header hidden, the phone delegate on phoneColumn and the password editor on
// passwordColumn.
void setUpTable(QTableView* view, QStandardItemModel* model, const QList<Column>& columns, int phoneColumn,
                int passwordColumn);

// Removes every row and resets the view, so no row is current.
void clearTable(QTableView* view, QStandardItemModel* model);

// Appends one row per element of the reply's array "distributors" (anything
// else counts as empty), with the texts of the columns' keys; a member that
// is missing or not a string, or an element that is no object, gives empty
// text.
void appendRows(QStandardItemModel* model, const QJsonObject& reply, const QList<Column>& columns, int passwordColumn);

// A password cell for password (the mask, or nothing when it is empty).
void setPassword(QStandardItem* item, const QString& password);
// The row's password, kept from the reply or newly typed.
QString rowPassword(const QStandardItemModel* model, int row, int passwordColumn);
// Text of a cell.
QString cellText(const QStandardItemModel* model, int row, int column);
// Row of the view's current index, -1 when no row is current.
int currentRow(const QTableView* view);

// Form checks of the account pages, each shown as a 1500 ms toast over
// toastParent. selectedRow: the current row, or -1 after showing message.
int selectedRow(const QTableView* view, QWidget* toastParent, const char* message);
struct Required {
  const QString& value;
  const char* message;  // shown when value is empty
};
// False after showing the message of the first empty value, in order.
bool allFilled(std::initializer_list<Required> fields, QWidget* toastParent);

// A page button of fixed size 72 x 36 with the given text and interface picture.
QPushButton* pageButton(const QString& text, const QString& icon, QWidget* parent);
// The home button of the account pages: 28 x 28, no text, "miain_page.png".
QPushButton* homeButton(QWidget* parent);

}  // namespace halvo::account
