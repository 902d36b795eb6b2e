/*
 * Keeps the accounts in one JSON object in memory and mirrors it to a file. open() loads or seeds
 * that object; after that, handle() passes a request to route(), whose helpers look records up
 * with find() and change them by copying an array out, editing the copy and putting it back.
 * handle() then compares the object with its earlier copy and saves only when they differ, so
 * these helpers need no file access of their own. open() has to succeed before requests are
 * handled, since nothing else loads the stored accounts.
 */
#include "AccountStore.h"

#include "DevCrypto.h"

#include <QDateTime>
#include <QFile>
#include <QJsonDocument>
#include <QSaveFile>

namespace halvo::devserver {

namespace {

QJsonObject ok() { return QJsonObject{{"ret", "1"}}; }
QJsonObject refused(const QString& message) { return QJsonObject{{"ret", "0"}, {"message", message}}; }
// A member that is absent or not a string reads as an empty string, so a phone sent as the number
// 5 counts as missing in has().
QString str(const QJsonObject& r, const char* key) { return r.value(QLatin1String(key)).toString(); }

// Every request member the endpoint needs must be a non-empty string.
bool has(const QJsonObject& r, std::initializer_list<const char*> keys) {
  for (const char* k : keys)
    if (str(r, k).isEmpty()) return false;
  return true;
}

QString randomPassword() { return QString::fromLatin1(randomHex(5)); }  // 10 hex digits

// These names serve both as members of the stored object and as the array argument of find().
// Renaming one would leave the records in existing files unread.
const char* const kAdmins = "admins";
const char* const kDistributors = "distributors";
const char* const kUsers = "users";

}  // namespace

AccountStore::AccountStore(QString path) : m_path(std::move(path)) {}

bool AccountStore::open(QString* errorText) {
  QFile file(m_path);
  // Only a missing file leads to seeding. One that exists but cannot be read or parsed is reported
  // instead, so its accounts are not replaced by fresh ones.
  if (!file.exists()) {
    seed();
    return save(errorText);
  }
  if (!file.open(QIODevice::ReadOnly)) {
    *errorText = QStringLiteral("cannot read %1").arg(m_path);
    return false;
  }
  QJsonParseError error;
  const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &error);
  if (error.error != QJsonParseError::NoError || !doc.isObject()) {
    *errorText = QStringLiteral("%1 is not a JSON object: %2").arg(m_path, error.errorString());
    return false;
  }
  // Assigned only after the checks have passed, so a read or parse failure leaves m_data as it
  // was.
  m_data = doc.object();
  return true;
}

void AccountStore::seed() {
  // Shared by the seeded distributor and the seeded user, because getUsers() and modifyUser() tie
  // a user to its distributor by this id.
  const QString distributorId = QStringLiteral("D1001");
  // The counters start just past the seeded records: D1001 and user 1 exist, so the next ones are
  // D1002 and 2. The "seeded" list repeats no password, only role and phone, which is why
  // seededAccounts() has to look the records up.
  m_data =
      QJsonObject{{"next_distributor", 1002},
                  {"next_user", 2},
                  {kAdmins, QJsonArray{QJsonObject{{"phone", "13800000000"}, {"password", randomPassword()}}}},
                  {kDistributors, QJsonArray{QJsonObject{{"distributor_id", distributorId},
                                                         {"name", QStringLiteral("演示经销商")},
                                                         {"phone", "13900000000"},
                                                         {"password", randomPassword()}}}},
                  {kUsers, QJsonArray{QJsonObject{{"user_id", 1},
                                                  {"distributor_id", distributorId},
                                                  {"user_name", QStringLiteral("演示用户")},
                                                  {"user_phone", "13700000000"},
                                                  {"user_address", QStringLiteral("本地")},
                                                  {"user_password", randomPassword()},
                                                  {"remarks", QStringLiteral("开发服务器的示例账号")},
                                                  {"created", QDateTime::currentDateTimeUtc().toString(Qt::ISODate)}}}},
                  {"seeded", QJsonArray{QJsonObject{{"role", "administrator"}, {"phone", "13800000000"}},
                                        QJsonObject{{"role", "distributor"}, {"phone", "13900000000"}},
                                        QJsonObject{{"role", "user"}, {"phone", "13700000000"}}}}};
}

