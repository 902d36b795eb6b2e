// Signing in through the login form against the development account server,
// offscreen: the endpoint addresses are stored, the worker and the engine
// start, the work page shows, and a photo is edited through the panel (a
// skin command, then body shaping of degree 50 served by the development
// server) and exported. Administrator and distributor reach their pages; the
// log holds no secret afterwards.
#include "AccountTestSupport.h"
#include "BeautyAlgorthm.h"
#include "BeautyFaceWidget.h"
#include "MessageTips.h"
#include "PicPro.h"
#include "PicProParam.h"
#include "Setting.h"
#include "StartUp.h"
#include "mainWidget.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Drives the main window through the login form against a development account server that each
// test gets afresh. SetUp stores that server's address in Setting before the window is built;
// signIn then fills the form and clicks the button, and the tests read the result straight after
// the click, so they need the sign-in to finish within it. Setting and PicPro are shared by the
// whole process: TearDown clears PicPro, but what a test writes into Setting stays for the next
// one.
QByteArray readAll(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Returns the first widget of type T below parent that match accepts. A miss is a non-fatal
// failure, so the test goes on with a null pointer; a caller that chains on the result needs the
// widget to exist.
template <class T>
T* childWith(QWidget* parent, const std::function<bool(T*)>& match) {
  for (T* w : parent->findChildren<T*>())
    if (match(w)) return w;
  ADD_FAILURE() << "widget not found";
  return nullptr;
}

class LoginFlowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Setting::instance()->setServerIP(dev.serverIP());
    window = std::make_unique<mainWidget>();
  }
  void TearDown() override { PicPro::instance()->clearPicPro(); }

  // Searching inside page 0 alone keeps a widget with the same text or placeholder on another page
  // from being found first.
  QWidget* loginForm() { return window->m_loginRegStack->widget(0); }
  QPushButton* button(QWidget* form, const QString& text) {
    return childWith<QPushButton>(form, [&](QPushButton* b) { return b->text() == text; });
  }
  QLineEdit* field(QWidget* form, const QString& placeholder) {
    return childWith<QLineEdit>(form, [&](QLineEdit* e) { return e->placeholderText() == placeholder; });
  }
  // role is the index in the form's combo box: 0 signs in an administrator, 1 a distributor, 2 a
  // user. Nothing is returned, so callers check the page the window ends on.
  void signIn(int role, const halvo::devserver::AccountStore::Account& account) {
    childWith<QComboBox>(loginForm(), [](QComboBox*) { return true; })->setCurrentIndex(role);
    field(loginForm(), QStringLiteral("请输入手机号"))->setText(account.phone);
    field(loginForm(), QStringLiteral("请输入密码"))->setText(account.password);
    QTest::mouseClick(button(loginForm(), QStringLiteral("登录")), Qt::LeftButton);
  }
  QPushButton* toolbarButton(const QString& text) { return button(window.get(), text); }

  // Declared before window, so it is destroyed after it and the server outlives the window that
  // talks to it.
  DevServerFixture dev;
  std::unique_ptr<mainWidget> window;
};

