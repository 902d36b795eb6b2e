/*
 * Collects independent helpers: hashing and encryption, folders and temporary files, raw photo
 * conversion, text and JSON conversion, and pictures passed between Qt and OpenCV. Most keep no
 * state; tempDir remembers its substitute folder under a lock. copyToTempPath builds on tempDir
 * and openRegularFile, and rc2ToJpeg_ develops a raw file with LibRaw and hands the bitmap to
 * write_jpeg. Failures are reported through return values, such as false, 0 or an empty object,
 * and not by exceptions of these helpers' own.
 */
#include "Utils.h"

#include <QCryptographicHash>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QMessageAuthenticationCode>
#include <QStandardPaths>
#include <QUuid>

#include <libraw/libraw.h>
#include <openssl/evp.h>
#include <spdlog/spdlog.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>

#include <jpeglib.h>
#include <malloc.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

QByteArray Utils::generateHmac(const QByteArray& data, const QByteArray& key) {
  // The result is the 32 raw bytes of HMAC-SHA256, not hexadecimal text.
  return QMessageAuthenticationCode::hash(data, key, QCryptographicHash::Sha256);
}

QByteArray Utils::aesEncrypt(const QByteArray& data, const QByteArray& key, const QByteArray& iv) {
  constexpr int kKeyBytes = 32, kIvBytes = 16, kBlock = 16;
  // OpenSSL takes bare pointers and reads exactly 32 and 16 bytes, so a shorter key or IV would be
  // read past its end.
  if (key.size() != kKeyBytes || iv.size() != kIvBytes) {
    qWarning("aesEncrypt: key of %lld bytes and IV of %lld bytes refused (32 and 16 needed)",
             static_cast<long long>(key.size()), static_cast<long long>(iv.size()));
    return {};
  }
  std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
  // Every failure returns an empty array. Success never does, because the padding turns even empty
  // data into one block of 16 bytes.
  if (!ctx) return {};
  // CBC padding adds 1 to 16 bytes, so one extra block is always enough: 20 bytes of data become
  // 32, and 32 become 48.
  QByteArray out(data.size() + kBlock, Qt::Uninitialized);
  auto* dst = reinterpret_cast<unsigned char*>(out.data());
  int n = 0, tail = 0;
  // The steps run strictly in this order and stop at the first failure. The final step writes
  // behind the n bytes already produced: for 20 bytes of data n is 16 and tail is 16.
  if (EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_cbc(), nullptr, reinterpret_cast<const unsigned char*>(key.constData()),
                         reinterpret_cast<const unsigned char*>(iv.constData())) != 1 ||
      EVP_EncryptUpdate(ctx.get(), dst, &n, reinterpret_cast<const unsigned char*>(data.constData()),
                        int(data.size())) != 1 ||
      EVP_EncryptFinal_ex(ctx.get(), dst + n, &tail) != 1)
    return {};
  out.resize(n + tail);
  return out;
}

