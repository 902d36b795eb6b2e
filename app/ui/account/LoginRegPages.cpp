// Page 0 of the main window: the picture on the left and, on the right, the
// login form and the two registration forms (ordinary user, distributor).
#include "MessageTips.h"
#include "PicPro.h"
#include "Setting.h"
#include "WidgetBuilders.h"
#include "mainWidget.h"
#include "styles.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QSpacerItem>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {

constexpr int kFormWidth = 483;
constexpr int kLoginToastMs = 3500;
constexpr int kRegisterToastMs = 1500;

QString picture(const char* name) { return QString::fromLatin1(halvo::kInterfacePictureDir) + QLatin1String(name); }

QLineEdit* lineEdit(const QString& placeholder, bool password = false, bool phone = false) {
  auto* edit = new QLineEdit();
  edit->setPlaceholderText(placeholder);
  if (password) edit->setEchoMode(QLineEdit::Password);
  if (phone) {
    static const QRegularExpression kPhone(QStringLiteral("^1[3-9]\\d{9}$"));
    edit->setValidator(new QRegularExpressionValidator(kPhone, edit));
  }
  return edit;
}

QPushButton* mainButton(const QString& text) {
  auto* b = new QPushButton(text);
  b->setFixedHeight(50);
  b->setStyleSheet(halvo::style::kFormMainButton);
  return b;
}

QPushButton* linkButton(const QString& text) {
  auto* b = new QPushButton(text);
  b->setStyleSheet(halvo::style::kFormLinkButton);
  return b;
}

// Puts the input rows into the grid, one row each over 4 columns, centred.
void addRows(QGridLayout* grid, const QList<QPair<QWidget*, const char*>>& rows, int width) {
  for (int i = 0; i < rows.size(); ++i)
    grid->addWidget(createComWidget(rows[i].first, width, QLatin1String(rows[i].second)), i, 0, 1, 4, Qt::AlignHCenter);
}

// The form's column: spacer, the title picture, 30 px, the grid, the extra
// widget (if any), spacer; the column is the form's only item. The title is
// 177 x 161 where there is room and smaller (whole, centred) on a low
// screen, so that the fields and buttons below it stay on the screen.
QWidget* formWidget(QGridLayout* grid, QWidget* extra = nullptr, int spacing = -1) {
  auto* form = new QWidget();
  auto* column = new QVBoxLayout();
  if (spacing >= 0) column->setSpacing(spacing);
  column->addSpacerItem(new QSpacerItem(0, 0, QSizePolicy::Minimum, QSizePolicy::Expanding));
  auto* header = new QHBoxLayout();
  auto* title = new halvo::ScaledPicture(QPixmap(picture("title.png")), halvo::ScaledPicture::Fit, form);
  title->setMaximumSize(177, 161);
  title->setMinimumSize(40, 36);
  title->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
  header->addWidget(title, 0, Qt::AlignHCenter);
  column->addLayout(header);
  column->addSpacing(30);
  column->addLayout(grid);
  if (extra) column->addWidget(extra, 0, Qt::AlignHCenter);
  column->addSpacerItem(new QSpacerItem(0, 0, QSizePolicy::Minimum, QSizePolicy::Expanding));
  auto* outer = new QHBoxLayout(form);
  outer->addLayout(column);
  return form;
}

// Shows the message of the first failed check as a 1500 ms toast; true when
// one failed.
bool refuseForm(QWidget* window, std::initializer_list<std::pair<bool, const char16_t*>> checks) {
  for (const auto& [failed, message] : checks) {
    if (failed) {
      MessageTips::showTips(QString::fromUtf16(message), window, kRegisterToastMs);
      return true;
    }
  }
  return false;
}

QGridLayout* newGrid() {
  auto* grid = new QGridLayout();
  grid->setSpacing(15);
  return grid;
}

}  // namespace

