/*
 * Turns one posted picture path into a set of person cut-outs, both as files in an output folder
 * and as a JSON reply. A request passes through handle(), which checks path, method and body, and
 * then process(), which loads the picture, segments it, encodes every result in memory and only
 * then touches the folder. The output folder is state shared between requests: each successful one
 * replaces the person files of the one before. Limits must be set before listen(), which hands
 * them to the HTTP core.
 */
#include "SegmentServer.h"

#include "PersonSegmenter.h"
#include "ZorvBase.h"

#include <QDir>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSaveFile>
#include <QTcpServer>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>

namespace halvo::segserver {

namespace {

httpcore::Response error(int status, const QString& reason) {
  return httpcore::jsonResponse(status, QJsonObject{{"error", reason}});
}

// The files this service writes, and only those, are removed before the next
// request's are written.
bool isPersonFile(const QString& name) {
  static const QRegularExpression re(QStringLiteral("^person_.*_(face\\.jpg|mask\\.png)$"));
  return re.match(name).hasMatch();
}

// QSaveFile writes to a temporary file and renames it on commit(), so a failed or short write
// returns false and leaves no half-written file under the final name.
bool writeFile(const QString& path, const std::vector<uchar>& bytes) {
  QSaveFile file(path);
  return file.open(QIODevice::WriteOnly) &&
         file.write(reinterpret_cast<const char*>(bytes.data()), qint64(bytes.size())) == qint64(bytes.size()) &&
         file.commit();
}

// The loader's pixel buffer is released with std::free, so unique_ptr's default delete would not
// match it.
struct FreeDeleter {
  void operator()(unsigned char* p) const { std::free(p); }
};

}  // namespace

SegmentServer::SegmentServer(void* factory, QString outFolder, QObject* parent)
    : QObject(parent), m_factory(factory), m_out(std::move(outFolder)) {}

SegmentServer::~SegmentServer() = default;

httpcore::Limits SegmentServer::limits() {
  httpcore::Limits l;
  l.maxHeaderBytes = 16 * 1024;
  l.maxBodyBytes = kMaxBodyBytes;
  l.idleMs = 5000;
  l.requestMs = 10000;
  // Every refusal of this service is a bad request with a JSON reason.
  l.refusal = [](int, const QByteArray& reason) { return error(400, QString::fromUtf8(reason)); };
  return l;
}

bool SegmentServer::listen(quint16 port, QString* errorText) {
  // A repeated call replaces the earlier server; on the first call the pointer is null and delete
  // does nothing.
  delete m_server;
  m_server = new QTcpServer(this);
  return httpcore::listenOnLoopback(
      m_server, port, [this](const httpcore::Request& request) { return handle(request); }, m_limits, kMaxConnections,
      errorText);
}

quint16 SegmentServer::port() const { return m_server ? m_server->serverPort() : 0; }

httpcore::Response SegmentServer::handle(const httpcore::Request& request) {
  if (request.path() != "/process") return error(404, QStringLiteral("unknown path"));
  if (request.method != "POST") return error(405, QStringLiteral("only POST"));
  QJsonParseError parseError;
  const QJsonDocument doc = QJsonDocument::fromJson(request.body, &parseError);
  if (parseError.error != QJsonParseError::NoError || !doc.isObject())
    return error(400, QStringLiteral("the body is not a JSON object"));
  // A missing key yields an undefined value, so isString() rejects it together with numbers and
  // null.
  const QJsonValue path = doc.object().value(QStringLiteral("image_data"));
  if (!path.isString() || path.toString().isEmpty()) return error(400, QStringLiteral("no \"image_data\" path"));
  QElapsedTimer clock;
  clock.start();
  httpcore::Response r = process(path.toString());
  std::fprintf(stderr, "segment: %d in %lld ms\n", r.status, static_cast<long long>(clock.elapsed()));
  return r;
}

httpcore::Response SegmentServer::process(const QString& path) {
  // Only a regular file is read: a directory, a pipe or a device is refused
  // before it is opened (a pipe would block the service).
  const std::string file = path.toStdString();
  // With an error code the check does not throw: a missing or unreachable path simply gives false
  // and the 400 below.
  std::error_code ec;
  if (!std::filesystem::is_regular_file(std::filesystem::u8path(file), ec))
    return error(400, QStringLiteral("not a picture file"));
  int width = 0, height = 0, channels = 0;
  std::unique_ptr<unsigned char, FreeDeleter> pixels(
      f_QJ_ImgBase_ImageLoad(const_cast<char*>(file.c_str()), &width, &height, &channels));
  if (!pixels) return error(400, QStringLiteral("the picture cannot be read"));
  // The Mat only wraps the loaded buffer, with rows of width * 4 bytes, so pixels must outlive
  // photo and every view of it.
  const cv::Mat photo(height, width, CV_8UC4, pixels.get());

  std::vector<Person> persons;
  try {
    persons = segmentPersons(photo, findFaces(m_factory, photo));
  } catch (const cv::Exception& e) {
    return error(500, QStringLiteral("segmentation failed: ") + QString::fromUtf8(e.what()));
  }

  // Encoded before the earlier request's files go, so that a failure leaves
  // them as they were.
  struct Files {
    std::vector<uchar> face, mask;
  };
  // Entry k belongs to persons[k]; the file numbers and the order of the reply rest on this shared
  // index.
  std::vector<Files> files(persons.size());
  for (size_t k = 0; k < persons.size(); ++k) {
    cv::Mat face;
    // JPEG has no alpha channel, so the face crop is reduced to three channels first.
    cv::cvtColor(photo(persons[k].faceBox), face, cv::COLOR_BGRA2BGR);
    if (!cv::imencode(".jpg", face, files[k].face) ||
        !cv::imencode(".png", persons[k].mask(photo.size()), files[k].mask, {cv::IMWRITE_PNG_BILEVEL, 1}))
      return error(500, QStringLiteral("cannot encode the person files"));
  }

  QDir out(m_out);
  if (!out.mkpath(QStringLiteral("."))) return error(500, QStringLiteral("cannot create the segment folder"));
  const auto removePersonFiles = [&out] {
    // entryList() returns a finished list, so removing files inside the loop does not disturb it.
    for (const QString& name : out.entryList(QDir::Files | QDir::System | QDir::Hidden))
      if (isPersonFile(name)) out.remove(name);
  };
  removePersonFiles();

  QJsonArray region;
  for (size_t k = 0; k < persons.size(); ++k) {
    // Three digits are a minimum width: k = 7 gives "person_007", k = 1000 gives "person_1000".
    const QString stem = QStringLiteral("person_%1").arg(k, 3, 10, QLatin1Char('0'));
    if (!writeFile(out.filePath(stem + "_face.jpg"), files[k].face) ||
        !writeFile(out.filePath(stem + "_mask.png"), files[k].mask)) {
      removePersonFiles();  // no set of persons that does not match a reply
      return error(500, QStringLiteral("cannot write the person files"));
    }
    const cv::Rect& b = persons[k].box;
    // fromRawData() borrows the PNG bytes without copying, and toBase64() makes the copy that the
    // reply keeps. The box is written x first: x 40, y 10, width 200, height 500 becomes
    // "40,10,200,500".
    region.append(QJsonObject{
        {"mask", QString::fromLatin1(QByteArray::fromRawData(reinterpret_cast<const char*>(files[k].mask.data()),
                                                             qsizetype(files[k].mask.size()))
                                         .toBase64())},
        {"rc_top", QStringLiteral("%1,%2,%3,%4").arg(b.x).arg(b.y).arg(b.width).arg(b.height)}});
  }
  return httpcore::jsonResponse(200, QJsonObject{{"region", region}});
}

}  // namespace halvo::segserver
