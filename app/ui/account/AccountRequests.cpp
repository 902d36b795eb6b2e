// The main window's account-server members: the exchange (postHttp) and one
// request method per endpoint. Each method builds its request object, sends it,
// applies the reply convention ("ret" must be the string "1", otherwise
// "message" is the reason), stores what the reply brings and shows the
// outcome as a 3500 ms toast on the window.
#include "AccountServerProtocol.h"
#include "MessageTips.h"
#include "Setting.h"
#include "UserListWidget.h"
#include "mainWidget.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QUrl>

namespace {

constexpr int kToastMs = 3500;

// Sends request to path and applies the reply convention. A failure is shown
// and false returned. replyOut (when given) receives every reply object that
// came back, also a refused one; successText is shown on success.
bool accountRequest(mainWidget* window, const QString& path, QJsonObject request, QJsonObject* replyOut,
                    const QString& successText = QString()) {
  QJsonObject reply;
  QString errorText;
  bool ok = window->postHttp(path, request, reply, errorText);
  if (ok && replyOut) *replyOut = reply;
  ok = ok && AccountServerProtocol::succeeded(reply, &errorText);
  if (!ok) {
    MessageTips::showTips(errorText, window, kToastMs);
    return false;
  }
  if (replyOut) *replyOut = reply;
  if (!successText.isEmpty()) MessageTips::showTips(successText, window, kToastMs);
  return true;
}

QString text(const QJsonObject& o, const char* name) { return AccountServerProtocol::text(o, QLatin1String(name)); }

// The colour-balance endpoint used when the configuration names none: the
// processing server's host (taken from the first processing address that is
// set, else the account server's host), port 6772.
QString defaultColorBalanceUrl(const Setting& s, const QString& serverIP) {
  QString host;
  for (const QString* url : {&s.m_basic_process_url, &s.m_beauty_url, &s.m_body_shaping_url,
                             &s.m_basic_shadow_highlight_url, &s.m_basic_blackwhite_url}) {
    host = QUrl(*url).host();
    if (!host.isEmpty()) break;
  }
  if (host.isEmpty()) host = QUrl(QStringLiteral("https://") + serverIP).host();
  QUrl url;
  url.setScheme(QStringLiteral("http"));
  url.setHost(host);
  url.setPort(6772);
  url.setPath(QStringLiteral("/basic_color_balance"));
  return url.toString();
}

}  // namespace

bool mainWidget::postHttp(const QString& path, QJsonObject& request, QJsonObject& reply, QString& errorText) {
  return AccountServerProtocol::post(m_serverIP, path, request, reply, errorText);
}

bool mainWidget::postHttp(const QString& path, QMap<QString, QString>& fields, QString& replyText) {
  return AccountServerProtocol::postMultipart(m_serverIP, path, fields, replyText);
}

bool mainWidget::doLogin_admin(const QString& phone, const QString& password) {
  return accountRequest(this, QStringLiteral("admin/login"), {{"phone", phone}, {"password", password}}, nullptr);
}

bool mainWidget::doLogin_distributor(const QString& phone, const QString& password) {
  QJsonObject reply;
  if (!accountRequest(this, QStringLiteral("distributor/login"), {{"phone", phone}, {"password", password}}, &reply))
    return false;
  m_distributorId = text(reply, "distributor_id");
  if (m_dealerUserList) m_dealerUserList->set_distributor_id(m_distributorId);
  return true;
}

bool mainWidget::doLogin_user(const QString& phone, const QString& password) {
  QJsonObject reply;
  if (!accountRequest(this, QStringLiteral("user/login"), {{"phone", phone}, {"password", password}}, &reply))
    return false;
  Setting* s = Setting::instance();
  s->setUserInfo(reply.value(QStringLiteral("user_info")).toArray());
  const QJsonArray ids = reply.value(QStringLiteral("distributor_id")).toArray();
  s->m_distributorId = ids.isEmpty() ? QString() : ids.at(0).toString();
  return true;
}

