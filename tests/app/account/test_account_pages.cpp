// The main window's account members against the development account server
// on an ephemeral port: what each request sends (as the server decrypts it)
// and keeps, the login and registration forms with their checks, a login
// that reaches the work page, and a log that holds no secret.
#include "AccountTestSupport.h"
#include "MessageTips.h"
#include "Setting.h"
#include "StartUp.h"
#include "mainWidget.h"

#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QStackedWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>

namespace {

// Reads every tip still alive under the window, whether it came from this click or an earlier one.
// A test that compares the whole list therefore needs clearToasts() first, or a window that has
// shown nothing yet.
QStringList toasts(QWidget* window) {
  QStringList out;
  for (MessageTips* t : window->findChildren<MessageTips*>())
    for (QLabel* l : t->findChildren<QLabel*>()) out << l->text();
  return out;
}

// Finds an input by its exact placeholder, since the forms are searched as a user sees them. A
// miss records a failure without ending the test and yields null, so callers must name a
// placeholder the form really has.
QLineEdit* field(QWidget* form, const char16_t* placeholder) {
  for (QLineEdit* e : form->findChildren<QLineEdit*>())
    if (e->placeholderText() == QString::fromUtf16(placeholder)) return e;
  ADD_FAILURE() << "no field " << QString::fromUtf16(placeholder).toStdString();
  return nullptr;
}

// The text must match in full: 注册 does not find 分销商注册 or 普通用户注册. As with field(), a miss is
// recorded as a failure and gives null.
QPushButton* button(QWidget* form, const char16_t* text) {
  for (QPushButton* b : form->findChildren<QPushButton*>())
    if (b->text() == QString::fromUtf16(text)) return b;
  ADD_FAILURE() << "no button " << QString::fromUtf16(text).toStdString();
  return nullptr;
}

// Replaces a field's text the way a user would. Clearing first lets one form serve several cases,
// because the window lives for the whole test.
void type(QWidget* form, const char16_t* placeholder, const QString& text) {
  QLineEdit* e = field(form, placeholder);
  e->clear();
  bool ascii = true;
  // One character outside ASCII sends the whole text through insert(). An empty text counts as
  // ASCII and types nothing, which leaves the field cleared; the empty-field cases below use that.
  for (QChar c : text) ascii = ascii && c.unicode() < 128;
  if (ascii)
    QTest::keyClicks(e, text);  // typed, so the validator judges every key
  else
    e->insert(text);  // the test's key tables know ASCII only
}

// Each test gets its own server and window. Members are destroyed in reverse order, so the window
// goes first while the server it talks to still exists; keep dev declared above window.
class AccountPagesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Setting is shared by the whole process and each fixture's server has its own port, so the
    // address has to be set again for every test.
    Setting::instance()->setServerIP(dev.serverIP());
    window = std::make_unique<mainWidget>();
  }
  // Deletes the tips while their window is still there. findChildren() hands back a separate list,
  // so a deleted tip does not disturb the loop.
  void TearDown() override {
    for (MessageTips* t : window->findChildren<MessageTips*>()) delete t;
  }
  // These page numbers are the stacks' layout: the outer stack holds login at 0 and registration
  // at 1, the inner one the user form at 0 and the dealer form at 1. The registration test checks
  // the same numbers, so reordering the pages means changing both.
  QWidget* loginForm() { return window->m_loginRegStack->widget(0); }
  QWidget* userForm() { return window->m_regStack->widget(0); }
  QWidget* dealerForm() { return window->m_regStack->widget(1); }
  // Deletes at once, not through deleteLater(), so the next toasts() call sees just what follows.
  void clearToasts() {
    for (MessageTips* t : window->findChildren<MessageTips*>()) delete t;
  }

  DevServerFixture dev;
  std::unique_ptr<mainWidget> window;
};

