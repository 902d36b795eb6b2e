// The account tables' cells: the phone editor and its clean-up, the password
// column that never shows a password, and rows filled from a reply.
#include "AccountTable.h"
#include "NonNegativePhoneItemDelegate.h"

#include <QHeaderView>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QRegularExpressionValidator>
#include <QStandardItemModel>
#include <QTableView>
#include <gtest/gtest.h>

#include <memory>

namespace {

// Checks the cells of the account tables without a server or a main window. Table joins a model
// and a view through setUpTable, which puts a delegate on the phone and the password column, and
// its edit function takes a value through the delegate as a view would. Rows come from JSON
// replies passed to appendRows; cellText then reads what a cell shows and rowPassword what it
// keeps, and the tests compare the two. The column order here fixes the indexes used below, such
// as 3 for the password.
const QList<halvo::account::Column> kColumns = {
    {"分销商ID", "distributor_id", 150}, {"姓名", "name", 150}, {"手机号码", "phone", 150}, {"密码", "password", 200}};
constexpr int kPhone = 2;
constexpr int kPassword = 3;

QJsonObject json(const char* text) { return QJsonDocument::fromJson(text).object(); }

struct Table {
  Table() { halvo::account::setUpTable(&view, &model, kColumns, kPhone, kPassword); }
  // The model is declared before the view, so the view goes first on destruction and does not
  // outlive its model.
  QStandardItemModel model;
  QTableView view;

  // Opens the column's editor on (row, column), types `typed` into it and commits.
  void edit(int row, int column, const QString& typed, QString* shownInEditor = nullptr) {
    const QModelIndex index = model.index(row, column);
    QAbstractItemDelegate* delegate = view.itemDelegateForColumn(column);
    std::unique_ptr<QWidget> editor(delegate->createEditor(view.viewport(), QStyleOptionViewItem(), index));
    auto* line = qobject_cast<QLineEdit*>(editor.get());
    ASSERT_NE(line, nullptr);
    delegate->setEditorData(line, index);
    if (shownInEditor) *shownInEditor = line->text();
    // setText bypasses the validator, so input that a user could not type, such as spaces, still
    // reaches setModelData and its clean-up.
    line->setText(typed);
    delegate->setModelData(line, &model, index);
  }
};

TEST(PhoneDelegate, EditorAcceptsOnlyAnElevenDigitMobileNumber) {
  NonNegativePhoneItemDelegate delegate;
  QWidget parent;
  std::unique_ptr<QWidget> editor(delegate.createEditor(&parent, QStyleOptionViewItem(), QModelIndex()));
  auto* line = qobject_cast<QLineEdit*>(editor.get());
  ASSERT_NE(line, nullptr);
  EXPECT_EQ(line->parentWidget(), &parent);
  EXPECT_EQ(line->styleSheet(), "border:0px;");
  ASSERT_NE(line->validator(), nullptr);
  // As a child of the editor, the validator is deleted along with it.
  EXPECT_EQ(line->validator()->parent(), line);

  // Intermediate means a prefix that can still grow into a valid number: 1 and 19 can, 12 cannot,
  // so it is refused at the second digit. Eleven digits are accepted, a twelfth is invalid.
  const struct {
    const char* text;
    QValidator::State state;
  } cases[] = {
      {"1", QValidator::Intermediate},
      {"2", QValidator::Invalid},
      {"12", QValidator::Invalid},
      {"19", QValidator::Intermediate},
      {"13800138000", QValidator::Acceptable},
      {"138001380001", QValidator::Invalid},
      {"1380013800a", QValidator::Invalid},
      {"0138", QValidator::Invalid},
  };
  for (const auto& c : cases) {
    QString text = QString::fromLatin1(c.text);
    // validate takes both by non-const reference, so each case works on its own copies.
    int pos = text.size();
    EXPECT_EQ(line->validator()->validate(text, pos), c.state) << c.text;
  }
}

TEST(PhoneDelegate, CommitDropsWhiteSpaceAndLeadingZeros) {
  Table t;
  t.model.appendRow(
      {new QStandardItem("d1"), new QStandardItem("n"), new QStandardItem("13900000000"), new QStandardItem});
  // The first case loses its spaces, leaving 0013800138000, then its two leading zeros, leaving
  // 13800138000. Input of zeros alone keeps one zero, so 000 becomes 0 and not an empty text.
  const struct {
    const char* typed;
    const char* stored;
  } cases[] = {{" 0013800138000 ", "13800138000"}, {"0", "0"}, {"000", "0"}, {"", ""}, {"13700000000", "13700000000"}};
  for (const auto& c : cases) {
    QString shown;
    t.edit(0, kPhone, QString::fromLatin1(c.typed), &shown);
    EXPECT_EQ(halvo::account::cellText(&t.model, 0, kPhone), c.stored) << c.typed;
  }
  // The editor starts from the cell's text.
  QString shown;
  t.edit(0, kPhone, "13600000000", &shown);
  // This is the number the last case of the loop stored.
  EXPECT_EQ(shown, "13700000000");

  NonNegativePhoneItemDelegate delegate;
  QLineEdit editor;
  QStyleOptionViewItem option;
  option.rect = QRect(3, 4, 50, 20);
  delegate.updateEditorGeometry(&editor, option, QModelIndex());
  EXPECT_EQ(editor.geometry(), QRect(3, 4, 50, 20));
}

TEST(AccountTable, HeadersWidthsAndRowsFromTheReply) {
  Table t;
  EXPECT_EQ(t.model.headerData(1, Qt::Horizontal).toString(), "姓名");
  EXPECT_EQ(t.view.columnWidth(3), 200);
  EXPECT_TRUE(t.view.verticalHeader()->isHidden());
  // The three elements each give a row: the first has a phone of the wrong type, the second is a
  // bare number, the third lacks an id. The phone given as a number leaves its cell empty rather
  // than dropping the row.
  halvo::account::appendRows(&t.model, json(R"({"ret":"1","distributors":[
                        {"distributor_id":"7","name":"王","phone":13800138000,"password":"pw1","extra":1},
                        5,
                        {"name":"李","phone":"13900000000"}]})"),
                             kColumns, kPassword);
  ASSERT_EQ(t.model.rowCount(), 3);
  EXPECT_EQ(halvo::account::cellText(&t.model, 0, 0), "7");
  EXPECT_EQ(halvo::account::cellText(&t.model, 0, 1), "王");
  EXPECT_EQ(halvo::account::cellText(&t.model, 0, kPhone), "") << "a number is no phone text";
  for (int c = 0; c < 4; ++c) EXPECT_EQ(halvo::account::cellText(&t.model, 1, c), "") << "element that is no object";
  EXPECT_EQ(halvo::account::cellText(&t.model, 2, kPhone), "13900000000");
  for (int c = 0; c < 4; ++c) EXPECT_TRUE(t.model.item(0, c)->isEditable());

  // An absent array and an object in its place both mean no rows; clearTable first takes out the
  // three rows filled above.
  for (const char* reply : {R"({"ret":"1"})", R"({"ret":"1","distributors":{"a":1}})"}) {
    halvo::account::clearTable(&t.view, &t.model);
    halvo::account::appendRows(&t.model, json(reply), kColumns, kPassword);
    EXPECT_EQ(t.model.rowCount(), 0) << reply;
  }
}