// Resolves each seeded role and phone against the current arrays. The phone is the lookup key, so
// a distributor whose phone was changed drops out of the result just as a deleted one does.
QList<AccountStore::Account> AccountStore::seededAccounts() const {
  QList<Account> out;
  for (const QJsonValue& v : m_data.value("seeded").toArray()) {
    const QString role = str(v.toObject(), "role");
    const QString phone = str(v.toObject(), "phone");
    // Stays -1 for an unknown role and becomes -1 again when find() has no match, so the one test
    // after the chain covers both cases.
    int i = -1;
    QString password;
    if (role == "administrator" && (i = find(kAdmins, "phone", phone)) >= 0)
      password = str(m_data.value(kAdmins).toArray().at(i).toObject(), "password");
    else if (role == "distributor" && (i = find(kDistributors, "phone", phone)) >= 0)
      password = str(m_data.value(kDistributors).toArray().at(i).toObject(), "password");
    else if (role == "user" && (i = find(kUsers, "user_phone", phone)) >= 0)
      password = str(m_data.value(kUsers).toArray().at(i).toObject(), "user_password");
    if (i >= 0) out.append({role, phone, password});
  }
  return out;
}

// Has to name the same paths as route(), without a leading slash. DevAccountServer asks here
// before it decrypts and forwards a request: a path known only to route() would end in a 404, and
// one listed only here in route()'s final refusal.
bool AccountStore::isAccountPath(const QString& path) {
  // clang-format off
  static const QStringList paths = {
      "admin/login",          "distributor/login",         "user/login",
      "register/distributor", "register/users",            "distributor/get_users",
      "distributor/modify_user", "distributor/delete_user", "admin/get_distributors",
      "admin/modify_distributors", "admin/delete_distributors"};
  // clang-format on
  return paths.contains(path);
}

QJsonObject AccountStore::handle(const QString& path, const QJsonObject& r) {
  // A change is kept only once it is on disk: a failed save undoes it.
  const QJsonObject before = m_data;
  // The copy above costs little, as QJsonObject is implicitly shared and its data is duplicated
  // only when a helper changes m_data.
  QJsonObject reply = route(path, r);
  QString error;
  // Contents are compared, so logins, listings, refusals and a modification that sets the values
  // already stored cause no write. If the save fails, the helper's success reply is discarded
  // along with its change.
  if (m_data != before && !save(&error)) {
    m_data = before;
    return refused(QStringLiteral("服务器保存失败"));
  }
  return reply;
}

QJsonObject AccountStore::route(const QString& path, const QJsonObject& r) {
  if (path == "admin/login") return adminLogin(r);
  if (path == "distributor/login") return distributorLogin(r);
  if (path == "user/login") return userLogin(r);
  if (path == "register/distributor") return registerDistributor(r);
  if (path == "register/users") return registerUser(r);
  if (path == "distributor/get_users") return getUsers(r);
  if (path == "distributor/modify_user") return modifyUser(r);
  if (path == "distributor/delete_user") return deleteUser(r);
  if (path == "admin/get_distributors") return getDistributors();
  if (path == "admin/modify_distributors") return modifyDistributor(r);
  if (path == "admin/delete_distributors") return deleteDistributor(r);
  return refused(QStringLiteral("未知的请求"));
}

// Scans from the front and compares through str(), so it suits string members only: the numeric
// user_id reads as an empty string and cannot be found by its value. The index holds until an
// element before it is removed, so callers use it at once.
int AccountStore::find(const char* array, const char* key, const QString& value) const {
  const QJsonArray a = m_data.value(QLatin1String(array)).toArray();
  for (int i = 0; i < a.size(); ++i)
    if (str(a.at(i).toObject(), key) == value) return i;
  return -1;
}

QJsonObject AccountStore::adminLogin(const QJsonObject& r) const {
  const int i = find(kAdmins, "phone", str(r, "phone"));
  // The index is tested first because at(-1) yields no record: its password would read as empty
  // and equal an empty one in the request. An unknown phone and a wrong password get the same
  // message, so the reply does not tell them apart.
  if (i < 0 || str(m_data.value(kAdmins).toArray().at(i).toObject(), "password") != str(r, "password"))
    return refused(QStringLiteral("账号或密码错误"));
  return ok();
}

