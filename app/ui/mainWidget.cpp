/*
 * Builds the main window's page stack and its work page, and connects the effect panel to the
 * photo intake and to PicPro. Commands go from the panel to PicPro through installed functions,
 * and results come back to the panel as queued signals. The login type decides which account page
 * the personal-information button opens. Closing during a batch is put off: closeEvent notes the
 * request and stops the batch, and onBatch closes the window once the export call has returned.
 */
#include "mainWidget.h"

#include <QButtonGroup>
#include <QCloseEvent>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QSpacerItem>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "BeautyAlgorthm.h"
#include "BeautyFaceWidget.h"
#include "MessageTips.h"
#include "PicPro.h"
#include "PicProParam.h"
#include "ProgressWidget.h"
#include "SegmentProcess.h"
#include "Setting.h"
#include "ShowImageWidget.h"
#include "Utils.h"
#include "WidgetBuilders.h"
#include "styles.h"

mainWidget::mainWidget() : QWidget(nullptr) {
  m_serverIP = Setting::instance()->getServerIP();
  m_loginType = Setting::instance()->getLoinType();

  m_loginRegPage = createLoginRegWidget();
  m_workPage = createWorkWidget();
  m_adminPage = createAdminWidget();
  m_dealerPage = createDealerWidget();
  m_userPage = createUserWidget();

  m_stackedWidget = new QStackedWidget(this);
  // The order of these calls must match the Page enum, because pages are shown by index: the
  // distributor page goes in third for DealerPage = 2, before the administrator page for AdminPage
  // = 3, although they are created the other way round.
  m_stackedWidget->addWidget(m_loginRegPage);
  m_stackedWidget->addWidget(m_workPage);
  m_stackedWidget->addWidget(m_dealerPage);
  m_stackedWidget->addWidget(m_adminPage);
  m_stackedWidget->addWidget(m_userPage);
  m_stackedWidget->setCurrentIndex(LoginRegPage);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(m_stackedWidget);

  setWindowState(windowState() | Qt::WindowMaximized);
  setWindowTitle(QStringLiteral("Brevant"));
  setAcceptDrops(true);
  InitContextMenu();
  // All 300 slots exist from the start as null, so rows 0 to 299 can be indexed without growing
  // the list; a null slot means that the row has no button group.
  m_buttonGroups = QList<QButtonGroup*>(kRegionGroupSlots, nullptr);
}

mainWidget::~mainWidget() { stopSegmentProcess(); }

namespace {
// In milliseconds, so the batch failure toast stays for 3.5 seconds.
constexpr int kFailureToastMs = 3500;

QPushButton* textButton(const QString& text, int width, QWidget* parent) {
  auto* b = new QPushButton(text, parent);
  b->setFixedSize(width, 28);
  b->setStyleSheet(halvo::style::kWorkTextButton);
  return b;
}
}  // namespace

