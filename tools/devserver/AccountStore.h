// The development server's accounts: one administrator list, distributors and
// their users, kept in a JSON file of the server's own (written whole through
// a temporary file, owner-only). A store created afresh is seeded with one
// account per role, each with a random password.
//
// handle() answers the account endpoints with the reply object the client
// reads: "ret" "1" on success, otherwise "ret" "0" and a "message".
#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>

namespace halvo::devserver {

class AccountStore {
 public:
  struct Account {
    QString role;  // "administrator", "distributor" or "user"
    QString phone;
    QString password;
  };

  explicit AccountStore(QString path);

  // Reads the file, or creates and seeds it when it does not exist. False
  // with errorText when the file cannot be read, parsed or written.
  bool open(QString* errorText);

  // The seeded accounts as they stand now (a changed password shows its new
  // value; a deleted account is left out).
  QList<Account> seededAccounts() const;

  // Whether path is one of the account endpoints.
  static bool isAccountPath(const QString& path);
  // Answers one decrypted request of an account endpoint. The app/config
  // endpoints are the server's, not the store's.
  QJsonObject handle(const QString& path, const QJsonObject& request);

  const QJsonObject& data() const { return m_data; }

 private:
  QJsonObject route(const QString& path, const QJsonObject& request);
  QJsonObject adminLogin(const QJsonObject& r) const;
  QJsonObject distributorLogin(const QJsonObject& r) const;
  QJsonObject userLogin(const QJsonObject& r) const;
  QJsonObject registerDistributor(const QJsonObject& r);
  QJsonObject registerUser(const QJsonObject& r);
  QJsonObject getUsers(const QJsonObject& r) const;
  QJsonObject modifyUser(const QJsonObject& r);
  QJsonObject deleteUser(const QJsonObject& r);
  QJsonObject getDistributors() const;
  QJsonObject modifyDistributor(const QJsonObject& r);
  QJsonObject deleteDistributor(const QJsonObject& r);

  // Index of the first element of array whose member key equals value, or -1.
  int find(const char* array, const char* key, const QString& value) const;
  bool save(QString* errorText) const;
  void seed();

  QString m_path;
  QJsonObject m_data;
};

}  // namespace halvo::devserver