namespace {
// True when path is a real folder (not a link) owned by this user; a looser
// mode is narrowed to 0700.
bool isPrivateDir(const QByteArray& path) {
  struct stat st {};
  // lstat looks at the entry itself, so a link is refused even when it leads to a folder of this
  // user.
  if (::lstat(path.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) return false;
  // For example, 0755 is narrowed to 0700; if that fails, the folder is refused.
  if ((st.st_mode & 0777) != 0700 && ::chmod(path.constData(), 0700) != 0) return false;
  return true;
}
}  // namespace

// Caps the number of glibc heap arenas, which keeps less memory tied up in a process with many
// threads at the price of more waiting between them. Arenas that already exist are not removed, so
// the call belongs early in the program.
void Utils::limitAllocatorArenas() { mallopt(M_ARENA_MAX, 2); }

// Asks glibc to give unused heap pages back to the system, keeping no extra reserve at the top of
// the heap.
void Utils::returnFreeMemory() { malloc_trim(0); }

QString Utils::picturesDir() {
  const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
  // The reported folder need not exist, so the home folder stands in when it is missing or no
  // folder.
  return !pictures.isEmpty() && QFileInfo(pictures).isDir() ? pictures : QDir::homePath();
}

QString Utils::dialogFolderFor(const QString& openedFile) {
  const QFileInfo file(openedFile);
  if (openedFile.isEmpty() || !file.absoluteDir().exists()) return picturesDir();
  // The comparison below uses canonical paths, so the temporary folder is recognised even when it
  // was reached through a link.
  const QString folder = file.absolutePath();
  // A photo met only through the private temporary folder has no folder of
  // the user's to start in.
  return QFileInfo(folder).canonicalFilePath() == QFileInfo(tempDir()).canonicalFilePath() ? picturesDir() : folder;
}

QString Utils::tempDir() {
  static std::mutex mutex;
  static QString fallback;  // the private folder used when "<temp>/halvo" is refused
  // Guards fallback and keeps two threads from each creating a substitute folder.
  std::lock_guard<std::mutex> lock(mutex);

  const QString base = QDir::tempPath() + QStringLiteral("/halvo");
  const QByteArray baseBytes = QFile::encodeName(base);
  ::mkdir(baseBytes.constData(), 0700);  // an existing entry is checked below
  if (isPrivateDir(baseBytes)) return base;

  // The substitute is reused only while it belongs to the present temporary path and still passes
  // the check. On the first call fallback is empty and fails the prefix test.
  if (fallback.startsWith(base + QLatin1Char('-')) && isPrivateDir(QFile::encodeName(fallback))) return fallback;
  QByteArray pattern = baseBytes + "-XXXXXX";
  // mkdtemp replaces the six X in the buffer itself and creates the folder with mode 0700, so
  // pattern then holds the real name.
  if (!::mkdtemp(pattern.data())) {
    qWarning().noquote() << "No private temporary folder could be created under" << QDir::tempPath();
    return base;
  }
  fallback = QFile::decodeName(pattern);
  qWarning().noquote() << "Temporary folder" << base << "is a link or not owned by this user; using" << fallback;
  return fallback;
}

bool Utils::openRegularFile(const QString& path, QFile& file) {
  const QByteArray name = QFile::encodeName(path);
  struct stat st {};
  // Tested before opening, since merely opening a pipe or device can block or have side effects.
  // stat follows links, so a link to a regular file is accepted.
  if (::stat(name.constData(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  // Checked again on the descriptor: the name may have changed meanwhile.
  const int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return false;
  // After a successful open the QFile owns the descriptor and closes it.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
      !file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
    ::close(fd);
    return false;
  }
  return true;
}

QString Utils::copyToTempPath(const QString& file) {
  const QString target = tempDir() + QLatin1Char('/') + QUuid::createUuid().toString() + QStringLiteral(".jpg");
  QFile source;
  QFile copy(target);
  // The target path is returned even when nothing was copied, so callers learn of a failure only
  // from the missing file. The source is opened first, so an unreadable one leaves no empty
  // target; NewOnly refuses a name that already exists.
  if (!openRegularFile(file, source) || !copy.open(QIODevice::WriteOnly | QIODevice::NewOnly)) return target;
  bool ok = true;
  while (ok && !source.atEnd()) {
    // Copies in pieces of 1 MiB (1048576 bytes), so a large photo is never held in memory whole.
    // An empty piece before the end means a read error.
    const QByteArray chunk = source.read(1 << 20);
    ok = !chunk.isEmpty() && copy.write(chunk) == chunk.size();
  }
  copy.close();
  // Tested after close(), because buffered data is written out there and may fail only then. An
  // incomplete copy is removed.
  if (!ok || copy.error() != QFileDevice::NoError) copy.remove();
  return target;
}

bool Utils::rc2ToJpeg_(const QString& rawFile, const QString& jpegFile) {
  const std::string raw = getGBKStr(rawFile);
  const std::string jpeg = getGBKStr(jpegFile);
  auto proc = std::make_unique<LibRaw>();  // large object: kept off the stack
  // Each LibRaw stage needs the result of the one before it, and the first failure skips the rest.
  if (proc->open_file(raw.c_str()) != LIBRAW_SUCCESS || proc->unpack() != LIBRAW_SUCCESS ||
      proc->dcraw_process() != LIBRAW_SUCCESS)
    return false;
  int err = LIBRAW_SUCCESS;
  // The bitmap is a separate allocation of LibRaw's, so each path below that holds one releases it
  // with dcraw_clear_mem.
  libraw_processed_image_t* image = proc->dcraw_make_mem_image(&err);
  if (!image || err != LIBRAW_SUCCESS) {
    if (image) LibRaw::dcraw_clear_mem(image);
    return false;
  }
  const int written = write_jpeg(image, jpeg.c_str(), 90);
  LibRaw::dcraw_clear_mem(image);
  return written == 1;
}

// The result is UTF-8, which is how rc2ToJpeg_ passes its file names on.
std::string Utils::getGBKStr(QString text) { return text.toUtf8().toStdString(); }

bool Utils::isDirectoryValid(const QString& path) { return QFileInfo(path).exists(); }

bool Utils::createLogFile(const std::string&, const std::string&, int) {
  // Sets every registered logger and the default level off, under the
  // registry's own lock.
  spdlog::set_level(spdlog::level::off);
  return true;
}

QString Utils::encodeBase64(const QString& text) { return QString::fromLatin1(text.toUtf8().toBase64()); }

// Characters outside the Base64 alphabet are skipped, so damaged text gives damaged output and no
// error.
QString Utils::decodeBase64(const QString& text) { return QString::fromUtf8(QByteArray::fromBase64(text.toUtf8())); }

namespace {
// Text that does not parse gives a null document, whose array() and object() are empty. The two
// readers below therefore return an empty result for bad JSON as well as for the wrong top-level
// kind.
QJsonDocument parseJson(const QString& text) { return QJsonDocument::fromJson(text.toUtf8()); }
}  // namespace

QJsonArray Utils::readJsonArrayFromStr(const QString& text) { return parseJson(text).array(); }
QJsonObject Utils::readJsonFromStr(const QString& text) { return parseJson(text).object(); }

QString Utils::readStrFromJsonArray(QJsonArray array) {
  return QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Indented));
}

QImage Utils::cvMat2QImage(const cv::Mat& mat) {
  const int w = mat.cols, h = mat.rows;
  const auto step = qsizetype(mat.step);
  switch (mat.type()) {
    case CV_8UC4:
      // The QImage made here only borrows the matrix's pixels; copy() gives the result its own, so
      // it may outlive mat.
      return QImage(mat.data, w, h, step, QImage::Format_ARGB32).copy();
    case CV_8UC3:
      // OpenCV stores blue first, while this format expects red first: a blue pixel 255,0,0 would
      // show as red without the swap.
      return QImage(mat.data, w, h, step, QImage::Format_RGB888).rgbSwapped();
    case CV_8UC1: {
      QImage img(w, h, QImage::Format_Indexed8);
      QList<QRgb> grey(256);
      for (int i = 0; i < 256; ++i) grey[i] = qRgb(i, i, i);
      img.setColorTable(grey);
      // Copied row by row because the strides can differ: QImage pads rows to a multiple of 4
      // bytes, so a width of 5 takes 8 bytes per row.
      for (int y = 0; y < h; ++y) std::memcpy(img.scanLine(y), mat.ptr(y), size_t(w));
      return img;
    }
    default:
      return QImage();
  }
}

// Wraps the image's pixels in a matrix without copying them. The matrix owns nothing, so the
// caller must keep its own QImage alive and unchanged while using the result, and writing through
// the matrix alters that image.
cv::Mat Utils::QImage2cvMat(QImage image) {
  // constBits() keeps the pixels shared with the caller's image.
  void* bits = const_cast<uchar*>(image.constBits());
  const auto step = size_t(image.bytesPerLine());
  switch (image.format()) {
    case QImage::Format_RGB32:
    case QImage::Format_ARGB32:
    case QImage::Format_ARGB32_Premultiplied:
      return cv::Mat(image.height(), image.width(), CV_8UC4, bits, step);
    case QImage::Format_Indexed8:
      return cv::Mat(image.height(), image.width(), CV_8UC1, bits, step);
    // Other formats, RGB888 among them, give an empty matrix, so they have to be converted
    // beforehand.
    default:
      return cv::Mat();
  }
}

namespace {
// libjpeg's default error handler ends the process; this one returns to the
// writer instead.
struct JpegError {
  // Must stay the first member: onJpegError receives a pointer to mgr and casts it back to the
  // whole JpegError.
  jpeg_error_mgr mgr;
  std::jmp_buf jump;
};

[[noreturn]] void onJpegError(j_common_ptr info) {
  char text[JMSG_LENGTH_MAX];
  (*info->err->format_message)(info, text);
  std::fprintf(stderr, "JPEG write failed: %s\n", text);
  // libjpeg does not expect its error handler to return, so control jumps to the setjmp in
  // write_jpeg, which cleans up.
  std::longjmp(reinterpret_cast<JpegError*>(info->err)->jump, 1);
}

constexpr size_t kMaxJpegPath = 1023;
}  // namespace

int write_jpeg(libraw_processed_image_t* image, const char* file, int quality) {
  if (!image || !file) return 0;
  if (image->colors != 1 && image->colors != 3) {
    std::printf("Only BW and 3-color images supported for JPEG output\n");
    return 0;
  }
  // Widened to size_t before multiplying, as the 16-bit fields would be multiplied as int and
  // could overflow. A 6000 by 4000 picture in 3 colours needs 72000000 bytes.
  const size_t width = image->width, height = image->height, colors = image->colors;
  // Checking data_size against the full bitmap keeps the row pointers computed below inside the
  // buffer.
  if (image->type != LIBRAW_IMAGE_BITMAP || image->bits != 8 || width == 0 || height == 0 ||
      image->data_size < width * height * colors)
    return 0;
  // A longer name would have to be cut, which would name another file.
  if (std::strlen(file) > kMaxJpegPath) return 0;

  std::FILE* volatile out = std::fopen(file, "wb");
  if (!out) return 0;
  // A failed write removes what was written, but never a device or pipe.
  struct stat st {};
  const bool regular = ::fstat(::fileno(out), &st) == 0 && S_ISREG(st.st_mode);

  jpeg_compress_struct cinfo;
  JpegError err;
  // The handler is installed before the compressor is created, because creating it can already
  // raise an error.
  cinfo.err = jpeg_std_error(&err.mgr);
  err.mgr.error_exit = onJpegError;
  // Returns 0 when first reached; an error in a later libjpeg call comes back here with 1 and runs
  // this cleanup.
  if (setjmp(err.jump)) {
    jpeg_destroy_compress(&cinfo);
    std::fclose(out);
    if (regular) std::remove(file);
    return 0;
  }
  jpeg_create_compress(&cinfo);
  jpeg_stdio_dest(&cinfo, out);
  cinfo.image_width = JDIMENSION(width);
  cinfo.image_height = JDIMENSION(height);
  cinfo.input_components = int(colors);
  // Has to be set before jpeg_set_defaults, which derives its settings from the input colour
  // space.
  cinfo.in_color_space = colors == 3 ? JCS_RGB : JCS_GRAYSCALE;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, quality, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  const size_t rowBytes = width * colors;
  // jpeg_write_scanlines advances next_scanline, which both ends the loop and selects the next
  // row; rows lie in the bitmap without padding.
  while (cinfo.next_scanline < cinfo.image_height) {
    JSAMPROW row = image->data + size_t(cinfo.next_scanline) * rowBytes;
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  // Writes out what the encoder still holds, so a full disk can surface here and still reach the
  // setjmp branch above.
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  // A failed flush on close also means the file is incomplete.
  if (std::fclose(out) != 0) {
    if (regular) std::remove(file);
    return 0;
  }
  return 1;
}
