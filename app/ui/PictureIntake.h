// Which files the picture list takes in, and the sizes it derives from a
// photo: thumbnail and work-copy box. Free of widgets, so tests call them
// directly.
#pragma once

#include <QSize>
#include <QString>
#include <QStringList>

namespace halvo::intake {

inline constexpr const char* kOpenFileFilter =
    "Images (*.jpg *.jpeg *.png *.bmp *.gif *.CR2 *.CR3 *.ORF  *.RW2  *.ARW  *.NEF  *.DNG)";

// A camera RAW file: its suffix (after the last dot) is CR2, CR3, ORF, RW2,
// ARW, NEF or DNG, exactly, in upper case.
bool isRawFile(const QString& path);

// Files accepted by a drop: the upper-cased suffix is a RAW suffix, JPG, PNG
// or BMP (JPEG and GIF are not taken by drops).
bool isDroppableFile(const QString& path);

// The files directly in a folder (no subfolders, no hidden files) whose names
// match the accepted patterns, letter case ignored, in listing order.
QStringList acceptedFolderFiles(const QString& dir);

// The file name up to its first dot.
QString fileBaseName(const QString& path);

// 130 x (height * 130 / width).
QSize thumbnailSize(QSize picture);

// The box the work copy is fitted into: (max(w * scale / 100, 2000),
// max(h * scale / 100, 3000)). Invalid when the photo itself serves as its
// work copy (scale above 100, or at most 20 px wide or 30 px high).
QSize workCopyBox(QSize picture, int scale);

// Copies a RAW file into the temporary folder and converts the copy into a
// new JPEG there; the JPEG's path, or empty text when the conversion failed.
QString convertRawToTempJpeg(const QString& rawFile);

// Why a picture file cannot be taken in, as the log tells the user; empty
// when it can. Both decoders the program reads photos with must read it
// whole: Qt's image reader (thumbnail, work copy, the view) and the image
// base library (every export). Refused: a missing or empty file, one in no
// known picture format, a picture whose header announces more than either
// decoder takes (ZORV_MAX_IMAGE_PIXELS, Qt's allocation limit), a JPEG whose
// data end before its picture does (a cut-off file, which both decoders
// would fill with grey), and a file the image base library cannot decode.
// Safe on any thread.
QString pictureProblem(const QString& path);

// Whether a JPEG file ends before its picture does: libjpeg reports the
// premature end of its data. Also true for a JPEG libjpeg cannot decode.
bool jpegEndsEarly(const QString& path);

}  // namespace halvo::intake