QWidget* mainWidget::createLoginRegWidget() {
  auto* page = new QWidget();
  // 1226 px wide and as high as the page on a large screen; on a smaller one
  // the picture gives way to the form: it is scaled to the page's height and
  // cropped at the sides to the width left beside the form.
  auto* background = new halvo::ScaledPicture(QPixmap(picture("login_bk.png")), halvo::ScaledPicture::Cover, page);
  background->setMaximumWidth(1226);
  m_loginRegStack = new QStackedWidget(page);
  m_loginRegStack->addWidget(createLoginWidget(kFormWidth));
  m_loginRegStack->addWidget(createRegWidget(kFormWidth));
  m_loginRegStack->setCurrentIndex(0);
  auto* layout = new QHBoxLayout(page);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(background);
  layout->addWidget(m_loginRegStack);
  return page;
}

QWidget* mainWidget::createLoginWidget(int width) {
  auto* role = new QComboBox();
  role->addItems({QStringLiteral("管理员"), QStringLiteral("经销商"), QStringLiteral("用户")});
  // A stored role outside 0..2 leaves the box without a selection.
  role->setCurrentIndex(Setting::instance()->getLoinType());
  QLineEdit* phone = lineEdit(QStringLiteral("请输入手机号"), false, true);
  phone->setText(Setting::instance()->getLoinUser());
  QLineEdit* password = lineEdit(QStringLiteral("请输入密码"), true);
  m_loginPassword = password;
  QPushButton* login = mainButton(QStringLiteral("登录"));
  QPushButton* dealerReg = linkButton(QStringLiteral("分销商注册"));
  QPushButton* userReg = linkButton(QStringLiteral("普通用户注册"));

  QGridLayout* grid = newGrid();
  addRows(grid, {{role, "phone.png"}, {phone, "phone.png"}, {password, "pwd.png"}}, width);
  grid->addWidget(login, 3, 0, 1, 4);
  auto* links = new QHBoxLayout();
  links->setContentsMargins(0, 0, 0, 0);
  links->addWidget(dealerReg);
  links->addWidget(userReg);
  grid->addLayout(links, 4, 0, 1, 4);
  auto* agreement = new QCheckBox(QStringLiteral("我已阅读并同意《用户协议》、《隐私政策》"));
  agreement->setFixedSize(width, 40);
  QWidget* form = formWidget(grid, agreement, 10);

  connect(dealerReg, &QPushButton::clicked, this, [this] {
    m_loginRegStack->setCurrentIndex(1);
    m_regStack->setCurrentIndex(1);
  });
  connect(userReg, &QPushButton::clicked, this, [this] {
    m_loginRegStack->setCurrentIndex(1);
    m_regStack->setCurrentIndex(0);
  });
  connect(login, &QPushButton::clicked, this, [this, role, phone, password] {
    const QString phoneText = phone->text();
    const QString passwordText = password->text();
    if (phoneText.isEmpty()) {
      MessageTips::showTips(QStringLiteral("手机号码不能为空"), this, kLoginToastMs);
      return;
    }
    if (passwordText.isEmpty()) {
      MessageTips::showTips(QStringLiteral("密码不能为空"), this, kLoginToastMs);
      return;
    }
    const int index = role->currentIndex();
    bool ok = false;
    switch (index) {
      case 0:
        ok = doLogin_admin(phoneText, passwordText);
        break;
      case 1:
        ok = doLogin_distributor(phoneText, passwordText);
        break;
      case 2:
        ok = doLogin_user(phoneText, passwordText);
        break;
      default:
        return;  // no role selected: nothing is sent
    }
    m_loginType = index;
    if (!ok) return;   // the request has shown why
    config_app_get();  // a failure leaves the previous addresses, silently
    Setting::instance()->setLoinType(m_loginType);
    Setting::instance()->setLoinUser(phoneText);
    PicPro::instance()->start(this);
    PicPro::instance()->loadBeautyFace();
    m_stackedWidget->setCurrentIndex(WorkPage);
  });
  return form;
}

QWidget* mainWidget::createRegWidget(int width) {
  m_regStack = new QStackedWidget();
  m_regStack->addWidget(createRegNormalWidget(width));
  m_regStack->addWidget(createRegDealerWidget(width));
  m_regStack->setCurrentIndex(0);
  return m_regStack;
}

