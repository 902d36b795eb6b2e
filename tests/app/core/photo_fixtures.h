// Photos on disk for the processing tests: a source picture made from the
// test portrait, its scaled work copy in the private temporary folder, person
// masks where person recognition leaves them, and small file helpers.
#pragma once

#include "PicProParam.h"
#include "Utils.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

namespace halvo::test::fx {

inline QByteArray readBytes(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

inline void writeBytes(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
  f.write(bytes);
}

// A folder of its own under the test's temporary folder.
inline QString folder(const QString& name) {
  const QString dir = QDir::tempPath() + "/" + name;
  QDir().mkpath(dir);
  return dir;
}

inline QImage portrait() { return QImage(QStringLiteral(ZORV_TEST_DATA "/astronaut.png")); }

inline QString tempFile(const QString& name) { return Utils::tempDir() + "/" + name; }

// Person k's mask (from 0) of the work copy named base, white inside rect.
inline void writePersonMask(const QString& base, int k, QSize size, QRect rect) {
  cv::Mat mask = cv::Mat::zeros(size.height(), size.width(), CV_8UC1);
  cv::rectangle(mask, cv::Rect(rect.x(), rect.y(), rect.width(), rect.height()), cv::Scalar(255), cv::FILLED);
  ASSERT_TRUE(cv::imwrite(Utils::getGBKStr(tempFile(base + QString::number(k) + "mask_temp.jpg")), mask));
}

// A photo as the picture intake leaves it, of the files src and work: region 0.
inline PicProParam photoOf(const QString& src, const QString& work, const QString& name) {
  PicProParam p;
  p.setSrcFile(src);
  p.setScaleFile(work, 0);
  p.m_name = name;
  p.addRegion(QRect(), cv::Mat());
  return p;
}

// A photo as the picture intake leaves it: source <dir>/<name>.jpg (the
// portrait at sourceSize), work copy "<name>_work.jpg" in the temporary
// folder at half that size, region 0.
inline PicProParam makePhoto(const QString& dir, const QString& name, QSize sourceSize = QSize(512, 512)) {
  const QImage img = portrait().scaled(sourceSize);
  const QString src = dir + "/" + name + ".jpg";
  const QString work = tempFile(name + "_work.jpg");
  img.save(src, "JPG", 90);
  img.scaled(sourceSize / 2).save(work, "JPG", 90);
  return photoOf(src, work, name);
}

// A 1 x 1 white GIF (Qt writes no GIF): the kind of small photo that is its
// own work copy and that OpenCV cannot read.
inline QByteArray tinyGif() {
  static const unsigned char bytes[] = {'G',  'I',  'F',  '8', '9', 'a', 1, 0, 1, 0,
                                        0x80, 0,    0,                                // screen, 2-colour table
                                        0xff, 0xff, 0xff, 0,   0,   0,                // white, black
                                        ',',  0,    0,    0,   0,   1,   0, 1, 0, 0,  // image 1 x 1
                                        2,    2,    0x44, 1,   0,                     // LZW data
                                        ';'};
  return QByteArray(reinterpret_cast<const char*>(bytes), sizeof(bytes));
}

// A photo whose source is the tiny GIF at src and is its own work copy.
inline PicProParam gifOwnWorkCopy(const QString& src) {
  writeBytes(src, tinyGif());
  PicProParam p;
  p.setSrcFile(src);
  p.setScaleFile(src, 0);
  p.addRegion(QRect(), cv::Mat());
  return p;
}

inline QSize imageSize(const QString& path) { return QImage(path).size(); }

}  // namespace halvo::test::fx
