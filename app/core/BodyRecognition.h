// Client of the local person-segmentation service.
//
// The service gets the path of a picture, answers with one rectangle per
// person ("region"[k]."rc_top": "left,top,width,height") and, before it
// answers, writes a face image "person_*_face.jpg" and a mask image
// "person_*_mask.png" per person into the segment folder. The client pairs
// rectangles and person files by position (files sorted by byte order of
// their paths), fills each mask's outer contours and writes it as
// "<temp>/halvo/<base><k>mask_temp.jpg" for the face pass of person k + 1.
#pragma once

#include <QByteArray>
#include <QString>
#include <opencv2/core.hpp>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

// Set by the first recognition that ends with an error; from then on every
// recognition of the process does nothing.
extern bool g_faceReconLocal;

class BodyRecognition {
 public:
  // Recognition unless switched off: appends the persons to the three lists
  // and replaces err with the outcome (empty on success; on an error the text
  // ends in " 启用本地识别" and recognition is switched off).
  void recogn(const QString& path, std::vector<cv::Mat>& faces, std::vector<cv::Rect>& rects,
              std::vector<cv::Mat>& masks, QString& err);
  // Asks the service and reads its person files; returns the error text,
  // empty on success. The three lists grow by the same number of persons:
  // only persons whose rectangle, face image and mask all exist are kept,
  // and only person files the service wrote for this request count.
  QString recognition(const QString& path, std::vector<cv::Mat>& faces, std::vector<cv::Rect>& rects,
                      std::vector<cv::Mat>& masks);
  // Reads the person files of folder (UTF-8) in byte order of their paths,
  // appends each readable face and its filled mask, and writes the filled
  // masks for the picture at path. Within recognition() only the files of
  // the current request with a usable rectangle count.
  void loadImages(const std::string& folder, std::vector<cv::Mat>& faces, std::vector<cv::Mat>& masks,
                  const QString& path);

  // How long recognition() waits for the service's reply: 10 s. The program
  // never changes it; end-to-end tests that run the real service under the
  // sanitizers on a busy machine give it longer.
  static int replyTimeoutMs();
  static void setReplyTimeoutMs(int ms);

  // The file's bytes; empty when it cannot be read.
  // A recognition error text: "人体识别失败:" and the reason.
  static QString failure(const QString& reason);

  static QByteArray readImageFile(const QString& file);
  static QString imageToBase64(const QByteArray& bytes);
  static QByteArray base64ToImageData(const QString& text);
  // Encoded picture to a three-channel colour matrix; empty when it is none.
  static cv::Mat byteArrayToMat(const QByteArray& bytes);

 private:
  // What identifies one written version of a file.
  struct FileStamp {
    std::filesystem::file_time_type modified;
    std::uintmax_t size = 0;
    bool operator==(const FileStamp&) const = default;
  };
  using FolderState = std::map<std::string, FileStamp>;
  static FolderState personFiles(const std::string& folder);

  // Set by recognition() for its call of loadImages: the person files before
  // the request, and which reply positions have a usable rectangle.
  std::optional<FolderState> m_before;
  std::optional<std::vector<bool>> m_rectUsable;
  // Reply positions of the persons loadImages kept, in order.
  std::vector<std::size_t> m_kept;
};