QWidget* mainWidget::createWorkWidget() {
  auto* page = new QWidget();
  page->setStyleSheet(halvo::style::kWorkPage);
  m_scale = Setting::instance()->getScale();

  m_beautyFaceWidget = new BeautyFaceWidget(page);
  m_beautyFaceWidget->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  m_beautyFaceWidget->setEmpetyImg();
  // Needs m_beautyFaceWidget, so it cannot move above the panel's creation.
  connectEffectPanel();

  auto* toolbar = new QWidget(page);
  toolbar->setStyleSheet(halvo::style::kWorkSidePanel);
  auto* tools = new QHBoxLayout(toolbar);
  tools->addSpacerItem(new QSpacerItem(0, 0, QSizePolicy::Expanding, QSizePolicy::Minimum));
  m_toggleButton = textButton(QStringLiteral("原图"), 68, toolbar);
  QPushButton* save = textButton(QStringLiteral("保存图片"), 80, toolbar);
  QPushButton* batch = textButton(QStringLiteral("批量处理"), 80, toolbar);
  QPushButton* info = textButton(QStringLiteral("个人信息"), 80, toolbar);
  auto* exit = new QPushButton(toolbar);
  exit->setFixedSize(28, 28);
  setBtnIcon(exit, QStringLiteral("exit.png"));
  QPushButton* about = textButton(QStringLiteral("软件信息"), 80, toolbar);
  for (QWidget* w : {static_cast<QWidget*>(m_toggleButton), static_cast<QWidget*>(save), static_cast<QWidget*>(batch),
                     static_cast<QWidget*>(info), static_cast<QWidget*>(exit), static_cast<QWidget*>(about)})
    tools->addWidget(w);
  connect(m_toggleButton, &QPushButton::clicked, this, &mainWidget::onToggleOriginal);
  connect(save, &QPushButton::clicked, this, &mainWidget::onSavePicture);
  connect(batch, &QPushButton::clicked, this, &mainWidget::onBatch);
  connect(info, &QPushButton::clicked, this, &mainWidget::onPersonalInfo);
  connect(exit, &QPushButton::clicked, this, &mainWidget::logOut);
  connect(about, &QPushButton::clicked, this, &mainWidget::onSoftwareInfo);

  // Stands in for the panel's region row until the first photo is shown;
  // owned by the page, not installed anywhere.
  m_regionLayout = new QHBoxLayout();
  // setParent gives the page ownership only. Passing the page to the constructor would install
  // this row as the page's layout, and pageLayout below could then not be installed.
  m_regionLayout->setParent(page);

  auto* left = new QWidget(page);
  left->setStyleSheet(halvo::style::kWorkSidePanel);
  auto* column = new QVBoxLayout(left);
  m_picList = new QListWidget(left);
  column->addWidget(m_picList);
  auto* buttons = new QHBoxLayout();
  QPushButton* addFileButton = new QPushButton(left);
  QPushButton* addFolderButton = new QPushButton(left);
  QPushButton* clearButton = new QPushButton(left);
  const std::pair<QPushButton*, const char*> iconButtons[] = {
      {addFileButton, "add_file.png"}, {addFolderButton, "add_folder.png"}, {clearButton, "del.png"}};
  for (const auto& [b, icon] : iconButtons) {
    b->setFixedSize(30, 30);
    setBtnIcon(b, QString::fromLatin1(icon));
    buttons->addWidget(b);
  }
  column->addLayout(buttons);
  auto* note = new QLabel(QStringLiteral("该预览效果经过\n压缩仅供参考"), left);
  note->setFixedSize(130, 60);
  note->setStyleSheet(halvo::style::kPreviewNote);
  column->addWidget(note);
  setUpPictureList();
  // loadFile and loadFolder are overloaded, so the lambdas pick the forms without arguments, which
  // take no path.
  connect(addFileButton, &QPushButton::clicked, this, [this] { loadFile(); });
  connect(addFolderButton, &QPushButton::clicked, this, [this] { loadFolder(); });
  connect(clearButton, &QPushButton::clicked, this, [this] {
    if (confirm(QStringLiteral("确定要清空?"))) clearPictures();
  });

  auto* body = new QHBoxLayout();
  body->addWidget(left);
  body->addWidget(m_beautyFaceWidget);
  auto* pageLayout = new QVBoxLayout(page);
  pageLayout->setContentsMargins(5, 5, 5, 5);
  pageLayout->addWidget(toolbar);
  pageLayout->addLayout(body);

  PicPro::instance()->setBeautyFaceWidget(m_beautyFaceWidget);
  return page;
}

void mainWidget::connectEffectPanel() {
  // The panel and its photo view reach this window and the orchestrator
  // through what is installed here.
  m_beautyFaceWidget->setMainWidget(this, [this](PicProParam* p) { faceRecognition(p); });
  // One drop on the view is one intake: its refused files make one toast.
  m_beautyFaceWidget->showImageWidget()->setDropHandlers([this](const QString& dir) { intakeFolder(dir); },
                                                         [this](const QString& file) { intakeFile(file); },
                                                         [this](const std::function<void()>& loadAll) {
                                                           // Held while loadAll runs: a session opened inside
                                                           // raises m_intakeDepth from 1 to 2 and back to 1, so
                                                           // intakeDone runs once, when this scope ends.
                                                           IntakeScope scope(this);
                                                           loadAll();
                                                         });
  PicPro* picPro = PicPro::instance();
  m_beautyFaceWidget->setProcessing({
      [picPro](PicProParam* p, QWidget* parent) { picPro->onCmd(p, parent); },
      [picPro](PicProParam* p, int region) { picPro->copyPicProParamToAll(p, region); },
      [picPro](PicProParam* p) { picPro->restoreProParam(p); },
      [picPro] { picPro->restoreProParamToAll(); },
  });
  // Queued, so the slot runs later from the event loop of the panel's thread and not inside the
  // emit. The signal's argument types must be known to Qt's meta-type system for this.
  connect(picPro, &PicPro::sigProcessComplete, m_beautyFaceWidget, &BeautyFaceWidget::onProcessComplete,
          Qt::QueuedConnection);
  connect(picPro, &PicPro::sigMultiProcessPic, m_beautyFaceWidget, &BeautyFaceWidget::onMultiProcessPic,
          Qt::QueuedConnection);
}

void mainWidget::onToggleOriginal() {
  // The button's text is the state and names the view that the next click brings: at 原图 a click
  // calls showPic with true and the text becomes 美图, and the next click reverses both. A label
  // changed in createWorkWidget alone would make clicks do nothing.
  if (m_toggleButton->text() == QStringLiteral("原图")) {
    m_beautyFaceWidget->showPic(true, false);
    m_toggleButton->setText(QStringLiteral("美图"));
  } else if (m_toggleButton->text() == QStringLiteral("美图")) {
    m_beautyFaceWidget->showPic(false, false);
    m_toggleButton->setText(QStringLiteral("原图"));
  }
}

