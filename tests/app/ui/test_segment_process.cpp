// Ending the segmentation helper by exact name: helpers this test starts
// under names of its own (never "segment.exe", so no real helper of the
// user is touched) and look-alikes that must survive.
#include "SegmentProcess.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <memory>
#include <vector>

using halvo::segment::endProcessesNamed;

namespace {

// A copy of sleep under name, running.
struct Sleeper {
  Sleeper(const QTemporaryDir& dir, const QString& name) {
    const QString exe = dir.filePath(name);
    EXPECT_TRUE(QFile::copy(QStandardPaths::findExecutable(QStringLiteral("sleep")), exe));
    QFile::setPermissions(exe, QFile::ReadOwner | QFile::ExeOwner);
    process.start(exe, {QStringLiteral("60")});
    EXPECT_TRUE(process.waitForStarted(10000)) << name.toStdString();
  }
  ~Sleeper() {
    process.kill();
    process.waitForFinished(10000);
  }
  // Still running, and no kill on its way.
  bool untouched() const {
    QFile status(QStringLiteral("/proc/%1/status").arg(process.processId()));
    if (process.state() != QProcess::Running || !status.open(QIODevice::ReadOnly)) return false;
    for (const QByteArray& line : status.readAll().split('\n'))
      if (line.startsWith("State:") && (line.contains("zombie") || line.contains("dead")))
        return false;
      else if ((line.startsWith("SigPnd:") || line.startsWith("ShdPnd:")) &&
               (line.mid(7).trimmed().toULongLong(nullptr, 16) & (1ull << (9 - 1))))
        return false;  // SIGKILL (9) pending
    return true;
  }
  QProcess process;
};

TEST(SegmentProcess, OnlyTheExactNameOfOurOwnUserEnds) {
  QTemporaryDir dir;
  const QString stem = QStringLiteral("sg%1").arg(QCoreApplication::applicationPid());
  const struct {
    QString target;
    QStringList lookAlikes;
  } cases[] = {
      // A dot in the name is a dot, not any character.
      {stem + ".x", {stem + "Xx", stem + "-x", stem + "_x", stem + ".xy", "a" + stem + ".x"}},
      // Longer than the 15 bytes the system keeps: the executable's name decides.
      {stem + "-helper.exe", {stem + "-helper.exf", stem + "-helper.ex"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target.toStdString());
    Sleeper target(dir, c.target);
    std::vector<std::unique_ptr<Sleeper>> others;
    for (const QString& name : c.lookAlikes) others.push_back(std::make_unique<Sleeper>(dir, name));

    EXPECT_EQ(endProcessesNamed(c.target.toUtf8()), 1);
    ASSERT_TRUE(target.process.waitForFinished(10000));
    EXPECT_EQ(target.process.exitStatus(), QProcess::CrashExit);
    for (size_t k = 0; k < others.size(); ++k)
      EXPECT_TRUE(others[k]->untouched()) << c.lookAlikes[int(k)].toStdString();
  }
  EXPECT_EQ(endProcessesNamed(QByteArray()), 0);
}

}  // namespace
