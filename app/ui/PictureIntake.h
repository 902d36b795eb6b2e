// Which files the picture list takes in, and the sizes it derives from a
// photo: thumbnail and work-copy box. Free of widgets, so tests call them
// directly.
#pragma once

#include <QSize>
#include <QString>
#include <QStringList>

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
