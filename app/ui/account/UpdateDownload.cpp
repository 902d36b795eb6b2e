// The update download of the main window: https only, the archive written
// whole into the program folder, then the completion box, the quit and the
// update script.
#include <QCoreApplication>
#include <QMessageBox>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrl>

#include "ProgressWidget.h"
#include "UpdateFiles.h"
#include "mainWidget.h"

void mainWidget::downloadUpdate(const QString& updateUrl) {
  const QUrl url(updateUrl);
  if (!halvo::update::isDownloadUrlAllowed(url)) {
    qWarning() << "Error downloading update:" << updateUrl;
    return;
  }
  if (!m_updateManager) m_updateManager = new QNetworkAccessManager(this);
  QNetworkReply* reply = m_updateManager->get(QNetworkRequest(url));
  QMetaObject::invokeMethod(ProgressWidget::instance(), "accept", Qt::QueuedConnection);
  connect(reply, &QNetworkReply::downloadProgress, this, &mainWidget::onDownloadProgress);
  connect(reply, &QNetworkReply::finished, this, &mainWidget::onDownloadFinished);
}

void mainWidget::onDownloadProgress(qint64 bytesReceived, qint64 bytesTotal) {
  qDebug() << "Downloading:" << bytesReceived << "/" << bytesTotal;
}

void mainWidget::onDownloadFinished() {
  auto* reply = qobject_cast<QNetworkReply*>(sender());
  if (!reply) return;
  QMetaObject::invokeMethod(ProgressWidget::instance(), "hide", Qt::QueuedConnection);
  if (reply->error() != QNetworkReply::NoError) {
    qWarning() << "Error downloading update:" << reply->errorString();
    reply->deleteLater();
    return;
  }
  const bool written = halvo::update::writeArchive(reply->readAll());
  if (written) qDebug() << "Update downloaded successfully.";
  reply->deleteLater();
  if (written) QTimer::singleShot(0, this, &mainWidget::showUpdateCompleteMessage);
}

void mainWidget::showUpdateCompleteMessage() {
  auto* box = new QMessageBox(QMessageBox::Information, QStringLiteral("更新完成"),
                              QStringLiteral("更新已完成，请重新启动程序。"), QMessageBox::Ok, this);
  box->setAttribute(Qt::WA_DeleteOnClose);
  connect(box, &QMessageBox::finished, this, [] {
    QCoreApplication::quit();
    halvo::update::startScript();
  });
  box->show();
}
