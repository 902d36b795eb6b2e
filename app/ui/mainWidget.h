// The program's one top-level window: a stack of five pages (0 login and
// registration, 1 work, 2 distributor, 3 administrator, 4 user), the work
// page with its toolbar, picture list and effect panel, and the shutdown
// step. The picture list's members are in PictureList.cpp; the account
// members in ui/account/ (over the protocol in app/account/).
#pragma once

#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QWidget>

class BeautyFaceWidget;
class PicProParam;
class QAction;
class QButtonGroup;
class QHBoxLayout;
class QListWidget;
class QLineEdit;
class QListWidgetItem;
class QMenu;
class QPushButton;
class QNetworkAccessManager;
class QStackedWidget;
class QStandardItemModel;
class QTableView;
class UserListWidget;

class mainWidget : public QWidget {
  Q_OBJECT
 public:
  // Region button groups: one slot per picture-list row.
  static constexpr int kRegionGroupSlots = 300;
  enum Page { LoginRegPage = 0, WorkPage = 1, DealerPage = 2, AdminPage = 3, UserPage = 4 };

  mainWidget();
  ~mainWidget() override;

  QWidget* createWorkWidget();
  // Releases the engine (once) and ends the segmentation helper by name.
  static void stopSegmentProcess();
  static void startSegmentProcess();

  // Picture list and file intake. A file whose photo is already in the list
  // is not added again. Files that cannot be opened are named in the log
  // (with the reason) and counted in one toast per pick, folder or drop.
  void loadFile();
  void loadFile(const QString& path);
  void loadFolder();
  void loadFolder(const QString& dir);
  // Adds one readable picture (thumbnail item, work copy at the preview
  // scale set now, a new PicProParam); false, with the file refused, when it
  // cannot be read. opened is the file the user chose (a camera RAW file's
  // own path where path is its converted copy).
  bool addFile(const QString& path, const QString& name);
  bool addFile(const QString& path, const QString& name, const QString& opened);
  // Whether a photo opened from this file is in the list.
  bool isListed(const QString& opened) const;
  // The file the user opened for the photo keyed key (its source path).
  QString openedFileOf(const QString& key) const;
  // List items keep the opened file under this role beside the key.
  static constexpr int kOpenedFileRole = Qt::UserRole + 1;
  void addPicParam(const QString& path);
  void selectPic(const QString& path);
  void faceRecognition(PicProParam* param);
  void addRecognition(int index, QRect rect, QImage image, PicProParam* param);
  void InitContextMenu();
  // The clear button's work after its question: every photo out of the list
  // and of the processing map.
  void clearPictures();

  // Account server (ui/account/AccountRequests.cpp): the exchange, one request per endpoint
  // and the login and registration page's builders.
  bool postHttp(const QString& path, QJsonObject& request, QJsonObject& reply, QString& errorText);
  bool postHttp(const QString& path, QMap<QString, QString>& fields, QString& replyText);
  bool doLogin_admin(const QString& phone, const QString& password);
  bool doLogin_distributor(const QString& phone, const QString& password);
  bool doLogin_user(const QString& phone, const QString& password);
  bool reg_distributor(const QString& phone, const QString& password, const QString& name);
  bool reg_user(const QString& distributorId, const QString& userName, const QString& userPhone,
                const QString& userAddress, const QString& userPassword, const QString& remarks);
  bool get_users(const QString& distributorId, QJsonObject& reply);
  bool modify_user(const QString& userName, const QString& userPhone, const QString& userAddress,
                   const QString& userPassword, const QString& remarks);
  bool delete_user(const QString& phone);
  bool get_distributors(QJsonObject& reply);
  bool modify_distributors(const QString& distributorId, const QString& name, const QString& password,
                           const QString& phone);
  bool delete_distributors(const QString& distributorId);
  bool config_app_get();
  bool config_client_get();
  QWidget* createLoginWidget(int width);
  QWidget* createRegWidget(int width);
  QWidget* createRegNormalWidget(int width);
  QWidget* createRegDealerWidget(int width);

  // Account pages (ui/account/).
  QWidget* createLoginRegWidget();
  QWidget* createAdminWidget();
  QWidget* createDealerWidget();
  QWidget* createUserWidget();
  bool getDealers();
  // The distributor page's user list fetches its users.
  void getDealerUsers();
  // The administrator page's distributor table; stack is the page's inner
  // stack (0 the table, 1 the user list), which 详情 switches.
  QWidget* createDealerListWidget(QStackedWidget* stack);

