// Start-up steps: the message log's lines and file, and clearing the
// temporary work folder. (Ending the segmentation helper by name is tested in
// test_segment_process.cpp under names of its own.)
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include "StartUp.h"

#include <sys/time.h>
#include <ctime>

using namespace halvo::startup;

namespace {

QByteArray readAll(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeFile(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(bytes);
}

TEST(MessageLog, LineFormatPerType) {
  struct Case {
    QtMsgType type;
    const char* line;
  } cases[] = {
      {QtDebugMsg, "Debug: abc"}, {QtWarningMsg, "Warning: abc"}, {QtCriticalMsg, "Critical: abc"},
      {QtFatalMsg, "Fatal: abc"}, {QtInfoMsg, "Info: abc"},
  };
  for (const Case& c : cases) EXPECT_EQ(messageLogLine(c.type, QStringLiteral("abc")), QString::fromUtf8(c.line));
  // The text is put in whole: no field width, placeholders in it stay.
  EXPECT_EQ(messageLogLine(QtWarningMsg, QStringLiteral("%1 %2")), QStringLiteral("Warning: %1 %2"));
}

TEST(MessageLog, AppendsToApplicationLogKeepingEarlierLines) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString old = QDir::currentPath();
  QDir::setCurrent(dir.path());
  writeFile(dir.filePath("application.log"), "Info: earlier run\n");
  qInstallMessageHandler(customMessageHandler);
  qWarning("abc");
  qDebug() << "two words";
  qInstallMessageHandler(nullptr);
  QDir::setCurrent(old);
  EXPECT_EQ(readAll(dir.filePath("application.log")),
            QByteArray("Info: earlier run\nWarning: abc\nDebug: two words\n"));
}

TEST(TempWorkFolder, ClearsFilesAndFoldersButKeepsHiddenNames) {
  QTemporaryDir root;
  ASSERT_TRUE(root.isValid());
  const QString work = root.filePath("halvo");
  ASSERT_TRUE(QDir().mkpath(work + "/person/inner"));
  writeFile(work + "/api_src.jpg", "x");
  writeFile(work + "/1mask_temp.jpg", "x");
  writeFile(work + "/person/inner/a.jpg", "x");
  writeFile(work + "/.keep", "hidden");
  // A folder of the same name elsewhere, and a link to it inside the work
  // folder: the link goes, the folder it points to stays whole.
  ASSERT_TRUE(QDir().mkpath(root.filePath("person")));
  writeFile(root.filePath("person/precious.txt"), "keep");
  ASSERT_TRUE(QFile::link(root.filePath("person"), work + "/linked"));
  ASSERT_TRUE(QFile::link(root.path(), work + "/person/rootlink"));

  clearTempWorkFolder(work);

  QDir d(work);
  EXPECT_EQ(d.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot), QStringList{".keep"});
  EXPECT_EQ(readAll(root.filePath("person/precious.txt")), QByteArray("keep"));
}

TEST(TempWorkFolder, TemporariesOfKilledSavesGoOthersStay) {
  QTemporaryDir root;
  const QString work = root.filePath("halvo");
  ASSERT_TRUE(QDir().mkpath(work));
  // A save killed a while ago, one that may still be running, and a hidden
  // file of another kind.
  for (const char* name : {".halvo-Ab3xY9.tmp", ".halvo-fresh0.tmp", ".halvo-notes.txt"})
    writeFile(work + "/" + name, "x");
  for (const char* name : {".halvo-Ab3xY9.tmp", ".halvo-notes.txt"}) {
    const QByteArray path = QFile::encodeName(work + "/" + name);
    const timeval old[2] = {{::time(nullptr) - 3600, 0}, {::time(nullptr) - 3600, 0}};
    ASSERT_EQ(::utimes(path.constData(), old), 0);
  }
  clearTempWorkFolder(work);
  QStringList left = QDir(work).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
  left.sort();
  EXPECT_EQ(left, (QStringList{".halvo-fresh0.tmp", ".halvo-notes.txt"}));
}

TEST(TempWorkFolder, CreatedWhenMissing) {
  QTemporaryDir root;
  const QString work = root.filePath("a/b/halvo");
  clearTempWorkFolder(work);
  EXPECT_TRUE(QDir(work).exists());
}

TEST(LogFolder, CreatedUnderTheLaunchDirectory) {
  QTemporaryDir root;
  createLogFolder(root.path());
  EXPECT_TRUE(QDir(root.filePath("log")).exists());
  // A folder where "log" cannot be created is no failure of start-up.
  createLogFolder(QStringLiteral("/proc/no-such-place"));
}

}  // namespace