bool mainWidget::reg_distributor(const QString& phone, const QString& password, const QString& name) {
  return accountRequest(this, QStringLiteral("register/distributor"),
                        {{"name", name}, {"phone", phone}, {"password", password}}, nullptr,
                        QStringLiteral("注册成功"));
}

bool mainWidget::reg_user(const QString& distributorId, const QString& userName, const QString& userPhone,
                          const QString& userAddress, const QString& userPassword, const QString& remarks) {
  return accountRequest(this, QStringLiteral("register/users"),
                        {{"distributor_id", distributorId},
                         {"user_name", userName},
                         {"user_phone", userPhone},
                         {"user_address", userAddress},
                         {"user_password", userPassword},
                         {"remarks", remarks}},
                        nullptr, QStringLiteral("注册成功"));
}

bool mainWidget::get_users(const QString& distributorId, QJsonObject& reply) {
  return accountRequest(this, QStringLiteral("distributor/get_users"), {{"distributor_id", distributorId}}, &reply);
}

bool mainWidget::modify_user(const QString& userName, const QString& userPhone, const QString& userAddress,
                             const QString& userPassword, const QString& remarks) {
  return accountRequest(this, QStringLiteral("distributor/modify_user"),
                        {{"distributor_id", m_distributorId},
                         {"remarks", remarks},
                         {"user_address", userAddress},
                         {"user_name", userName},
                         {"user_password", userPassword},
                         {"user_phone", userPhone}},
                        nullptr, QStringLiteral("修改成功"));
}

bool mainWidget::delete_user(const QString& phone) {
  return accountRequest(this, QStringLiteral("distributor/delete_user"), {{"phone", phone}}, nullptr,
                        QStringLiteral("删除成功"));
}

bool mainWidget::get_distributors(QJsonObject& reply) {
  return accountRequest(this, QStringLiteral("admin/get_distributors"), QJsonObject{}, &reply);
}

bool mainWidget::modify_distributors(const QString& distributorId, const QString& name, const QString& password,
                                     const QString& phone) {
  return accountRequest(this, QStringLiteral("admin/modify_distributors"),
                        {{"distributor_id", distributorId}, {"name", name}, {"password", password}, {"phone", phone}},
                        nullptr, QStringLiteral("修改成功"));
}

bool mainWidget::delete_distributors(const QString& distributorId) {
  return accountRequest(this, QStringLiteral("admin/delete_distributors"), {{"distributor_id", distributorId}}, nullptr,
                        QStringLiteral("删除成功"));
}

bool mainWidget::config_app_get() {
  QJsonObject request, reply;
  QString errorText;
  if (!postHttp(QStringLiteral("app/config"), request, reply, errorText)) return false;
  Setting* s = Setting::instance();
  s->m_basic_process_url = text(reply, "m_basic_process_url");
  s->m_beauty_url = text(reply, "m_beauty_url");
  s->m_body_shaping_url = text(reply, "m_body_shaping_url");
  s->m_basic_shadow_highlight_url = text(reply, "m_basic_shadow_highlight_url");
  s->m_basic_blackwhite_url = text(reply, "m_basic_blackwhite_url");
  s->m_basic_color_balance = text(reply, "m_basic_color_balance");
  if (s->m_basic_color_balance.isEmpty()) s->m_basic_color_balance = defaultColorBalanceUrl(*s, m_serverIP);
  return true;
}

bool mainWidget::config_client_get() {
  QJsonObject request, reply;
  QString errorText;
  if (!postHttp(QStringLiteral("config/client_get"), request, reply, errorText)) return false;
  Setting* s = Setting::instance();
  s->m_basic_process_url = text(reply, "basic_process_url");
  s->m_beauty_url = text(reply, "beauty_url");
  s->m_body_shaping_url = text(reply, "body_shaping_url");
  return true;
}