  // Asks the account server for an update and, on consent, downloads it.
  // False when the request fails, true when the server named an archive.
  bool checkSoftwareUpdate();

  // For tests and the account pages.
  QStackedWidget* stack() const { return m_stackedWidget; }
  QListWidget* pictureList() const { return m_picList; }
  BeautyFaceWidget* beautyFaceWidget() const { return m_beautyFaceWidget; }
  const QList<QButtonGroup*>& buttonGroups() const { return m_buttonGroups; }

 protected:
  void closeEvent(QCloseEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 public slots:
  void onSelectPic(QListWidgetItem* item);
  void customContextMenuRequestedSlots(const QPoint& pos);
  void onDelFile();
  // The update download: https only; the archive is written whole, then the
  // completion box quits the program and starts the update script.
  void downloadUpdate(const QString& updateUrl);
  void onDownloadProgress(qint64 bytesReceived, qint64 bytesTotal);
  void onDownloadFinished();
  void showUpdateCompleteMessage();

 private:
  void onToggleOriginal();
  void onSavePicture();
  void onBatch();
  // Back to the login page: the password field is emptied.
  void logOut();
  // Intake sessions: a pick, a folder or a drop, whose refused files are
  // reported together when the outermost session ends.
  class IntakeScope {
   public:
    explicit IntakeScope(mainWidget* w) : m_w(w) { ++m_w->m_intakeDepth; }
    ~IntakeScope() {
      if (--m_w->m_intakeDepth == 0) m_w->intakeDone();
    }
    IntakeScope(const IntakeScope&) = delete;
    IntakeScope& operator=(const IntakeScope&) = delete;

   private:
    mainWidget* m_w;
  };
  void intakeFile(const QString& path);
  void intakeFolder(const QString& dir);
  void refuse(const QString& file, const QString& reason);
  void reportRefused();
  // The end of an intake session: the refused files are reported and the
  // memory that decoding them all left free is handed back.
  void intakeDone();
  void onPersonalInfo();
  void onSoftwareInfo();
  void connectEffectPanel();
  void setUpPictureList();
  void emptyRegionRow();
  void removeRegionGroup(int row);
  bool confirm(const QString& text);
  // Account pages: a page with the home button above content, and the
  // distributor table's 详情, 保存 and 删除.
  QWidget* accountPage(QWidget* content);
  void showDealerUsers(QStackedWidget* stack);
  void saveDealer();
  void deleteDealer();

 public:
  QMenu* m_menu = nullptr;
  QAction* m_delAction = nullptr;
  QListWidget* m_picList = nullptr;
  BeautyFaceWidget* m_beautyFaceWidget = nullptr;
  QStackedWidget* m_stackedWidget = nullptr;
  QWidget* m_loginRegPage = nullptr;
  QWidget* m_workPage = nullptr;
  QWidget* m_dealerPage = nullptr;
  QWidget* m_adminPage = nullptr;
  QWidget* m_userPage = nullptr;
  QHBoxLayout* m_regionLayout = nullptr;
  QString m_serverIP;
  QString m_defaultSaveName;
  int m_scale = 70;
  int m_loginType = 0;
  QString m_distributorId;
  UserListWidget* m_adminUserList = nullptr;
  UserListWidget* m_dealerUserList = nullptr;
  QTableView* m_dealerTable = nullptr;
  QStandardItemModel* m_dealerModel = nullptr;
  QStackedWidget* m_regStack = nullptr;
  QStackedWidget* m_loginRegStack = nullptr;
  QList<QButtonGroup*> m_buttonGroups;
  QNetworkAccessManager* m_updateManager = nullptr;

  // The toolbar's toggle button ("原图" / "美图").
  QPushButton* m_toggleButton = nullptr;
  // The login form's password field, emptied when the user logs out.
  QLineEdit* m_loginPassword = nullptr;

 private:
  QStringList m_refused;  // files refused in the running intake session
  int m_intakeDepth = 0;
  bool m_closeAfterBatch = false;  // a close request arrived during a batch
};

// Version texts of the software-information box and the update check.
inline constexpr const char* kHalvoVersion = "1.0.0";
inline constexpr const char* kHalvoFullVersion = "1.0.0.05";
