// What the picture list takes in and the sizes it derives.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "PictureIntake.h"
#include "bad_pictures.h"

namespace bad_pictures = halvo::test::bad_pictures;

using namespace halvo::intake;

namespace {

// The match is case sensitive and looks only at what follows the last dot of the file name.
// "/x.y/b.c.DNG" passes despite its other dots, while "/x.CR2/file" has the suffix on a folder and
// "a.CR2.jpg" ends in another one.
TEST(PictureIntake, RawFilesByExactUpperCaseSuffix) {
  for (const char* p : {"a.CR2", "a.CR3", "a.ORF", "a.RW2", "a.ARW", "a.NEF", "/x.y/b.c.DNG"})
    EXPECT_TRUE(isRawFile(QString::fromLatin1(p))) << p;
  for (const char* p : {"a.cr2", "a.Dng", "a.jpg", "CR2", "/x.CR2/file", "a.CR2.jpg"})
    EXPECT_FALSE(isRawFile(QString::fromLatin1(p))) << p;
}

// Case is ignored here, unlike in isRawFile: "a.cr2" is refused there but taken as a drop.
// "a.jpeg" is refused as a drop, although the folder listing below takes "c.Jpeg".
TEST(PictureIntake, DropsTakeRawJpgPngBmpInAnyCase) {
  for (const char* p : {"a.jpg", "a.JPG", "a.png", "a.Bmp", "a.cr2", "a.NEF", "a.dng"})
    EXPECT_TRUE(isDroppableFile(QString::fromLatin1(p))) << p;
  for (const char* p : {"a.jpeg", "a.gif", "a.tif", "a", "a.txt"})
    EXPECT_FALSE(isDroppableFile(QString::fromLatin1(p))) << p;
}

TEST(PictureIntake, FolderListsAcceptedFilesOnlyDirectlyInside) {
  QTemporaryDir dir;
  for (const char* name : {"a.jpg", "b.PNG", "c.Jpeg", "d.cr2", "e.txt", ".hidden.jpg", "f.GIF"}) {
    // The files stay empty, so the listing has to go by name alone; contents are judged separately
    // by pictureProblem.
    QFile f(dir.filePath(QString::fromLatin1(name)));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  }
  // A folder named like a picture must not be listed as one.
  ASSERT_TRUE(QDir(dir.path()).mkpath("sub.jpg"));
  QStringList names;
  for (const QString& p : acceptedFolderFiles(dir.path())) names << QFileInfo(p).fileName();
  // Sorting keeps the check independent of the order in which the folder is read.
  names.sort();
  EXPECT_EQ(names, (QStringList{"a.jpg", "b.PNG", "c.Jpeg", "d.cr2", "f.GIF"}));
}

TEST(PictureIntake, BaseNameStopsAtTheFirstDot) {
  EXPECT_EQ(fileBaseName("/photos/holiday.2024.jpg"), QStringLiteral("holiday"));
  EXPECT_EQ(fileBaseName("/photos/IMG_1.CR2"), QStringLiteral("IMG_1"));
}

TEST(PictureIntake, ThumbnailAndWorkCopySizes) {
  // The width becomes 130 and the height follows: 500 * 130 / 1000 = 65. The height has no such
  // bound, so a 130 x 1000 picture keeps its size.
  EXPECT_EQ(thumbnailSize({1000, 500}), QSize(130, 65));
  EXPECT_EQ(thumbnailSize({130, 1000}), QSize(130, 1000));
  // The scale is in percent, and an invalid box means that no work copy size applies. For 4000 x
  // 3000 at 70 the width is 2800, but the height stays at 3000 rather than 2100. The 21 x 31 case
  // sits just above both lower limits.
  struct Case {
    QSize picture;
    int scale;
    QSize box;
  } cases[] = {
      {{4000, 3000}, 70, {2800, 3000}},                                 // fitted: 2800 x 2100
      {{1000, 800}, 70, {2000, 3000}},                                  // enlarged to 2000 x 1600
      {{6000, 4000}, 100, {6000, 4000}}, {{20, 100}, 70, QSize()},      // too narrow: the file itself
      {{100, 30}, 70, QSize()},                                         // too low
      {{21, 31}, 70, {2000, 3000}},      {{4000, 3000}, 101, QSize()},  // above 100 %: the file itself
  };
  for (const Case& c : cases) {
    EXPECT_EQ(workCopyBox(c.picture, c.scale), c.box) << c.picture.width() << "x" << c.picture.height();
    if (c.box.isValid()) {
      // The box only bounds the copy; the aspect ratio decides the final size. Here the width is
      // the tighter side both times: 3000 * 2800 / 4000 = 2100 and 800 * 2000 / 1000 = 1600.
      const QSize fitted = c.picture.scaled(c.box, Qt::KeepAspectRatio);
      if (c.picture == QSize(4000, 3000)) {
        EXPECT_EQ(fitted, QSize(2800, 2100));
      }
      if (c.picture == QSize(1000, 800)) {
        EXPECT_EQ(fitted, QSize(2000, 1600));
      }
    }
  }
}

}  // namespace

namespace {

// Files that cannot be opened are refused with their reason before they are
// added; good pictures pass.
TEST(PictureIntake, PicturesThatCannotBeReadWholeAreRefused) {
  QTemporaryDir dir;
  struct Case {
    const char* name;
    QByteArray bytes;
    const char* reason;  // empty: taken
  } cases[] = {
      {"good.jpg", bad_pictures::goodJpeg(), ""},
      {"empty.jpg", QByteArray(), "文件为空"},
      {"text.jpg", QByteArray("holiday notes, not a picture\n"), "不是可识别的图片"},
      {"huge.png", bad_pictures::pngHeaderOnly(30000, 30000), "图片过大（30000 x 30000）"},
      {"cut.jpg", bad_pictures::truncatedJpeg(), "文件不完整（图片数据提前结束）"},
  };
  for (const Case& c : cases) {
    const QString path = dir.filePath(QString::fromLatin1(c.name));
    // Stop if the file can't be written, or the reason compared next would belong to a different
    // problem.
    ASSERT_TRUE(bad_pictures::write(path, c.bytes)) << c.name;
    EXPECT_EQ(pictureProblem(path), QString::fromUtf8(c.reason)) << c.name;
  }
  EXPECT_EQ(pictureProblem(dir.filePath("missing.jpg")), QStringLiteral("文件不存在"));
  // Both files were written by the loop above and last as long as dir does.
  EXPECT_FALSE(jpegEndsEarly(dir.filePath("good.jpg")));
  EXPECT_TRUE(jpegEndsEarly(dir.filePath("cut.jpg")));
}

}  // namespace
