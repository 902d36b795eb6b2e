// The update check and download with the working directory in a temporary
// folder: the check's request, the https-only download, what a failed or
// successful download leaves in the folder and in the log, and the quit and
// script start after the completion box.
#include "AccountTestSupport.h"
#include "LoopbackHttpServer.h"
#include "MessageTips.h"
#include "UpdateFiles.h"
#include "mainWidget.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHostAddress>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QSslServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

#include <memory>

namespace {

QStringList g_log;
QtMessageHandler g_previousHandler = nullptr;

void captureMessage(QtMsgType type, const QMessageLogContext& context, const QString& text) {
  g_log << text;
  g_previousHandler(type, context, text);
}

QByteArray readFile(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

void writeFile(const QString& path, const QByteArray& bytes, QFile::Permissions extra = {}) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(bytes);
  f.close();
  if (extra) f.setPermissions(f.permissions() | extra);
}

// Runs the event loop until done() holds or ms have passed.
bool waitFor(const std::function<bool()>& done, int ms = 60000) {
  QElapsedTimer clock;
  clock.start();
  while (!done() && clock.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  return done();
}

// Clicks button on every message box that shows up while it lives.
class BoxAnswerer {
 public:
  explicit BoxAnswerer(QMessageBox::StandardButton answer) {
    QObject::connect(&m_timer, &QTimer::timeout, [this, answer] {
      for (QWidget* w : QApplication::topLevelWidgets()) {
        auto* box = qobject_cast<QMessageBox*>(w);
        if (!box || !box->isVisible() || !box->button(answer)) continue;
        seen << box->windowTitle() + "|" + box->text();
        box->button(answer)->click();
      }
    });
    m_timer.start(5);
  }
  QStringList seen;

 private:
  QTimer m_timer;
};

// An HTTPS peer that answers any request with a header promising `promised`
// body bytes, sends only `part` of them and closes the connection.
class CutShortPeer {
 public:
  CutShortPeer(const QByteArray& part, qsizetype promised) {
    trustTestCa();
    m_server.setSslConfiguration(testServerTls());
    QObject::connect(&m_server, &QTcpServer::pendingConnectionAvailable, [this, part, promised] {
      while (QTcpSocket* socket = m_server.nextPendingConnection()) {
        auto received = std::make_shared<QByteArray>();
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket, received, part, promised] {
          *received += socket->readAll();
          if (!received->contains("\r\n\r\n")) return;
          socket->write("HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(promised) + "\r\n\r\n" + part);
          socket->disconnectFromHost();
        });
        QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
      }
    });
    m_server.listen(QHostAddress::LocalHost, 0);
  }
  QString url() const { return QStringLiteral("https://127.0.0.1:%1/update.zip").arg(m_server.serverPort()); }

 private:
  QSslServer m_server;
};

class UpdateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_log.clear();
    g_previousHandler = qInstallMessageHandler(captureMessage);
    m_oldCwd = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(m_dir.path()));
    static const char kBytes[] = "PK\x03\x04 update archive bytes \x00\xff";  // a NUL inside
    archive = QByteArray(kBytes, sizeof kBytes - 1).repeated(3000);
    writeFile(QDir(m_serverFiles.path()).filePath("served.zip"), archive);
    window = std::make_unique<mainWidget>();
    window->m_serverIP = dev.serverIP();
  }
  void TearDown() override {
    for (MessageTips* t : window->findChildren<MessageTips*>()) delete t;
    window.reset();
    QDir::setCurrent(m_oldCwd);
    qInstallMessageHandler(g_previousHandler);
  }
  void offerUpdate() {
    dev.server().updates().setArchive(QDir(m_serverFiles.path()).filePath("served.zip"), "1.0.0.06");
  }
  QString inFolder(const QString& name) const { return QDir(m_dir.path()).filePath(name); }
  bool logged(const QString& text) const { return g_log.contains(text); }

  DevServerFixture dev;
  QByteArray archive;
  std::unique_ptr<mainWidget> window;

 private:
  QTemporaryDir m_dir;
  QTemporaryDir m_serverFiles;
  QString m_oldCwd;
};

TEST_F(UpdateTest, CheckSendsTheVersionAndShowsARefusal) {
  EXPECT_FALSE(window->checkSoftwareUpdate());
  EXPECT_EQ(dev.lastPlaintext("app/update"), "{\"version\":\"1.0.0.05\"}");
  QStringList toasts;
  for (MessageTips* t : window->findChildren<MessageTips*>()) toasts << t->findChild<QLabel*>()->text();
  EXPECT_EQ(toasts, QStringList{"当前已是最新版本"});

  // No: the flow ends there, and the check still succeeded.
  offerUpdate();
  BoxAnswerer no(QMessageBox::No);
  EXPECT_TRUE(window->checkSoftwareUpdate());
  EXPECT_EQ(no.seen, QStringList{"提示|当前有更新，是否需要更新?"});
  // A download would have begun before the check returned: no request was made.
  EXPECT_EQ(window->m_updateManager, nullptr);
  EXPECT_FALSE(QFile::exists(inFolder("update.zip")));
  EXPECT_TRUE(g_log.filter("Downloading:").isEmpty());
}

