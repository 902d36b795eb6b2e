/*
 * Sends a picture and one adjustment record to an HTTP endpoint as JSON and takes the processed
 * picture out of the JSON answer. The named calls at the end choose an error prefix, an address
 * from Setting and a field table, then hand over to postJsonFileStep for files or postJsonStep for
 * a picture in memory. The file form wraps the memory form: it encodes the input, makes the
 * exchange and stores the answer through a temporary file. The endpoint addresses in Setting must
 * be filled in before a call. Waiting runs a nested event loop, so other events of the calling
 * thread are handled during a call.
 */
#include "RemoteProcessApi.h"

#include "ChainImage.h"
#include "Setting.h"

#include <QBuffer>
#include <QDebug>
#include <QEventLoop>
#include <QFile>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSaveFile>
#include <QTimer>

#include <memory>

namespace halvo::remote {

bool waitForReply(QNetworkReply* reply, int timeoutMs) {
  // The finished signal of a completed reply has already gone out, so without this test the loop
  // would run until the time-out.
  if (reply->isFinished()) return true;
  QEventLoop loop;  // first, so the timer below has this thread's dispatcher
  QTimer timer;
  timer.setSingleShot(true);
  QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
  const auto finished = QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
  timer.start(timeoutMs);
  loop.exec();
  // Both the timer and the reply end the loop, so the reply's state, not the way the loop ended,
  // decides the result.
  if (reply->isFinished()) return true;
  // The caller may abort the reply next, which emits finished, so the link to this local loop is
  // cut first.
  QObject::disconnect(finished);
  return false;
}

bool isImage(const QByteArray& bytes) { return !ChainImage::decode(bytes).isNull(); }

bool writeFileAtomically(const QString& path, const QByteArray& bytes) {
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) return false;
  // A short write counts as a failure; cancelling makes sure the incomplete temporary file cannot
  // replace path.
  if (file.write(bytes) != bytes.size()) {
    file.cancelWriting();
    return false;
  }
  // Only the commit renames the temporary file over path, and it reports false when an earlier
  // write failed.
  return file.commit();
}

}  // namespace halvo::remote

namespace {

// Whether path could be replaced, without touching it.
bool canReplace(const QString& path) {
  // Opening creates the temporary file beside path, which tests the folder's permissions;
  // cancelling discards that file and the old content of path stays.
  QSaveFile probe(path);
  const bool ok = probe.open(QIODevice::WriteOnly);
  probe.cancelWriting();
  return ok;
}

// A table entry points at a number member or at a flag member; a null value pointer selects the
// flag. The order of the table does not reach the server, because QJsonObject sorts its keys.
template <class R, std::size_t N>
QJsonObject recordJson(const R& r, const std::array<RecordField<R>, N>& fields) {
  QJsonObject o;
  for (const auto& f : fields)
    o.insert(QLatin1String(f.name), f.value ? QJsonValue(r.*f.value) : QJsonValue(r.*f.flag));
  return o;
}

// The picture as the JSON clients send it: JPEG at the image writer's default
// quality, as Base64 text.
QByteArray imageToBase64(const QImage& image) {
  QByteArray jpeg;
  QBuffer buffer(&jpeg);
  buffer.open(QIODevice::WriteOnly);
  // A null image writes nothing into the buffer, so the result is then empty text.
  image.save(&buffer, "jpg");
  return jpeg.toBase64();
}

// One JSON client call: the record's fields plus the picture (Base64 text,
// empty when there is none) to url; the answer's "image" decoded into answer
// (null when it is no picture). out is only probed: a step whose result could
// not be stored there fails.
bool postJsonStep(const QString& prefix, const QString& url, QJsonObject body, const QByteArray& picture,
                  const QString& out, int timeoutMs, QImage& answer, QString& err) {
  // body is this call's own copy, so the caller's object does not gain the picture. The key is
  // sent even when the picture is empty.
  body.insert(QStringLiteral("base64_encoded_image"), QString::fromLatin1(picture));

  QNetworkAccessManager manager;
  QNetworkRequest request{QUrl(url)};
  request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
  // reply is declared after manager and is therefore destroyed before it, while its parent still
  // exists.
  std::unique_ptr<QNetworkReply> reply(manager.post(request, QJsonDocument(body).toJson(QJsonDocument::Indented)));
  if (!halvo::remote::waitForReply(reply.get(), timeoutMs)) reply->abort();  // ends it as cancelled

  // A time-out arrives here too, since abort() leaves the reply with a cancelled error. HTTP error
  // statuses such as 404 also count as errors.
  if (reply->error() != QNetworkReply::NoError) {
    err = prefix + reply->errorString();
    return false;
  }
  // Tested after the network result and before parsing: a connection error is reported first, and
  // an unwritable out takes precedence over a malformed answer.
  if (!canReplace(out)) {
    err = prefix + QStringLiteral("保存文件失败");
    return false;
  }
  QJsonParseError parseError;
  const QJsonDocument doc = QJsonDocument::fromJson(reply->readAll(), &parseError);
  if (parseError.error != QJsonParseError::NoError) {
    err = prefix + parseError.errorString();
    return false;
  }
  // Valid JSON may also be an array at the top level, which has no "image" member to read.
  if (!doc.isObject()) {
    err = prefix + QStringLiteral("JSON document is not an object");
    return false;
  }
  // A missing or non-text "image" becomes empty text and then empty bytes, so it takes the same
  // path as text that is no picture.
  answer =
      ChainImage::decode(QByteArray::fromBase64(doc.object().value(QStringLiteral("image")).toString().toLatin1()));
  if (answer.isNull()) qDebug() << "Failed to load image from Base64 data.";
  return true;
}

// The file form: in's picture, the answer stored at out. An "image" that is
// no picture leaves out as it was; the step still counts as done (only the
// debug log tells).
bool postJsonFileStep(const QString& prefix, const QString& url, QJsonObject body, const QString& in,
                      const QString& out, int timeoutMs, QString& err) {
  {
    // Opened only as a test, and closed by the end of the block before the file is loaded. A file
    // that cannot be opened fails the step, while one that opens but holds no picture is sent as
    // empty text.
    QFile input(in);
    if (!input.open(QIODevice::ReadOnly)) {
      err = prefix + QStringLiteral("打开文件失败");
      return false;
    }
  }
  QImage answer;
  if (!postJsonStep(prefix, url, std::move(body), imageFileToBase64(in), out, timeoutMs, answer, err)) return false;
  if (!answer.isNull()) saveAnswerImage(answer, out);
  return true;
}

}  // namespace

