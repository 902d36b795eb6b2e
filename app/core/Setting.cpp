#include "Setting.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QVariant>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
const char* const kGroup = "setting";
// The account server's address when the file names none.
const char* const kDefaultServerIP = "127.0.0.1:8443";
const char* const kDefaultSegmentPath = "./segment/out";
constexpr int kDefaultScale = 70;
constexpr int kDefaultLoginType = 2;
constexpr int kDefaultLocalRecognition = 1;
}  // namespace

Setting* Setting::instance() {
  static Setting setting;
  return &setting;
}

namespace {
// The program's folder; before the application object exists Qt cannot say,
// so the running binary's folder is taken (never the file system root).
QString programDir() {
  if (QCoreApplication::instance()) return QCoreApplication::applicationDirPath();
  return QFileInfo(QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath()).absolutePath();
}
}  // namespace

Setting::Setting()
    : m_localProcessUrl(QStringLiteral("http://127.0.0.1:12000/process")),
      m_iniPath(programDir() + QStringLiteral("/halvo.ini")) {
  ensureIniFile();
}

void Setting::ensureIniFile() const {
  const QByteArray path = QFile::encodeName(m_iniPath);
  // O_EXCL: an existing file (or a symlink planted in its place) is left
  // alone; a new one is created owner-only from the start.
  int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd >= 0) {
    ::close(fd);
    return;
  }
  // A file of this user that others can read (an older copy, say) is narrowed.
  struct stat st {};
  if (::lstat(path.constData(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 077))
    ::chmod(path.constData(), 0600);
}

template <class T>
T Setting::read(const char* key, const T& def, bool writeBack) {
  ensureIniFile();
  QSettings s(m_iniPath, QSettings::IniFormat);
  s.beginGroup(kGroup);
  // A stored value of the wrong kind reads as the type's conversion of it
  // (a non-numeric text as 0).
  const T v = s.value(key, def).template value<T>();
  s.endGroup();
  if (writeBack) {
    s.beginGroup(kGroup);
    s.setValue(key, v);
    s.endGroup();
  }
  return v;
}

void Setting::write(const char* key, const QVariant& value) {
  ensureIniFile();
  QSettings s(m_iniPath, QSettings::IniFormat);
  s.beginGroup(kGroup);
  s.setValue(key, value);
  s.endGroup();
}

QString Setting::getServerIP() { return read<QString>("serverIP", QString::fromLatin1(kDefaultServerIP), true); }
void Setting::setServerIP(const QString& ip) { write("serverIP", ip); }
int Setting::getScale() { return read<int>("scale", kDefaultScale, true); }
void Setting::setScale(int scale) { write("scale", scale); }
int Setting::getLoinType() { return read<int>("login_type", kDefaultLoginType, true); }
void Setting::setLoinType(int type) { write("login_type", type); }
QString Setting::getLoinUser() { return read<QString>("user", QString(), true); }
void Setting::setLoinUser(QString user) { write("user", user); }
QString Setting::getProParam() { return read<QString>("proParam", QString(), true); }
void Setting::setProParam(QString param) { write("proParam", param); }
QString Setting::getSegmentPath() {
  return read<QString>("segmentpath", QString::fromLatin1(kDefaultSegmentPath), false);
}
int Setting::getLocalRecogniton() { return read<int>("local_face_recognition", kDefaultLocalRecognition, true); }
void Setting::setLocalRecogniton(int on) { write("local_face_recognition", on); }
QString Setting::getAccountKey() { return read<QString>("accountKey", QString(), false); }
QString Setting::getAccountIV() { return read<QString>("accountIV", QString(), false); }

void Setting::setUserInfo(QJsonArray info) {
  auto item = [&info](qsizetype i) { return i < info.size() ? info.at(i) : QJsonValue(); };
  m_userInfo0 = item(0).toInt();
  m_userInfo1 = item(1).toString();
  m_userInfo2 = item(2).toString();
  m_userInfo3 = item(3).toString();
  m_userInfo4 = item(4).toString();
  m_userInfo6 = item(6).toString();
  m_userInfo8 = item(8).toInt();
}
