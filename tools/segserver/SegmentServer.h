// The local person-segmentation service: HTTP/1.1 on 127.0.0.1 over the
// shared HTTP core.
//
// POST /process with the JSON body {"image_data": "<path of a picture>"}: the
// service reads the picture itself (the formats of f_QJ_ImgBase_ImageLoad),
// finds its persons (PersonSegmenter), removes the person files of the
// previous request from the output folder, writes "person_<n>_face.jpg" and
// "person_<n>_mask.png" (n from 000, left to right; the mask is non-zero where
// the person is) and answers {"region": [{"mask": <Base64 PNG>, "rc_top":
// "left,top,width,height"}, ...]} in the same order. A photo without faces
// answers an empty "region" and leaves no person files.
//
// A bad request (not JSON, no path, a path that is not a readable picture or
// is a directory, a body over kMaxBodyBytes) is answered 400 with
// {"error": "<reason>"} and writes nothing. Requests are served one at a
// time; connections are bounded as in httpcore::Limits.
#pragma once

#include "HttpCore.h"

#include <QObject>
#include <QString>

class QTcpServer;

namespace halvo::segserver {

class SegmentServer : public QObject {
  Q_OBJECT
 public:
  // factory: a handle of KW_AIFactoryAPI_Initialize (its face detector is
  // used); outFolder: where the person files go (created when missing).
  SegmentServer(void* factory, QString outFolder, QObject* parent = nullptr);
  ~SegmentServer() override;

  // Listens on 127.0.0.1:port (0 = a free port). False with errorText when
  // that fails.
  bool listen(quint16 port, QString* errorText);
  quint16 port() const;

  // Answers one request (what a Connection calls).
  httpcore::Response handle(const httpcore::Request& request);

  // A request names one path: a few KB are plenty.
  static constexpr qsizetype kMaxBodyBytes = 16 * 1024;
  static constexpr int kMaxConnections = 8;
  static httpcore::Limits limits();
  // Before listen(): other bounds (tests shorten the times).
  void setLimits(const httpcore::Limits& limits) { m_limits = limits; }

 private:
  httpcore::Response process(const QString& path);

  void* m_factory;
  QString m_out;
  httpcore::Limits m_limits = limits();
  QTcpServer* m_server = nullptr;
};

}  // namespace halvo::segserver