QByteArray imageFileToBase64(const QString& path) {
  QImage image;
  if (!image.load(path)) {
    qDebug().noquote() << "Failed to load image from file:" << path;
    return QByteArray();
  }
  return imageToBase64(image);
}

bool saveAnswerImage(const QImage& image, const QString& path) {
  QByteArray jpeg;
  QBuffer buffer(&jpeg);
  buffer.open(QIODevice::WriteOnly);
  // The JPEG is built in memory first, so a failed encoding never reaches the file; path is
  // replaced only by a complete picture.
  if (!image.save(&buffer, "JPG") || !halvo::remote::writeFileAtomically(path, jpeg)) {
    qDebug().noquote() << "Failed to save image to file:" << path;
    return false;
  }
  qDebug().noquote() << "Image saved to file:" << path;
  return true;
}

bool base64ToImage(const QByteArray& base64, const QString& path) {
  const QImage image = ChainImage::decode(QByteArray::fromBase64(base64));
  if (image.isNull()) {
    qDebug() << "Failed to load image from Base64 data.";
    return false;
  }
  return saveAnswerImage(image, path);
}

bool base_process_api(BasicProcessParamsBase param, const QString& in, const QString& out, int timeoutMs,
                      QString& err) {
  // The address is read from Setting at each call, so a changed endpoint applies from the next
  // step on.
  return postJsonFileStep(QStringLiteral("美颜基础:"), Setting::instance()->m_basic_process_url,
                          recordJson(param, kBasicProcessFields), in, out, timeoutMs, err);
}

bool basic_shadow_highlight(tagBasicShadowHighlight param, const QString& in, const QString& out, int timeoutMs,
                            QString& err) {
  return postJsonFileStep(QStringLiteral("高光阴影调节:"), Setting::instance()->m_basic_shadow_highlight_url,
                          recordJson(param, kShadowHighlightFields), in, out, timeoutMs, err);
}

bool basic_blackwhite(tagBasicBlackwhite param, const QString& in, const QString& out, int timeoutMs, QString& err) {
  return postJsonFileStep(QStringLiteral("黑白调节功能:"), Setting::instance()->m_basic_blackwhite_url,
                          recordJson(param, kBlackwhiteFields), in, out, timeoutMs, err);
}

bool basic_colorBalance(tagBasicColorBalance param, const QString& in, const QString& out, int timeoutMs,
                        QString& err) {
  return postJsonFileStep(QStringLiteral("色彩平衡调节:"), Setting::instance()->m_basic_color_balance,
                          recordJson(param, kColorBalanceFields), in, out, timeoutMs, err);
}

bool basic_blackwhite(tagBasicBlackwhite param, const QImage& in, const QString& out, int timeoutMs, QImage& answer,
                      QString& err) {
  // Prefix, address and record are those of the file form, so both send the same kind of request;
  // here the picture goes back through answer and nothing is stored at out.
  return postJsonStep(QStringLiteral("黑白调节功能:"), Setting::instance()->m_basic_blackwhite_url,
                      recordJson(param, kBlackwhiteFields), imageToBase64(in), out, timeoutMs, answer, err);
}