TEST_F(LoginFlowTest, UserSignsInEditsAPhotoAndExportsIt) {
  const auto user = dev.seeded("user");
  signIn(2, user);
  ASSERT_EQ(window->stack()->currentIndex(), mainWidget::WorkPage);
  Setting* s = Setting::instance();
  EXPECT_EQ(s->m_body_shaping_url, dev.server().baseUrl() + "/body_shaping");
  EXPECT_EQ(s->m_basic_blackwhite_url, dev.server().baseUrl() + "/basic_blackwhite");
  EXPECT_EQ(s->getLoinType(), 2);
  EXPECT_EQ(s->getLoinUser(), user.phone);
  EXPECT_EQ(s->m_distributorId, "D1001");
  EXPECT_TRUE(PicPro::instance()->isRunning());
  EXPECT_NE(BeautyAlgorthm::instance()->handle(), nullptr);

  QTemporaryDir dir;
  const QString photo = dir.filePath("portrait.jpg");
  ASSERT_TRUE(QImage(QStringLiteral(ZORV_TEST_DATA "/astronaut.png")).save(photo, "JPG", 95));
  window->loadFile(photo);
  PicProParam* p = PicPro::instance()->getPicProParamBySrcFile(photo);
  ASSERT_NE(p, nullptr);

  // The panel's rows, as a user would enter the values.
  BeautyFaceWidget* panel = window->beautyFaceWidget();
  // setText alone emits neither textEdited nor editingFinished; the Return key makes the line edit
  // report the value as entered.
  const auto enter = [panel](eFaceEffectToolCmd cmd, int value) {
    QLineEdit* edit = panel->cmdUI(cmd)->lineEdit;
    edit->setText(QString::number(value));
    QTest::keyClick(edit, Qt::Key_Return);
  };
  enter(eFaceEffectToolCmd_skinSoftRatio, 80);
  const QImage before(p->getSrcScaleFile());
  const QImage preview(p->getProFile());
  ASSERT_FALSE(preview.isNull());
  // Both images go to one pixel format first, so a mere difference in format cannot pass for an
  // edit.
  EXPECT_NE(preview.convertToFormat(QImage::Format_RGB32), before.convertToFormat(QImage::Format_RGB32));
  EXPECT_TRUE(p->m_errMsg.isEmpty()) << p->m_errMsg.toStdString();

  // Counted after the skin command, so that a rise belongs to the body-shaping step.
  const int connections = dev.server().connectionCount();
  enter(eFaceEffectToolCmd_bodyShapingRatio, 50);
  EXPECT_GT(dev.server().connectionCount(), connections);  // the body-shaping step reached the server
  for (MessageTips* t : panel->findChildren<MessageTips*>())
    ADD_FAILURE() << "error toast: " << t->findChild<QLabel*>()->text().toStdString();

  const QString exported = dir.filePath("exported.jpg");
  panel->savePic(exported);
  EXPECT_FALSE(QImage(exported).isNull());
  EXPECT_NE(readAll(exported), readAll(photo));
}

TEST_F(LoginFlowTest, AdministratorAndDistributorReachTheirPages) {
  struct Case {
    int role;
    const char* account;
    int page;
  } cases[] = {{0, "administrator", mainWidget::AdminPage}, {1, "distributor", mainWidget::DealerPage}};
  for (const auto& c : cases) {
    // One window serves both rounds, and the first leaves it on the administrator page.
    window->stack()->setCurrentIndex(mainWidget::LoginRegPage);
    signIn(c.role, dev.seeded(c.account));
    ASSERT_EQ(window->stack()->currentIndex(), mainWidget::WorkPage) << c.account;
    EXPECT_EQ(window->m_loginType, c.role);
    toolbarButton(QStringLiteral("个人信息"))->click();
    EXPECT_EQ(window->stack()->currentIndex(), c.page) << c.account;
  }
  EXPECT_EQ(window->m_distributorId, "D1001");
}

TEST_F(LoginFlowTest, FailedSignInStaysOnThePageAndKeepsTheStoredRole) {
  // A stored role of 2 differs from the 0 tried below, so an overwrite by the failed sign-in would
  // show.
  Setting::instance()->setLoinType(2);
  auto admin = dev.seeded("administrator");
  admin.password += "x";
  signIn(0, admin);
  EXPECT_EQ(window->stack()->currentIndex(), mainWidget::LoginRegPage);
  EXPECT_EQ(window->m_loginType, 0);
  EXPECT_EQ(Setting::instance()->getLoinType(), 2);
  EXPECT_EQ(field(loginForm(), QStringLiteral("请输入密码"))->text(), admin.password);
}

// Nothing secret in application.log (nor on standard error, which receives
// the same lines) after a sign-in and a registration.
TEST_F(LoginFlowTest, LogHoldsNoKeyIvPasswordOrBody) {
  QFile::remove("application.log");
  qInstallMessageHandler(customMessageHandler);
  qInfo("log check begins");
  const auto user = dev.seeded("user");
  signIn(2, user);
  ASSERT_TRUE(window->reg_distributor("13533334444", "SecretPw123", QStringLiteral("经销")));
  ASSERT_FALSE(window->reg_distributor("13533334444", "SecretPw123", QStringLiteral("经销")));  // a refusal too
  qInstallMessageHandler(nullptr);

  const QByteArray log = readAll("application.log");
  // Without this marker a log that was never written would pass the checks below, since they look
  // for absent text.
  ASSERT_TRUE(log.contains("log check begins"));
  for (const QByteArray& secret : {dev.key.toHex(), dev.iv.toHex(), user.password.toUtf8(), QByteArray("SecretPw123"),
                                   QByteArray("\"phone\""), QByteArray("\"password\"")})
    EXPECT_FALSE(log.contains(secret)) << secret.constData();
}

}  // namespace
