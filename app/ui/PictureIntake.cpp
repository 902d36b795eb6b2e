/*
 * Decides which files count as photos, derives sizes from them, and converts or checks them before
 * they are listed. A RAW file is turned into a temporary JPEG, while pictureProblem() examines a
 * file in rising order of cost: existence and size, then the header's dimensions, then full
 * decoding. The functions share nothing but a constant suffix list.
 */
#include "PictureIntake.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QUuid>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include <jpeglib.h>
// jerror.h after jpeglib.h: the message codes (JWRN_JPEG_EOF).
#include <jerror.h>

#include "Utils.h"
#include "ZorvBase.h"

namespace halvo::intake {

namespace {
const QStringList kRawSuffixes{"CR2", "CR3", "ORF", "RW2", "ARW", "NEF", "DNG"};
}  // namespace

bool isRawFile(const QString& path) {
  const int dot = path.lastIndexOf(QLatin1Char('.'));
  return dot >= 0 && kRawSuffixes.contains(path.mid(dot + 1));
}

bool isDroppableFile(const QString& path) {
  const QString suffix = QFileInfo(path).suffix().toUpper();
  return kRawSuffixes.contains(suffix) || suffix == QStringLiteral("JPG") || suffix == QStringLiteral("PNG") ||
         suffix == QStringLiteral("BMP");
}

QStringList acceptedFolderFiles(const QString& dir) {
  const QStringList patterns{"*.jpg", "*.png", "*.bmp", "*.gif", "*.jpeg", "*.CR2",
                             "*.CR3", "*.ORF", "*.RW2", "*.ARW", "*.NEF",  "*.DNG"};
  QDir folder(dir);
  folder.setNameFilters(patterns);
  folder.setFilter(QDir::Files);
  folder.setSorting(QDir::Unsorted);
  QStringList files;
  for (const QFileInfo& f : folder.entryInfoList()) files << f.absoluteFilePath();
  return files;
}

QString fileBaseName(const QString& path) { return QFileInfo(path).baseName(); }

QSize thumbnailSize(QSize picture) {
  if (picture.width() <= 0) return QSize(130, 0);
  // The product is formed in 64 bits so that a tall picture cannot overflow int, and the fraction
  // is dropped: 4000 x 3000 gives 130 x 97.
  return QSize(130, static_cast<int>(static_cast<qint64>(picture.height()) * 130 / picture.width()));
}

QSize workCopyBox(QSize picture, int scale) {
  if (scale > 100 || picture.width() <= 20 || picture.height() <= 30) return QSize();
  const qint64 w = static_cast<qint64>(picture.width()) * scale / 100;
  const qint64 h = static_cast<qint64>(picture.height()) * scale / 100;
  // The floors apply to each side separately: 6000 x 4000 at scale 20 gives 1200 x 800, raised to
  // a box of 2000 x 3000. Fitted with its aspect ratio kept, that photo becomes about 2000 x 1333.
  return QSize(static_cast<int>(std::max<qint64>(w, 2000)), static_cast<int>(std::max<qint64>(h, 3000)));
}

QString convertRawToTempJpeg(const QString& rawFile) {
  const QString copy = Utils::copyToTempPath(rawFile);
  // A fresh UUID keeps RAW files with equal base names from overwriting each other's JPEG.
  const QString jpeg = Utils::tempDir() + QLatin1Char('/') + QUuid::createUuid().toString() + QStringLiteral(".jpg");
  return Utils::rc2ToJpeg_(copy, jpeg) ? jpeg : QString();
}

namespace {

struct JpegCheck {
  // Must stay the first member: libjpeg hands the handlers only a pointer to this part, and they
  // cast it back to JpegCheck.
  jpeg_error_mgr base;
  std::jmp_buf escape;
  bool endedEarly = false;
};

[[noreturn]] void jpegCheckError(j_common_ptr cinfo) {
  // libjpeg does not expect error_exit to return, so control jumps to the setjmp in
  // jpegEndsEarly().
  std::longjmp(reinterpret_cast<JpegCheck*>(cinfo->err)->escape, 1);
}

// Warnings are counted, not printed; the one that matters here is the data
// ending before the picture ("Premature end of JPEG file").
void jpegCheckMessage(j_common_ptr cinfo, int level) {
  auto* check = reinterpret_cast<JpegCheck*>(cinfo->err);
  // A negative level marks a warning; trace messages have levels of zero and above.
  if (level < 0 && cinfo->err->msg_code == JWRN_JPEG_EOF) check->endedEarly = true;
}

}  // namespace

bool jpegEndsEarly(const QString& path) {
  std::FILE* file = std::fopen(QFile::encodeName(path).constData(), "rb");
  if (!file) return true;
  JpegCheck check;
  jpeg_decompress_struct cinfo;
  // jpeg_std_error() fills in every default handler, so the two replacements have to be assigned
  // after it.
  cinfo.err = jpeg_std_error(&check.base);
  check.base.error_exit = jpegCheckError;
  check.base.emit_message = jpegCheckMessage;
  // Nothing below the setjmp holds memory of its own: libjpeg's pools go
  // with jpeg_destroy_decompress, the row buffer is one of them.
  if (setjmp(check.escape)) {
    jpeg_destroy_decompress(&cinfo);
    std::fclose(file);
    return true;
  }
  jpeg_create_decompress(&cinfo);
  jpeg_stdio_src(&cinfo, file);
  jpeg_read_header(&cinfo, TRUE);
  // Every entropy-coded byte is read either way; an eighth of the size and
  // the fast transform keep the rest of the decoding cheap.
  cinfo.scale_num = 1;
  // Decoding options belong between jpeg_read_header(), which sets their defaults, and
  // jpeg_start_decompress(), which acts on them.
  cinfo.scale_denom = 8;
  cinfo.dct_method = JDCT_IFAST;
  cinfo.do_fancy_upsampling = FALSE;
  jpeg_start_decompress(&cinfo);
  const JDIMENSION rowBytes = cinfo.output_width * static_cast<JDIMENSION>(cinfo.output_components);
  JSAMPARRAY row = (*cinfo.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&cinfo), JPOOL_IMAGE, rowBytes, 1);
  while (cinfo.output_scanline < cinfo.output_height && !check.endedEarly) jpeg_read_scanlines(&cinfo, row, 1);
  // Finishing with rows still unread is an error in libjpeg, so it is skipped after an early stop.
  // A premature end first noticed while finishing still reaches the result.
  if (!check.endedEarly) jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  std::fclose(file);
  return check.endedEarly;
}