void mainWidget::onSavePicture() {
  // The dialog starts beside the photo the user opened (or in the pictures
  // folder), so that a bare Enter never saves into the program's folder.
  const PicProParam* photo = m_beautyFaceWidget->getPicProParam();
  // Without a current photo an empty path is passed, and dialogFolderFor chooses the folder.
  const QString folder = Utils::dialogFolderFor(photo ? openedFileOf(photo->getSrcFile()) : QString());
  const QString name =
      QFileDialog::getSaveFileName(this, QStringLiteral("Select image:"), folder + QLatin1Char('/') + m_defaultSaveName,
                                   QStringLiteral("Images (*.jpg *.jpeg *.png *.bmp *.gif)"));
  if (name.isEmpty()) return;
  m_beautyFaceWidget->savePic(name);
}

void mainWidget::onBatch() {
  PicPro* picPro = PicPro::instance();
  if (!picPro->onMultiExport(this)) return;
  // closeEvent set this while the export was running and refused that close. The export call has
  // returned by now, so the close is requested again, and the failure toast is skipped because the
  // window is going away.
  if (m_closeAfterBatch) {
    close();
    return;
  }
  if (picPro->lastBatchFailures() > 0)
    MessageTips::showTips(
        QStringLiteral("%1 张照片导出失败，失败列表见 application.log").arg(picPro->lastBatchFailures()), this,
        kFailureToastMs);
}

void mainWidget::logOut() {
  // The pointer starts as null, hence the test. Nothing but the password and the page changes
  // here: m_loginType and m_distributorId keep their values.
  if (m_loginPassword) m_loginPassword->clear();
  m_stackedWidget->setCurrentIndex(LoginRegPage);
}

void mainWidget::onPersonalInfo() {
  // Login types are not page indices: type 0 opens AdminPage, which is 3, and type 1 opens
  // DealerPage, which is 2. The page is switched before its list is fetched, and an unknown type
  // leaves the current page showing.
  switch (m_loginType) {
    case 0:
      m_stackedWidget->setCurrentIndex(AdminPage);
      getDealers();
      break;
    case 1:
      m_stackedWidget->setCurrentIndex(DealerPage);
      getDealerUsers();
      break;
    case 2:
      m_stackedWidget->setCurrentIndex(UserPage);
      break;
    default:
      break;
  }
}

void mainWidget::onSoftwareInfo() {
  // The build time is that of this source file, since __DATE__ and __TIME__ are fixed when it is
  // compiled; a rebuild that skips it keeps the old time. With no parent, the box does not inherit
  // the main window's style sheet.
  QMessageBox box(QMessageBox::NoIcon, QStringLiteral("软件信息"),
                  QStringLiteral("版本:") + QString::fromLatin1(kHalvoVersion) + QStringLiteral("\n 完整版本: ") +
                      QString::fromLatin1(kHalvoFullVersion) + QStringLiteral("\n编译时间:") +
                      QStringLiteral(__DATE__ " " __TIME__) + QStringLiteral("\n公司: ") + QStringLiteral("Brevant"),
                  QMessageBox::Ok, nullptr);
  box.exec();
}

// Reached from closeEvent and again from the destructor, so both steps have to tolerate being
// repeated.
void mainWidget::stopSegmentProcess() {
  BeautyAlgorthm::instance()->releaseBeautyFaceAlgorithm();
  halvo::segment::endSegmentHelperProcesses();
}

void mainWidget::startSegmentProcess() { halvo::segment::startSegmentHelperProcess(); }

void mainWidget::closeEvent(QCloseEvent* event) {
  PicPro* picPro = PicPro::instance();
  if (picPro->batchRunning()) {
    // Honoured once the photo being written is done: the batch stops there,
    // and the window closes when it has (onBatch).
    event->ignore();
    // Further close requests during the same batch are still ignored, but stopBatch and the title
    // change happen only for the first one.
    if (!m_closeAfterBatch) {
      m_closeAfterBatch = true;
      picPro->stopBatch();
      ProgressWidget::instance()->setTitle(QStringLiteral("请稍后，完成当前照片后关闭"));
    }
    return;
  }
  stopSegmentProcess();
  event->accept();
}

// True for Yes alone; closing the box or pressing Escape counts as No.
bool mainWidget::confirm(const QString& text) {
  return QMessageBox::question(this, QStringLiteral("提示"), text, QMessageBox::Yes | QMessageBox::No) ==
         QMessageBox::Yes;
}
