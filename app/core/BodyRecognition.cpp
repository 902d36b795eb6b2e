/*
 * Posts a picture's path to the segmentation service and turns its answer, plus the person files
 * found in the segment folder, into parallel lists of faces, filled masks and rectangles. Control
 * runs from recogn(), which holds the process-wide off switch, to recognition(), which talks to
 * the service, and on to loadImages(), which picks and pairs the files. The folder snapshot has to
 * be taken before the request is posted, or the new files could not be told from old ones.
 * Rectangles are appended last, because m_kept, filled by loadImages(), decides which of them
 * survive.
 */
#include "BodyRecognition.h"

#include "RemoteProcessApi.h"
#include "Setting.h"
#include "Utils.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <atomic>
#include <iostream>
#include <memory>

bool g_faceReconLocal = false;

namespace {

constexpr int kRecognitionTimeoutMs = 10000;
// Read on the worker thread, set by tests before it runs.
std::atomic<int> g_replyTimeoutMs{kRecognitionTimeoutMs};
const QString kErrorPrefix = QStringLiteral("人体识别失败:");

// The '*' of "person_*_face.jpg" or "person_*_mask.png" in name, or nullopt
// when name has neither form.
std::optional<std::string> personId(const std::string& name, const std::string& suffix) {
  static const std::string prefix = "person_";
  // The length test comes first, so prefix and suffix cannot overlap in a short name and the
  // subtraction below cannot wrap. "person_7_face.jpg" gives "7"; "person__face.jpg" gives an
  // empty id, which is still a match.
  if (name.size() < prefix.size() + suffix.size() || name.compare(0, prefix.size(), prefix) != 0 ||
      name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
    return std::nullopt;
  return name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
}

const std::string kFaceSuffix = "_face.jpg";
const std::string kMaskSuffix = "_mask.png";

}  // namespace

BodyRecognition::FolderState BodyRecognition::personFiles(const std::string& folder) {
  namespace fs = std::filesystem;
  FolderState files;
  std::error_code ec;
  // Errors go into ec instead of being thrown: a missing or unreadable folder gives an empty
  // state, and a failure partway ends the loop with the files gathered so far.
  for (fs::directory_iterator it(fs::path(folder), ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (!personId(name, kFaceSuffix) && !personId(name, kMaskSuffix)) continue;
    std::error_code fileEc;
    if (!it->is_regular_file(fileEc)) continue;
    FileStamp stamp{it->last_write_time(fileEc), it->file_size(fileEc)};
    if (fileEc) continue;
    files.emplace(it->path().string(), stamp);
  }
  return files;
}

void BodyRecognition::loadImages(const std::string& folder, std::vector<cv::Mat>& faces, std::vector<cv::Mat>& masks,
                                 const QString& path) {
  // The person files in byte order of their paths (the map's order); files
  // that were there unchanged before the request belong to an earlier one.
  std::vector<std::string> faceFiles, maskFiles;
  for (const auto& [file, stamp] : personFiles(folder)) {
    // A file written again under the same name is recognised by its changed time or size, so names
    // may repeat between requests. With no snapshot set, every person file in the folder counts.
    if (m_before) {
      const auto before = m_before->find(file);
      if (before != m_before->end() && before->second == stamp) continue;
    }
    const std::string name = std::filesystem::path(file).filename().string();
    (personId(name, kFaceSuffix) ? faceFiles : maskFiles).push_back(file);
  }

  const QString maskBase = Utils::tempDir() + QLatin1Char('/') + QFileInfo(path).baseName();
  m_kept.clear();
  // k indexes the faces, the masks and the reply's rectangles alike, so a skipped person must not
  // shift it. With three faces and usable rectangles at 0 and 2 only, m_kept becomes {0, 2}.
  for (std::size_t k = 0; k < faceFiles.size(); ++k) {
    // A person of the reply needs a usable rectangle at the same position.
    if (m_rectUsable && (k >= m_rectUsable->size() || !(*m_rectUsable)[k])) continue;
    const cv::Mat face = cv::imread(faceFiles[k], cv::IMREAD_COLOR);
    if (face.empty()) {
      std::cerr << "无法加载图像: " << faceFiles[k] << std::endl;
      continue;
    }
    // The mask at the same position must be the same person's.
    const std::string faceName = std::filesystem::path(faceFiles[k]).filename().string();
    const std::string maskFile = k < maskFiles.size() ? maskFiles[k] : std::string();
    const std::string maskName = std::filesystem::path(maskFile).filename().string();
    // Past the end of maskFiles the name is empty and personId gives nullopt, which never equals a
    // face's id. A mismatch thus leaves the mask empty and the person is skipped, rather than
    // paired with someone else's mask.
    const cv::Mat mask = personId(faceName, kFaceSuffix) == personId(maskName, kMaskSuffix)
                             ? cv::imread(maskFile, cv::IMREAD_GRAYSCALE)
                             : cv::Mat();
    if (mask.empty()) {
      std::cerr << "无法加载掩码图像: " << (maskFile.empty() ? faceFiles[k] + " (no mask)" : maskFile) << std::endl;
      continue;
    }

    // Outer contours filled: holes inside a person become solid.
    std::vector<std::vector<cv::Point>> contours;
    cv::findContours(mask, contours, cv::RETR_EXTERNAL, cv::CHAIN_APPROX_SIMPLE);
    // findContours takes any non-zero grey as foreground, so the mask handed to the caller holds
    // only 0 and 255. The file written below is a JPEG and may deviate slightly from that.
    cv::Mat filled = cv::Mat::zeros(mask.size(), CV_8UC1);
    cv::drawContours(filled, contours, -1, cv::Scalar(255), cv::FILLED, cv::LINE_8);

    std::vector<uchar> jpeg;
    // The number is the count of persons kept so far, not k, so skipped persons leave no gap: kept
    // positions 0 and 2 write the masks numbered 0 and 1.
    const QString maskPath = maskBase + QString::number(m_kept.size()) + QStringLiteral("mask_temp.jpg");
    // The mask file is written before any list grows. When encoding or writing fails the person is
    // left out everywhere, and the next one takes the same number.
    if (!cv::imencode(".jpg", filled, jpeg) ||
        !halvo::remote::writeFileAtomically(
            maskPath, QByteArray(reinterpret_cast<const char*>(jpeg.data()), qsizetype(jpeg.size())))) {
      std::cerr << "无法写入掩码图像: " << Utils::getGBKStr(maskPath) << std::endl;
      continue;
    }
    faces.push_back(face);
    masks.push_back(filled);
    m_kept.push_back(k);
  }
}

int BodyRecognition::replyTimeoutMs() { return g_replyTimeoutMs.load(); }
void BodyRecognition::setReplyTimeoutMs(int ms) { g_replyTimeoutMs = ms; }

QString BodyRecognition::recognition(const QString& path, std::vector<cv::Mat>& faces, std::vector<cv::Rect>& rects,
                                     std::vector<cv::Mat>& masks) {
  const std::string folder = Utils::getGBKStr(Setting::instance()->getSegmentPath());
  m_before = personFiles(folder);

  QNetworkAccessManager manager;
  QNetworkRequest request{QUrl(Setting::instance()->m_localProcessUrl)};
  request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
  const QJsonObject body{{QStringLiteral("image_data"), path}};
  // Declared after manager, so the reply is destroyed first; the manager is its parent and would
  // otherwise delete it a second time.
  std::unique_ptr<QNetworkReply> reply(manager.post(request, QJsonDocument(body).toJson(QJsonDocument::Indented)));
  // A reply still running at the time limit is dropped on return.
  const bool finished = halvo::remote::waitForReply(reply.get(), g_replyTimeoutMs.load());
  if (finished && reply->error() != QNetworkReply::NoError) return kErrorPrefix + reply->errorString();
  // A time-out gives a null document, so it ends in the same "no response" text as a body that is
  // not a JSON object. A network error has already returned its own text.
  const QJsonDocument doc = finished ? QJsonDocument::fromJson(reply->readAll()) : QJsonDocument();
  if (!doc.isObject()) return kErrorPrefix + QStringLiteral("服务无响应");

  // Only the rectangles are taken from the reply; its texts never become
  // paths: the person files are looked for in the configured folder only.
  std::vector<cv::Rect> found;
  std::vector<bool> usable;
  for (const QJsonValue& value : doc.object().value(QStringLiteral("region")).toArray()) {
    const QJsonObject person = value.toObject();
    byteArrayToMat(base64ToImageData(person.value(QStringLiteral("mask")).toString()));  // not used
    const QStringList parts = person.value(QStringLiteral("rc_top")).toString().split(QLatin1Char(','));
    // Missing or non-numeric parts read as 0. "10,20,30" becomes a rectangle of height 0 marked
    // unusable; it is still stored, so that later persons keep their reply positions.
    const auto part = [&parts](int i) { return i < parts.size() ? parts[i].toInt(nullptr, 10) : 0; };
    found.emplace_back(part(0), part(1), part(2), part(3));
    usable.push_back(parts.size() >= 4);
  }

  m_rectUsable = usable;
  loadImages(folder, faces, masks, path);
  // k is within found here: loadImages() skipped positions beyond m_rectUsable, which has one
  // entry per rectangle.
  for (std::size_t k : m_kept) rects.push_back(found[k]);
  return QString();
}

// While recognition is switched off, err keeps whatever the caller passed in. Error returns happen
// before loadImages() runs, so a failed call leaves the three lists as they were. Finding no
// person is not an error and leaves recognition switched on.
void BodyRecognition::recogn(const QString& path, std::vector<cv::Mat>& faces, std::vector<cv::Rect>& rects,
                             std::vector<cv::Mat>& masks, QString& err) {
  if (g_faceReconLocal) return;
  err = recognition(path, faces, rects, masks);
  if (!err.isEmpty()) {
    err += QStringLiteral(" 启用本地识别");
    g_faceReconLocal = true;
  }
}

QString BodyRecognition::failure(const QString& reason) { return kErrorPrefix + reason; }

QByteArray BodyRecognition::readImageFile(const QString& file) {
  QFile f(file);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QString BodyRecognition::imageToBase64(const QByteArray& bytes) { return QString::fromLatin1(bytes.toBase64()); }

QByteArray BodyRecognition::base64ToImageData(const QString& text) { return QByteArray::fromBase64(text.toLatin1()); }

cv::Mat BodyRecognition::byteArrayToMat(const QByteArray& bytes) {
  if (bytes.isEmpty()) return cv::Mat();
  // The matrix only wraps the bytes, without a copy, and imdecode just reads them, hence the
  // const_cast. Its column count is an int, which is why the length is capped.
  const cv::Mat raw(1, int(std::min<qsizetype>(bytes.size(), INT_MAX)), CV_8UC1, const_cast<char*>(bytes.constData()));
  try {
    return cv::imdecode(raw, cv::IMREAD_COLOR);
  } catch (const cv::Exception&) {
    return cv::Mat();
  }
}