TEST_F(UpdateTest, ReplyWithoutAnAddressEndsWithTheWarningAfterYes) {
  trustTestCa();
  LoopbackHttpServer peer(testServerTls());
  peer.setScenario(LoopbackHttpServer::Scenario::reply(R"({"ret":"1"})"));
  window->m_serverIP = QStringLiteral("127.0.0.1:%1").arg(peer.port());
  BoxAnswerer yes(QMessageBox::Yes);
  EXPECT_TRUE(window->checkSoftwareUpdate());
  EXPECT_EQ(yes.seen, QStringList{"提示|当前有更新，是否需要更新?"});
  EXPECT_TRUE(logged("Error downloading update: \"\"")) << g_log.join("\n").toStdString();
  EXPECT_EQ(peer.requests().size(), 1) << "only the check went out";
}

TEST_F(UpdateTest, PlainHttpAddressIsNeverFetched) {
  LoopbackHttpServer plain;
  plain.setScenario(LoopbackHttpServer::Scenario::reply(archive));
  const QString url = plain.url("/update.zip");
  window->downloadUpdate(url);
  // Refused before any request was made.
  EXPECT_EQ(window->m_updateManager, nullptr);
  EXPECT_EQ(plain.connectionCount(), 0);
  EXPECT_TRUE(logged("Error downloading update: \"" + url + "\"")) << g_log.join("\n").toStdString();
  EXPECT_FALSE(QFile::exists(inFolder("update.zip")));
}

TEST_F(UpdateTest, FailedDownloadLeavesTheEarlierArchive) {
  writeFile(inFolder("update.zip"), "EARLIER");
  // No archive on the server: 404.
  window->downloadUpdate(dev.server().baseUrl() + "/update/update.zip");
  ASSERT_TRUE(waitFor([this] { return g_log.filter("Error downloading update:").size() == 1; }));
  EXPECT_EQ(readFile(inFolder("update.zip")), "EARLIER");

  // A body cut short: the peer promises more than it sends and closes.
  CutShortPeer cut(archive.left(1000), archive.size());
  window->downloadUpdate(cut.url());
  ASSERT_TRUE(waitFor([] { return g_log.filter("Error downloading update:").size() == 2; }));
  EXPECT_EQ(readFile(inFolder("update.zip")), "EARLIER");
  EXPECT_EQ(QDir(QDir::currentPath()).entryList(QDir::Files | QDir::Hidden), QStringList{"update.zip"});
  // Both downloads have ended (each logged its error): nothing more can arrive.
  EXPECT_TRUE(g_log.filter("Update downloaded successfully.").isEmpty());
}

TEST_F(UpdateTest, DownloadWritesTheArchiveQuitsAndStartsTheScript) {
  offerUpdate();
  writeFile(inFolder("update.zip"), "EARLIER");
  // The script records how it was started: its own path and its arguments.
  writeFile(inFolder("upgrade.bat"), "#!/bin/sh\necho \"$0|$#|$(pwd)\" > started.txt\n",
            QFile::ExeOwner | QFile::ExeUser);

  BoxAnswerer yes(QMessageBox::Yes);
  BoxAnswerer ok(QMessageBox::Ok);
  bool checked = false;
  QTimer::singleShot(0, window.get(), [&] { checked = window->checkSoftwareUpdate(); });
  QTimer guard;
  QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(99); });
  guard.start(60000);
  EXPECT_EQ(QApplication::exec(), 0) << "the completion box asks the application to quit";
  guard.stop();

  EXPECT_TRUE(checked);

  EXPECT_EQ(ok.seen, QStringList{"更新完成|更新已完成，请重新启动程序。"});
  EXPECT_EQ(readFile(inFolder("update.zip")), archive);
  EXPECT_TRUE(logged("Update downloaded successfully."));
  EXPECT_FALSE(g_log.filter(QRegularExpression("^Downloading: \\d+ / ")).isEmpty());
  ASSERT_TRUE(waitFor([this] { return QFile::exists(inFolder("started.txt")); }));
  EXPECT_EQ(readFile(inFolder("started.txt")).trimmed(),
            (halvo::update::scriptPath() + "|0|" + QDir::currentPath()).toUtf8());
  EXPECT_TRUE(QDir::isAbsolutePath(halvo::update::scriptPath()));
}

}  // namespace
