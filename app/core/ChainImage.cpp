/*
 * Keeps a chain's picture as a file name, optional decoded pixels and a pending flag, and defers
 * encoding until flush(). A step obtains pixels through pixels() or pixelsToChange(), edits them,
 * then reports the result with changed() or replace(), which mark it pending for a target file.
 * Without that report, an edit is never written. The static helpers decode, allocate and save the
 * 32-bit images that these methods pass around.
 */
#include "ChainImage.h"

#include "RemoteProcessApi.h"
#include "Utils.h"
#include "ZorvBase.h"
#include "zorv/huge_pages.h"
#include "zorv/parallel.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QStorageInfo>

#include <unistd.h>

#include <cstdlib>
#include <cstring>

QImage ChainImage::load(const QString& path) {
  std::string utf8 = Utils::getGBKStr(path);
  int w = 0, h = 0, channels = 0;
  unsigned char* px = f_QJ_ImgBase_ImageLoad(utf8.data(), &w, &h, &channels);
  if (!px) return QImage();
  // The block is handed to the image, which frees it when the last copy goes.
  QImage img(
      px, w, h, qsizetype(w) * 4, QImage::Format_ARGB32, [](void* p) { std::free(p); }, px);
  // A null image has not taken over the block, so its cleanup function will not run and the block
  // is freed here.
  if (img.isNull()) std::free(px);
  return img;
}

bool ChainImage::save(const QImage& img, const QString& path) {
  // The save call takes no row length, so rows must be packed: a picture 101 pixels wide needs
  // exactly 404 bytes per row.
  if (img.isNull() || img.bytesPerLine() != qsizetype(img.width()) * 4) return false;
  return f_QJ_ImgBase_ImageSave(Utils::getGBKStr(path).c_str(), img.width(), img.height(), img.constBits()) == 0;
}

QString ChainImage::writeFailureReason(const QString& path) {
  const QFileInfo file(path);
  const QFileInfo dir(file.absolutePath());
  if (!imageBaseWrites(path)) return QStringLiteral("不支持的格式");
  if (!dir.isDir()) return QStringLiteral("文件夹不存在");
  if (!dir.isWritable() || ::access(QFile::encodeName(dir.absoluteFilePath()).constData(), W_OK) != 0 ||
      (file.exists() && !file.isWritable()))
    return QStringLiteral("没有写入权限");
  // A write that fails for want of room leaves (almost) nothing free; a
  // volume without size (/proc) is no disk.
  const QStorageInfo volume(dir.absoluteFilePath());
  if (volume.isValid() && volume.bytesTotal() > 0 && volume.bytesAvailable() < 16 * 1024 * 1024)
    return QStringLiteral("磁盘空间不足");
  return QStringLiteral("写入失败");
}

bool ChainImage::imageBaseWrites(const QString& path) {
  static const QStringList kinds = {"bmp", "jpg", "jpeg", "png", "tga"};
  return kinds.contains(QFileInfo(path).suffix().toLower());
}

void ChainImage::bind(const QString& file) {
  if (file == m_file) return;
  // Must come before m_file changes, since flush() writes to m_file. A failure here is not
  // returned; it stays visible through writeFailed().
  flush();
  m_pixels = QImage();
  m_pending = false;
  m_file = file;
}

QImage* ChainImage::pixels() {
  if (m_pixels.isNull() && !m_file.isEmpty()) m_pixels = load(m_file);
  return m_pixels.isNull() ? nullptr : &m_pixels;
}

QImage ChainImage::hugePageImage(int width, int height, QImage::Format format) {
  if (width <= 0 || height <= 0) return QImage();
  const qsizetype rowBytes = qsizetype(width) * 4;
  auto* block = static_cast<uchar*>(zorv::mallocHugePages(size_t(rowBytes) * size_t(height)));
  if (!block) return QImage();
  QImage img(
      block, width, height, rowBytes, format, [](void* p) { std::free(p); }, block);
  if (img.isNull()) std::free(block);
  return img;
}

QImage ChainImage::decode(const QByteArray& bytes) {
  QBuffer buffer;
  buffer.setData(bytes);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer);
  // A reader that knows the picture's size and format ahead decodes into an
  // image of that size and format as given (else it makes its own).
  const QSize size = reader.size();
  const QImage::Format format = reader.imageFormat();
  QImage img;
  // Both formats use 4 bytes per pixel, matching the rows hugePageImage() lays out. For others img
  // stays null and the reader allocates it.
  if (size.isValid() && (format == QImage::Format_RGB32 || format == QImage::Format_ARGB32))
    img = hugePageImage(size.width(), size.height(), format);
  // A picture that does not decode whole is left to QImage, whatever part
  // of it the reader may give.
  if (!reader.read(&img)) return QImage::fromData(bytes);
  return img;
}

QImage* ChainImage::pixelsToChange() {
  QImage* img = pixels();
  if (!img || img->isDetached()) return img;
  QImage copy = hugePageImage(img->width(), img->height(), img->format());
  if (copy.isNull() || copy.bytesPerLine() != img->bytesPerLine()) return img;  // copied as the image is written
  const size_t rowBytes = size_t(img->bytesPerLine());
  const uchar* from = img->constBits();
  uchar* to = copy.bits();
  // Bands cover separate rows, so they can be copied at the same time. For a width of 1000, rows
  // 100 to 199 start at byte 400000 and take 400000 bytes.
  zorv::parallelBands(img->height(), qsizetype(img->width()) * img->height(), [&](int y0, int y1) {
    std::memcpy(to + size_t(y0) * rowBytes, from + size_t(y0) * rowBytes, size_t(y1 - y0) * rowBytes);
  });
  // The local copy goes out of scope on return, leaving m_pixels the sole owner, so writing to it
  // triggers no further detach.
  m_pixels = copy;
  return &m_pixels;
}

// Only the destination moves: pixels still pending for an earlier file are not written there but
// carried on to target.
bool ChainImage::changed(const QString& target, Encoding how) {
  m_file = target;
  m_pending = true;
  m_encoding = how;
  return how == Encoding::RemoteAnswer || imageBaseWrites(target) || flush();
}

bool ChainImage::replace(const QImage& img, const QString& target, Encoding how) {
  // RGB32 has the same byte layout as ARGB32, so it is kept without a conversion.
  const bool bgra = img.format() == QImage::Format_RGB32 || img.format() == QImage::Format_ARGB32;
  m_pixels = bgra ? img : img.convertToFormat(QImage::Format_ARGB32);
  return changed(target, how);
}

bool ChainImage::flush() {
  if (!m_pending) return true;
  // Cleared before the write, so a failed write is not repeated by the next flush(). After a
  // success the pixels stay, sparing the next step a decode and its JPEG loss; after a failure
  // pixels() reads the file again.
  m_pending = false;
  const bool ok = m_encoding == Encoding::RemoteAnswer ? saveAnswerImage(m_pixels, m_file) : save(m_pixels, m_file);
  if (!ok) {
    m_pixels = QImage();
    m_writeFailed = true;
  }
  return ok;
}

// Pending is cleared too, or a later flush() would overwrite what the step wrote. m_file stays, so
// the next pixels() decodes the new content.
void ChainImage::dropPixels() {
  m_pixels = QImage();
  m_pending = false;
}
