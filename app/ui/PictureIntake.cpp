#include "PictureIntake.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <algorithm>

#include "Utils.h"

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
  const QStringList patterns{"*.jpg", "*.png", "*.bmp", "*.gif", "*.jpeg", "*.CR2", "*.CR3",
                             "*.ORF", "*.RW2", "*.ARW", "*.NEF", "*.DNG"};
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
  return QSize(130, static_cast<int>(static_cast<qint64>(picture.height()) * 130 / picture.width()));
}

QSize workCopyBox(QSize picture, int scale) {
  if (scale > 100 || picture.width() <= 20 || picture.height() <= 30) return QSize();
  const qint64 w = static_cast<qint64>(picture.width()) * scale / 100;
  const qint64 h = static_cast<qint64>(picture.height()) * scale / 100;
  return QSize(static_cast<int>(std::max<qint64>(w, 2000)), static_cast<int>(std::max<qint64>(h, 3000)));
}

QString convertRawToTempJpeg(const QString& rawFile) {
  const QString copy = Utils::copyToTempPath(rawFile);
  const QString jpeg = Utils::tempDir() + QLatin1Char('/') + QUuid::createUuid().toString() + QStringLiteral(".jpg");
  return Utils::rc2ToJpeg_(copy, jpeg) ? jpeg : QString();
}
