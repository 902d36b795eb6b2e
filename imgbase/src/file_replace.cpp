// Replacing a file through a temporary file beside it: the new contents are
// written in full to a fresh file in the same folder and renamed over the
// target only when every byte made it, so a failed write never leaves a
// truncated file under the target name.
#include "files.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zorv {

FILE *openTemporary(const char *path, std::string &tmpName) {
  static std::atomic<unsigned> counter{0};
  // A file that already exists keeps its permission bits; a new one gets
  // 0666 less the umask, like a file made by fopen.
  struct stat st {};
  const bool exists = ::stat(path, &st) == 0;
  for (int attempt = 0; attempt < 16; ++attempt) {
    tmpName = std::string(path) + ".~" + std::to_string(getpid()) + "-" +
              std::to_string(counter.fetch_add(1)) + ".tmp";
    int fd = ::open(tmpName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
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
