// Static helpers of the program: the private temporary folder and working
// copies, camera RAW to JPEG, Base64 and JSON text, matrix and image
// conversions, and the account-server request crypto (AES-256-CBC, HMAC-SHA256).
#pragma once

#include <QByteArray>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <libraw/libraw_types.h>
#include <opencv2/core.hpp>

#include <string>

class Utils {
 public:
  Utils() = delete;

  // HMAC-SHA256 of data under key: the raw 32-byte digest.
  static QByteArray generateHmac(const QByteArray& data, const QByteArray& key);
  // AES-256-CBC with PKCS#7 padding: the raw ciphertext. The key must be 32
  // bytes and the IV 16; other lengths give an empty result (and a warning
  // that names the lengths only).
  static QByteArray aesEncrypt(const QByteArray& data, const QByteArray& key, const QByteArray& iv);

  // The program's private temporary folder, "<temp>/halvo": created owner-only
  // (0700). A symlink there or a folder owned by someone else is refused and
  // a fresh private folder "<temp>/halvo-XXXXXX" serves instead (with a
  // warning). No trailing slash.
  static QString tempDir();
  // The allocator's settings for this program, called first thing in main
  // (before any thread exists): at most two heaps (arenas), where glibc
  // would give each of the many threads that decode and process pictures
  // one of its own, each keeping what its pictures freed.
  static void limitAllocatorArenas();
  // Hands the memory that the heaps hold free back to the system (whole free
  // pages, also between blocks in use): called when a task or an intake is
  // done, so that what decoding and processing left free does not stay
  // resident and the session does not grow from task to task.
  static void returnFreeMemory();
  // Where file dialogs start when there is no photo's folder to start in:
  // the user's pictures folder, else the home folder.
  static QString picturesDir();
  // Where a dialog about photo starts: the folder of the file the user
  // opened (a camera RAW file's own folder, not the temporary copy), when it
  // still exists, else picturesDir().
  static QString dialogFolderFor(const QString& openedFile);
  // Copies file into tempDir() under a new unique "{uuid}.jpg" name and returns
  // that path, whether or not the copy succeeded (a source that is not a
  // regular file is not copied).
  static QString copyToTempPath(const QString& file);
  // Opens path into file for reading when it is a regular file. A FIFO, a
  // device or a folder is refused without being opened for reading, so the
  // call never waits for a writer; false then and when the file cannot be
  // opened.
  static bool openRegularFile(const QString& path, QFile& file);
  // Decodes a camera RAW file with LibRaw's default processing and writes it
  // as a JPEG of quality 90; false when anything fails (no file left behind).
  static bool rc2ToJpeg_(const QString& rawFile, const QString& jpegFile);

  // The text's UTF-8 bytes.
  static std::string getGBKStr(QString text);
  // True when a file or folder exists at path.
  static bool isDirectoryValid(const QString& path);
  // Switches every logger of the logging library off (the arguments are not
  // used); always true.
  static bool createLogFile(const std::string& folder, const std::string& name, int level);

  // Base64 of the text's UTF-8 bytes, and back (characters outside the Base64
  // alphabet are skipped).
  static QString encodeBase64(const QString& text);
  static QString decodeBase64(const QString& text);
  // JSON text to array or object: empty on a parse error or another kind of
  // document.
  static QJsonArray readJsonArrayFromStr(const QString& text);
  static QJsonObject readJsonFromStr(const QString& text);
  // The array as indented JSON text.
  static QString readStrFromJsonArray(QJsonArray array);

  // Matrix to a self-contained image: 8-bit 4 channels ARGB32, 3 channels
  // (BGR) RGB888, 1 channel Indexed8 with a grey table; else a null image.
  static QImage cvMat2QImage(const cv::Mat& mat);
  // Image to a matrix over the image's pixels (no copy; valid while the image
  // lives unchanged): RGB32 and ARGB32 (also premultiplied) 8-bit 4 channels,
  // Indexed8 1 channel; else an empty matrix.
  static cv::Mat QImage2cvMat(QImage image);
};

// Writes an 8-bit RAW-decoded image with 1 or 3 colour components as a JPEG
// file: 1 on success, 0 on failure (bad image, name longer than 1023 bytes,
// file not writable, or an encoder error; a partial file is removed).
int write_jpeg(libraw_processed_image_t* image, const char* file, int quality);