TEST(AccountTable, PasswordCellShowsTheMaskAndKeepsThePasswordOutOfSight) {
  Table t;
  halvo::account::appendRows(
      &t.model, json(R"({"distributors":[{"name":"a","password":"secret-1"},{"name":"b","password":""}]})"), kColumns,
      kPassword);
  // No role a view, an editor or a tool tip reads holds the password.
  for (int role = 0; role < Qt::UserRole; ++role)
    EXPECT_NE(t.model.index(0, kPassword).data(role).toString(), "secret-1") << "role " << role;
  EXPECT_EQ(halvo::account::cellText(&t.model, 0, kPassword), halvo::account::kPasswordMask);
  EXPECT_EQ(halvo::account::cellText(&t.model, 1, kPassword), "") << "no password, no mask";
  EXPECT_EQ(halvo::account::rowPassword(&t.model, 0, kPassword), "secret-1");

  // The editor opens empty in password echo mode; an empty commit keeps the
  // password, a typed one replaces it behind the same mask.
  QString shown = "x";
  t.edit(0, kPassword, "", &shown);
  EXPECT_EQ(shown, "");
  EXPECT_EQ(halvo::account::rowPassword(&t.model, 0, kPassword), "secret-1");
  t.edit(0, kPassword, "a much longer new password");
  EXPECT_EQ(halvo::account::rowPassword(&t.model, 0, kPassword), "a much longer new password");
  EXPECT_EQ(halvo::account::cellText(&t.model, 0, kPassword), halvo::account::kPasswordMask);
  // This row came without a password and showed no mask; the typed one brings both.
  t.edit(1, kPassword, "pw");
  EXPECT_EQ(halvo::account::cellText(&t.model, 1, kPassword), halvo::account::kPasswordMask);
  EXPECT_EQ(halvo::account::rowPassword(&t.model, 1, kPassword), "pw");

  // Declared after t, so the editor is deleted before the view that is its parent, and not twice.
  std::unique_ptr<QWidget> editor(
      t.view.itemDelegateForColumn(kPassword)->createEditor(&t.view, QStyleOptionViewItem(), t.model.index(0, 3)));
  EXPECT_EQ(qobject_cast<QLineEdit*>(editor.get())->echoMode(), QLineEdit::Password);
}

}  // namespace