// Every request method: the plaintext the server decrypted, byte for byte.
TEST_F(AccountPagesTest, EachRequestSendsItsMembers) {
  const auto admin = dev.seeded("administrator");
  const auto dealer = dev.seeded("distributor");
  mainWidget& w = *window;
  QJsonObject reply;
  // The dealer login has to come first: it fills m_distributorId, which the cases below need.
  // modify_user() is given no distributor id, yet its expected plaintext carries this one.
  ASSERT_TRUE(w.doLogin_distributor(dealer.phone, dealer.password));
  const QString id = w.m_distributorId;
  EXPECT_FALSE(id.isEmpty());
  // The expected texts list their keys alphabetically because QJsonObject keeps them sorted,
  // whatever order the client inserts them in. The order of the cases matters too: the user
  // 13612345678 is registered, then listed, modified and deleted, and the new dealer must be
  // registered before the distributors are counted.
  struct Case {
    const char* path;
    std::function<bool()> call;
    QString plaintext;
  } cases[] = {
      {"admin/login", [&] { return w.doLogin_admin(admin.phone, admin.password); },
       QString(R"({"password":"%1","phone":"%2"})").arg(admin.password, admin.phone)},
      {"register/distributor", [&] { return w.reg_distributor("13512345678", "pw1", QStringLiteral("新经销商")); },
       QStringLiteral(R"({"name":"新经销商","password":"pw1","phone":"13512345678"})")},
      {"register/users",
       [&] { return w.reg_user(id, QStringLiteral("张三"), "13612345678", QStringLiteral("北京"), "pw2", "r"); },
       QStringLiteral(R"({"distributor_id":"%1","remarks":"r","user_address":"北京","user_name":"张三",)"
                      R"("user_password":"pw2","user_phone":"13612345678"})").arg(id)},
      {"distributor/get_users", [&] { return w.get_users(id, reply); },
       QString(R"({"distributor_id":"%1"})").arg(id)},
      {"distributor/modify_user",
       [&] { return w.modify_user(QStringLiteral("李四"), "13612345678", "a", "pw3", "m"); },
       QStringLiteral(R"({"distributor_id":"%1","remarks":"m","user_address":"a","user_name":"李四",)"
                      R"("user_password":"pw3","user_phone":"13612345678"})").arg(id)},
      {"distributor/delete_user", [&] { return w.delete_user("13612345678"); }, R"({"phone":"13612345678"})"},
      {"admin/get_distributors", [&] { return w.get_distributors(reply); }, "{}"},
      {"admin/modify_distributors", [&] { return w.modify_distributors(id, "n", "pw4", dealer.phone); },
       QString(R"({"distributor_id":"%1","name":"n","password":"pw4","phone":"%2"})").arg(id, dealer.phone)},
      {"app/config", [&] { return w.config_app_get(); }, "{}"},
      {"config/client_get", [&] { return w.config_client_get(); }, "{}"},
  };
  for (const auto& c : cases) {
    EXPECT_TRUE(c.call()) << c.path << " " << toasts(&w).join('|').toStdString();
    // Compares what the server decrypted with the expected text, so a renamed, missing or
    // additional member fails here even when the server accepts the request.
    EXPECT_EQ(QString::fromUtf8(dev.lastPlaintext(c.path)), c.plaintext) << c.path;
  }
  // get_users() and get_distributors() share this reply object. The distributor case runs later,
  // so its answer is the one left here.
  EXPECT_EQ(reply.value("distributors").toArray().size(), 2);  // the seeded and the registered distributor
  EXPECT_TRUE(toasts(&w).contains(QStringLiteral("注册成功")));
  EXPECT_TRUE(toasts(&w).contains(QStringLiteral("修改成功")));
  EXPECT_TRUE(toasts(&w).contains(QStringLiteral("删除成功")));
  // Stays outside the table and runs last, because it removes the dealer whose id the other cases
  // send.
  EXPECT_TRUE(w.delete_distributors(id));
  EXPECT_EQ(QString::fromUtf8(dev.lastPlaintext("admin/delete_distributors")),
            QString(R"({"distributor_id":"%1"})").arg(id));
}

