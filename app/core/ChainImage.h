// The picture one chain of processing steps works on. The local steps (the
// face pass and the colour steps through the engine) change it in memory, so
// that a chain decodes its input once and encodes its result once instead of
// passing a JPEG file from step to step, each pass costing one more lossy
// generation. A step that needs the file itself (a remote step that sends the
// file's bytes, the preview image) first asks for it to be written.
//
// The state belongs to one file: either that file holds it (nothing decoded,
// or the pixels are what the file was decoded to), or the pixels are pending
// and flush() writes them there. Pixels are 8-bit BGRA, rows of width x 4
// bytes, as the engine and the image base library take them.
#pragma once

#include <QImage>
#include <QString>

class ChainImage {
 public:
  // How pending pixels are written: by the image base library (format by the
  // file's extension, JPEG quality 95), or as the remote clients store an
  // answer (JPEG at the image writer's default quality, whatever the
  // extension).
  enum class Encoding { ImageBase, RemoteAnswer };

  ChainImage() = default;
  explicit ChainImage(const QString& file) { bind(file); }
  ChainImage(const ChainImage&) = delete;
  ChainImage& operator=(const ChainImage&) = delete;
  ChainImage(ChainImage&&) = default;
  ChainImage& operator=(ChainImage&&) = default;

  // The state is file's content from now on. When the chain already works on
  // another file, its pending pixels are written there first.
  void bind(const QString& file);
  bool isBound() const { return !m_file.isEmpty(); }
  const QString& file() const { return m_file; }

  // The pixels of the state, decoded from the file when none are held; null
  // when the file does not load (nothing is changed then).
  QImage* pixels();
  bool hasPixels() const { return !m_pixels.isNull(); }
  // pixels() for a step that changes them in place: pixels shared with
  // another image (the kept face pass) are first copied, in bands of rows
  // over the cores into memory asked for as huge pages, which a plain
  // detaching copy would fault in page by page.
  QImage* pixelsToChange();
  // Whether pixels are waiting to be written.
  bool pending() const { return m_pending; }

  // The held pixels are the new state and belong to target (written by
  // flush()). With a target whose format the image base library cannot
  // write, the write happens at once, so the steps after it see what the
  // file-to-file chain saw (no file); false when that write failed.
  bool changed(const QString& target, Encoding how = Encoding::ImageBase);
  // Replaces the pixels by img (converted to BGRA) as the new state of target.
  bool replace(const QImage& img, const QString& target, Encoding how);

  // Writes pending pixels to the file. True when the file holds the state;
  // on a failed write the pixels are dropped (the file is as the write left
  // it, which the image base library guarantees is unchanged).
  bool flush();
  // Whether a write of this chain has failed (and what the chain made was
  // lost), whenever it happened.
  bool writeFailed() const { return m_writeFailed; }
  // A step rewrote the file itself: the pixels held no longer are the state.
  void dropPixels();

  // Whether the image base library writes files with path's extension.
  static bool imageBaseWrites(const QString& path);
  // Decodes path through the image base library into a BGRA picture; null
  // when it does not load.
  static QImage load(const QString& path);
  // An image of width x height in format whose memory (rows of width x 4
  // bytes) is asked for as huge pages, its contents undefined: a whole
  // picture written into it then maps in a few dozen page faults instead of
  // thousands. Null when there is no memory. 32-bit formats only.
  static QImage hugePageImage(int width, int height, QImage::Format format);
  // Decodes a picture file held in memory (what QImage::fromData gives),
  // into hugePageImage memory when its size and format are known ahead.
  static QImage decode(const QByteArray& bytes);
  // Writes a BGRA picture through the image base library.
  static bool save(const QImage& img, const QString& path);
  // Why a file could not be written at path, as the user is told: the
  // folder is missing, may not be written, is full, or the format is one
  // the image base library does not write.
  static QString writeFailureReason(const QString& path);

 private:
  QString m_file;
  QImage m_pixels;  // Format_ARGB32 (B, G, R, A in memory), bytesPerLine = width x 4
  bool m_pending = false;
  bool m_writeFailed = false;
  Encoding m_encoding = Encoding::ImageBase;
};
