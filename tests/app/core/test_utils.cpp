// Utilities: request crypto, the private temporary folder, RAW to JPEG,
// Base64 and JSON text, matrix and image conversions.
#include "Utils.h"
#include "test_util.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "small_dng.h"
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <opencv2/imgcodecs.hpp>
#include <spdlog/sinks/null_sink.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

using halvo::test::smallDng;

namespace {

QByteArray hex(const char* h) { return QByteArray::fromHex(h); }

// ---- HMAC-SHA256 ----

struct HmacCase {
  // The name only labels failures; the digest is lower-case hex, as toHex() writes it.
  const char* name;
  QByteArray key;
  QByteArray data;
  const char* digest;
};

TEST(UtilsHmac, Rfc4231Vectors) {
  const QByteArray key131(131, '\xaa');
  const HmacCase cases[] = {
      {"case 1", QByteArray(20, '\x0b'), "Hi There",
       "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
      {"case 2", "Jefe", "what do ya want for nothing?",
       "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
      {"case 3", QByteArray(20, '\xaa'), QByteArray(50, '\xdd'),
       "773ea91e36800e46854db8ebd09181a72959098b3ef8c122d9635514ced565fe"},
      {"case 4", hex("0102030405060708090a0b0c0d0e0f10111213141516171819"), QByteArray(50, '\xcd'),
       "82558a389a443c0ea4cc819899f2083a85f0faa3e578f8077a2e3ff46729665b"},
      {"case 6", key131, "Test Using Larger Than Block-Size Key - Hash Key First",
       "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"},
      {"case 7", key131,
       "This is a test using a larger than block-size key and a larger than block-size data. The key needs to be "
       "hashed before being used by the HMAC algorithm.",
       "9b09ffa71b942fcb27635fbcd5b0e944bfdc63644f0713938a7f51535c3a35e2"},
  };
  for (const HmacCase& c : cases) {
    // generateHmac takes the data first and the key second, the reverse of the struct's order.
    // Both are QByteArray, so a swap would still compile.
    const QByteArray mac = Utils::generateHmac(c.data, c.key);
    // The result is 32 raw bytes, not the 64 characters of its hex form.
    EXPECT_EQ(mac.size(), 32) << c.name;
    EXPECT_EQ(mac.toHex(), QByteArray(c.digest)) << c.name;
  }
}

TEST(UtilsHmac, KeyOfOneBlockIsUsedAsIsAndLongerKeyIsHashedFirst) {
  const QByteArray data = "payload";
  // 64 bytes is the block size of SHA-256: a key of 64 goes in unchanged, while one of 65 is first
  // replaced by its 32-byte hash.
  for (int len : {64, 65}) {
    QByteArray key(len, '\0');
    // Gives distinct, non-zero bytes: values wrap at 256, so i = 37 gives 260, stored as 4.
    for (int i = 0; i < len; ++i) key[i] = char(i * 7 + 1);
    unsigned char ref[32];
    unsigned int refLen = 0;
    HMAC(EVP_sha256(), key.constData(), len, reinterpret_cast<const unsigned char*>(data.constData()),
         size_t(data.size()), ref, &refLen);
    const QByteArray mac = Utils::generateHmac(data, key);
    EXPECT_EQ(mac, QByteArray(reinterpret_cast<const char*>(ref), int(refLen))) << len;
    // Hashing the key by hand tells the two paths apart: for 65 bytes it must not change the
    // result, for 64 bytes it must.
    const QByteArray hashedKey = QCryptographicHash::hash(key, QCryptographicHash::Sha256);
    if (len == 65)
      EXPECT_EQ(mac, Utils::generateHmac(data, hashedKey));
    else
      EXPECT_NE(mac, Utils::generateHmac(data, hashedKey));
  }
}

// ---- AES-256-CBC ----

QByteArray opensslDecrypt(const QByteArray& cipher, const QByteArray& key, const QByteArray& iv) {
  // Decrypts with OpenSSL directly, as a check independent of the program's own code. The smart
  // pointer frees the context on the early return too.
  std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
  // One block more than the input, since OpenSSL may write up to a block beyond the input's length
  // while decrypting.
  QByteArray out(cipher.size() + 16, '\0');
  int n = 0, tail = 0;
  auto* dst = reinterpret_cast<unsigned char*>(out.data());
  // The final step checks and strips the padding, so it also fails when the padding is wrong. The
  // text returned then matches none of the plain texts, which hold only lower-case letters.
  if (EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_cbc(), nullptr, reinterpret_cast<const unsigned char*>(key.data()),
                         reinterpret_cast<const unsigned char*>(iv.data())) != 1 ||
      EVP_DecryptUpdate(ctx.get(), dst, &n, reinterpret_cast<const unsigned char*>(cipher.data()),
                        int(cipher.size())) != 1 ||
      EVP_DecryptFinal_ex(ctx.get(), dst + n, &tail) != 1)
    return "<decrypt failed>";
  out.resize(n + tail);
  return out;
}

TEST(UtilsAes, OpensslDecryptsBackAndLengthIsPaddedToTheNextBlock) {
  const QByteArray key = hex("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f");
  const QByteArray iv = hex("f0e1d2c3b4a5968778695a4b3c2d1e0f");
  // Lengths on both sides of the 16-byte block edges, with the empty text included.
  for (int n : {0, 1, 15, 16, 17, 31, 32, 100}) {
    QByteArray plain(n, '\0');
    for (int i = 0; i < n; ++i) plain[i] = char('a' + i % 26);
    const QByteArray cipher = Utils::aesEncrypt(plain, key, iv);
    // Padding adds 1 to 16 bytes, never none: 15 gives 16, 16 gives 32 and 100 gives 112. An empty
    // text still gives one block.
    EXPECT_EQ(cipher.size(), 16 * (n / 16 + 1)) << n;
    EXPECT_EQ(opensslDecrypt(cipher, key, iv), plain) << n;
  }
}

TEST(UtilsAes, KeyOrIvOfTheWrongLengthGivesNothing) {
  // Both lengths are right here. The first two calls each shorten only one of them by a byte, so
  // each length check is tested alone. An empty result cannot be a real cipher text, which has at
  // least 16 bytes.
  const QByteArray key(32, 'k'), iv(16, 'i');
  EXPECT_TRUE(Utils::aesEncrypt("data", key.left(31), iv).isEmpty());
  EXPECT_TRUE(Utils::aesEncrypt("data", key, iv.left(15)).isEmpty());
  EXPECT_TRUE(Utils::aesEncrypt("data", QByteArray(), QByteArray()).isEmpty());
}

// ---- private temporary folder ----

mode_t modeOf(const QString& path) {
  // lstat looks at the path itself, so a symbolic link does not report the mode of the folder it
  // points to.
  struct stat st {};
  return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? (st.st_mode & 07777) : mode_t(-1);
}

// Runs the body with TMPDIR pointing at a fresh folder.
class UtilsTempDir : public ::testing::Test {
 protected:
  void SetUp() override {
    m_oldTmp = qgetenv("TMPDIR");
    ASSERT_TRUE(m_root.isValid());
    qputenv("TMPDIR", QFile::encodeName(m_root.path()));
  }
  void TearDown() override { qputenv("TMPDIR", m_oldTmp); }
  // The folder tempDir() is expected to choose under TMPDIR. SetUp does not create it, so each
  // test decides what stands there first.
  QString base() const { return m_root.path() + "/halvo"; }

  // Created with the fixture object, before SetUp changes TMPDIR, and new for each test; its
  // destructor removes the folder after TearDown.
  QTemporaryDir m_root;
  QByteArray m_oldTmp;
};

TEST_F(UtilsTempDir, CreatedOwnerOnlyAndALooseModeIsNarrowed) {
  // With no mask, a folder made with default permissions would be open to everyone, so 0700 must
  // come from tempDir() itself.
  const mode_t old = ::umask(0);
  EXPECT_EQ(Utils::tempDir(), base());
  ::umask(old);
  EXPECT_EQ(modeOf(base()), mode_t(0700));
  ::chmod(QFile::encodeName(base()).constData(), 0777);
  EXPECT_EQ(Utils::tempDir(), base());
  // The second call found the folder already there with mode 0777 and had to tighten it, not just
  // accept it.
  EXPECT_EQ(modeOf(base()), mode_t(0700));
}

TEST_F(UtilsTempDir, SymlinkIsRefusedForAFreshPrivateFolder) {
  QTemporaryDir elsewhere;
  // Puts a link where tempDir() expects its own folder. The target is a valid, empty folder, so
  // only the link itself can be the reason to refuse.
  ASSERT_TRUE(QFile::link(elsewhere.path(), base()));
  const QString dir = Utils::tempDir();
  EXPECT_NE(dir, base());
  EXPECT_TRUE(dir.startsWith(base() + "-"));
  EXPECT_EQ(modeOf(dir), mode_t(0700));
  // The link is left as it was: neither removed nor replaced.
  EXPECT_TRUE(QFileInfo(base()).isSymLink());
  EXPECT_EQ(Utils::tempDir(), dir) << "the fallback folder is kept for the process";
  // Temporary copies land in the private folder, never behind the link.
  QFile src(m_root.path() + "/src.png");
  ASSERT_TRUE(src.open(QIODevice::WriteOnly));
  src.write("png");
  src.close();
  EXPECT_TRUE(Utils::copyToTempPath(src.fileName()).startsWith(dir + "/"));
  // Shows that the copy above did not go through the link to its target.
  EXPECT_TRUE(QDir(elsewhere.path()).isEmpty());
}

TEST_F(UtilsTempDir, FolderOfAnotherUserIsRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give a folder away";
  // The mode is already the private one, so the owner changed on the next line is the only thing
  // wrong with the folder.
  ASSERT_EQ(::mkdir(QFile::encodeName(base()).constData(), 0700), 0);
  ASSERT_EQ(::chown(QFile::encodeName(base()).constData(), 65534, 65534), 0);
  const QString dir = Utils::tempDir();
  // TMPDIR differs from that of the link test, so a fallback folder remembered from there would
  // not have this prefix.
  EXPECT_TRUE(dir.startsWith(base() + "-"));
  EXPECT_EQ(modeOf(dir), mode_t(0700));
}

TEST_F(UtilsTempDir, CopyKeepsTheBytesUnderANewJpgName) {
  const QString png = m_root.path() + "/pic.png";
  QImage img(3, 2, QImage::Format_RGB32);
  img.fill(Qt::red);
  ASSERT_TRUE(img.save(png));
  QFile in(png);
  ASSERT_TRUE(in.open(QIODevice::ReadOnly));
  const QByteArray bytes = in.readAll();
  const QString a = Utils::copyToTempPath(png);
  const QString b = Utils::copyToTempPath(png);
  // Each copy gets a name of its own, so two copies of one photo cannot overwrite each other.
  EXPECT_NE(a, b);
  EXPECT_TRUE(a.endsWith(".jpg"));
  EXPECT_TRUE(QFileInfo(a).fileName().startsWith("{"));
  QFile out(a);
  ASSERT_TRUE(out.open(QIODevice::ReadOnly));
  // Only the name says JPEG: the bytes are still the PNG's, copied without conversion.
  EXPECT_EQ(out.readAll(), bytes);
  // A missing source still names a target, where nothing exists.
  const QString none = Utils::copyToTempPath(m_root.path() + "/missing.png");
  EXPECT_TRUE(none.endsWith(".jpg"));
  EXPECT_FALSE(QFile::exists(none));
}

TEST_F(UtilsTempDir, OnlyRegularFilesAreOpenedOrCopied) {
  const QString pipe = m_root.path() + "/pipe.CR2";
  // Opening a pipe for reading normally waits for a writer, so the file type has to be checked
  // without such an open.
  const zorv::test::SilentFifo fifo(QFile::encodeName(pipe).toStdString());
  ASSERT_TRUE(fifo.ok());
  const zorv::test::HangGuard guard(60);
  // A pipe, a device whose data never ends and a folder: three kinds of path that exist but are
  // not regular files.
  for (const QString& path : {pipe, QStringLiteral("/dev/zero"), m_root.path()}) {
    QFile f;
    EXPECT_FALSE(Utils::openRegularFile(path, f)) << path.toStdString();
    EXPECT_FALSE(f.isOpen());
    // Nothing is copied from it; the target is still named.
    const QString copy = Utils::copyToTempPath(path);
    EXPECT_TRUE(copy.endsWith(".jpg"));
    EXPECT_FALSE(QFile::exists(copy)) << path.toStdString();
  }
  QFile regular(m_root.path() + "/a.png");
  ASSERT_TRUE(regular.open(QIODevice::WriteOnly));
  regular.write("abc");
  // Closing writes the buffered bytes out before the file is opened a second time for reading.
  regular.close();
  QFile f;
  // The counterpart to the refusals: a regular file opens and reads from its start.
  ASSERT_TRUE(Utils::openRegularFile(regular.fileName(), f));
  EXPECT_EQ(f.readAll(), QByteArray("abc"));
}

// ---- JPEG writing ----

using RawImage = std::unique_ptr<libraw_processed_image_t, decltype(&std::free)>;

// A decoded image of the given size and colours; sample (x, y, c) = (x * 40 + y * 20 + c * 70) & 255.
RawImage makeImage(int w, int h, int colors) {
  // The samples follow the struct in one allocation, as LibRaw lays them out, so the block is the
  // struct's size plus w * h * colors. A 6 x 4 colour image needs 72 bytes. calloc also zeroes the
  // fields not set below.
  const size_t bytes = size_t(w) * size_t(h) * size_t(colors);
  auto* img = static_cast<libraw_processed_image_t*>(std::calloc(1, sizeof(libraw_processed_image_t) + bytes));
  img->type = LIBRAW_IMAGE_BITMAP;
  img->width = ushort(w);
  img->height = ushort(h);
  img->colors = ushort(colors);
  img->bits = 8;
  img->data_size = unsigned(bytes);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < colors; ++c)
        img->data[(size_t(y) * w + x) * colors + c] = uchar((x * 40 + y * 20 + c * 70) & 255);
  // The memory came from calloc, so it must be released with free, not delete.
  return RawImage(img, &std::free);
}

TEST(UtilsWriteJpeg, GreyAndColourImagesAreWritten) {
  QTemporaryDir dir;
  for (int colors : {1, 3}) {
    const RawImage img = makeImage(6, 4, colors);
    const std::string path = (dir.path() + QString("/c%1.jpg").arg(colors)).toStdString();
    ASSERT_EQ(write_jpeg(img.get(), path.c_str(), 90), 1) << colors;
    QImageReader reader(QString::fromStdString(path));
    EXPECT_EQ(reader.format(), "jpeg");
    const QImage back = reader.read();
    ASSERT_FALSE(back.isNull());
    EXPECT_EQ(back.size(), QSize(6, 4));
    // In the colour image neighbouring channels differ by 70 (modulo 256), so it cannot pass for
    // grey after compression.
    EXPECT_EQ(back.isGrayscale(), colors == 1) << colors;
    // IMREAD_UNCHANGED keeps the stored channel count; the default mode would turn the grey file
    // into three channels.
    const cv::Mat m = cv::imread(path, cv::IMREAD_UNCHANGED);
    EXPECT_EQ(m.channels(), colors);
  }
}

TEST(UtilsWriteJpeg, FourComponentsAreRefusedWithoutAFile) {
  QTemporaryDir dir;
  const RawImage img = makeImage(4, 4, 4);
  const std::string path = (dir.path() + "/four.jpg").toStdString();
  // The message goes to standard output, so capturing must start before the call; reading the
  // captured text ends it.
  testing::internal::CaptureStdout();
  EXPECT_EQ(write_jpeg(img.get(), path.c_str(), 90), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Only BW and 3-color images supported for JPEG output\n");
  EXPECT_FALSE(QFile::exists(QString::fromStdString(path)));
}

TEST(UtilsWriteJpeg, UnwritableTargetsFailAndTheProcessGoesOn) {
  QTemporaryDir dir;
  const RawImage img = makeImage(8, 8, 3);
  const std::string missingDir = (dir.path() + "/no/such/folder/x.jpg").toStdString();
  EXPECT_EQ(write_jpeg(img.get(), missingDir.c_str(), 90), 0);
  // A name longer than 1023 bytes would be cut to another path: refused.
  const std::string longName = (dir.path() + "/").toStdString() + std::string(1100, 'a') + ".jpg";
  EXPECT_EQ(write_jpeg(img.get(), longName.c_str(), 90), 0);
  // Every write fails on a full device: libjpeg reports an error mid-way.
  if (QFileInfo::exists("/dev/full")) {
    // 300 x 300 pixels give 270000 samples against 192 in the small image, which makes the output
    // large enough to be written in several pieces.
    EXPECT_EQ(write_jpeg(makeImage(300, 300, 3).get(), "/dev/full", 90), 0);
    // The failed target must not be deleted: a process running as root could otherwise remove the
    // device node.
    EXPECT_TRUE(QFileInfo::exists("/dev/full"));
  }
  // A normal write after the failures shows that the error path returned control and left the
  // writer usable.
  EXPECT_EQ(write_jpeg(img.get(), (dir.path() + "/ok.jpg").toStdString().c_str(), 90), 1);
}

// ---- RAW conversion ----

TEST(UtilsRaw, SmallDngBecomesAJpeg) {
  QTemporaryDir dir;
  const QString dng = dir.path() + "/shot.dng";
  QFile f(dng);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(smallDng(64, 48));
  // Must come before the conversion, which opens the file by its path and would otherwise miss
  // bytes still buffered here.
  f.close();
  const QString jpg = dir.path() + "/shot.jpg";
  ASSERT_TRUE(Utils::rc2ToJpeg_(dng, jpg));
  QImageReader reader(jpg);
  EXPECT_EQ(reader.format(), "jpeg");
  const QImage img = reader.read();
  ASSERT_FALSE(img.isNull());
  // A lower bound rather than 64 x 48, so a result somewhat smaller than the sensor data still
  // passes.
  EXPECT_GE(img.width(), 40);
  EXPECT_GE(img.height(), 30);
}

TEST(UtilsRaw, JpegAndMissingFilesAreRefused) {
  QTemporaryDir dir;
  const QString jpg = dir.path() + "/plain.jpg";
  // A well-formed JPEG, so it is refused for not being RAW rather than for being damaged.
  ASSERT_TRUE(cv::imwrite(jpg.toStdString(), cv::Mat(32, 32, CV_8UC3, cv::Scalar(10, 20, 30))));
  const QString out = dir.path() + "/out.jpg";
  EXPECT_FALSE(Utils::rc2ToJpeg_(jpg, out));
  EXPECT_FALSE(Utils::rc2ToJpeg_(dir.path() + "/missing.dng", out));
  // Checked after both calls: neither refusal may leave an output file behind.
  EXPECT_FALSE(QFile::exists(out));
}

// ---- text helpers ----

TEST(UtilsText, Base64RoundTripAndSkippedCharacters) {
  const QString text = QStringLiteral("预设 A + b/c");
  EXPECT_EQ(Utils::decodeBase64(Utils::encodeBase64(text)), text);
  EXPECT_EQ(Utils::encodeBase64("hi"), "aGk=");
  // Without the asterisk, the space and the line break this is "aGVsbG8=", the Base64 of "hello".
  EXPECT_EQ(Utils::decodeBase64("aG*V s\nbG8="), "hello");
  // The expected bytes are the UTF-8 form, e4 b8 ad, followed by the letter. The literal is split
  // because a hex escape takes in every hex digit that follows, and "a" is one.
  EXPECT_EQ(Utils::getGBKStr(QStringLiteral("中a")), std::string("\xe4\xb8\xad"
                                                                 "a"));
}

TEST(UtilsText, JsonReadersGiveEmptyResultsForTheWrongKind) {
  // Valid JSON of the wrong kind and, on the next line, broken JSON give the same empty array, so
  // a caller cannot tell them apart by the result.
  EXPECT_TRUE(Utils::readJsonArrayFromStr("{\"a\":1}").isEmpty());
  EXPECT_TRUE(Utils::readJsonArrayFromStr("[1,").isEmpty());
  EXPECT_TRUE(Utils::readJsonFromStr("[1]").isEmpty());
  EXPECT_EQ(Utils::readJsonFromStr("{\"a\":1}").value("a").toInt(), 1);
  const QJsonArray a = Utils::readJsonArrayFromStr(QStringLiteral("[1,\"中\"]"));
  ASSERT_EQ(a.size(), 2);
  // The text is indented by four spaces, ends in a line break and keeps Chinese characters
  // unescaped.
  EXPECT_EQ(Utils::readStrFromJsonArray(a), QStringLiteral("[\n    1,\n    \"中\"\n]\n"));
}

TEST(UtilsText, ExistenceOfFilesAndFolders) {
  QTemporaryDir dir;
  QFile f(dir.path() + "/f");
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.close();
  // True for a plain file as well: the check is for existence, not for being a folder.
  EXPECT_TRUE(Utils::isDirectoryValid(f.fileName()));
  EXPECT_TRUE(Utils::isDirectoryValid(dir.path()));
  EXPECT_FALSE(Utils::isDirectoryValid(dir.path() + "/none"));
}

TEST(UtilsText, LoggingLibraryIsSwitchedOff) {
  // Created before the call, so the test covers a logger that already exists as well as the global
  // level.
  auto logger = spdlog::create<spdlog::sinks::null_sink_st>("utils_test_logger");
  EXPECT_TRUE(Utils::createLogFile("a", "b", 3));
  EXPECT_EQ(logger->level(), spdlog::level::off);
  EXPECT_EQ(spdlog::get_level(), spdlog::level::off);
  // spdlog refuses a second logger of the same name, so the name is released for a repeated run in
  // this process.
  spdlog::drop("utils_test_logger");
}

// ---- conversions ----

TEST(UtilsConvert, MatrixToImageByType) {
  cv::Mat bgr(2, 3, CV_8UC3, cv::Scalar(10, 20, 30));
  QImage rgb = Utils::cvMat2QImage(bgr);
  EXPECT_EQ(rgb.format(), QImage::Format_RGB888);
  // The channel order is reversed, from (10, 20, 30) to red 30. A matrix row has 9 bytes while
  // QImage pads its own rows to a multiple of 4, so a pixel in the second row also shows that the
  // row length was respected.
  EXPECT_EQ(rgb.pixel(2, 1), qRgb(30, 20, 10));

  cv::Mat bgra(2, 2, CV_8UC4, cv::Scalar(1, 2, 3, 255));
  QImage argb = Utils::cvMat2QImage(bgra);
  // Overwrites the matrix after the conversion; an image that shared its memory would now read as
  // zeros.
  bgra.setTo(cv::Scalar(0, 0, 0, 0));
  EXPECT_EQ(argb.pixel(0, 0), qRgba(3, 2, 1, 255)) << "the image owns a copy";

  cv::Mat grey(3, 5, CV_8UC1);
  for (int i = 0; i < 15; ++i) grey.data[i] = uchar(i * 10);
  QImage idx = Utils::cvMat2QImage(grey);
  EXPECT_EQ(idx.format(), QImage::Format_Indexed8);
  EXPECT_EQ(idx.colorCount(), 256);
  // Row 2, column 4 is element 2 * 5 + 4 = 14, with value 140, which the colour table must map to
  // the same grey. Rows of 5 bytes again differ from QImage's padded ones.
  EXPECT_EQ(idx.pixel(4, 2), qRgb(140, 140, 140));

  // A type without a conversion gives a null image: here two channels, then 16-bit samples.
  EXPECT_TRUE(Utils::cvMat2QImage(cv::Mat(2, 2, CV_8UC2)).isNull());
  EXPECT_TRUE(Utils::cvMat2QImage(cv::Mat(2, 2, CV_16UC1)).isNull());
}

TEST(UtilsConvert, ImageToMatrixSharesThePixels) {
  QImage img(4, 3, QImage::Format_ARGB32);
  img.fill(qRgba(9, 8, 7, 255));
  const cv::Mat m = Utils::QImage2cvMat(img);
  ASSERT_EQ(m.type(), CV_8UC4);
  // The matrix borrows the image's memory, so the image must outlive it. constBits() is used
  // because bits() could detach the image and change the address.
  EXPECT_EQ(m.data, img.constBits());
  // at() takes the row first, so this is x = 3, y = 2, the last pixel. In memory the order is
  // blue, green, red, alpha.
  EXPECT_EQ(m.at<cv::Vec4b>(2, 3), cv::Vec4b(7, 8, 9, 255));
  QImage idx(4, 3, QImage::Format_Indexed8);
  // The pixels are never filled, so only the matrix type may be checked here.
  EXPECT_EQ(Utils::QImage2cvMat(idx).type(), CV_8UC1);
  // The conversion does not run both ways: a BGR matrix becomes RGB888, but an RGB888 image gives
  // an empty matrix.
  EXPECT_TRUE(Utils::QImage2cvMat(QImage(4, 3, QImage::Format_RGB888)).empty());
}

}  // namespace