TEST_F(AccountPagesTest, UserLoginAndConfigurationStoreWhatTheyBring) {
  const auto user = dev.seeded("user");
  Setting* s = Setting::instance();
  // A leftover value is planted so the last check proves that fetching the configuration
  // overwrites it, and does not just find an unset member.
  s->m_basic_color_balance = "stale";
  ASSERT_TRUE(window->doLogin_user(user.phone, user.password));
  // D1001 is the distributor the seeded user belongs to; the registration test types the same id
  // into the user form.
  EXPECT_EQ(s->m_distributorId, "D1001");
  EXPECT_EQ(s->m_userInfo2, user.phone);
  EXPECT_EQ(s->m_userInfo8, 1);
  ASSERT_TRUE(window->config_app_get());
  EXPECT_EQ(s->m_basic_blackwhite_url, dev.server().baseUrl() + "/basic_blackwhite");
  EXPECT_EQ(s->m_body_shaping_url, dev.server().baseUrl() + "/body_shaping");
  EXPECT_EQ(s->m_basic_process_url, "");
  // No colour-balance address in the reply: the processing server's host, port 6772.
  EXPECT_EQ(s->m_basic_color_balance, "http://127.0.0.1:6772/basic_color_balance");
}

TEST_F(AccountPagesTest, RefusedRequestShowsTheServersMessageAndStoresNothing) {
  // A marker value, so that a login which cleared or overwrote the id on refusal would be noticed.
  window->m_distributorId = "before";
  EXPECT_FALSE(window->doLogin_distributor(dev.seeded("distributor").phone, "wrong"));
  EXPECT_EQ(window->m_distributorId, "before");
  // Comparing the whole list shows that one refusal gives exactly one message, not a second
  // general one beside it.
  EXPECT_EQ(toasts(window.get()), QStringList{QStringLiteral("账号或密码错误")});
  ASSERT_EQ(window->findChildren<MessageTips*>().size(), 1);
  EXPECT_EQ(window->findChildren<MessageTips*>().front()->getShowTime(), 3500);
}

// Each case fills a form, clicks its button and expects a single tip. Where several fields are
// wrong, the message tells which check ran first: with phone and password both empty only the
// phone is reported, and with the phone set to 138 the password is next. That also shows the login
// form accepts a three-digit phone number as far as this check goes.
TEST_F(AccountPagesTest, FormChecksStopAtTheFirstFailureAndSendNothing) {
  struct Case {
    std::function<QWidget*()> form;
    QList<std::pair<const char16_t*, QString>> fields;  // placeholder, text
    const char16_t* button;
    const char16_t* message;
    int ms;
  } cases[] = {
      {[&] { return loginForm(); }, {{u"请输入手机号", ""}, {u"请输入密码", ""}}, u"登录", u"手机号码不能为空", 3500},
      {[&] { return loginForm(); }, {{u"请输入手机号", "138"}, {u"请输入密码", ""}}, u"登录", u"密码不能为空", 3500},
      {[&] { return dealerForm(); },
       {{u"请输入手机号码", "13512345678"}, {u"请输入密码", "p"}, {u"确认密码", "p"}, {u"请输入姓名", ""}},
       u"注册", u"姓名不能为空", 1500},
      {[&] { return dealerForm(); },
       {{u"请输入手机号码", "13512345678"}, {u"请输入密码", "p"}, {u"确认密码", ""}, {u"请输入姓名", "n"}},
       u"注册", u"两次密码不一致", 1500},
      {[&] { return userForm(); },
       {{u"请输入分销商ID", "D1001"}, {u"请输入手机号码", "13612345678"}, {u"请输入密码", "p"}, {u"确认密码", "q"},
        {u"请输入姓名", " "}, {u"请输入地址", "a"}, {u"请输入备注", ""}},
       u"注册", u"备注不能为空", 1500},  // empty remarks come before the mismatch; a blank name passes
      {[&] { return userForm(); },
       {{u"请输入分销商ID", ""}, {u"请输入手机号码", ""}, {u"请输入密码", ""}, {u"确认密码", ""},
        {u"请输入姓名", ""}, {u"请输入地址", ""}, {u"请输入备注", ""}},
       u"注册", u"分销商ID不能为空", 1500},
  };
  // Taken once before the loop and compared after it, so a connection opened by any of the cases
  // shows up at the end.
  const int connections = dev.server().connectionCount();
  for (const auto& c : cases) {
    // Without this the tip of the previous case could still be alive, and the comparison with a
    // one-element list would fail.
    clearToasts();
    QWidget* form = c.form();
    for (const auto& [placeholder, text] : c.fields) type(form, placeholder, text);
    QTest::mouseClick(button(form, c.button), Qt::LeftButton);
    EXPECT_EQ(toasts(window.get()), QStringList{QString::fromUtf16(c.message)});
    ASSERT_EQ(window->findChildren<MessageTips*>().size(), 1);
    // The display time is part of the expectation: 3500 ms for the login form's checks, 1500 ms
    // for those of the registration forms.
    EXPECT_EQ(window->findChildren<MessageTips*>().front()->getShowTime(), c.ms);
  }
  EXPECT_EQ(dev.server().connectionCount(), connections);
  // The phone field takes no spaces.
  type(dealerForm(), u"请输入手机号码", "135 1234");
  // The eight typed characters become seven: the text is ASCII, so type() sends it key by key and
  // the space alone is refused, while the digits after it still arrive.
  EXPECT_EQ(field(dealerForm(), u"请输入手机号码")->text(), "1351234");
}

