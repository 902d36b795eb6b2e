// The development server's account store: what each endpoint answers and
// keeps, and that a store survives a restart.
#include "AccountStore.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using halvo::devserver::AccountStore;

// A reply without a string under "ret" gives an empty string, which equals neither "1" nor "0" and
// so fails either check.
QString ret(const QJsonObject& reply) { return reply.value("ret").toString(); }

// Each test gets a fixture of its own, with a fresh directory and a newly seeded store. The order
// of the members matters: path is built from dir and store from path, and on destruction the store
// goes before its directory is removed.
class AccountStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    QString error;
    // A fatal failure in SetUp skips the test body, so no test runs on a store that didn't open.
    ASSERT_TRUE(store.open(&error)) << error.toStdString();
    // Accounts are keyed by role, so a second account of the same role would replace the first in
    // this map.
    for (const auto& a : store.seededAccounts()) seeded[a.role] = a;
  }
  QTemporaryDir dir;
  QString path = dir.filePath("accounts.json");
  AccountStore store{path};
  QMap<QString, AccountStore::Account> seeded;
};

TEST_F(AccountStoreTest, SeedsOneAccountPerRoleOwnerOnly) {
  ASSERT_EQ(seeded.size(), 3);
  for (const auto& a : seeded) {
    // The number must have 11 digits, starting with 1 and then a digit from 3 to 9.
    EXPECT_TRUE(QRegularExpression("^1[3-9]\\d{9}$").match(a.phone).hasMatch()) << a.phone.toStdString();
    EXPECT_GE(a.password.size(), 8);
  }
  // The file must not be readable by the group or by others; both bits are tested in one mask.
  EXPECT_EQ(QFile(path).permissions() & (QFile::ReadGroup | QFile::ReadOther), 0);
}

TEST_F(AccountStoreTest, LoginsCheckThePasswordOfTheirRole) {
  // Indexing the map with a missing role would insert an empty account, so the names must match
  // the seeded roles exactly.
  const auto& admin = seeded["administrator"];
  const auto& dealer = seeded["distributor"];
  const auto& user = seeded["user"];
  struct Case {
    const char* path;
    QString phone, password;
    const char* expected;
  } cases[] = {
      {"admin/login", admin.phone, admin.password, "1"},
      {"admin/login", admin.phone, admin.password + "x", "0"},
      {"admin/login", dealer.phone, dealer.password, "0"},  // another role's account
      {"distributor/login", dealer.phone, dealer.password, "1"},
      {"user/login", user.phone, user.password, "1"},
      {"user/login", user.phone, "", "0"},
  };
  for (const auto& c : cases) {
    const QJsonObject reply = store.handle(c.path, {{"phone", c.phone}, {"password", c.password}});
    EXPECT_EQ(ret(reply), c.expected) << c.path << " " << c.password.toStdString();
    // A refusal has to say why, so each "0" reply must carry a message that isn't empty.
    if (ret(reply) == "0") {
      EXPECT_FALSE(reply.value("message").toString().isEmpty());
    }
  }
  const QJsonObject d = store.handle("distributor/login", {{"phone", dealer.phone}, {"password", dealer.password}});
  const QJsonObject u = store.handle("user/login", {{"phone", user.phone}, {"password", user.password}});
  // The seeded user belongs to the seeded distributor. The id is a plain string in the
  // distributor's reply but an array in the user's, hence the wrapping.
  EXPECT_EQ(u.value("distributor_id").toArray(), QJsonArray{d.value("distributor_id").toString()});
  // user_info is a list read by position, so its length and order are part of the answer; position
  // 2 holds the phone.
  ASSERT_EQ(u.value("user_info").toArray().size(), 9);
  EXPECT_EQ(u.value("user_info").toArray().at(2).toString(), user.phone);
}

TEST_F(AccountStoreTest, RegistrationsChangesAndDeletionsAreKeptAcrossARestart) {
  ASSERT_EQ(ret(store.handle("register/distributor", {{"name", "甲"}, {"phone", "13511112222"}, {"password", "p1"}})),
            "1");
  // The phone identifies the account: a different name and password don't make a second
  // registration valid. The login below shows that the first password still stands.
  EXPECT_EQ(ret(store.handle("register/distributor", {{"name", "乙"}, {"phone", "13511112222"}, {"password", "p"}})),
            "0");
  // The store assigns the id itself, and the test learns it from the login reply.
  const QString id = store.handle("distributor/login", {{"phone", "13511112222"}, {"password", "p1"}})
                         .value("distributor_id")
                         .toString();
  ASSERT_FALSE(id.isEmpty());
  const QJsonObject user{{"distributor_id", id}, {"user_name", "丙"},     {"user_phone", "13622223333"},
                         {"user_address", "路"}, {"user_password", "p2"}, {"remarks", ""}};
  ASSERT_EQ(ret(store.handle("register/users", user)), "1");
  QJsonObject unknown = user;
  unknown["distributor_id"] = "D0";
  // The new phone rules out a refusal for a duplicate, which leaves the unknown distributor as the
  // reason.
  unknown["user_phone"] = "13633334444";
  EXPECT_EQ(ret(store.handle("register/users", unknown)), "0");
  // The phone selects the user to change, and the other fields are the new values.
  EXPECT_EQ(ret(store.handle("distributor/modify_user", {{"distributor_id", id},
                                                         {"user_phone", "13622223333"},
                                                         {"user_name", "丁"},
                                                         {"user_address", "路"},
                                                         {"user_password", "p3"},
                                                         {"remarks", "r"}})),
            "1");

  // The first store is still open on the same file, so each change must have been written by the
  // time its call returned and not only on closing.
  AccountStore reopened(path);
  QString error;
  ASSERT_TRUE(reopened.open(&error));
  const QJsonArray users =
      reopened.handle("distributor/get_users", {{"distributor_id", id}}).value("distributors").toArray();
  // Users are listed per distributor, so the seeded user, who belongs to another one, must not
  // appear.
  ASSERT_EQ(users.size(), 1);
  EXPECT_EQ(users.at(0).toObject().value("user_name").toString(), "丁");
  EXPECT_EQ(users.at(0).toObject().value("user_password").toString(), "p3");
  EXPECT_EQ(ret(reopened.handle("distributor/delete_user", {{"phone", "13622223333"}})), "1");
  EXPECT_EQ(ret(reopened.handle("admin/delete_distributors", {{"distributor_id", id}})), "1");
  // With the registered distributor gone, the seeded one is left.
  EXPECT_EQ(reopened.handle("admin/get_distributors", {}).value("distributors").toArray().size(), 1);
}

}  // namespace
