// The update check of the main window. Nothing in the program starts it; the
// flow is complete for when something does.
#include <QJsonObject>
#include <QMessageBox>

#include "AccountServerProtocol.h"
#include "MessageTips.h"
#include "mainWidget.h"

bool mainWidget::checkSoftwareUpdate() {
  QJsonObject request{{QStringLiteral("version"), QString::fromLatin1(kHalvoFullVersion)}};
  QJsonObject reply;
  QString errorText;
  if (!postHttp(QStringLiteral("app/update"), request, reply, errorText) ||
      !AccountServerProtocol::succeeded(reply, &errorText)) {
    MessageTips::showTips(errorText, this, 3500);
    return false;
  }
  const QString url = AccountServerProtocol::text(reply, QStringLiteral("download_url"));
  if (QMessageBox::question(this, QStringLiteral("提示"), QStringLiteral("当前有更新，是否需要更新?"),
                            QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes)
    downloadUpdate(url);
  return true;
}
