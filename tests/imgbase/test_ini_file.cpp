/*
 * Loads small INI texts into the module, reads values, changes them and compares the rewritten
 * file byte for byte. The module keeps one loaded file as shared state, so a load must come before
 * gets and sets, and the fixture releases it after each test. A set rewrites the file on disk and
 * the module then answers from the new text; when the write fails, both stay as they were. Reads
 * return 1 or 0 for found or not, apart from the value itself.
 */
#include <gtest/gtest.h>

#include "test_util.h"
#include "files.h"

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <string>

namespace {

// Keeps the bytes as they are, carriage returns and NULs included, which the line-break test
// depends on.
std::string readText(const std::string &path) {
  const auto b = zorv::test::readFile(path);
  return std::string(b.begin(), b.end());
}
void writeText(const std::string &path, const std::string &text) {
  zorv::test::writeFile(path, std::vector<uint8_t>(text.begin(), text.end()));
}

std::string getString(const char *section, const char *key, int *found = nullptr, int size = 256) {
  // The preset text survives when the module writes nothing, which tells that case apart from an
  // empty result. size may be set below the buffer's 256 bytes but not above.
  char buf[256] = "untouched";
  const int r = f_QJ_INI_GetString(section, key, buf, size, "dflt");
  if (found) *found = r;
  return buf;
}

// A fresh folder holding one INI file, loaded into the module.
class Ini : public ::testing::Test {
 protected:
  void load(const std::string &text) {
    path = dir.file("a.ini");
    writeText(path, text);
    // An ASSERT in a helper leaves only the helper, so a test goes on after a failed load. A
    // second load within a test overwrites the same a.ini.
    ASSERT_EQ(f_QJ_INI_FileLoad(path.c_str()), 1);
  }
  std::string file() const { return readText(path); }
  size_t filesInDir() const {
    size_t n = 0;
    for (const auto &e : std::filesystem::directory_iterator(dir.path())) (void)e, ++n;
    return n;
  }
  // The loaded file is module-wide state and would otherwise leak into the next test. TearDown
  // runs before the members, and with them the folder, are destroyed.
  void TearDown() override { f_QJ_INI_FileFree(); }
  zorv::test::TempDir dir;
  std::string path;
};

// One key ahead of any header, then two sections whose names differ only in case, so the second
// counts as a repeat of the first.
const char kFive[] = "k1=1\n[s]\nk2 = 2 # two\n[S]\nk3 = 3\n";

TEST_F(Ini, LooksUpByFirstSectionOfAName) {
  load(kFive);
  int found = -1;
  // Keys match without regard to case, and a null section means the part ahead of the first
  // header.
  EXPECT_EQ(getString(nullptr, "K1", &found), "1");
  EXPECT_EQ(found, 1);
  // The search without a section stops at the first header.
  EXPECT_EQ(getString(nullptr, "k2", &found), "dflt");
  EXPECT_EQ(found, 0);
  // Comment and the blanks before it are not part of the value.
  EXPECT_EQ(getString("S", "k2", &found), "2");
  EXPECT_EQ(found, 1);
  // Only the first section named s is searched.
  EXPECT_EQ(getString("s", "k3", &found), "dflt");
  EXPECT_EQ(found, 0);
  EXPECT_EQ(f_QJ_INI_GetInt("s", "k2", -1), 2);
}

TEST_F(Ini, SetsRewriteTheFile) {
  struct Case {
    // A null section means the part before any header, and a null value deletes the key's whole
    // line, comment included. Changing k2 keeps the trailing "# two", while setting K1 turns
    // "k1=1" into "K1 = x y", with the caller's spelling and blanks around the sign.
    const char *section, *key, *value;
    const char *expected;
  } cases[] = {
      {"s", "k2", "3", "k1=1\n[s]\nk2 = 3 # two\n[S]\nk3 = 3\n"},
      {"S", "K2", nullptr, "k1=1\n[s]\n[S]\nk3 = 3\n"},
      {"s", "k9", "9", "k1=1\n[s]\nk2 = 2 # two\nk9 = 9\n[S]\nk3 = 3\n"},
      {"t", "k9", "9", "k1=1\n[s]\nk2 = 2 # two\n[S]\nk3 = 3\n\n[t]\nk9 = 9\n"},
      {nullptr, "k0", "0", "k1=1\nk0 = 0\n[s]\nk2 = 2 # two\n[S]\nk3 = 3\n"},
      {nullptr, "K1", "x y", "K1 = x y\n[s]\nk2 = 2 # two\n[S]\nk3 = 3\n"},
  };
  for (const Case &c : cases) {
    // Restores the starting text, so the cases do not build on each other.
    load(kFive);
    ASSERT_EQ(f_QJ_INI_SetString(c.section, c.key, c.value), 1) << c.expected;
    EXPECT_EQ(file(), c.expected);
    EXPECT_EQ(filesInDir(), 1u);  // no temporary file left behind
    // The module holds the new file.
    EXPECT_EQ(getString(c.section, c.key), c.value ? c.value : "dflt");
  }
}

TEST_F(Ini, InsertsAfterTheLastKeyOfTheSection) {
  load("[a]\n; note\nx = 1\n\ny = 2\n\n[b]\nz = 3");
  // The new key goes behind y = 2, the last key of [a], and the blank line that separates it from
  // [b] stays below it.
  ASSERT_EQ(f_QJ_INI_SetString("a", "w", "4"), 1);
  ASSERT_EQ(f_QJ_INI_SetString("b", "v", "5"), 1);  // after a last line without a break
  // An unknown section is added at the end, with a blank line before its header.
  ASSERT_EQ(f_QJ_INI_SetString("c", "u", "6"), 1);
  EXPECT_EQ(file(), "[a]\n; note\nx = 1\n\ny = 2\nw = 4\n\n[b]\nz = 3\nv = 5\n\n[c]\nu = 6\n");
  // A header without a key or a line break: the break is added and the key follows directly.
  load("[empty]");
  ASSERT_EQ(f_QJ_INI_SetString("EMPTY", "k", "1"), 1);
  EXPECT_EQ(file(), "[empty]\nk = 1\n");
}

TEST_F(Ini, SetsThatWriteNothing) {
  load(kFive);
  // Deleting what does not exist returns 0 and leaves the file alone, just like a null key or a
  // set with no file loaded.
  EXPECT_EQ(f_QJ_INI_SetString("s", "missing", nullptr), 0);
  EXPECT_EQ(f_QJ_INI_SetString("nosuch", "k", nullptr), 0);
  EXPECT_EQ(f_QJ_INI_SetString("s", nullptr, "1"), 0);
  EXPECT_EQ(file(), kFive);
  f_QJ_INI_FileFree();
  EXPECT_EQ(f_QJ_INI_SetString("s", "k2", "1"), 0);
  EXPECT_EQ(file(), kFive);
}

TEST_F(Ini, KeysWithoutSectionOnFilesThatHaveNone) {
  load("# top\n[s]\nk = 1\n");
  ASSERT_EQ(f_QJ_INI_SetString(nullptr, "g", "7"), 1);
  // Without any key ahead of the first header, the new one goes right before that header and below
  // the leading comment.
  EXPECT_EQ(file(), "# top\ng = 7\n[s]\nk = 1\n");
  load("");
  ASSERT_EQ(f_QJ_INI_SetString(nullptr, "g", "7"), 1);
  EXPECT_EQ(file(), "g = 7\n");
  EXPECT_EQ(f_QJ_INI_GetInt(nullptr, "g", 0), 7);
  load("");
  ASSERT_EQ(f_QJ_INI_SetString("s", "k", "v"), 1);
  // The blank line before a new section appears even when the file was empty.
  EXPECT_EQ(file(), "\n[s]\nk = v\n");
}

TEST_F(Ini, NamesValuesAndQuotes) {
  load(
      "[  My Sec  ]\nempty =\nq1 = \"a b\"\nq2 = 'c' ; c\nhalf = \"d\none = \"\n"
      "pad = \"e \"   # blank inside the quotes\nhash = \"x#y\"\n");
  int found = -1;
  // Nothing after the equals sign counts as not found, so the default is returned.
  EXPECT_EQ(getString("my sec", "empty", &found), "dflt");
  EXPECT_EQ(found, 0);
  EXPECT_EQ(getString("my sec", "q1"), "a b");
  EXPECT_EQ(getString("my sec", "q2"), "c");
  // An opening quote without its partner is part of the value.
  EXPECT_EQ(getString("my sec", "half"), "\"d");
  // A lone quote gives an empty value that does count as found, unlike the key with nothing behind
  // the sign.
  EXPECT_EQ(getString("my sec", "one", &found), "");
  EXPECT_EQ(found, 1);
  EXPECT_EQ(getString("my sec", "pad"), "e ");
  // Inside quotes a # starts no comment.
  EXPECT_EQ(getString("my sec", "hash"), "x#y");
}

TEST_F(Ini, Numbers) {
  load("[n]\nhex = 0x10\noct = 010\ndec = 12ab\nneg = -7\nreal = 2.5\nword = abc\n");
  EXPECT_EQ(f_QJ_INI_GetInt("n", "hex", 0), 16);
  // The base follows the prefix: 0x10 is 16, and 010 with its leading zero is octal 8. Reading
  // stops at the first character that does not fit, so 12ab gives 12.
  EXPECT_EQ(f_QJ_INI_GetInt("n", "oct", 0), 8);
  EXPECT_EQ(f_QJ_INI_GetInt("n", "dec", 0), 12);
  EXPECT_EQ(f_QJ_INI_GetInt("n", "neg", 0), -7);
  // The key exists but has no digits, so the result is 0; the default is for keys that are not
  // found.
  EXPECT_EQ(f_QJ_INI_GetInt("n", "word", 5), 0);
  EXPECT_EQ(f_QJ_INI_GetInt("n", "none", 5), 5);
  EXPECT_EQ(f_QJ_INI_GetDouble("n", "real", 0.0), 2.5);
  EXPECT_EQ(f_QJ_INI_GetDouble("n", "neg", 0.0), -7.0);
  EXPECT_EQ(f_QJ_INI_GetDouble("n", "none", 1.25), 1.25);

  struct Case {
    // Hex and octal show the 32-bit pattern of a negative number: -1 is 0xffffffff, and -8 is 2^32
    // - 8, octal 37777777770 behind its leading zero.
    int value, base;
    const char *text;
  } cases[] = {{255, 16, "0xff"}, {255, 8, "0377"}, {255, 10, "255"}, {-1, 16, "0xffffffff"}, {-8, 8, "037777777770"}};
  for (const Case &c : cases) {
    ASSERT_EQ(f_QJ_INI_SetInt("n", "w", c.value, c.base), 1);
    EXPECT_EQ(getString("n", "w"), c.text);
    // 0xffffffff is larger than the largest int and must still read back as -1.
    EXPECT_EQ(f_QJ_INI_GetInt("n", "w", 0), c.value) << c.text;
  }
}

TEST_F(Ini, LineBreaks) {
  // The length is given because the text contains a NUL, at which a plain C string would end. LF,
  // CR, CRLF, LFCR and NUL each end a line here.
  load(std::string("a=1\n\nb=2\rc=3\r\nd=4\n\re=5\r\rf=6\0g=7\n[x]", 35));
  const char *keys[] = {"a", "b", "c", "d", "e", "f", "g"};
  for (int i = 0; i < 7; ++i) EXPECT_EQ(f_QJ_INI_GetInt(nullptr, keys[i], 0), i + 1) << keys[i];
  ASSERT_EQ(f_QJ_INI_SetString(nullptr, "d", "40"), 1);
  // "d=4" becomes "d = 40", three bytes more, hence 38 instead of 35. The other breaks stay byte
  // for byte.
  EXPECT_EQ(file(), std::string("a=1\n\nb=2\rc=3\r\nd = 40\n\re=5\r\rf=6\0g=7\n[x]", 38));
}

TEST_F(Ini, OverlongContentIsNeitherKeyNorHeader) {
  const std::string longValue(1020, 'v');
  // "k = " plus 1020 characters makes 1024, as does the bracketed header, while "m = " plus 1019
  // makes 1023, the longest line still recognised.
  load("k = " + longValue + "\n[" + std::string(1022, 's') + "]\nm = " + longValue.substr(1) + "\n");
  // A recognised k would give 0 for its text without digits, so -1 shows that the line was
  // ignored.
  EXPECT_EQ(f_QJ_INI_GetInt(nullptr, "k", -1), -1);
  // 1023 characters still make a key line; the overlong header was not one.
  EXPECT_EQ(getString(nullptr, "m").size(), 255u);
}

TEST_F(Ini, BufferSizes) {
  load("[s]\nkey = abcdef\n");
  // Size 4 leaves room for three characters and the terminator.
  EXPECT_EQ(getString("s", "key", nullptr, 4), "abc");
  int found = -1;
  // With size 0 or below nothing is written, yet the return value still tells whether the key
  // exists.
  EXPECT_EQ(getString("s", "key", &found, 0), "untouched");
  EXPECT_EQ(found, 1);
  EXPECT_EQ(getString("s", "nope", &found, -3), "untouched");
  EXPECT_EQ(found, 0);
  // The default is cut to the buffer in the same way.
  EXPECT_EQ(getString("s", "nope", nullptr, 3), "df");
  EXPECT_EQ(f_QJ_INI_GetString("s", "key", nullptr, 10, nullptr), 1);
  char buf[8] = "x";
  EXPECT_EQ(f_QJ_INI_GetString("s", "nope", buf, 8, nullptr), 0);
  EXPECT_STREQ(buf, "");
  // A NULL key gives the empty string, not the default.
  EXPECT_EQ(getString("s", nullptr, &found), "");
}

TEST_F(Ini, LoadFailuresReleaseThePreviousFile) {
  load(kFive);
  const std::string longPath(256, 'p');
  EXPECT_EQ(f_QJ_INI_FileLoad(longPath.c_str()), 0);
  // With no file loaded the string getter gives an empty string instead of the default, while the
  // integer getter still returns its default.
  EXPECT_EQ(getString(nullptr, "k1"), "");
  load(kFive);
  EXPECT_EQ(f_QJ_INI_FileLoad(dir.file("missing.ini").c_str()), 0);
  EXPECT_EQ(f_QJ_INI_GetInt(nullptr, "k1", -1), -1);
  EXPECT_EQ(f_QJ_INI_FileLoad(dir.path().c_str()), 0);  // a folder is not a file
  EXPECT_EQ(f_QJ_INI_FileLoad(nullptr), 0);
}

TEST_F(Ini, FailedWriteLeavesFileAndModuleAsTheyWere) {
  load(kFive);
  // Writes beyond 8 bytes fail: the rewrite cannot complete.
  struct rlimit old {};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
  auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = old;
  // Only the soft limit goes down, so this same process can raise it again afterwards.
  small.rlim_cur = 8;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  const int r = f_QJ_INI_SetString("s", "k2", "22");
  // Limit and handler are put back before any check, so that output of the test program itself is
  // not cut off.
  setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, oldHandler);
  EXPECT_EQ(r, 0);
  EXPECT_EQ(file(), kFive);
  EXPECT_EQ(filesInDir(), 1u);
  EXPECT_EQ(getString("s", "k2"), "2");