QJsonObject AccountStore::distributorLogin(const QJsonObject& r) const {
  const int i = find(kDistributors, "phone", str(r, "phone"));
  if (i < 0) return refused(QStringLiteral("账号或密码错误"));
  const QJsonObject d = m_data.value(kDistributors).toArray().at(i).toObject();
  if (str(d, "password") != str(r, "password")) return refused(QStringLiteral("账号或密码错误"));
  QJsonObject reply = ok();
  // This is the id that registerUser(), getUsers() and modifyUser() expect back in their requests.
  reply.insert("distributor_id", str(d, "distributor_id"));
  return reply;
}

QJsonObject AccountStore::userLogin(const QJsonObject& r) const {
  // The request says "phone" and "password" where the user record says "user_phone" and
  // "user_password"; distributor records use the short names on both sides.
  const int i = find(kUsers, "user_phone", str(r, "phone"));
  if (i < 0) return refused(QStringLiteral("账号或密码错误"));
  const QJsonObject u = m_data.value(kUsers).toArray().at(i).toObject();
  if (str(u, "user_password") != str(r, "password")) return refused(QStringLiteral("账号或密码错误"));
  // Nine items: id, name, phone, address, remarks, creation time,
  // distributor id, (reserved), state (1 = active). No password.
  const QJsonArray info{u.value("user_id").toInt(), str(u, "user_name"), str(u, "user_phone"),
                        str(u, "user_address"),     str(u, "remarks"),   str(u, "created"),
                        str(u, "distributor_id"),   QString(),           1};
  QJsonObject reply = ok();
  // The items carry no names, so their order is the format. The empty reserved item at index 7
  // keeps the state at index 8.
  reply.insert("user_info", info);
  // An array of one here, whereas distributorLogin() returns the id as a plain string.
  reply.insert("distributor_id", QJsonArray{str(u, "distributor_id")});
  return reply;
}

QJsonObject AccountStore::registerDistributor(const QJsonObject& r) {
  if (!has(r, {"name", "phone", "password"})) return refused(QStringLiteral("注册信息不完整"));
  if (find(kDistributors, "phone", str(r, "phone")) >= 0) return refused(QStringLiteral("该手机号已注册"));
  // The fallback applies when the file has no such counter. Ids come from the counter and not from
  // the array's length, so a deleted distributor's id is not handed out again: at 1002 the new
  // record becomes D1002 and the counter 1003.
  const int next = m_data.value("next_distributor").toInt(1001);
  QJsonArray a = m_data.value(kDistributors).toArray();
  a.append(QJsonObject{{"distributor_id", QStringLiteral("D%1").arg(next)},
                       {"name", str(r, "name")},
                       {"phone", str(r, "phone")},
                       {"password", str(r, "password")}});
  // toArray() returned a value of its own, so the appended record reaches m_data only through this
  // insert. The other changing helpers rely on the same step.
  m_data.insert(kDistributors, a);
  m_data.insert("next_distributor", next + 1);
  return ok();
}

QJsonObject AccountStore::registerUser(const QJsonObject& r) {
  // The remarks are not required; when left out they are stored as an empty string.
  if (!has(r, {"distributor_id", "user_name", "user_phone", "user_address", "user_password"}))
    return refused(QStringLiteral("注册信息不完整"));
  if (find(kDistributors, "distributor_id", str(r, "distributor_id")) < 0)
    return refused(QStringLiteral("分销商ID不存在"));
  // userLogin(), modifyUser() and deleteUser() identify a user by phone and take the first match,
  // so a second record with the same number would be out of their reach.
  if (find(kUsers, "user_phone", str(r, "user_phone")) >= 0) return refused(QStringLiteral("该手机号已注册"));
  const int next = m_data.value("next_user").toInt(1);
  QJsonArray a = m_data.value(kUsers).toArray();
  a.append(QJsonObject{{"user_id", next},
                       {"distributor_id", str(r, "distributor_id")},
                       {"user_name", str(r, "user_name")},
                       {"user_phone", str(r, "user_phone")},
                       {"user_address", str(r, "user_address")},
                       {"user_password", str(r, "user_password")},
                       {"remarks", str(r, "remarks")},
                       {"created", QDateTime::currentDateTimeUtc().toString(Qt::ISODate)}});
  m_data.insert(kUsers, a);
  m_data.insert("next_user", next + 1);
  return ok();
}

