#include "SegmentProcess.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStringList>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

namespace halvo::segment {

namespace {

// The /proc name holds at most this many bytes of the program's name.
constexpr int kCommBytes = 15;

QByteArray readProcFile(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The real user id of a process from its status text, or -1.
long long realUid(const QByteArray& status) {
  for (const QByteArray& line : status.split('\n')) {
    if (!line.startsWith("Uid:")) continue;
    const QList<QByteArray> ids = line.mid(4).simplified().split(' ');
    bool ok = false;
    const long long uid = ids.isEmpty() ? -1 : ids.first().toLongLong(&ok);
    return ok ? uid : -1;
  }
  return -1;
}

bool nameMatches(const QString& proc, const QByteArray& name) {
  QByteArray comm = readProcFile(proc + QStringLiteral("/comm"));
  if (comm.endsWith('\n')) comm.chop(1);
  if (name.size() <= kCommBytes) return comm == name;
  if (comm != name.left(kCommBytes)) return false;
  // A longer name: the executable's own file name decides.
  QString exe = QFile::symLinkTarget(proc + QStringLiteral("/exe"));
  if (exe.endsWith(QStringLiteral(" (deleted)"))) exe.chop(10);
  return QFileInfo(exe).fileName().toUtf8() == name;
}

}  // namespace

int endProcessesNamed(const QByteArray& name) {
  if (name.isEmpty()) return 0;
  const long long me = static_cast<long long>(::getuid());
  const QString self = QString::number(::getpid());
  int signalled = 0;
  for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
    bool isPid = false;
    const int pid = entry.toInt(&isPid);
    if (!isPid || pid <= 0 || entry == self) continue;
    // A descriptor of the process taken before it is looked at: the signal
    // below reaches that process or none, even if its number is reused.
    const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (pidfd < 0 && errno != ENOSYS) continue;  // gone already
    const QString proc = QStringLiteral("/proc/") + entry;
    if (realUid(readProcFile(proc + QStringLiteral("/status"))) == me && nameMatches(proc, name)) {
      const long sent =
          pidfd >= 0 ? ::syscall(SYS_pidfd_send_signal, pidfd, SIGKILL, nullptr, 0) : ::kill(pid, SIGKILL);
      if (sent == 0) ++signalled;
    }
    if (pidfd >= 0) ::close(pidfd);
  }
  return signalled;
}

void endSegmentHelperProcesses() { endProcessesNamed(QByteArrayLiteral("segment.exe")); }

void startSegmentHelperProcess() {
  const QFileInfo program(QStringLiteral("./segment/segment.exe"));
  if (!program.exists()) return;
  QProcess::startDetached(program.absoluteFilePath(), {});
}

}  // namespace halvo::segment