QString pictureProblem(const QString& path) {
  const QFileInfo info(path);
  if (!info.isFile()) return QStringLiteral("文件不存在");
  if (info.size() == 0) return QStringLiteral("文件为空");
  QImageReader reader(path);
  // The content decides, not the suffix: a PNG named .jpg is judged as PNG and skips the JPEG
  // check below.
  reader.setDecideFormatFromContent(true);
  if (!reader.canRead()) return QStringLiteral("不是可识别的图片");
  const QSize size = reader.size();
  const qint64 pixels = size.isValid() ? qint64(size.width()) * size.height() : 0;
  const qint64 qtLimit = qint64(QImageReader::allocationLimit()) * 1024 * 1024;  // 0: no limit
  // Four bytes per pixel are assumed, so a limit of 256 MB admits 67108864 pixels, such as 8192 x
  // 8192. When the header yields no size, pixels is 0 and the decision falls to the later checks.
  if (pixels > ZORV_MAX_IMAGE_PIXELS || (qtLimit > 0 && pixels * 4 > qtLimit))
    return QStringLiteral("图片过大（%1 x %2）").arg(size.width()).arg(size.height());
  if (reader.format() == "jpeg" && jpegEndsEarly(path)) return QStringLiteral("文件不完整（图片数据提前结束）");
  std::string utf8 = Utils::getGBKStr(path);
  int w = 0, h = 0, channels = 0;
  // Only success matters here; the decoded pixels are released with free() on return.
  std::unique_ptr<unsigned char, decltype(&std::free)> decoded(f_QJ_ImgBase_ImageLoad(utf8.data(), &w, &h, &channels),
                                                               &std::free);
  if (!decoded) return QStringLiteral("图片无法解码");
  return QString();
}

}  // namespace halvo::intake