// A distributor id without users, or one that does not exist, gives a successful reply with an
// empty list.
QJsonObject AccountStore::getUsers(const QJsonObject& r) const {
  QJsonArray list;
  for (const QJsonValue& v : m_data.value(kUsers).toArray()) {
    const QJsonObject u = v.toObject();
    if (str(u, "distributor_id") != str(r, "distributor_id")) continue;
    list.append(QJsonObject{{"user_name", str(u, "user_name")},
                            {"user_password", str(u, "user_password")},
                            {"user_phone", str(u, "user_phone")},
                            {"user_address", str(u, "user_address")},
                            {"remarks", str(u, "remarks")}});
  }
  QJsonObject reply = ok();
  reply.insert("distributors", list);  // the protocol's name for the user list
  return reply;
}

QJsonObject AccountStore::modifyUser(const QJsonObject& r) {
  const int i = find(kUsers, "user_phone", str(r, "user_phone"));
  QJsonArray a = m_data.value(kUsers).toArray();
  // A user who belongs to another distributor is answered exactly like one who does not exist.
  if (i < 0 || str(a.at(i).toObject(), "distributor_id") != str(r, "distributor_id"))
    return refused(QStringLiteral("用户不存在"));
  QJsonObject u = a.at(i).toObject();
  // A member left out keeps its stored value, while one that is present replaces it even when
  // empty: "remarks" sent as "" clears the remarks and leaves the name alone. The phone is not in
  // this list, as it is the key of the lookup.
  for (const char* k : {"user_name", "user_address", "user_password", "remarks"})
    if (r.contains(QLatin1String(k))) u.insert(QLatin1String(k), str(r, k));
  a.replace(i, u);
  m_data.insert(kUsers, a);
  return ok();
}

QJsonObject AccountStore::deleteUser(const QJsonObject& r) {
  // The number arrives as "phone" here, but as "user_phone" in modifyUser().
  const int i = find(kUsers, "user_phone", str(r, "phone"));
  if (i < 0) return refused(QStringLiteral("用户不存在"));
  QJsonArray a = m_data.value(kUsers).toArray();
  a.removeAt(i);
  m_data.insert(kUsers, a);
  return ok();
}

QJsonObject AccountStore::getDistributors() const {
  QJsonObject reply = ok();
  // The stored records go out whole, so a member added to them also shows up in this reply;
  // getUsers() picks its members one by one.
  reply.insert("distributors", m_data.value(kDistributors).toArray());
  return reply;
}

QJsonObject AccountStore::modifyDistributor(const QJsonObject& r) {
  const int i = find(kDistributors, "distributor_id", str(r, "distributor_id"));
  if (i < 0) return refused(QStringLiteral("分销商不存在"));
  const int other = find(kDistributors, "phone", str(r, "phone"));
  // Sending the distributor's own number again is allowed. With i = 2, a match at 2 passes, while
  // a match at 0 means that another distributor has the number.
  if (other >= 0 && other != i) return refused(QStringLiteral("该手机号已注册"));
  QJsonArray a = m_data.value(kDistributors).toArray();
  QJsonObject d = a.at(i).toObject();
  for (const char* k : {"name", "password", "phone"})
    if (r.contains(QLatin1String(k))) d.insert(QLatin1String(k), str(r, k));
  a.replace(i, d);
  m_data.insert(kDistributors, a);
  return ok();
}

// Removes the distributor's record only. Users that name its id stay in their array, and
// userLogin() does not look the distributor up.
QJsonObject AccountStore::deleteDistributor(const QJsonObject& r) {
  const int i = find(kDistributors, "distributor_id", str(r, "distributor_id"));
  if (i < 0) return refused(QStringLiteral("分销商不存在"));
  QJsonArray a = m_data.value(kDistributors).toArray();
  a.removeAt(i);
  m_data.insert(kDistributors, a);
  return ok();
}

// The new text replaces the old file only in commit(), so either failure return leaves the
// previous accounts on disk. That is what lets handle() go back to its earlier copy and still
// agree with the file.
bool AccountStore::save(QString* errorText) const {
  QSaveFile file(m_path);
  if (!file.open(QIODevice::WriteOnly)) {
    *errorText = QStringLiteral("cannot write %1").arg(m_path);
    return false;
  }
  // Passwords are stored as the protocol hands them out: owner-only file.
  file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
  // The result needs no test here: QSaveFile remembers a failed write and commit() then returns
  // false.
  file.write(QJsonDocument(m_data).toJson(QJsonDocument::Indented));
  if (!file.commit()) {
    *errorText = QStringLiteral("cannot write %1").arg(m_path);
    return false;
  }
  return true;
}

}  // namespace halvo::devserver
