// The editing core's facade over the beauty engine (libZorvAI): it holds the
// one engine handle of the process and runs every processing step of the
// chains, each as a file-to-file operation and as a link of a chain that
// keeps its picture in memory between the local steps (ChainImage). Each step exists as a preview form,
// working on the photo's processed preview file (made from the scaled work
// copy), and as a full-size form working on the photo's export file (made from
// the source file).
//
// Files live in the private temporary folder (Utils::tempDir()); base is the
// base name of the photo's work copy and k a person counted from 0:
//   "api_src.jpg"                                     the work copy re-encoded, input of the preview pass
//   base + "ZorvColor_ProcessFromBuffer_file.jpg"     the processed preview file
//   base + k + "mask_temp.jpg"                        person k's mask at work-copy size (person recognition)
//   "Mask_Src_ZorvColor_ProcessFromBuffer_file.jpg"   the mask of the person being exported, at source size
//
// Every step returns true on success or when its values are all 0 (skipped).
// Steps run on PicPro's worker thread and, during a batch, on the batch's
// helper threads (see withEngine). Between calls the facade keeps the engine
// handle and the result of the last preview face pass: a preview whose face
// pass would get the same input (the same engine, work copy bytes, records
// and person mask bytes) as the kept one starts from its result instead of
// running the pass again, as after a change of a colour or body-shaping value
// only. No step ever writes the photo's source file
// or its work copy: a preview step whose file would be one of them writes the
// processed preview file instead.
#pragma once

#include "ChainImage.h"
#include "EditRecords.h"

#include <QByteArray>
#include <QImage>
#include <QString>

#include <array>
#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <vector>

class PicProParam;

class BeautyAlgorthm {
 public:
  // The process-wide facade. It is created before PicPro's worker can use it
  // and outlives PicPro (see PicPro::instance).
  static BeautyAlgorthm* instance();

  // Creates the engine from "resource" in the program's folder, once; true
  // when an engine is loaded.
  bool loadBeautyFaceAlgorithm();
  // Releases the engine when one is loaded; any further call does nothing.
  // Waits for an engine step still running on the worker.
  void releaseBeautyFaceAlgorithm();
  // The engine handle, null while none is loaded.
  const void* handle() const;

  // Engine passes run by the face pass forms so far (a preview answered from
  // the kept face pass runs none).
  quint64 facePassRuns() const { return m_passRuns.load(); }
  // Drops the kept result of the preview face pass; the next preview runs
  // its pass in full.
  void forgetFacePass();

  // One engine pass of one region from src into dst. With isMask the pass is
  // limited to the person mask at mask (which must exist) and the record's
  // four whole-image-only values are set to 0; without, the record's six skin
  // values are set to 0 when a person mask exists at mask (the skin effects
  // then run per person only). The record is changed in the photo itself.
  // True when the engine succeeded. When the engine fails and src is dst, the
  // file keeps its bytes.
  bool FaceBeautyApiProcess(QString src, QString mask, int unused, tagBeautyAlgorthmParamApi* record, QString dst,
                            bool isMask);
  // Scales the mask of person index (from 1) of the work copy named base to
  // width x height into dst; false (dst untouched) when that mask is missing.
  bool saveScaledImage(const QString& base, int index, int width, int height, const QString& dst);

  // Face and skin pass of every region: preview (from the work copy into the
  // processed preview file) and full size (from the source into the export
  // file; export and batch behave alike). A person whose mask is missing is
  // skipped in the full-size pass.
  bool proFaceBeautyApi(PicProParam* p, int region, QString& err);
  bool exportFaceBeautyPic(PicProParam* p, QString& err);
  bool multiFaceBeautyPic(PicProParam* p, QString& err);

  // Photo-wide colour steps through the engine.
  bool proBaseProcessApi(PicProParam* p, QString& err);
  bool multiProBaseProcessApi(PicProParam* p, QString& err);
  bool proBasicShadowHighlight(PicProParam* p, QString& err);
  bool multiProBasicShadowHighlight(PicProParam* p, QString& err);
  bool proBasicColorBalance(PicProParam* p, QString& err);
  bool multiProBasicColorBalance(PicProParam* p, QString& err);
  // Black and white through the remote server (30 s time-out); the error text
  // is the client's.
  bool proBasicBlackwhite(PicProParam* p, QString& err);
  bool multiProBasicBlackwhite(PicProParam* p, QString& err);
  // Used by no chain: false when the colour-balance record is set (nothing is
  // written), else true.
  bool proColorTransfer(PicProParam* p, QString& err);

