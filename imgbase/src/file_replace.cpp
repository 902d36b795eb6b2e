// Replacing a file through a temporary file beside it: the new contents are
// written in full to a fresh file in the same folder and renamed over the
// target only when every byte made it, so a failed write never leaves a
// truncated file under the target name.
//
// The temporary file is ".halvo-XXXXXX.tmp" (six random letters and digits)
// whatever the target is called, so any name the file system accepts can be
// saved. While it is written its writer holds an exclusive lock on it. A save
// that was killed leaves its temporary behind; the next save into the same
// folder (and the program at start, for its own folder) removes such files:
// only names of exactly this pattern, regular files of this user, unlocked
// and untouched for a minute, never anything else.
#include "files.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zorv {
namespace {

constexpr char kPrefix[] = ".halvo-";
constexpr char kSuffix[] = ".tmp";
constexpr size_t kRandomChars = 6;
constexpr size_t kPrefixLength = sizeof kPrefix - 1, kSuffixLength = sizeof kSuffix - 1;
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
// A writer touches its temporary all the time; one untouched this long and
// not locked belongs to a save that ended without cleaning up.
constexpr time_t kStaleSeconds = 60;

bool isAlnum(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

bool isTemporaryName(const char *name) {
  if (std::strlen(name) != kPrefixLength + kRandomChars + kSuffixLength) return false;
  if (std::strncmp(name, kPrefix, kPrefixLength) != 0) return false;
  if (std::strcmp(name + kPrefixLength + kRandomChars, kSuffix) != 0) return false;
  for (size_t i = 0; i < kRandomChars; ++i)
    if (!isAlnum(name[kPrefixLength + i])) return false;
  return true;
}

// The folder part of path ("." for a bare name).
std::string folderOf(const char *path) {
  const char *slash = std::strrchr(path, '/');
  if (slash == nullptr) return ".";
  if (slash == path) return "/";
  return std::string(path, slash);
}

std::string randomPart() {
  unsigned char bytes[kRandomChars];
  if (getrandom(bytes, sizeof bytes, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof bytes)) {
    // No entropy yet (early boot): the process, a counter and the clock still
    // differ between attempts; a taken name is only retried.
    static std::atomic<unsigned> counter{0};
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    unsigned long long v = static_cast<unsigned long long>(getpid()) * 0x9E3779B97F4A7C15ull ^
                           static_cast<unsigned long long>(ts.tv_nsec) ^ (uint64_t{counter.fetch_add(1)} << 40);
    for (unsigned char &b : bytes) {
      v = v * 6364136223846793005ull + 1442695040888963407ull;
      b = static_cast<unsigned char>(v >> 56);
    }
  }
  std::string s(kRandomChars, 'x');
  for (size_t i = 0; i < kRandomChars; ++i) s[i] = kAlphabet[bytes[i] % (sizeof kAlphabet - 1)];
  return s;
}

}  // namespace

int removeStaleTemporaries(const char *folder) {
  DIR *dir = ::opendir(folder);
  if (dir == nullptr) return 0;
  const int dirFd = ::dirfd(dir);
  const time_t now = std::time(nullptr);
  int removed = 0;
  while (const dirent *entry = ::readdir(dir)) {
    const char *name = entry->d_name;
    if (!isTemporaryName(name)) continue;
    struct stat st {};
    if (::fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid() ||
        now - st.st_mtime < kStaleSeconds)
      continue;
    const int fd = ::openat(dirFd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat opened {};
    // Still the same file, and no save holds it.
    if (::fstat(fd, &opened) == 0 && opened.st_ino == st.st_ino && opened.st_dev == st.st_dev &&
        ::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::unlinkat(dirFd, name, 0) == 0)
      ++removed;
    ::close(fd);
  }
  ::closedir(dir);
  return removed;
}

FILE *openTemporary(const char *path, std::string &tmpName) {
  const std::string folder = folderOf(path);
  removeStaleTemporaries(folder.c_str());
  // A file that already exists keeps its permission bits; a new one gets
  // 0666 less the umask, like a file made by fopen.
  struct stat st {};
  const bool exists = ::stat(path, &st) == 0;
  for (int attempt = 0; attempt < 16; ++attempt) {
    tmpName = folder + "/" + kPrefix + randomPart() + kSuffix;
    const int fd = ::open(tmpName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
      (void)::flock(fd, LOCK_EX | LOCK_NB);  // released when the file is closed
      if (exists) (void)::fchmod(fd, st.st_mode & 07777);
      FILE *f = ::fdopen(fd, "wb");
      if (f == nullptr) {
        ::close(fd);
        ::unlink(tmpName.c_str());
      }
      return f;
    }
    if (errno != EEXIST) return nullptr;
  }
  return nullptr;
}

bool commitTemporary(FILE *f, const std::string &tmpName, const char *path, bool written) {
  const bool closed = std::fclose(f) == 0;
  if (written && closed && std::rename(tmpName.c_str(), path) == 0) return true;
  ::unlink(tmpName.c_str());
  return false;
}

bool replaceFile(const char *path, const char *bytes, size_t size) {
  // Through a symbolic link the file it names is replaced; the link stays.
  char *real = ::realpath(path, nullptr);
  const std::string target = real != nullptr ? real : path;
  std::free(real);
  std::string tmpName;
  FILE *f = openTemporary(target.c_str(), tmpName);
  if (f == nullptr) return false;
  const bool written = size == 0 || std::fwrite(bytes, 1, size, f) == size;
  return commitTemporary(f, tmpName, target.c_str(), written);
}

}  // namespace zorv

extern "C" {
ZORV_API int f_QJ_ImgBase_RemoveStaleTemporaries(const char *folder) {
  if (folder == nullptr) return ERR_INVALID_PARAM;
  return zorv::removeStaleTemporaries(folder);
}
}