QWidget* mainWidget::createRegNormalWidget(int width) {
  QLineEdit* distributorId = lineEdit(QStringLiteral("请输入分销商ID"));
  QLineEdit* phone = lineEdit(QStringLiteral("请输入手机号码"), false, true);
  QLineEdit* password = lineEdit(QStringLiteral("请输入密码"), true);
  QLineEdit* confirmation = lineEdit(QStringLiteral("确认密码"), true);
  QLineEdit* name = lineEdit(QStringLiteral("请输入姓名"));
  QLineEdit* address = lineEdit(QStringLiteral("请输入地址"));
  QLineEdit* remarks = lineEdit(QStringLiteral("请输入备注"));
  QPushButton* reg = mainButton(QStringLiteral("注册"));
  QPushButton* back = linkButton(QStringLiteral("返回"));

  QGridLayout* grid = newGrid();
  addRows(grid,
          {{distributorId, "phone.png"},
           {phone, "phone.png"},
           {password, "pwd.png"},
           {confirmation, "pwd.png"},
           {name, "phone.png"},
           {address, "phone.png"},
           {remarks, "phone.png"}},
          width);
  grid->addWidget(reg, 7, 0, 1, 4);
  grid->addWidget(back, 8, 2, 1, 2);

  connect(back, &QPushButton::clicked, this, [this] { m_loginRegStack->setCurrentIndex(0); });
  connect(reg, &QPushButton::clicked, this,
          [this, distributorId, phone, password, confirmation, name, address, remarks] {
            const QString id = distributorId->text(), phoneText = phone->text(), pwd = password->text(),
                          confirm = confirmation->text(), nameText = name->text(), addr = address->text(),
                          rem = remarks->text();
            if (refuseForm(this, {{id.isEmpty(), u"分销商ID不能为空"},
                                  {nameText.isEmpty(), u"姓名不能为空"},
                                  {phoneText.isEmpty(), u"手机号码不能为空"},
                                  {addr.isEmpty(), u"地址不能为空"},
                                  {pwd.isEmpty(), u"密码不能为空"},
                                  {rem.isEmpty(), u"备注不能为空"},
                                  {confirm != pwd, u"两次密码不一致"}}))
              return;
            reg_user(id, nameText, phoneText, addr, pwd, rem);
          });
  return formWidget(grid);
}

QWidget* mainWidget::createRegDealerWidget(int width) {
  QLineEdit* phone = lineEdit(QStringLiteral("请输入手机号码"), false, true);
  QLineEdit* password = lineEdit(QStringLiteral("请输入密码"), true);
  QLineEdit* confirmation = lineEdit(QStringLiteral("确认密码"), true);
  QLineEdit* name = lineEdit(QStringLiteral("请输入姓名"));
  QPushButton* reg = mainButton(QStringLiteral("注册"));
  QPushButton* back = linkButton(QStringLiteral("返回"));

  QGridLayout* grid = newGrid();
  addRows(grid, {{phone, "phone.png"}, {password, "pwd.png"}, {confirmation, "pwd.png"}, {name, "phone.png"}}, width);
  grid->addWidget(reg, 4, 0, 1, 4);
  grid->addWidget(back, 5, 2, 1, 2);

  connect(back, &QPushButton::clicked, this, [this] { m_loginRegStack->setCurrentIndex(0); });
  connect(reg, &QPushButton::clicked, this, [this, phone, password, confirmation, name] {
    const QString phoneText = phone->text(), pwd = password->text(), confirm = confirmation->text(),
                  nameText = name->text();
    if (refuseForm(this, {{phoneText.isEmpty(), u"手机号码不能为空"},
                          {pwd.isEmpty(), u"密码不能为空"},
                          {nameText.isEmpty(), u"姓名不能为空"},
                          {confirm != pwd, u"两次密码不一致"}}))
      return;
    reg_distributor(phoneText, pwd, nameText);
  });
  return formWidget(grid);
}