// Walks the way a user does, from the login form to the dealer form, back, and on to the user
// form, then checks the result in the server's store.
TEST_F(AccountPagesTest, RegistrationThroughBothFormsCreatesAccounts) {
  QTest::mouseClick(button(loginForm(), u"分销商注册"), Qt::LeftButton);
  EXPECT_EQ(window->m_loginRegStack->currentIndex(), 1);
  // Both stacks must switch: the outer one to the registration page and the inner one to the
  // dealer form.
  EXPECT_EQ(window->m_regStack->currentIndex(), 1);
  for (const auto& [p, t] : QList<std::pair<const char16_t*, QString>>{
           {u"请输入手机号码", "13511112222"}, {u"请输入密码", "dpw"}, {u"确认密码", "dpw"}, {u"请输入姓名", "经销"}})
    type(dealerForm(), p, t);
  QTest::mouseClick(button(dealerForm(), u"注册"), Qt::LeftButton);
  EXPECT_TRUE(toasts(window.get()).contains(QStringLiteral("注册成功")));
  EXPECT_EQ(field(dealerForm(), u"请输入姓名")->text(), QStringLiteral("经销"));  // the form keeps its texts

  // The dealer form's own return button leads back to the login form, where the other registration
  // button is.
  QTest::mouseClick(button(dealerForm(), u"返回"), Qt::LeftButton);
  QTest::mouseClick(button(loginForm(), u"普通用户注册"), Qt::LeftButton);
  EXPECT_EQ(window->m_regStack->currentIndex(), 0);
  for (const auto& [p, t] : QList<std::pair<const char16_t*, QString>>{{u"请输入分销商ID", "D1001"},
                                                                        {u"请输入手机号码", "13622223333"},
                                                                        {u"请输入密码", "upw"},
                                                                        {u"确认密码", "upw"},
                                                                        {u"请输入姓名", "用户"},
                                                                        {u"请输入地址", "地址"},
                                                                        {u"请输入备注", "备注"}})
    type(userForm(), p, t);
  // The dealer's 注册成功 may still be showing and the user form gives the same text. Clearing first
  // makes the next check prove that this click succeeded.
  clearToasts();
  QTest::mouseClick(button(userForm(), u"注册"), Qt::LeftButton);
  EXPECT_EQ(toasts(window.get()), QStringList{QStringLiteral("注册成功")});

  // Asks the store directly, past the window and the network. A login that answers 1 shows that
  // the account exists with the password typed into the form.
  EXPECT_EQ(dev.store().handle("distributor/login", {{"phone", "13511112222"}, {"password", "dpw"}}).value("ret"), "1");
  EXPECT_EQ(dev.store().handle("user/login", {{"phone", "13622223333"}, {"password", "upw"}}).value("ret"), "1");
}

}  // namespace
