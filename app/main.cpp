// The halvo program: prepares the temporary and log folders, fixes the
// working directory, icon, font and style, installs the message log and shows
// the main window.
#include <QApplication>
#include <QDir>
#include <QIcon>

#include "StartUp.h"
#include "Utils.h"
#include "mainWidget.h"

int main(int argc, char** argv) {
  Utils::limitAllocatorArenas();
  const QString launchDir = QDir::currentPath();
  // The private temporary folder (owner-only, never a link) is emptied of
  // what an earlier run left; hidden names stay.
  halvo::startup::clearTempWorkFolder(Utils::tempDir());
  halvo::startup::createLogFolder(launchDir);
  if (!Utils::createLogFile(Utils::getGBKStr(launchDir + QStringLiteral("/log")), "halvo.log", 0)) return 1;

  QApplication app(argc, argv);
  QDir::setCurrent(QCoreApplication::applicationDirPath());
  QApplication::setWindowIcon(QIcon(QStringLiteral("halvo.ico")));
  qInstallMessageHandler(customMessageHandler);
  qInfo("halvo %s started", kHalvoFullVersion);

  halvo::startup::applyProgramLook();

  mainWidget window;
  window.setWindowIcon(QIcon(QStringLiteral("halvo.ico")));
  window.show();
  return app.exec();
}
