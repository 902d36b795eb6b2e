// The program's warnings while a LogCapture lives: every qWarning of any
// thread (the worker logs too), in order. What the program writes to
// application.log is these lines.
#pragma once

#include <QMessageLogContext>
#include <QMutex>
#include <QString>
#include <QStringList>

class LogCapture {
 public:
  LogCapture() {
    QMutexLocker lock(&mutex());
    warnings().clear();
    m_previous = qInstallMessageHandler(&LogCapture::handle);
  }
  ~LogCapture() { qInstallMessageHandler(m_previous); }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  QStringList lines() const {
    QMutexLocker lock(&mutex());
    return warnings();
  }
  // The lines that contain every one of parts.
  QStringList linesWith(std::initializer_list<QString> parts) const {
    QStringList out;
    for (const QString& line : lines()) {
      bool all = true;
      for (const QString& part : parts) all = all && line.contains(part);
      if (all) out << line;
    }
    return out;
  }

 private:
  static QMutex& mutex() {
    static QMutex m;
    return m;
  }
  static QStringList& warnings() {
    static QStringList w;
    return w;
  }
  static void handle(QtMsgType type, const QMessageLogContext&, const QString& message) {
    if (type != QtWarningMsg) return;
    QMutexLocker lock(&mutex());
    warnings() << message;
  }
  QtMessageHandler m_previous = nullptr;
};
