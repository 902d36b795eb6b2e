// Small helpers shared by the test suites: temporary folders and BGRA images.
#pragma once

#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zorv::test {

// A fresh folder under the system temp dir, removed with its contents at scope exit.
class TempDir {
 public:
  TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "zorvtest-XXXXXX").string();
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    path_ = mkdtemp(buf.data());
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir &) = delete;
  TempDir &operator=(const TempDir &) = delete;
  std::string file(const std::string &name) const { return (path_ / name).string(); }
  const std::filesystem::path &path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// A BGRA image with an explicit stride (padding bytes filled with pad).
struct Bgra {
  int w = 0, h = 0, stride = 0;
  std::vector<uint8_t> px;
  Bgra() = default;
  Bgra(int w_, int h_, int stride_ = 0, uint8_t pad = 0xCD)
      : w(w_), h(h_), stride(stride_ ? stride_ : w_ * 4), px(static_cast<size_t>(stride) * h_, pad) {}
  uint8_t *data() { return px.data(); }
  const uint8_t *data() const { return px.data(); }
  uint8_t *at(int x, int y) { return px.data() + static_cast<size_t>(y) * stride + x * 4; }
  const uint8_t *at(int x, int y) const { return px.data() + static_cast<size_t>(y) * stride + x * 4; }
  void set(int x, int y, uint8_t b, uint8_t g, uint8_t r, uint8_t a = 255) {
    uint8_t *p = at(x, y);
    p[0] = b;
    p[1] = g;
    p[2] = r;
    p[3] = a;
  }
  void fill(uint8_t b, uint8_t g, uint8_t r, uint8_t a = 255) {
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) set(x, y, b, g, r, a);
  }
};

// Ends the test program with a failure when the scope has not finished after
// the given seconds: a call that would block for ever (on a FIFO, say) fails
// the run instead of hanging it. Not a time limit on work that completes.
class HangGuard {
 public:
  explicit HangGuard(unsigned seconds) {
    std::signal(SIGALRM, [](int) {
      static const char said[] = "HangGuard: the call blocked and never returned\n";
      (void)!::write(2, said, sizeof said - 1);
      ::_exit(1);
    });
    ::alarm(seconds);
  }
  ~HangGuard() { ::alarm(0); }
  HangGuard(const HangGuard &) = delete;
  HangGuard &operator=(const HangGuard &) = delete;
};

// A FIFO with a writer that never writes, held open for the object's life: a
// reader that opens and reads it would wait for ever.
class SilentFifo {
 public:
  explicit SilentFifo(const std::string &path) : path_(path) {
    if (::mkfifo(path.c_str(), 0600) == 0) writer_ = ::open(path.c_str(), O_RDWR | O_NONBLOCK);
  }
  ~SilentFifo() {
    if (writer_ >= 0) ::close(writer_);
    ::unlink(path_.c_str());
  }
  SilentFifo(const SilentFifo &) = delete;
  SilentFifo &operator=(const SilentFifo &) = delete;
  bool ok() const { return writer_ >= 0; }

 private:
  std::string path_;
  int writer_ = -1;
};

inline std::vector<uint8_t> readFile(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}
inline void writeFile(const std::string &path, const std::vector<uint8_t> &bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace zorv::test
