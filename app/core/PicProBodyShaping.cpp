/*
 * Sends one photo with two body-shaping values to an HTTP service and stores the picture that
 * comes back. The input file is read whole into memory, posted as a two-part form and waited for
 * up to the given timeout; the reply then has to pass the network check and the picture check
 * before the output file is written. Each failure returns false with a prefixed message in err.
 */
#include "PicPro.h"
#include "RemoteProcessApi.h"
#include "Setting.h"

#include <QFile>
#include <QHttpMultiPart>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>

#include <memory>

bool PicPro::bodyShapingAPI(const QString& in, const QString& out, double degree, int roi, int timeoutMs,
                            QString& err) {
  const QString prefix = QStringLiteral("美体:");
  QByteArray image;
  {
    QFile input(in);
    if (!input.open(QIODevice::ReadOnly)) {
      err = prefix + QStringLiteral("打开文件失败");
      return false;
    }
    image = input.readAll();
  }

  QNetworkAccessManager manager;
  auto* form = new QHttpMultiPart(QHttpMultiPart::FormDataType);
  QHttpPart filePart;
  filePart.setHeader(QNetworkRequest::ContentDispositionHeader,
                     QStringLiteral("form-data; name=\"file\"; filename=\"image.jpg\""));
  filePart.setBody(image);
  QHttpPart jsonPart;
  jsonPart.setHeader(QNetworkRequest::ContentDispositionHeader, QStringLiteral("form-data; name=\"json\""));
  jsonPart.setBody(QJsonDocument(QJsonObject{{QStringLiteral("degree"), degree}, {QStringLiteral("roi"), roi}})
                       .toJson(QJsonDocument::Indented));
  form->append(filePart);
  form->append(jsonPart);

  // Declared after manager, so the reply is destroyed first and the manager is still alive while
  // that happens.
  std::unique_ptr<QNetworkReply> reply(
      manager.post(QNetworkRequest(QUrl(Setting::instance()->m_body_shaping_url)), form));
  // The post reads from the form while it runs, so the form must live as long as the reply; as its
  // child it is deleted with it.
  form->setParent(reply.get());
  // Aborting a running reply sets its error to OperationCanceledError, so a timeout leaves through
  // the error branch below.
  if (!halvo::remote::waitForReply(reply.get(), timeoutMs)) reply->abort();
  if (reply->error() != QNetworkReply::NoError) {
    err = prefix + reply->errorString();
    return false;
  }
  // Only a picture replaces the preview or the export: an error page sent
  // with status 200 must not overwrite it.
  const QByteArray result = reply->readAll();
  if (!halvo::remote::isImage(result)) {
    err = prefix + QStringLiteral("返回数据不是图片");
    return false;
  }
  if (!halvo::remote::writeFileAtomically(out, result)) {
    err = prefix + QStringLiteral("保存文件失败");
    return false;
  }
  return true;
}
