// Settings over halvo.ini in the program folder (this test program's own).
#include "Setting.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QSettings>
#include <gtest/gtest.h>

#include <functional>

#include <sys/stat.h>

namespace {

QString iniPath() { return QCoreApplication::applicationDirPath() + "/halvo.ini"; }

// Masks off the file type and keeps the permission bits. When stat fails the result is mode_t(-1),
// which no masked mode can equal, so a missing file fails a comparison with 0600.
mode_t fileMode() {
  struct stat st {};
  return ::stat(QFile::encodeName(iniPath()).constData(), &st) == 0 ? (st.st_mode & 07777) : mode_t(-1);
}

// The marker text keeps an absent file apart from an empty one; both would otherwise read as no
// bytes, and the first test expects an empty file to exist.
QByteArray iniBytes() {
  QFile f(iniPath());
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

void writeIni(const QByteArray& text) {
  QFile f(iniPath());
  ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
  f.write(text);
}

// Reads through a QSettings of its own, past the getters under test. An absent key gives an
// invalid QVariant, which differs from a stored empty string.
QVariant stored(const char* key) {
  QSettings s(iniPath(), QSettings::IniFormat);
  return s.value(QStringLiteral("setting/") + key);
}

// Before any test builds the settings object: no file, and a umask that
// would leave a new file readable by everyone.
class FreshProgramFolder : public ::testing::Environment {
 public:
  void SetUp() override {
    QFile::remove(iniPath());
    // umask returns the mask it replaces, which TearDown puts back. With a mask of 0, an
    // owner-only mode has to come from the program itself.
    m_umask = ::umask(0);
  }
  void TearDown() override { ::umask(m_umask); }

 private:
  mode_t m_umask = 022;
};
// The initializer registers the environment before main runs the tests. gtest takes ownership of
// the object and deletes it, so nothing here may do so.
const auto* const kEnv = ::testing::AddGlobalTestEnvironment(new FreshProgramFolder);

// Runs first: building the object creates the empty file, owner-only.
TEST(Setting, BuildingCreatesAnEmptyOwnerOnlyFile) {
  // The instance is shared by the whole process, so this test must stay above the others in the
  // file: any earlier instance() call would build the object first.
  Setting* s = Setting::instance();
  EXPECT_EQ(s->m_iniPath, iniPath());
  EXPECT_EQ(iniBytes(), QByteArray());
  EXPECT_EQ(fileMode(), mode_t(0600));
  EXPECT_EQ(s->m_localProcessUrl, "http://127.0.0.1:12000/process");
}

class SettingFile : public ::testing::Test {
 protected:
  // Only the file goes; the Setting object lives on. Getters must therefore fall back to their
  // defaults here, whatever earlier tests stored.
  void SetUp() override { QFile::remove(iniPath()); }
};

TEST_F(SettingFile, ARemovedFileIsCreatedAgainOwnerOnlyAndStaysSoAfterWrites) {
  Setting::instance()->setScale(40);
  EXPECT_EQ(fileMode(), mode_t(0600));
  Setting::instance()->setLoinUser("13800000000");
  EXPECT_EQ(fileMode(), mode_t(0600));
  EXPECT_EQ(stored("scale").toInt(), 40);
  ::chmod(QFile::encodeName(iniPath()).constData(), 0644);
  // A read alone is enough to narrow the mode: 0644 was set just above, and no setter runs before
  // the next check.
  EXPECT_EQ(Setting::instance()->getScale(), 40);
  EXPECT_EQ(fileMode(), mode_t(0600)) << "a file others can read is narrowed";
}

struct Getter {
  const char* key;
  std::function<QVariant()> get;
  QVariant def;
};

TEST_F(SettingFile, GettersWriteTheirDefaultsBack) {
  Setting* s = Setting::instance();
  const Getter getters[] = {
      {"scale", [s] { return QVariant(s->getScale()); }, 70},
      {"login_type", [s] { return QVariant(s->getLoinType()); }, 2},
      {"user", [s] { return QVariant(s->getLoinUser()); }, QString()},
      {"proParam", [s] { return QVariant(s->getProParam()); }, QString()},
      {"local_face_recognition", [s] { return QVariant(s->getLocalRecogniton()); }, 1},
  };
  for (const Getter& g : getters) {
    EXPECT_EQ(g.get(), g.def) << g.key;
    // Needed beside the text comparison: for "user" and "proParam" the default is empty, and an
    // absent key would also read as empty text.
    EXPECT_TRUE(stored(g.key).isValid()) << g.key << " was not written back";
    EXPECT_EQ(stored(g.key).toString(), g.def.toString()) << g.key;
  }
  EXPECT_FALSE(s->getServerIP().isEmpty());
  EXPECT_EQ(stored("serverIP").toString(), s->getServerIP());
}

TEST_F(SettingFile, ReadOnlyKeysLeaveTheFileUntouched) {
  Setting* s = Setting::instance();
  writeIni("[setting]\nscale=55\n");
  const QByteArray before = iniBytes();
  EXPECT_EQ(s->getSegmentPath(), "./segment/out");
  EXPECT_EQ(s->getAccountKey(), QString());
  EXPECT_EQ(s->getAccountIV(), QString());
  EXPECT_EQ(iniBytes(), before);

  writeIni("[setting]\nsegmentpath=/data/seg\naccountKey=00112233\naccountIV=aabb\n");
  // The same object returned the default for this key a few lines above, so the getter has to look
  // at the file again.
  EXPECT_EQ(s->getSegmentPath(), "/data/seg");
  EXPECT_EQ(s->getAccountKey(), "00112233");
  EXPECT_EQ(s->getAccountIV(), "aabb");
}

struct RoundTrip {
  const char* key;
  std::function<void()> set;
  std::function<QVariant()> get;
  QVariant expected;
};

TEST_F(SettingFile, EverySetterRoundTripsThroughTheFile) {
  Setting* s = Setting::instance();
  // clang-format off
  const RoundTrip cases[] = {
      {"serverIP", [s] { s->setServerIP("10.0.0.5:9000"); }, [s] { return QVariant(s->getServerIP()); },
       "10.0.0.5:9000"},
      {"scale", [s] { s->setScale(35); }, [s] { return QVariant(s->getScale()); }, 35},
      {"login_type", [s] { s->setLoinType(0); }, [s] { return QVariant(s->getLoinType()); }, 0},
      {"user", [s] { s->setLoinUser(QStringLiteral("用户,1")); }, [s] { return QVariant(s->getLoinUser()); },
       QStringLiteral("用户,1")},
      {"proParam", [s] { s->setProParam("W10="); }, [s] { return QVariant(s->getProParam()); }, "W10="},
      {"local_face_recognition", [s] { s->setLocalRecogniton(0); },
       [s] { return QVariant(s->getLocalRecogniton()); }, 0},
  };
  // clang-format on
  for (const RoundTrip& c : cases) {
    c.set();
    EXPECT_EQ(c.get(), c.expected) << c.key;
    // Checks the file apart from the getter. The user name holds a comma, which QSettings would
    // read back as a list if it were written unquoted. The numbers differ from the defaults, such
    // as 35 against 70.
    EXPECT_EQ(stored(c.key).toString(), c.expected.toString()) << c.key;
  }
}

TEST_F(SettingFile, NonNumericLoginTypeReadsZeroAndWritesZeroBack) {
  writeIni("[setting]\nlogin_type=admin\n");
  // The key exists, so the default of 2 does not apply: "admin" converts to 0, and that 0 replaces
  // the text in the file.
  EXPECT_EQ(Setting::instance()->getLoinType(), 0);
  EXPECT_EQ(stored("login_type").toString(), "0");
}

TEST(SettingUserInfo, ShortOrMistypedArraysReadAsZeroOrEmpty) {
  Setting* s = Setting::instance();
  s->setUserInfo(QJsonArray{7, "a", "b", "c", "d", "e", "f", "g", 9});
  EXPECT_EQ(s->m_userInfo0, 7);
  EXPECT_EQ(s->m_userInfo1, "a");
  EXPECT_EQ(s->m_userInfo4, "d");
  EXPECT_EQ(s->m_userInfo6, "f");
  EXPECT_EQ(s->m_userInfo8, 9);

  // Entry 0 is text where a number is wanted, entry 1 the reverse, and the rest are absent. The
  // object still holds the first array's values, so the checks also show that they are cleared.
  s->setUserInfo(QJsonArray{"x", 3});
  EXPECT_EQ(s->m_userInfo0, 0);
  EXPECT_EQ(s->m_userInfo1, QString());
  EXPECT_EQ(s->m_userInfo2, QString());
  EXPECT_EQ(s->m_userInfo6, QString());
  EXPECT_EQ(s->m_userInfo8, 0);
}

}  // namespace
