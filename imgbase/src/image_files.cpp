// Image file load and save. Loading reads the whole file (a regular file
// only), checks its size against the pixel limit from the header and decodes
// it straight to BGRA: JPEG through libjpeg-turbo, PNG through libpng, PSD
// by our own decoder, the other formats through stb_image compiled into this
// library. Saving picks the
// format from the lower-cased extension, encodes into a temporary file beside
// the target and renames it into place only when every byte was written, so a
// failed save never leaves a half-written file under the target name.
#include "files.h"
#include "zorv/huge_pages.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zorv::imagefile {

bool pixelsAllowed(long long width, long long height) {
  if (width <= 0 || height <= 0) return false;
  if (width > ZORV_MAX_IMAGE_PIXELS / height) {
    std::printf("QJ_ImgBase_ImageLoad ERROR! The image is larger than %lld pixels!\n",
                static_cast<long long>(ZORV_MAX_IMAGE_PIXELS));
    return false;
  }
  return true;
}

unsigned char *allocatePixels(size_t bytes) { return static_cast<unsigned char *>(zorv::mallocHugePages(bytes)); }

void reportTruncated() { std::printf("QJ_ImgBase_ImageLoad ERROR! The file is shorter than its header announces!\n"); }

}  // namespace zorv::imagefile

namespace {

using FreeBlock = std::unique_ptr<unsigned char, decltype(&std::free)>;

// The contents of a regular file, or nothing: a FIFO, a device or a folder is
// refused before it is opened for reading (opening a FIFO would wait for a
// writer), and checked again on the open descriptor. Files the memory decoders
// cannot address (2 GB and more) are refused too.
FreeBlock readRegularFile(const char *path, size_t &size) {
  FreeBlock none(nullptr, &std::free);
  struct stat st {};
  if (::stat(path, &st) != 0 || !S_ISREG(st.st_mode)) return none;
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return none;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0 || st.st_size > 0x7fffffff) {
    ::close(fd);
    return none;
  }
  FreeBlock bytes(zorv::imagefile::allocatePixels(static_cast<size_t>(st.st_size)), &std::free);
  size = 0;
  while (bytes && size < static_cast<size_t>(st.st_size)) {
    const ssize_t got = ::read(fd, bytes.get() + size, static_cast<size_t>(st.st_size) - size);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;  // shortened meanwhile: decoded as far as it goes
    size += static_cast<size_t>(got);
  }
  ::close(fd);
  return size > 0 ? std::move(bytes) : std::move(none);
}

// Output formats, in the order the extension is compared.
enum class Format { Bmp, Jpg, Png, Jpeg, Tga, Unknown };

Format formatOf(const char *path) {
  const char *dot = std::strrchr(path, '.');
  if (dot == nullptr) return Format::Unknown;
  std::string ext(dot);
  for (char &c : ext)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  if (ext == ".bmp") return Format::Bmp;
  if (ext == ".jpg") return Format::Jpg;
  if (ext == ".png") return Format::Png;
  if (ext == ".jpeg") return Format::Jpeg;
  if (ext == ".tga") return Format::Tga;
  return Format::Unknown;
}

// Renames the temporary file into place when it was fully written, otherwise
// removes it; 0 or -1 with the failure printed.
int finishSave(FILE *f, const std::string &tmpName, const char *path, bool written) {
  if (!zorv::commitTemporary(f, tmpName, path, written)) {
    std::printf("QJ_ImgBase_ImageSave ERROR! Could not write %s\n", path);
    return -1;
  }
  return 0;
}

}  // namespace

unsigned char *QJImgBase_ImageLoadFromMemory(const unsigned char *bytes, size_t size, int *width, int *height,
                                             int *channels) {
  using namespace zorv::imagefile;
  if (bytes == nullptr || size == 0 || size > 0x7fffffffu) return nullptr;
  Decoded d;
  const bool ok = isJpeg(bytes, size)  ? decodeJpeg(bytes, size, d)
                  : isPng(bytes, size) ? decodePng(bytes, size, d)
                  : isPsd(bytes, size) ? decodePsd(bytes, size, d)
                                       : decodeOther(bytes, size, d);
  if (!ok) return nullptr;
  if (width) *width = d.width;
  if (height) *height = d.height;
  if (channels) *channels = d.channels;
  return d.px;
}

unsigned char *QJImgBase_ImageLoad(char *path, int *width, int *height, int *channels) {
  if (path == nullptr) return nullptr;
  size_t size = 0;
  const FreeBlock bytes = readRegularFile(path, size);
  if (!bytes) return nullptr;
  return QJImgBase_ImageLoadFromMemory(bytes.get(), size, width, height, channels);
}

int QJImgBase_ImageSave(const char *path, int width, int height, const void *pixels) {
  using namespace zorv::imagefile;
  if (path == nullptr) return ERR_INVALID_PARAM;
  const Format fmt = formatOf(path);
  if (fmt == Format::Unknown) {
    std::printf("QJ_ImgBase_ImageSave ERROR! The imgOutputPath is wrong!\n");
    return ERR_INVALID_PARAM;
  }
  if (!zorv::planeView(pixels, width, height).valid()) return ERR_INVALID_PARAM;

  const unsigned char *src = static_cast<const unsigned char *>(pixels);
  if (fmt != Format::Bmp && fmt != Format::Tga) {
    // JPEG and PNG are encoded straight from the caller's BGRA rows.
    std::string tmpName;
    FILE *f = zorv::openTemporary(path, tmpName);
    if (f == nullptr) return -1;
    const bool ok = fmt == Format::Png ? writePng(f, width, height, src)
                                       : writeJpeg(f, width, height, src, fmt == Format::Jpg ? 95 : 100);
    return finishSave(f, tmpName, path, ok);
  }

  const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
  // BMP is written as 24-bit RGB without alpha; TGA takes four channels.
  const int comp = fmt == Format::Bmp ? 3 : 4;
  // Converted before the temporary file is opened, so a failed allocation
  // leaves no file behind.
  std::vector<unsigned char> converted(count * static_cast<size_t>(comp));
  unsigned char *work = converted.data();
  for (size_t i = 0; i < count; ++i) {
    const unsigned char *s = src + i * 4;
    unsigned char *d = work + i * static_cast<size_t>(comp);
    d[0] = s[2];
    d[1] = s[1];
    d[2] = s[0];
    if (comp == 4) d[3] = s[3];
  }

  std::string tmpName;
  FILE *f = zorv::openTemporary(path, tmpName);
  if (f == nullptr) return -1;
  const bool ok = fmt == Format::Bmp ? writeBmp(f, width, height, work) : writeTga(f, width, height, work);
  return finishSave(f, tmpName, path, ok);
}

extern "C" {
ZORV_API unsigned char *f_QJ_ImgBase_ImageLoad(char *path, int *width, int *height, int *channels) {
  return QJImgBase_ImageLoad(path, width, height, channels);
}
ZORV_API int f_QJ_ImgBase_ImageSave(const char *path, int width, int height, const void *pixels) {
  return zorv::guarded([&] { return QJImgBase_ImageSave(path, width, height, pixels); });
}
}