  // The folder is gone: nothing can be written.
  std::filesystem::remove_all(dir.path());
  EXPECT_EQ(f_QJ_INI_SetString("s", "k2", "22"), 0);
  // The value still comes back although the folder is gone, so reads are answered from memory.
  EXPECT_EQ(getString("s", "k2"), "2");
}

TEST_F(Ini, RewriteThroughALinkKeepsTheLink) {
  load(kFive);
  const std::string link = dir.file("link.ini");
  ASSERT_EQ(symlink(path.c_str(), link.c_str()), 0);
  ASSERT_EQ(f_QJ_INI_FileLoad(link.c_str()), 1);
  ASSERT_EQ(f_QJ_INI_SetString("s", "k2", "5"), 1);
  // Putting the new file in place under the link's own name would turn the link into a plain file.
  // The target behind it must be rewritten instead.
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  EXPECT_EQ(file(), "k1=1\n[s]\nk2 = 5 # two\n[S]\nk3 = 3\n");
}

TEST_F(Ini, RewriteKeepsPermissions) {
  load(kFive);
  // 0640 differs from the 0644 of a usual new file and the 0600 of a mkstemp one, so it survives
  // only if the rewrite carries the mode over.
  ASSERT_EQ(chmod(path.c_str(), 0640), 0);
  ASSERT_EQ(f_QJ_INI_SetString("s", "k2", "5"), 1);
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
}

}  // namespace
