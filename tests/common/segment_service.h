// The real segmentation service (segment.exe) for a test: started on a free
// port of 127.0.0.1 with the person files going to a folder the test names,
// and ended when the object goes (needs a Qt application object). It runs
// from a copy under a name of its own, since the program's shutdown ends
// every process named "segment.exe" of the user, and tests of the program's
// window run beside this one.
#pragma once

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <stdexcept>
#include <string>

namespace zorv::test {

class SegmentService {
 public:
  SegmentService(const QString& exe, const QString& outFolder, const QString& modelFolder) {
    const QString copy = m_dir.filePath(QStringLiteral("segsvc-%1").arg(QCoreApplication::applicationPid()));
    if (!QFile::copy(exe, copy) || !QFile::setPermissions(copy, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner))
      throw std::runtime_error("cannot copy " + exe.toStdString());
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.start(copy, {QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--out"), outFolder,
                           QStringLiteral("--models"), modelFolder});
    // The line naming the address comes once the detector is loaded.
    static const QRegularExpression address(QStringLiteral("http://127\\.0\\.0\\.1:(\\d+)/process"));
    QByteArray seen;
    while (m_port == 0 && m_process.waitForReadyRead(120000)) {
      seen += m_process.readAllStandardOutput();
      const auto m = address.match(QString::fromUtf8(seen));
      if (m.hasMatch()) m_port = m.captured(1).toUShort();
    }
    if (m_port == 0) throw std::runtime_error("segment.exe did not start: " + seen.toStdString());
  }
  ~SegmentService() {
    m_process.kill();
    m_process.waitForFinished(10000);
  }
  SegmentService(const SegmentService&) = delete;
  SegmentService& operator=(const SegmentService&) = delete;

  quint16 port() const { return m_port; }
  QString url() const { return QStringLiteral("http://127.0.0.1:%1/process").arg(m_port); }
  bool running() const { return m_process.state() == QProcess::Running; }

 private:
  QTemporaryDir m_dir;
  QProcess m_process;
  quint16 m_port = 0;
};

}  // namespace zorv::test
