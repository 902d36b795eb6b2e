// Picture files users meet that cannot be opened: an empty file, a text file
// named .jpg, a PNG whose header announces a huge picture, a JPEG cut off in
// the middle of its data; and a good JPEG for contrast.
#pragma once

#include <QBuffer>
#include <QByteArray>
#include <QFile>
#include <QImage>
#include <QString>
#include <QtEndian>

namespace halvo::test::bad_pictures {

inline bool write(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// The test portrait as a JPEG of quality 90.
inline QByteArray goodJpeg() {
  QByteArray bytes;
  QBuffer buf(&bytes);
  buf.open(QIODevice::WriteOnly);
  QImage(QStringLiteral(ZORV_TEST_DATA "/astronaut.png")).save(&buf, "JPG", 90);
  return bytes;
}

// The good JPEG cut off after 60 % of its bytes: the data end in the middle
// of the picture (decoders fill the rest with grey).
inline QByteArray truncatedJpeg() {
  const QByteArray whole = goodJpeg();
  return whole.left(whole.size() * 6 / 10);
}

// One PNG chunk: length, type, data and the CRC-32 (ISO 3309) over type and
// data.
inline QByteArray pngChunk(const char* type, const QByteArray& data) {
  const QByteArray body = QByteArray(type, 4) + data;
  quint32 crc = 0xFFFFFFFFu;
  for (unsigned char byte : body) {
    crc ^= byte;
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  char be[4];
  qToBigEndian(quint32(data.size()), be);
  QByteArray chunk(be, 4);
  chunk += body;
  qToBigEndian(crc ^ 0xFFFFFFFFu, be);
  return chunk + QByteArray(be, 4);
}

// A PNG whose header announces width x height, with a few bytes of picture
// data: readers learn the size from the header before any decoding.
inline QByteArray pngHeaderOnly(quint32 width, quint32 height) {
  char be[8];
  qToBigEndian(width, be);
  qToBigEndian(height, be + 4);
  const QByteArray header = QByteArray(be, 8) + QByteArray("\x08\x02\x00\x00\x00", 5);  // 8-bit RGB
  return QByteArray("\x89PNG\r\n\x1a\n", 8) + pngChunk("IHDR", header) +
         pngChunk("IDAT", QByteArray("\x78\x9c\x63\x00\x00\x00\x01\x00\x01", 9)) + pngChunk("IEND", {});
}

}  // namespace halvo::test::bad_pictures
