// The chain's picture in memory: a picture shared with another image is
// copied before a step changes it, and pictures decoded from memory are
// those QImage decodes.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QByteArray>
#include <QImage>

#include "ChainImage.h"

namespace {

// A 61 x 37 picture whose every pixel differs from its neighbours.
QImage pattern(QImage::Format format = QImage::Format_ARGB32) {
  QImage img(61, 37, format);
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x) img.setPixel(x, y, qRgba(x * 4, y * 6, (x * y) % 256, 255 - x));
  return img;
}

QByteArray encoded(const QImage& img, const char* format) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  img.save(&buffer, format);
  return bytes;
}

TEST(ChainImage, PixelsToChangeCopyAPictureSharedWithAnotherImage) {
  const QImage kept = pattern();
  ChainImage chain;
  chain.replace(kept, "/nonexistent/chain.jpg", ChainImage::Encoding::ImageBase);
  QImage* px = chain.pixelsToChange();
  ASSERT_NE(px, nullptr);
  EXPECT_NE(px->constBits(), kept.constBits());
  EXPECT_EQ(*px, kept);
  EXPECT_EQ(px->format(), kept.format());
  EXPECT_EQ(px->bytesPerLine(), kept.bytesPerLine());
  const uchar* copied = px->constBits();
  px->bits()[0] ^= 0xFF;  // no second copy: the chain's picture is its own now
  EXPECT_EQ(px->constBits(), copied);
  EXPECT_EQ(kept, pattern());
  EXPECT_NE(*chain.pixels(), kept);
  // A picture the chain alone holds is changed where it is.
  EXPECT_EQ(chain.pixelsToChange()->constBits(), copied);
}

TEST(ChainImage, DecodeGivesWhatQImageDecodes) {
  const struct {
    const char* name;
    QByteArray bytes;
  } cases[] = {
      {"colour JPEG", encoded(pattern(QImage::Format_RGB32), "JPG")},
      {"grey JPEG", encoded(pattern().convertToFormat(QImage::Format_Grayscale8), "JPG")},
      {"PNG with alpha", encoded(pattern(), "PNG")},
      {"not a picture", QByteArray("not a picture at all")},
      {"JPEG cut in its header", encoded(pattern(QImage::Format_RGB32), "JPG").left(40)},
      {"JPEG cut in its data", encoded(pattern(QImage::Format_RGB32), "JPG").chopped(200)},
      {"nothing", QByteArray()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const QImage expected = QImage::fromData(c.bytes);
    const QImage decoded = ChainImage::decode(c.bytes);
    EXPECT_EQ(decoded.isNull(), expected.isNull());
    EXPECT_EQ(decoded.format(), expected.format());
    EXPECT_EQ(decoded, expected);
  }
}

}  // namespace