  // The same steps as links of one chain: they work on img, the chain's
  // picture kept in memory between steps, and leave their result there; the
  // chain writes it with img.flush() where a file is needed and at its end.
  // Each step has the skip rules, record changes, results and file names of
  // its form above; the full-size face pass serves the single export and the
  // batch alike.
  bool proFaceBeautyApi(PicProParam* p, int region, QString& err, ChainImage& img);
  bool exportFaceBeautyPic(PicProParam* p, QString& err, ChainImage& img);
  bool proBaseProcessApi(PicProParam* p, QString& err, ChainImage& img);
  bool multiProBaseProcessApi(PicProParam* p, QString& err, ChainImage& img);
  bool proBasicShadowHighlight(PicProParam* p, QString& err, ChainImage& img);
  bool multiProBasicShadowHighlight(PicProParam* p, QString& err, ChainImage& img);
  bool proBasicColorBalance(PicProParam* p, QString& err, ChainImage& img);
  bool multiProBasicColorBalance(PicProParam* p, QString& err, ChainImage& img);
  bool proBasicBlackwhite(PicProParam* p, QString& err, ChainImage& img);
  bool multiProBasicBlackwhite(PicProParam* p, QString& err, ChainImage& img);

  // The file a preview step writes its result to: the photo's processed
  // preview file, or, when that is still the source or the work copy itself,
  // base + "ZorvColor_ProcessFromBuffer_file.jpg" in the temporary folder.
  static QString previewOutputFile(const PicProParam* p);
  // The processed preview file of a work copy.
  static QString processedPreviewFile(const QString& workCopy);

 private:
  BeautyAlgorthm() = default;
  ~BeautyAlgorthm();
  BeautyAlgorthm(const BeautyAlgorthm&) = delete;
  BeautyAlgorthm& operator=(const BeautyAlgorthm&) = delete;

  enum class ColourStep { Basic, ShadowHighlight, ColorBalance };
  // OutOfMemory: the engine ran out of memory partway, so the pixels are
  // part done and must not be used.
  enum class PassResult { Done, EngineFailed, NoMask, OutOfMemory };
  // What the preview face pass of a photo depends on: the engine, the work
  // copy's bytes and, per region, the record's 24 values and the bytes of the
  // person mask the pass reads (none when it is missing).
  struct FacePassInput {
    const void* engine = nullptr;
    QString workCopy;
    QByteArray workBytes;
    struct Region {
      std::array<int32_t, 24> values;
      QString mask;
      std::optional<QByteArray> maskBytes;
      bool operator==(const Region&) const = default;
    };
    std::vector<Region> regions;
    bool operator==(const FacePassInput&) const = default;
  };
  // The last preview face pass that succeeded: its input with the records as
  // they were before it (before) and as it left them (after, what the next
  // preview of the photo finds), the records it left and its picture. About
  // one decoded work copy of memory.
  struct KeptFacePass {
    FacePassInput before, after;
    std::vector<tagBeautyAlgorthmParamApi> records;
    QImage image;
  };
  FacePassInput facePassInput(PicProParam* p, const QByteArray& workBytes) const;
  // The kept pass's result for this input into the photo and the chain;
  // false (nothing done) when it was kept for another input.
  bool reuseFacePass(PicProParam* p, const FacePassInput& input, const QString& out, ChainImage& img);
  bool colourStep(PicProParam* p, ColourStep step, bool preview, ChainImage& img);
  bool colourStepAlone(PicProParam* p, ColourStep step, bool preview);
  bool blackwhite(PicProParam* p, bool preview, QString& err, ChainImage& img);
  bool fullSizeFacePass(PicProParam* p, QString& err, ChainImage& img);
  // One engine pass of one region over image, in place; NoMask (nothing
  // changed, record included) when a person pass finds no mask at mask.
  PassResult passOnPixels(QImage& image, const QString& mask, tagBeautyAlgorthmParamApi* record, bool isMask);
  // Runs call(handle) while the handle cannot be released. Calls that run
  // the engine's models (the face pass, automatic colour) take turns; the
  // other colour operations work on their picture alone and may run beside
  // them (the batch overlaps one photo's colour balance with the next
  // photo's face pass).
  template <class Call>
  int withEngine(bool usesModels, Call call);

  mutable std::shared_mutex m_handleLock;  // exclusive only to load and release
  std::mutex m_passLock;
  void* m_handle = nullptr;  // the ZorvColorHandle; null while no engine is loaded
  std::atomic<quint64> m_passRuns{0};
  std::mutex m_keptLock;
  std::unique_ptr<KeptFacePass> m_kept;  // guarded by m_keptLock
};
